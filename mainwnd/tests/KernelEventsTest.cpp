// The kernel's events as the main window shows them: the refusal of a log-on
// (its text, icon and caption by result code, the kept password, the log-on
// dialog again), the status texts of the connection, the service's notice,
// the reconnect countdown and the events that arrive after the kernel ended;
// a refused version offers the update.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/AppMessages.h"
#include "app/ProblemReport.h"
#include "calls/Call.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountIds.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/LogonFailure.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/ShellWithSwitches.h"
#include "mainwnd/UpdatesArea.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "panes/ChildDlgStart.h"
#include "panes/HistoryPanesRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinShell.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Pins the mapping DecideLogonFailure makes from a refusal to what the user sees, with no window
// involved. Codes 3, 9, 51 and 52 clear the password; 15 is the one row that does not reopen the
// log-on dialog.
TEST(LogonRefusal, TheResultCodeDecidesTextIconAndPassword)
{
    // A lock-out of -1 ms means that none was given, and the expected minutes are then -1 too. The
    // division rounds down: 300000 ms gives 5 minutes, and 3599999 ms gives 59, not 60. Code 51
    // without a lock-out keeps its warning icon but falls back to text 368, the one code 3 uses.
    // Code 77 has no text of its own, so the choice between 358 and 359 hangs on whether the
    // service sent some words.
    const struct
    {
        bool hasResult;
        int code;
        bool textEmpty;
        int lockoutMs;
        unsigned textId;
        unsigned style;
        bool clear, reopen;
        int minutes;
    } cases[] = {
        {false, 0, true, -1, 357, 0, false, true, -1},
        {true, 3, true, -1, 368, 0, true, true, -1},
        {true, 9, true, -1, 368, MB_ICONINFORMATION, true, true, -1},
        {true, 15, true, -1, 374, 0, false, false, -1},
        {true, 51, true, 300000, 874, MB_ICONWARNING, true, true, 5},
        {true, 51, true, -1, 368, MB_ICONWARNING, true, true, -1},
        {true, 52, true, 3599999, 875, MB_ICONHAND, true, true, 59},
        {true, 77, false, -1, 358, 0, false, true, -1},
        {true, 77, true, -1, 359, 0, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const TLogonFailure f = DecideLogonFailure(c.hasResult, c.code, c.textEmpty, c.lockoutMs);
        EXPECT_EQ(c.textId, f.textId);
        EXPECT_EQ(c.style, f.style);
        EXPECT_EQ(c.clear, f.clearPassword);
        EXPECT_EQ(c.reopen, f.reopenDialog);
        EXPECT_EQ(c.minutes, f.minutes);
        // Without a result the caption code must be -1 whatever code was passed in; the first row
        // passes 0, and the box caption in the window test below ends in "(-1)" for that case.
        EXPECT_EQ(c.hasResult ? c.code : -1, f.captionCode);
    }
}

// Takes the place of the log-on dialog: it counts the request and returns false at once without
// touching the two strings, so no modal dialog holds up a test and the count tells whether the
// window asked for one.
class PromptCounter : public IMainLogonPrompt
{
public:
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override
    {
        ++runs;
        return false;
    }
    int runs = 0;
};

using mainwnd_test::ShellWithSwitches;

class MainKernelEvents : public mainwnd_test::PromptedWindowTest<PromptCounter>
{
protected:
    MainKernelEvents() : PromptedWindowTest("Events") {}
    struct TBox
    {
        std::string caption, text;
    };
    // Sends the event and reads the box it shows, if any.
    static TBox SendAndReadBox(CTalvaneDlg& window, int code, LPARAM payload)
    {
        // The box is modal, so the send further down does not return until the box is closed.
        // Reading and closing must therefore happen in this callback, and the watch has to exist
        // before the event is sent.
        TBox box;
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            // The window can be noticed before its caption is set, so the callback waits up to
            // three seconds for a title before reading anything.
            testing_gui::PumpUntil([h] { return !testing_gui::WindowText(h).empty(); }, 3000);
            box.caption = testing_gui::WindowText(h);
            for (HWND child = ::GetWindow(h, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
                char cls[32] = {};
                ::GetClassNameA(child, cls, sizeof(cls));
                const std::string text = testing_gui::WindowText(child);
                // A message box may hold more than one static control, the icon being one too, so
                // the longest static text is taken as the message.
                if (std::string(cls) == "Static" && text.size() > box.text.size())
                    box.text = text;
            }
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(code), payload);
        return box;
    }
    // Builds the answer the service would send with a refusal. The caller hands it to the window
    // with the event and does not delete it, so each send needs a message of its own.
    static CVoipSignalingMessageV2* Refusal(int code, const char* text, int minutes)
    {
        auto* m = new CVoipSignalingMessageV2;
        m->m_ResultV1.code = code;
        m->m_ResultV1.text = text;
        m->SetPresent(EIe::ResultV1);
        // A negative number of minutes leaves the interval out altogether instead of sending a
        // zero. Unit 4 goes with minutes here: a value of 5 comes out as "locked out for 5
        // minutes" in the box.
        if (minutes >= 0) {
            m->m_IntervalV1.unit = 4;
            m->m_IntervalV1.value = minutes;
            m->SetPresent(EIe::IntervalV1);
        }
        return m;
    }
};

TEST_F(MainKernelEvents, ARefusedLogonIsExplainedAndTheDialogOpensAgain)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    testing_gui::PumpPending(); // the start's own turn: no account, no wizard here
    const std::string product = GetProductName().GetString();
    const struct
    {
        // The messages are created while the table is built and each is sent exactly once. A null
        // message stands for a refusal that carries no answer at all, which must still give the
        // unknown-error text.
        CVoipSignalingMessageV2* message;
        std::string caption, text;
        bool passwordKept;
        int runs;
    } cases[] = {
        {nullptr, product + " - (-1)",
         "Sorry, due to an unknown error, we could not log you on.\r\nPlease try again later.", true, 1},
        {Refusal(3, "", -1), product + " - (3)", "The username/password is invalid.", false, 1},
        {Refusal(51, "", 5), product + " - (51)",
         "The username/password is wrong.\r\n\r\nYou have only one attempt left to login correctly.\r\n"
         "If this attempt fails you will be locked out for 5 minutes.",
         false, 1},
        {Refusal(40, "Maintenance", -1), product + " - (40)",
         "Sorry, we could not log you on at this time.\r\nAdditional info: Maintenance", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The password is stored anew for every row because codes 3 and 51 wipe it; otherwise the
        // row with code 40 would find it gone for the wrong reason.
        ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
        m_prompt.runs = 0;
        const TBox box = SendAndReadBox(window, 17, LPARAM(c.message));
        EXPECT_EQ(c.caption, box.caption);
        EXPECT_EQ(c.text, box.text);
        // The string starts empty, so a wiped password compares unequal to "pw1234" and the one
        // comparison covers both outcomes.
        CString kept;
        window.DecipherStoredPasswordTo(kept);
        EXPECT_EQ(c.passwordKept, kept == "pw1234");
        EXPECT_EQ(c.runs, m_prompt.runs) << "the log-on dialog again";
        EXPECT_FALSE(window.IsOnline());
        EXPECT_EQ("The client is not logged on", std::string(window.Tray().StatusBarText()));
    }
    window.DestroyWindow();
}

// A version the service refuses offers the update instead of the log-on
// dialog: "Update now" starts the version check for the user, "Close"
// leaves it; the password stays.
TEST_F(MainKernelEvents, ARefusedVersionOffersTheUpdate)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    testing_gui::PumpPending(); // the start's own turn: no account, no wizard here
    window.Settings().userName = "frank";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
    std::vector<std::string> checks;
    // The hook notes the kind and the user and returns a null handle, so no real version check is
    // started.
    window.Updates().Hooks().startVersionCheck = [&](HWND, UINT, unsigned kind,
                                                     const CString& user) -> HANDLE {
        checks.push_back(std::to_string(kind) + " " + user.GetString());
        return nullptr;
    };
    // "Close" is pressed in the first round and "Update now" in the second. The list of checks is
    // not emptied in between, so its single entry at the end shows that only one of the two
    // buttons starts a check.
    for (const int button : {kIdCustom1 + 1, int(kIdCustom1)}) {
        // The texts live outside the callback because it runs while the box is open; they are
        // compared once the send has returned and the box is gone.
        std::string text, first, second;
        testing_gui::WindowWatch watch("#32770", [&](HWND box) {
            text = testing_gui::WindowText(::GetDlgItem(box, kIdMessageStatic));
            first = testing_gui::WindowText(::GetDlgItem(box, kIdCustom1));
            second = testing_gui::WindowText(::GetDlgItem(box, kIdCustom1 + 1));
            // The picture is taken in one round only. Focus rectangles and accelerator underlines
            // are hidden first and the box is redrawn at once, since both depend on whether the
            // keyboard or the mouse was used last and would make the comparison vary.
            if (button == kIdCustom1) {
                ::SendMessageA(box, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL),
                               0);
                ::RedrawWindow(box, nullptr, nullptr,
                               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                const std::string capture = testing_gui::CaptureWindow(box, "version_update_offer");
                const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                    capture, "mainwnd/tests/references/version_update_offer.png", 3.0);
                EXPECT_TRUE(result.ran) << result.message;
                EXPECT_EQ(0, result.differentPixels) << result.message;
            }
            ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
        m_prompt.runs = 0;
        window.SendMessage(main_ids::kKernelEventMessage, 17, LPARAM(Refusal(15, "", -1)));
        EXPECT_TRUE(watch.Fired());
        EXPECT_EQ(text, "Sorry, this version of the client is invalid.\r\nPlease download a new version or "
                        "perform a LiveUpdate.");
        EXPECT_EQ(first, "Update now");
        EXPECT_EQ(second, "Close");
        EXPECT_EQ(0, m_prompt.runs) << "no log-on dialog";
    }
    EXPECT_EQ(checks, std::vector<std::string>{"2 frank"});
    CString kept;
    // The password was stored once, before the two rounds, so finding it here shows that neither
    // button cost the user his password.
    window.DecipherStoredPasswordTo(kept);
    EXPECT_TRUE(kept == "pw1234");
    window.DestroyWindow();
}

TEST_F(MainKernelEvents, TheStatusBarFollowsTheConnection)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // SendMessage returns only after the window has handled the event, so the status text can be
    // read straight away without pumping messages.
    const auto send = [&](int code, LPARAM payload) {
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(code), payload);
        return std::string(window.Tray().StatusBarText());
    };
    EXPECT_EQ("Connecting...", send(0, 0));
    EXPECT_EQ("Logging on...", send(2, 0));
    EXPECT_EQ("The client is logged on", send(1, LPARAM(new CVoipSignalingMessageV2)));
    EXPECT_EQ("Logging off...", send(4, 0));
    // The payload of the log-off event is a string id: with one, that text is shown in the status
    // bar, while 0 gives the usual text for being logged off. The offline banner keeps its own
    // wording in either case.
    EXPECT_EQ("Connection failure, unable to get a valid server address", send(3, IDS_ADDRESS_FAILURE));
    EXPECT_EQ("The client is not logged on\r\nClick this screen to logon",
              std::string(window.GetOfflineText()))
        << "the banner still asks for a click";
    EXPECT_EQ("The client is not logged on", send(3, 0));
    send(8, 6);
    EXPECT_EQ(6, window.OwnStatus());

    // the log-ons are counted for the service's statistics, good and refused
    std::vector<unsigned> counted;
    // The hook is set after the first log-on above, so only the two events that follow are
    // counted: the log-on gives counter 4 and the refusal counter 5.
    window.Exit().Hooks().countUsage = [&](unsigned counter) { counted.push_back(counter); };
    send(1, LPARAM(new CVoipSignalingMessageV2));
    {
        // A refusal with no message still opens its modal box, so a watch must be there to close
        // it or the send would not come back. The inner scope ends the watch before the later
        // events.
        testing_gui::WindowWatch box("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDOK, 0); });
        send(17, 0);
    }
    EXPECT_EQ((std::vector<unsigned>{4, 5}), counted);

    // programs that follow the session hear of its end
    RegisterApplicationMessages();
    // A lambda used as a window procedure cannot capture, so the count has to be static. It is set
    // back to 0 separately because a static initialiser runs only once, even if the test is
    // repeated in the same process.
    static UINT heard = 0;
    heard = 0;
    WNDCLASSA listenerClass{};
    listenerClass.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == GetApplicationMessages().sessionLoggedOff)
            ++heard;
        return DefWindowProcA(h, m, w, l);
    };
    listenerClass.hInstance = GetModuleHandleA(nullptr);
    listenerClass.lpszClassName = "BrivoraSessionListener";
    RegisterClassA(&listenerClass);
    // With no parent this is a top-level window, the kind that a broadcast message reaches; a
    // child or message-only window would not hear it. It is not shown, as receiving messages does
    // not need that.
    HWND listener = CreateWindowA("BrivoraSessionListener", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    send(3, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([] { return heard > 0; }, 3000));
    DestroyWindow(listener);

    // a second start of the program brings the hidden window back
    window.ShowWindow(SW_HIDE);
    // The message number is registered at run time, so it is valid only because
    // RegisterApplicationMessages was called earlier in this test.
    window.SendMessage(GetApplicationMessages().secondStart);
    EXPECT_TRUE(window.IsWindowVisible());

    // once the kernel has ended, events change nothing (their payloads still go)
    window.Logon().SetKernelStartedProbe([] { return false; });
    // The window is offline at this point, so a log-on event that was still acted on would show
    // both in the text and in IsOnline.
    EXPECT_EQ("The client is not logged on", send(1, LPARAM(new CVoipSignalingMessageV2)));
    EXPECT_FALSE(window.IsOnline());
    // 12345 is not the address of an object, so treating the payload of an unknown code as a
    // message to read or delete would fail here.
    EXPECT_EQ("The client is not logged on", send(30, 12345)) << "an unknown code is left alone";
    window.DestroyWindow();
}

