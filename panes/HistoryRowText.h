#pragma once
// The texts, time and icon of one row of the call-history pane, made from
// the history store's entry. A field a case leaves out keeps what the row
// had (std::nullopt). The two lines under the title are HTML-subset text:
// what peers wrote goes in escaped, so it shows as written and cannot add
// markup; the "more info" link of a failure points at the service's error
// page. Portable; the pane's thread.
#include <cstdint>
#include <optional>

#include "framework/String.h"

class CHistoryStore;
class CHistoryCall;
class CHistoryClick2Call;
class CQueuedMessage;
class CSms;

// What the row texts need to know outside the entry.
class IHistoryRowContext
{
public:
    // The contact's display name for a user name; empty when no contact has
    // one (the test contact "echo123" answers with its own name).
    virtual CString LookupDisplayName(const CString& userName) = 0;
    virtual CString CurrentUserName() = 0;
    // The active language's two ISO letters packed into 16 bits.
    virtual int LanguageCode16() = 0;
    virtual CString ErrorReportUrl() = 0;
    virtual CString WebsiteUrl() = 0;
    // Seconds since 1970.
    virtual int64_t Now() = 0;

protected:
    ~IHistoryRowContext() = default;
};

struct THistoryRowFill
{
    std::optional<CString> title;
    std::optional<CString> timeText;
    int64_t time = 0; // with timeText
    std::optional<CString> status;
    std::optional<CString> detail;
    std::optional<int> icon;
    std::optional<bool> highlight;
    // the lines' link is the account page's: it opens logged on, through a token
    std::optional<bool> tokenLinks;
};

// Icons of the pane's image list.
enum : int
{
    kHistoryIconInbound = 0,
    kHistoryIconOutbound = 1,
    kHistoryIconMessageUnread = 10,
    kHistoryIconMessageRead = 11,
    kHistoryIconClick2Call = 14,
    kHistoryIconSmsIn = 15,
    kHistoryIconSmsPending = 16,
    kHistoryIconSmsDelivered = 18,
    kHistoryIconSmsFailed = 19,
    kHistoryIconVoicemailNew = 21,
    kHistoryIconRecording = 22,
};

// The row of the entry; nothing (all fields kept) for an id the store does
// not know or a kind without texts. reload: the whole list is being filled.
THistoryRowFill MakeHistoryRow(CHistoryStore& store, int32_t id, bool reload, IHistoryRowContext& context);

THistoryRowFill MakeCallRow(const CHistoryCall& call, IHistoryRowContext& context);
THistoryRowFill MakeQueuedMessageRow(const CQueuedMessage& message, int64_t time,
                                     IHistoryRowContext& context);
THistoryRowFill MakeSmsRow(const CSms& sms, int64_t time, bool reload, IHistoryRowContext& context);
THistoryRowFill MakeClick2CallRow(const CHistoryClick2Call& session, IHistoryRowContext& context);

// The failure link: the error page with the user, language and failure.
CString MakeErrorInfoLink(IHistoryRowContext& context, int callType, int cause, int endLocation);
// The reason split after the first separator (kept) when it stands past the
// first character, the blank after it dropped; the link goes after the
// second part, or after the first when there is none.
void SplitReasonText(const CString& text, char separator, const CString& link, CString& status,
                     CString& detail);
// A peer's text as it must stand in an HTML line.
CString EscapeRowText(const CString& text);
