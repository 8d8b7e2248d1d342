// The direct call pane: the own number at log-on
// from the profile, the flagged own numbers and the caller id; log-off and
// log-on; real typing into both fields; one charge request per change of the
// numbers and the answer's paths; the buttons; the own-number dialog driven
// by real keys; captures of both.
#include "framework/Controls.h"
#include "kernel/KernelTexts.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/tests/CallSessionsDouble.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace callpanes_test;

namespace {

// Runs the pane as a child of a borderless popup and checks it from outside, with a scripted
// session object and a recording host standing in for the rest of the program. Control goes in as
// window messages, hand-built or typed; results are read back from the pane's getters, the host's
// log and profile, and the requests the sessions recorded. A test first fills the doubles and then
// sends the log-on state, because the pane picks its own number from them at that moment. The
// number dialog is tested without this fixture, inside its own modal loop.
class DirectCallPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTranslatedTextLoader(&LoadFromResources);
        // A popup without a border has a client area as large as its window, so it can later be
        // cut to the pane's exact size. The + 1 is the Win32 convention for passing a system
        // colour index as a class brush.
        ASSERT_TRUE(parent.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
            "Direct call", WS_POPUP | WS_VISIBLE, 60, 60, 300, 300, nullptr, nullptr));
        ASSERT_TRUE(pane.Create(&parent));
        CRect size;
        pane.GetWindowRect(&size);
        // Shrinks the parent to the pane, so that a capture of the parent shows the pane without a
        // margin.
        parent.SetWindowPos(nullptr, 0, 0, size.Width(), size.Height(), SWP_NOMOVE | SWP_NOZORDER);
        pane.ShowWindow(SW_SHOW);
        ::SetCursorPos(1000, 740);
    }
    void TearDown() override
    {
        // The child goes before its parent, since destroying the parent would take the pane's
        // window down with it.
        pane.DestroyWindow();
        parent.DestroyWindow();
        SetTranslatedTextLoader(nullptr);
        CWnd::DeleteTempMaps();
    }
    // State 3 acts as the log-on, state 4 as the log-off. SendMessage returns after the pane has
    // handled it, so callers can check the result without pumping.
    void LogOn() { pane.SendMessage(CChildDlgDirectCall::kConnectionState, 3); }
    // Reads the entries in list order, so comparing the result checks the order as well as the
    // content.
    std::vector<std::string> ComboItems()
    {
        std::vector<std::string> items;
        auto* combo = static_cast<CComboBox*>(pane.GetDlgItem(IDC_DIRECT_OWN_NUMBER));
        for (int i = 0; i < combo->GetCount(); ++i) {
            CString text;
            combo->GetLBText(i, text);
            items.emplace_back(text.GetString());
        }
        return items;
    }
    std::string Cli() { return host.profile["Click2Call\\anna/Cli"]; }
    bool CallEnabled() { return pane.GetDlgItem(IDC_DIRECT_CALL)->IsWindowEnabled() != FALSE; }
    // Hands the pane a mouse move over the call button through PreTranslateMessage, the path on
    // which it asks for the charge. The real cursor is not involved, so the number of hovers is
    // exact.
    void HoverCall()
    {
        MSG msg{};
        msg.hwnd = pane.GetDlgItem(IDC_DIRECT_CALL)->m_hWnd;
        msg.message = WM_MOUSEMOVE;
        pane.PreTranslateMessage(&msg);
    }

    CScriptedSessions sessions;
    CRecordingHost host;
    CWnd parent;
    // Declared last because it is built from host and sessions: they exist before it and are
    // destroyed after it.
    CChildDlgDirectCall pane{host, sessions};
};

