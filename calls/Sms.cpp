/*
 * Drives one text message from request to outcome, words its state for the user and keeps it as a
 * text record. Send, Cancel, OnAnswer and OnDeliveryStatus take the host's lock and pass an event
 * to HandleEvent, which picks the next state from the current one and calls the host to send or
 * cancel. Transitions go through SetState, which traces them, while ReadRecord restores the state
 * directly. GetStateText reads what the machine left behind: state, end cause, fail code and
 * scheduled time.
 */
#include "calls/Sms.h"

#include <atomic>

#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "framework/DurableFile.h"
#include "framework/Time.h"
#include "kernel/RecordFile.h"

namespace {

// Atomic because the formatter may be installed while another thread is wording a message; null
// means dates and times are written in numbers.
std::atomic<SmsDateFormatter> g_dateFormatter{nullptr};

// Results other than these two count as a failure when the request is answered.
constexpr int32_t kResultOk = 1;
constexpr int32_t kResultScheduled = 46;
constexpr int32_t kStatusDelivered = 8;
constexpr const char* kNoRoute = "No route found for this destination";

struct TSmsText
{
    unsigned id;
    const char* text;
};
// Fallback wording. The placeholders must match what GetStateText passes: one integer for 622 and
// 704, two strings for 699 and 748.
constexpr TSmsText kTexts[] = {
    {622, "A technical problem prevented this message from being delivered (%d)"},
    {623, "The number is invalid"},
    {624, "The number is part of a restricted region, SMS to this region is prohibited"},
    {625, "The number is blocked"},
    {626, "You do not have enough balance to send this message"},
    {655, "Sending"},
    {686, "Pending"},
    {687, "The SMS was successfully sent."},
    {699, "The SMS has been scheduled for delivery on %s at %s."},
    {701, "Requesting..."},
    {702, "The clock settings of your computer seem to be wrong, please set the proper date and time of your "
          "computer."},
    {704, "Sorry, you can not schedule an sms more than %d days in the future."},
    {705, "This scheduled sms has been cancelled."},
    {709, "Sending SMS to this region is not possible yet."},
    {748, "The scheduled sms has been sent on %s %s."},
    {752, "The system is currently in maintenance, please try again in a few minutes."},
    {886, "Sms sending is not supported"},
};

// A text from CallText wins over the table; an id found in neither gives an empty string.
CString SmsText(unsigned id)
{
    CString text = CallText(id);
    if (!text.IsEmpty())
        return text;
    for (const TSmsText& entry : kTexts) {
        if (entry.id == id)
            return entry.text;
    }
    return CString();
}

// Holds the host's lock for a scope, early returns included. A null host is allowed and locks
// nothing, so callers may construct it before testing the host.
struct Locked
{
    ISmsHost* host;
    explicit Locked(ISmsHost* h) : host(h)
    {
        if (host != nullptr)
            host->Lock();
    }
    ~Locked()
    {
        if (host != nullptr)
            host->Unlock();
    }
};

// Date and time fall back separately, so a formatter may fill just one of them. In numbers, 5
// March 2024 at 9:07 gives "05-03-2024" and "09:07".
void DateAndTime(const TDateTime& when, CString& date, CString& time)
{
    date.Empty();
    time.Empty();
    // Loaded once, so the pointer tested is the pointer called even if another is installed
    // meanwhile.
    if (const SmsDateFormatter formatter = g_dateFormatter.load())
        formatter(when, date, time);
    // what the user's formats could not give is written out in numbers
    if (date.IsEmpty())
        date.Format("%02u-%02u-%04u", unsigned(when.date.day), unsigned(when.date.month),
                    unsigned(when.date.year));
    if (time.IsEmpty())
        time.Format("%02u:%02u", unsigned(when.time.hour), unsigned(when.time.minute));
}

CString OneLine(const CString& text, const char* with)
{
    CString line = text;
    // The pair has to go first: replaced singly, its two characters would turn "a\r\nb" into "a",
    // two blanks and "b".
    line.Replace("\r\n", with);
    line.Replace("\n", with);
    line.Replace("\r", with);
    return line;
}

} // namespace

void SetSmsDateFormatter(SmsDateFormatter formatter)
{
    g_dateFormatter.store(formatter);
}

