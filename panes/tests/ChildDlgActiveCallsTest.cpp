// The active calls pane: cards refreshed from scripted sessions; hold and resume, the call menu, End Call
// on a selection that shrinks while it is walked, the conference commands,
// the level meters on the test's clock; a real double click; captures of an
// incoming call, a call in progress and a held call.
#include "controls/tests/FakeUiTimers.h"
#include "kernel/KernelTexts.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/CallPanesRes.h"
#include "panes/tests/CallPanesFakes.h"
#include "panes/tests/CallSessionsDouble.h"
#include "skin/SkinProgress.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace callpanes_test;

namespace {

// Runs the pane as a real window inside a popup frame, with scripted sessions below it and a
// recording main window above it. A test writes call state into sessions.slots, tells the pane
// through AddCall, RefreshCall or RemoveCall, and then reads the cards. In the other direction,
// commands, keys and clicks end up as lines in sessions.log or host.log. Both logs are compared
// whole, so they are cleared between steps. The level meters run on the fake clock and move only
// when a test advances it.
class ActiveCallsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text loader is a program-wide setting, not part of the pane. TearDown sets it back
        // to null, or the next test would inherit this one.
        SetTranslatedTextLoader(&LoadFromResources);
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // destroy calls there also have to cope with windows that were not made.
        ASSERT_TRUE(parent.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
            "Active calls", WS_POPUP | WS_VISIBLE, 60, 60, 300, 420, nullptr, nullptr));
        ASSERT_TRUE(pane.Create(&parent));
        CRect size;
        pane.GetWindowRect(&size);
        // The popup has no border, so giving it the pane's outer size leaves no strip of its own
        // background in the captures, which are taken of the parent.
        parent.SetWindowPos(nullptr, 0, 0, size.Width(), size.Height(), SWP_NOMOVE | SWP_NOZORDER);
        pane.ShowWindow(SW_SHOW);
        ::SetCursorPos(1000, 740);
    }
    void TearDown() override
    {
        // The pane goes first: destroying the parent would destroy its child windows along with
        // it.
        pane.DestroyWindow();
        parent.DestroyWindow();
        SetTranslatedTextLoader(nullptr);
        // Drops the temporary CWnd wrappers MFC made for bare handles. MFC normally does this in
        // its idle processing, which a test body does not reach.
        CWnd::DeleteTempMaps();
    }
    CActiveCallListCtrl& List() { return *pane.GetList(); }
    // Looks the card up anew on each use, so no pointer is kept across a removal. The tests read
    // through the result directly, so the slot must have a card.
    CActiveCallListCtrl::TCall* Card(int slot) { return List().FindCall(slot); }
    // Sets the cards' flags directly, without mouse or keyboard. Clearing every card first means
    // that exactly the named slots are selected afterwards, whatever an earlier step left behind.
    void Select(std::initializer_list<int> slots)
    {
        for (int i = 0; i < List().GetCount(); ++i)
            List().GetItemAt(i)->selected = false;
        for (int slot : slots)
            Card(slot)->selected = true;
    }

    CFakeUiTimers clock;
    CScriptedSessions sessions;
    CRecordingHost host;
    CWnd parent;
    // Declared last because it is built with references to host and sessions. Members are
    // destroyed in reverse order, so the pane is gone before the objects it refers to.
    CChildDlgActiveCalls pane{host, sessions};
};

