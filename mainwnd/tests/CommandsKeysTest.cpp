// The main window's keys: the key pad table, real keys typed into the window,
// keys relayed by outside programs, the system-wide hot keys and the call
// buttons' guard; and the options command that changes them.
#include <gtest/gtest.h>

#include <windows.h>

#include "dialogs/options/OptionsApply.h"
#include "framework/WinThread.h"
#include "mainwnd/DialKeys.h"
#include "mainwnd/MainWindowRes.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/TempFolder.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"
#include "panes/ContactListCtrl.h"
#include "skin/HistoryListCtrl.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// One row of either table: the key given to the decoder and the TDialKey fields expected back. The
// relayed loop does not read shift, so its rows leave it false.
struct TCase
{
    uint32_t key;
    bool shift;
    EDialKeyAction action;
    // The text and the sound of a key are separate: Backspace has no character but sounds '-', a
    // relayed 'a' has a character but no tone. A 0 stands for none.
    char character, tone;
};

TEST(CommandsKeys, TheKeyPadTable)
{
    using A = EDialKeyAction;
    // The window's codes are virtual keys, so Shift decides the meaning on the digit row: '3'
    // becomes '#' and '8' becomes '*'. The numeric pad's 3 stays 3 with Shift, and Delete is left
    // for whichever view has the focus.
    const TCase window[] = {
        {'3', false, A::Append, '3', '3'},       {'3', true, A::Append, '#', '#'},
        {'8', true, A::Append, '*', '*'},        {VK_NUMPAD3, false, A::Append, '3', '3'},
        {VK_NUMPAD3, true, A::Append, '3', '3'}, {VK_MULTIPLY, false, A::Append, '*', '*'},
        {VK_BACK, false, A::DeleteLast, 0, '-'}, {VK_RETURN, false, A::Call, 0, 0},
        {VK_ESCAPE, false, A::HangUp, 0, 0},     {'A', false, A::None, 0, 0},
        {VK_DELETE, false, A::None, 0, 0},
    };
    for (const TCase& c : window) {
        SCOPED_TRACE(std::to_string(c.key) + (c.shift ? " with Shift" : ""));
        const TDialKey key = DecodeWindowKey(c.key, c.shift);
        EXPECT_EQ(c.action, key.action);
        EXPECT_EQ(c.character, key.character);
        EXPECT_EQ(c.tone, key.tone);
    }
    // Relayed codes are read as characters, not as virtual keys: 'a' is 0x61, the same value as
    // VK_NUMPAD1, yet it appends the letter. Letters carry no tone, '#' is ignored, and Delete
    // removes the last character here although the window's own table ignores it.
    const TCase relayed[] = {
        {'7', false, A::Append, '7', '7'},       {'*', false, A::Append, '*', '*'},
        {'a', false, A::Append, 'a', 0},         {'Z', false, A::Append, 'Z', 0},
        {VK_BACK, false, A::DeleteLast, 0, '-'}, {VK_DELETE, false, A::DeleteLast, 0, 0},
        {VK_RETURN, false, A::Call, 0, 0},       {'#', false, A::None, 0, 0},
    };
    for (const TCase& c : relayed) {
        SCOPED_TRACE(c.key);
        const TDialKey key = DecodeRelayedKey(c.key);
        EXPECT_EQ(c.action, key.action);
        EXPECT_EQ(c.character, key.character);
        EXPECT_EQ(c.tone, key.tone);
    }
    // The clipboard's text is cut at its first line end, whether that is CR LF or a bare LF, so a
    // copied paragraph cannot put line breaks into the number.
    EXPECT_EQ("+31 20 555", std::string(DialTextFromClipboard("+31 20 555\r\nsecond\nthird").GetString()));
    EXPECT_EQ("alice", std::string(DialTextFromClipboard("alice\nbob").GetString()));
    // 200 fives come back as 128: a longer line is cut, not refused.
    const std::string longLine(200, '5');
    EXPECT_EQ(std::string(128, '5'), std::string(DialTextFromClipboard(longLine.c_str()).GetString()));
}

