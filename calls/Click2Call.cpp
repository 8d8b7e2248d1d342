/*
 * Runs a phone-to-phone call, in which the service dials the A side first and then the B side.
 * User actions, service messages and timers become events; HandleEvent traces them and Step
 * accepts an event only in the states where it fits. SetState starts and stops the timers and
 * tells the host, and SetEnd comes before a move to Ended so that cause and location are in place
 * for the notices. The text methods read the stored fields, and WriteRecord and ReadRecord carry a
 * session to and from a text file.
 */
#include "calls/Click2Call.h"

#include "calls/AccountBalance.h"
#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "framework/DurableFile.h"
#include "framework/Time.h"
#include "kernel/RecordFile.h"

namespace {

enum Timer : int32_t
{
    kRequestTimer = 1,
    kCleanupTimer = 2,
    kTickTimer = 3,
    kAutoAddTimer = 4,
};
// A request waits 5 seconds for the service to start dialing or end the call, an ended session
// stays in Ended for 8 seconds before it goes to Idle, and the tick comes twice a second.
constexpr uint32_t kRequestMs = 5000;
constexpr uint32_t kCleanupMs = 8000;
constexpr uint32_t kTickMs = 500;
constexpr int32_t kUsageClick2Call = 12;

// The English table behind CallText has no row for the ids listed here, so it returns an empty
// string when the language file lacks them, and this switch supplies the English. Other ids go
// straight through.
CString Click2CallText(unsigned id)
{
    switch (id) {
    case 337:
        return CallText(id).IsEmpty() ? CString("Connecting...") : CallText(id);
    case 338:
        return CallText(id).IsEmpty() ? CString("Connected") : CallText(id);
    case 339:
        return CallText(id).IsEmpty() ? CString("A-side dialing...") : CallText(id);
    case 612:
        return CallText(id).IsEmpty() ? CString("A-side ringing... (pick up your phone !)") : CallText(id);
    case 613:
        return CallText(id).IsEmpty() ? CString("A-side connected") : CallText(id);
    case 614:
        return CallText(id).IsEmpty() ? CString("B-side dialing...") : CallText(id);
    case 615:
        return CallText(id).IsEmpty() ? CString("B-side ringing...") : CallText(id);
    case 616:
        return CallText(id).IsEmpty() ? CString("Call ended") : CallText(id);
    case 760:
        return CallText(id).IsEmpty() ? CString("The call was still in progress when client logged off.")
                                      : CallText(id);
    case 887:
        return CallText(id).IsEmpty() ? CString("Phone to phone calls are not supported") : CallText(id);
    default:
        return CallText(id);
    }
}

// A side (6), B side (7) or elsewhere.
unsigned BySide(int32_t location, unsigned aSide, unsigned bSide, unsigned other)
{
    return location == kEndASide ? aSide : location == kEndBSide ? bSide : other;
}

// There are four forms: both zero gives the free text, a rate alone "rate / Minute", a rate with a
// fee adds "(connection fee: fee)", and a fee alone gives "fee per call".
CString SideCharge(int64_t fee, int64_t rate)
{
    CString text;
    if (fee == 0 && rate == 0)
        return CallText(196);
    CString rateText;
    rateText.Format("%s / %s", static_cast<const char*>(FormatChargeAmount(rate)),
                    static_cast<const char*>(CallText(383)));
    if (fee == 0)
        return rateText;
    if (rate != 0)
        text.Format("%s (%s %s)", static_cast<const char*>(rateText), static_cast<const char*>(CallText(376)),
                    static_cast<const char*>(FormatChargeAmount(fee)));
    else
        text.Format("%s %s", static_cast<const char*>(FormatChargeAmount(fee)),
                    static_cast<const char*>(CallText(749)));
    return text;
}

} // namespace

bool CClick2CallSession::Start(const CString& aSide, const CString& bSide, int32_t sourceTag,
                               bool hideOwnNumber, bool destinationIsContact)
{
    m_aSide = aSide;
    m_bSide = bSide;
    m_sourceTag = sourceTag;
    m_hideOwnNumber = hideOwnNumber;
    m_destinationIsContact = destinationIsContact;
    if (m_host == nullptr || !m_host->IsLoggedOn()) {
        // The state stays Idle, as no slot was taken and no request sent. This also runs without a
        // host, which SetEnd allows for.
        SetEnd(kCauseLoggedOff, kEndLocal, CString());
        return false;
    }
    HandleEvent(kStart, nullptr);
    return m_callId != -1;
}

