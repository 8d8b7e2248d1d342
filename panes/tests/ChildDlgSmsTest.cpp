// The SMS pane on a recording main window: what the user types decides the
// Send button and the counter, Now and Later with the clock, picked
// recipients, the price tooltip, and the Send command's decisions on the
// sender id, the schedule and what is counted afterwards.
#include "framework/Time.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"
#include "panes/tests/HistoryPanesHostDouble.h"
#include "panes/tests/PaneWindow.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace history_panes_testing;

// Only the length matters here. It is 65 characters, the line break counting as two, and it has to
// equal the length of the suffix that is really sent.
const char kSuffix[] = "\r\n(this is a free-trial sms sent via https://www.brivora.example)";

class ChildDlgSmsTest : public ::testing::Test
{
protected:
    // The profile has two numbers of kind 3, in slots 0 and 2, and only the one in slot 2 is
    // verified. Slot 1 stays empty, which the wizard test relies on for its free slot. Everything
    // is set before the pane is created.
    void SetUp() override
    {
        host.profile.m_numbers[0] = "31611111111";
        host.profile.m_numberKinds[0] = 3;
        host.profile.m_numbers[2] = "31622222222";
        host.profile.m_numberKinds[2] = 3;
        host.profile.m_verified[2] = true;
        sms.SetHost(&host);
        ASSERT_TRUE(sms.Create(IDD_HP_SMS, &frame.main));
        frame.Show(sms, "Sms");
        testing_gui::BringToFront(frame.main.m_hWnd);
    }
    // State 3 counts as logged on for the pane; the typing test sends 1 to log it off again.
    void LogOn() { sms.SendMessage(CChildDlgSms::kConnectionMessage, 3); }
    std::string Text(UINT id) { return testing_gui::WindowText(sms.GetDlgItem(id)->m_hWnd); }
    bool Enabled(UINT id) { return sms.GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    // Selecting everything first makes the typed text replace the old content. The wait ends once
    // the field shows exactly that text; a timeout is not reported here and shows up in the checks
    // that follow.
    void Type(UINT id, const std::string& text)
    {
        CWnd* field = sms.GetDlgItem(id);
        field->SetFocus();
        field->SendMessage(EM_SETSEL, 0, -1);
        testing_gui::TypeText(text);
        PumpTranslatedUntil([&] { return Text(id) == text; });
    }
    // Sets the fields directly, without keyboard or focus, for tests about sending and not about
    // typing.
    void Fill(const char* callerId, const char* recipients, const char* text)
    {
        sms.SetDlgItemText(IDC_HP_SMS_CALLERID, callerId);
        sms.SetDlgItemText(IDC_HP_SMS_RECIPIENTS, recipients);
        sms.SetDlgItemText(IDC_HP_SMS_TEXT, text);
    }
    // Returns the picker's whole SYSTEMTIME. The date picker holds an hour too, which the clock
    // test compares although that control is there for the date.
    SYSTEMTIME Picker(UINT id)
    {
        SYSTEMTIME st{};
        sms.SendDlgItemMessage(id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
        return st;
    }
    // Searching backwards from position 0 can only match at the start of a line, so this is a
    // prefix test. Callers pass the trailing space, as in "sms ", to match the whole first word.
    // The lines come back in the order they were logged.
    std::vector<std::string> Logged(const char* prefix)
    {
        std::vector<std::string> lines;
        for (const auto& l : host.log)
            if (l.rfind(prefix, 0) == 0)
                lines.push_back(l);
        return lines;
    }

    // The pane is destroyed before the frame and the host it uses, because members go in reverse
    // order.
    PanesHost host;
    SkinnedFrame frame;
    CChildDlgSms sms;
};

TEST_F(ChildDlgSmsTest, TypingDecidesSendAndTheCounter)
{
    EXPECT_TRUE(host.Logged("listener " + std::to_string(CChildDlgSms::kConnectionMessage) + " on"));
    Type(IDC_HP_SMS_RECIPIENTS, "+31 6 1");
    Type(IDC_HP_SMS_TEXT, "Hello");
    // "Hello" takes 5 of the 160 characters. The counter works while logged off; only Send waits
    // for the connection.
    EXPECT_EQ("155 chars left", Text(IDC_HP_SMS_CHARSLEFT));
    EXPECT_FALSE(Enabled(IDC_HP_SMS_SEND)) << "logged off";
    LogOn();
    EXPECT_TRUE(Enabled(IDC_HP_SMS_SEND)) << "+316 and the '1': four characters";
    Type(IDC_HP_SMS_RECIPIENTS, "12");
    EXPECT_FALSE(Enabled(IDC_HP_SMS_SEND));
    Type(IDC_HP_SMS_RECIPIENTS, "4930555;12");
    EXPECT_FALSE(Enabled(IDC_HP_SMS_SEND)) << "one number too short spoils the list";
    // The empty entry after the last semicolon is ignored, whereas the short "12" above blocked
    // the whole list.
    Type(IDC_HP_SMS_RECIPIENTS, "4930555;");
    EXPECT_TRUE(Enabled(IDC_HP_SMS_SEND));
    sms.SendMessage(CChildDlgSms::kConnectionMessage, 1);
    EXPECT_FALSE(Enabled(IDC_HP_SMS_SEND));
    // Logging off also empties the list of own numbers, which logging on had filled.
    EXPECT_EQ(0, sms.SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_GETCOUNT));
}

// What a user does: type the recipient and the text, click Send.
TEST_F(ChildDlgSmsTest, TypingAndClickingSendHandsTheMessageOver)
{
    LogOn();
    Type(IDC_HP_SMS_RECIPIENTS, "+31 6 1234 5678");
    Type(IDC_HP_SMS_TEXT, "See you at eight");
    ASSERT_TRUE(Enabled(IDC_HP_SMS_SEND));
    testing_gui::ClickCentre(sms.GetDlgItem(IDC_HP_SMS_SEND)->m_hWnd);
    // The click arrives through the message queue, so the test waits for the log line before
    // reading it.
    ASSERT_TRUE(PumpTranslatedUntil([&] { return !Logged("sms ").empty(); }));
    // The fields are recipients, their names, sender and text. The spaces are gone from the
    // number, the name is empty because none was typed, and the sender is the verified number that
    // logging on had filled in.
    EXPECT_EQ("sms +31612345678||31622222222|See you at eight", Logged("sms ")[0]);
    EXPECT_EQ(1055, host.view);
    EXPECT_EQ("", Text(IDC_HP_SMS_TEXT));
}

// The free-trial suffix counts against the limit at every limit, so a full
// message with its suffix is still one SMS.
TEST_F(ChildDlgSmsTest, TheLimitLeavesRoomForTheFreeTrialSuffix)
{
    const int suffix = static_cast<int>(std::string(kSuffix).size());
    host.freeTrialSms = true;
    // 170 characters exceed every limit, so the call below has to cut existing text and not just
    // stop further typing. With the suffix, 160 - 65 leaves 95.
    sms.SetDlgItemText(IDC_HP_SMS_TEXT, std::string(170, 'a').c_str());
    sms.ApplyTextLimit(true);
    EXPECT_EQ(160 - suffix, sms.TextLimit());
    EXPECT_EQ(static_cast<size_t>(160 - suffix), Text(IDC_HP_SMS_TEXT).size());
    EXPECT_EQ("0 chars left", Text(IDC_HP_SMS_CHARSLEFT));

    LogOn();
    sms.SetDlgItemText(IDC_HP_SMS_RECIPIENTS, "31612345678");
    host.storedCallerId = "31622222222";
    sms.SetDlgItemText(IDC_HP_SMS_CALLERID, "31622222222");
    sms.OnSend();
    const auto sent = Logged("sms ");
    ASSERT_EQ(1u, sent.size());
    // Counts what follows the last bar, which is the message itself: 95 characters of text plus 65
    // of suffix. This holds because neither of them contains a bar.
    EXPECT_EQ(160u, sent[0].size() - sent[0].rfind('|') - 1) << "text and suffix together";

    // The host still reports a free trial, so it is the argument that gives back the full 160.
    sms.ApplyTextLimit(false);
    EXPECT_EQ(160, sms.TextLimit());
}

TEST_F(ChildDlgSmsTest, LoggingOnFillsTheOwnMobileNumbers)
{
    LogOn();
    ASSERT_EQ(2, sms.SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_GETCOUNT));
    // The verified number sits in a later slot than the other one, yet it is the entry chosen.
    EXPECT_EQ("31622222222", Text(IDC_HP_SMS_CALLERID)) << "no stored sender: the verified one";
    host.storedCallerId = "31611111111";
    sms.FillCallerIds();
    EXPECT_EQ("31611111111", Text(IDC_HP_SMS_CALLERID));
    // This number is not in the profile, so it cannot be selected and the choice falls back to the
    // first entry.
    host.storedCallerId = "31699999999";
    sms.FillCallerIds();
    EXPECT_EQ("31622222222", Text(IDC_HP_SMS_CALLERID)) << "a stored number that is gone: the top entry";
}

