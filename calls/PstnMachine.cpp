// The machine of calls between this client and a telephone line through the
// service's gateways (call types 1, 2 and 31).
#include "calls/CallMachine.h"

namespace {

// Frames still go out this long after a local hold, so the hold tone
// reaches the other side before the microphone is muted.
constexpr uint32_t kHoldToneTailMs = 500;
// The ASCII code of '*', compared with the key in a Dtmf frame.
constexpr int32_t kDtmfStar = 42;

// Tells whether the record names a codec at all. The empty record used for a missing message has
// flag 0 and counts as not listed.
bool Listed(const TMediaRecord& media)
{
    return media.MediaFlag != 0;
}

} // namespace

// The peer's record decides whether this call is enciphered; our side follows it. False means the
// slot refused the record, and since the call would then have nowhere to send its media, the
// callers end it.
bool CCallMachine::PstnTakeMedia(const TMediaRecord& media)
{
    m_bEncryptedMedia = media.Encrypted != 0;
    return m_host.SetPeerMedia(media, m_bEncryptedMedia);
}

// Last step of setting up an incoming call, used when the peer's media came with the start and
// also when it came later. It sets the state itself, LocalAccepted or LocalEnding, so callers must
// not set one after it.
void CCallMachine::PstnStartVoice()
{
    if (!m_host.StartVoicePath()) {
        m_host.Send305(false, kCauseAudioDevice, CString());
        SetEndCause(kCauseAudioDevice, kEndLocal, CString());
        SetState(CallState::LocalEnding);
        m_host.Notify(CallNotice::Failed);
    } else {
        SetState(CallState::LocalAccepted);
        // The voice path already runs before the user answers, so the speaker is kept mute until
        // LocalConnect opens it.
        m_host.SetSpeakerMute(true);
    }
}

// Takes an incoming telephone call. If the start message names the gateway's media, the call is
// answered and its voice path started here; if not, our own offer goes out and the call waits in
// RemoteStarting. Each failure branch sends its refusal and sets its end state itself.
void CCallMachine::PstnRemoteStart(const TCallMessage* message)
{
    m_startTime = m_host.Now();
    m_nCreateTick = m_host.TickCount();
    // The service has already numbered this call, so the slot has to be the one at that signalled
    // id. Nothing else can go on without it.
    if (!m_host.AllocateSlotAt(m_nSignalledCallId)) {
        m_host.Send305(false, kCauseSetupFailed, "StartInboundPSTN failed");
        SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to start inbound pstn session");
        m_host.Notify(CallNotice::Failed);
        SetState(CallState::Final);
        return;
    }
    // The message to the service carries m_nRejectCause, while the call's own record says
    // kCauseBusy.
    if (m_nRejectCause != 0) {
        m_host.Send302(nullptr, m_nRejectCause);
        SetEndCause(kCauseBusy, kEndLocal, "Multicalls not allowed");
        SetState(CallState::Final);
        m_host.Announce();
        return;
    }
    const TMediaRecord peer = message != nullptr ? message->media : TMediaRecord{};
    if (!Listed(peer)) {
        // The gateway has not named its media yet. The 302 carries our offer, and
        // AdditionalSessionInfo brings the record that completes the set-up.
        SetState(CallState::RemoteStarting);
        const TMediaRecord offer = m_host.BuildOffer();
        m_host.Send302(&offer, -1);
    } else if (!PstnTakeMedia(peer)) {
        m_host.Send305(false, kCauseSetupFailed, "StartInboundPSTN failed");
        SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect pstn session");
        SetState(CallState::Final);
    } else if ((m_nCodec = m_host.ChooseCodec(peer)) == 0) {
        // An offer that names kind 0 names no codec: no speech could be carried.
        m_host.Send305(false, kCauseSetupFailed, "StartInboundPSTN failed");
        SetEndCause(kCauseSetupFailed, kEndLocal, "No common codec");
        SetState(CallState::Final);
    } else {
        // The answer is built from an empty record and names just the chosen codec, not our whole
        // list.
        TMediaRecord answer{};
        answer.MediaFlag = 1;
        answer.Codec = uint32_t(m_nCodec);
        // The acceptance goes out before the voice path is tried. If the audio device then fails,
        // PstnStartVoice follows it with a 305.
        m_host.Send302(&answer, -1);
        PstnStartVoice();
    }
    // Common end of the branches above, whether the call goes on or has failed: the start has been
    // answered, so the response timer has no more use.
    m_host.KillTimer(kTimerResponse);
}