// The log-on makes the service's spelling of the user the one in use.
TEST_F(MainKernelEvents, TheLogOnNamesTheUserAsTheServiceSpellsHim)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // the kernel has named the user as the header did
    ASSERT_TRUE(TrySetCurrentUserName("alice", 100));
    auto* answer = new CVoipSignalingMessageV2;
    // The two spellings differ only in case, and the name in use already equals the one in the
    // header. The change to "Alice" can therefore come only from the user info element.
    answer->m_Header.userName = "alice";
    answer->m_UserInfoV2.userName = "Alice";
    answer->SetPresent(EIe::UserInfoV2);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(answer));
    CString current;
    ASSERT_TRUE(TryGetCurrentUserName(current, 100));
    EXPECT_STREQ("Alice", current.GetString());
    window.DestroyWindow();
    // The current user name belongs to the process and not to the window, so it is emptied to keep
    // it from reaching the tests that follow.
    TrySetCurrentUserName("", 100);
}

// The log-off leaves the start page with no contacts and the speed dial with
// none of the user's codes.
TEST_F(MainKernelEvents, TheLogOffTakesTheContactCountAndTheSpeedDialCodes)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ASSERT_TRUE(TrySetCurrentUserName("alice", 100));
    CChildDlgStart* start = window.StartPane();
    ASSERT_TRUE(start && start->m_hWnd);
    // Both the count and the speed dial are filled first; on a fresh window the zeros expected
    // below would prove nothing about the log-off.
    start->ShowContactCount(3, 1);
    ASSERT_TRUE(window.PaneHosts()->SpeedDial().SetSlot("bob", 1, "7", false));
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ("You have a total of 0 contacts (0 online)",
              testing_gui::WindowText(::GetDlgItem(start->m_hWnd, IDC_HP_START_COUNT)));
    EXPECT_EQ(0u, window.PaneHosts()->HeldSpeedDial().Count());
    window.DestroyWindow();
    TrySetCurrentUserName("", 100);
}