// Later enables the pickers and runs the clock; the date never holds a past
// moment and a clock set back resets the range.
TEST_F(ChildDlgSmsTest, NowAndLaterWithTheClock)
{
    EXPECT_FALSE(Enabled(IDC_HP_SMS_DATE));
    testing_gui::ClickCentre(sms.GetDlgItem(IDC_HP_SMS_LATER)->m_hWnd);
    PumpTranslated(50);
    EXPECT_TRUE(Enabled(IDC_HP_SMS_DATE));
    EXPECT_TRUE(Enabled(IDC_HP_SMS_TIME));
    EXPECT_TRUE(sms.GetDlgItem(IDC_HP_SMS_CURRENTTIME)->IsWindowVisible());
    // Only the start of the line is compared, since the time after the date is not fixed by this
    // check.
    EXPECT_EQ(0u, Text(IDC_HP_SMS_CURRENTTIME).find("Current date: 2024-03-14 "));

    host.rows.now -= 7200; // the clock set back two hours
    // The tick is sent by hand, so the test need not wait for the real timer.
    sms.SendMessage(WM_TIMER, CChildDlgSms::kClockTimer);
    const CTime now(host.rows.now);
    EXPECT_EQ(now.GetHour(), Picker(IDC_HP_SMS_TIME).wHour);
    EXPECT_EQ(now.GetHour(), Picker(IDC_HP_SMS_DATE).wHour);

    testing_gui::ClickCentre(sms.GetDlgItem(IDC_HP_SMS_NOW)->m_hWnd);
    PumpTranslated(50);
    EXPECT_FALSE(Enabled(IDC_HP_SMS_DATE));
    // A tick that still arrives after the switch back to Now must not bring the clock line back.
    sms.SendMessage(WM_TIMER, CChildDlgSms::kClockTimer);
    EXPECT_FALSE(sms.GetDlgItem(IDC_HP_SMS_CURRENTTIME)->IsWindowVisible());

    // hours later the pane shown again: the greyed pickers show the time now
    host.rows.now += 3 * 3600 + 60;
    // Hiding and showing again triggers the refresh. The clock moved on by three hours and one
    // minute, so both the hour and the minute must change for the checks to pass.
    sms.ShowWindow(SW_HIDE);
    sms.ShowWindow(SW_SHOW);
    const CTime later(host.rows.now);
    EXPECT_EQ(later.GetHour(), Picker(IDC_HP_SMS_TIME).wHour);
    EXPECT_EQ(later.GetMinute(), Picker(IDC_HP_SMS_TIME).wMinute);
    EXPECT_EQ(later.GetHour(), Picker(IDC_HP_SMS_DATE).wHour);
}