TEST_F(ActiveCallsPaneTest, CardsFromTheKernelsSessions)
{
    ASSERT_NE(nullptr, pane.GetList()) << "bound by the dialog's initialisation";
    TScriptedSession echo;
    echo.callType = 4;
    echo.peer = "echo123";
    echo.name = "Echo test";
    echo.status = "Connected";
    echo.time = "18:00:01";
    echo.duration = "00:00:09";
    echo.detail = "This call is FREE!";
    sessions.slots[2] = echo;
    TScriptedSession contact;
    contact.peer = "bert";
    // The session's name only repeats the peer id. The title takes the name stored under "bert" in
    // sessions.contacts and adds the number in brackets: "Bert Hahn (+4930555123)".
    contact.number = "+4930555123";
    contact.name = "bert";
    contact.held = true;
    // Status text and link are parted: the words before the anchor become status1 without the
    // trailing space, and the anchor itself is a candidate for the link line.
    contact.status = "Your credit is too low <a href=http://example.com/buy>buy</a>";
    contact.endCause = 5;
    contact.rate = "Other <Telco> would have charged 0.09";
    sessions.slots[4] = contact;
    sessions.contacts["bert"] = "Bert Hahn";
    TScriptedSession click;
    click.kind = 3;
    click.aSide = "31205550123";
    click.bSide = "4930555";
    // One detail text fills two lines of the card. It is cut in front of "B-side:", so the first
    // part keeps its trailing space.
    click.detail = "A-side: 31205550123 B-side: 4930555";
    click.status = "Connecting...";
    sessions.slots[6] = click;

    for (int slot : {2, 4, 6})
        pane.AddCall(slot);
    EXPECT_EQ(3, pane.GetCallCount());
    EXPECT_STREQ("echo123", Card(2)->title) << "the echo test's own name before the call's";
    EXPECT_STREQ("Connected", Card(2)->status1);
    EXPECT_STREQ("18:00:01", Card(2)->time);
    EXPECT_STREQ("00:00:09", Card(2)->duration);
    EXPECT_STREQ("This call is FREE!", Card(2)->detail1);
    EXPECT_FALSE(Card(2)->held);

    EXPECT_STREQ("Bert Hahn (+4930555123)", Card(4)->title);
    EXPECT_STREQ("Your credit is too low", Card(4)->status1);
    EXPECT_FALSE(Card(4)->linkNeedsToken) << "line 6 holds the disclaimer, which needs no token";
    EXPECT_TRUE(Card(4)->held);
    // the rate line takes line 6; the provider's name is text, not markup
    EXPECT_STREQ("Other &lt;Telco&gt; would have charged 0.09 (<a "
                 "href=https://www.example.com/disclaimer/?username=anna&language=25966>Disclaimer</a>)",
                 Card(4)->linkLine);

    EXPECT_STREQ("Phone-to-phone (31205550123 to 4930555)", Card(6)->title);
    EXPECT_STREQ("A-side: 31205550123 ", Card(6)->detail1);
    EXPECT_STREQ("B-side: 4930555", Card(6)->detail2);

    // without the price comparison the end cause's link is a token link
    sessions.slots[4].rate = "";
    pane.RefreshCall(4);
    EXPECT_STREQ("<a href=http://example.com/buy>buy</a>", Card(4)->linkLine);
    EXPECT_TRUE(Card(4)->linkNeedsToken) << "end cause 5";
    CFakeTokens tokens;
    // The pane keeps using this local object until it is told otherwise, so the pointer is set
    // back to null before the object goes out of scope.
    pane.SetLinkTokens(&tokens);
    List().UpdateWindow();
    // The point x 76, y 165 is in the list's client coordinates and must fall on the link of card
    // 4. A change to the card layout moves the link, and this point with it.
    List().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(76, 88 + 77));
    EXPECT_EQ(1u, tokens.sent.size()) << "a click on the link asks for a token first";
    pane.SetLinkTokens(nullptr);

    // a status whose link went away takes the link line with it; the token flag stays
    sessions.slots[4].status = "On hold";
    pane.RefreshCall(4);
    EXPECT_STREQ("On hold", Card(4)->status1);
    EXPECT_STREQ("", Card(4)->linkLine);
    EXPECT_TRUE(Card(4)->linkNeedsToken);

    // a linked call's card is refreshed through the other party's id
    sessions.slots[9].otherId = 2;
    sessions.slots[2].status = "Transferred";
    pane.RefreshCall(9);
    EXPECT_STREQ("Transferred", Card(2)->status1);
    pane.RefreshCall(40); // no card: nothing
    pane.RemoveCall(6);
    EXPECT_FALSE(pane.ContainsCall(6));
    EXPECT_EQ(2, pane.GetCallIdAt(0));
    // Cards 2 and 4 are left at positions 0 and 1, so position 2 is past the end and gives -1.
    EXPECT_EQ(-1, pane.GetCallIdAt(2));
}