// Whether a combination is held (by the window): another registration of it fails.
bool Taken(UINT modifiers, UINT key)
{
    // With a null window the probe belongs to this thread. Failure for any reason counts as held,
    // so a combination used by another running program also reads as taken.
    if (!RegisterHotKey(nullptr, 0xB00, modifiers, key))
        return true;
    // The probe has to be released at once, otherwise the next call for the same combination would
    // find this one and report it as taken.
    UnregisterHotKey(nullptr, 0xB00);
    return false;
}

// What the hooks write down in place of real calls and sounds, in the order it happened. A test
// that looks at several steps clears a member, or assigns a fresh TCallLog, between them.
struct TCallLog
{
    std::vector<std::string> started; // "mode:number" with "+c2c" for a click-to-call
    std::vector<int32_t> answered;
    // Entries have the form "reason/cause", for example "Onhook button pressed/1".
    std::vector<std::string> ended;
    std::string tones;
};

// Gives each test its own settings in the registry, a log instead of real calls, and a clock and a
// ringing call that the test sets by hand.
class CommandsKeysWindow : public ::testing::Test
{
protected:
    // The process id keeps two runs at the same time from sharing, and deleting, one another's
    // settings.
    std::string m_key = "Software\\BrivoraMainTests\\Keys" + std::to_string(GetCurrentProcessId());
    // Has to stay below m_key: members are initialised in the order of their declaration, and this
    // one reads the key's text.
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    TCallLog m_log;
    // The clock the window sees through the tickCount hook. It moves when a test adds to it, so
    // the guard's 2000 ms are crossed without waiting.
    uint32_t m_tick = 10000;
    // The slot that ringingCall reports; -1 means that no call rings.
    int32_t m_ringing = -1;

    void SetUp() override
    {
        // The tests build their window in the body, after SetUp, so these values are in the
        // profile before the window exists.
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 50);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }
    // Removes the key with everything the window saved under it, so the next test starts from the
    // defaults again.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    void Hook(CTalvaneDlg& window)
    {
        // The lambdas below hold the fixture's address and read its members when they are called.
        // A test can therefore change m_ringing or m_tick after hooking; the window is a local of
        // the test body and so ends before the fixture.
        auto& h = window.Commands().Hooks();
        // The number in front is the request's target as an integer. Target 0 with the address
        // 12#3 is logged as "0:12#3", and a phone-to-phone request gets "+c2c" at its end.
        h.startCall = [this](const TCallRequest& request) {
            m_log.started.push_back(std::to_string(int(request.target)) + ":" + request.address.GetString() +
                                    (request.phoneToPhone ? "+c2c" : ""));
        };
        h.answerCall = [this](int32_t slot) { m_log.answered.push_back(slot); };
        h.endCall = [this](const char* reason, int32_t cause) {
            m_log.ended.push_back(std::string(reason) + "/" + std::to_string(cause));
        };
        h.ringingCall = [this] { return m_ringing; };
        h.playKeyTone = [this](char tone) { m_log.tones += tone; };
        h.tickCount = [this] { return m_tick; };
    }
    // The program's loop: every message through the window's filter first.
    static void PumpThrough(CTalvaneDlg& window, unsigned ms)
    {
        // Real milliseconds: m_tick stands still while the messages are pumped, so waiting here
        // does not use up the guard's time.
        const DWORD end = GetTickCount() + ms;
        MSG msg;
        do {
            // A message the filter has handled is neither translated nor dispatched, so a dial key
            // taken here produces no character message for the focused control as well.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!window.PreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            Sleep(10);
        } while (GetTickCount() < end);
    }
    // As the program's own loop: the focused window and its parents see a
    // message before the window does.
    static void PumpProgramLoop(unsigned ms)
    {
        const DWORD end = GetTickCount() + ms;
        MSG msg;
        do {
            // AfxPreTranslateMessage begins at the window the message is for and goes up through
            // its parents, so a pane can keep a key before the main window sees it. PumpThrough
            // skips that step.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (!AfxPreTranslateMessage(&msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            Sleep(10);
        } while (GetTickCount() < end);
    }
};

