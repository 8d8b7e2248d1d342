/*
 * Tests the test call page, the suspend question and the version note with fake owners in place of
 * the running program. The fakes answer from public fields that a test sets and record the calls
 * they get, so a test sets the state, sends an event or a click, and reads the record and the
 * texts on screen. Call events and timer ticks are sent straight to the window, which avoids real
 * calls and real waiting. Three tests also compare a window with a stored picture.
 */
#include <gtest/gtest.h>

#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "dialogs/options/TestCallDlg.h"
#include "testing/gui/GuiHarness.h"

namespace {

// The texts come from the test program's own resources. The buffer starts zeroed, so an unknown id
// gives an empty string.
CString LoadTestText(UINT id)
{
    char text[1024] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

std::string ItemText(HWND dialog, int id)
{
    return testing_gui::WindowText(::GetDlgItem(dialog, id));
}

bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

// Compares a window with its reference picture and accepts small differences, up to 60 pixels. The
// focus frame and the accelerator underlines are hidden first, since they depend on whether the
// keyboard or the mouse was used last. The window is then repainted at once so that the capture
// does not hold old content.
void ExpectLooksAsReference(HWND window, const std::string& name)
{
    ::SendMessageA(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "dialogs/options/tests/references/" + name + ".png", 10.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, 60) << result.message;
}

// Stands in for the program's call engine. It only answers and records: ending a session here
// sends no event back, so a test must send the closing event itself.
class FakeCallOwner : public ITestCallOwner
{
public:
    CString LoadText(UINT id) override { return LoadTestText(id); }
    int ShowMessage(HWND, const char* text, const char*, UINT) override
    {
        boxes.push_back(text);
        return IDOK;
    }
    bool IsLoggedOn() override { return loggedOn; }
    void CancelNetworkCheck() override { ++networkChecksCancelled; }
    // At most one other call exists, and otherCall holds its slot or -1 for none.
    int GetActiveCallCount() override { return otherCall >= 0 ? 1 : 0; }
    int GetActiveCallIdAt(int index) override { return index == 0 ? otherCall : -1; }
    // The direction is written even when the answer is false, so a row can set it without starting
    // a session.
    bool IsSessionStarting(int slot, int& direction) override
    {
        direction = startingDirection;
        return slot == otherCall && otherStarting;
    }
    bool IsSessionRinging(int slot, int& direction) override
    {
        direction = ringingDirection;
        return slot == ringingSlot;
    }
    bool IsSessionActive(int slot) override { return slot == activeSlot; }
    // A negative startSlot plays a failed start and fills in the reason. Otherwise the slot also
    // becomes the active one, so IsSessionActive agrees with the result.
    int StartTestCall(HWND window, UINT message, const char* userName, CString& endReason) override
    {
        starts.push_back(userName);
        startWindow = window;
        startMessage = message;
        if (startSlot < 0)
            endReason = "Busy here";
        activeSlot = startSlot;
        return startSlot;
    }
    void CountUsage(int counter) override { usage.push_back(counter); }
    void PlayDialTones() override { ++dialTones; }
    void PlayRingBack(bool on) override { ringBack.push_back(on); }
    void EndSession(int slot, const char* text) override
    {
        ended.push_back(std::to_string(slot) + " " + text);
    }
    void EndSessionInSlot(int slot) override { removed.push_back(slot); }
    // -2 makes the lookup itself fail, while -1 is a lookup that works but yields no valid id. The
    // page has to cope with both.
    bool GetCallOtherPartyId(int, int& id) override
    {
        id = otherParty;
        return otherParty != -2;
    }
    DWORD GetPriorityClass() override { return priority; }
    // Changes are counted so that a test can tell a repeated raise from a single one, which the
    // final value would not show.
    void SetPriorityClass(DWORD value) override
    {
        priority = value;
        ++priorityChanges;
    }

    bool loggedOn = true;
    int otherCall = -1, startingDirection = 0, ringingSlot = -1, ringingDirection = 0, activeSlot = -1;
    bool otherStarting = false;
    // Slot 5 is also the default record in the fixture's Event, so an event without a record
    // belongs to the call started by default.
    int startSlot = 5, otherParty = -2;
    std::vector<std::string> boxes, starts, ended;
    HWND startWindow = nullptr;
    UINT startMessage = 0;
    std::vector<int> usage, removed;
    std::vector<bool> ringBack;
    int dialTones = 0, networkChecksCancelled = 0, priorityChanges = 0;
    DWORD priority = NORMAL_PRIORITY_CLASS;
};

// A dialog-class window that hosts the page the way the wizard does.
class PageHost
{
public:
    PageHost()
    {
        m_window = ::CreateWindowExA(0, "#32770", "Test call", WS_POPUP | WS_CAPTION | WS_VISIBLE, 80, 80,
                                     500, 360, nullptr, nullptr, nullptr, nullptr);
    }
    ~PageHost() { ::DestroyWindow(m_window); }
    HWND Window() const { return m_window; }

private:
    HWND m_window;
};

} // namespace

// Creates the page inside the host window for each test. Call events go in through Event and user
// input through Press.
class TestCallPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_page.SetOwnerWindow(&m_owner);
        ASSERT_TRUE(m_page.Create(IDD_TEST_CALL, CWnd::FromHandle(m_host.Window())));
        m_page.SetWindowPos(nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_page.ShowWindow(SW_SHOW);
        h = m_page.m_hWnd;
    }
    void TearDown() override
    {
        // One test destroys the page itself, so the window may already be gone.
        if (m_page.m_hWnd)
            m_page.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    // A real click reaches the page through the message queue, so callers pump until the effect
    // shows.
    void Press() { testing_gui::ClickCentre(::GetDlgItem(h, IDC_TEST_CALL_BUTTON)); }
    // Sends the event the way a call reports it. SendMessage returns after the page has handled
    // it, so the result can be checked on the next line.
    void Event(int code, LPARAM record = 5)
    {
        m_page.SendMessage(CTestCallDlg::kCallEvent, WPARAM(code), record);
    }

    // Members are destroyed in reverse order: the page goes first, while the owner it reports to
    // and its parent window still exist.
    PageHost m_host;
    FakeCallOwner m_owner;
    CTestCallDlg m_page;
    HWND h = nullptr;
};

TEST_F(TestCallPageTest, LoggedOffOrBusyWithAnotherCallNothingStarts)
{
    m_owner.loggedOn = false;
    Press();
    // The message box is faked and returns at once, so its text in boxes is the sign that the
    // click was handled.
    testing_gui::PumpUntil([&] { return !m_owner.boxes.empty(); }, 3000);
    ASSERT_EQ(1u, m_owner.boxes.size());
    EXPECT_EQ("The client is not logged on", m_owner.boxes[0]);
    EXPECT_TRUE(Enabled(h, IDC_TEST_CALL_BUTTON));

    m_owner.loggedOn = true;
    // While the other call is being set up the direction picks the text: 1 is someone calling in,
    // 2 is a call going out, 0 is neither known. With no setup going on the direction plays no
    // part.
    struct Row
    {
        bool starting;
        int direction;
        UINT text;
    } rows[] = {{true, 1, IDS_SOMEONE_CALLING},
                {true, 2, IDS_ALREADY_CALLING},
                {true, 0, IDS_ONE_CALLSETUP},
                {false, 0, IDS_OTHER_CALL}};
    m_owner.otherCall = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        m_owner.otherStarting = row.starting;
        m_owner.startingDirection = row.direction;
        // Called directly and not by a click, so no pumping is needed before the status is read.
        m_page.StartTestCall();
        EXPECT_EQ(std::string(LoadTestText(row.text)), ItemText(h, IDC_TEST_CALL_STATUS));
        EXPECT_TRUE(Enabled(h, IDC_TEST_CALL_BUTTON));
    }
    EXPECT_TRUE(m_owner.starts.empty());
    // One cancel for each of the four rows. The logged-off press adds none, so the logon check
    // comes before the network check is cancelled.
    EXPECT_EQ(4, m_owner.networkChecksCancelled);
}

