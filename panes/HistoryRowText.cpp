/*
 * Builds the display data of one history row: title, time text, status and detail lines, and icon.
 * MakeHistoryRow looks up the kind of an entry and passes the stored object to the maker for that
 * kind. The makers share SplitReasonText, which spreads a reason over two lines, and
 * MakeErrorInfoLink, which adds a link to failures. Names, links and the current time come from
 * the context, so nothing is kept here between rows.
 */
#include "panes/HistoryRowText.h"

#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "calls/Sms.h"
#include "controls/HtmlMarkup.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserFiles.h"
#include "panes/PaneTexts.h"

namespace {

constexpr unsigned kPrivateNumber = 456;
constexpr unsigned kPhoneToPhone = 617;
constexpr unsigned kDuration = 597;
constexpr unsigned kMoreInfo = 681;

// These two fill the calltype field of the error link for entries that are not plain calls; a
// plain call passes its own m_nCallType.
constexpr int kLinkCallTypeSms = 10;
constexpr int kLinkCallTypeClick2Call = 11;
constexpr int kSmsEndLocation = 2;
constexpr int32_t kCauseHighlighted = 5;
constexpr int32_t kCauseDurationUnknown = 22;
// what a row takes of a text: one line of it shows
constexpr size_t kRowTextChars = 300;

// Picks the icon from the end cause first and the direction second. Except for cause 1, a
// direction other than 2 counts as inbound: cause 2 gives 5 for outbound and 4 otherwise. Cause 1
// needs a direction of 1 or 2 and gives -1 for others, while 7, 19 and 20 ignore the direction.
int CallIcon(int32_t direction, int32_t cause)
{
    const bool outbound = direction == 2;
    switch (cause) {
    case 1:
        return direction == 1 ? kHistoryIconInbound : outbound ? kHistoryIconOutbound : -1;
    case 2:
        return outbound ? 5 : 4;
    case 3:
        return outbound ? 3 : 2;
    case 7:
    case 19:
    case 20:
        return 3;
    case 24:
        return outbound ? 9 : 8;
    default:
        return outbound ? 7 : 6;
    }
}

// Reason lines of a failure: split as they are when the reason already
// holds a link, else with the error page's link.
void FailureLines(THistoryRowFill& row, const CString& reason, int32_t cause, const CString& link)
{
    // Only this cause sets the two flags; other failures keep the defaults of the row.
    if (cause == kCauseHighlighted) {
        row.highlight = true;
        row.tokenLinks = true;
    }
    CString status, detail;
    // An empty link tells SplitReasonText to add none, so a reason that brings its own link does
    // not get a second.
    SplitReasonText(reason, '.', reason.Find("<a href=") >= 0 ? CString() : link, status, detail);
    row.status = status;
    row.detail = detail;
}

} // namespace

CString EscapeRowText(const CString& text)
{
    return CString(EscapeHtmlText(text.GetString()).c_str());
}

// The user name is escaped because it becomes a query value, and the href has no quotes, so a
// space in it would end the address. The casts are needed because Format takes variable arguments,
// which must be plain char pointers.
CString MakeErrorInfoLink(IHistoryRowContext& context, int callType, int cause, int endLocation)
{
    CString link;
    link.Format("<a href=%s?username=%s&language=%d&calltype=%d&cause=%d&endlocation=%d>%s</a>",
                static_cast<const char*>(context.ErrorReportUrl()),
                static_cast<const char*>(EscapeUrlValue(context.CurrentUserName())), context.LanguageCode16(),
                callType, cause, endLocation, static_cast<const char*>(PaneText(kMoreInfo)));
    return link;
}

// Cuts at the first separator, which stays with the status, and skips one more character, taken to
// be a space. "Busy. Try later" has its dot at 4, so status is "Busy." and detail starts at 6 with
// "Try later". A separator that is missing or comes first leaves the whole text in status. The
// link goes to the end of whichever line was filled last. The outputs must not be the same object
// as text, which is read again after status is written.
void SplitReasonText(const CString& text, char separator, const CString& link, CString& status,
                     CString& detail)
{
    const int at = text.Find(separator);
    if (at > 0) {
        status = text.Left(at + 1);
        // The length test covers a text that ends at the separator or one character after it;
        // detail is then empty apart from a link.
        detail = text.GetLength() > at + 2 ? text.Mid(at + 2) : CString();
        if (!link.IsEmpty())
            detail += " (" + link + ")";
    } else {
        status = text;
        detail.Empty();
        if (!link.IsEmpty())
            status += " (" + link + ")";
    }
}

