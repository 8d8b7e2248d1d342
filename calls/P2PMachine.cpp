// The machine of calls between two users of the service (call types 3 and
// 4): signalling through the service, media over the P2P link of the slot or
// the service's P2P proxy, enciphered with the session key the callee makes.
#include "calls/CallMachine.h"
#include "calls/CodecChoice.h"

namespace {

// How the slot reaches the peer: a user, or a SIP party through the service.
constexpr int32_t kAddressUser = 1;
constexpr int32_t kAddressSip = 3;

// Goes out as an ErrorText notice when P2PAccept turns down an answer that may not run in clear
// and is not fit to be keyed.
constexpr const char* kOldPeerText =
    "The other peer is probably using an old version that does not support encrypted P2P messaging.";

// Takes the record by value, so the caller's copy keeps its full codec list. Only MediaFlag and
// Codec are overwritten; the other fields pass through as they came.
TMediaRecord ListOnly(TMediaRecord record, int32_t codec)
{
    record.MediaFlag = 1;
    record.Codec = uint32_t(codec);
    return record;
}

} // namespace

// Sends whatever m_peerMedia holds at that moment, so a caller must fill it first. P2PLocalStart,
// the PublicAddressOk step and the retry over the proxy all come through here, and each send
// starts the response timer again. P2PAccept stops that timer; if it runs out in LocalStarting,
// the call ends with a network cause.
void CCallMachine::P2PSendSetup()
{
    m_host.SendSetup(m_peerMedia);
    m_host.StartTimer(kTimerResponse, kResponseTimeoutMs, false);
}

// On failure this has already dealt with the call: cause recorded, release sent, state
// LocalEnding, notice given. A caller must therefore set Connected only when it returns true, or
// it would overwrite the ending state.
bool CCallMachine::P2PStartVoice()
{
    if (m_host.StartVoicePath())
        return true;
    SetEndCause(kCauseAudioDevice, kEndLocal, CString());
    m_host.Send305(true, kCauseAudioDevice, CString());
    SetState(CallState::LocalEnding);
    m_host.Notify(CallNotice::Failed);
    return false;
}

// The slot layer's result picks one of three ways. With 0 the setup goes out at once; with 2 the
// public address is still being looked up and the PublicAddressOk event sends the setup later;
// anything else fails the call without leaving the Null state.
void CCallMachine::P2PLocalStart()
{
    m_startTime = m_host.Now();
    m_nCreateTick = m_host.TickCount();
    const TMediaRecord offer = m_host.BuildOffer();
    const uint32_t result = m_host.StartOutboundP2PSession(offer);
    // the slot layer's result codes by their names
    static const char* const kNames[] = {"",       "OK_SWITCH_SOCKET", "WAIT_FOR_RESULT", "ERROR",
                                         "INFO",   "INFO_DONE",        "HEARTBEAT_TIME",  "HEARTBEAT_RESULT",
                                         "CLOSED", "NO_FREE_CALLID",   "TIMEOUT"};
    // The table has eleven names, for 0 to 10, and the size check keeps a larger result from
    // reading past it. Result 2 is logged as "WAIT_FOR_RESULT(2)", while 11 gives
    // "<UNDEFINED>(11)".
    CString line;
    line.Format("CALL [%d]: StartOutboundP2PSession returned: %s(%u)", m_callId,
                result < std::size(kNames) ? kNames[result] : "<UNDEFINED>", result);
    m_host.Trace(line);
    if (result == 0) {
        m_bLocalCallId = true;
        m_nSignalledCallId = m_callId;
        // Must come before P2PSendSetup, which sends m_peerMedia. The retry through the proxy
        // later sends the same stored record again.
        m_peerMedia = offer;
        P2PSendSetup();
        SetState(CallState::LocalStarting);
        m_host.Announce();
        // The guard waits for a sign of the direct link. A call already set to use the proxy has
        // no such link to prove, so it starts no guard.
        if (!m_bUseP2PProxy)
            m_host.StartTimer(kTimerDirectLink, kDirectLinkGuardMs, false);
    } else if (result == 2) {
        // No setup has gone out yet on this path, so neither the response timer nor the link guard
        // is started here. Both begin in LocalStarting, once the public address is known.
        m_bLocalCallId = true;
        m_nSignalledCallId = m_callId;
        SetState(CallState::LocalStarting);
        m_host.Announce();
    } else {
        // Result 9 is NO_FREE_CALLID: no call id was to be had, so EndSlot is left out. The other
        // failures give their slot back.
        if (result != 9)
            m_host.EndSlot();
        SetEndCause(kCauseSetupFailed, kEndLocal,
                    result == 9 ? "No free call id's available" : "Unable to start outbound P2P session");
        m_host.Notify(CallNotice::Failed);
        // Cleared last, so that EndSlot, the end cause and the failure notice are still handled
        // under the old id.
        m_callId = -1;
    }
}

