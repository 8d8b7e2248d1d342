// The one view of the log-on and the own presence: what each state shows on
// the tray icon, in the status bar, as a blink and in the skin's controls,
// and the last of two writers in turn is what stays shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PresenceView.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <string>
#include <vector>

namespace {

using main_ids::kTimerConnectingBlink;
using main_ids::kTimerLoggingOffBlink;

// The colour bits of an icon, to tell two tray pictures apart.
std::vector<uint32_t> IconBits(HICON icon)
{
    std::vector<uint32_t> pixels(256);
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = 16;
    header.bmiHeader.biHeight = -16;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, 16, pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// The tray picture a presence must have, composed apart from the window.
std::vector<uint32_t> TrayPictureOf(int status)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HBITMAP base = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_BASE));
    HBITMAP strip = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_OVERLAYS));
    HICON icon = ComposeTrayIcon(base, strip, TrayOverlayForStatus(status), -1);
    std::vector<uint32_t> bits = IconBits(icon);
    DestroyIcon(icon);
    DeleteObject(base);
    DeleteObject(strip);
    return bits;
}

HWND StatusBarOf(HWND window)
{
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {};
        ::GetClassNameA(child, cls, sizeof(cls));
        if (std::string(cls) == STATUSCLASSNAMEA)
            return child;
    }
    return nullptr;
}

std::string PartText(HWND bar, int part)
{
    char text[256] = {};
    ::SendMessageA(bar, SB_GETTEXTA, WPARAM(part), LPARAM(text));
    return text;
}

const char* const kClickToLogOn = "The client is not logged on\r\nClick this screen to logon";

// What the window shows: the presence icon of the status bar and the tray,
// the status bar's text, the banner, the blink and the logged-on controls.
struct TShown
{
    int icon;
    std::string text;
    std::string banner;
    UINT_PTR blink;
    bool controls;
};

class NoPrompt : public IMainLogonPrompt
{
public:
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override { return false; }
};

class PresenceViewWindow : public mainwnd_test::PromptedWindowTest<NoPrompt>
{
protected:
    PresenceViewWindow() : PromptedWindowTest("Presence") {}

    void ExpectShown(CTalvaneDlg& window, const TShown& want, const std::string& row)
    {
        HWND bar = StatusBarOf(window.m_hWnd);
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ(LRESULT(window.Tray().StatusIcon(want.icon)), ::SendMessageA(bar, SB_GETICON, 1, 0)) << row;
        EXPECT_EQ(TrayPictureOf(want.icon), IconBits(window.Tray().TrayIconPicture())) << row;
        EXPECT_EQ(want.text, std::string(window.Tray().StatusBarText())) << row;
        EXPECT_EQ(want.text, PartText(bar, 2)) << row;
        EXPECT_EQ(want.banner, std::string(window.GetOfflineText())) << row;
        EXPECT_EQ(want.blink, window.Tray().Blink()) << row;
        EXPECT_EQ(want.controls, window.IsOnline()) << row;
    }
};

} // namespace

TEST(PresenceView, TheLogonPhasesSetThePresence)
{
    const struct
    {
        const char* name;
        TPresenceState from;
        ELogon to;
        UINT offText;
        TPresenceState want;
    } rows[] = {
        {"a fresh log-on is online",
         {ELogon::LoggingOn, 2, 0},
         ELogon::LoggedOn,
         0,
         {ELogon::LoggedOn, 3, 0}},
        {"a presence reported before the log-on stays",
         {ELogon::LoggingOn, 6, 0},
         ELogon::LoggedOn,
         0,
         {ELogon::LoggedOn, 6, 0}},
        {"logged off is offline with its reason",
         {ELogon::LoggingOff, 4, 0},
         ELogon::LoggedOff,
         IDS_ADDRESS_FAILURE,
         {ELogon::LoggedOff, 2, IDS_ADDRESS_FAILURE}},
        {"the phases between keep the presence",
         {ELogon::LoggedOn, 5, 0},
         ELogon::LoggingOff,
         0,
         {ELogon::LoggingOff, 5, 0}},
        {"a reason belongs to logged off only",
         {ELogon::LoggedOff, 2, IDS_NOT_LOGGED_ON},
         ELogon::Connecting,
         IDS_NOT_LOGGED_ON,
         {ELogon::Connecting, 2, 0}},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(WithLogon(row.from, row.to, row.offText) == row.want) << row.name;
}

// A listener that lets another writer in (as the shell's call does) must not
// leave the earlier state shown by the listeners after it.
TEST(PresenceView, AWriterInsideAListenerLeavesItsStateShown)
{
    CPresenceView view;
    const TPresenceState first{ELogon::LoggedOn, 3, 0};
    const TPresenceState second{ELogon::LoggingOff, 3, 0};
    std::vector<std::vector<TPresenceState>> seen(3);
    bool nested = false;
    view.Listen([&](const TPresenceState& state) {
        seen[0].push_back(state);
        if (state == first && !nested) {
            nested = true;
            view.Set(second);
        }
    });
    for (size_t i = 1; i < seen.size(); ++i)
        view.Listen([&seen, i](const TPresenceState& state) { seen[i].push_back(state); });

    view.Set(first);
    EXPECT_TRUE(view.State() == second);
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_FALSE(seen[i].empty()) << i;
        EXPECT_TRUE(seen[i].back() == second) << "listener " << i << " was left with the first state";
    }
    // the listeners after the writer never saw the state it replaced
    EXPECT_EQ(1u, seen[1].size());
    EXPECT_EQ(1u, seen[2].size());
}