TEST_F(DirectCallPaneTest, TheOwnNumberAtLogOn)
{
    EXPECT_EQ(1u, sessions.listeners.size()) << "connection states come to the pane";
    struct TCase
    {
        const char* name;
        const char* cli;
        const char* callerId;
        // One flag for the number at the same index in host.numbers.
        bool flags[3];
        const char* own;
        // The expected list runs from the highest index down. A flag covers both spellings of a
        // number: with {true, false, false} only +31205550123 is flagged, yet 0031205550123 is
        // offered too.
        std::vector<std::string> combo;
    };
    const TCase cases[] = {
        {"first log-on: the first flagged number",
         "",
         "",
         {false, true, true},
         "+4930555123",
         {"0031205550123", "+4930555123", "+31205550123"}},
        {"nothing flagged: nothing offered", "", "", {false, false, false}, "", {}},
        {"a caller id found in the list",
         "",
         "+4930555123",
         {false, true, true},
         "+4930555123",
         {"0031205550123", "+4930555123", "+31205550123"}},
        {"a caller id missing from the list keeps the profile's number",
         "+441234",
         "+3399",
         {true, true, false},
         "+441234",
         {"0031205550123", "+4930555123", "+31205550123"}},
        {"without a caller id the first flagged number wins",
         "+441234",
         "",
         {true, false, false},
         "+31205550123",
         {"0031205550123", "+31205550123"}},
    };
    // All cases share one pane with no log-off between them, so each log-on has to rebuild the
    // list: the second case expects it empty right after the first one filled it with three
    // entries.
    for (const TCase& c : cases) {
        host.profile.clear();
        host.profile["Click2Call\\anna/Cli"] = c.cli;
        host.numbers[0] = "+31205550123";
        host.numbers[1] = "+4930555123";
        host.numbers[2] = "0031205550123"; // the first number again, in another form
        for (int i = 0; i < 3; ++i)
            host.flagged[i] = c.flags[i];
        sessions.callerId = c.callerId;
        LogOn();
        EXPECT_STREQ(c.own, pane.GetOwnNumber()) << c.name;
        EXPECT_EQ(c.combo, ComboItems()) << c.name;
        EXPECT_EQ(c.own, Cli()) << c.name << ": written back";
    }
}

TEST_F(DirectCallPaneTest, LogOffDeactivatesAndLogOnRestores)
{
    host.profile["Click2Call\\anna/Cli"] = "+441234";
    sessions.callerId = "+3399";
    sessions.loggedOn = false;
    // The destination alone does not enable the button; the session must be logged on as well.
    pane.SetDestination("+4930555123");
    EXPECT_FALSE(CallEnabled()) << "not logged on yet";
    sessions.loggedOn = true;
    LogOn();
    // The caller id +3399 is not among the offered numbers, so the profile's number stays.
    EXPECT_STREQ("+441234", pane.GetOwnNumber());
    EXPECT_TRUE(CallEnabled());
    // sessions.loggedOn remains true here, so it is the state message that empties the own number
    // and disables the button.
    pane.SendMessage(CChildDlgDirectCall::kConnectionState, 4);
    EXPECT_STREQ("", pane.GetOwnNumber());
    EXPECT_FALSE(CallEnabled());
    EXPECT_EQ("", testing_gui::WindowText(pane.GetDlgItem(IDC_DIRECT_OWN_NUMBER)->m_hWnd));
    // The number can come back because emptying the field at log-off must not be stored as a
    // change of the own number.
    LogOn();
    EXPECT_STREQ("+441234", pane.GetOwnNumber());
    EXPECT_STREQ("+4930555123", pane.GetDestination()) << "the destination stays in the pane";
}

