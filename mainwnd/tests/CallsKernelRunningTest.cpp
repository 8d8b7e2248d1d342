// The window on the program's own kernel around running calls: a second
// call held or joined in a conference, a number offered as a contact after a
// call, a rejection told to the caller, the active-calls pane's menu, the
// window around a call's end and what follows a call while it runs. The
// kernel is started once per process, so each suite holds one test.
#include "mainwnd/tests/CallsKernelFixture.h"

#include "audio/AudioDeviceFactory.h"
#include "audio/DeviceConfiguration.h"
#include "app/LanguageFile.h"
#include "calls/HistoryObjects.h"
#include "calls/LiveConference.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "calls/Sms.h"
#include "contacts/PhoneNumbers.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/options/OptionsValues.h"
#include "kernel/ContactRecord.h"
#include "kernel/HistoryStore.h"
#include "kernel/UserSettings.h"
#include "kernel/WebConfigValues.h"
#include "kernel/tests/TempFolder.h"
#include "controls/Indicators.h"
#include "controls/TaskbarWnd.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/FollowTimers.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/KernelCallSessions.h"
#include "panes/ChildDlgSms.h"
#undef IDS_PER_CALL
#include "panes/ContactsPaneRes.h"
#include "panes/ContactListCtrl.h"
#include "panes/HistoryPanesRes.h"
#include "voice/VoiceDevices.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using calls_kernel_test::KernelWindow;

class MainKernelConference : public KernelWindow
{
protected:
    int32_t CallNumber(const char* number)
    {
        int32_t slot = -1;
        EXPECT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber(number), &slot))
            << number << ": " << m_callErrors;
        return slot;
    }
    bool Connected(int32_t slot)
    {
        return testing_gui::PumpUntil([&] { return CKernel::GetInstance().IsSessionConnected(slot); },
                                      kWaitMs);
    }
    bool AllEnded()
    {
        return testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; },
                                      30000);
    }
};

TEST_F(MainKernelConference, ASecondCallHoldsTheConnectedOneOrJoinsItInTheConference)
{
    CKernel& kernel = CKernel::GetInstance();
    int asked = 0;
    bool yes = false;
    m_window->Calls().SetConferenceQuestion([&] {
        ++asked;
        return yes;
    });
    // No: the connected call is held for the new one
    const int32_t first = CallNumber("+3581111111");
    ASSERT_TRUE(Connected(first));
    // the dashboard's figures and graph: the gateway's tone arrives, the echo
    // canceller's response is there to draw
    CKernelCallSessions sessions(kernel);
    TCallFigures figures;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return sessions.GetCallStatistics(first, figures) && figures.receiveRate > 0; }, kWaitMs));
    std::vector<float> graph(2048);
    int values = 0;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return sessions.GetCallVadData(first, graph.data(), int(graph.size()), values) && values > 0; },
        kWaitMs));
    EXPECT_LE(values, int(graph.size()));
    const int32_t second = CallNumber("+3582222222");
    ASSERT_GE(second, 0);
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionHeld(first); }, kWaitMs));
    ASSERT_TRUE(Connected(second));
    // the active-calls list's commands reach the conference the window made at the log-on
    kernel.AddCallToConference(first);
    kernel.AddCallToConference(second);
    ASSERT_NE(m_window->Calls().Conference(), nullptr);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->Calls().Conference()->GetCallCount() == 2; }, kWaitMs));
    kernel.EndSession(first, "test", 1, 8000);
    kernel.EndSession(second, "test", 1, 8000);
    ASSERT_TRUE(AllEnded());

    // Yes: the new call runs (a started call is no failure) and both talk together
    yes = true;
    const int32_t third = CallNumber("+3583333333");
    ASSERT_TRUE(Connected(third));
    const int32_t fourth = CallNumber("+3584444444");
    ASSERT_GE(fourth, 0);
    EXPECT_EQ(2, asked);
    ASSERT_TRUE(Connected(fourth));
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->Calls().Conference()->GetCallCount() == 2; }, kWaitMs));
    EXPECT_TRUE(m_window->Calls().Conference()->IsRunning());
    EXPECT_FALSE(kernel.IsSessionHeld(third)) << "a conference holds nobody";
    // the echo test placed now is to join the conference once answered, and holds nobody either
    int32_t echo = -1;
    EXPECT_FALSE(m_window->Account().StartEchoTestCall(false, &echo)) << m_callErrors;
    ASSERT_GE(echo, 0) << m_callErrors;
    {
        CSingleLock lock(kernel.GetLockPointer(), TRUE);
        auto* live = dynamic_cast<CLiveCall*>(kernel.GetCall(echo));
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->ConferenceToJoin(), m_window->Calls().Conference());
    }
    EXPECT_FALSE(kernel.IsSessionHeld(third));
    EXPECT_FALSE(kernel.IsSessionHeld(fourth));
    kernel.EndSession(echo, "test", 1, 8000);
    // a member's figures are the mixing engine's
    EXPECT_TRUE(sessions.GetCallStatistics(third, figures));
    EXPECT_TRUE(sessions.GetCallVadData(fourth, graph.data(), int(graph.size()), values));

    // a member's card offers to remove it; removed, it is held on its own
    // engine and offered to be added again, while the other talks on
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    const auto menuFor = [&](int32_t slot) {
        pane->GetList()->SelectOnly(pane->GetList()->FindCall(slot));
        HMENU menu = pane->BuildCallMenu();
        std::pair<bool, bool> offers{::GetMenuState(menu, ID_CALL_ADD_CONFERENCE, MF_BYCOMMAND) != UINT(-1),
                                     ::GetMenuState(menu, ID_CALL_REMOVE_CONFERENCE, MF_BYCOMMAND) !=
                                         UINT(-1)};
        ::DestroyMenu(menu);
        return offers;
    };
    EXPECT_EQ(menuFor(fourth), std::make_pair(false, true));
    pane->SendMessage(WM_COMMAND, ID_CALL_REMOVE_CONFERENCE, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionHeld(fourth); }, kWaitMs));
    EXPECT_EQ(m_window->Calls().Conference()->GetCallCount(), 1u);
    EXPECT_FALSE(kernel.IsSessionHeld(third));
    EXPECT_TRUE(kernel.IsSessionConnected(third));
    EXPECT_EQ(menuFor(fourth), std::make_pair(true, false));
    kernel.EndSession(third, "test", 1, 8000);
    kernel.EndSession(fourth, "test", 1, 8000);
    EXPECT_TRUE(AllEnded());
}

