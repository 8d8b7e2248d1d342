// CKernel: the call messages 301 to 309 a call's state machine asks for, the
// click-to-call end and the call statistics report.
#include "kernel/Kernel.h"

#include "foundation/FileVersion.h"
#include "kernel/IApplicationShell.h"
#include "kernel/ICallDetails.h"
#include "kernel/IP2PItf.h"
#include "kernel/MachineId.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cctype>
#include <ctime>
#include <mutex>

namespace {

// SendCallSetup lets types 2 and 31 through, while SendCallMessage302, 303 and 304 take type 1.
// The messages from 305 on accept all three.
bool IsPstn(int32_t type)
{
    return type == 1 || type == 2 || type == 31;
}

// Type 4 passes the gate of SendCallSetup and type 3 that of SendCallMessage302. No value
// satisfies both IsPstn and IsP2P, so once a method has let only these types through, a plain else
// means the other kind.
bool IsP2P(int32_t type)
{
    return type == 3 || type == 4;
}

// The value switch read as "%u": digits after optional blanks.
bool OptionUInt(IApplicationShell* shell, const char* name, uint32_t& value)
{
    CString text;
    if (shell == nullptr || !shell->GetCommandLineOptionValue(name, text))
        return false;
    const char* p = text.GetString();
    while (*p == ' ' || *p == '\t')
        ++p;
    // A sign or a letter in first place is refused, so "-5" fails. What follows the digits is
    // ignored: " 12ab" gives 12.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    // The sum is kept in 64 bits and tested after each digit, so it cannot wrap before the test
    // sees it. 4294967295 is accepted, 4294967296 is refused.
    uint64_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        number = number * 10 + uint64_t(*p++ - '0');
        if (number > UINT32_MAX)
            return false;
    }
    // The output is written only on success; after a false return the caller's variable still
    // holds its former value.
    value = uint32_t(number);
    return true;
}

// later - earlier when later comes after earlier on the wrapping tick count,
// else 0.
int32_t TickSpan(uint32_t earlier, uint32_t later)
{
    // The subtraction is done unsigned and then read as signed, which carries it over the wrap:
    // from 0xFFFFFFF0 to 0x10 gives 32. In the reverse order it gives -32 and so 0. Spans of 2^31
    // ticks or more also read as negative and come out as 0.
    const int32_t span = static_cast<int32_t>(later - earlier);
    return span > 0 ? span : 0;
}

} // namespace

// --- the elements several messages share ---------------------------------------

bool CKernel::FillProcessVersion(CVoipSignalingMessageV2& message)
{
    IEProcessVersionV1& process = message.m_ProcessVersionV1;
    // When the version cannot be read the element is not marked present. The senders here ignore
    // the result, so their message simply goes out without it.
    if (!CFileVersion().GetProductVersion(process.major, process.minor, process.build))
        return false;
    process.kind = 1;
    message.SetPresent(EIe::ProcessVersionV1);
    return true;
}

// SendClick2CallMessage305 builds the same pair by hand, with the flag fixed to true, because it
// has no ICallDetails to ask.
void CKernel::FillCallId(CVoipSignalingMessageV2& message, ICallDetails& call)
{
    message.m_CallIdV1.byPosition = call.IsCallReferenceByPosition();
    message.m_CallIdV1.id = call.GetCallReference();
    message.SetPresent(EIe::CallIdV1);
}

// Returns 0 both without a transport and when the transport has no NAT information yet. In those
// cases publicAddress is left as it was. Pass null when only the type is wanted, as the start
// statistics do.
int32_t CKernel::OwnNatType(CString* publicAddress)
{
    TP2PNatInfo nat;
    if (!m_p2p || !m_p2p->GetNatInfo(nat))
        return 0;
    if (publicAddress != nullptr)
        *publicAddress = nat.PublicAddress.c_str();
    return nat.NatType;
}