const char* CSms::GetStateName(uint32_t state)
{
    switch (static_cast<SmsState>(state)) {
    case SmsState::Null:
        return "Null";
    case SmsState::Requesting:
        return "Requesting";
    case SmsState::Failed:
        return "Failed";
    case SmsState::Delivered:
        return "Delivered";
    case SmsState::Scheduled:
        return "Scheduled";
    default:
        return "Unknown";
    }
}

CString CSms::GetOtherPartyText() const
{
    CString number = m_otherPartyNumber;
    // Emptiness is tested before the first character is read. An empty number ends up as a lone
    // "+", so a name without a number shows as "Name (+)".
    if (!number.IsEmpty() && number[0] != '0' && number[0] != '+')
        number = "+" + number;
    else if (number.IsEmpty())
        number = "+";
    if (m_otherPartyName.IsEmpty())
        return number;
    return m_otherPartyName + " (" + number + ")";
}

CString CSms::GetText(bool raw) const
{
    return raw ? m_text : OneLine(m_text, " ");
}

// With reportAsSent, a message still under way is worded as sent, followed by dots. It changes
// only Requesting and a Scheduled state without a scheduled time; failures are shown either way.
CString CSms::GetStateText(bool reportAsSent) const
{
    const CString sent = SmsText(687);
    CString date;
    CString time;
    switch (m_state) {
    case SmsState::Null:
        return CString();
    case SmsState::Requesting:
        if (reportAsSent)
            return sent + "...";
        return (m_scheduled ? SmsText(701) : SmsText(655)) + "...";
    case SmsState::Failed:
        // End causes with a wording of their own; the rest are shown as a number inside text 622.
        switch (m_endCause) {
        case 5:
            return SmsText(626);
        case 9:
            return SmsText(623);
        case 33:
            return SmsText(625);
        case 35:
            return SmsText(624);
        case 39:
            return SmsText(702);
        case 40: {
            CString text;
            // For this cause the fail code is the limit in days. An answer with end cause 40 and
            // result2 30 reads "more than 30 days in the future".
            text.Format(SmsText(704), m_failCode);
            return text;
        }
        case 41:
            return SmsText(709);
        case 42:
            return SmsText(752);
        case 48:
            return SmsText(886);
        default: {
            CString text;
            text.Format(SmsText(622), m_endCause);
            return text;
        }
        }
    case SmsState::Delivered:
        if (!m_scheduled)
            return sent;
        DateAndTime(m_timeToSend, date, time);
        {
            CString text;
            text.Format(SmsText(748), static_cast<const char*>(date), static_cast<const char*>(time));
            return text;
        }
    case SmsState::Scheduled:
        // The service can answer "scheduled" for a message that was given no time; it is then
        // shown as still being sent.
        if (!m_scheduled)
            return (reportAsSent ? sent : SmsText(655)) + "...";
        DateAndTime(m_timeToSend, date, time);
        {
            CString text;
            text.Format(SmsText(699), static_cast<const char*>(date), static_cast<const char*>(time));
            return text;
        }
    case SmsState::Cancelled:
        return SmsText(705);
    // Cancelling ends here and reads as pending, as does a number from a record that matches no
    // state.
    default:
        return SmsText(686);
    }
}

// True means a GUID was made and the event passed on, not that the service accepted the message;
// that comes later through OnAnswer or OnDeliveryStatus.
bool CSms::Send()
{
    Locked lock(m_host);
    if (m_host == nullptr)
        return false;
    m_time = m_host->Now();
    m_direction = 2;
    // Made in a local, so a failure leaves the old GUID and the state untouched. It must be stored
    // before the event, because the host builds the request from this object.
    CString guid;
    if (!m_host->CreateGuid(guid))
        return false;
    m_guid = guid;
    HandleEvent(SmsEvent::Send, nullptr, 0);
    return true;
}

void CSms::Cancel()
{
    Locked lock(m_host);
    HandleEvent(SmsEvent::Cancel, nullptr, 0);
}

void CSms::OnAnswer(const TSmsAnswer& answer)
{
    Locked lock(m_host);
    HandleEvent(SmsEvent::Answer, &answer, 0);
}

void CSms::OnDeliveryStatus(int32_t status)
{
    Locked lock(m_host);
    HandleEvent(SmsEvent::Report, nullptr, status);
}

