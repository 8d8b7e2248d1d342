#pragma once
// In-memory records of the signalling information elements.
//
// One plain record per element body (a record shared by several elements takes
// the name of the first). Texts are owned CStrings, dates start at 1980-01-01,
// date-times at 1980-01-01 00:00:00, and every number, flag and count starts at
// 0 unless its element says otherwise, so a record nobody filled still encodes
// to the same bytes every time. Copies are deep.
//
// Numbers that travel as 16 bits are held in 32-bit fields: the writer sends the
// low 16 bits and the reader zero-extends, unless the element reads them signed.

#include "framework/String.h"
#include "signalling/DateTimeValues.h"

#include <cstdint>
#include <memory>
#include <vector>

// --- header ------------------------------------------------------------------

struct THeader
{
    std::uint16_t version = 1;
    std::uint32_t sessionId = 0;
    std::uint32_t sequenceNumber = 0;
    std::int32_t messageType = 0; // request n, answer n + 100; travels as 16 bits
    CString userName;
    bool p2p = false;
};

// --- identity, account and presence -------------------------------------------

// A list entry of UsernameV1.
using IEUsernameV1 = CString;

// Generic single-text elements (first name ... specifier): the record carries
// its own element code, which its writer puts on the wire.
struct IEGenericText
{
    std::int32_t code = 0;
    CString text;
};

struct IEGenericNumber
{
    std::int32_t code = 0;
    std::int32_t value = 0;
};

struct IEUserstatusV1
{
    std::int32_t status = 0;
};

struct IEUserstatusV2
{
    std::int32_t status = 0;
    bool silent = false;
};

// --- user information, search, contact groups --------------------------------

struct IEUserInfoV2
{
    std::int32_t contactType = 0;
    bool flag = true;
    CString userName;
    CString displayName;
    std::int32_t status = 0;
    CString voipInNumber;
    std::int32_t numberKinds[5] = {};
    CString numbers[5];
    TDate birthDate;
    std::int32_t sex = 0;
    std::int32_t country = 0;
    CString province;
    CString city;
    CString street;
    std::int32_t language = 0;
    std::int32_t reservedValue = -1;
    CString email;
    CString homepage;
    bool userInfoFlag = false;

    IEUserInfoV2() = default;
    // Every field back to its initial value.
    void Reset() { *this = IEUserInfoV2(); }
};

struct IESearchInfoV1
{
    CString searchText;
};

struct IESearchInfoV2
{
    CString searchText;
    std::int32_t country = 0;
    CString province;
    CString city;
    std::int32_t language = 0;
    std::int32_t sex = 0;
    std::int32_t ageFrom = 0;
    std::int32_t ageTo = 0;
};

struct IESearchInfoV3
{
    std::int32_t searchKind = 0;
    CString searchText;
    std::int32_t country = 0;
    CString province;
    CString city;
    std::int32_t language = 0;
    std::int32_t sex = 0;
    std::int32_t ageFrom = 0;
    std::int32_t ageTo = 0;
    bool searchFlag = false;
};

struct IEContactGroupV1
{
    std::uint16_t otherNumber = 0;
    std::uint16_t groupNumber = 0;
    CString name;
};

// --- client, connection and request control -----------------------------------

struct IEProductInfoV1
{
    std::int32_t productId = 0;
    std::int32_t brandId = 0;
};

struct IEProcessVersionV1
{
    std::int32_t kind = 0; // 1: the version of this program
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
};

struct IEOruInfoV1
{
    std::int32_t value = 0;
    std::int32_t partnerId = 0;
};

struct IELogonMediaInfoV1
{
    std::uint32_t codecCount = 0; // at most 5 travel
    std::int32_t codecs[5] = {};
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = false;
};

struct IEMacAddressV1
{
    std::uint8_t bytes[6] = {};
};