// Real key presses go through the window's filter into the info box, the tone hook and the call
// commands, with the clock moved by hand to get past the guard.
TEST_F(CommandsKeysWindow, RealKeysDialFromTheWindow)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // the buttons are enabled and disabled by hand here, not by the calls
    window.KillTimer(main_ids::kTimerCallButtons);
    // The kernel's log-on event. Its message object is allocated here and goes along with the
    // event; the test keeps no pointer to it.
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    // Real key input goes to the foreground window, so without this the keys would end up in some
    // other program and the test could say nothing.
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    window.SetFocus();
    // The box grows as 1, 12, 12# (Shift+3), 12#3 (numeric pad), 12#39, and Backspace takes it
    // back to 12#3. The tones keep the whole history, the '-' of the Backspace included.
    for (WORD key : {WORD('1'), WORD('2')})
        testing_gui::PressKey(key);
    testing_gui::PressKey('3', true);
    testing_gui::PressKey(VK_NUMPAD3);
    testing_gui::PressKey('9');
    testing_gui::PressKey(VK_BACK);
    PumpThrough(window, 600);
    EXPECT_EQ("12#3", std::string(window.Commands().GetInfoComboText().GetString()));
    EXPECT_EQ("12#39-", m_log.tones);

    // the call button's guard holds the first 2000 ms after the window's start
    testing_gui::PressKey(VK_RETURN);
    PumpThrough(window, 300);
    EXPECT_TRUE(m_log.started.empty());
    // The clock goes from 10000 to 12500, which is past the 2000 ms counted from the window's
    // start, so the same Enter is now accepted.
    m_tick += 2500;
    testing_gui::PressKey(VK_RETURN);
    PumpThrough(window, 400);
    EXPECT_EQ((std::vector<std::string>{"0:12#3"}), m_log.started);
    // Escape hangs up only through an enabled hang-up button
    window.GetDlgItem(IDC_MAIN_ONHOOK)->EnableWindow(FALSE);
    window.SetFocus();
    testing_gui::PressKey(VK_ESCAPE);
    PumpThrough(window, 300);
    EXPECT_TRUE(m_log.ended.empty());
    window.GetDlgItem(IDC_MAIN_ONHOOK)->EnableWindow(TRUE);
    window.SetFocus();
    testing_gui::PressKey(VK_ESCAPE);
    PumpThrough(window, 300);
    EXPECT_EQ((std::vector<std::string>{"Onhook button pressed/1"}), m_log.ended);
    // Escape in a dialog normally arrives as IDCANCEL, which closes it. The key has to be used up
    // by the hang-up command before the dialog handling gets it.
    EXPECT_TRUE(window.IsWindowVisible()) << "Escape does not close the window";
    window.DestroyWindow();
}

// Keys typed while the active-calls view has the focus are the window's
// first, as in every view: digits dial (and sound), Escape hangs up.
TEST_F(CommandsKeysWindow, KeysInTheActiveCallsViewReachTheWindow)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.KillTimer(main_ids::kTimerCallButtons);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    window.SelectViewTab(IDC_MAIN_SHOW_ACTIVECALLS);
    CChildDlgActiveCalls* pane = window.ActiveCallsPane();
    ASSERT_TRUE(pane && pane->GetList() && pane->IsWindowVisible());
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    // The keys are now addressed to the list inside the pane, not to the main window.
    pane->GetList()->SetFocus();
    testing_gui::PressKey('5');
    testing_gui::PressKey('7');
    // The full program loop is needed here: PumpThrough would hand the keys straight to the main
    // window and would hide a pane that swallows them.
    PumpProgramLoop(500);
    EXPECT_EQ("57", std::string(window.Commands().GetInfoComboText().GetString()));
    EXPECT_EQ("57", m_log.tones);
    window.GetDlgItem(IDC_MAIN_ONHOOK)->EnableWindow(TRUE);
    // The focus goes back to the list so that Escape, too, starts from inside the pane.
    pane->GetList()->SetFocus();
    testing_gui::PressKey(VK_ESCAPE);
    PumpProgramLoop(300);
    EXPECT_EQ((std::vector<std::string>{"Onhook button pressed/1"}), m_log.ended);
    window.DestroyWindow();
}