// The tray icon's overlay pixel (bottom right) for a presence, 0xRRGGBB.
uint32_t OverlayPixel(HICON icon)
{
    ICONINFO info{};
    // A missing icon yields 0, which is also the value of a black pixel, so a 0 alone does not
    // tell the two apart.
    if (!icon || !GetIconInfo(icon, &info))
        return 0;
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = 16;
    // The negative height asks for the rows from top to bottom; with a positive one the first row
    // in the buffer would be the lowest and the index below would hit the upper part of the icon.
    header.bmiHeader.biHeight = -16;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    uint32_t pixels[256] = {};
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, 16, pixels, &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo hands out copies of the colour and mask bitmaps that the caller owns, so both
    // are deleted here or each call would leak two GDI objects.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Row 12, column 12 of a 16 by 16 picture is index 12 * 16 + 12 = 204. The mask drops the top
    // byte, so that alpha plays no part when colours are compared.
    return pixels[12 * 16 + 12] & 0xFFFFFF;
}

TEST_F(MainKernelEvents, ThePresenceShowsInTheStatusBarAndOnTheTrayIcon)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HWND bar = nullptr;
    // The status bar is found by its window class among the direct children, and the search stops
    // at the first match.
    for (HWND child = ::GetWindow(window.m_hWnd, GW_CHILD); child && !bar;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {};
        ::GetClassNameA(child, cls, sizeof(cls));
        if (std::string(cls) == STATUSCLASSNAMEA)
            bar = child;
    }
    ASSERT_NE(nullptr, bar);
    // Index 1 is the second part of the status bar, as parts count from 0; that is where the
    // presence icon sits.
    EXPECT_EQ(LRESULT(window.Tray().StatusIcon(2)), ::SendMessageA(bar, SB_GETICON, 1, 0))
        << "offline at start";
    // Kept as the colour to compare with: the presences below must differ from it, and the log-off
    // must bring it back.
    const uint32_t offline = OverlayPixel(window.Tray().TrayIconPicture());

    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    std::vector<uint32_t> overlays;
    for (int status : {3, 4, 5, 6}) {
        window.SendMessage(main_ids::kKernelEventMessage, 8, status);
        EXPECT_NE(nullptr, window.Tray().StatusIcon(status));
        EXPECT_EQ(LRESULT(window.Tray().StatusIcon(status)), ::SendMessageA(bar, SB_GETICON, 1, 0)) << status;
        overlays.push_back(OverlayPixel(window.Tray().TrayIconPicture()));
    }
    // each presence has an overlay of its own colour on the tray icon
    for (size_t i = 0; i < overlays.size(); ++i) {
        EXPECT_NE(offline, overlays[i]) << i;
        // Starting at i + 1 compares each pair once and no overlay with itself; four presences
        // make six pairs.
        for (size_t j = i + 1; j < overlays.size(); ++j)
            EXPECT_NE(overlays[i], overlays[j]) << i << " " << j;
    }
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_EQ(LRESULT(window.Tray().StatusIcon(2)), ::SendMessageA(bar, SB_GETICON, 1, 0)) << "offline again";
    EXPECT_EQ(offline, OverlayPixel(window.Tray().TrayIconPicture()));

    // while connecting the presence blinks online and offline, until logged on
    const auto shown = [&] { return ::SendMessageA(bar, SB_GETICON, 1, 0); };
    // The blinking swaps between the icons of status 3 and status 2. Waiting for one and then the
    // other shows a real change, which a single look could miss.
    window.SendMessage(main_ids::kKernelEventMessage, 0, 0);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return shown() == LRESULT(window.Tray().StatusIcon(3)); }, 2000));
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return shown() == LRESULT(window.Tray().StatusIcon(2)); }, 2000));
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    window.SendMessage(main_ids::kKernelEventMessage, 8, 4);
    // Here running out of time is the success: for a second and a half the icon must not be seen
    // as anything but status 4.
    EXPECT_FALSE(
        testing_gui::PumpUntil([&] { return shown() != LRESULT(window.Tray().StatusIcon(4)); }, 1500))
        << "the blinking ended";
    // a tick already taken from the queue when the log-on came changes nothing
    for (UINT_PTR late : {UINT_PTR(4), UINT_PTR(5)}) {
        // Stopping a timer does not remove a WM_TIMER that is already queued, so the ticks of
        // timers 4 and 5 are sent by hand to play such a late one.
        window.SendMessage(WM_TIMER, late, 0);
        EXPECT_EQ(LRESULT(window.Tray().StatusIcon(4)), shown()) << late;
    }
    window.DestroyWindow();
}