class MainKernelAutoAdd : public KernelWindow
{
protected:
    void End(int32_t slot)
    {
        if (CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog(); add && add->m_hWnd)
            add->CloseIfOpen();
        CKernel::GetInstance().EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    }
};

// A number called and talked to for the service's delay is offered as a new
// contact, while the options' "Auto phonebook pop-up" is on; off, the call
// arms nothing and offers nothing.
TEST_F(MainKernelAutoAdd, ANumberCalledIsOfferedAsAContactAfterTheDelay)
{
    m_window->Contacts().Hooks().webConfig = [] {
        TWebConfigValues values;
        values.autoAddPstnContacts = true;
        values.autoAddPstnContactsTimeout = 400;
        return values;
    };
    const int32_t offered = Connected("+3585551234");
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Offered("+3585551234"); }, kWaitMs));
    End(offered);

    m_window->Commands().Hooks().runOptions = [](TOptionsValues& values, int) {
        values.autoPhonebook = 0;
        return true;
    };
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_OPTIONS, 0);
    m_window->Commands().Hooks().runOptions = nullptr;
    EXPECT_FALSE(CKernel::IsAutoPhonebookEnabled());
    const int32_t quiet = Connected("+3585551235");
    // well past the delay: no timer was armed, nothing is offered
    EXPECT_FALSE(testing_gui::PumpUntil(
        [&] {
            return Offered("+3585551235") ||
                   CKernel::GetInstance().GetTimerService().IsTimerSet(CKernel::tmrCall, quiet, 7, 0);
        },
        1500));
    End(quiet);
}

class MainKernelCallRejection : public KernelWindow
{
};

// This process's pop-ups near the tray that are up.
std::vector<CTaskbarWnd*> ShownPopups()
{
    std::vector<CTaskbarWnd*> popups;
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window))
                if (auto* popup = dynamic_cast<CTaskbarWnd*>(CWnd::FromHandlePermanent(window)))
                    reinterpret_cast<std::vector<CTaskbarWnd*>*>(context)->push_back(popup);
            return TRUE;
        },
        LPARAM(&popups));
    return popups;
}

std::vector<std::string> PopupTexts()
{
    std::vector<std::string> texts;
    for (CTaskbarWnd* popup : ShownPopups())
        texts.push_back(popup->GetUpperText().GetString());
    return texts;
}

// Every pop-up of this process near the tray put away.
void PutAwayPopups()
{
    for (CTaskbarWnd* popup : ShownPopups())
        popup->Hide();
}