// Walks one call through its life: start, connect, hold, stop by the user, close. The order
// matters because later steps check what earlier ones left, such as the raised priority.
TEST_F(TestCallPageTest, ACallFollowsItsEventsAndTheButtonStopsIt)
{
    Press();
    testing_gui::PumpUntil([&] { return !m_owner.starts.empty(); }, 3000);
    ASSERT_EQ(std::vector<std::string>{"ECHO123"}, m_owner.starts);
    // The page names itself as the receiver of the call's messages, with WM_APP as the message.
    EXPECT_EQ(h, m_owner.startWindow);
    EXPECT_EQ(UINT(WM_APP), m_owner.startMessage);
    EXPECT_EQ("Starting...", ItemText(h, IDC_TEST_CALL_STATUS));
    EXPECT_EQ(std::vector<int>{7}, m_owner.usage);
    EXPECT_EQ(1, m_owner.dialTones);
    // The button stays off during setup and comes back as the stop button once event 7 reports the
    // connection.
    EXPECT_FALSE(Enabled(h, IDC_TEST_CALL_BUTTON));
    EXPECT_TRUE(m_page.IsPageBusy());
    EXPECT_EQ(5, m_page.GetCallId());

    Event(0);
    EXPECT_EQ(DWORD(HIGH_PRIORITY_CLASS), m_owner.priority);
    // The second event finds the priority already high and must leave it alone, so the count stays
    // 1.
    Event(0);
    EXPECT_EQ(1, m_owner.priorityChanges) << "only when it is not already";
    Event(4);
    EXPECT_EQ("Connecting...", ItemText(h, IDC_TEST_CALL_STATUS));
    // This event carries a pointer in place of a slot. The page takes ownership and deletes the
    // string, so it has to come from new.
    Event(14, reinterpret_cast<LPARAM>(new CString("a text the page deletes")));
    Event(7);
    EXPECT_EQ("Connected", ItemText(h, IDC_TEST_CALL_STATUS));
    EXPECT_EQ("Stop test call", ItemText(h, IDC_TEST_CALL_BUTTON));
    EXPECT_TRUE(Enabled(h, IDC_TEST_CALL_BUTTON));
    Event(15);
    EXPECT_EQ("On hold", ItemText(h, IDC_TEST_CALL_STATUS));
    Event(23);
    EXPECT_EQ("Other party held the call", ItemText(h, IDC_TEST_CALL_STATUS));
    // An unknown code leaves the last status standing.
    Event(99);
    EXPECT_EQ("Other party held the call", ItemText(h, IDC_TEST_CALL_STATUS));

    // The same button now stops the call. This only asks for the end: the page stays busy and the
    // button off until event 6.
    Press();
    testing_gui::PumpUntil([&] { return !m_owner.ended.empty(); }, 3000);
    EXPECT_EQ(std::vector<std::string>{"5 Call ended by user"}, m_owner.ended);
    EXPECT_FALSE(Enabled(h, IDC_TEST_CALL_BUTTON)) << "until the call closes";
    EXPECT_TRUE(m_page.IsPageBusy());

    // Event 6 is the real end. It frees the slot, restores the normal priority and turns the
    // button back into the start button.
    Event(6);
    EXPECT_EQ(std::vector<int>{5}, m_owner.removed);
    EXPECT_EQ(DWORD(NORMAL_PRIORITY_CLASS), m_owner.priority);
    EXPECT_FALSE(m_page.IsPageBusy());
    EXPECT_FALSE(m_page.IsConnected());
    EXPECT_EQ("Call ended", ItemText(h, IDC_TEST_CALL_STATUS));
    EXPECT_EQ("Make a free test call", ItemText(h, IDC_TEST_CALL_BUTTON));
    EXPECT_TRUE(Enabled(h, IDC_TEST_CALL_BUTTON));
}