// The SMS pane's Send and Phonebook buttons and the direct-call pane's Call
// button keep their keys: with one of them focused, a digit types nothing
// into the info box, Enter neither calls nor answers, Escape does not hang
// up. Another button of a pane leaves its keys to the window's key pad.
TEST_F(CommandsKeysWindow, ThePanesOwnButtonsKeepTheirKeys)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.KillTimer(main_ids::kTimerCallButtons);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    m_tick += 2500; // past the call button's guard
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    // Send can be pressed: a recipient, a text, logged on (after the kernel's
    // own word on its state, which the pane asked for)
    testing_gui::PumpPending();
    CChildDlgSms* sms = window.SmsPane();
    sms->SendMessage(CChildDlgSms::kConnectionMessage, 3, 0);
    window.SelectViewTab(IDC_MAIN_SHOW_SMS);
    for (const auto& [field, text] :
         {std::pair{IDC_HP_SMS_RECIPIENTS, "+31612345678"}, {IDC_HP_SMS_TEXT, "hello"}}) {
        // Typed keys are delivered to the window that has the focus when they are read. Pumping
        // before the focus moves lets the first field receive all its text.
        PumpProgramLoop(100);
        sms->GetDlgItem(field)->SetFocus();
        testing_gui::TypeText(text);
    }
    PumpProgramLoop(200);
    CChildDlgDirectCall* direct = window.DirectCallPane();
    direct->GetDlgItem(IDC_DIRECT_CALL)->EnableWindow(TRUE);
    // One row per button: the view to open, the pane, the button to focus and whether it keeps its
    // keys. The direct-call pane's Phonebook button is the counterexample with false, which shows
    // that the keys would otherwise arrive.
    const struct
    {
        int tab;
        CWnd* pane;
        int button;
        bool keptByButton;
    } rows[] = {{IDC_MAIN_SHOW_SMS, sms, IDC_HP_SMS_SEND, true},
                {IDC_MAIN_SHOW_SMS, sms, IDC_HP_SMS_PHONEBOOK, true},
                {IDC_MAIN_SHOW_DIRECTCALL, direct, IDC_DIRECT_CALL, true},
                {IDC_MAIN_SHOW_DIRECTCALL, direct, IDC_DIRECT_PHONEBOOK, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // Log and info box start empty in every row, so nothing from the row before can satisfy or
        // spoil the checks.
        m_log = TCallLog();
        window.Commands().SetInfoComboText("");
        window.SelectViewTab(row.tab);
        CWnd* button = row.pane->GetDlgItem(row.button);
        ASSERT_TRUE(button && button->IsWindowVisible() && button->IsWindowEnabled());
        button->SetFocus();
        // The hang-up button is usable, so an empty m_log.ended can be put down to the focused
        // button keeping Escape and not to a greyed command.
        window.GetDlgItem(IDC_MAIN_ONHOOK)->EnableWindow(TRUE);
        // Escape comes first and Enter last: the digit in between gives Enter a number to call,
        // which the last row sees as "0:5".
        testing_gui::PressKey(VK_ESCAPE);
        testing_gui::PressKey('5');
        testing_gui::PressKey(VK_RETURN);
        PumpProgramLoop(500);
        // The focus has not moved, so all three keys were typed with this button focused.
        EXPECT_EQ(button->m_hWnd, ::GetFocus());
        if (row.keptByButton) {
            EXPECT_EQ("", std::string(window.Commands().GetInfoComboText().GetString()));
            EXPECT_EQ("", m_log.tones);
            EXPECT_TRUE(m_log.started.empty());
            EXPECT_TRUE(m_log.ended.empty());
        } else {
            EXPECT_EQ("5", std::string(window.Commands().GetInfoComboText().GetString()));
            EXPECT_EQ((std::vector<std::string>{"0:5"}), m_log.started);
            EXPECT_EQ((std::vector<std::string>{"Onhook button pressed/1"}), m_log.ended);
        }
        // Puts the next row's Enter past the guard again, so a missing call there is not the
        // guard's doing.
        m_tick += 2500;
    }
    window.DestroyWindow();
}