// Takes no lock itself; its callers run under the one taken by the public operations. The trace
// comes before the assignment because it names the old state.
void CSms::SetState(SmsState state)
{
    if (m_host != nullptr) {
        CString line;
        line.Format("SMS[%s]: old=%s new=%s", static_cast<const char*>(m_guid),
                    GetStateName(uint32_t(m_state)), GetStateName(uint32_t(state)));
        m_host->Trace(line);
    }
    m_state = state;
}

// Without an end cause, the result text decides: an exact match with kNoRoute gives kCauseNoRoute,
// anything else kCauseNetwork. The fail code then keeps its former value, as it does when
// setFailCode is false.
void CSms::Failed(const TSmsAnswer& answer, bool setFailCode)
{
    SetState(SmsState::Failed);
    if (answer.hasEndCause) {
        m_endCause = answer.endCause;
        if (setFailCode)
            m_failCode = answer.result2;
    } else {
        m_endCause = answer.resultText == kNoRoute ? kCauseNoRoute : kCauseNetwork;
    }
}

// Runs with the host's lock held. The answer must be non-null for an Answer event, and status
// counts only for Report. An event the current state has no branch for changes nothing and is only
// traced.
void CSms::HandleEvent(SmsEvent event, const TSmsAnswer* answer, int32_t status)
{
    bool handled = true;
    switch (m_state) {
    case SmsState::Null:
        if (event == SmsEvent::Send && m_host != nullptr) {
            // The state is still Null during this call, so the host must not feed the answer back
            // from inside it: it would go unhandled.
            m_host->SendRequest(*this);
            SetState(SmsState::Requesting);
        } else {
            handled = false;
        }
        break;
    case SmsState::Requesting:
        if (event == SmsEvent::Answer) {
            if (answer->hasDestination)
                m_otherPartyNumber = answer->destinationNumber;
            // A result takes precedence over a bare end cause. An answer with neither leaves the
            // message in Requesting, though its destination number has already been taken over.
            if (answer->hasResult) {
                if (answer->result == kResultOk)
                    SetState(SmsState::Delivered);
                else if (answer->result == kResultScheduled)
                    SetState(SmsState::Scheduled);
                else
                    Failed(*answer, true);
            } else if (answer->hasEndCause) {
                SetState(SmsState::Failed);
                m_endCause = answer->endCause;
                m_failCode = answer->result2;
            }
        } else if (event == SmsEvent::Report) {
            SetState(status == kStatusDelivered ? SmsState::Delivered : SmsState::Failed);
            m_endCause = status == kStatusDelivered ? kCauseNormal : kCauseNetwork;
        } else {
            handled = false;
        }
        break;
    case SmsState::Scheduled:
        if (event == SmsEvent::Answer) {
            if (answer->hasResult) {
                if (answer->result == kResultOk)
                    SetState(SmsState::Delivered);
                else
                    Failed(*answer, false);
            }
        } else if (event == SmsEvent::Report) {
            if (status == kStatusDelivered) {
                // The planned time gives way to the moment of the report, so that GetStateText and
                // the record show when the message went out.
                m_scheduled = true;
                m_timeToSend.SetFromTime(m_host != nullptr ? m_host->Now()
                                                           : CTime::GetCurrentTime().GetTime());
                SetState(SmsState::Delivered);
                m_endCause = kCauseNormal;
            } else {
                SetState(SmsState::Failed);
                m_endCause = kCauseNetwork;
            }
        } else if (event == SmsEvent::Cancel && m_host != nullptr) {
            m_host->SendCancel(*this);
            SetState(SmsState::Cancelling);
        } else {
            handled = false;
        }
        break;
    case SmsState::Cancelling:
        if (event == SmsEvent::Answer) {
            // A refused cancel returns to Scheduled, where Cancel is accepted again. An answer
            // without a result keeps waiting.
            if (answer->hasResult)
                SetState(answer->result == kResultOk ? SmsState::Cancelled : SmsState::Scheduled);
        } else {
            handled = false;
        }
        break;
    default:
        handled = false;
        break;
    }
    if (!handled && m_host != nullptr)
        m_host->Trace("Sms: Event not handled");
}