TEST_F(ChildDlgSmsTest, PickedRecipientsJoinWhatWasTyped)
{
    LogOn();
    // Starting from another view makes the check for 1054 below prove that the pane switched to
    // it.
    host.view = 1051;
    sms.SetDlgItemText(IDC_HP_SMS_TEXT, "Hi");
    sms.SetDlgItemText(IDC_HP_SMS_RECIPIENTS, "31611111111");
    // The heap string is handed over with the message and not freed by the test. Its leading and
    // doubled semicolons are there to show that empty entries are dropped and that one separator
    // joins the typed and the picked part.
    sms.SendMessage(CChildDlgSms::kPickedMessage, 0,
                    reinterpret_cast<LPARAM>(new CString(";Anna <31612>;;Eva <31613>")));
    EXPECT_EQ("31611111111;Anna <31612>;Eva <31613>", Text(IDC_HP_SMS_RECIPIENTS));
    EXPECT_EQ(1054, host.view);
    EXPECT_TRUE(Enabled(IDC_HP_SMS_SEND));
    testing_gui::ClickCentre(sms.GetDlgItem(IDC_HP_SMS_PHONEBOOK)->m_hWnd);
    PumpTranslated(50);
    // The picker request carries two message ids: one for the picked recipients, which the test
    // above sends itself, and one for the result of adding a contact.
    EXPECT_TRUE(host.Logged("picker " + std::to_string(CChildDlgSms::kPickedMessage) + " " +
                            std::to_string(CChildDlgSms::kAddContactResultMessage)));
}