TEST_F(PresenceViewWindow, EachStateShowsItsIconTextBlinkAndControls)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    ExpectShown(window, {2, "", kClickToLogOn, 0, false}, "at start");

    const struct
    {
        const char* name;
        TPresenceState state;
        TShown shown;
    } rows[] = {
        {"connecting",
         {ELogon::Connecting, 2, 0},
         {2, "Connecting...", "Connecting...", kTimerConnectingBlink, false}},
        {"logging on",
         {ELogon::LoggingOn, 2, 0},
         {2, "Logging on...", "Logging on...", kTimerConnectingBlink, false}},
        {"online",
         {ELogon::LoggedOn, 3, 0},
         {3, "The client is logged on", "The client is logged on", 0, true}},
        {"not available", {ELogon::LoggedOn, 5, 0}, {5, "Not available", "The client is logged on", 0, true}},
        {"appear offline",
         {ELogon::LoggedOn, 7, 0},
         {7, "Appear offline", "The client is logged on", 0, true}},
        {"logging off keeps the presence's icon",
         {ELogon::LoggingOff, 7, 0},
         {7, "Logging off...", "Logging off...", kTimerLoggingOffBlink, false}},
        {"logged off for a reason",
         {ELogon::LoggedOff, 2, IDS_ADDRESS_FAILURE},
         {2, "Connection failure, unable to get a valid server address", kClickToLogOn, 0, false}},
        {"logged on again", {ELogon::LoggedOn, 4, 0}, {4, "Away", "The client is logged on", 0, true}},
        {"logged off",
         {ELogon::LoggedOff, 2, IDS_NOT_LOGGED_ON},
         {2, "The client is not logged on", kClickToLogOn, 0, false}},
    };
    for (const auto& row : rows) {
        window.PresenceView().Set(row.state);
        ExpectShown(window, row.shown, row.name);
    }
    window.DestroyWindow();
}

// The kernel's events and the presence the window sets for itself write in
// turn; an event that arrives while another is being shown wins, as it came
// last.
TEST_F(PresenceViewWindow, TwoWritersInTurnLeaveTheLastStateShown)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    const auto kernel = [&](int code, LPARAM payload) {
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(code), payload);
    };
    kernel(0, 0);
    kernel(1, LPARAM(new CVoipSignalingMessageV2));
    window.SetOwnStatus(6);
    ExpectShown(window, {6, "Busy", "The client is logged on", 0, true}, "the window's own writer");
    kernel(8, 4);
    ExpectShown(window, {4, "Away", "The client is logged on", 0, true}, "the kernel's report after it");

    // the log-off begins while the window still shows the presence: the
    // kernel's log-off arrives inside that showing and is what stays
    bool sent = false;
    window.PresenceView().Listen([&](const TPresenceState& state) {
        if (state.presence == 5 && !sent) {
            sent = true;
            kernel(3, IDS_CONNECTION_FAILURE);
        }
    });
    window.SetOwnStatus(5);
    EXPECT_TRUE(sent);
    EXPECT_EQ(2, window.OwnStatus());
    ExpectShown(window,
                {2, "Connection failure, check your internet connection/firewall", kClickToLogOn, 0, false},
                "the kernel's log-off inside the other writer");
    window.DestroyWindow();
}