// Settles an incoming call in a fixed order: a refusal decided beforehand, then the codec, then
// the inbound session. Send302 serves both outcomes: a media record with -1 accepts, a null record
// with a cause refuses.
void CCallMachine::P2PRemoteStart(const TCallMessage* message)
{
    m_startTime = m_host.Now();
    m_nCreateTick = m_host.TickCount();
    // Checked before the codec choice and the session start, so a call that is to be turned away
    // starts no inbound session.
    if (m_nRejectCause != 0) {
        SetEndCause(m_nRejectCause, kEndLocal, "Multicalls not allowed");
        m_host.Send302(nullptr, m_nRejectCause);
        SetState(CallState::Final);
        m_host.Announce();
        return;
    }
    // A missing message is treated as an empty offer, so the codec choice below decides its fate
    // and no null pointer is read.
    const TMediaRecord offer = message != nullptr ? message->media : TMediaRecord{};
    // Kept in the member because the answer may be sent later: when the session start returns 2,
    // the RemoteStarting step builds its record from this value.
    m_nCodec = m_host.ChooseCodec(offer);
    if (m_nCodec == 0) {
        // Nothing offered that a call in clear takes (or no kind at all):
        // refuse with the cause, never without.
        SetEndCause(kCauseSetupFailed, kEndLocal, "No common codec");
        m_host.Send302(nullptr, kCauseSetupFailed);
        SetState(CallState::Final);
        m_host.Notify(CallNotice::Failed);
        return;
    }
    TMediaRecord local{};
    // The session is started with the chosen codec alone in place of the caller's full offer. The
    // record for our own side comes back in local.
    const uint32_t result = m_host.StartInboundP2PSession(ListOnly(offer, m_nCodec), local);
    if (result == 0) {
        // The answer must name the same codec as the one the session was started with, so our own
        // record is narrowed in the same way before it is sent.
        local = ListOnly(local, m_nCodec);
        // The cipher is set before the 302 goes out. If that fails, the caller gets a refusal and
        // not an acceptance for a call that cannot be enciphered.
        if (!m_host.SetSlotCipher(m_bEncryptedMedia)) {
            SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect inbound P2P session (1)");
            m_host.Send302(nullptr, kCauseSetupFailed);
            SetState(CallState::Final);
        } else {
            m_host.Send302(&local, -1);
            SetState(CallState::LocalAccepted);
        }
    } else if (result == 2) {
        // The public address is still being looked up. Nothing is answered yet; the
        // PublicAddressOk event in RemoteStarting sends the 302.
        SetState(CallState::RemoteStarting);
    } else {
        m_host.Send305(true, kCauseSetupFailed, "Unable to start inbound P2P session");
        SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect inbound P2P session (2)");
        m_host.Notify(CallNotice::Failed);
        SetState(CallState::Final);
    }
}

// An enciphered call may run on whatever kind is named; a call in clear is held to the kinds of a
// SIP party. The result depends on m_bEncryptedMedia, so P2PAccept has to settle that flag before
// it asks.
bool CCallMachine::TakesAnsweredKind(int32_t kind)
{
    return m_bEncryptedMedia || IsSipPartyKind(kind);
}