TEST_F(TestCallPageTest, AFailedStartShowsTheEndReasonAndLeavingEndsARunningCall)
{
    m_owner.startSlot = -1;
    m_page.StartTestCall();
    EXPECT_EQ("Unable to start the call.\r\nError: Busy here", ItemText(h, IDC_TEST_CALL_STATUS));
    EXPECT_TRUE(Enabled(h, IDC_TEST_CALL_BUTTON));
    EXPECT_FALSE(m_page.IsPageBusy());
    // A failed start is not counted as a use.
    EXPECT_TRUE(m_owner.usage.empty());

    m_owner.startSlot = 9;
    m_page.StartTestCall();
    EXPECT_TRUE(m_page.CanLeavePage(true));
    EXPECT_EQ(std::vector<std::string>{"9 Call ended by user"}, m_owner.ended);
    // Leaving forgets the call id at once, but the page stays busy until the closing event, so the
    // two can disagree for a while.
    EXPECT_EQ(-1, m_page.GetCallId());
    EXPECT_TRUE(m_page.IsPageBusy()) << "until the call reports it closed";

    m_owner.startSlot = 11;
    m_owner.ended.clear();
    // Reports the call in slot 9 as closed, which settles the first call before the next start
    // gets slot 11.
    Event(6, 9);
    m_page.StartTestCall();
    m_page.OnPageAbort();
    EXPECT_EQ(std::vector<std::string>{"11 Call ended by user"}, m_owner.ended);
    // The list is emptied so that the next entry for slot 11 can come only from destroying the
    // window.
    m_owner.ended.clear();
    m_page.StartTestCall();
    m_page.DestroyWindow();
    EXPECT_EQ(std::vector<std::string>{"11 Call ended by user"}, m_owner.ended) << "destroyed while running";
}