TEST_F(DirectCallPaneTest, TypingAndTheButtons)
{
    LogOn();
    HWND destination = pane.GetDlgItem(IDC_DIRECT_DESTINATION)->m_hWnd;
    // The click gives the field the focus; the typed keys go to whichever window has it.
    testing_gui::Click(destination, POINT{10, 5});
    testing_gui::TypeText("+4930");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return pane.GetDestination() == CString("+4930"); }));
    EXPECT_TRUE(CallEnabled());
    // Five backspaces for the five characters of "+4930".
    for (int i = 0; i < 5; ++i)
        testing_gui::PressKey(VK_BACK);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return pane.GetDestination().IsEmpty(); }));
    EXPECT_FALSE(CallEnabled()) << "an empty destination";

    // every change of the own number is written at once
    host.log.clear();
    HWND combo = pane.GetDlgItem(IDC_DIRECT_OWN_NUMBER)->m_hWnd;
    // The combo box's edit field is a child window of its own, and that is where the keys must go.
    HWND comboEdit = ::GetWindow(combo, GW_CHILD);
    ASSERT_NE(nullptr, comboEdit);
    testing_gui::Click(comboEdit, POINT{10, 5});
    testing_gui::TypeText("+31");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Cli() == "+31"; }));
    EXPECT_EQ((std::vector<std::string>{"write +", "write +3", "write +31"}), host.log);

    // a number picked in the contacts dialog arrives as a heap text
    pane.SendMessage(CChildDlgDirectCall::kNumberPicked, 0,
                     reinterpret_cast<LPARAM>(new CString("+4930555")));
    // The test never frees the text it sent: ownership passes to the pane with the message.
    EXPECT_STREQ("+4930555", pane.GetDestination());
    EXPECT_TRUE(CallEnabled());
    host.log.clear();
    testing_gui::Click(pane.GetDlgItem(IDC_DIRECT_CALL)->m_hWnd, POINT{20, 8});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !host.log.empty(); }));
    EXPECT_EQ("direct call +4930555", host.log.back());
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_HELP, BN_CLICKED),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_HELP)->m_hWnd));
    EXPECT_EQ("open https://www.example.com/directcall", host.log.back());
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_PHONEBOOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_PHONEBOOK)->m_hWnd));
    EXPECT_EQ("phonebook", host.log.back());
    ::SetCursorPos(1000, 740);
}

TEST_F(DirectCallPaneTest, OneChargeRequestPerChangeAndItsAnswer)
{
    host.profile["Click2Call\\anna/Cli"] = "+441234";
    sessions.callerId = "+3399";
    // Makes the destination a known contact, which the request below reports with its last word.
    sessions.numbers["+4930555123"] = {"bert", 1};
    LogOn();
    pane.SetDestination("+4930555123");
    // The notification itself counts as a change of the numbers and allows one new request; later
    // steps send it again with the text unchanged.
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_DESTINATION, EN_CHANGE),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_DESTINATION)->m_hWnd));
    HoverCall();
    HoverCall();
    ASSERT_EQ(std::vector<std::string>{"528 +441234 +4930555123 contact"}, sessions.chargeRequests);
    // Read after the request, this is the id of the request just made: the answer carrying it is
    // accepted below, the one carrying an id one lower is not.
    const uint16_t transaction = sessions.nextTransaction;
    HWND call = pane.GetDlgItem(IDC_DIRECT_CALL)->m_hWnd;

    // The outcome travels in the low word of wParam, the transaction in the high word, and the
    // answer, which may be null, in lParam.
    const auto answer = [&](uint16_t t, int outcome, TChargeAnswer* a) {
        pane.SendMessage(CChildDlgDirectCall::kChargeAnswer, MAKEWPARAM(outcome, t),
                         reinterpret_cast<LPARAM>(a));
    };
    auto* late = new TChargeAnswer;
    // Filled exactly like the valid answer further down, so nothing but the transaction id can
    // cause its rejection.
    late->type = 134;
    late->result = 1;
    late->hasCharge = true;
    answer(uint16_t(transaction - 1), 0, late);
    EXPECT_EQ(1, sessions.released) << "another transaction's answer is only released";
    EXPECT_STREQ("", pane.ToolTipFor(call));

    auto* charge = new TChargeAnswer;
    charge->type = 134;
    charge->result = 1;
    charge->hasCharge = true;
    answer(transaction, 0, charge);
    EXPECT_EQ(2, sessions.released);
    // One entry: the accepted answer ends its transaction, while the late one before it cancelled
    // nothing.
    EXPECT_EQ(std::vector<uint16_t>{transaction}, sessions.cancelled);
    EXPECT_STREQ("This call is FREE!", pane.ToolTipFor(call));
    EXPECT_STREQ("", pane.ToolTipFor(pane.GetDlgItem(IDC_DIRECT_OWN_NUMBER)->m_hWnd))
        << "other tools: nothing";
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = parent.m_hWnd; // the tool-tip window in real life
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(call);
    info.hdr.code = TTN_GETDISPINFOA;
    // With this flag idFrom holds the tool's window handle instead of a number.
    info.uFlags = TTF_IDISHWND;
    pane.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    // The text is read after the handler has returned, so the pane must keep it in storage that
    // outlives the call.
    ASSERT_NE(nullptr, info.lpszText);
    EXPECT_STREQ("This call is FREE!", info.lpszText);

    // a changed number asks again; a failed answer leaves no tip
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_DESTINATION, EN_CHANGE),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_DESTINATION)->m_hWnd));
    HoverCall();
    EXPECT_EQ(2u, sessions.chargeRequests.size());
    // The old tip is gone as soon as the new request is out, so a charge for the previous numbers
    // is not shown while waiting.
    EXPECT_STREQ("", pane.GetChargeText());
    // A failure brings no answer object, so the outcome must be checked before the pointer is
    // used. The transaction is still cancelled, the second one in the list.
    answer(sessions.nextTransaction, 1, nullptr);
    EXPECT_EQ(2u, sessions.cancelled.size());
    EXPECT_STREQ("", pane.ToolTipFor(call));

    // charge information switched off: no request, no tip
    sessions.chargeInfo = false;
    // Without this change the hover would send nothing anyway, and the check would not prove that
    // the switch works.
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_DESTINATION, EN_CHANGE),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_DESTINATION)->m_hWnd));
    HoverCall();
    EXPECT_EQ(2u, sessions.chargeRequests.size());
}