// Delete in the call-history list is the list's Delete command; the dial
// keys still go to the number from there.
TEST_F(CommandsKeysWindow, DeleteInTheHistoryListDeletesTheSelectedRow)
{
    // Declared before the window and so destroyed after it: the folder exists as long as the
    // window may write its history there.
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SelectViewTab(IDC_MAIN_SHOW_CALLLIST);
    CChildDlgHistory* pane = window.HistoryPane();
    ASSERT_TRUE(pane && pane->m_hWnd);
    CHistoryListCtrl& list = pane->List();
    // One selected row; the Delete command asks about the selected call.
    list.SelectItem(list.AddItem(4711), true, true);
    window.Commands().SetInfoComboText("12");
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));

    std::string asked;
    {
        // The question is modal, so it has to be answered from this callback while the key is
        // still being handled. 0xFFFF is the id of a message box's text, which may not exist yet
        // when the box is first noticed; hence the wait.
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            asked = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        });
        list.SetFocus();
        testing_gui::PressKey(VK_DELETE);
        // Pumps until the row is gone, for 5 seconds at most, so a box that does not appear fails
        // the checks below instead of hanging the test.
        for (const DWORD end = GetTickCount() + 5000; list.GetItemCount() > 0 && GetTickCount() < end;)
            PumpThrough(window, 50);
    }
    EXPECT_EQ("Are you sure you want to delete the selected call?", asked);
    EXPECT_EQ(0, list.GetItemCount());
    EXPECT_EQ("12", std::string(window.Commands().GetInfoComboText().GetString()))
        << "the number is left alone";

    list.SetFocus();
    // From 12 the box goes to 125, then the two Backspaces leave 12 and 1.
    testing_gui::PressKey('5');
    testing_gui::PressKey(VK_BACK);
    testing_gui::PressKey(VK_BACK);
    PumpThrough(window, 400);
    EXPECT_EQ("1", std::string(window.Commands().GetInfoComboText().GetString()));
    window.DestroyWindow();
    // The provider came from the local folder object, so it is taken back before that object ends.
    SetUserDataDirectoryProvider(nullptr);
}

TEST_F(CommandsKeysWindow, KeysOfOutsideProgramsAndTheCallButtons)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // the buttons are enabled and disabled by hand here, not by the calls
    window.KillTimer(main_ids::kTimerCallButtons);
    // Posts the key as an outside program would and pumps right away, so one key is finished
    // before the next is sent.
    auto relay = [&](WPARAM key) {
        window.PostMessage(main_ids::kDialKeyMessage, key, 0);
        PumpThrough(window, 50);
    };
    // The box goes +, +*, +*3, +*3x; Delete then takes the x away and '#' changes nothing, which
    // leaves +*3.
    for (WPARAM key : {WPARAM('*'), WPARAM('*'), WPARAM('3'), WPARAM('x'), WPARAM(VK_DELETE), WPARAM('#')})
        relay(key);
    EXPECT_EQ("+*3", std::string(window.Commands().GetInfoComboText().GetString()))
        << "a first star is the plus";
    // a relayed Enter needs an enabled call button; the window's own Enter does not
    m_tick += 2500;
    window.GetDlgItem(IDC_MAIN_OFFHOOK)->EnableWindow(FALSE);
    relay(VK_RETURN);
    EXPECT_TRUE(m_log.started.empty());
    window.GetDlgItem(IDC_MAIN_OFFHOOK)->EnableWindow(TRUE);
    relay(VK_RETURN);
    EXPECT_EQ((std::vector<std::string>{"0:+*3"}), m_log.started);
    // an accepted press greys both call buttons at once, for the guard's time
    EXPECT_FALSE(window.GetDlgItem(IDC_MAIN_OFFHOOK)->IsWindowEnabled());
    EXPECT_FALSE(window.GetDlgItem(IDC_MAIN_DIRECTCALL)->IsWindowEnabled());

    // the call buttons' guard: 2000 ms from the last accepted press
    m_log.started.clear();
    // The accepted press was at 12500. At 14000 the call button is still refused; at 15000 the
    // direct call passes. So both buttons share one guard, and a refused press does not start it
    // anew: 15000 is just 1000 ms after the refused one.
    m_tick += 1500;
    window.SendMessage(WM_COMMAND, IDC_MAIN_OFFHOOK);
    m_tick += 1000;
    window.SendMessage(WM_COMMAND, IDC_MAIN_DIRECTCALL);
    EXPECT_EQ((std::vector<std::string>{"0:+*3+c2c"}), m_log.started);
    // a ringing call is answered, guard or not
    m_ringing = 4;
    // Still at 15000, the very tick of the last accepted press, and the same button now answers
    // slot 4 without starting a call.
    window.SendMessage(WM_COMMAND, IDC_MAIN_OFFHOOK);
    EXPECT_EQ((std::vector<int32_t>{4}), m_log.answered);
    EXPECT_EQ(1u, m_log.started.size());
    m_ringing = -1;
    // an empty box: the direct call goes out all the same, the call button does nothing
    window.Commands().ClearInfoComboText();
    m_tick += 2500;
    window.SendMessage(WM_COMMAND, IDC_MAIN_OFFHOOK);
    // The clock moves before both presses, so the direct call's result does not depend on whether
    // the empty press counted for the guard.
    m_tick += 2500;
    window.SendMessage(WM_COMMAND, IDC_MAIN_DIRECTCALL);
    EXPECT_EQ((std::vector<std::string>{"0:+*3+c2c", "0:+c2c"}), m_log.started);
    window.DestroyWindow();
}

