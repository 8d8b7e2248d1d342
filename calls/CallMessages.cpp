/*
 * Copies what the call code needs out of a decoded signalling message into plain structs, whose
 * has-flags tell an absent element from one that holds zero. ReadCallEvent serves a message for a
 * live call: it fills a TCallMessage, names the event to raise and, for a 302, also writes
 * charges, party type and peer version into the machine. The public readers besides it touch no
 * machine and just return their struct.
 */
#include "calls/CallMessages.h"

#include "p2p/MediaInfo.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <cstring>

namespace {

// What a 302 carries into the call besides its event.
// ProcessVersionV1 of kind 1: the version of the peer's program.
bool ReadPeerVersion(const CVoipSignalingMessageV2& message, CVersionNumber& version)
{
    // On false the caller's version is left as it was, so the returned flag decides whether it
    // counts.
    if (!message.IsPresent(EIe::ProcessVersionV1) || message.m_ProcessVersionV1.kind != 1)
        return false;
    const IEProcessVersionV1& v = message.m_ProcessVersionV1;
    version = CVersionNumber(v.major, v.minor, v.build, 0);
    return true;
}

// Runs before ReadCallEvent hands back the event, so the charges are in place when EnterConnected
// works out the credit warning. Apart from the peer version, which is passed on with its flag,
// elements the answer lacks leave the machine's earlier values standing.
void TakeAnswer(const CVoipSignalingMessageV2& message, const TCallMessage& read, CCallMachine& machine)
{
    CVersionNumber peer;
    machine.TakePeerVersion(ReadPeerVersion(message, peer), peer);
    if (message.IsPresent(EIe::ChargeInfoV2)) {
        const IEChargeInfoV2& charge = message.m_ChargeInfoV2;
        machine.m_bChargeInfoValid = true;
        machine.m_chargeInfo.connectionFee = charge.connectionFee;
        machine.m_chargeInfo.rate = charge.ratePerMinute;
        machine.m_chargeInfo.intervalSeconds = charge.value;
        machine.m_chargeInfo.extra = charge.value2;
    }
    if (message.IsPresent(EIe::AlternativeChargeInfoV2)) {
        const IEAlternativeChargeInfoV2& alt = message.m_AlternativeChargeInfoV2;
        machine.m_bAltChargeValid = true;
        machine.m_altCharge.provider = alt.text;
        machine.m_altCharge.connectionFee = alt.amount1;
        machine.m_altCharge.rate = alt.amount2;
    }
    if (message.IsPresent(EIe::FairUsePolicyExceededV1))
        machine.m_bFairUseExceeded = true;
    if (message.IsPresent(EIe::ClientIdentifierV1)) {
        const IEClientIdentifierV1& id = message.m_ClientIdentifierV1;
        // first gives the low 32 bits and second the high ones. The casts to uint32_t stop a
        // negative half from spreading its sign: -1 and 2 give 0x2FFFFFFFF, whereas widening -1
        // directly would fill the upper half with ones.
        machine.m_nClientIdentifier = uint64_t(uint32_t(id.first)) | (uint64_t(uint32_t(id.second)) << 32);
    }
    if (read.hasSource) {
        machine.m_nOtherPartyType = read.sourceType;
        // Result 30 is not an acceptance: AnswerEvent turns it into RemoteEnd, and this keeps the
        // value from the SIP side beside the general end cause.
        if (read.sourceType == kPartySip && read.hasResult && read.result == 30)
            machine.m_nEndCauseSip = message.m_ResultV1.value;
    }
    // A peer's own answer says it came through the reliable layer; the
    // service's forwarding and a SIP party's answer need not.
    const bool sipParty = read.hasSource && read.sourceType == kPartySip;
    // The party type is judged from this answer alone; without a SourceV3 it does not count as a
    // SIP party's, whatever m_nOtherPartyType already holds.
    if (message.m_Header.p2p && !sipParty && !message.IsPresent(EIe::ForwardInfoV1) &&
        !message.IsPresent(EIe::StartForwardInfoV1) && !message.IsPresent(EIe::SAREnabledV1))
        machine.ReportUnreliableAnswer();
}

} // namespace