struct IEMultiPartV1
{
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// An IPv4 address and port. `ip` holds the four address bytes exactly as they
// lie in memory in network order (an in_addr's s_addr), and travels unconverted.
struct IEAddress
{
    std::uint32_t ip = 0;
    std::uint32_t port = 0;
};

struct IECryptoKeyV1
{
    static constexpr std::uint32_t kMaxLength = 100;
    std::uint8_t data[kMaxLength] = {};
    std::uint32_t length = 0;
};

struct IEInterval
{
    std::int32_t unit = 0; // 0 unspecified, 1 ns, 2 ms, 3 s, 4 min, 5 h
    std::int32_t value = 0;
};

struct IEResultV1
{
    std::int32_t code = 0; // 1: success
    std::int32_t value = 0;
    CString text;
};

// WindowMsgV1: a message for a window of the receiving program. The window
// handle travels as 32 bits and is held pointer-wide (a 64-bit window handle is
// the sign extension of its low 32 bits).
struct IEWindowMsgV1
{
    std::intptr_t window = 0;
    std::int32_t message = 0;
    CString text;
};

struct IEClientIdentifierV1
{
    std::int32_t first = 0;
    std::int32_t second = 0;
};

// --- calls, sessions, chat, file transfer --------------------------------------

struct IECallId
{
    bool byPosition = false;
    std::int32_t id = 0;
};

struct IESessionInfoV1
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool flag = false;
};

struct IESourceV1
{
    std::int32_t partyType = 0;
    CString number;
    bool numberHidden = false;
};

struct IESourceV2
{
    std::int32_t partyType = 0;
    CString number;
    bool numberHidden = false;
    std::int32_t sourceTag = 0;
};

struct IESourceV3
{
    std::int32_t partyType = 0;
    bool sourceFlag = false;
    CString number;
    bool numberHidden = false;
    std::int32_t sourceTag = 0;
};

struct IEDestinationV1
{
    std::int32_t partyType = 0;
    CString number;
};

struct IEVoipInPhoneNrV1
{
    CString number;
    bool flag = false;
};

// Shared by MediaInfoV1 (44 bytes) and MediaInfoV2 (48 bytes, options 2 to 5).
struct IEMediaInfo
{
    std::int32_t natType = 0;
    IEAddress localAddress;
    IEAddress publicAddress;
    std::int32_t portKind = 0;
    std::int32_t natKnown = 0;
    std::uint32_t portProphecy = 0;
    std::int32_t connection = 0;
    std::uint32_t codecCount = 0; // at most 5 travel; kept as received
    std::int32_t codecs[5] = {};
    bool option1 = false;
    bool option2 = false;
    bool option3 = false;
    bool option4 = false;
    bool option5 = false;
};

struct IEEndCauseV1
{
    std::int32_t cause = 0;
    CString text;
};

struct IEReasonV1
{
    std::int32_t reason = 0;
    CString text;
};

struct IEForwardInfoV1
{
    std::int32_t forwarding = 0;
    bool active[3] = {};
    CString numbers[3];
};

struct IEStartForwardInfoV1
{
    bool flag1 = false;
    bool flag2 = false;
    CString numbers[3];
};

struct IEChatInfoV1
{
    std::int32_t kind = 0; // 1: typing notification
    bool value = false;
};

struct IEMailRequestV1
{
    CString address;
    CString configText;
    CString mailType;
    CString parameters;
    std::int32_t flags = 0;
    std::int32_t partnerId = 0;
};

// --- balance, charges, statistics ----------------------------------------------

// BalanceV2 and BalanceV4. amount: 1/100000 of the currency unit, credit < 0.
struct IEBalanceV4
{
    std::int32_t balanceKind = 0;
    std::int64_t amount = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
    CString currency;
};

struct IEBalanceV3
{
    std::int32_t balanceKind = 0;
    std::int64_t amount = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
    CString currency;
    TDate validUntil;
    std::int32_t validity = 0;
};

struct IEBonusV1
{
    bool bonus1 = false;
    bool bonus2 = false;
};