TEST_F(ActiveCallsPaneTest, HoldResumeAndTheCallMenu)
{
    for (int slot : {1, 2, 3}) {
        sessions.slots[slot].connected = true;
        pane.AddCall(slot);
    }
    sessions.slots[2].held = true;
    pane.ToggleHold(2);
    EXPECT_EQ((std::vector<std::string>{"hold 1", "hold 3", "resume 2"}), sessions.log)
        << "the others on hold first, then the held one resumed";

    sessions.log.clear();
    sessions.slots[3].starting = true;
    sessions.slots[3].connected = false;
    // The refusal comes before anything is sent: call 1 is not put on hold either, and the user
    // only gets the message.
    pane.ToggleHold(2);
    EXPECT_TRUE(sessions.log.empty());
    ASSERT_EQ(1u, host.log.size());
    EXPECT_EQ("message Sorry, you cannot resume a call while another call is being set-up.", host.log[0]);
    pane.ToggleHold(3);
    EXPECT_TRUE(sessions.log.empty()) << "a call being set up is not put on hold";
    pane.ToggleHold(1);
    // Call 1 was already sent "hold 1" above and is asked to hold again, not to resume. The double
    // records requests without changing the slot's held flag, so tests set that flag themselves.
    EXPECT_EQ(std::vector<std::string>{"hold 1"}, sessions.log);

    // The first five values after the name are written into the session; the last five say which
    // menu items must follow. End Call has no column because every row expects it.
    struct TCase
    {
        const char* name;
        bool ringing;
        int direction;
        bool connected, held, sub;
        bool answer, hold, checked, add, remove;
    };
    const TCase cases[] = {
        {"ringing in", true, 1, false, false, false, true, false, false, true, false},
        {"ringing out", true, 2, false, false, false, false, false, false, true, false},
        {"connected", false, 0, true, false, false, false, true, false, true, false},
        {"held in the conference", false, 0, true, true, true, false, true, true, false, true},
    };
    for (const TCase& c : cases) {
        TScriptedSession& s = sessions.slots[1];
        s.ringing = c.ringing;
        s.direction = c.direction;
        s.connected = c.connected;
        s.held = c.held;
        s.subSession = c.sub;
        Select({1});
        HMENU menu = pane.BuildCallMenu();
        ASSERT_NE(nullptr, menu) << c.name;
        // GetMenuState gives -1 for an id the menu does not have. All bits are set in that value,
        // so it would also pass a test for MF_CHECKED; the check mark is therefore read only after
        // has() succeeded.
        const auto has = [&](UINT id) { return ::GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1); };
        EXPECT_EQ(c.answer, has(ID_CALL_ANSWER)) << c.name;
        EXPECT_TRUE(has(ID_CALL_END)) << c.name;
        EXPECT_EQ(c.hold, has(ID_CALL_HOLD)) << c.name;
        EXPECT_EQ(c.checked,
                  has(ID_CALL_HOLD) && (::GetMenuState(menu, ID_CALL_HOLD, MF_BYCOMMAND) & MF_CHECKED))
            << c.name;
        EXPECT_EQ(c.add, has(ID_CALL_ADD_CONFERENCE)) << c.name;
        EXPECT_EQ(c.remove, has(ID_CALL_REMOVE_CONFERENCE)) << c.name;
        ::DestroyMenu(menu);
    }
    Select({1, 2});
    EXPECT_EQ(nullptr, pane.BuildCallMenu());
    pane.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane.m_hWnd), MAKELPARAM(100, 100));
    EXPECT_EQ("pane menu", host.log.back()) << "two cards: the main window's menu";
}

TEST_F(ActiveCallsPaneTest, CommandsOnTheSelection)
{
    for (int slot : {1, 2, 3, 4}) {
        // A default session is enough here: the call is neither ringing nor connected, but it
        // counts as active.
        sessions.slots[slot];
        pane.AddCall(slot);
    }
    // the kernel's notice removes a card while End Call walks the selection
    sessions.onEnd = [&](int slot) { pane.RemoveCall(slot); };
    Select({1, 3, 4});
    pane.SendMessage(WM_COMMAND, ID_CALL_END);
    const std::string text = " Call ended through popup in activecalls window 1 8000";
    EXPECT_EQ((std::vector<std::string>{"end 1" + text, "end 3" + text, "end 4" + text}), sessions.log);
    EXPECT_EQ(1, pane.GetCallCount());

    for (int slot : {1, 3, 4})
        pane.AddCall(slot);
    sessions.onEnd = nullptr;
    sessions.log.clear();
    Select({2, 4});
    pane.SendMessage(WM_COMMAND, ID_CALL_ADD_CONFERENCE);
    EXPECT_EQ((std::vector<std::string>{"add 2", "add 4"}), sessions.log) << "no connected call";
    sessions.log.clear();
    sessions.slots[3].connected = true;
    Select({3, 4});
    pane.SendMessage(WM_COMMAND, ID_CALL_ADD_CONFERENCE);
    EXPECT_EQ((std::vector<std::string>{"add 3", "add 4"}), sessions.log) << "the connected call once, first";
    sessions.log.clear();
    pane.SendMessage(WM_COMMAND, ID_CALL_REMOVE_CONFERENCE);
    EXPECT_EQ((std::vector<std::string>{"remove 3", "remove 4"}), sessions.log);

    // answering: the selected call when it rings in, else the first that does
    sessions.slots[4].ringing = true;
    sessions.slots[4].direction = 1;
    sessions.slots[1].ringing = true;
    sessions.slots[1].direction = 2;
    Select({3});
    EXPECT_EQ(4, pane.FindAnswerableCall());
    Select({4});
    pane.SendMessage(WM_COMMAND, ID_CALL_ANSWER);
    // Answering is asked of the main window, so it appears in host.log and not among the session
    // requests.
    EXPECT_EQ((std::vector<std::string>{"answer 4"}), host.log);
    EXPECT_EQ(4, pane.CountActiveCalls());
    sessions.slots[2].active = false;
    // Position 0 is slot 2. It alone kept its card when End Call ran, and the others were added
    // again behind it.
    EXPECT_FALSE(pane.IsCallActiveAt(0));
    EXPECT_TRUE(pane.HasActiveSelectedCall());

    // telephone calls without a name take a phone contact's name
    sessions.slots[1].callType = 2;
    sessions.slots[1].number = "+31205550123";
    sessions.slots[3].callType = 1;
    sessions.slots[3].number = "+4930555";
    sessions.slots[4].callType = 4;
    sessions.slots[4].number = "+31205550123";
    sessions.numbers["+31205550123"] = {"Anna Berg", 2};
    sessions.numbers["+4930555"] = {"bert", 1};
    sessions.log.clear();
    pane.RefreshPartnerNames();
    EXPECT_EQ(std::vector<std::string>{"name 1 Anna Berg"}, sessions.log);
}