THistoryRowFill MakeCallRow(const CHistoryCall& call, IHistoryRowContext& context)
{
    THistoryRowFill row;
    const CString& number = call.m_strNumber;
    const CString& name = call.m_strName;
    // The lookup is skipped for an empty name; an empty result makes the title fall back to the
    // stored name.
    const CString display = name.IsEmpty() ? CString() : context.LookupDisplayName(name);
    // Number and name both missing means a private number. Otherwise the best name comes first
    // with the number in brackets, as in "Display (555)", and a part that is missing is left out
    // with its brackets.
    if (number.IsEmpty() && name.IsEmpty())
        row.title = PaneText(kPrivateNumber);
    else if (!number.IsEmpty() && !display.IsEmpty())
        row.title = display + " (" + number + ")";
    else if (!number.IsEmpty() && !name.IsEmpty())
        row.title = name + " (" + number + ")";
    else
        row.title = !display.IsEmpty() ? display : !name.IsEmpty() ? name : number;

    CString timeText = GetCallTimeText(call.m_startTime, false, context.Now());
    CString duration;
    // The duration is added only when the function reports one; otherwise the row shows the time
    // alone.
    if (GetCallDurationText(call, static_cast<int32_t>(CallState::Final), 0, duration))
        timeText += ", " + duration;
    row.timeText = timeText;
    row.time = call.m_startTime;

    const int32_t cause = call.m_nEndCause;
    const CString reason = GetCallEndReasonText(call, context.WebsiteUrl());
    // Causes 0 to 3 are shown without an error link; the rest, negative ones included, go through
    // FailureLines.
    if (cause >= 0 && cause <= 3) {
        CString status, detail;
        SplitReasonText(reason, '.', CString(), status, detail);
        row.status = status;
        row.detail = detail;
    } else {
        FailureLines(row, reason, cause,
                     MakeErrorInfoLink(context, call.m_nCallType, cause, call.m_nEndLocation));
    }

    const int32_t direction = CallDirection(call.m_nCallType);
    CString recording;
    // A recording takes precedence over the end cause: the cause decides the icon only when there
    // is no recording file.
    if (call.GetRecordingFile(recording))
        row.icon = call.HasNewVoicemail() ? kHistoryIconVoicemailNew : kHistoryIconRecording;
    else
        row.icon = CallIcon(direction, cause);
    return row;
}

THistoryRowFill MakeQueuedMessageRow(const CQueuedMessage& message, int64_t time, IHistoryRowContext& context)
{
    THistoryRowFill row;
    row.title =
        HeadOfText(std::string_view(message.m_sender, size_t(message.m_sender.GetLength())), kRowTextChars)
            .c_str();
    row.timeText = GetCallTimeText(time, false, context.Now());
    row.time = time;
    // Cut first, then escaped, so the limit counts characters of the message and no escape
    // sequence is split. The status can therefore be longer than 300 characters.
    row.status = EscapeRowText(
        HeadOfText(std::string_view(message.m_message, size_t(message.m_message.GetLength())), kRowTextChars)
            .c_str());
    row.icon = message.m_read ? kHistoryIconMessageRead : kHistoryIconMessageUnread;
    return row;
}

