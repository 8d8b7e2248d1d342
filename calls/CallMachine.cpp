/*
 * Routes the events of one call to the PSTN or P2P machine by call type, and carries out what a
 * change of state brings with it. An end cause is recorded with SetEndCause before SetState moves
 * the call, because EnterFinal picks its sound from it. SetState does the leaving work of the old
 * state, then the entry work of the new one, with timers, sounds and notices going out through
 * m_host. Call time comes from host ticks, less the sleeps CountSuspension finds between duration
 * ticks.
 */
#include "calls/CallMachine.h"

void CCallMachine::HandleEvent(CallEvent event, const TCallMessage* message, const TCallFrame* frame)
{
    if (!IsPstnCallType(m_nCallType) && !IsP2PCallType(m_nCallType))
        return;
    const bool pstn = IsPstnCallType(m_nCallType);
    const bool quiet =
        event == CallEvent::LocalData || event == CallEvent::RemoteData || event == CallEvent::Duration;
    // Kept from before the handler runs, since it may change the state; the trace below names the
    // one the event arrived in.
    const CallState state = m_nState;
    if (!quiet) {
        CString line;
        line.Format(pstn ? "CALL[%d] PSTN: event=%s state=%s" : "CALL[%d] P2P: event=%s state=%s", m_callId,
                    GetCallEventName(int32_t(event)), GetCallStateName(int32_t(state)));
        m_host.Trace(line);
    }
    // On a P2P call, received media, a test message or any event with a message counts as hearing
    // the peer, even if the machine then leaves it unhandled.
    if (!pstn && (event == CallEvent::RemoteData || event == CallEvent::TestMessage || message != nullptr))
        m_nPeerHeardTick = m_host.TickCount();
    if (event == CallEvent::Duration)
        CountSuspension(m_host.TickCount());
    if (!(pstn ? Pstn(event, message, frame) : P2P(event, message, frame))) {
        CString line;
        line.Format("Previous event %s not handled in state %s", GetCallEventName(int32_t(event)),
                    GetCallStateName(int32_t(state)));
        m_host.Trace(line);
    }
}

TCallFields CCallMachine::HistoryFields() const
{
    TCallFields kept(*this);
    if (m_bNameHidden)
        kept.m_strName.Empty();
    return kept;
}

// Timer 8 is left running, so entering Null does not cancel it. A timer numbered above 13 would
// need the bound raised.
void CCallMachine::KillAllTimers()
{
    for (int32_t timer = 1; timer <= 13; ++timer) {
        if (timer != 8)
            m_host.KillTimer(static_cast<CallTimer>(timer));
    }
}

// Does not change the state. The fields are set before any notice goes out, so they can already be
// read from the call.
void CCallMachine::SetEndCause(int32_t cause, int32_t location, const CString& text)
{
    m_nEndCause = cause;
    m_strEndCause = text;
    m_nEndLocation = location;
    switch (cause) {
    case kCauseNoCredit:
        m_host.Notify(CallNotice::BalanceTooLow);
        break;
    case kCauseDestinationNotFree:
        m_host.Notify(CallNotice::NoCreditForDestination);
        break;
    case kCauseFreeTimeLimit:
        m_host.NotifyText(CallNotice::FreeTimeLimit, text);
        break;
    case kCauseTestCallTimeLimit:
        m_host.NotifyText(CallNotice::TestCallLimit, text);
        break;
    case kCauseUnknownUser:
        m_host.NotifyText(CallNotice::UserNotFound, m_strName);
        break;
    case kCauseFreeCallsUsedUp:
        m_host.Notify(CallNotice::FreeTrialCallsUsed);
        break;
    default:
        break;
    }
    if (IsCreditCause(cause))
        m_host.Notify(m_bEverConnected ? CallNotice::CreditEndWasConnected
                                       : CallNotice::CreditEndNeverConnected);
}