void CClick2CallSession::EndWithReason(const CString& text, int32_t cause)
{
    if (m_host != nullptr && !text.IsEmpty())
        m_host->Trace(text);
    // LocalEnd uses this cause both for the stored end and for the message to the service, so it
    // has to be set before the event.
    m_pendingEndCause = cause;
    HandleEvent(kLocalEnd, nullptr);
}

void CClick2CallSession::EndForLogoff()
{
    HandleEvent(kLogoffEnd, nullptr);
}

void CClick2CallSession::OnMessage(const TClick2CallMessage& message)
{
    if (message.type == 302 || message.type == 305)
        HandleEvent(kServerEnd, &message);
    else if (message.type >= 312 && message.type <= 317)
        HandleEvent(ProgressEvent(message.type), &message);
}

void CClick2CallSession::OnTimer(int32_t kind)
{
    if (kind == kRequestTimer)
        HandleEvent(kRequestTimeout, nullptr);
    else if (kind == kCleanupTimer)
        HandleEvent(kCleanup, nullptr);
    else if (kind == kTickTimer)
        HandleEvent(kTick, nullptr);
    else if (kind == kAutoAddTimer && m_host != nullptr)
        m_host->Notify(kClickNotifyAutoAdd);
}

void CClick2CallSession::HandleEvent(int32_t event, const TClick2CallMessage* message)
{
    // This test lets Step, LocalEnd and SetState use m_host without one of their own.
    if (m_host == nullptr)
        return;
    CString line;
    // A tick comes every half second while connected and would fill the log.
    if (event != kTick) {
        line.Format("CLICK2CALL[%d]: event=%s state=%s", m_callId, "unknown", "unknown");
        m_host->Trace(line);
    }
    if (!Step(event, message)) {
        line.Format("Previous event %s not handled in state %s", "unknown", "unknown");
        m_host->Trace(line);
    }
}

// The fields are stored before the notices go out, so a host that looks at once finds the new
// cause. For an unknown user the notice carries the B-side number, since that is the party the
// service could not find, and not the text of the message.
void CClick2CallSession::SetEnd(int32_t cause, int32_t location, const CString& text)
{
    m_endCause = cause;
    m_endLocation = location;
    m_endCauseText = text;
    if (m_host == nullptr)
        return;
    switch (cause) {
    case kCauseNoCredit:
        m_host->Notify(kClickNotifyCause5);
        break;
    case kCauseDestinationNotFree:
        m_host->Notify(kClickNotifyCause6);
        break;
    case kCauseFreeTimeLimit:
        m_host->NotifyText(kClickNotifyCause19, text);
        break;
    case kCauseTestCallTimeLimit:
        m_host->NotifyText(kClickNotifyCause20, text);
        break;
    case kCauseUnknownUser:
        m_host->NotifyText(kClickNotifyCause29, m_bSide);
        break;
    case kCauseFreeCallsUsedUp:
        m_host->Notify(kClickNotifyCause30);
        break;
    default:
        break;
    }
    if (IsCreditCause(cause))
        m_host->Notify(m_duration == 0 ? kClickNotifyNeverConnected : kClickNotifyWasConnected);
}

// In Requested no side is being dialed yet, so the end counts as remote whatever location the
// message names. Without a cause, an end before both sides are connected is stored as a rejection,
// while a connected session keeps the cause fields it had.
void CClick2CallSession::ServerEnd(const TClick2CallMessage* message)
{
    if (message != nullptr && message->hasEndCause) {
        const int32_t location = m_state == Click2CallState::Requested
                                     ? kEndRemote
                                     : (message->hasEndLocation ? message->endLocation : 0);
        SetEnd(message->endCause, location, message->endCauseText);
    } else if (m_state != Click2CallState::Connected) {
        SetEnd(kCauseRejected, kEndRemote, CString());
    }
}

void CClick2CallSession::LocalEnd()
{
    SetEnd(m_pendingEndCause, kEndLocal, CString());
    // A session that never had a slot, or whose slot was given back, is
    // unknown to the service.
    if (m_state != Click2CallState::Idle && m_callId != -1)
        m_host->SendEnd(m_pendingEndCause);
    SetState(Click2CallState::Ended);
}