// A user who rejects a ringing call tells the caller so (cause 24) when the
// caller's program knows that cause; an older program, or one that does not
// say which it is, hears of an ordinary end (1).
TEST_F(MainKernelCallRejection, ARejectionIsToldAsOneToAProgramThatKnowsIt)
{
    // the pop-up of a ringing call names a contact as the contact list and the call's card do
    m_window->Settings().callMe = 1;
    const struct
    {
        const char* version;
        int cause;
    } cases[] = {{"[4, 1, 500]", 24}, {"[2, 7, 237]", 1}, {"null", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string ring = m_server.Command(
            std::string(R"({"cmd": "ring", "to": "alice", "from": "bob", "kind": "user", "version": )") +
            c.version + "}");
        const long long call = testing_support::JsonNumber(ring, "call");
        ASSERT_GE(call, 0) << ring;
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->Calls().FindRingingCall() >= 0; }, kWaitMs));
        const auto calling = [] {
            const auto texts = PopupTexts();
            return std::count(texts.begin(), texts.end(), "Bob is calling you.") == 1;
        };
        EXPECT_TRUE(testing_gui::PumpUntil(calling, kWaitMs));
        m_window->Calls().EndCall("Onhook button pressed", 1);
        // told in the end of the accepted call, or in a refusal
        const std::string id = std::to_string(call), cause = std::to_string(c.cause);
        EXPECT_TRUE(testing_gui::PumpUntil(
            [&] {
                return Events("RING released call=" + id + " cause=" + cause) +
                           Events("RING answer call=" + id + " result=30 cause=" + cause) >
                       0;
            },
            kWaitMs));
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
        // the pop-up stays up until it is put away, as a user would: the next
        // ring's is then counted alone
        PutAwayPopups();
        EXPECT_TRUE(PopupTexts().empty());
    }
}

using MainKernelCallMenus = KernelWindow;

// A right click in the active-calls pane where no card is, so that none is
// selected, opens the window's own menu; it offers to end each running call,
// and its item ends that call.
TEST_F(MainKernelCallMenus, ThePanesMenuWithoutASelectionEndsARunningCall)
{
    CKernel& kernel = CKernel::GetInstance();
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581111111"), &slot)) << m_callErrors;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
    ASSERT_TRUE(pane->IsWindowVisible());
    ASSERT_EQ(1, pane->GetCallCount());
    const CString display = pane->GetDisplayTextAt(0);
    ASSERT_FALSE(display.IsEmpty());

    std::vector<std::string> items;
    std::string capture;
    {
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            HMENU shown = HMENU(::SendMessageA(h, MN_GETHMENU, 0, 0));
            for (int i = 0, n = GetMenuItemCount(shown); i < n; ++i) {
                char text[128] = {};
                GetMenuStringA(shown, UINT(i), text, sizeof(text), MF_BYPOSITION);
                items.push_back(GetMenuItemID(shown, i) == 0 ? "-" : text);
            }
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            capture = testing_gui::CaptureWindow(h, "main_active_calls_window_menu");
            // the first item, as the user picks it
            testing_gui::PressKey(VK_DOWN);
            testing_gui::PressKey(VK_RETURN);
        });
        // below the one card: no card is selected there
        HWND list = pane->GetList()->m_hWnd;
        RECT client{};
        ::GetClientRect(list, &client);
        testing_gui::RightClick(list, POINT{client.right / 2, client.bottom - 10});
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired(); }, kWaitMs));
    }
    EXPECT_EQ(nullptr, pane->GetList()->GetFirstSelected());
    EXPECT_EQ((std::vector<std::string>{"End call with " + std::string(display.GetString()), "-",
                                        "Options...", "About", "Exit"}),
              items);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult same = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/main_active_calls_window_menu.png", 3.0);
    EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pane->GetCallCount() == 0; }, 30000)) << "the call ended";
    EXPECT_FALSE(kernel.IsSessionActive(slot));
}

class MainKernelCallEnds : public MainKernelConference
{
protected:
    std::vector<int> m_sounds;
    std::vector<std::string> m_offers;