// Handles the answer to our setup. It first decides whether the call may run in clear, must be
// keyed, or has to end; then it checks the codec, and only after that connects the session. Each
// refusal returns before ConnectP2PSession, so no media session is connected for a refused answer.
void CCallMachine::P2PAccept(const TCallMessage* message)
{
    const TMediaRecord answer = message != nullptr ? message->media : TMediaRecord{};
    // May be 0 when the answer names no codec. That is let through here, and the RemoteConnect
    // step in RemoteRinging then picks one from its own message.
    m_nCodec = int32_t(answer.Codec);
    m_host.KillTimer(kTimerResponse);
    // Fills in the party type only while it is unknown (0); a type learned earlier stays. The
    // clear branch below is the exception and sets kPartySip whatever was there.
    if (m_nOtherPartyType == 0 && message != nullptr && message->hasSource)
        m_nOtherPartyType = message->sourceType;
    // The answer has the last word on the proxy: the flag is also taken back when the answer does
    // not ask for it. The proxy value is copied only together with a set flag.
    m_bUseP2PProxy = message != nullptr && message->useP2PProxy;
    if (m_bUseP2PProxy)
        m_nProxyValue = message->proxyValue;
    // A SIP party knows no key exchange; the service carries its answer, on
    // its own link, and only there may a call go on without a key: the
    // party this program called over SIP, or a call to a user that the
    // service says a SIP party answered. Any other answer without the
    // session key ends the call.
    const bool namesSip = message != nullptr && message->hasSource && message->sourceType == kPartySip;
    const bool sip = m_bSipByChoice || namesSip;
    const bool clear = sip && message != nullptr && message->viaServiceLink;
    // A SIP party whose answer came over the service link passes in clear. The same party over
    // another link is refused even if a key is present, because sip alone makes the condition
    // true. A user's answer passes only with a key, and a null message is refused.
    if (!clear && (sip || message == nullptr || !message->hasCryptoKey)) {
        // The release carries the call's real cause, never 0.
        m_host.Send305(true, kCauseEncryption, "Missing encryption key");
        SetEndCause(kCauseEncryption, kEndLocal, CString());
        SetState(CallState::Final);
        m_host.NotifyText(CallNotice::ErrorText, kOldPeerText);
        return;
    }
    // The flag has to drop before the codec check below, since TakesAnsweredKind reads it. Left
    // set, it would let a clear call through with a kind no SIP party speaks.
    if (clear) {
        m_bEncryptedMedia = false;
        m_nOtherPartyType = kPartySip;
    }
    if (m_nCodec != 0 && !TakesAnsweredKind(m_nCodec)) {
        // A call in clear runs only on what a SIP party speaks.
        m_host.Send305(true, kCauseSetupFailed, "Codec not offered");
        SetEndCause(kCauseSetupFailed, kEndLocal, "The answer names a codec a call in clear does not take");
        SetState(CallState::Final);
        m_host.Notify(CallNotice::Failed);
        return;
    }
    if (clear) {
        // The service's proxy carries the media: no direct link to wait for.
        m_host.KillTimer(kTimerDirectLink);
        m_host.ConnectP2PSession(answer, false, kAddressSip);
        SetState(CallState::RemoteAccepted);
        return;
    }
    // The message can be dereferenced here: a null one cannot be clear and was refused above. The
    // key goes in before the session is connected, so no enciphered session starts without it.
    if (!m_host.ImportPeerSessionKey(*message)) {
        SetEndCause(kCauseEncryption, kEndLocal, CString());
        SetState(CallState::Final);
        return;
    }
    m_host.ConnectP2PSession(answer, m_bEncryptedMedia, kAddressUser);
    SetState(CallState::RemoteAccepted);
}