bool CClick2CallSession::Step(int32_t event, const TClick2CallMessage* message)
{
    using State = Click2CallState;
    // The state before the event. The server end still needs it after SetState has changed
    // m_state, to notify only when the call had not been connected.
    const State s = m_state;
    switch (event) {
    case kStart:
        if (s != State::Idle)
            return false;
        m_startTime = m_host->Now();
        m_callId = m_host->AllocateSlot();
        // Without a slot no request goes out and the state stays Idle, but the event still counts
        // as handled. Start sees the -1 and returns false.
        if (m_callId == -1) {
            SetEnd(kCauseSetupFailed, kEndLocal, CString());
            return true;
        }
        m_host->SendRequest();
        SetState(State::Requested);
        m_host->Notify(kClickNotifySlotTaken);
        m_host->Notify(kClickNotifyRequested);
        m_host->StartTimer(kRequestTimer, kRequestMs, false);
        return true;
    case kLocalEnd:
    case kLogoffEnd:
        // A logoff ends a connected session without SendEnd. In the states before that it goes the
        // way of a local end, which does tell the service.
        if (s == State::Connected && event == kLogoffEnd) {
            SetEnd(kCauseLoggedOff, kEndLocal, CString());
            SetState(State::Ended);
            return true;
        }
        if (s == State::Ended)
            return false;
        LocalEnd();
        return true;
    case kCleanup:
        if (s != State::Ended)
            return false;
        SetState(State::Idle);
        m_host->Notify(kClickNotifyCleanedUp);
        return true;
    case kServerEnd:
        // The range test relies on the order of the states, with Requested first and Connected
        // last of the running ones.
        if (s < State::Requested || s > State::Connected)
            return false;
        ServerEnd(message);
        SetState(State::Ended);
        if (s != State::Connected)
            m_host->Notify(kClickNotifyServerEnded);
        return true;
    case kRequestTimeout:
        if (s != State::Requested)
            return false;
        SetEnd(kCauseNetwork, kEndLocal, CString());
        m_host->KillTimer(kRequestTimer);
        SetState(State::Ended);
        return true;
    case kTick:
        if (s != State::Connected)
            return false;
        m_host->Notify(kClickNotifyRefresh);
        // The tick also watches the login, so a connected session ends within about half a second
        // of losing it even when EndForLogoff is not called.
        if (!m_host->IsLoggedOn()) {
            SetEnd(kCauseLoggedOff, kEndLocal, CString());
            SetState(State::Ended);
        }
        return true;
    case kDialingA:
        if (s != State::Requested)
            return false;
        // Charges are taken only from this progress message, and they are stored before SetState
        // tells the host to refresh. A message without them leaves the flags as they were.
        if (message != nullptr && message->hasCharge) {
            m_chargeInfo = true;
            for (int i = 0; i < 6; ++i)
                m_charge[i] = message->charge[i];
        }
        if (message != nullptr && message->fairUseExceeded)
            m_fairUseExceeded = true;
        SetState(State::DialingA);
        return true;
    case kRingingA:
        if (s != State::DialingA)
            return false;
        SetState(State::RingingA);
        return true;
    case kAnsweredA:
        // The ringing step may be missing, so an answer is also accepted straight after dialing;
        // kBothConnected treats the B side the same way.
        if (s != State::DialingA && s != State::RingingA)
            return false;
        SetState(State::AnsweredA);
        m_host->NotifyText(kClickNotifyAnsweredA, m_aSide);
        return true;
    case kDialingB:
        if (s != State::AnsweredA)
            return false;
        SetState(State::DialingB);
        return true;
    case kRingingB:
        if (s != State::DialingB)
            return false;
        SetState(State::RingingB);
        return true;
    case kBothConnected:
        if (s != State::DialingB && s != State::RingingB)
            return false;
        m_connectTime = m_host->Now();
        SetState(State::Connected);
        return true;
    default:
        return false;
    }
}

