// The four ways a call begins: outbound to a number or a user, inbound from
// a number or a user (the session request the service relayed).
#include "calls/CallMachine.h"
#include "calls/CallTexts.h"

namespace {

// A peer that is not on the service's reliable layer, seen in either direction.
constexpr const char kNonSarProblem[] = "Non sar request to a sar-only client";

} // namespace

// Each failed step sets the end cause and returns before HandleEvent, so the machine sees
// LocalStart only once engine, cipher, key and logon are all there.
bool CCallMachine::StartOutboundPstn(const CString& number, const TOutboundCall& options)
{
    m_nWanNumber = options.wanNumber;
    m_bDestinationIsContact = options.destinationIsContact;
    m_strCallerId = options.callerId;
    m_nOtherPartyType = kPartyPhone;
    if (!m_host.InitVoiceEngine()) {
        SetEndCause(kCauseAudioDevice, kEndLocal, "Unable to init");
        return false;
    }
    m_nCallType = kCallTypePstnOut;
    m_strNumber = number;
    m_nSourceTag = options.sourceTag;
    m_bHideOwnNumber = options.hideOwnNumber;
    if (!m_host.CreateCipher()) {
        SetEndCause(kCauseEncryption, kEndLocal, "Failed to start encryption");
        return false;
    }
    // A telephone call takes its key from the server link; there is no public key to offer a peer
    // as in StartOutboundP2P.
    if (!m_host.ImportServerLinkKey()) {
        SetEndCause(kCauseEncryption, kEndLocal, "Failed to set the session key");
        return false;
    }
    if (!m_host.IsLoggedOn()) {
        SetEndCause(kCauseLoggedOff, kEndLocal, CString());
        return false;
    }
    HandleEvent(CallEvent::LocalStart);
    // The id is tested only after the event, because the start itself runs inside HandleEvent.
    // Still -1 means the call got no id, and the caller is told it failed.
    return m_callId != -1;
}

bool CCallMachine::StartOutboundP2P(const CString& userName, const TOutboundCall& options)
{
    m_nLanguage = options.language;
    // 0 means the caller named no type, so the one already set stays.
    if (options.otherPartyType != 0)
        m_nOtherPartyType = options.otherPartyType;
    m_bDestinationIsContact = options.destinationIsContact;
    m_strCallerId = options.callerId;
    if (!m_host.InitVoiceEngine()) {
        SetEndCause(kCauseAudioDevice, kEndLocal, "Unable to init");
        return false;
    }
    m_bUseP2PProxy = options.useP2PProxy;
    m_nCallType = kCallTypeP2POut;
    m_strName = userName;
    m_nSourceTag = options.sourceTag;
    // A call to a user does not take over options.hideOwnNumber, unlike a telephone call.
    m_bHideOwnNumber = false;
    // A SIP party speaks no key exchange: its call goes without a key and
    // runs in clear. Every other party must answer with the session key.
    m_bSipByChoice = options.otherPartyType == kPartySip;
    // The choice rests on the type passed in options, not on m_nOtherPartyType: with 0 there, the
    // key is still required.
    if (!m_bSipByChoice && !m_host.CreateCipher()) {
        SetEndCause(kCauseEncryption, kEndLocal, "Failed to start encryption");
        return false;
    }
    // The peer needs this public key to answer with the session key, so it must be ready before
    // LocalStart.
    if (!m_bSipByChoice && !m_host.ExportPublicKey()) {
        SetEndCause(kCauseEncryption, kEndLocal, "Failed to get public encryption key");
        return false;
    }
    if (!m_host.IsLoggedOn()) {
        SetEndCause(kCauseLoggedOff, kEndLocal, CString());
        return false;
    }
    HandleEvent(CallEvent::LocalStart);
    return m_callId != -1;
}

void CCallMachine::TakePeerVersion(bool present, const CVersionNumber& version)
{
    // A message without a version must not wipe out one learned earlier.
    if (!present)
        return;
    m_bPeerVersionKnown = true;
    m_peerVersion = version;
}

void CCallMachine::RefuseRequest(int32_t cause, const CString& text)
{
    // The caller learns the real cause; a refusal never goes out with 0.
    SetEndCause(cause, kEndLocal, text);
    // The end cause is set before the peer and the host are told, so it is in place when
    // ReportEnded runs.
    m_host.Send302(nullptr, cause);
    m_host.ReportEnded();
}