TEST_F(DirectCallPaneTest, EnterInTheOwnNumberIsSwallowed)
{
    LogOn();
    int offered = 0;
    // Returning false means the main window did not take the key, which leaves the decision to the
    // pane.
    host.dialKeys = [&](MSG*) {
        ++offered;
        return false;
    };
    HWND combo = pane.GetDlgItem(IDC_DIRECT_OWN_NUMBER)->m_hWnd;
    // Addressed to the combo's edit child, since that is the window with the focus when a user
    // presses Enter there.
    MSG enter{::GetWindow(combo, GW_CHILD), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(pane.PreTranslateMessage(&enter));
    EXPECT_EQ(1, offered) << "offered to the main window first";
    // Enter and Escape reach a dialog as these two commands, whose default handling ends it; the
    // pane has to stay.
    pane.SendMessage(WM_COMMAND, IDOK);
    pane.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(::IsWindow(pane.m_hWnd));
}

TEST_F(DirectCallPaneTest, CaptureLoggedOn)
{
    host.numbers[0] = "+31205550123";
    host.flagged[0] = true;
    LogOn();
    pane.SetDestination("+4930555123");
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIRECT_DESTINATION, EN_CHANGE),
                     reinterpret_cast<LPARAM>(pane.GetDlgItem(IDC_DIRECT_DESTINATION)->m_hWnd));
    // Paints the pane and its children at once, so the capture does not depend on paint messages
    // still waiting.
    pane.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string path = testing_gui::CaptureWindow(parent.m_hWnd, "direct_call");
    ASSERT_FALSE(path.empty());
    const auto result =
        testing_gui::CompareWithReference(path, "panes/tests/references/direct_call.png", 3.0);
    // A comparison that could not run fails the test instead of passing as a match.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(DirectCallNumberDlgTest, AskedForTheOwnNumber)
{
    CDirectCallNumberDlg dialog;
    std::string capture;
    // DoModal blocks until the dialog closes, so the typing is set up beforehand and runs from the
    // watch. "#32770" is the window class of system dialogs.
    testing_gui::WindowWatch watch("#32770", [&](HWND window) {
        testing_gui::BringToFront(window);
        testing_gui::TypeText("+31205550123");
        // Waits until the whole number has arrived in the field; otherwise the capture could show
        // only part of it.
        testing_gui::PumpUntil([&] {
            return testing_gui::WindowText(::GetDlgItem(window, IDC_DIRECT_NUMBER_EDIT)) == "+31205550123";
        });
        capture = testing_gui::CaptureWindow(window, "direct_call_number");
        testing_gui::PressKey(VK_RETURN);
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    // Read once the dialog's window is gone, so OK must have copied the field into the member.
    EXPECT_STREQ("+31205550123", dialog.m_number);
    ASSERT_FALSE(capture.empty());
    const auto result =
        testing_gui::CompareWithReference(capture, "panes/tests/references/direct_call_number.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
