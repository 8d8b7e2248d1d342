// The history rows' texts and icons from entries of a real history store:
// titles, time texts, reasons split into two lines with the error page's
// link, the icon tables, and a peer's text that shows exactly as written.
#include "calls/HistoryObjects.h"
#include "calls/Sms.h"
#include "controls/HtmlMarkup.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/RecordFile.h"
#include "panes/HistoryRowText.h"
#include "panes/tests/HistoryPaneDoubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using history_panes_testing::RowContext;

// An absent field reads as "<kept>", so a check against "" passes when the row sets an empty text
// and fails when it leaves the text alone.
std::string Str(const std::optional<CString>& text)
{
    return text ? std::string(text->GetString()) : std::string("<kept>");
}

// The link expected for the defaults of Call() with type 2 and cause 9: calltype, cause and
// endlocation repeat those three numbers, and the space in the user name shows up as %20. A check
// with another cause or location can't compare with this constant and looks for a piece of the
// link instead.
const char kLink9[] =
    "<a href=https://www.brivora.example/errors/default.php?username=me%20too&language=25966"
    "&calltype=2&cause=9&endlocation=1>more info</a>";

// The end location defaults to 1, the value in kLink9. The start lies 600 before the context's
// present, near enough for the time text to begin with "Today, ".
CHistoryCall Call(const char* number, const char* name, int32_t type, int32_t cause, int32_t location = 1)
{
    CHistoryCall call;
    call.m_strNumber = number;
    call.m_strName = name;
    call.m_nCallType = type;
    call.m_nEndCause = cause;
    call.m_nEndLocation = location;
    call.m_startTime = RowContext::kNow - 600;
    return call;
}

// Fills the message by reading a record, as an entry from a file would be, so the tests also
// depend on these field names and on the closing line of dashes. The number is written without a
// plus, while the row title is expected to show one.
std::unique_ptr<CSms> Sms(int state, int direction, int endCause, int failCode)
{
    const std::string text =
        "OTHERPARTYNUMBER=31612345678\nOTHERPARTYNAME=Anna\nSTATE=" + std::to_string(state) +
        "\nDIRECTION=" + std::to_string(direction) + "\nENDCAUSE=" + std::to_string(endCause) +
        "\nFAILCODE=" + std::to_string(failCode) + "\n----------\n";
    auto sms = std::make_unique<CSms>();
    CRecordFile in;
    in.OpenText(text.data(), text.size());
    sms->ReadRecord(in);
    return sms;
}