TEST_F(MainKernelEvents, LoggedOnElsewhereOffersToLogOnAgain)
{
    CTalvaneDlg window(m_profile);
    std::vector<std::string> logons;
    // Set before the window is created, because the start itself may ask for a log-on. The
    // requests are only written down as "name:password", and nothing goes to a service.
    window.Logon().SetLogonRequester([&](const char* name, CString& password) {
        logons.push_back(std::string(name) + ":" + password.GetString());
    });
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    testing_gui::PumpPending(); // the start's log-on, with no account kept yet
    window.Settings().userName = "carol";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));

    window.SendMessage(main_ids::kKernelEventMessage, 16, 0);
    EXPECT_FALSE(window.IsOnline());
    HWND notice = window.Logon().LogonNotice().m_hWnd;
    ASSERT_NE(nullptr, notice);
    // it slides into the corner
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return window.Logon().LogonNotice().GetAlpha() == 255 && ::IsWindowVisible(notice); }, 5000));
    // The condition is never true, so this simply keeps messages flowing for a second and a half
    // and lets the notice settle before its picture is taken.
    testing_gui::PumpUntil([] { return false; }, 1500);
    const std::string capture = testing_gui::CaptureWindow(notice, "main_logged_on_elsewhere");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/main_logged_on_elsewhere.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // its close box only closes it; a click on its body logs on again
    window.SendMessage(main_ids::kLogonNoticeMessage, 1, 0);
    EXPECT_TRUE(logons.empty());
    window.SendMessage(main_ids::kLogonNoticeMessage, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"carol:pw1234"}, logons);
    window.SendMessage(main_ids::kKernelEventMessage, 2, 0);
    window.DestroyWindow();
}