// Resting on Send asks the price once per change; only the pending
// transaction's answer counts, and every answer is freed.
TEST_F(ChildDlgSmsTest, TheSendTooltipShowsThePrice)
{
    host.chargeInfo = true;
    LogOn();
    Type(IDC_HP_SMS_RECIPIENTS, "31612345678");
    Type(IDC_HP_SMS_TEXT, "Hi");
    // Until a price is known, the button has its plain tooltip.
    EXPECT_EQ("Send the message", std::string(sms.ToolTipTextFor(IDC_HP_SMS_SEND).GetString()));
    HWND send = sms.GetDlgItem(IDC_HP_SMS_SEND)->m_hWnd;
    ASSERT_TRUE(Enabled(IDC_HP_SMS_SEND));
    testing_gui::MoveMouse(send, POINT{5, 5});
    testing_gui::MoveMouse(send, POINT{9, 9});
    ASSERT_TRUE(PumpTranslatedUntil([&] { return !Logged("price ").empty(); }));
    EXPECT_EQ("price " + std::to_string(CChildDlgSms::kPriceMessage) + " 528 31622222222 31612345678",
              Logged("price ")[0])
        << "from the user's own country";
    // Moving again within the button must not lead to a second request, as nothing in the fields
    // has changed.
    testing_gui::MoveMouse(send, POINT{12, 12});
    PumpTranslated(100);
    EXPECT_EQ(1u, Logged("price ").size()) << "asked once until something changes";

    // The high word of wParam carries the transaction and the low word a status, 0 here for an
    // answer with a price. The number before the pending one stands for a late answer to an
    // earlier question.
    const uint16_t pending = host.lastTransaction;
    auto* old = new PanesHost::TestReply;
    old->price = {true, 120000, false, 0};
    sms.SendMessage(CChildDlgSms::kPriceMessage, MAKEWPARAM(0, pending - 1), reinterpret_cast<LPARAM>(old));
    EXPECT_TRUE(sms.PriceText().IsEmpty()) << "an older transaction's answer";
    auto* reply = new PanesHost::TestReply;
    // An amount of 95000 appears as EUR0.10, not EUR0.09. The last value selects the remark: 2
    // adds the fair use sentence, while 6 further down brings back the plain tooltip even though
    // the answer has a price.
    reply->price = {true, 95000, true, 2};
    sms.SendMessage(CChildDlgSms::kPriceMessage, MAKEWPARAM(0, pending), reinterpret_cast<LPARAM>(reply));
    EXPECT_EQ("EUR0.10 per message (You have exceeded the fair use policy)",
              std::string(sms.ToolTipTextFor(IDC_HP_SMS_SEND).GetString()));
    EXPECT_TRUE(host.Logged("cancel " + std::to_string(pending)));
    // Both answers are counted, including the outdated one that was not shown. An answer that is
    // ignored must still be freed, or it leaks.
    EXPECT_EQ(2, host.freedReplies);

    auto* quiet = new PanesHost::TestReply;
    quiet->price = {true, 95000, true, 6};
    sms.SendMessage(CChildDlgSms::kPriceMessage, MAKEWPARAM(0, pending), reinterpret_cast<LPARAM>(quiet));
    EXPECT_EQ("Send the message", std::string(sms.ToolTipTextFor(IDC_HP_SMS_SEND).GetString()));
    // A failed request brings no answer object, so the handler has to cope with a null lParam.
    sms.SendMessage(CChildDlgSms::kPriceMessage, MAKEWPARAM(1, pending), 0);
    EXPECT_TRUE(host.Logged("cancel " + std::to_string(pending)));

    // a picked entry is priced by its number, not by the name around it
    Type(IDC_HP_SMS_RECIPIENTS, "Anna Berg <+31 6 2222 3333>");
    testing_gui::MoveMouse(send, POINT{5, 5});
    testing_gui::MoveMouse(send, POINT{9, 9});
    ASSERT_TRUE(PumpTranslatedUntil([&] { return Logged("price ").size() == 2; }));
    const std::string asked = Logged("price ")[1];
    EXPECT_EQ(std::string::npos, asked.find("Anna")) << asked;
    // The sender and the bare number are compared, spaces removed. Changing the recipients is what
    // allows this second request.
    EXPECT_NE(std::string::npos, asked.find(" 31622222222 +31622223333")) << asked;
}