// Fills only what is still 0, address and port each on their own: a record with port 5000 and no
// address gets the address and keeps its port. If a lookup fails the field stays 0. The senders
// pass the message's own copy, so the caller's record does not change.
void CKernel::CompleteMediaAddress(IEMediaInfo& media)
{
    uint32_t address = 0;
    if (media.localAddress.ip == 0 && m_shell != nullptr && m_shell->GetLocalIpAddress(address))
        media.localAddress.ip = address;
    int port = 0;
    if (media.localAddress.port == 0 && m_p2p && m_p2p->GetLocalUdpPort(port))
        media.localAddress.port = uint32_t(port);
}

// The other party of a peer-to-peer message.
void CKernel::FillPeerElements(CVoipSignalingMessageV2& message, ICallDetails& call)
{
    message.m_UsernameV1 = call.GetOtherPartyUserName();
    message.SetPresent(EIe::UsernameV1);
    message.m_ClientIdentifierV1 = call.GetPeerClientIdentifier();
    message.SetPresent(EIe::ClientIdentifierV1);
}

// Without engine values the element is left out, so the receiver does not get zeros that look like
// measurements. SendCallStatistics differs: its record has fixed fields and is sent either way.
void CKernel::FillPstnEndStatistics(CVoipSignalingMessageV2& message, ICallDetails& call)
{
    int32_t values[3] = {};
    if (!call.GetEngineValues(values))
        return;
    message.m_PSTNCallEndStatsV1 = IEPSTNCallEndStatsV1{values[0], values[1], values[2]};
    message.SetPresent(EIe::PSTNCallEndStatsV1);
}

// --- the messages --------------------------------------------------------------------