// Takes what the request says of the caller, then checks reliable layer, media, key, logon and
// voice engine in that order. Each failure goes through RefuseRequest, so the peer gets a 302. The
// engine comes last, so a request refused for its content does not start it. A rejectCause is only
// stored here and does not stop the start.
bool CCallMachine::StartInboundP2P(const TSessionRequest& request, int32_t rejectCause, bool silent,
                                   int32_t requestMode)
{
    m_nCallType = kCallTypeP2PIn;
    m_nRejectCause = rejectCause;
    m_bSilent = silent;
    TakePeerVersion(request.hasPeerVersion, request.peerVersion);
    // A request without a source counts as one from a user, which makes the key below mandatory.
    m_nOtherPartyType = request.hasSource ? request.sourceType : kPartyUser;
    if (request.hasSource) {
        m_bNameHidden = request.sourceHidden;
        m_strName = request.sourceName;
    }
    // A caller id equal to text 885 is not taken as a number, so m_strNumber keeps its value.
    if (request.hasCallerId && request.callerId != CallText(885))
        m_strNumber = request.callerId;
    // Only mode 1 insists on the reliable layer. The name is taken before this test so that the
    // report can state who called.
    if (requestMode == 1 && !request.sarEnabled) {
        CString detail;
        detail.Format("Inbound\r\nOther party: %s", static_cast<const char*>(m_strName));
        m_host.ReportProblem(kNonSarProblem, detail);
        RefuseRequest(kCauseSetupFailed, kNonSarProblem);
        return false;
    }
    m_bUseP2PProxy = request.useP2PProxy;
    m_nProxyValue = request.proxyValue;
    if (!request.hasMedia) {
        RefuseRequest(kCauseSetupFailed, "Missing MediaInfo");
        return false;
    }
    m_nClientIdentifier = request.clientIdentifier;
    // The id was chosen by the other side, so the call is marked as not having a local one and the
    // peer's id is kept.
    m_bLocalCallId = false;
    m_nSignalledCallId = request.callId;
    m_nPeerMediaTag = request.media.NatType;
    // The order of the branches matters: a SIP party is settled before a key is demanded, the
    // caller's key is checked before a cipher is made, and the session key needs that cipher.
    if (m_nOtherPartyType == kPartySip) {
        // A SIP party knows no key exchange: its call runs in clear. The
        // service alone carries such a set-up, on its own link; the same
        // words from anywhere else are no SIP party's.
        if (!request.viaServiceLink) {
            RefuseRequest(kCauseEncryption, "A SIP party's set-up not from the service");
            return false;
        }
        m_bEncryptedMedia = false;
    } else if (!request.hasCryptoKey) {
        // Without the caller's key there is no session key, and the media
        // would go out in clear.
        RefuseRequest(kCauseEncryption, "Missing encryption key");
        return false;
    } else if (!m_host.CreateCipher()) {
        RefuseRequest(kCauseEncryption, CString());
        return false;
    } else if (!m_host.CreateSessionKeyFor(request)) {
        RefuseRequest(kCauseEncryption, "Failed to create public encryption key");
        return false;
    }
    if (!m_host.IsLoggedOn()) {
        RefuseRequest(kCauseLoggedOff, CString());
        return false;
    }
    if (!m_host.InitVoiceEngine()) {
        RefuseRequest(kCauseAudioDevice, "Unable to init");
        return false;
    }
    // The machine takes call messages, so the request is passed on as a 301 with its media alone;
    // the rest already sits in the members set above.
    TCallMessage message;
    message.type = 301;
    message.hasMedia = true;
    message.media = request.media;
    HandleEvent(CallEvent::RemoteStart, &message);
    return m_callId != -1;
}

void CCallMachine::ReportUnreliableAnswer()
{
    // This only reports: unlike the inbound case, no end cause is set and no 302 is sent. The name
    // is the user StartOutboundP2P was called with.
    CString detail;
    detail.Format("Outbound\r\nOther party: %s", static_cast<const char*>(m_strName));
    m_host.ReportProblem(kNonSarProblem, detail);
}

// Failures here only set the end cause and return false; no 302 goes out, unlike in
// StartInboundP2P.
bool CCallMachine::StartInboundPstn(const TSessionRequest& request, int32_t rejectCause)
{
    m_nCallType = kCallTypePstnIn;
    m_nRejectCause = rejectCause;
    m_nOtherPartyType = kPartyPhone;
    TakePeerVersion(request.hasPeerVersion, request.peerVersion);
    if (!m_host.InitVoiceEngine()) {
        SetEndCause(kCauseAudioDevice, kEndLocal, "Unable to init");
        return false;
    }
    if (request.hasSource) {
        // A withheld number wins even if the request holds one, and the empty case must come
        // before the look at the first character. Otherwise the number gets its plus sign:
        // 15550100 becomes +15550100, while +15550100 stays as it is.
        if (request.sourceWithheld)
            m_strNumber = CallText(456);
        else if (request.sourceNumber.IsEmpty())
            m_strNumber = CallText(648);
        else if (request.sourceNumber[0] != '+')
            m_strNumber = "+" + request.sourceNumber;
        else
            m_strNumber = request.sourceNumber;
    }
    if (!request.hasMedia) {
        SetEndCause(kCauseSetupFailed, kEndLocal, "Missing MediaInfo");
        return false;
    }
    m_bLocalCallId = false;
    m_nSignalledCallId = request.callId;
    m_nPeerMediaTag = request.media.NatType;
    if (!m_host.IsLoggedOn()) {
        SetEndCause(kCauseLoggedOff, kEndLocal, CString());
        return false;
    }
    // The key is imported only if the cipher was made. Both failures share one cause, without a
    // text.
    if (!m_host.CreateCipher() || !m_host.ImportServerLinkKey()) {
        SetEndCause(kCauseEncryption, kEndLocal, CString());
        return false;
    }
    TCallMessage message;
    message.type = 301;
    message.hasMedia = true;
    message.media = request.media;
    HandleEvent(CallEvent::RemoteStart, &message);
    return m_callId != -1;
}