struct IEBonusV2
{
    bool bonus1 = false;
    bool bonus2 = false;
    bool bonus3 = false;
};

// ChargeInfoV1 (first three fields) and ChargeInfoV2. Amounts in millionths.
struct IEChargeInfoV2
{
    std::int64_t connectionFee = 0;
    std::int64_t ratePerMinute = 0;
    std::int32_t value = 0;
    std::int32_t value2 = 0;
};

struct IEClientStatsV1
{
    TDate date;
    TTime time;
    std::int32_t counters[10] = {};
};

struct IEClientStatsV2
{
    TDate date;
    TTime time;
    std::int32_t counters[22] = {};
};

struct IECallStatsV3
{
    std::int32_t callType = 0;
    CString callingParty;
    CString calledParty;
    CString publicAddress;
    CString machineId;
    TDateTime callStart;
    TDateTime connectStart;
    std::int32_t setupTime = 0;
    std::int32_t ringTime = 0;
    std::int32_t connectedTime = 0;
    std::int32_t codec = 0;
    std::int32_t endLocation = 0;
    std::int32_t endCause = 0;
    CString version;
    CString inputDevice;
    CString outputDevice;
    std::int32_t callerNatType = 0;
    std::int32_t calleeNatType = 0;
    std::int32_t engineStat1 = 0;
    std::int32_t engineStat2 = 0;
    std::int32_t engineStat3 = 0;
};

struct IEPSTNCallStartStatsV1
{
    CString inputDevice;
    CString outputDevice;
    std::int32_t callerNatType = 0;
    std::int32_t calleeNatType = 0;
};

struct IEPSTNCallEndStatsV1
{
    std::int32_t engineStat1 = 0;
    std::int32_t engineStat2 = 0;
    std::int32_t engineStat3 = 0;
};

// --- call set-up, routing, media -----------------------------------------------

// RtpPayLoadTypeV1 and MediaFrameInfoV1.
struct IERtpPayLoadTypeV1
{
    std::uint32_t count = 0; // at most 5 travel
    std::uint32_t values[5] = {};
};

struct IEWanSpecifierV2
{
    bool fromCommandLine = false;
    std::uint32_t wanNumber = 0;
};

struct IEUseP2PProxyV1
{
    bool useProxy = false;
    std::uint16_t callId = 0;
};

// The text a caller id carries when the caller withheld the number. The check
// compares with this constant, never with a translated text.
inline constexpr const char* kCallerIdPresentationRestricted = "presentation restricted";

struct IECallerIdV2
{
    bool flag = false;
    CString text;

    bool IsPresentationRestricted() const { return text == kCallerIdPresentationRestricted; }
};

struct IERtpRfc2833InfoV1
{
    std::uint32_t value = 0;
    bool flag = false;
};

struct IEDtmfInfoV1
{
    std::int32_t value = 0;
    CString text;
};

struct IECodecInfoV1
{
    std::int32_t value1 = 0;
    std::uint32_t value2 = 0;
};

struct IET38InfoV1
{
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
};

// --- charging, expiry, account ---------------------------------------------------

struct IEFreeDaysExpirationInfoV1
{
    TDate expiryDate;
    std::int32_t value = 0;
};

struct IEVoucherExpirationInfoV1
{
    TDateTime expiryTime;
    std::int32_t value = 0;
};

// ClickToCallChargeInfoV1 and LeastCostClickToCallChargeInfoV1: the A and B legs.
struct IEClickToCallChargeInfoV1
{
    std::int64_t aConnectionFee = 0;
    std::int64_t aRatePerMinute = 0;
    std::uint32_t aValue = 0;
    std::int64_t bConnectionFee = 0;
    std::int64_t bRatePerMinute = 0;
    std::uint32_t bValue = 0;
};

struct IELeastCostChargeInfoV1
{
    std::int64_t connectionFee = 0;
    std::int64_t ratePerMinute = 0;
    std::uint32_t value = 0;
};