void CKernel::SendCallSetup(ICallDetails& call, const IEMediaInfo& media)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    // Other call types return without a message or an error. Types 1 and 3 are answered through
    // SendCallMessage302 instead.
    if (type != 2 && type != 31 && type != 4)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallSetup;
    FillCallId(message, call);
    // The element gets no field of its own here: whether it is present is the whole information.
    // The same holds for DestinationIsContactV1 and ResponseRequiredV1.
    message.SetPresent(EIe::OverruleForwardingV1, call.OverrulesForwarding());
    message.m_SessionTypeV1 = 1;
    message.SetPresent(EIe::SessionTypeV1);
    FillProcessVersion(message);
    FillMachineElements(message);
    // Has to stay below FillMachineElements so that the clearing has the last word.
    message.SetPresent(EIe::PrivateAddressV1, false); // not part of a call set-up
    message.m_LanguageV1 = call.GetLanguage();
    message.SetPresent(EIe::LanguageV1);
    message.m_SourceV3.partyType = 1;
    message.m_SourceV3.number = m_currentUser;
    message.m_SourceV3.numberHidden = call.IsNumberHidden();
    message.m_SourceV3.sourceTag = call.GetSourceTag();
    message.SetPresent(EIe::SourceV3);
    // A time that cannot be converted leaves the element out.
    if (message.m_DateTimeV1.SetFromTime(int64_t(std::time(nullptr))))
        message.SetPresent(EIe::DateTimeV1);
    const CString callerId = call.GetCallerId();
    if (!callerId.IsEmpty()) {
        message.m_CallerIdV2 = IECallerIdV2{false, callerId};
        message.SetPresent(EIe::CallerIdV2);
    }
    message.SetPresent(EIe::DestinationIsContactV1, call.IsDestinationContact());

    // After the gate above, the else branch is reached by type 4 alone.
    if (IsPstn(type)) {
        message.m_DestinationV1 = IEDestinationV1{2, call.GetOtherPartyNumber()};
        message.SetPresent(EIe::DestinationV1);
        message.m_MediaInfoV2 = media;
        message.SetPresent(EIe::MediaInfoV2);
        // The own NAT type goes into the third field and 0 into the fourth. SendCallMessage302
        // fills them the other way round for the answering side, so a change to one needs the
        // matching change in the other.
        message.m_PSTNCallStartStatsV1 =
            IEPSTNCallStartStatsV1{call.GetInputDeviceName(), call.GetOutputDeviceName(), OwnNatType(), 0};
        message.SetPresent(EIe::PSTNCallStartStatsV1);
        // One variable serves the three switches. That works because each use stands behind its
        // own successful read, so a number left from "gateway" is not taken for "node".
        uint32_t value = 0;
        if (OptionUInt(m_shell, "gateway", value)) {
            message.m_GatewaySpecifierV1 = value;
            message.SetPresent(EIe::GatewaySpecifierV1);
        }
        if (OptionUInt(m_shell, "node", value)) {
            message.m_NodeSpecifierV1 = value;
            message.SetPresent(EIe::NodeSpecifierV1);
        }
        // The command line wins over the number the call found, and the first field tells the two
        // apart: true for the switch, false for the call. -1 means the call has none; the element
        // is then left out, since the cast would turn -1 into 4294967295.
        if (OptionUInt(m_shell, "wan", value)) {
            message.m_WanSpecifierV2 = IEWanSpecifierV2{true, value};
            message.SetPresent(EIe::WanSpecifierV2);
        } else if (call.GetBestWanNumber() != -1) {
            message.m_WanSpecifierV2 = IEWanSpecifierV2{false, uint32_t(call.GetBestWanNumber())};
            message.SetPresent(EIe::WanSpecifierV2);
        }
    } else {
        if (call.UsesP2PProxy()) {
            message.m_UseP2PProxyV1 = IEUseP2PProxyV1{true, uint16_t(call.GetCallId())};
            message.SetPresent(EIe::UseP2PProxyV1);
        }
        const CString peer = call.GetOtherPartyUserName();
        message.m_DestinationV1 = IEDestinationV1{call.GetOtherPartyType(), peer};
        message.SetPresent(EIe::DestinationV1);
        message.m_UsernameV1 = peer;
        message.SetPresent(EIe::UsernameV1);
        // The key is fetched before the media record because the encrypted flag below is derived
        // from its length. With length 0 the element is still sent, and the flag is then off.
        IECryptoKeyV1& key = message.m_CryptoKeyV1;
        key.length = call.GetPeerPublicKey(key.data);
        // Keeps the length that goes into the message within kMaxLength, whatever the call
        // reports.
        if (key.length > IECryptoKeyV1::kMaxLength)
            key.length = IECryptoKeyV1::kMaxLength;
        message.SetPresent(EIe::CryptoKeyV1);
        // The copy must come before the flag and the address are set, as it would overwrite both.
        message.m_MediaInfoV2 = media;
        // option1 carries the media record's encrypted flag (the four form flags follow it).
        message.m_MediaInfoV2.option1 = key.length != 0;
        CompleteMediaAddress(message.m_MediaInfoV2);
        message.SetPresent(EIe::MediaInfoV2);
        message.SetPresent(EIe::SAREnabledV1);
    }
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