// A missing result counts as 0 and ends the call. Each path that returns RemoteEnd leaves
// hasEndCause set, so RemoteEndCause, given this message, does not use its fallback. Results 3 and
// 7 replace a cause the peer sent; other refusals keep it. Result 30 without a cause, for example,
// becomes kCauseNone with the result's text.
CallEvent CCallMachine::AnswerEvent(TCallMessage& message)
{
    const int32_t result = message.hasResult ? message.result : 0;
    switch (result) {
    case 1:
        return CallEvent::Accept;
    case 3:
        message.hasEndCause = true, message.endCause = kCauseUnknownUser, message.endCauseText.Empty();
        return CallEvent::RemoteEnd;
    case 7:
        message.hasEndCause = true, message.endCause = kCausePeerOffline, message.endCauseText.Empty();
        return CallEvent::RemoteEnd;
    case 31:
        return CallEvent::Forwarded;
    default:
        if (!message.hasEndCause)
            message.hasEndCause = true, message.endCause = kCauseNone,
            message.endCauseText = message.resultText;
        return CallEvent::RemoteEnd;
    }
}

// Setting the present state again does nothing, so timers are not restarted and notices not
// repeated. m_nState already holds the new state while the leaving work of the old one runs.
void CCallMachine::SetState(CallState state)
{
    if (state == m_nState)
        return;
    const CallState old = m_nState;
    CString line;
    line.Format("CALL[%d]: statechange old=%s new=%s", m_callId, GetCallStateName(int32_t(old)),
                GetCallStateName(int32_t(state)));
    m_host.Trace(line);
    m_nState = state;

    switch (old) {
    case CallState::RemoteAccepted:
        m_host.KillTimer(kTimerDialing);
        break;
    case CallState::LocalRinging:
        m_nRingTick = m_host.TickCount();
        m_host.Notify(CallNotice::LocalRingingOver);
        break;
    case CallState::RemoteRinging:
        m_nRingTick = m_host.TickCount();
        break;
    case CallState::Connected:
        m_host.PauseTimer(kTimerAutoAdd);
        break;
    default:
        break;
    }

    switch (state) {
    case CallState::Null:
        KillAllTimers();
        break;
    case CallState::Final:
        EnterFinal();
        break;
    case CallState::LocalEnding:
        EnterEnded();
        m_host.KillTimer(kTimerDuration);
        m_host.KillTimer(kTimerRing);
        m_host.StartTimer(kTimerResponse, kResponseTimeoutMs, false);
        break;
    case CallState::LocalHeld:
        m_host.Notify(CallNotice::LocalHold);
        break;
    case CallState::RemoteAccepted:
        m_host.StartTimer(kTimerDialing, kDialingTimeoutMs, false);
        break;
    case CallState::LocalRinging:
        m_host.StopSound(0);
        m_nAlertTick = m_host.TickCount();
        break;
    case CallState::RemoteRinging:
        m_host.StopSound(0);
        m_nAlertTick = m_host.TickCount();
        m_host.Notify(CallNotice::RemoteRinging);
        m_host.StartTimer(kTimerRing, kRingTimeoutMs, false);
        break;
    case CallState::Connected:
        EnterConnected();
        break;
    case CallState::RemoteHeld:
        m_host.Notify(CallNotice::RemoteHold);
        m_host.KillTimer(kTimerRing);
        break;
    case CallState::LocalStarting:
    case CallState::RemoteStarting:
    case CallState::LocalAccepted:
    case CallState::LocalAndRemoteHeld:
        m_host.KillTimer(kTimerRing);
        break;
    }
    m_host.Notify(CallNotice::Refresh);
}

void CCallMachine::CountSuspension(uint32_t now)
{
    if (!m_bDurationTicking)
        return;
    const uint32_t gap = now - m_nLastDurationTick;
    // One normal tick stays in as call time: if the tick were 1000 ms, a gap of 61000 over the
    // limit would add 60000. kSuspendedGapMs must not be below kDurationTickMs, or the subtraction
    // would wrap. The unsigned gap itself survives a wrap of the tick counter: last 4294967000,
    // now 500 gives 796.
    if (gap >= kSuspendedGapMs)
        m_nSuspendedMs += gap - kDurationTickMs;
    m_nLastDurationTick = now;
}