// Handles a call that the other side has forwarded. A forward to a phone turns this same call into
// a telephone call; any other forward ends this leg and leaves the work to new ones. The group
// opened at the top is finished on every way out.
void CCallMachine::P2PForwarded(const TCallMessage* message)
{
    m_host.CreateCallGroup();
    if (message != nullptr && message->forwardToPhone) {
        m_bOverruleForwarding = true;
        if (!m_host.SwitchToServiceLink()) {
            // The call stays where it was; no legs are placed.
            SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to convert outbound P2P session to PSTN");
            m_host.FinishCallGroup();
            return;
        } else {
            // The call is taken off the list, made a member of the group and then added again, so
            // that it comes back on the list as a group member.
            m_host.Notify(CallNotice::LeftList);
            m_host.JoinCallGroup();
            m_host.Notify(CallNotice::Added);
            // The slot has a new link by now, so its key must be set up anew before media may
            // flow. The result is 0 on success, 1 when encryption could not be started, and any
            // other value when the key could not be set.
            const int32_t keyed = m_host.RekeyForServiceLink();
            if (keyed != 0) {
                // Media on an unkeyed cipher would be garbage or clear: the
                // call ends instead.
                SetEndCause(kCauseEncryption, kEndLocal,
                            keyed == 1 ? "Failed to start encryption" : "Failed to set the session key");
                SetState(CallState::Final);
                m_host.FinishCallGroup();
                return;
            }
            // The type moves from the P2P kinds to the telephone kinds while the state stays as it
            // was. In LocalStarting an outgoing call then still waits for an Accept, and
            // PstnAccept requires the outgoing telephone type set here.
            m_nCallType = m_nCallType == kCallTypeP2PIn ? kCallTypePstnIn : kCallTypePstnOut;
            m_host.Send309(m_host.BuildOffer());
        }
    } else {
        // This leg is finished and off the list before the replacement legs are started below, so
        // it does not stand beside them as a live call.
        SetEndCause(kCauseSetupFailed, kEndForwarded, CString());
        SetState(CallState::Final);
        m_host.Notify(CallNotice::LeftList);
    }
    // Reached by both branches, after a successful switch to the phone and after the end of this
    // leg. Without a message there are no targets and no legs are placed.
    if (message != nullptr)
        m_host.StartForwardLegs(*message);
    m_host.FinishCallGroup();
}

// LocalEnd, RemoteEnd, Duration and ServerTimeout of a connected or held call.
bool CCallMachine::P2PHeld(CallEvent event, const TCallMessage* message)
{
    // Connected and the three held states send the events they do not handle themselves to this
    // method. False from here therefore means that the event has no meaning in a running call.
    switch (event) {
    case CallEvent::LocalEnd:
        m_host.StopVoicePath();
        LocalEndAsStarted();
        return true;
    case CallEvent::RemoteEnd:
        m_host.StopVoicePath();
        // A held call gets the end sound in every case; a connected one only when it is the
        // kernel's connected call.
        if (m_nState != CallState::Connected || m_host.IsKernelConnectedCall())
            m_host.PlaySound(1, kSoundCallEnded);
        ConfirmWhenAsked(message);
        RemoteEndCause(message, kCauseNormal, kEndForwarded);
        SetState(CallState::Final);
        return true;
    case CallEvent::Duration:
        // Silence is counted only in Connected, so a call on hold is not ended for it. The limit
        // itself already counts: a gap of exactly kPeerSilenceMs ends the call.
        if (m_nState == CallState::Connected && m_host.TickCount() - m_nPeerHeardTick >= kPeerSilenceMs) {
            // the peer's program died or its link went without a word: nobody
            // else ends this call
            m_host.StopVoicePath();
            SetEndCause(kCauseNoMedia, kEndLocal, CString());
            m_host.Send305(false, kCauseNoMedia, CString());
            SetState(CallState::Final);
            return true;
        }
        m_host.Notify(CallNotice::Refresh);
        return true;
    case CallEvent::ServerTimeout:
        SetEndCause(kCauseNetwork, kEndForwarded, CString());
        SetState(CallState::Final);
        return true;
    default:
        return false;
    }
}