TEST_F(MainKernelEvents, TheServicesNoticeIsShown)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    // This event carries a CString on the heap and not a signalling message; the window gets it
    // with the event and the test does not delete it.
    const TBox box = SendAndReadBox(window, 23, LPARAM(new CString("Maintenance at 02:00")));
    EXPECT_EQ("Maintenance at 02:00", box.text);
    EXPECT_EQ(GetProductName().GetString(), box.caption);
    window.DestroyWindow();
}

// The window's start switches the echo canceller's recordings on only when
// the command line asks for them.
TEST_F(MainKernelEvents, WavetraceSwitchesTheEchoRecordingsOn)
{
    ShellWithSwitches shell;
    // The skin shell is one for the whole process, so the earlier one is remembered and put back
    // at the end; the double is a local and must not stay installed after the test returns.
    ISkinShell* before = GetSkinShell();
    SetSkinShell(&shell);
    struct Row
    {
        const char* switches;
        bool recording;
    };
    // The second row puts the switch after another one, so it has to be found within the command
    // line and not only as the whole of it.
    for (const Row row : {Row{"nosplash", false}, Row{"nosplash wavetrace", true}}) {
        SCOPED_TRACE(row.switches);
        // The recording flag is shared by the process and outlives the window. Clearing it before
        // each start means that a true afterwards was set by this start.
        CCall::StoreEchoCancellerRecording(false);
        shell.switches = row.switches;
        CTalvaneDlg window(m_profile);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        EXPECT_EQ(row.recording, CCall::EchoCancellerRecording());
        window.DestroyWindow();
    }
    CCall::StoreEchoCancellerRecording(false);
    SetSkinShell(before);
}