// Needs m_nConnectTick, so it means nothing before the first connect. Connected at 10000 and asked
// at 100000 with 60000 suspended, it gives 30000; a suspended total above the elapsed time gives
// 0.
uint32_t CCallMachine::ConnectedMs(uint32_t nowTick) const
{
    const uint32_t elapsed = nowTick - m_nConnectTick;
    return elapsed > m_nSuspendedMs ? elapsed - m_nSuspendedMs : 0;
}

void CCallMachine::EnterEnded()
{
    m_endTime = m_host.Now();
    m_nEndTick = m_host.TickCount();
    // a program that ends the call as it wakes has had no tick since
    CountSuspension(m_nEndTick);
    // Must follow the count above, which does nothing once this flag is clear.
    m_bDurationTicking = false;
    m_nDurationSeconds = m_bEverConnected ? ConnectedMs(m_nEndTick) / 1000 : 0;
}

void CCallMachine::EnterFinal()
{
    m_host.StopSlotTimer();
    EnterEnded();
    // A call that ever connected ends without this sound, as does one answered elsewhere or one
    // whose group has another leg still ringing.
    if (CallDirection(m_nCallType) == 2 && !m_bEverConnected && m_nEndCause != kCauseAnsweredElsewhere &&
        !(m_host.InCallGroup() && m_host.OtherLegRinging()))
        m_host.PlaySound(1, m_nEndCause == kCauseBusy ? kSoundBusy : kSoundCallEnded);
    m_host.KillTimer(kTimerDuration);
    m_host.KillTimer(kTimerRing);
    // The statistics come from the voice engine, so they are taken before StopVoicePath.
    m_host.ReportStatistics();
    m_host.StopVoicePath();
    if (m_nConferenceStream != -1)
        m_host.LeaveConferenceNoHold();
    m_host.StartTimer(kTimerRelease, m_nReleaseTimeout, false);
    m_host.ReportEnded();
    m_host.Notify(CallNotice::Final);
}

// Runs on the first connect and again on a resume from hold. Start time, start tick and usage
// count are taken the first time only, so time on hold stays in the duration.
void CCallMachine::EnterConnected()
{
    if (!m_bEverConnected) {
        m_bEverConnected = true;
        m_connectTime = m_host.Now();
        m_nConnectTick = m_host.TickCount();
        if (m_nCallType == kCallTypePstnOut || m_nCallType == kCallTypePstnPlugin)
            m_host.CountUsage(8);
        else if (m_nCallType == kCallTypeP2POut)
            m_host.CountUsage(9);
    }
    m_host.Notify(CallNotice::Connected);
    // a hold stops the media: the silence counts from the connect or the resume
    m_nPeerHeardTick = m_host.TickCount();
    m_host.StopSound(0);
    m_host.KillTimer(kTimerRing);
    m_host.StartTimer(kTimerDuration, kDurationTickMs, true);
    if (m_bDurationTicking) {
        CountSuspension(m_host.TickCount());
    } else {
        m_bDurationTicking = true;
        m_nLastDurationTick = m_host.TickCount();
    }
    // Tried at each entry until a warning has been computed. A result with computed but not start
    // also settles it, and no timer is set.
    if (!m_bCreditTimerArmed && m_bChargeInfoValid) {
        const TCreditWarning warning = ComputeCreditWarning(m_nBalance, m_chargeInfo);
        if (warning.computed)
            m_bCreditTimerArmed = true;
        if (warning.start)
            m_host.StartTimer(kTimerCreditWarning, warning.delayMs, false);
    }
}

void CCallMachine::ConfirmWhenAsked(const TCallMessage* message)
{
    if (message != nullptr && message->responseRequired)
        m_host.Send306();
}

void CCallMachine::RemoteEndCause(const TCallMessage* message, int32_t fallback, int32_t location)
{
    if (message != nullptr && message->hasEndCause)
        SetEndCause(message->endCause, location, message->endCauseText);
    else
        SetEndCause(fallback, location, CString());
}

// m_nLocalEndCause must hold the reason beforehand. The 305 asks for a response, and entering
// LocalEnding starts the timer that limits the wait.
void CCallMachine::LocalEndAsStarted()
{
    SetEndCause(m_nLocalEndCause, kEndLocal, CString());
    m_host.Send305(true, m_nLocalEndCause, CString());
    SetState(CallState::LocalEnding);
}
