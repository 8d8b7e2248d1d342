// The elements each message type must carry before it is sent or after it is
// received: one row per rule, read by CheckMandatoryIes.

#include "signalling/VoipSignalingMessageV2.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// The message types that have a rule. The client names those it sends or acts
// on by their role; the others it neither sends nor handles, and their rules
// are kept as the server applies them.
enum class EType : std::int32_t
{
    None = 0,
    Logon = 1,
    Register = 3,
    AddContact = 5,
    DeleteContact = 6,
    AuthoriseContact = 7,
    SearchUsers = 8,
    ChangeProfile = 9,
    ChangeContact = 10,
    ChangePassword = 11,
    SetStatus = 16,
    Other18 = 18,
    Other21 = 21,
    MailRequest = 22,
    Other23 = 23,
    AddGroup = 24,
    ChangeGroup = 25,
    DeleteGroup = 26,
    Other29 = 29,
    VerifyCallerId = 30,
    MoveContact = 31,
    ConfirmCallerId = 32,
    NewGuid = 33,
    LogonAnswer = 101,
    RegisterAnswer = 103,
    ContactAnswer105 = 105,
    ContactAnswer106 = 106,
    ContactAnswer107 = 107,
    Other108 = 108,
    ContactAnswer109 = 109,
    ContactAnswer110 = 110,
    ContactAnswer111 = 111,
    ContactAnswer112 = 112,
    PasswordChanged = 114,
    Balance = 115,
    ContactAnswer116 = 116,
    Other117 = 117,
    Other118 = 118,
    Other120 = 120,
    MailAnswer = 121,
    Other122 = 122,
    GroupAnswer123 = 123,
    GroupAnswer124 = 124,
    GroupAnswer125 = 125,
    GroupAnswer126 = 126,
    ContactAnswer128 = 128,
    Other129 = 129,
    ContactAnswer130 = 130,
    Other131 = 131,
    Other132 = 132,
    Error = 201,
    Connect = 203,
    CallSetup = 301,
    CallAnswer = 302,
    InboundCallProgress303 = 303,
    InboundCallProgress304 = 304,
    CallEnd = 305,
    CallEndConfirm = 306,
    CallProgress307 = 307,
    CallProgress308 = 308,
    CallMediaUpdate = 309,
    Other401 = 401,
    Other402 = 402,
    Other403 = 403,
    Other404 = 404,
    Other405 = 405,
    Other406 = 406,
    Other408 = 408,
    Other409 = 409,
    Other410 = 410,
    Other411 = 411,
    Other412 = 412,
    Other414 = 414,
    Other502 = 502,
    Other504 = 504,
    Other505 = 505,
    Other506 = 506,
    Other507 = 507,
    Other508 = 508,
    OfflineMessage = 602,
    OfflineMessageAck = 603,
};

// One past the highest type with a rule.
constexpr std::int32_t kTypeLimit = 604;

// When a requirement applies; rules that name no mode hold in every mode the
// rules apply in (to the server, received, to a peer).
enum class EWhen : std::uint8_t
{
    Always,
    Encoding,          // only while the message is being encoded
    Success,           // only when ResultV1 is present with code 1
    P2p,               // only with the header's P2P flag set
    ToServer,          // only in mode 1
    ToServerDirect,    // only in mode 1 with the P2P flag clear
    Received,          // only in mode 2
    ReceivedForwarded, // only in mode 2 when ResultV1 is present with code 31
};

constexpr EIe kNoIe = static_cast<EIe>(0);

// At least one of up to four elements; `listed` lets the list flag of a
// repeating element count as well (otherwise only its single slot does).
struct TNeed
{
    EWhen when = EWhen::Always;
    std::array<EIe, 4> anyOf{};
    bool listed = false;
};

struct TRule
{
    std::array<EType, 6> types{}; // ends at the first None
    std::array<TNeed, 8> needs{}; // all of them; ends at the first empty one
};

constexpr TNeed Need(EIe a, EIe b = kNoIe, EIe c = kNoIe, EIe d = kNoIe)
{
    return TNeed{EWhen::Always, {a, b, c, d}, false};
}
constexpr TNeed When(EWhen when, TNeed need)
{
    need.when = when;
    return need;
}
constexpr TNeed SingleOrList(TNeed need)
{
    need.listed = true;
    return need;
}

using T = EType;
constexpr TNeed kResult = Need(EIe::ResultV1);
constexpr TNeed kStatus = Need(EIe::UserstatusV1, EIe::UserstatusV2);