// The sender id decides the questions; a number nobody verified never goes
// out as the sender.
TEST_F(ChildDlgSmsTest, TheSenderIdDecisionTable)
{
    // Each row gives the answers in the order the boxes appear, the wizard's result, the sender
    // expected and the number of boxes. For "wizard verified", IDYES opens the wizard, 12326
    // reports success and IDOK sends as 31633333333. With any other wizard result in the table, a
    // message that goes out has an empty sender. Several rows share that number, so no row may
    // leave it verified in the profile, or the next would ask nothing.
    const struct
    {
        const char* what;
        const char* callerId;
        std::vector<int> answers;
        int wizard;
        const char* sentAs; // nullptr: not sent
        size_t questions;
    } cases[] = {
        {"verified", "+31622222222", {}, 0, "+31622222222", 0},
        {"empty, accepted", "", {IDOK}, 0, "", 1},
        {"empty, cancelled", "", {IDCANCEL}, 0, nullptr, 1},
        {"unverified, declined, accepted", "31633333333", {IDNO, IDOK}, 0, "", 2},
        {"unverified, declined, cancelled", "31633333333", {IDNO, IDCANCEL}, 0, nullptr, 2},
        {"wizard cancelled, accepted", "31633333333", {IDYES, IDOK}, 2, "", 2},
        {"wizard cancelled, cancelled", "31633333333", {IDYES, IDCANCEL}, 2, nullptr, 2},
        {"wizard verified", "31633333333", {IDYES, IDOK}, 12326, "31633333333", 2},
        {"wizard verified, cancelled", "31633333333", {IDYES, IDCANCEL}, 12326, nullptr, 2},
        {"wizard finished unverified", "31633333333", {IDYES, IDOK}, 12325, "", 2},
        {"wizard failed otherwise", "31633333333", {IDYES}, 7, "", 1},
    };
    LogOn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host lives through all rows, so its log, boxes and stored sender are cleared.
        // Otherwise a sender kept by one row could satisfy the check in the next.
        host.log.clear();
        host.boxes.clear();
        host.answers = c.answers;
        host.wizardResult = c.wizard;
        host.storedCallerId.Empty();
        Fill(c.callerId, "31612345678", "Hi");
        sms.OnSend();
        const auto sent = Logged("sms ");
        EXPECT_EQ(c.questions, host.boxes.size());
        // Cancelling the last question stops before anything is sent, and then there is no sender
        // to compare.
        if (c.sentAs == nullptr) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ("Hi", Text(IDC_HP_SMS_TEXT)) << "the fields stay as typed";
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(std::string("sms 31612345678||") + c.sentAs + "|Hi", sent[0]);
        // For the rows sent without a sender this expects the store to be still empty, so an
        // unverified number must not be remembered either.
        EXPECT_EQ(c.sentAs, std::string(host.storedCallerId.GetString())) << "only a verified sender is kept";
    }
}