struct IEAlternativeChargeInfoV2
{
    CString text;
    std::int64_t amount1 = 0;
    std::int64_t amount2 = 0;
    std::uint32_t value = 0;
    TDateTime time;
};

// --- SMS, queued messages, data --------------------------------------------------

struct IESmsCarrierExcludeV1
{
    std::uint32_t carrier = 0;
};

// A block of bytes (at most 51200 travel). The buffer is reused while the
// current size is at least the new one.
class IEBinaryDataV1
{
public:
    static constexpr std::uint32_t kMaxSize = 51200;

    IEBinaryDataV1() = default;
    IEBinaryDataV1(const IEBinaryDataV1& other) { *this = other; }
    IEBinaryDataV1& operator=(const IEBinaryDataV1& other);

    void SetData(const void* bytes, std::uint16_t count);
    std::uint16_t GetSize() const { return m_size; }
    const std::uint8_t* GetData() const { return m_data.get(); }

private:
    std::uint16_t m_size = 0;
    std::unique_ptr<std::uint8_t[]> m_data;
};

struct IEQueuedMessageV1
{
    std::uint32_t number = 0;
    TDateTime time;
    std::int32_t kind = 0;
    CString text;
};

// The text the client itself puts as the sender of a queued message it sends.
inline constexpr const char* kQueuedMessageOwnSender = "Talvane";

struct IEQueuedMessageV2
{
    CString sender;
    std::uint32_t number = 0;
    TDateTime time;
    std::int32_t kind = 0;
    CString text;
};

struct IESmsVcardV1
{
    CString texts[12];
};

struct IESmsBillingStatisticsInfoV1
{
    std::uint32_t value1 = 0;
    std::uint64_t value2 = 0;
    std::uint32_t value3 = 0;
    std::uint32_t value4 = 0;
};

struct IESmsBillingStatisticsInfoV2
{
    std::uint32_t value1 = 0;
    std::uint64_t value2 = 0;
    std::uint32_t value3 = 0;
    std::uint32_t value4 = 0;
    std::uint32_t value5 = 0;
};

// --- verification, e-mail, contact details ---------------------------------------

struct IEPhoneNrInfoV1
{
    std::int32_t kinds[5] = {};
    CString numbers[5];
};

struct IEVerificationInfoV1
{
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = false;
    bool flag5 = false;
};

struct IEContactAttributesV1
{
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
};

// --- statistics and the nameless elements -----------------------------------------

struct IEUserServerStatsV1
{
    std::uint32_t values[8] = {};
};

struct IEAutoModifyContactStatsV1
{
    std::uint32_t action = 0; // 2 confirmed, 1 cancelled
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = false;
};

struct IEBandwidthStatsV1
{
    static constexpr std::uint32_t kMaxSamples = 20;
    TDateTime testTime;
    std::int32_t origin = 0;
    std::uint32_t testIndex = 0;
    std::int32_t endState = 0;
    CString text1;
    CString text2;
    std::uint32_t durationMs = 0;
    std::int32_t rate1Kbps = 0;
    std::int32_t rate2Kbps = 0;
    std::uint32_t count = 0; // at most kMaxSamples
    std::uint32_t array1[kMaxSamples] = {};
    std::uint32_t array2[kMaxSamples] = {};
    std::uint32_t array3[kMaxSamples] = {};
    std::uint32_t array4[kMaxSamples] = {};
    std::uint32_t array5[kMaxSamples] = {};
    std::uint32_t array6[kMaxSamples] = {};
};

struct IE149
{
    std::uint32_t values[3] = {};
};

struct IE153
{
    std::uint32_t value = 0;
    CString name;
    std::uint32_t count = 0;
    std::int32_t numbers[5] = {};
    CString textsA[5];
    CString textsB[5];
    std::int32_t flags[5] = {};
};

// --- elements of codes the decoder does not know -----------------------------------

struct IEUnknown
{
    std::uint16_t code = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> bytes;
};