// Both pointers may be null. A null media leaves out the media element; a non-null endCause turns
// the answer into a refusal.
void CKernel::SendCallMessage302(ICallDetails& call, const IEMediaInfo* media, const int32_t* endCause)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (type != 1 && type != 3)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallAnswer;
    FillCallId(message, call);
    // A refusal carries result code 30 and the cause, an acceptance code 1 and no cause element.
    // The two are told apart by the pointer, so a cause of value 0 is still a refusal.
    if (endCause != nullptr) {
        message.m_ResultV1.code = 30;
        message.m_EndCauseV1.cause = *endCause;
        message.m_EndCauseV1.text.Empty();
        message.SetPresent(EIe::EndCauseV1);
    } else {
        message.m_ResultV1.code = 1;
    }
    message.SetPresent(EIe::ResultV1);
    FillProcessVersion(message);

    if (type == 1) {
        if (media != nullptr) {
            message.m_MediaInfoV2 = *media;
            message.SetPresent(EIe::MediaInfoV2);
        }
        message.m_PSTNCallStartStatsV1 =
            IEPSTNCallStartStatsV1{call.GetInputDeviceName(), call.GetOutputDeviceName(), 0, OwnNatType()};
        message.SetPresent(EIe::PSTNCallStartStatsV1);
        uint32_t gateway = 0;
        // Of the three routing switches that SendCallSetup reads, only "gateway" applies to an
        // answer.
        if (OptionUInt(m_shell, "gateway", gateway)) {
            message.m_GatewaySpecifierV1 = gateway;
            message.SetPresent(EIe::GatewaySpecifierV1);
        }
    } else {
        FillPeerElements(message, call);
        // In the answer, encryption follows from the other party's type and not from the key
        // length as in SendCallSetup. The media flag and the key element both hang on this one
        // value, so they cannot disagree about whether encryption is meant.
        const bool encrypted = call.GetOtherPartyType() == 1;
        if (media != nullptr) {
            message.m_MediaInfoV2 = *media;
            message.m_MediaInfoV2.option1 = encrypted;
            CompleteMediaAddress(message.m_MediaInfoV2);
            message.SetPresent(EIe::MediaInfoV2);
        }
        if (call.UsesP2PProxy()) {
            message.m_UseP2PProxyV1 = IEUseP2PProxyV1{true, uint16_t(call.GetCallId())};
            message.SetPresent(EIe::UseP2PProxyV1);
        }
        // Unlike the set-up, an unencrypted answer has no key element at all.
        if (encrypted) {
            IECryptoKeyV1& key = message.m_CryptoKeyV1;
            key.length = call.GetPeerPublicKey(key.data);
            if (key.length > IECryptoKeyV1::kMaxLength)
                key.length = IECryptoKeyV1::kMaxLength;
            message.SetPresent(EIe::CryptoKeyV1);
        }
        message.SetPresent(EIe::SAREnabledV1);
    }
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

// For type 1 the call id is the only element; type 3 adds the peer's name and client identifier.
void CKernel::SendCallMessage303(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (type != 1 && type != 3)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallProgress303;
    FillCallId(message, call);
    if (type == 3)
        FillPeerElements(message, call);
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

// Same gate and same elements as SendCallMessage303; the message type alone differs.
void CKernel::SendCallMessage304(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (type != 1 && type != 3)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallProgress304;
    FillCallId(message, call);
    if (type == 3)
        FillPeerElements(message, call);
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

void CKernel::SendCallMessage305(ICallDetails& call, bool responseRequired, uint16_t endCause,
                                 const char* text)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (!IsPstn(type) && !IsP2P(type))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallEnd;
    FillCallId(message, call);
    message.m_EndCauseV1.cause = endCause;
    // A null text is sent as an empty one, so the element is complete either way.
    message.m_EndCauseV1.text = text != nullptr ? text : "";
    message.SetPresent(EIe::EndCauseV1);
    message.SetPresent(EIe::ResponseRequiredV1, responseRequired);
    if (IsPstn(type))
        FillPstnEndStatistics(message, call);
    else
        FillPeerElements(message, call);
    // (A peer of other-party type 3 is reached through the server: the
    // sending path sees to that.)
    SendSignalingMessage(message, call.GetOtherPartyType() == 3 ? kP2PChannelServer : kP2PChannelAuto, &call,
                         -1);
}

// There is no call object behind such a session, hence no type gate, no statistics and no peer
// elements. With no call to choose a channel by, the message goes straight to the server.
void CKernel::SendClick2CallMessage305(IClick2CallDetails& session, bool responseRequired, uint16_t endCause,
                                       const char* text)
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallEnd;
    message.m_EndCauseV1.cause = endCause;
    message.m_EndCauseV1.text = text != nullptr ? text : "";
    message.SetPresent(EIe::EndCauseV1);
    message.SetPresent(EIe::ResponseRequiredV1, responseRequired);
    message.m_CallIdV1 = IECallId{true, session.GetCallId()};
    message.SetPresent(EIe::CallIdV1);
    SendToServer(message);
}