// The three elements are independent, and a field counts only when its flag is set. Both numbers
// of ResultV1 are kept here, while ReadCallMessage drops the second.
TSmsAnswer ReadSmsAnswer(const CVoipSignalingMessageV2& message)
{
    TSmsAnswer answer;
    if (message.IsPresent(EIe::ResultV1)) {
        answer.hasResult = true;
        answer.result = message.m_ResultV1.code;
        answer.result2 = message.m_ResultV1.value;
        answer.resultText = message.m_ResultV1.text;
    }
    if (message.IsPresent(EIe::EndCauseV1)) {
        answer.hasEndCause = true;
        answer.endCause = message.m_EndCauseV1.cause;
    }
    if (message.IsPresent(EIe::DestinationV1)) {
        answer.hasDestination = true;
        answer.destinationNumber = message.m_DestinationV1.number;
    }
    return answer;
}

TClick2CallMessage ReadClick2CallMessage(const CVoipSignalingMessageV2& message)
{
    TClick2CallMessage out;
    out.type = message.m_Header.messageType;
    if (message.IsPresent(EIe::EndCauseV1)) {
        out.hasEndCause = true;
        out.endCause = message.m_EndCauseV1.cause;
        out.endCauseText = message.m_EndCauseV1.text;
    }
    if (message.IsPresent(EIe::EndLocationV1)) {
        out.hasEndLocation = true;
        out.endLocation = message.m_EndLocationV1;
    }
    if (message.IsPresent(EIe::ClickToCallChargeInfoV1)) {
        // The session keeps six amounts: A side's fee and rate, one carried
        // value, then the B side's.
        const IEClickToCallChargeInfoV1& c = message.m_ClickToCallChargeInfoV1;
        out.hasCharge = true;
        out.charge[0] = c.aConnectionFee;
        out.charge[1] = c.aRatePerMinute;
        out.charge[2] = c.aValue;
        out.charge[3] = c.bConnectionFee;
        out.charge[4] = c.bRatePerMinute;
        out.charge[5] = c.bValue;
    }
    // Presence alone is the signal; nothing inside the element is read.
    out.fairUseExceeded = message.IsPresent(EIe::FairUsePolicyExceededV1);
    return out;
}

// viaServiceLink is not set here and stays false; a caller that knows the link has to set it on
// the result.
TCallMessage ReadCallMessage(const CVoipSignalingMessageV2& message)
{
    TCallMessage out;
    out.type = int32_t(message.m_Header.messageType);
    out.responseRequired = message.IsPresent(EIe::ResponseRequiredV1);
    if (message.IsPresent(EIe::EndCauseV1)) {
        out.hasEndCause = true;
        out.endCause = message.m_EndCauseV1.cause;
        out.endCauseText = message.m_EndCauseV1.text;
    }
    if (message.IsPresent(EIe::ResultV1)) {
        out.hasResult = true;
        out.result = message.m_ResultV1.code;
        out.resultText = message.m_ResultV1.text;
    }
    if (message.IsPresent(EIe::DestinationV1)) {
        out.hasDestination = true;
        out.destination = message.m_DestinationV1.number;
    }
    // A key of length 0 counts as no key. The copy stops at the 100 bytes of the buffer and
    // cryptoKeyLength records what was copied, so an element that gives 140 yields 100.
    if (message.IsPresent(EIe::CryptoKeyV1) && message.m_CryptoKeyV1.length != 0) {
        out.hasCryptoKey = true;
        out.cryptoKeyLength = std::min<uint32_t>(message.m_CryptoKeyV1.length, sizeof out.cryptoKey);
        std::memcpy(out.cryptoKey, message.m_CryptoKeyV1.data, out.cryptoKeyLength);
    }
    if (message.IsPresent(EIe::SourceV3)) {
        out.hasSource = true;
        out.sourceType = message.m_SourceV3.partyType;
    }
    out.useP2PProxy = message.IsPresent(EIe::UseP2PProxyV1) && message.m_UseP2PProxyV1.useProxy;
    // Read whether or not the element is present, so it means something only while useP2PProxy is
    // true.
    out.proxyValue = message.m_UseP2PProxyV1.callId;
    if (message.IsPresent(EIe::MediaInfoV2)) {
        out.hasMedia = true;
        out.media = FromMediaInfo(message.m_MediaInfoV2);
    }
    if (message.IsPresent(EIe::StartForwardInfoV1)) {
        const IEStartForwardInfoV1& forward = message.m_StartForwardInfoV1;
        out.forwardToPhone = forward.flag1;
        out.forwardSameUser = forward.flag2;
        // All three entries are copied, blank ones too, so each keeps its position.
        for (int i = 0; i < 3; ++i)
            out.forwardUsers[i] = forward.numbers[i];
    }
    return out;
}