TEST_F(ChildDlgSmsTest, VerifyingANumberTheProfileLacksPutsItInAFreeSlot)
{
    LogOn();
    // IDYES starts the wizard, and IDCANCEL then stops the send. The fields therefore stay filled
    // for the second attempt below.
    host.answers = {IDYES, IDCANCEL};
    host.wizardResult = 12326;
    Fill("31633333333", "31612345678", "Hi");
    sms.OnSend();
    // The line names the slot used, the number and its kind, then all five slots as number/kind.
    // The new number went into slot 1, the first empty one, and the two existing numbers kept
    // their places.
    EXPECT_EQ(
        (std::vector<std::string>{"wizard 1 31633333333 3 31611111111/3 31633333333/3 31622222222/3 /4 /5"}),
        Logged("wizard "));

    // Fills whatever is still empty, so that the profile has no free slot for the second attempt.
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        if (host.profile.m_numbers[i].IsEmpty())
            host.profile.m_numbers[i] = ("3164444444" + std::to_string(i)).c_str();
    host.log.clear();
    host.boxes.clear();
    host.answers = {IDYES};
    sms.OnSend();
    EXPECT_TRUE(Logged("wizard ").empty());
    // The first box is the question answered with IDYES. The second explains why the wizard cannot
    // start.
    ASSERT_EQ(2u, host.boxes.size());
    EXPECT_EQ(0u, host.boxes[1].find("For a number to be verified, it must be stored in your profile."));
}

TEST_F(ChildDlgSmsTest, RefusalsLeaveTheFieldsAsTyped)
{
    LogOn();
    const struct
    {
        const char* recipients;
        const char* text;
        const char* box;
    } cases[] = {
        {"", "Hi", "No recipient entered."},
        {"31612345678", "", "No message entered."},
    };
    for (const auto& c : cases) {
        host.boxes.clear();
        Fill("+31622222222", c.recipients, c.text);
        sms.OnSend();
        // Calling back() on an empty vector is undefined, so the test stops here if no box came
        // up.
        ASSERT_FALSE(host.boxes.empty());
        EXPECT_EQ(c.box, host.boxes.back());
        EXPECT_EQ(c.recipients, Text(IDC_HP_SMS_RECIPIENTS));
    }
    // The input is valid this time and the host refuses the message. Since the pane resets and
    // counts only after an accepted send, the recipient stays and no count is logged.
    host.smsAccepted = false;
    Fill("+31622222222", "31612345678", "Hi");
    sms.OnSend();
    EXPECT_EQ("31612345678", Text(IDC_HP_SMS_RECIPIENTS)) << "a send that failed changes nothing";
    EXPECT_TRUE(Logged("count ").empty());
}