// Carries the same closing elements as SendCallMessage305, without the cause and the response
// flag.
void CKernel::SendCallMessage306(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (!IsPstn(type) && !IsP2P(type))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallEndConfirm;
    FillCallId(message, call);
    if (IsPstn(type))
        FillPstnEndStatistics(message, call);
    else
        FillPeerElements(message, call);
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

// Open to both directions of a call, unlike 303 and 304, which stop at types 1 and 3. A PSTN call
// sends its call id only.
void CKernel::SendCallMessage307(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (!IsPstn(type) && !IsP2P(type))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallProgress307;
    FillCallId(message, call);
    if (IsP2P(type))
        FillPeerElements(message, call);
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

// Differs from SendCallMessage307 in the message type alone.
void CKernel::SendCallMessage308(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (!IsPstn(type) && !IsP2P(type))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallProgress308;
    FillCallId(message, call);
    if (IsP2P(type))
        FillPeerElements(message, call);
    SendSignalingMessage(message, kP2PChannelAuto, &call, -1);
}

void CKernel::SendCallMessage309(ICallDetails& call, const IEMediaInfo& media)
{
    std::scoped_lock lock(m_lock);
    const int32_t type = call.GetCallType();
    if (!IsPstn(type) && !IsP2P(type))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgCallMedia;
    FillCallId(message, call);
    // The record goes out as passed in: CompleteMediaAddress is not applied, so an address or port
    // of 0 stays 0. Peer elements are not added for a peer-to-peer call either.
    message.m_MediaInfoV2 = media;
    message.SetPresent(EIe::MediaInfoV2);
    const CString callerId = call.GetCallerId();
    if (!callerId.IsEmpty()) {
        message.m_CallerIdV2 = IECallerIdV2{false, callerId};
        message.SetPresent(EIe::CallerIdV2);
    }
    // Always through the connection server, as a message of no call.
    SendToServer(message);
}

// There is no type gate: the type is a field of the record. The method reads the end tick, end
// cause and end location, so it belongs after the call has ended.
void CKernel::SendCallStatistics(ICallDetails& call)
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgStatistics;
    IECallStatsV3& stats = message.m_CallStatsV3;
    stats.callType = call.GetCallType();
    // Direction 2 makes the own user the calling party. The same flag must steer the names here
    // and the NAT types below, or the record would pair one party's name with the other's network.
    const bool outbound = call.GetDirection() == 2;
    const CString display = call.GetDisplayText();
    stats.callingParty = outbound ? m_currentUser : display;
    stats.calledParty = outbound ? display : m_currentUser;
    // One call yields both the NAT type and the public address of this side.
    const int32_t ownNat = OwnNatType(&stats.publicAddress);
    stats.machineId = CMachineId::GetInstance().GetMacText('-');
    stats.callStart = call.GetStartTime();
    stats.connectStart = call.GetConnectTime();
    const TCallTicks ticks = call.GetTicks();
    // For example, created at 1000, ringing from 1800 to 6800, connected at 7000 and ended at
    // 67000 gives a set-up of 800, a ring time of 5000 and a connected time of 60000.
    stats.setupTime = TickSpan(ticks.created, ticks.ringingEntered);
    stats.ringTime = TickSpan(ticks.ringingEntered, ticks.ringingLeft);
    // A first-connected tick of 0 stands for never connected. Without the test, the span from 0 to
    // the end tick could be reported as talk time.
    stats.connectedTime = ticks.firstConnected != 0 ? TickSpan(ticks.firstConnected, ticks.ended) : 0;
    stats.codec = call.GetCodec();
    stats.endLocation = call.GetEndLocation();
    stats.endCause = call.GetEndCause();
    CFileVersion().GetProductVersionString(stats.version);
    stats.inputDevice = call.GetInputDeviceName();
    stats.outputDevice = call.GetOutputDeviceName();
    stats.callerNatType = outbound ? ownNat : call.GetOtherNatType();
    stats.calleeNatType = outbound ? call.GetOtherNatType() : ownNat;
    // Zeroed beforehand because the result of the call below is not looked at and the three fields
    // are sent regardless.
    int32_t values[3] = {};
    call.GetEngineValues(values);
    stats.engineStat1 = values[0];
    stats.engineStat2 = values[1];
    stats.engineStat3 = values[2];
    message.SetPresent(EIe::CallStatsV3);
    SendToServer(message);
}