    void PrepareWindow(CTalvaneDlg& window) override
    {
        MainKernelConference::PrepareWindow(window);
        window.Contacts().Hooks().webConfig = [] {
            TWebConfigValues values;
            values.verificationAfterConnect = true;
            return values;
        };
        window.CallSounds().Hooks().played = [this](int sound, const CString&, int) {
            m_sounds.push_back(sound);
        };
        // the offer itself is the caller-ID verification's: here only whether it comes
        window.Account().Hooks().ownNumberVerified = [] { return false; };
        window.Account().Hooks().ownNumberSlotsFull = [] { return false; };
        window.Account().Hooks().runVerifyWizard = [this](int kind, int value, const CString& number) {
            m_offers.push_back(std::to_string(kind) + " " + std::to_string(value) + " " + number.GetString());
        };
    }
    // A call that lasted a second or more has a duration to tell.
    bool LastedASecond(int32_t slot)
    {
        return testing_gui::PumpUntil(
            [&] {
                CString text;
                return CKernel::GetInstance().GetSessionDurationText(slot, text) && text != "00:00:00";
            },
            kWaitMs);
    }
    bool TopMost() const { return (::GetWindowLongA(m_window->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    int DialTonesPlayed() const { return int(std::count(m_sounds.begin(), m_sounds.end(), 832)); }
};

// While the user talks the window keeps out of the way or on top, as chosen,
// until the last call is over; a call ended while another waits on hold
// resumes that one; a telephone call that was connected and ended well may
// bring the offer to verify the caller id, one never connected does not.
// Every call started plays the dialling tones once, the echo test's too.
TEST_F(MainKernelCallEnds, TheWindowAndTheHeldCallFollowTheCallsAndAGoodCallMayOfferVerification)
{
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "pstn": {"+3583333333": ["accept", "ringing", "busy"]}})"),
              R"({"ok": true})");
    CKernel& kernel = CKernel::GetInstance();
    m_window->Calls().SetConferenceQuestion([] { return false; });
    m_window->Settings().hideOnConnection = true;
    m_window->Settings().onTopWhenConnected = true;
    ASSERT_TRUE(m_window->IsWindowVisible());
    const int32_t first = CallNumber("+3581111111");
    EXPECT_EQ(1, DialTonesPlayed());
    ASSERT_TRUE(Connected(first));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsWindowVisible(); }, kWaitMs)) << "hidden";
    EXPECT_TRUE(TopMost());

    const int32_t second = CallNumber("+3582222222");
    EXPECT_EQ(2, DialTonesPlayed());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionHeld(first); }, kWaitMs));
    ASSERT_TRUE(Connected(second));
    ASSERT_TRUE(LastedASecond(second));
    kernel.EndSession(second, "test", 1, 8000);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !kernel.IsSessionHeld(first); }, kWaitMs))
        << "the call left over talks again";
    EXPECT_TRUE(TopMost()) << "a call is still on";
    ASSERT_TRUE(LastedASecond(first));
    kernel.EndSession(first, "test", 1, 8000);
    ASSERT_TRUE(AllEnded());
    testing_gui::PumpPending();
    EXPECT_FALSE(TopMost());
    EXPECT_EQ(m_offers, (std::vector<std::string>{"7 0 ", "7 0 "}));

    // busy: never connected, nothing to verify
    const int32_t third = CallNumber("+3583333333");
    ASSERT_GE(third, 0);
    EXPECT_EQ(3, DialTonesPlayed());
    ASSERT_TRUE(AllEnded());
    testing_gui::PumpPending();
    EXPECT_EQ(m_offers.size(), 2u);

    // the echo test as the user types it is a call like the others: its tones too
    int32_t echo = -1;
    EXPECT_TRUE(m_window->Calls().StartCall(TCallRequest::Typed(" Echo123 "), &echo)) << m_callErrors;
    ASSERT_GE(echo, 0) << m_callErrors;
    EXPECT_EQ(4, DialTonesPlayed());
    if (kernel.IsSessionActive(echo))
        kernel.EndSession(echo, "test", 1, 8000);
    ASSERT_TRUE(AllEnded());
}