TEST_F(MainKernelEvents, TheReconnectCountdownOpensOnlyWithItsSwitch)
{
    ShellWithSwitches shell;
    ISkinShell* before = GetSkinShell();
    SetSkinShell(&shell);
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();

    window.SendMessage(main_ids::kKernelEventMessage, 21, 5000);
    EXPECT_FALSE(window.Logon().CountdownOpen()) << "without the switch";

    // The switch is set after the window was created and still takes effect, so it is looked up
    // when the event arrives and not kept from the start.
    shell.switches = "rd";
    int dialogs = 0;
    {
        // The countdown runs as a modal dialog inside the send below, so the rest of the story has
        // to be played from this callback. The second schedule is sent and must return without
        // opening another dialog, which would raise the count to 2. The attempt is posted, so that
        // it is handled only after the callback has returned.
        testing_gui::WindowWatch watch("#32770", [&](HWND) {
            ++dialogs;
            EXPECT_TRUE(window.Logon().CountdownOpen());
            // a second schedule while open restarts the same dialog, then the attempt ends it
            window.SendMessage(main_ids::kKernelEventMessage, 21, 8000);
            window.PostMessage(main_ids::kKernelEventMessage, 22, 0);
        });
        window.SendMessage(main_ids::kKernelEventMessage, 21, 5000);
    }
    EXPECT_EQ(1, dialogs);
    EXPECT_FALSE(window.Logon().CountdownOpen());
    window.DestroyWindow();
    SetSkinShell(before);
}

} // namespace