// Writes one key per line and closes with the dashes at which ReadRecord stops. Caller id, source
// tag and contact card are not kept.
void CSms::WriteRecord(CRecordFile& file)
{
    WriteRecordTime(file, "TIME=", m_time);
    CString line;
    // The name and number are typed or come from contacts the service sent:
    // kept on their lines and read back as they were.
    file.WriteString("OTHERPARTYNUMBER=");
    file.WriteString(EscapeLineValue(m_otherPartyNumber));
    file.WriteString("\nOTHERPARTYNAME=");
    file.WriteString(EscapeLineValue(m_otherPartyName));
    file.WriteString("\nGUID=");
    file.WriteString(EscapeLineValue(m_guid));
    file.WriteString("\n");
    // The message is read back with UnescapeLineBreaks, the fields above with UnescapeLineValue;
    // each writer and its reader have to change together.
    file.WriteValue("MESSAGE=", m_text);
    line.Format("STATE=%u\nDIRECTION=%u\nENDCAUSE=%d\nFAILCODE=%d\nSCHEDULED=%d\n", uint32_t(m_state),
                m_direction, m_endCause, m_failCode, m_scheduled ? 1 : 0);
    file.WriteString(line);
    if (m_scheduled) {
        // Written without leading zeros, for example "2024-3-5 9:7:0"; ReadRecord scans six
        // integers in this order.
        line.Format("TIMETOSEND=%d-%d-%d %d:%d:%d\n", m_timeToSend.date.year, m_timeToSend.date.month,
                    m_timeToSend.date.day, m_timeToSend.time.hour, m_timeToSend.time.minute,
                    m_timeToSend.time.second);
        file.WriteString(line);
    }
    file.WriteString("----------\n");
}

// Keys may come in any order and unknown lines are skipped. A missing key leaves its field as it
// was, and the end of the file closes a record just as the dashes do.
bool CSms::ReadRecord(CRecordFile& file)
{
    Locked lock(m_host);
    CString line;
    CString v;
    int n[6];
    while (file.ReadLine(line)) {
        if (line.CompareNoCase("----------") == 0)
            break;
        if (HasKey(line, "TIME=", &v)) {
            ReadRecordTime(v, m_time);
        } else if (HasKey(line, "OTHERPARTY=", &v) || HasKey(line, "OTHERPARTYNUMBER=", &v)) {
            m_otherPartyNumber = UnescapeLineValue(v);
        } else if (HasKey(line, "OTHERPARTYNAME=", &v)) {
            m_otherPartyName = UnescapeLineValue(v);
        } else if (HasKey(line, "GUID=", &v)) {
            m_guid = UnescapeLineValue(v);
        } else if (HasKey(line, "MESSAGE=", &v)) {
            m_text = UnescapeLineBreaks(v);
        } else if (HasKey(line, "STATE=", &v)) {
            // An unreadable number counts as 0, Null. The state is assigned without SetState, so
            // loading history writes no trace.
            const int state = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
            // A cancel whose answer never came can be tried again.
            m_state = static_cast<SmsState>(state == 6 ? 5 : state);
        } else if (HasKey(line, "DIRECTION=", &v)) {
            const int direction = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
            // Anything but 1 or 2 becomes 2, the value Send sets.
            m_direction = direction == 1 || direction == 2 ? uint32_t(direction) : 2;
        } else if (HasKey(line, "ENDCAUSE=", &v)) {
            m_endCause = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
        } else if (HasKey(line, "FAILCODE=", &v)) {
            m_failCode = ScanIntegers(v, "%d", n, 1) == 1 ? n[0] : 0;
        } else if (HasKey(line, "SCHEDULED=", &v)) {
            m_scheduled = ScanIntegers(v, "%d", n, 1) == 1 && n[0] != 0;
        } else if (HasKey(line, "TIMETOSEND=", &v)) {
            // Taken only when all six numbers are there; otherwise the earlier time stays.
            if (ScanIntegers(v, "%d-%d-%d %d:%d:%d", n, 6) == 6) {
                m_timeToSend.date = TDate(uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2]));
                m_timeToSend.time.hour = uint16_t(n[3]);
                m_timeToSend.time.minute = uint16_t(n[4]);
                m_timeToSend.time.second = uint16_t(n[5]);
            }
        }
    }
    return true;
}