// Takes the gateway's answer to our setup in three checks: the answer must be valid, the slot must
// take its media, and the voice path must start. The first failure ends the call in Final; the
// later two send a 305 and wait in LocalEnding for its confirmation.
void CCallMachine::PstnAccept(const TCallMessage* message)
{
    m_nMediaSequence = 0;
    // Needs an outgoing type and an explicit result of 1. A null message, a missing result or a
    // result of 0 all fail here, which is why the code below may use message without checking it
    // again. A P2P call that P2PForwarded turned into kCallTypePstnOut passes the type check.
    const bool accepted = (m_nCallType == kCallTypePstnOut || m_nCallType == kCallTypePstnPlugin) &&
                          message != nullptr && message->hasResult && message->result == 1;
    if (!accepted) {
        SetEndCause(kCauseSetupFailed, kEndLocal, "Some mandatory IE's are missing in the message");
        SetState(CallState::Final);
        m_host.KillTimer(kTimerResponse);
        return;
    }
    // The gateway's kind is the call's, offered or not (a gateway may answer
    // G.729); one the engine cannot play ends the call at the voice path's
    // start. A record the slot refuses would leave the call without
    // anywhere to send its media: that ends it here.
    m_nCodec = int32_t(message->media.Codec);
    if (!PstnTakeMedia(message->media)) {
        m_host.Send305(true, kCauseSetupFailed, CString());
        SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect pstn session");
        SetState(CallState::LocalEnding);
        m_host.Notify(CallNotice::Failed);
        m_host.KillTimer(kTimerResponse);
        return;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    // Used only for the trace line. The address is held with its first number in the top byte, so
    // the shifts by 24, 16 and 8 print it in the usual order. An unknown or zero address is left
    // out of the log and does not stop the call.
    if (m_host.GetPeerAddress(address, port) && address != 0) {
        CString line;
        line.Format("Callid %d over gateway %u.%u.%u.%u:%d", m_callId, address >> 24, (address >> 16) & 0xFF,
                    (address >> 8) & 0xFF, address & 0xFF, int(port));
        m_host.Trace(line);
    }
    if (!m_host.StartVoicePath()) {
        m_host.Send305(true, kCauseAudioDevice, CString());
        SetState(CallState::LocalEnding);
        SetEndCause(kCauseAudioDevice, kEndLocal, CString());
        m_host.Notify(CallNotice::Failed);
    } else {
        SetState(CallState::RemoteAccepted);
    }
    m_host.KillTimer(kTimerResponse);
    // The stored destination keeps its earlier value when the answer names none.
    if (message->hasDestination)
        m_strDestinationInfo = message->destination;
    m_host.Notify(CallNotice::DestinationKnown);
}

// Same contract as the P2P machine: true when the state dealt with the event, false when it has no
// place there. Calls here have no remote hold, and a local hold is made with sound and muting
// alone, without a message to the service.
bool CCallMachine::Pstn(CallEvent event, const TCallMessage* message, const TCallFrame* frame)
{
    // Stands in for a missing frame, so the cases below can read data without a null check.
    const TCallFrame none;
    const TCallFrame& data = frame != nullptr ? *frame : none;
    switch (m_nState) {
    case CallState::Null:
        switch (event) {
        case CallEvent::LocalStart: {
            m_startTime = m_host.Now();
            m_nCreateTick = m_host.TickCount();
            const TMediaRecord offer = m_host.BuildOffer();
            // The slot comes first: until it is there, no setup is sent and no timer is started,
            // so a failure here has nothing to undo.
            if (!m_host.AllocateCallSlot(offer)) {
                SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to start outbound pstn session");
                m_host.Notify(CallNotice::Failed);
                SetState(CallState::Final);
                return true;
            }
            m_bLocalCallId = true;
            m_nSignalledCallId = m_callId;
            m_host.SendSetup(offer);
            // This ticker plays the ring-back sound until the far side reacts. It is not stopped
            // at the change of state; the first tick that arrives in RemoteRinging, Connected,
            // LocalEnding or Final kills it.
            m_host.StartTimer(kTimerStartSilence, kStartSilenceMs, true);
            m_host.StartTimer(kTimerResponse, kResponseTimeoutMs, false);
            SetState(CallState::LocalStarting);
            m_host.Announce();
            m_host.Notify(CallNotice::PstnSetUp);
            return true;
        }
        case CallEvent::RemoteStart:
            PstnRemoteStart(message);
            return true;
        default:
            return false;
        }

    case CallState::LocalStarting:
        switch (event) {
        case CallEvent::StartSilenceTicker:
            // The caller would hear nothing while the gateway works on the call, so each tick
            // plays the ring-back sound locally.
            m_host.PlaySound(0, kSoundRingBack);
            return true;
        case CallEvent::ResponseTimeout:
            SetEndCause(kCauseNetwork, kEndLocal, CString());
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseRejected);
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            m_host.KillTimer(kTimerResponse);
            return true;
        case CallEvent::LocalEnd:
            LocalEndAsStarted();
            return true;
        case CallEvent::Accept:
            PstnAccept(message);
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            SetState(CallState::Final);
            m_host.KillTimer(kTimerResponse);
            return true;
        default:
            return false;
        }

    case CallState::RemoteStarting:
        switch (event) {
        // Brings the media record that was absent when the call came in, and finishes what
        // PstnRemoteStart left open.
        case CallEvent::AdditionalSessionInfo: {
            const TMediaRecord peer = message != nullptr ? message->media : TMediaRecord{};
            if (!PstnTakeMedia(peer)) {
                SetEndCause(kCauseSetupFailed, kEndLocal, "Unable to connect pstn session");
                SetState(CallState::Final);
            } else {
                // A record that names no codec leaves m_nCodec as it was and does not overwrite it
                // with an empty value.
                if (Listed(peer))
                    m_nCodec = int32_t(peer.Codec);
                PstnStartVoice();
            }
            // The awaited record has come, so the response timer goes whether or not the slot
            // accepted it.
            m_host.KillTimer(kTimerResponse);
            return true;
        }
        case CallEvent::LocalEnd:
            LocalEndAsStarted();
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseNormal);
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            SetState(CallState::Final);
            return true;
        default:
            return false;
        }

    case CallState::LocalAccepted:
        switch (event) {
        case CallEvent::LocalData:
            m_host.SendMedia(data);
            return true;
        // The first frame from the gateway shows that the media path works, and only then does the
        // phone ring. The frame itself is not played. Later frames arrive in LocalRinging, so this
        // step runs once.
        case CallEvent::RemoteData:
            m_host.Send303();
            m_host.Announce();
            m_host.Notify(CallNotice::LocalRinging);
            m_host.InsertSound(kSoundRingTone);
            SetState(CallState::LocalRinging);
            return true;
        case CallEvent::LocalEnd:
            LocalEndAsStarted();
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseNormal);
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        default:
            return false;
        }

    case CallState::RemoteAccepted:
    case CallState::RemoteRinging: {
        // Read once at the top because the cases below change m_nState. After SetState(Final) it
        // still tells whether a ringing notice has to be ended.
        const bool ringing = m_nState == CallState::RemoteRinging;
        switch (event) {
        case CallEvent::AdditionalSessionInfo:
            // New session data restarts the media stream: the cipher streams and the sequence
            // number below go back to their start together, since old positions would not fit the
            // new stream.
            m_host.ResetCipherStreams();
            if (message != nullptr) {
                m_host.UpdatePeerMedia(message->media);
                if (Listed(message->media))
                    m_host.SetCodec(int32_t(message->media.Codec));
            }
            m_nMediaSequence = 0;
            return true;
        case CallEvent::StartSilenceTicker:
            // Once the far side rings, the local ring-back is no longer wanted, so this tick ends
            // the timer and plays nothing.
            if (ringing)
                m_host.KillTimer(kTimerStartSilence);
            else
                m_host.PlaySound(0, kSoundRingBack);
            return true;
        case CallEvent::LocalData:
            m_host.SendMedia(data);
            return true;
        case CallEvent::RemoteData:
            // In a group several legs are being rung at once. Their media stays silent so that the
            // tones of different legs do not sound over one another.
            if (!m_host.InCallGroup())
                m_host.PlayMedia(data);
            return true;
        case CallEvent::Ringing:
            if (ringing)
                break;
            SetState(CallState::RemoteRinging);
            m_host.SetSpeakerRunning(false);
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseRejected);
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            if (ringing)
                m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        case CallEvent::LocalEnd:
            // Before ringing, the call ends in the shared way. Once it rings, the message and the
            // record part ways: the 305 carries the cause as given, and a normal end is recorded
            // as not answered.
            if (!ringing) {
                LocalEndAsStarted();
                return true;
            }
            m_host.Send305(true, m_nLocalEndCause, CString());
            // Ending a call that rings there means it was not answered.
            SetEndCause(m_nLocalEndCause == kCauseNormal ? kCauseNotAnswered : m_nLocalEndCause, kEndLocal,
                        CString());
            SetState(CallState::LocalEnding);
            m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        case CallEvent::RemoteConnect:
            SetState(CallState::Connected);
            m_host.JoinConference();
            // The Ringing event has already stopped the speaker. This is for calls that are
            // answered without having rung first.
            if (!ringing)
                m_host.SetSpeakerRunning(false);
            // This leg was answered, so the other legs of the group are ended.
            if (m_host.InCallGroup())
                m_host.EndOtherLegs();
            if (ringing)
                m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            SetState(CallState::Final);
            if (ringing)
                m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        case CallEvent::DialingTimeout:
            // The dialling limit applies only until the far side rings; from then on RingTimeout
            // takes its place, and that one is ignored before ringing.
            if (ringing)
                break;
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::RingTimeout:
            if (!ringing)
                break;
            SetEndCause(kCauseNotAnswered, kEndLocal, CString());
            m_host.Send305(true, kCauseNotAnswered, CString());
            SetState(CallState::LocalEnding);
            m_host.Notify(CallNotice::RemoteRingingOver);
            return true;
        default:
            break;
        }
        // Reached by events that have no case or do not fit the current one of the two states.
        // While ringing, they end the ringing notice although they are reported as not handled.
        if (ringing)
            m_host.Notify(CallNotice::RemoteRingingOver);
        return false;
    }

    case CallState::LocalRinging:
        switch (event) {
        // Frames go out before the user answers, and the ring tone inserted on entering this state
        // needs them to reach the caller.
        case CallEvent::LocalData:
            m_host.SendMedia(data);
            return true;
        case CallEvent::RemoteData:
            // The caller's voice must not be heard before the call is answered, so the frame is
            // dropped but counts as handled.
            return true;
        case CallEvent::RemoteEnd:
            m_host.Notify(CallNotice::LocalRingingOver);
            ConfirmWhenAsked(message);
            // The caller gave up: a missed call, whatever normal end it gave.
            if (message != nullptr && message->hasEndCause && message->endCause == kCauseNormal)
                SetEndCause(kCauseNotAnswered, kEndRemote, message->endCauseText);
            else if (message != nullptr && message->hasEndCause)
                SetEndCause(message->endCause, kEndRemote, CString());
            else
                SetEndCause(kCauseNotAnswered, kEndRemote, CString());
            m_host.StopInsertedSound();
            SetState(CallState::Final);
            m_host.Notify(CallNotice::Failed);
            return true;
        case CallEvent::LocalEnd:
            // Hanging up while it rings here means declining. The member itself is changed, so the
            // 305 and the record both say kCauseRejected; the outgoing side changes only its
            // record.
            if (m_nLocalEndCause == kCauseNormal)
                m_nLocalEndCause = kCauseRejected;
            SetEndCause(m_nLocalEndCause, kEndLocal, CString());
            m_host.Send305(true, m_nLocalEndCause, CString());
            m_host.Notify(CallNotice::LocalRingingOver);
            m_host.StopInsertedSound();
            SetState(CallState::LocalEnding);
            return true;
        // The voice path has been running since PstnStartVoice, so nothing can fail at this point.
        // Answering only sends the 304, opens the speaker and ends the ringing.
        case CallEvent::LocalConnect:
            m_host.Send304();
            SetState(CallState::Connected);
            m_host.SetSpeakerRunning(false);
            m_host.SetSpeakerMute(false);
            if (m_host.InCallGroup())
                m_host.EndOtherLegs();
            m_host.Notify(CallNotice::LocalRingingOver);
            // The ring tone was inserted when ringing began. Each handled way out of this state
            // has to stop it, or it would go on into the call.
            m_host.StopInsertedSound();
            return true;
        case CallEvent::ServerTimeout:
            m_host.StopInsertedSound();
            m_host.Notify(CallNotice::LocalRingingOver);
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            SetState(CallState::Final);
            return true;
        case CallEvent::Dtmf:
            // Only the star key counts as handled while it rings. Nothing more is done with it
            // here; the result just tells the caller of this method.
            return data.key == kDtmfStar;
        default:
            return false;
        }

    case CallState::Connected:
    case CallState::LocalHeld: {
        // Read before the cases change the state. Connected and LocalHeld share most of their
        // events and differ only where this is tested.
        const bool held = m_nState == CallState::LocalHeld;
        switch (event) {
        case CallEvent::StartSilenceTicker:
            if (held)
                break;
            m_host.KillTimer(kTimerStartSilence);
            return true;
        case CallEvent::LocalData:
            if (!held) {
                m_host.SendMedia(data);
            } else if (!m_bMicMuted) {
                // With a hold at tick 10000, a frame at 10499 is still sent. One at 10500 gives a
                // difference of 500, so it mutes the microphone and is not sent; frames after that
                // are dropped through m_bMicMuted.
                if (m_host.TickCount() - m_nMuteTick < kHoldToneTailMs) {
                    m_host.SendMedia(data);
                } else {
                    m_host.SetMicrophoneMute(true);
                    m_bMicMuted = true;
                }
            }
            return true;
        case CallEvent::RemoteData:
            // Frames that arrive during a hold are dropped but still count as handled.
            if (!held)
                m_host.PlayMedia(data);
            return true;
        case CallEvent::LocalEnd:
            m_host.StopVoicePath();
            LocalEndAsStarted();
            return true;
        case CallEvent::RemoteEnd:
            m_host.StopVoicePath();
            if (held || m_host.IsKernelConnectedCall())
                m_host.PlaySound(1, kSoundCallEnded);
            ConfirmWhenAsked(message);
            RemoteEndCause(message, kCauseNormal);
            SetState(CallState::Final);
            return true;
        case CallEvent::Duration:
            m_host.Notify(CallNotice::Refresh);
            // The call runs through the service, so it cannot outlive the login. The regular
            // Duration event is where a lost login is noticed.
            if (!m_host.IsLoggedOn()) {
                SetEndCause(kCauseLoggedOff, kEndLocal, CString());
                SetState(CallState::Final);
            }
            return true;
        case CallEvent::ServerTimeout:
            SetEndCause(kCauseNetwork, kEndRemote, CString());
            if (!held)
                m_host.StopVoicePath();
            SetState(CallState::Final);
            return true;
        case CallEvent::LocalHold:
            if (held)
                break;
            if (m_host.InConference())
                m_host.LeaveConference();
            SetState(CallState::LocalHeld);
            m_host.PlaySound(3, kSoundHold);
            m_host.InsertSound(kSoundHold);
            // Starts the tail of the hold tone. The microphone stays open for now; the LocalData
            // case mutes it once the tail is over.
            m_nMuteTick = m_host.TickCount();
            return true;
        case CallEvent::LocalResume:
            if (!held)
                break;
            SetState(CallState::Connected);
            // Cleared for the next hold. If it stayed set, that hold would drop its frames from
            // the first one on and its tone would not go out.
            m_bMicMuted = false;
            m_host.SetMicrophoneMute(false);
            m_host.PlaySound(3, kSoundResume);
            m_host.InsertSound(kSoundResume);
            return true;
        default:
            break;
        }
        return false;
    }

    case CallState::LocalEnding:
        switch (event) {
        // The ticker may still be running if the call ended before it was answered, so its next
        // tick stops it here.
        case CallEvent::StartSilenceTicker:
            m_host.KillTimer(kTimerStartSilence);
            return true;
        case CallEvent::EndOk:
        // A service that no longer answers closes the call just as a confirmation does. The cause
        // recorded before this state stays as it is.
        case CallEvent::ServerTimeout:
            SetState(CallState::Final);
            m_host.KillTimer(kTimerResponse);
            return true;
        case CallEvent::RemoteEnd:
            ConfirmWhenAsked(message);
            SetState(CallState::Final);
            m_host.KillTimer(kTimerResponse);
            return true;
        case CallEvent::ResponseTimeout:
            SetState(CallState::Final);
            return true;
        case CallEvent::RemoteData:
            return true;
        default:
            return false;
        }

    case CallState::Final:
        switch (event) {
        // The user dismisses a call that has already ended. The release timer is killed first, so
        // the call is released now and not a second time when the timer runs out.
        case CallEvent::LocalEnd:
            m_host.KillTimer(kTimerRelease);
            SetState(CallState::Null);
            m_host.Notify(CallNotice::Released);
            return true;
        case CallEvent::Cleanup:
            SetState(CallState::Null);
            m_host.Notify(CallNotice::Released);
            return true;
        case CallEvent::StartSilenceTicker:
            m_host.KillTimer(kTimerStartSilence);
            return true;
        default:
            return false;
        }

    // No step of this machine leads to these two states, as a telephone line reports no hold of
    // its own here. They are listed so that the switch names them, and they refuse every event.
    case CallState::RemoteHeld:
    case CallState::LocalAndRemoteHeld:
        return false;
    }
    return false;
}