// Arrows relayed by an outside program move the selection of the list in
// view: every arrow in the contacts, Up and Down in the call history. They
// never reach the number.
TEST_F(CommandsKeysWindow, RelayedArrowsMoveTheSelectionOfTheListInView)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // logged on: the views can be chosen (the lists filled here, not reloaded)
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    // A reload would replace the rows that are added by hand below, and with them the selection
    // under test.
    window.KillTimer(main_ids::kTimerHistoryReload);
    window.KillTimer(main_ids::kTimerContactsRefresh);
    window.Commands().SetInfoComboText("12");
    auto relay = [&](WPARAM key) {
        window.PostMessage(main_ids::kDialKeyMessage, key, 0);
        PumpThrough(window, 100);
    };

    window.SelectViewTab(IDC_MAIN_SHOW_CALLLIST);
    CChildDlgHistory* history = window.HistoryPane();
    ASSERT_TRUE(history && history->m_hWnd && history->IsWindowVisible());
    CHistoryListCtrl& calls = history->List();
    // The items' addresses are kept and compared with the selected item below.
    CHistoryListCtrl::TItem* first = calls.AddItem(1);
    CHistoryListCtrl::TItem* second = calls.AddItem(2);
    calls.SelectItem(first, true, true);
    relay(VK_DOWN);
    EXPECT_EQ(second, calls.GetSelectedItem());
    relay(VK_UP);
    EXPECT_EQ(first, calls.GetSelectedItem());
    relay(VK_RIGHT);
    EXPECT_EQ(first, calls.GetSelectedItem()) << "sideways has no meaning in the history";

    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    CChildDlgContacts* contacts = window.ContactsPane();
    ASSERT_TRUE(contacts && contacts->m_hWnd && contacts->IsWindowVisible());
    CContactListCtrl& people = contacts->List();
    CContactListModel::TItem* anna = people.AddContactItem("anna", 1, "Anna", "Anna", "", "", "");
    CContactListModel::TItem* bob = people.AddContactItem("bob", 1, "Bob", "Bob", "", "", "");
    people.SelectItem(anna, true, true);
    relay(VK_DOWN);
    EXPECT_EQ(bob, people.GetFirstSelectedItem());
    relay(VK_UP);
    EXPECT_EQ(anna, people.GetFirstSelectedItem());

    // The arrows share their values with characters (VK_UP is '&', VK_DOWN is '('), so this also
    // shows that they are not taken for text.
    EXPECT_EQ("12", std::string(window.Commands().GetInfoComboText().GetString()));
    EXPECT_TRUE(m_log.tones.empty());
    window.DestroyWindow();
    SetUserDataDirectoryProvider(nullptr);
}