// Works as a table of state and event. True means the event was dealt with, even if that meant
// ignoring it; false means the state has no place for it. Media frames, test messages and
// signalling all arrive here, so an event that is harmless in some state still needs its own case
// there.
bool CCallMachine::P2P(CallEvent event, const TCallMessage* message, const TCallFrame* frame)
{
    const TCallFrame none;
    // An event without a frame gets an empty one, so the media cases can use data without a null
    // check. The empty frame lives as long as this call, so the reference stays valid.
    const TCallFrame& data = frame != nullptr ? *frame : none;
    // Includes the null check, so the branches below may read message->endCause once this is true.
    const bool withCause = message != nullptr && message->hasEndCause;
    switch (m_nState) {
    case CallState::Null:
        if (event == CallEvent::LocalStart)
            return P2PLocalStart(), true;
        if (event == CallEvent::RemoteStart)
            return P2PRemoteStart(message), true;
        return false;

    case CallState::LocalStarting:
        switch (event) {
        case CallEvent::LocalEnd:
            SetEndCause(m_nLocalEndCause, kEndLocal, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::PublicAddressFail:
        case CallEvent::PublicAddressTimeout:
            SetEndCause(kCauseNetwork, kEndLocal, "Public address could not be retrieved");
            SetState(CallState::Final);
            return true;
        case CallEvent::PublicAddressOk: {
            TMediaRecord record = message != nullptr ? message->media : TMediaRecord{};
            const TMediaRecord offer = m_host.BuildOffer();
            // The record combines two sources: the codec fields come from our own offer, and the
            // rest, filled in by the address lookup, stays as the message brought it. It must be
            // complete before it is stored, because P2PSendSetup sends m_peerMedia.
            record.MediaFlag = offer.MediaFlag;
            record.Codec = offer.Codec;
            for (int i = 0; i < 4; ++i)
                record.MoreCodecs[i] = offer.MoreCodecs[i];
            m_peerMedia = record;
            P2PSendSetup();
            // Started only now that the setup is out, so the time spent looking up the public
            // address does not count against the direct link.
            if (!m_bUseP2PProxy)
                m_host.StartTimer(kTimerDirectLink, kDirectLinkGuardMs, false);
            return true;
        }
        case CallEvent::ResponseTimeout:
            SetEndCause(kCauseNetwork, kEndLocal, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::RemoteEnd:
            RemoteEndCause(message, kCauseNone, kEndForwarded);
            SetState(CallState::Final);
            return true;
        case CallEvent::Accept:
            P2PAccept(message);
            return true;
        case CallEvent::Forwarded:
            P2PForwarded(message);
            return true;
        default:
            return false;
        }

    case CallState::RemoteStarting:
        switch (event) {
        case CallEvent::LocalEnd:
            SetEndCause(m_nLocalEndCause, kEndLocal, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::PublicAddressFail:
        case CallEvent::PublicAddressTimeout:
            SetEndCause(kCauseNetwork, kEndLocal, "Unable to get public address");
            SetState(CallState::Final);
            return true;
        case CallEvent::PublicAddressOk: {
            // P2PRemoteStart chose m_nCodec before the wait, so the delayed answer names the same
            // codec as the one the session was started with.
            const TMediaRecord local =
                ListOnly(message != nullptr ? message->media : TMediaRecord{}, m_nCodec);
            m_host.Send302(&local, -1);
            if (!m_host.SetSlotCipher(m_bEncryptedMedia)) {
                SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect inbound P2P session");
                SetState(CallState::Final);
            } else {
                SetState(CallState::LocalAccepted);
            }
            return true;
        }
        default:
            return false;
        }

    case CallState::LocalAccepted:
        switch (event) {
        case CallEvent::Ringing:
            // Only for a SIP party does this event start the ringing, by falling through to the
            // next case. With a user the test message must arrive first.
            if (m_nOtherPartyType != kPartySip)
                return false;
            [[fallthrough]];
        // The phone rings only once something has come in from the other side, so the user is not
        // called to a link that carries nothing. The 303 tells the caller of it.
        case CallEvent::TestMessage:
            m_host.Send303();
            m_host.Announce();
            SetState(CallState::LocalRinging);
            m_host.Notify(CallNotice::LocalRinging);
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            if (withCause) {
                // The caller goes on through the proxy in a new call.
                if (message->endCause == kCauseNoDirectLink)
                    m_bContinued = true;
                SetEndCause(message->endCause, kEndForwarded, message->endCauseText);
            } else {
                SetEndCause(kCauseNormal, kEndForwarded, CString());
            }
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::LocalEnd:
            LocalEndAsStarted();
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndForwarded, CString());
            SetState(CallState::Final);
            return true;
        default:
            return false;
        }

    case CallState::RemoteAccepted:
        switch (event) {
        case CallEvent::TestMessage:
            // A test message is proof enough that the direct link works, so the guard is stopped
            // and the call is not moved to the proxy.
            m_host.KillTimer(kTimerDirectLink);
            return true;
        case CallEvent::LocalData:
            m_host.SendMedia(data);
            return true;
        case CallEvent::RemoteData:
            // Media from the peer proves the link just as a test message does, in case the test
            // message was lost or comes later.
            m_host.KillTimer(kTimerDirectLink);
            m_host.PlayMedia(data);
            return true;
        case CallEvent::Ringing:
            SetState(CallState::RemoteRinging);
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseRejected, kEndForwarded);
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::LocalEnd:
            LocalEndAsStarted();
            return true;
        case CallEvent::RemoteConnect:
            SetState(CallState::Connected);
            // One leg of the group has been answered, so the others must stop ringing elsewhere.
            if (m_host.InCallGroup())
                m_host.EndOtherLegs();
            m_host.JoinConference();
            return true;
        case CallEvent::ServerTimeout:
        case CallEvent::DialingTimeout:
            SetEndCause(kCauseNetwork, kEndForwarded, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::P2PConnectionTimeout:
            // No sign of the direct link: the set-up is made again through
            // the service's P2P proxy.
            m_host.Send305(false, kCauseNoDirectLink, "P2P communication is not possible");
            // The failed attempt is closed and the call starts again under the same object,
            // passing through Null to LocalStarting. m_peerMedia still holds the offer, so
            // P2PSendSetup can repeat it. No new link guard is started, as the proxy flag is set.
            SetState(CallState::Null);
            m_bUseP2PProxy = true;
            P2PSendSetup();
            SetState(CallState::LocalStarting);
            return true;
        default:
            return false;
        }

    case CallState::LocalRinging:
        switch (event) {
        case CallEvent::LocalConnect:
            m_host.Notify(CallNotice::LocalRingingOver);
            m_host.Send304();
            m_host.Trace("CODEC:Unknown");
            // Connected is set only when the voice path runs. Otherwise P2PStartVoice has already
            // sent a 305 after the 304 and left the call in LocalEnding.
            if (P2PStartVoice()) {
                SetState(CallState::Connected);
                if (m_host.InCallGroup())
                    m_host.EndOtherLegs();
                m_host.SetSpeakerRunning(false);
                m_host.SetSpeakerMute(false);
            }
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            // A caller who hangs up normally while it rings here leaves an unanswered call:
            // kCauseNormal is recorded as kCauseNotAnswered. Any other cause is kept, together
            // with its text.
            if (withCause && message->endCause != kCauseNormal)
                SetEndCause(message->endCause, kEndForwarded, message->endCauseText);
            else
                SetEndCause(kCauseNotAnswered, kEndForwarded, CString());
            m_host.Notify(CallNotice::LocalRingingOver);
            SetState(CallState::Final);
            return true;
        case CallEvent::LocalEnd:
            SetEndCause(m_nLocalEndCause, kEndLocal, CString());
            m_host.Send305(true, m_nLocalEndCause, CString());
            m_host.Notify(CallNotice::LocalRingingOver);
            SetState(CallState::LocalEnding);
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndForwarded, CString());
            SetState(CallState::Final);
            return true;
        // Already ringing, so a further test message changes nothing. It needs this case because
        // the default below would end the ringing notice.
        case CallEvent::TestMessage:
            return true;
        default:
            // An event with no case of its own still ends the ringing notice, though it is
            // reported as not handled. New events that may come while it rings need a case above.
            m_host.Notify(CallNotice::LocalRingingOver);
            return false;
        }

    case CallState::RemoteRinging:
        switch (event) {
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            // A normal end from the side that is being rung means it declined, so it is recorded
            // as kCauseRejected. Any other cause is kept as sent.
            if (withCause && message->endCause != kCauseNormal)
                SetEndCause(message->endCause, kEndForwarded, message->endCauseText);
            else
                SetEndCause(kCauseRejected, kEndForwarded, CString());
            SetState(CallState::Final);
            m_host.Notify(CallNotice::RemoteRingingOver);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::LocalEnd:
            // The record and the message differ on purpose here: hanging up normally before an
            // answer is recorded as kCauseNotAnswered, while the 305 below still carries
            // kCauseNormal. Other causes go to both unchanged.
            SetEndCause(m_nLocalEndCause == kCauseNormal ? kCauseNotAnswered : m_nLocalEndCause, kEndLocal,
                        CString());
            m_host.Send305(true, m_nLocalEndCause, CString());
            SetState(CallState::LocalEnding);
            m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        case CallEvent::RemoteConnect: {
            m_host.SetSpeakerRunning(false);
            // The accept may have named no codec. In that case the connect message's list is
            // walked in order, and the first kind that this call may use and the slot accepts
            // wins.
            if (m_nCodec == 0 && message != nullptr) {
                for (int32_t kind : OfferedKinds(message->media)) {
                    if (!TakesAnsweredKind(kind))
                        continue;
                    m_nCodec = kind;
                    if (m_host.SetSlotCodec(kind))
                        break;
                    // Taken back after a refusal by the slot. If the whole list fails, the codec
                    // stays 0 and does not name a kind the slot turned down.
                    m_nCodec = 0;
                }
            }
            m_host.Trace("CODEC:Unknown");
            m_host.Notify(CallNotice::RemoteRingingOver);
            if (P2PStartVoice()) {
                SetState(CallState::Connected);
                m_host.JoinConference();
                if (m_host.InCallGroup())
                    m_host.EndOtherLegs();
            }
            return true;
        }
        case CallEvent::ServerTimeout:
            m_host.Notify(CallNotice::RemoteRingingOver);
            SetEndCause(kCauseNetwork, kEndForwarded, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::RingTimeout:
            SetEndCause(kCauseNotAnswered, kEndLocal, CString());
            m_host.Send305(true, kCauseNotAnswered, CString());
            SetState(CallState::LocalEnding);
            m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        // The move to the proxy belongs to RemoteAccepted only. Once the other side rings, a late
        // guard timeout must not start the call over.
        case CallEvent::P2PConnectionTimeout:
        case CallEvent::TestMessage:
            return true;
        default:
            m_host.Notify(CallNotice::RemoteRingingOver);
            return false;
        }

    case CallState::Connected:
        switch (event) {
        case CallEvent::LocalData:
            m_host.SendMedia(data);
            return true;
        case CallEvent::RemoteData:
            m_host.PlayMedia(data);
            return true;
        case CallEvent::TestMessage:
            return true;
        case CallEvent::LocalHold:
            // The call leaves the conference before it is held, so the others in it are not tied
            // to a call that no longer carries voice.
            if (m_host.InConference())
                m_host.LeaveConference();
            SetState(CallState::LocalHeld);
            // Held states drop the microphone's frames, so without a keep-alive the slot would
            // have nothing of its own to send.
            m_host.StartSlotKeepAlive();
            m_host.Send307();
            m_host.PlaySound(3, kSoundHold);
            m_host.SetMicrophoneMute(true);
            return true;
        case CallEvent::RemoteHold:
            SetState(CallState::RemoteHeld);
            m_host.StartSlotKeepAlive();
            m_host.PlaySound(3, kSoundHold);
            return true;
        default:
            return P2PHeld(event, message);
        }

    case CallState::LocalHeld:
        switch (event) {
        case CallEvent::RemoteHold:
            // The two holds are independent. From LocalHeld, a RemoteHold leads here; a
            // LocalResume then gives RemoteHeld, and only the RemoteResume after it brings back
            // Connected.
            SetState(CallState::LocalAndRemoteHeld);
            return true;
        case CallEvent::LocalResume:
            SetState(CallState::Connected);
            m_host.SetMicrophoneMute(false);
            m_host.Send308();
            m_host.PlaySound(3, kSoundResume);
            return true;
        case CallEvent::LocalData:
        case CallEvent::RemoteData:
        case CallEvent::TestMessage:
            return true;
        default:
            return P2PHeld(event, message);
        }

    case CallState::RemoteHeld:
        switch (event) {
        case CallEvent::LocalHold:
            if (m_host.InConference())
                m_host.LeaveConference();
            SetState(CallState::LocalAndRemoteHeld);
            // No keep-alive is started here: it was started when the first of the two holds began.
            m_host.Send307();
            m_host.PlaySound(3, kSoundHold);
            m_host.SetMicrophoneMute(true);
            return true;
        case CallEvent::RemoteResume:
            SetState(CallState::Connected);
            m_host.PlaySound(3, kSoundResume);
            return true;
        case CallEvent::RemoteData:
            // Media from the peer means that it has resumed, so the call returns to Connected even
            // if the resume message has not come. No resume sound is played on this way back.
            SetState(CallState::Connected);
            m_host.PlayMedia(data);
            return true;
        case CallEvent::LocalData:
        case CallEvent::TestMessage:
            return true;
        default:
            return P2PHeld(event, message);
        }

    case CallState::LocalAndRemoteHeld:
        switch (event) {
        case CallEvent::LocalResume:
            SetState(CallState::RemoteHeld);
            m_host.SetMicrophoneMute(false);
            m_host.Send308();
            return true;
        case CallEvent::RemoteResume:
            SetState(CallState::LocalHeld);
            return true;
        case CallEvent::LocalData:
        // With our own hold still on, incoming media is dropped and is not taken for a resume as
        // it is in RemoteHeld.
        case CallEvent::RemoteData:
        case CallEvent::TestMessage:
            return true;
        default:
            return P2PHeld(event, message);
        }

    case CallState::LocalEnding:
        switch (event) {
        // The end cause was recorded before this state was entered. The events here only finish
        // the wait for the other side's confirmation and leave that cause alone.
        case CallEvent::EndOk:
        case CallEvent::ServerTimeout:
            SetState(CallState::Final);
            m_host.KillTimer(kTimerResponse);
            return true;
        case CallEvent::RemoteEnd:
            // Both sides ended at about the same time. The peer's release closes the call just as
            // a confirmation would, and our own cause stands.
            ConfirmWhenAsked(message);
            m_host.KillTimer(kTimerResponse);
            SetState(CallState::Final);
            return true;
        case CallEvent::ResponseTimeout:
            SetState(CallState::Final);
            return true;
        case CallEvent::RemoteData:
        case CallEvent::TestMessage:
            return true;
        default:
            return false;
        }

    case CallState::Final:
        switch (event) {
        case CallEvent::Cleanup:
            // The state returns to Null before the notice, so whoever hears Released finds a call
            // that has already been cleared.
            SetState(CallState::Null);
            m_host.Notify(CallNotice::Released);
            return true;
        case CallEvent::TestMessage:
            return true;
        default:
            return false;
        }
    }
    return false;
}