// Event 12 turns the ring-back tone on and 13 turns it off, each depending on the session of the
// other party.
TEST_F(TestCallPageTest, RingBackFollowsTheOtherPartysSession)
{
    // Event 12 plays the tone only for a valid id, so -2 and -1 give nothing and 4 gives true.
    // Event 13 stops it unless the other party's session is still ringing with direction 2; when
    // the lookup fails it is stopped as well.
    struct Row
    {
        int code, otherParty, ringingDirection;
        std::vector<bool> ringBack;
    } rows[] = {{12, -2, 0, {}}, {12, -1, 0, {}},     {12, 4, 0, {true}},
                {13, 4, 2, {}},  {13, 4, 1, {false}}, {13, -2, 2, {false}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.code << " " << row.otherParty << " " << row.ringingDirection);
        m_owner.ringBack.clear();
        m_owner.otherParty = row.otherParty;
        // The ringing slot equals the valid party id, so the fake says yes only if the page asks
        // about the other party and not about its own call.
        m_owner.ringingSlot = 4;
        m_owner.ringingDirection = row.ringingDirection;
        Event(row.code);
        EXPECT_EQ(row.ringBack, m_owner.ringBack);
    }
}

TEST_F(TestCallPageTest, ThePageLooksAsItsReference)
{
    char className[32] = {};
    ::GetClassNameA(::GetDlgItem(h, IDC_TEST_CALL_STATUS), className, sizeof className);
    EXPECT_STREQ("MyEditCtrl", className) << "the status box is the program's read-only field";
    // Puts the page into its connected look without starting a call, so that the picture does not
    // depend on earlier steps.
    Event(7);
    ExpectLooksAsReference(m_host.Window(), "test_call");
}

// --- suspend request and version note

namespace {

// The number of calls and the build text are plain fields, so a test can change them while a
// dialog is open.
class FakeNoteOwner : public ISystemNoteOwner
{
public:
    CString LoadText(UINT id) override { return LoadTestText(id); }
    CString ProductName() override { return "Brivora"; }
    int GetActiveCalls() override { return calls; }
    CString ProductVersionText() override { return "1.00 build 001"; }
    CString SpecialBuildText() override { return special; }
    int calls = 1;
    CString special = "Internal test";
};

} // namespace

class SystemNotesTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }
    FakeNoteOwner m_owner;
};

TEST_F(SystemNotesTest, TheSuspendQuestionCountsDownOnceTheCallsEndAndIgnoresEscape)
{
    std::vector<std::string> texts;
    bool yesHidden = false;
    std::string noText, caption;
    bool openAfterEscape = false;
    {
        CSuspendRequestDlg dialog(nullptr, m_owner);
        // Runs inside DoModal, once the dialog is up. All input is given here because the test
        // itself is blocked until the dialog ends.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            caption = testing_gui::WindowText(h);
            // Return is tried as well as Escape; neither may close the question, since a stray key
            // must not decide about running calls.
            testing_gui::PressKey(VK_ESCAPE);
            testing_gui::PressKey(VK_RETURN);
            testing_gui::PumpPending();
            openAfterEscape = ::IsWindowVisible(h) != FALSE;
            ::SendMessageA(h, WM_TIMER, CSuspendRequestDlg::kPollTimer, 0);
            texts.push_back(ItemText(h, IDC_SUSPEND_TEXT)); // calls still run
            // The next poll sees no calls left and switches from the question to the countdown,
            // which starts at 10.
            m_owner.calls = 0;
            ::SendMessageA(h, WM_TIMER, CSuspendRequestDlg::kPollTimer, 0);
            texts.push_back(ItemText(h, IDC_SUSPEND_TEXT));
            yesHidden = !::IsWindowVisible(::GetDlgItem(h, IDYES));
            noText = ItemText(h, IDNO);
            // Nine ticks take the count from 10 to 1. The tenth closes the dialog as if Yes was
            // pressed, so the text has to be read before it is sent.
            for (int i = 0; i < 9; ++i)
                ::SendMessageA(h, WM_TIMER, CSuspendRequestDlg::kCountdownTimer, 0);
            texts.push_back(ItemText(h, IDC_SUSPEND_TEXT));
            ::SendMessageA(h, WM_TIMER, CSuspendRequestDlg::kCountdownTimer, 0);
        });
        EXPECT_EQ(IDYES, dialog.DoModal());
    }
    EXPECT_EQ("Brivora - System message", caption);
    EXPECT_TRUE(openAfterEscape);
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(
        "Your computer is about to suspend.\r\nIf you allow this, your calls will be terminated.\r\n\r\n"
        "Do you allow the computer to suspend?",
        texts[0]);
    EXPECT_EQ("All your calls are finished.\r\n\r\nThe computer will suspend in 10 seconds.", texts[1]);
    EXPECT_EQ("All your calls are finished.\r\n\r\nThe computer will suspend in 1 seconds.", texts[2]);
    EXPECT_TRUE(yesHidden);
    EXPECT_EQ("Cancel", noText);
}