// The caller says which link the request came by. Without their elements, callId stays -1 and
// clientIdentifier 0.
TSessionRequest ReadSessionRequest(const CVoipSignalingMessageV2& message, bool viaServiceLink)
{
    TSessionRequest out;
    out.viaServiceLink = viaServiceLink;
    if (message.IsPresent(EIe::SourceV3)) {
        const IESourceV3& source = message.m_SourceV3;
        out.hasSource = true;
        out.sourceType = source.partyType;
        // One flag on the wire: a user's name hidden, a caller's number withheld.
        out.sourceHidden = source.numberHidden;
        out.sourceWithheld = source.numberHidden;
        // The one text of the element fills both the name and the number, as the one flag does for
        // hidden and withheld.
        out.sourceName = source.number;
        out.sourceNumber = source.number;
    }
    if (message.IsPresent(EIe::CallerIdV2)) {
        out.hasCallerId = true;
        out.callerId = message.m_CallerIdV2.text;
    }
    out.hasPeerVersion = ReadPeerVersion(message, out.peerVersion);
    out.sarEnabled = message.IsPresent(EIe::SAREnabledV1);
    out.useP2PProxy = message.IsPresent(EIe::UseP2PProxyV1) && message.m_UseP2PProxyV1.useProxy;
    out.proxyValue = message.m_UseP2PProxyV1.callId;
    if (message.IsPresent(EIe::MediaInfoV2)) {
        out.hasMedia = true;
        out.media = FromMediaInfo(message.m_MediaInfoV2);
    }
    if (message.IsPresent(EIe::ClientIdentifierV1)) {
        const IEClientIdentifierV1& id = message.m_ClientIdentifierV1;
        out.clientIdentifier = uint64_t(uint32_t(id.first)) | (uint64_t(uint32_t(id.second)) << 32);
    }
    if (message.IsPresent(EIe::CallIdV1))
        out.callId = message.m_CallIdV1.id;
    if (message.IsPresent(EIe::CryptoKeyV1) && message.m_CryptoKeyV1.length != 0) {
        out.hasCryptoKey = true;
        out.cryptoKeyLength = std::min<uint32_t>(message.m_CryptoKeyV1.length, sizeof out.cryptoKey);
        std::memcpy(out.cryptoKey, message.m_CryptoKeyV1.data, out.cryptoKeyLength);
    }
    return out;
}

// read is replaced as a whole, so a viaServiceLink set beforehand is lost and has to be set after
// this returns. On false, as for a 309, event is left untouched although read is filled.
bool ReadCallEvent(const CVoipSignalingMessageV2& message, CCallMachine& machine, TCallMessage& read,
                   CallEvent& event)
{
    read = ReadCallMessage(message);
    switch (read.type) {
    case 302:
        // TakeAnswer sees the answer as received; AnswerEvent may then rewrite the end cause, in
        // read but not in message.
        TakeAnswer(message, read, machine);
        event = CCallMachine::AnswerEvent(read);
        return true;
    case 303:
        event = CallEvent::Ringing;
        return true;
    case 304:
        event = CallEvent::RemoteConnect;
        return true;
    case 305:
        event = CallEvent::RemoteEnd;
        return true;
    case 306:
        event = CallEvent::EndOk;
        return true;
    case 307:
        event = CallEvent::RemoteHold;
        return true;
    case 308:
        event = CallEvent::RemoteResume;
        return true;
    case 311:
        event = CallEvent::AdditionalSessionInfo;
        return true;
    default:
        return false;
    }
}