constexpr TRule kRules[] = {
    {{T::Logon},
     {Need(EIe::PasswordV1), kStatus, Need(EIe::ProductInfoV1), Need(EIe::ProcessVersionV1),
      When(EWhen::Encoding, Need(EIe::LogonMediaInfoV1))}},
    {{T::Register},
     {Need(EIe::PasswordV1), Need(EIe::ProductInfoV1), Need(EIe::ProcessVersionV1),
      When(EWhen::Encoding, Need(EIe::LogonMediaInfoV1))}},
    {{T::AddContact, T::Other409}, {Need(EIe::UsernameV1, EIe::UserInfoV2)}},
    {{T::DeleteContact, T::ContactAnswer111, T::Other403}, {Need(EIe::UserInfoV2)}},
    {{T::AuthoriseContact, T::Other18, T::Other405, T::Other411, T::Other412}, {Need(EIe::UsernameV1)}},
    {{T::SearchUsers}, {Need(EIe::SearchInfoV1, EIe::SearchInfoV2, EIe::SearchInfoV3)}},
    {{T::ChangeProfile}, {Need(EIe::UserInfoV2), When(EWhen::Encoding, Need(EIe::ForwardInfoV1))}},
    {{T::ChangeContact}, {Need(EIe::UsernameV1), Need(EIe::UserInfoV2)}},
    {{T::ChangePassword}, {Need(EIe::PasswordV1)}},
    {{T::SetStatus, T::Other402}, {kStatus}},
    {{T::Other21}, {Need(EIe::EmailAddressV1, EIe::EmailAddressV2)}},
    {{T::MailRequest}, {Need(EIe::MailRequestV1)}},
    {{T::Other23}, {SingleOrList(Need(EIe::UsernameV1, EIe::UserInfoV2))}},
    {{T::AddGroup, T::ChangeGroup, T::DeleteGroup}, {Need(EIe::ContactGroupV1)}},
    {{T::Other29}, {Need(EIe::UsernameV1), Need(EIe::DisplayNameV1)}},
    {{T::VerifyCallerId, T::ConfirmCallerId}, {Need(EIe::PhoneNrInfoV1)}},
    {{T::MoveContact}, {Need(EIe::UsernameV1), Need(EIe::ContactTypeV1), Need(EIe::ContactGroupNrV1)}},
    {{T::NewGuid}, {Need(EIe::GuidV1)}},
    {{T::LogonAnswer, T::RegisterAnswer},
     {kResult, When(EWhen::Success, Need(EIe::UserInfoV2)), When(EWhen::Success, Need(EIe::OruInfoV1)),
      When(EWhen::Success, Need(EIe::HeartbeatIntervalV1))}},
    {{T::ContactAnswer105, T::Other410}, {kResult, Need(EIe::UserInfoV2, EIe::UsernameV1)}},
    {{T::ContactAnswer106, T::ContactAnswer112}, {kResult, Need(EIe::UserInfoV2)}},
    {{T::ContactAnswer107}, {SingleOrList(Need(EIe::UserInfoV2))}},
    {{T::Other108, T::Other122, T::Error, T::Other504, T::Other506, T::Other508}, {kResult}},
    {{T::ContactAnswer109, T::Other118, T::Other406}, {kResult, When(EWhen::Success, Need(EIe::UserInfoV2))}},
    {{T::ContactAnswer110}, {Need(EIe::UsernameV1), kStatus}},
    {{T::PasswordChanged, T::Other117}, {kResult, When(EWhen::Success, Need(EIe::PasswordV1))}},
    {{T::Balance}, {Need(EIe::BalanceV2, EIe::BalanceV3, EIe::BalanceV4, EIe::ResultV1)}},
    {{T::ContactAnswer116}, {kResult, kStatus}},
    {{T::Other120}, {kResult, When(EWhen::Success, Need(EIe::EmailAddressV1, EIe::EmailAddressV2))}},
    {{T::MailAnswer}, {kResult, When(EWhen::Success, Need(EIe::MailRequestV1))}},
    {{T::GroupAnswer123, T::GroupAnswer124, T::GroupAnswer125}, {kResult, Need(EIe::ContactGroupV1)}},
    {{T::GroupAnswer126}, {SingleOrList(Need(EIe::ContactGroupV1))}},
    {{T::ContactAnswer128}, {Need(EIe::UsernameV1), Need(EIe::DisplayNameV1), kResult}},
    {{T::Other129, T::Other131}, {Need(EIe::PhoneNrInfoV1), kResult}},
    {{T::ContactAnswer130},
     {Need(EIe::UsernameV1), Need(EIe::ContactTypeV1), Need(EIe::ContactGroupNrV1), kResult}},
    {{T::Other132}, {Need(EIe::GuidV1), kResult}},
    {{T::Connect}, {Need(EIe::CryptoKeyV1)}},
    {{T::CallSetup},
     {Need(EIe::DestinationV1), Need(EIe::SourceV2, EIe::SourceV3), Need(EIe::MediaInfoV2),
      When(EWhen::P2p, Need(EIe::UsernameV1)), When(EWhen::P2p, Need(EIe::CryptoKeyV1)),
      When(EWhen::ToServer, Need(EIe::CallIdV1)), When(EWhen::ToServerDirect, Need(EIe::DateTimeV1)),
      When(EWhen::Received, Need(EIe::CallIdV1))}},
    {{T::CallAnswer},
     {Need(EIe::CallIdV1), kResult, When(EWhen::Success, Need(EIe::MediaInfoV2)),
      When(EWhen::ReceivedForwarded, Need(EIe::StartForwardInfoV1))}},
    {{T::InboundCallProgress303, T::InboundCallProgress304, T::CallEndConfirm, T::CallProgress307,
      T::CallProgress308, T::CallMediaUpdate},
     {Need(EIe::CallIdV1)}},
    {{T::CallEnd}, {Need(EIe::EndCauseV1), Need(EIe::CallIdV1)}},
    {{T::Other401}, {Need(EIe::PasswordV1), kStatus, Need(EIe::ProductInfoV1), Need(EIe::ProcessVersionV1)}},
    {{T::Other404}, {Need(EIe::SessionInfoV1)}},
    {{T::Other408, T::Other414, T::Other507}, {Need(EIe::VoipInPhoneNrV1)}},
    {{T::Other502},
     {kResult, When(EWhen::Success, Need(EIe::UserInfoV2)), When(EWhen::Success, Need(EIe::PasswordV1)),
      When(EWhen::Success, Need(EIe::ProductInfoV1)), When(EWhen::Success, Need(EIe::OruInfoV1))}},
    {{T::Other505}, {Need(EIe::OruInfoV1)}},
    {{T::OfflineMessage}, {Need(EIe::QueuedMessageV1, EIe::QueuedMessageV2)}},
    {{T::OfflineMessageAck}, {Need(EIe::QueuedMessageV1, EIe::QueuedMessageV2), kResult}},
};