TEST_F(SystemNotesTest, NoRefusesTheSuspensionAndWithoutCallsNobodyIsAsked)
{
    m_owner.calls = 2;
    {
        // The position and the focused button are fixed before the capture, because both can
        // affect the picture.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ::SetFocus(::GetDlgItem(h, IDNO));
            ExpectLooksAsReference(h, "suspend_request");
            testing_gui::ClickCentre(::GetDlgItem(h, IDNO));
        });
        // BROADCAST_QUERY_DENY is the Windows answer that refuses the suspension; TRUE allows it.
        EXPECT_EQ(LRESULT(BROADCAST_QUERY_DENY), AnswerSuspendQuery(nullptr, m_owner));
        EXPECT_TRUE(watch.Fired());
    }
    {
        testing_gui::WindowWatch watch("#32770",
                                       [&](HWND h) { testing_gui::ClickCentre(::GetDlgItem(h, IDYES)); });
        EXPECT_EQ(LRESULT(TRUE), AnswerSuspendQuery(nullptr, m_owner));
    }
    // No watch is set for this call. Without calls the answer has to come at once, as a dialog
    // would wait here with nobody to press a button.
    m_owner.calls = 0;
    EXPECT_EQ(LRESULT(TRUE), AnswerSuspendQuery(nullptr, m_owner));
}

TEST_F(SystemNotesTest, TheVersionNoteAppearsLateShowsItsLinesAndGoesAway)
{
    // The version line is there in every case, while the special line appears only for a text that
    // is wanted. The compare ignores case.
    struct Row
    {
        const char* special;
        bool wanted;
        const char* note;
    } rows[] = {{"", false, "Version: 1.00 build 001\r\n"},
                {"BETA", false, "Version: 1.00 build 001\r\n"},
                {"zantoria EDITION", false, "Version: 1.00 build 001\r\n"},
                {"Internal test", true, "Version: 1.00 build 001\r\nSpecial note: Internal test\r\n"}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.wanted, CTestVersionDlg::IsWanted(row.special)) << row.special;
        EXPECT_EQ(row.note, std::string(CTestVersionDlg::NoteText("1.00 build 001", row.special)))
            << row.special;
    }
    // The owner covers 100 to 700 across and 100 to 500 down, so its centre is at 400, 300, where
    // the note is expected.
    HWND owner = ::CreateWindowExA(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr,
                                   nullptr, nullptr, nullptr);
    CTestVersionDlg note(CWnd::FromHandle(owner), m_owner);
    ASSERT_TRUE(note.Create(IDD_TEST_VERSION, CWnd::FromHandle(owner)));
    EXPECT_FALSE(note.IsWindowVisible()) << "not before two seconds";
    EXPECT_EQ("Version: 1.00 build 001\r\nSpecial note: Internal test\r\n",
              ItemText(note.m_hWnd, IDC_VERSION_NOTE));
    // The tick is sent by hand so that the test need not wait for the two seconds.
    note.SendMessage(WM_TIMER, CTestVersionDlg::kShowTimer, 0);
    EXPECT_TRUE(note.IsWindowVisible());
    CRect rect;
    note.GetWindowRect(&rect);
    // Two pixels of slack cover the rounding when an odd size is halved.
    EXPECT_NEAR(400, rect.CenterPoint().x, 2);
    EXPECT_NEAR(300, rect.CenterPoint().y, 2);
    ExpectLooksAsReference(note.m_hWnd, "version_note");
    note.SendMessage(WM_TIMER, CTestVersionDlg::kHideTimer, 0);
    EXPECT_FALSE(note.IsWindowVisible()) << "after a minute";

    // The hide timer has just hidden the note, so it is shown again to give the double click
    // something to hide.
    note.ShowWindow(SW_SHOWNOACTIVATE);
    CRect client;
    note.GetClientRect(&client);
    note.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(note.IsWindowVisible()) << "a double click ends it";
    // The note goes before its owner, since Windows destroys owned and child windows along with
    // the window they belong to.
    note.DestroyWindow();
    ::DestroyWindow(owner);
}