// The only writer of the state.
void CClick2CallSession::SetState(Click2CallState state)
{
    if (state == m_state)
        return;
    CString line;
    line.Format("CLICK2CALL[%d]: statechange old=%s new=%s", m_callId, "unknown", "unknown");
    m_host->Trace(line);
    // m_state holds the old state until near the end of this method, which is how leaving
    // Connected is noticed here.
    if (m_state == Click2CallState::Connected)
        m_host->PauseTimer(kAutoAddTimer);
    if (state == Click2CallState::Ended) {
        m_endTime = m_host->Now();
        m_endTick = m_host->TickCount();
        // A connect tick of 0 stands for never connected and gives duration 0. Connected at 10000
        // and ended at 75500, the difference of 65500 ms gives 65 whole seconds.
        m_duration = m_connectTick != 0 ? (m_endTick - m_connectTick) / 1000 : 0;
        m_host->KillTimer(kTickTimer);
        m_host->KillTimer(kRequestTimer);
        // This timer is the way out of Ended: when it fires, kCleanup moves the session to Idle,
        // and no other event is accepted until then.
        m_host->StartTimer(kCleanupTimer, kCleanupMs, false);
        if (!m_endReported) {
            m_endReported = true;
            m_host->Notify(kClickNotifyEnded);
        }
        m_host->Notify(kClickNotifyFinal);
    } else if (state == Click2CallState::DialingA) {
        m_host->KillTimer(kRequestTimer);
    } else if (state == Click2CallState::Connected) {
        if (m_connectTick == 0)
            m_connectTick = m_host->TickCount();
        m_host->Notify(kClickNotifyConnected);
        m_host->CountUsage(kUsageClick2Call);
        m_host->StartTimer(kTickTimer, kTickMs, true);
    }
    // Set after the notices above and before the closing refresh, so the refresh is the notice
    // that finds the new state.
    m_state = state;
    m_host->Notify(kClickNotifyRefresh);
}

CString CClick2CallSession::GetStateText(const CString& websiteUrl) const
{
    // Indexed by the numeric value of the state, so the entries must keep the order of the
    // enumerators: 2 gives "Connecting...", 3 "A-side dialing..." and 8 "Connected".
    static constexpr unsigned kTexts[] = {0, 0, 337, 339, 612, 613, 614, 615, 338};
    if (m_state == Click2CallState::Ended)
        return Click2CallText(616) + " (" + GetEndReasonText(websiteUrl) + ")";
    if (!IsActive())
        return CString();
    return Click2CallText(kTexts[int(m_state)]);
}

// The A side gets the wording for the user and the B side that for the other party. Cause 4 at the
// B side goes through BySide to 514, "Sorry, a remote network problem ended this call". Here the
// side also decides causes 2 and 3, where GetCallEndReasonText goes by the direction of the call.
// An id of 0 means there is no text.
CString CClick2CallSession::GetEndReasonText(const CString& websiteUrl) const
{
    const int32_t l = m_endLocation;
    unsigned id = 0;
    switch (m_endCause) {
    case 1:
        id = l == kEndLocal || l == kEndASide ? 506 : l == kEndBSide ? 507 : 508;
        break;
    case 2:
        id = BySide(l, 509, 510, 0);
        break;
    case 3:
        id = l == 3 || l == kEndBSide ? 511 : l == kEndASide ? 512 : 0;
        break;
    case 4:
        id = BySide(l, 513, 514, 515);
        break;
    case 5:
        return FormatCallText(415, static_cast<const char*>(websiteUrl));
    case 6:
        id = 413;
        break;
    case 7:
    case 19:
    case 20:
        id = 412;
        break;
    case 8:
    case 16:
    case 17:
    case 18:
        id = 516;
        break;
    case 9:
        id = 414;
        break;
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
        id = 515;
        break;
    case 11:
        id = 494;
        break;
    case 21:
        id = BySide(l, 518, 517, 519);
        break;
    case 22:
        // An end by this client itself, rather than at one of the two phones, has its own text.
        id = l == kEndLocal ? 760 : BySide(l, 521, 520, 522);
        break;
    case 23:
        id = BySide(l, 524, 523, 525);
        break;
    case 24:
        id = 526;
        break;
    case 25:
        id = BySide(l, 529, 528, 530);
        break;
    case 26:
        id = BySide(l, 532, 531, 533);
        break;
    case 27:
        id = BySide(l, 537, 538, 536);
        break;
    case 28:
        id = 542;
        break;
    case 29:
        id = 543;
        break;
    case 30:
        id = 565;
        break;
    case 31:
        id = BySide(l, 589, 590, 591);
        break;
    case 32:
        id = l == kEndLocal ? 610 : l == kEndForwarded ? 606 : 611;
        break;
    case 48:
        id = 887;
        break;
    default:
        id = l == kEndLocal || l == kEndASide ? 416 : l == kEndBSide ? 504 : 505;
        break;
    }
    return id == 0 ? CString() : Click2CallText(id);
}