THistoryRowFill MakeSmsRow(const CSms& sms, int64_t time, bool reload, IHistoryRowContext& context)
{
    THistoryRowFill row;
    row.title = sms.GetOtherPartyText();
    row.timeText = GetCallTimeText(time, false, context.Now());
    row.time = time;
    // Direction 2 is outgoing. Other messages have no sending state to tell, so they return early
    // with empty lines.
    if (sms.GetDirection() != 2) {
        row.icon = kHistoryIconSmsIn;
        row.status = CString();
        row.detail = CString();
        return row;
    }
    switch (sms.GetState()) {
    case SmsState::Failed: {
        CString status, detail;
        // Splits at a comma, unlike the call rows: "Failed, no credit" becomes "Failed," and "no
        // credit", with the link after the detail.
        SplitReasonText(sms.GetStateText(false), ',',
                        MakeErrorInfoLink(context, kLinkCallTypeSms, sms.GetFailCode(), kSmsEndLocation),
                        status, detail);
        row.icon = kHistoryIconSmsFailed;
        row.status = status;
        row.detail = detail;
        break;
    }
    case SmsState::Delivered:
        row.icon = kHistoryIconSmsDelivered;
        row.status = sms.GetStateText(false);
        break;
    case SmsState::Scheduled:
        row.icon = kHistoryIconSmsPending;
        row.status = sms.GetStateText(false);
        break;
    case SmsState::Cancelled:
        row.icon = kHistoryIconSmsFailed;
        row.status = sms.GetStateText(false);
        break;
    // States not named above are shown as pending, and only here is the caller's reload flag
    // passed on; the named states ask for their text with false.
    default:
        row.icon = kHistoryIconSmsPending;
        row.status = sms.GetStateText(reload);
        break;
    }
    return row;
}

THistoryRowFill MakeClick2CallRow(const CHistoryClick2Call& record, IHistoryRowContext& context)
{
    const CClick2CallSession& session = record.Session();
    THistoryRowFill row;
    row.title = FormatPaneText(kPhoneToPhone, static_cast<const char*>(session.m_aSide),
                               static_cast<const char*>(session.m_bSide));
    // Kept without the duration, because the unknown-duration case below starts again from it.
    const CString bare = GetCallTimeText(session.m_startTime, false, context.Now());
    CString timeText = bare;
    CString duration;
    if (session.GetDurationText(0, duration))
        timeText += ", " + PaneText(kDuration) + " " + duration;
    row.time = session.m_startTime;

    const int32_t cause = session.m_endCause;
    const CString reason = session.GetEndReasonText(context.WebsiteUrl());
    // The unknown-duration cause is treated like 0 to 3, with no error link, but any duration
    // already added is replaced by the word unknown.
    if ((cause >= 0 && cause <= 3) || cause == kCauseDurationUnknown) {
        if (cause == kCauseDurationUnknown)
            timeText = bare + ", " + PaneText(kDuration) + " unknown";
        CString status, detail;
        SplitReasonText(reason, '.', CString(), status, detail);
        row.status = status;
        row.detail = detail;
    } else {
        FailureLines(row, reason, cause,
                     MakeErrorInfoLink(context, kLinkCallTypeClick2Call, cause, session.m_endLocation));
    }
    // Assigned late because the branch above may still have replaced the text.
    row.timeText = timeText;
    row.icon = kHistoryIconClick2Call;
    return row;
}

// An entry that is gone, has another type than its kind says or is of an unlisted kind gives a
// default row, not an error. Message and SMS rows need a time from the store, and without one they
// too end as a default row; the other two kinds carry their start time. The reload flag matters to
// SMS rows only.
THistoryRowFill MakeHistoryRow(CHistoryStore& store, int32_t id, bool reload, IHistoryRowContext& context)
{
    int64_t time = 0;
    switch (store.GetKind(id)) {
    case CHistoryStore::kCall:
        // dynamic_cast gives null both for a missing entry and for an object of another type, so
        // one test covers both.
        if (const auto* call = dynamic_cast<const CHistoryCall*>(store.GetCall(id)))
            return MakeCallRow(*call, context);
        break;
    case CHistoryStore::kQueuedMessage:
        if (const CQueuedMessage* message = store.GetQueuedMessage(id); message && store.GetTime(id, time))
            return MakeQueuedMessageRow(*message, time, context);
        break;
    case CHistoryStore::kSms:
        if (const auto* sms = dynamic_cast<const CSms*>(store.GetSms(id)); sms && store.GetTime(id, time))
            return MakeSmsRow(*sms, time, reload, context);
        break;
    case CHistoryStore::kClick2Call:
        if (const auto* session = dynamic_cast<const CHistoryClick2Call*>(store.GetClick2Call(id)))
            return MakeClick2CallRow(*session, context);
        break;
    default:
        break;
    }
    return {};
}