TEST(HistoryRowTextTest, CallTitlesNameTheOtherPartyByTheBestNameKnown)
{
    RowContext context;
    // The display name is found by the call's name. "anna" therefore becomes "Anna Bell", while
    // "bob" has no entry and shows as it stands. The number goes in brackets after a name, stands
    // alone without one, and "private number" is left when both are empty.
    context.displayNames["anna"] = "Anna Bell";
    const struct
    {
        const char* number;
        const char* name;
        const char* title;
    } cases[] = {
        {"31201234", "anna", "Anna Bell (31201234)"},
        {"31201234", "bob", "bob (31201234)"},
        {"31201234", "", "31201234"},
        {"", "anna", "Anna Bell"},
        {"", "bob", "bob"},
        {"", "", "private number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.title, Str(MakeCallRow(Call(c.number, c.name, 2, 1), context).title)) << c.name;
}

TEST(HistoryRowTextTest, ReasonsSplitAtTheirFirstSeparatorAndFailuresLinkTheErrorPage)
{
    // The separator stays at the end of the first line and the space after it is dropped. The link
    // joins the second line if there was a split, else the first: "Ends here." splits and gives a
    // detail of " (L)", while "No full stop" keeps the link beside its text. A separator in first
    // position does not split, and of several commas the first one counts.
    const struct
    {
        const char* text;
        char separator;
        const char* link;
        const char* status;
        const char* detail;
    } cases[] = {
        {"First one. Second one", '.', "", "First one.", "Second one"},
        {"First one. Second one", '.', "L", "First one.", "Second one (L)"},
        {"No full stop", '.', "L", "No full stop (L)", ""},
        {".Starts with it", '.', "", ".Starts with it", ""},
        {"Ends here.", '.', "L", "Ends here.", " (L)"},
        {"a, b, c", ',', "", "a,", "b, c"},
        {"", ',', "L", " (L)", ""},
    };
    for (const auto& c : cases) {
        // Both texts start as "old" so that a line which should come out empty has to be cleared
        // by the call, not merely left untouched.
        CString status = "old", detail = "old";
        SplitReasonText(c.text, c.separator, c.link, status, detail);
        EXPECT_EQ(c.status, std::string(status.GetString())) << c.text;
        EXPECT_EQ(c.detail, std::string(detail.GetString())) << c.text;
    }

    RowContext context;
    // 414 "The number you dialed is invalid": no full stop, so the link goes on the first line
    const THistoryRowFill invalid = MakeCallRow(Call("123", "", 2, 9), context);
    EXPECT_EQ(std::string("The number you dialed is invalid (") + kLink9 + ")", Str(invalid.status));
    EXPECT_EQ("", Str(invalid.detail));
    EXPECT_FALSE(invalid.highlight.has_value());
    // Absent, not false: the row says nothing about logged-on links here, whereas the cause 5 row
    // below sets the flag to true.
    EXPECT_FALSE(invalid.tokenLinks.has_value()) << "the error page needs no log-on";
    // 589 "The call was answered on another line. (local)"
    const THistoryRowFill answered = MakeCallRow(Call("123", "", 2, 31, 4), context);
    EXPECT_EQ("The call was answered on another line.", Str(answered.status));
    // The second line holds the rest of the reason and then the link. Just the start of the link
    // is compared, because cause 31 and location 4 make its address differ from kLink9.
    EXPECT_NE(std::string::npos, Str(answered.detail).find("(local) (<a href="));
    // a normal end carries no link
    const THistoryRowFill normal = MakeCallRow(Call("123", "", 2, 1, 4), context);
    EXPECT_EQ("You ended the call", Str(normal.status));
    EXPECT_EQ("", Str(normal.detail));
    // cause 5 is highlighted, and its reason's own link is not doubled: the
    // account page's, which opens logged on
    const THistoryRowFill credit = MakeCallRow(Call("123", "", 2, 5), context);
    // Comparing the optional itself with true fails both for an absent value and for false, so the
    // row has to set the highlight.
    EXPECT_EQ(true, credit.highlight);
    EXPECT_EQ(true, credit.tokenLinks);
    // "more info" is the text of the error page's link. Joining both lines shows that it was added
    // to neither of them, and the next check finds the link that belongs to the reason.
    EXPECT_EQ(std::string::npos, (Str(credit.status) + Str(credit.detail)).find("more info"));
    EXPECT_NE(std::string::npos, Str(credit.detail).find("<a href=\"https://www.brivora.example\">"));
}

TEST(HistoryRowTextTest, CallIconsFollowDirectionCauseAndRecording)
{
    RowContext context;
    // Causes 1, 2, 3 and 24 have a pair of icons, the incoming one first. Causes 7 and 20 on an
    // incoming call give 3, the same icon as an outgoing call with cause 3. The other causes tried
    // here, 0, -4 and 9, fall back to 6 for incoming and 7 for outgoing. A call with neither
    // direction gets -1.
    const struct
    {
        int32_t type; // 1 in, 2 out, 0 neither
        int32_t cause;
        int icon;
    } cases[] = {
        {1, 1, 0},  {2, 1, 1},  {0, 1, -1}, {1, 2, 4},  {2, 2, 5}, {1, 3, 2}, {2, 3, 3},  {1, 7, 3},
        {2, 19, 3}, {1, 20, 3}, {1, 24, 8}, {2, 24, 9}, {1, 0, 6}, {2, 0, 7}, {1, -4, 6}, {2, 9, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.icon, MakeCallRow(Call("1", "", c.type, c.cause), context).icon)
            << c.type << "/" << c.cause;

    // An empty file in the working directory is enough, since the icon depends on the recording
    // being there and not on its contents.
    const std::string file = "brivora-recording-test.wav";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    // Incoming with cause 3 gives icon 2 in the table above. That is the icon to come back once
    // the file is removed, so the three checks show new voicemail before recording, and recording
    // before end cause.
    CHistoryCall recorded = Call("1", "", 1, 3);
    recorded.m_strRecordingFile = file.c_str();
    recorded.m_bNewVoicemail = true;
    EXPECT_EQ(kHistoryIconVoicemailNew, MakeCallRow(recorded, context).icon) << "whatever the end cause";
    recorded.m_bNewVoicemail = false;
    EXPECT_EQ(kHistoryIconRecording, MakeCallRow(recorded, context).icon);
    std::remove(file.c_str());
    EXPECT_EQ(2, MakeCallRow(recorded, context).icon) << "a recording that is gone counts for nothing";
}

TEST(HistoryRowTextTest, TimeTextsCarryTheDurationWhenThereIsOne)
{
    RowContext context;
    CHistoryCall call = Call("1", "", 2, 1);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence 01:02:05. With the comma and space
    // in front that makes the ten characters cut from the end of the text below.
    call.m_nDurationSeconds = 3725;
    const THistoryRowFill row = MakeCallRow(call, context);
    EXPECT_EQ(call.m_startTime, row.time);
    EXPECT_EQ(0u, Str(row.timeText).find("Today, "));
    EXPECT_EQ(", 01:02:05", Str(row.timeText).substr(Str(row.timeText).size() - 10));
}

TEST(HistoryRowTextTest, SmsRowsByDirectionAndState)
{
    RowContext context;
    // State 1 has two texts: with reload set the row already reads as sent, with extra dots, and
    // without it "Sending...". The icon is 16 either way. An incoming message must give an empty
    // status, which differs from leaving the old one in place.
    const struct
    {
        int state;
        int direction;
        bool reload;
        int icon;
        const char* status;
    } cases[] = {
        {4, 2, false, 18, "The SMS was successfully sent."},
        {1, 2, true, 16, "The SMS was successfully sent...."},
        {1, 2, false, 16, "Sending..."},
        {7, 2, false, 19, "This scheduled sms has been cancelled."},
        {4, 1, false, 15, ""},
    };
    for (const auto& c : cases) {
        const auto sms = Sms(c.state, c.direction, 1, 0);
        const THistoryRowFill row = MakeSmsRow(*sms, RowContext::kNow, c.reload, context);
        EXPECT_EQ(c.icon, row.icon) << c.state;
        EXPECT_EQ(c.status, Str(row.status)) << c.state;
        EXPECT_EQ("Anna (+31612345678)", Str(row.title));
    }
    // a failure always gets the link, also without a comma in its text
    const auto failed = Sms(3, 2, 77, 30);
    const THistoryRowFill row = MakeSmsRow(*failed, RowContext::kNow, false, context);
    EXPECT_EQ(19, row.icon);
    // Joined, so that the link may stand on either line; the bar keeps the end of one line from
    // running into the start of the next.
    const std::string lines = Str(row.status) + "|" + Str(row.detail);
    // The link's cause is the record's FAILCODE, 30, and not its ENDCAUSE, 77. Call type 10 marks
    // the link as one for an SMS, where the click-to-call row below has 11.
    EXPECT_NE(std::string::npos, lines.find("&calltype=10&cause=30&endlocation=2>more info</a>)")) << lines;
}

TEST(HistoryRowTextTest, ClickToCallRows)
{
    RowContext context;
    CClick2CallSession session;
    session.m_aSide = "31201111";
    session.m_bSide = "31202222";
    session.m_startTime = RowContext::kNow - 60;
    session.m_endCause = 22;
    session.m_endLocation = 1;
    // The duration has not been set at this point, which is what the row words as "duration
    // unknown". Cause 22 must not bring a link, unlike cause 9 further down.
    CHistoryClick2Call unknown(session);
    const THistoryRowFill row = MakeClick2CallRow(unknown, context);
    EXPECT_EQ("Phone-to-phone (31201111 to 31202222)", Str(row.title));
    EXPECT_EQ(", duration unknown", Str(row.timeText).substr(Str(row.timeText).size() - 18));
    EXPECT_EQ(std::string::npos, Str(row.status).find("<a href="));
    EXPECT_EQ(14, row.icon);

    // The same session is changed and a second entry made from it. 61 seconds read as 00:01:01,
    // and ", duration 00:01:01" is the 19 characters compared at the end.
    session.m_endCause = 9;
    session.m_duration = 61;
    const THistoryRowFill failed = MakeClick2CallRow(CHistoryClick2Call(session), context);
    EXPECT_NE(std::string::npos, Str(failed.status).find("&calltype=11&cause=9&endlocation=1>"));
    EXPECT_EQ(", duration 00:01:01", Str(failed.timeText).substr(Str(failed.timeText).size() - 19));
}

// What a peer wrote shows in the row exactly, and adds no markup of its own.
TEST(HistoryRowTextTest, AQueuedMessageShowsThePeersTextAsWritten)
{
    RowContext context;
    CQueuedMessage message;
    message.m_sender = "mallory";
    // Holds a bold tag, a link, a bare ampersand and an entity that is already escaped. The last
    // one catches a row that escapes the angle brackets but not the ampersand, as "&lt;" would
    // then show as "<".
    message.m_message = "<b>urgent</b> & <a href=\"http://x\">pay</a> &lt;";
    THistoryRowFill row = MakeQueuedMessageRow(message, RowContext::kNow, context);
    EXPECT_EQ(10, row.icon);
    std::string shown;
    // Parses the status as the control would and joins the visible text. A tag that took effect
    // would be missing from that text, and bold or a line break also adds a "!", so the result
    // equals the message only if the markup came through as plain characters.
    for (const THtmlPart& part : ParseHtmlParts(Str(row.status)))
        shown += part.text + (part.bold || part.lineBreak ? "!" : "");
    EXPECT_EQ(message.m_message.GetString(), shown);
    message.m_read = true;
    EXPECT_EQ(11, MakeQueuedMessageRow(message, RowContext::kNow, context).icon);

    // a text of any length (a file can hold one) gives the row its head only
    message.m_sender = std::string(1000, 'm').c_str();
    // About a million characters. Both sender and message are cut to their first 300 and then get
    // three dots, so a row's text stays at 303 characters here.
    message.m_message = std::string(1 << 20, 'a').c_str();
    row = MakeQueuedMessageRow(message, RowContext::kNow, context);
    EXPECT_EQ(std::string(300, 'a') + "...", Str(row.status));
    EXPECT_EQ(std::string(300, 'm') + "...", Str(row.title));
}

TEST(HistoryRowTextTest, EntriesComeFromTheStoreByIdAndUnknownIdsChangeNothing)
{
    CKernelLock lock;
    CHistoryStore store(lock);
    RowContext context;
    auto* message = new CQueuedMessage;
    message->m_sender = "peer";
    message->m_time = RowContext::kNow - 30;
    const int32_t id = store.AddQueuedMessage(message);
    const THistoryRowFill row = MakeHistoryRow(store, id, true, context);
    EXPECT_EQ("peer", Str(row.title));
    EXPECT_EQ(RowContext::kNow - 30, row.time);
    // The store holds a single entry, so five past its id matches nothing.
    const THistoryRowFill none = MakeHistoryRow(store, id + 5, true, context);
    // For the optional texts and the highlight this asks whether a value is present, so even an
    // empty title would fail: an unknown id must leave the row as it is.
    EXPECT_FALSE(none.title || none.timeText || none.status || none.detail || none.icon || none.highlight);
}

} // namespace