TEST_F(ChildDlgSmsTest, ALaterSendNeedsAFutureMinute)
{
    LogOn();
    testing_gui::ClickCentre(sms.GetDlgItem(IDC_HP_SMS_LATER)->m_hWnd);
    PumpTranslated(50);
    const CTime now(host.rows.now);
    SYSTEMTIME past{}, current{};
    // Two minutes back is an earlier minute whatever the seconds are. A smaller step could still
    // fall within the current minute.
    CTime(host.rows.now - 120).GetAsSystemTime(past);
    now.GetAsSystemTime(current);
    sms.SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&past));
    Fill("+31622222222", "31612345678", "Hi");
    sms.OnSend();
    EXPECT_EQ("You cannot schedule a message in the past.", host.boxes.back());
    EXPECT_TRUE(Logged("sms ").empty());

    // The current minute itself is accepted. The refusal left the fields alone, so only the time
    // has to be changed before sending again.
    sms.SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&current));
    sms.OnSend();
    // A scheduled message has a fifth field with the time. Hour and minute are written without
    // leading zeros and the seconds as 0, so five past nine would read 9:5:0.
    EXPECT_EQ((std::vector<std::string>{"sms 31612345678||+31622222222|Hi|" + std::to_string(now.GetHour()) +
                                        ":" + std::to_string(now.GetMinute()) + ":0"}),
              Logged("sms "));
    EXPECT_FALSE(Enabled(IDC_HP_SMS_DATE)) << "back to Now after sending";
}

// After sending: fields reset, the history shown, each recipient counted
// under its contact, its name or its number, and one unknown number offered
// for the contacts.
TEST_F(ChildDlgSmsTest, ASentMessageIsCountedAndItsStrangerOffered)
{
    LogOn();
    host.contacts["Anna"] = 1;
    // Maps numbers to contact names. The entry "*" gives no usable name, so that recipient is
    // counted under the number itself.
    host.numbers = {{"31655555555", "eva"}, {"31666666666", "*"}};
    Fill("+31622222222", "Anna <+31 6 1>;Bob <31 6 2>;31655555555;31666666666", "Hi");
    sms.OnSend();
    // The names keep one place per recipient, empty where there is none: "Anna;Bob;;" has four
    // places for four numbers. Dropping the empty ones would shift names to the wrong number.
    EXPECT_EQ((std::vector<std::string>{"sms +3161;3162;31655555555;31666666666|Anna;Bob;;|+31622222222|Hi"}),
              Logged("sms "));
    // The last value tells how the recipient was identified: 1 for a contact, found by name (Anna)
    // or by number (eva), 2 for a typed name that is no contact (Bob), and 0 for a bare number.
    EXPECT_EQ((std::vector<std::string>{"count Anna 276 1", "count Bob 528 2", "count eva 528 1",
                                        "count 31666666666 528 0"}),
              Logged("count "));
    EXPECT_EQ(1055, host.view);
    EXPECT_EQ("", Text(IDC_HP_SMS_RECIPIENTS));
    EXPECT_EQ("", Text(IDC_HP_SMS_TEXT));
    EXPECT_FALSE(Enabled(IDC_HP_SMS_SEND));
    EXPECT_TRUE(Logged("add ").empty()) << "several recipients: no offer";

    host.autoPhonebook = true;
    // Only the first number is a stranger. The second belongs to eva, and the third is the user's
    // own number from profile slot 0.
    const struct
    {
        const char* number;
        bool offered;
    } offers[] = {{"31677777777", true}, {"31655555555", false}, {"31611111111", false}};
    for (const auto& o : offers) {
        // Clearing the log keeps the offer made for the first number from being found in later
        // rounds.
        host.log.clear();
        Fill("+31622222222", o.number, "Hi");
        sms.OnSend();
        EXPECT_EQ(o.offered, host.Logged(std::string("add ") + o.number + "||733")) << o.number;
    }
}

TEST_F(ChildDlgSmsTest, AFilledPaneMatchesItsReference)
{
    LogOn();
    Type(IDC_HP_SMS_RECIPIENTS, "Anna <31612345678>");
    Type(IDC_HP_SMS_TEXT, "See you at eight");
    ::SetFocus(nullptr);
    // No window has the focus at this point, so a blinking caret cannot make the picture differ
    // from one run to the next.
    ExpectMatchesReference(frame.main.m_hWnd, "sms_pane");
}

} // namespace