// The tray picture's pixels, to tell the blink's two pictures apart.
std::vector<uint32_t> IconPixels(HICON icon)
{
    std::vector<uint32_t> pixels(16 * 16);
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = 16;
    format.bmiHeader.biHeight = -16;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

class MainKernelCallTimers : public KernelWindow
{
protected:
    void SetUp() override
    {
        KernelWindow::SetUp();
        if (HasFatalFailure())
            return;
        m_window->Settings().onTopWhenConnected = true;
        m_window->CallTimers().Links().executionState = [this](EXECUTION_STATE state) {
            m_requests.push_back(state);
        };
        m_quality = m_window->GetStatusBar()->GetQualityCtrl();
    }
    bool Topmost() const { return (GetWindowLongA(m_window->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    // The button reaches that state on the window's own (every 500 ms).
    bool Becomes(int button, bool enabled)
    {
        CWnd* control = m_window->GetDlgItem(button);
        return testing_gui::PumpUntil([&] { return (control->IsWindowEnabled() != FALSE) == enabled; },
                                      kWaitMs);
    }
    bool Quality(const std::function<bool(int)>& wanted)
    {
        return testing_gui::PumpUntil([&] { return wanted(m_quality->GetQuality()); }, kWaitMs);
    }
    // The keep-awake timer's ticks; its period is too long to wait for.
    void KeepAwakeTicks()
    {
        for (int tick = 0; tick < 2; ++tick)
            m_window->SendMessage(WM_TIMER, main_ids::kTimerKeepAwake);
    }
    // The tray shows two pictures in turn within the wait.
    bool Blinks()
    {
        std::vector<std::vector<uint32_t>> pictures;
        return testing_gui::PumpUntil(
            [&] {
                const std::vector<uint32_t> now = IconPixels(m_window->Tray().TrayIconPicture());
                if (std::find(pictures.begin(), pictures.end(), now) == pictures.end())
                    pictures.push_back(now);
                return pictures.size() >= 2;
            },
            kWaitMs);
    }

    std::vector<EXECUTION_STATE> m_requests;
    CQualityCtrl* m_quality = nullptr;
};

// The window follows a call on its own: the connected call shows its
// quality (which falls while the gateway loses packets), blinks in the tray,
// keeps the window in front and the system awake; all of it ends with the
// call.
TEST_F(MainKernelCallTimers, TheWindowFollowsACallWhileItRunsAndOnceItEnds)
{
    CKernel& kernel = CKernel::GetInstance();
    ASSERT_NE(m_quality, nullptr);
    EXPECT_EQ(0, m_quality->GetQuality());
    EXPECT_FALSE(Topmost());
    // nothing to call and no call: both greyed; a number makes Call usable
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, false));
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, false));
    m_window->Commands().SetInfoComboText("+3581111111");
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, true));
    EXPECT_TRUE(Becomes(IDC_MAIN_DIRECTCALL, true));
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581111111"), &slot)) << m_callErrors;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, true)) << "the running call can be hung up";
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Topmost(); }, kWaitMs));
    EXPECT_TRUE(Blinks()) << "the call's picture and the presence in turn";
    // the gateway's tone arrives whole, then with every second packet lost, then whole again
    EXPECT_TRUE(Quality([](int level) { return level > 2; })) << m_quality->GetQuality();
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "media_drop": 0.5})"), R"({"ok": true})");
    EXPECT_TRUE(Quality([](int level) { return level == 1; })) << m_quality->GetQuality();
    ASSERT_EQ(m_server.Command(R"({"cmd": "script", "media_drop": 0})"), R"({"ok": true})");
    EXPECT_TRUE(Quality([](int level) { return level > 2; })) << m_quality->GetQuality();
    // the keep-awake request is made once for the calls
    KeepAwakeTicks();
    EXPECT_EQ(m_requests,
              (std::vector<EXECUTION_STATE>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED}));

    kernel.EndSession(slot, "Onhook button pressed", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, kWaitMs));
    EXPECT_TRUE(Quality([](int level) { return level == 0; }));
    EXPECT_FALSE(Topmost());
    EXPECT_TRUE(Becomes(IDC_MAIN_ONHOOK, false)) << "no call left to hang up";
    m_window->Commands().ClearInfoComboText();
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, false));
    // the tray keeps the presence: no blink runs any more
    const std::vector<uint32_t> settled = IconPixels(m_window->Tray().TrayIconPicture());
    testing_gui::PumpUntil([] { return false; }, 2500);
    EXPECT_EQ(settled, IconPixels(m_window->Tray().TrayIconPicture()));
    KeepAwakeTicks();
    ASSERT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_requests.back(), EXECUTION_STATE(ES_CONTINUOUS)) << "released once the calls ended";

    // left alone, the window stops the timers that follow its changes; a
    // number put into the box brings them back
    CFollowTimers& follow = m_window->FollowTimers();
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return !follow.Running(main_ids::kTimerCallButtons) &&
                   !follow.Running(main_ids::kTimerCallQuality) &&
                   !follow.Running(main_ids::kTimerSizeButton) && !follow.Running(main_ids::kTimerCredits);
        },
        kWaitMs));
    m_window->Commands().SetInfoComboText("+3581111111");
    EXPECT_TRUE(Becomes(IDC_MAIN_OFFHOOK, true));
}

} // namespace