TEST_F(ActiveCallsPaneTest, LevelMetersFollowTheConnectedCall)
{
    // shown without a call: one tick puts the floor up, then the meters' timer sleeps
    clock.Advance(100);
    EXPECT_FALSE(clock.IsSet(pane.m_hWnd, CChildDlgActiveCalls::kLevelTimer));
    pane.AddCall(1);
    ASSERT_TRUE(pane.GetSkinControl("SpeakerLevel") && pane.GetSkinControl("MicLevel"));
    // A reference into the double's slot, so each later change is what the meters read at their
    // next tick.
    TScriptedSession& call = sessions.slots[1];
    call.connected = true;
    call.hasLevels = true;
    // Truncation drops the fraction: -12.8 becomes -12 and -33.6 becomes -33. Rounding down would
    // give -13 and -34.
    call.levels[1] = -12.8f;
    call.levels[3] = -33.6f;
    clock.Advance(100);
    EXPECT_EQ(100u, clock.Period(pane.m_hWnd, CChildDlgActiveCalls::kLevelTimer));
    EXPECT_DOUBLE_EQ(-33, pane.GetSpeakerLevel()) << "the fourth level, truncated toward zero";
    EXPECT_DOUBLE_EQ(-12, pane.GetMicLevel()) << "the second";
    call.active = false;
    clock.Advance(100);
    EXPECT_DOUBLE_EQ(-70, pane.GetMicLevel()) << "no active call: the floor";
    EXPECT_TRUE(clock.IsSet(pane.m_hWnd, CChildDlgActiveCalls::kLevelTimer)) << "a listed call is followed";
    call.active = true;
    // This tick brings the levels back before the call is removed. The removal is followed by
    // another tick, since it is the tick that finds no call and stops the timer.
    clock.Advance(100);
    pane.RemoveCall(1);
    clock.Advance(100);
    EXPECT_FALSE(clock.IsSet(pane.m_hWnd, CChildDlgActiveCalls::kLevelTimer)) << "no call left";
    // the last call went while the pane was hidden: shown again, it shows the floor
    pane.AddCall(1);
    clock.Advance(100);
    pane.ShowWindow(SW_HIDE);
    pane.RemoveCall(1);
    call.connected = false;
    clock.Advance(100);
    // The hidden pane keeps its last value, -12, although its call is gone. Only the first tick
    // after it is shown again writes the floor, and the timer then stops.
    EXPECT_DOUBLE_EQ(-12, pane.GetMicLevel());
    pane.ShowWindow(SW_SHOW);
    clock.Advance(100);
    EXPECT_DOUBLE_EQ(-70, pane.GetMicLevel());
    EXPECT_FALSE(clock.IsSet(pane.m_hWnd, CChildDlgActiveCalls::kLevelTimer));
}