// Rule of each type (index into kRules + 1; 0: no rule). A type listed in two
// rules would lose one of them: the build stops instead.
constexpr std::array<std::uint8_t, kTypeLimit> BuildIndex()
{
    std::array<std::uint8_t, kTypeLimit> index{};
    for (std::size_t r = 0; r < std::size(kRules); ++r) {
        for (EType type : kRules[r].types) {
            if (type == EType::None)
                break;
            const auto t = static_cast<std::size_t>(type);
            if (t >= index.size() || index[t] != 0)
                throw "a message type outside the index or in two rules";
            index[t] = static_cast<std::uint8_t>(r + 1);
        }
    }
    return index;
}
constexpr std::array<std::uint8_t, kTypeLimit> kRuleOfType = BuildIndex();
static_assert(std::size(kRules) < 255);

} // namespace

bool CVoipSignalingMessageV2::CheckMandatoryIes(bool encoding, std::uint32_t mode)
{
    if (!m_headerPresent)
        return Fail(kSigErrMandatory);
    if (mode == kSigModeNone || mode == 15 || mode == 16)
        return true;
    const std::int32_t type = m_Header.messageType;
    if (type < 0 || type >= kTypeLimit || kRuleOfType[static_cast<std::size_t>(type)] == 0)
        return true;
    const TRule& rule = kRules[kRuleOfType[static_cast<std::size_t>(type)] - 1];

    const bool result = IsPresent(EIe::ResultV1);
    auto applies = [&](EWhen when) {
        switch (when) {
        case EWhen::Always:
            return true;
        case EWhen::Encoding:
            return encoding;
        case EWhen::Success:
            return result && m_ResultV1.code == 1;
        case EWhen::P2p:
            return m_Header.p2p;
        case EWhen::ToServer:
            return mode == kSigModeToServer;
        case EWhen::ToServerDirect:
            return mode == kSigModeToServer && !m_Header.p2p;
        case EWhen::Received:
            return mode == kSigModeReceived;
        case EWhen::ReceivedForwarded:
            return mode == kSigModeReceived && result && m_ResultV1.code == 31;
        }
        return true;
    };
    for (const TNeed& need : rule.needs) {
        if (need.anyOf[0] == kNoIe)
            break;
        if (!applies(need.when))
            continue;
        bool met = false;
        for (EIe code : need.anyOf) {
            if (code == kNoIe)
                break;
            met = met || IsPresent(code) || (need.listed && IsListPresent(code));
        }
        if (!met)
            return Fail(kSigErrMandatory);
    }
    return true;
}