TEST_F(CommandsKeysWindow, HotKeysFollowTheSettingsAndDial)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    int copies = 0;
    bool clipboardOpens = true;
    // Fills the text even when it reports failure. The later call to "alice" thus shows that the
    // text is ignored when the result is false.
    window.Commands().Hooks().copySelection = [&](CString& text) {
        ++copies;
        text = "+44 20 7946 0000\r\nsecond line";
        return clipboardOpens;
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    const UINT ctrlShift = MOD_CONTROL | MOD_SHIFT;
    // the defaults: only the clipboard key (F12) is on
    EXPECT_TRUE(Taken(0, VK_F12));
    EXPECT_FALSE(Taken(ctrlShift, 'D'));

    CMainSettings& settings = window.Settings();
    settings.hotKeys[1].enabled = true;
    // An entry that is on but has key 0 must not disturb the others: Ctrl+Shift+D is still
    // registered afterwards.
    settings.hotKeys[2] = THotKey{true, ctrlShift, 0};
    window.Commands().RegisterHotKeys();
    EXPECT_TRUE(Taken(ctrlShift, 'D'));
    settings.hotKeysEnabled = false;
    // Registering anew also gives up what was held before: with the general switch off, both
    // combinations are free again.
    window.Commands().RegisterHotKeys();
    EXPECT_FALSE(Taken(0, VK_F12));
    EXPECT_FALSE(Taken(ctrlShift, 'D'));
    settings.hotKeysEnabled = true;
    window.Commands().RegisterHotKeys();

    // The id is the entry's index in hotKeys: 0 takes the clipboard, 1 dials, 2 hangs up and 3
    // answers. The clock stays at 10000 throughout this test, so these calls are not held back by
    // the call buttons' guard.
    window.PostMessage(WM_HOTKEY, 0, 0);
    PumpThrough(window, 200);
    EXPECT_EQ((std::vector<std::string>{"2:+44 20 7946 0000"}), m_log.started);
    // a clipboard that cannot be opened: the box keeps its text, the call goes out
    clipboardOpens = false;
    window.Commands().SetInfoComboText("alice");
    window.PostMessage(WM_HOTKEY, 0, 0);
    window.PostMessage(WM_HOTKEY, 2, 0);
    // The posted keys are handled in the pump below, so slot 7 already rings for all of them; key
    // 0 still starts its call to "alice" and leaves the answering to key 3.
    m_ringing = 7;
    window.PostMessage(WM_HOTKEY, 3, 0);
    PumpThrough(window, 200);
    EXPECT_EQ(2, copies);
    EXPECT_EQ((std::vector<std::string>{"2:+44 20 7946 0000", "2:alice"}), m_log.started);
    EXPECT_EQ((std::vector<std::string>{"Hangup Hotkey pressed/1"}), m_log.ended);
    EXPECT_EQ((std::vector<int32_t>{7}), m_log.answered);

    // the dial key pressed for real
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    // Through the system this time, with Shift and Control held, which proves that the registered
    // combination reaches the dial command.
    testing_gui::PressKey('D', true, true);
    PumpThrough(window, 500);
    EXPECT_EQ(3u, m_log.started.size());
    window.DestroyWindow();
    EXPECT_FALSE(Taken(ctrlShift, 'D')) << "the window's end frees its keys";
}

// Adds nothing to the fixture; it gives the options tests a group name of their own.
class CommandsOptions : public CommandsKeysWindow
{
};

// Stands in for the system settings that the options change, and logs what is asked of it instead
// of touching the real protocol or autostart entries.
struct TSystemDouble : IOptionsSystem
{
    bool registered = false;
    std::vector<std::string> calls;
    bool IsCalltoRegistered() override { return registered; }
    bool RegisterCallto(bool on) override
    {
        calls.push_back(on ? "register" : "unregister");
        // Remembers the outcome, so a later IsCalltoRegistered agrees with the last request.
        registered = on;
        return true;
    }
    void SetAutostart(bool on) override { calls.push_back(on ? "autostart on" : "autostart off"); }
};