TEST_F(ActiveCallsPaneTest, ADoubleClickHoldsAndTheSliderSetsTheVolume)
{
    sessions.slots[1].connected = true;
    pane.AddCall(1);
    pane.AddCall(2);
    List().UpdateWindow();
    POINT at{100, 20};
    ::ClientToScreen(List().m_hWnd, &at);
    // Real mouse input goes to whichever window lies under the cursor, so the frame has to be in
    // front before the clicks are made.
    testing_gui::BringToFront(parent.m_hWnd);
    ::SetCursorPos(at.x, at.y);
    // Two presses at one spot without a pause, so that Windows turns them into a double click. The
    // input is only queued here and reaches the list while PumpUntil runs messages.
    for (int i = 0; i < 2; ++i) {
        ::mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        ::mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    }
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !sessions.log.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"hold 1"}, sessions.log);

    CWnd* slider = pane.GetSkinControl("ActiveCalls.Volume");
    ASSERT_NE(nullptr, slider);
    // With the range at 0 to 100, one press of the right arrow is one step, which the main window
    // receives as "volume 1". The key goes to the window with the focus, hence SetFocus first.
    slider->SendMessage(TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    slider->SetFocus();
    testing_gui::PressKey(VK_RIGHT);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !host.log.empty(); }));
    EXPECT_EQ("volume 1", host.log.back());

    pane.SendMessage(CChildDlgActiveCalls::kOpenDisclaimer);
    EXPECT_EQ("open https://www.example.com/disclaimer/?username=anna&language=25966", host.log.back());
    ::SetCursorPos(1000, 740);
}

TEST_F(ActiveCallsPaneTest, KeysGoToTheMainWindowFirst)
{
    pane.AddCall(1);
    std::vector<WPARAM> offered;
    host.dialKeys = [&](MSG* m) {
        offered.push_back(m->wParam);
        return m->wParam == '5';
    };
    // The message is built by hand and given straight to PreTranslateMessage, so the result does
    // not depend on the focus or the message queue.
    MSG key{pane.GetList()->m_hWnd, WM_KEYDOWN, '5', 0, 0, {}};
    EXPECT_TRUE(pane.PreTranslateMessage(&key)) << "a dial key the main window took";
    EXPECT_EQ(0, pane.GetSelectedCount());
    key.wParam = VK_DOWN;
    pane.PreTranslateMessage(&key);
    EXPECT_EQ(1, pane.GetSelectedCount()) << "a key the main window left reaches the list";
    MSG up{pane.GetList()->m_hWnd, WM_KEYUP, '5', 0, 0, {}};
    pane.PreTranslateMessage(&up);
    EXPECT_EQ((std::vector<WPARAM>{'5', VK_DOWN}), offered) << "key presses only";

    // shown while another window of the program is in front: the list takes the keys
    pane.ShowWindow(SW_HIDE);
    ::SetFocus(nullptr);
    host.foreground = true;
    pane.ShowWindow(SW_SHOW);
    EXPECT_EQ(pane.GetList()->m_hWnd, ::GetFocus());

    // Enter, Esc and WM_CLOSE leave the pane as it is
    pane.SendMessage(WM_COMMAND, IDOK);
    pane.SendMessage(WM_COMMAND, IDCANCEL);
    pane.SendMessage(WM_CLOSE);
    EXPECT_TRUE(::IsWindow(pane.m_hWnd));
    EXPECT_TRUE(pane.IsWindowVisible());
}

TEST_F(ActiveCallsPaneTest, CapturesOfAnIncomingAHeldAndAConnectedCall)
{
    const struct
    {
        const char* capture;
        const char* status;
        const char* duration;
        bool held;
    } states[] = {{"active_calls_incoming", "Incoming call...", "", false},
                  {"active_calls_connected", "Connected", "00:04:12", false},
                  {"active_calls_held", "On hold", "00:11:40", true}};
    for (const auto& s : states) {
        TScriptedSession call;
        call.callType = 1;
        call.number = "+31205550123";
        call.name = "Anna Berg";
        call.status = s.status;
        call.duration = s.duration;
        call.time = "18:02:11";
        call.detail = "0.021 EUR / Minute";
        call.held = s.held;
        sessions.slots[3] = call;
        // Removing and adding the card builds it from the new session alone. In the first round
        // there is no card yet, and the removal must do nothing.
        pane.RemoveCall(3);
        pane.AddCall(3);
        // Paints the pane and its child windows before the call returns; messages posted meanwhile
        // are handled next, so the capture does not catch a half-drawn state.
        pane.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string path = testing_gui::CaptureWindow(parent.m_hWnd, s.capture);
        ASSERT_FALSE(path.empty());
        // The reference path is relative, so the test has to run from the directory that contains
        // panes.
        const auto result = testing_gui::CompareWithReference(
            path, std::string("panes/tests/references/") + s.capture + ".png", 3.0);
        // Checked before the pixel count, because a count of 0 says nothing if no comparison took
        // place.
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << s.capture << ": " << result.message;
    }
}

} // namespace