// Fee and rate stand at 0 and 1 for the A side and at 3 and 4 for the B side. With all four zero
// the English text is "A-side: This call is FREE!, B-side: This call is FREE!".
bool CClick2CallSession::GetChargeText(CString& text) const
{
    if (!m_chargeInfo || m_state < Click2CallState::DialingA || m_state > Click2CallState::Connected)
        return false;
    text = "A-side: " + SideCharge(m_charge[0], m_charge[1]);
    const CString bSide = SideCharge(m_charge[3], m_charge[4]);
    if (!bSide.IsEmpty())
        text += ", B-side: " + bSide;
    if (m_fairUseExceeded)
        text += CallText(602);
    return true;
}

bool CClick2CallSession::GetDurationText(uint32_t nowTick, CString& text) const
{
    uint32_t seconds = m_duration;
    // A stored duration is shown in any state, also when it was read from a record. Zero asks for
    // the running time, which exists only in Connected.
    if (seconds == 0) {
        if (m_state != Click2CallState::Connected)
            return false;
        seconds = (nowTick - m_connectTick) / 1000;
    }
    text.Format("%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return true;
}

// The keys and the escaping must match ReadRecord, which takes the file line by line and undoes
// EscapeLineValue with UnescapeLineValue.
void CClick2CallSession::WriteRecord(CRecordFile& file) const
{
    // The numbers are typed; the end text comes from the service.
    file.WriteString("ANR=");
    file.WriteString(EscapeLineValue(m_aSide));
    file.WriteString("\nBNR=");
    file.WriteString(EscapeLineValue(m_bSide));
    CString line;
    line.Format("\nENDCAUSE=%d\nENDCAUSESTRING=", m_endCause);
    file.WriteString(line);
    file.WriteString(EscapeLineValue(m_endCauseText));
    line.Format("\nENDLOCATION=%d\n", m_endLocation);
    file.WriteString(line);
    WriteRecordTime(file, "CALLSTARTTIME=", m_startTime);
    WriteRecordTime(file, "CONNSTARTTIME=", m_connectTime);
    WriteRecordTime(file, "CALLENDTIME=", m_endTime);
    // Left out when zero, which is what ReadRecord assumes for a missing line. 3725 seconds are
    // written as 1:2:5, without padding.
    if (m_duration != 0) {
        line.Format("DURATION=%u:%u:%u\n", m_duration / 3600, m_duration % 3600 / 60, m_duration % 60);
        file.WriteString(line);
    }
    file.WriteString("----------\n");
}

// Reads up to the line of dashes or the end of the file and succeeds only if it met an ANR= line,
// so an exhausted file gives false. Only m_duration is reset first; the other fields keep their
// values when their line is missing. Lines with an unknown key are passed over.
bool CClick2CallSession::ReadRecord(CRecordFile& file)
{
    m_duration = 0;
    bool hasA = false;
    CString line;
    CString v;
    int n[3];
    while (file.ReadLine(line)) {
        if (line.CompareNoCase("----------") == 0)
            break;
        if (HasKey(line, "ANR=", &v)) {
            m_aSide = UnescapeLineValue(v);
            hasA = true;
        } else if (HasKey(line, "BNR=", &v)) {
            m_bSide = UnescapeLineValue(v);
        } else if (HasKey(line, "ENDCAUSE=", &v)) {
            m_endCause = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
        } else if (HasKey(line, "ENDCAUSESTRING=", &v)) {
            m_endCauseText = UnescapeLineValue(v);
        } else if (HasKey(line, "ENDLOCATION=", &v)) {
            m_endLocation = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
        } else if (HasKey(line, "STARTTIME=", &v)) {
            // STARTTIME= gives one time for both fields, while the keys that WriteRecord uses keep
            // start and connect apart.
            ReadRecordTime(v, m_startTime);
            ReadRecordTime(v, m_connectTime);
        } else if (HasKey(line, "ENDTIME=", &v)) {
            ReadRecordTime(v, m_endTime);
        } else if (HasKey(line, "CALLSTARTTIME=", &v)) {
            ReadRecordTime(v, m_startTime);
        } else if (HasKey(line, "CONNSTARTTIME=", &v)) {
            ReadRecordTime(v, m_connectTime);
        } else if (HasKey(line, "CALLENDTIME=", &v)) {
            ReadRecordTime(v, m_endTime);
        } else if (HasKey(line, "DURATION=", &v)) {
            // All three numbers are needed; a partial value counts as no duration.
            m_duration = ScanIntegers(v, "%d:%d:%d", n, 3) == 3 ? DurationSeconds(n) : 0;
        }
    }
    return hasA;
}