TEST_F(CommandsOptions, OkAppliesTheValuesAndCancelNothing)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    TSystemDouble system;
    system.registered = true;
    window.Commands().Hooks().optionsSystem = &system;
    std::vector<int> ports;
    window.Commands().Hooks().setUdpPort = [&](int port) { ports.push_back(port); };
    // Log-off and log-on go into one list, so their order can be checked as well.
    std::vector<std::string> kernel;
    window.Logon().SetLogoffRequester([&](int32_t reason, const char* text) {
        kernel.push_back("logoff " + std::to_string(reason) + " " + text);
    });
    window.Logon().SetLogonRequester([&](const char* user, CString& password) {
        kernel.push_back(std::string("logon ") + user + " " + password.GetString());
    });
    // Captured by reference: the same dialog double first plays Cancel and then, once this is
    // true, OK.
    bool ok = false;
    std::vector<int> pages;
    window.Commands().Hooks().runOptions = [&](TOptionsValues& values, int page) {
        pages.push_back(page);
        // Holds in both runs. In the second it shows that the 9 written before the Cancel did not
        // reach the settings.
        EXPECT_EQ(5, values.awayMinutes);
        values.awayMinutes = 9;
        values.hotKeys[1].enabled = 1;
        values.usePortSetting = 1;
        values.useOwnerPort = 4000;
        values.otherAssociate = 1;
        return ok;
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().userName = "dave";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw5678"));
    // With the value gone, any save would bring it back, so its absence after the Cancel proves
    // that nothing was written.
    m_profile.DeleteValue("General", "AwayMinutes");

    window.SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS);
    int stored = 0;
    EXPECT_FALSE(m_profile.QueryInt("General", "AwayMinutes", stored)) << "Cancel saves nothing";
    EXPECT_EQ(5, window.Settings().awayMinutes);
    EXPECT_TRUE(kernel.empty());
    EXPECT_FALSE(Taken(MOD_CONTROL | MOD_SHIFT, 'D'));

    ok = true;
    // The second command id leads to the same dialog; both runs are given page -1.
    window.SendMessage(WM_COMMAND, ID_MAIN_OPTIONS);
    EXPECT_EQ((std::vector<int>{-1, -1}), pages);
    EXPECT_EQ(9, m_profile.GetInt("General", "AwayMinutes", 0));
    EXPECT_EQ(4000, m_profile.GetInt("Connection", "UseOwnerPort", 0));
    EXPECT_TRUE(Taken(MOD_CONTROL | MOD_SHIFT, 'D'));
    EXPECT_EQ((std::vector<int>{4000}), ports);
    // A changed port takes a new log-on: first the log-off with its reason, then the log-on with
    // the stored name and the deciphered password.
    EXPECT_EQ((std::vector<std::string>{"logoff 2 Port settings changed in the options screen",
                                        "logon dave pw5678"}),
              kernel);
    EXPECT_TRUE(system.calls.empty()) << "the protocol was registered already";
    window.DestroyWindow();
}

TEST_F(CommandsOptions, TheRealDialogOpensFromTheToolsMenu)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    TSystemDouble system;
    window.Commands().Hooks().optionsSystem = &system;
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    std::string caption;
    // Set up before the command, because SendMessage returns after the modal dialog has closed.
    // The callback waits for the caption, keeps it and presses OK.
    testing_gui::WindowWatch sheet("#32770", [&](HWND h) {
        testing_gui::PumpUntil([h] { return !testing_gui::WindowText(h).empty(); }, 3000);
        caption = testing_gui::WindowText(h);
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    m_profile.DeleteValue("General", "AwayMinutes");
    window.SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS);
    EXPECT_TRUE(sheet.Fired());
    EXPECT_FALSE(caption.empty());
    // The value was deleted before the dialog opened, so the 5 found here was written by OK; the
    // fallback would have given 0.
    EXPECT_EQ(5, m_profile.GetInt("General", "AwayMinutes", 0)) << "OK saves the settings";
    window.DestroyWindow();
}

} // namespace
