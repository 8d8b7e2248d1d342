// The translation editor as a user meets it: opened from the main window's
// Tools menu with real clicks, shown whole at once, and its own menu bar
// dropping down at a click.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/AppRes.h"
#include "app/TranslateDlg.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"

#include <memory>
#include <string>

namespace {

// The bar position of the pop-up that holds the command, and the command's
// position in it; false when no pop-up of the bar holds it.
bool FindBarCommand(HMENU bar, UINT command, int& popup, int& item)
{
    for (popup = 0; popup < ::GetMenuItemCount(bar); ++popup) {
        HMENU sub = ::GetSubMenu(bar, popup);
        for (item = 0; sub && item < ::GetMenuItemCount(sub); ++item)
            if (::GetMenuItemID(sub, item) == command)
                return true;
    }
    return false;
}

POINT ClientCentre(HWND window, const RECT& screen)
{
    POINT centre{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    ::ScreenToClient(window, &centre);
    return centre;
}

// A left click on an item of an open menu, from inside the menu's own loop:
// the menu window is not brought to the front, it has the input already.
// True once the screen shows dark text inside the window rectangle, its
// frame left out: Wine puts a window's drawing on the screen a moment after
// it was made.
bool ScreenShowsText(RECT area)
{
    ::InflateRect(&area, -3, -3);
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP picture = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    bool dark = false;
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < width * height && !dark; ++i)
        dark = pixels[4 * i] < 64 && pixels[4 * i + 1] < 64 && pixels[4 * i + 2] < 64;
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(picture);
    return dark;
}

void ClickMenuItem(HWND menuWindow, HMENU menu, int item)
{
    RECT entry{};
    ASSERT_TRUE(::GetMenuItemRect(nullptr, menu, UINT(item), &entry));
    const POINT at = ClientCentre(menuWindow, entry);
    testing_gui::MoveMouse(menuWindow, at);
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, press, sizeof(INPUT));
}

// Whether the editor's list held its rows when the editor was first shown.
struct ShowWatch
{
    static inline HWND editor = nullptr;
    static inline int rowsWhenShown = -1;
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam && rowsWhenShown < 0 &&
            ::GetDlgItem(call->hwnd, IDC_TR_LIST)) {
            editor = call->hwnd;
            rowsWhenShown = ListView_GetItemCount(::GetDlgItem(call->hwnd, IDC_TR_LIST));
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

class TranslationEditorWindow : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Editor" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::unique_ptr<CTalvaneDlg> m_window;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        ASSERT_TRUE(m_window->CreateMainWindow());
    }
    void TearDown() override
    {
        if (m_window) {
            CTranslateDlg& editor = m_window->System().TranslationEditor();
            if (editor.m_hWnd)
                editor.DestroyWindow();
            if (m_window->m_hWnd)
                m_window->DestroyWindow();
            m_window.reset();
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        CWnd::DeleteTempMaps();
    }
};

TEST_F(TranslationEditorWindow, OpensWholeFromTheToolsMenuAndItsFileMenuDropsDown)
{
    CTranslateDlg& editor = m_window->System().TranslationEditor();
    editor.m_sourceTexts = {"Hang up", "Call", "First line\r\nsecond line", "Cancel"};
    // the program's folder holds no language: only "<New Language>" is offered
    char empty[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, empty);
    editor.m_languageFolder =
        (std::string(empty) + "BrivoraNoLanguages" + std::to_string(GetCurrentProcessId()) + "\\").c_str();

    // Tools, then Edit Language File..., as a user clicks them
    HMENU bar = ::GetMenu(m_window->m_hWnd);
    int toolsAt = -1, editAt = -1;
    ASSERT_TRUE(FindBarCommand(bar, IDM_TOOLS_EDIT_LANGUAGE, toolsAt, editAt));
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &ShowWatch::Hook, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    {
        testing_gui::WindowWatch tools("#32768", [&](HWND menuWindow) {
            ClickMenuItem(menuWindow, ::GetSubMenu(bar, toolsAt), editAt);
        });
        RECT item{};
        ASSERT_TRUE(::GetMenuItemRect(m_window->m_hWnd, bar, UINT(toolsAt), &item));
        testing_gui::BringToFront(m_window->m_hWnd);
        // the panes' first refreshes after a creation end an open menu
        testing_gui::PumpUntil([] { return false; }, 500);
        testing_gui::Click(m_window->m_hWnd, ClientCentre(m_window->m_hWnd, item));
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return tools.Fired(); }, 5000))
            << "the Tools menu did not open";
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return editor.IsShown(); }, 5000))
            << "the editor did not open";
    }
    ::UnhookWindowsHookEx(hook);
    ASSERT_TRUE(editor.IsShown());
    EXPECT_EQ(editor.m_hWnd, ShowWatch::editor);
    EXPECT_EQ(4, ShowWatch::rowsWhenShown) << "the list is filled before the window shows, not after";
    m_window->SendMessage(WM_INITMENUPOPUP, WPARAM(::GetSubMenu(bar, toolsAt)), toolsAt);
    EXPECT_TRUE(::GetMenuState(::GetSubMenu(bar, toolsAt), IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) &
                MF_CHECKED)
        << "the menu item is checked while the editor shows";
    EXPECT_EQ("Language editor", testing_gui::WindowText(editor.m_hWnd));

    // every control shows, inside the client area; the boxes below the list, the help text last
    RECT client{};
    ::GetClientRect(editor.m_hWnd, &client);
    auto placed = [&](HWND control) {
        RECT r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, editor.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    int controls = 0;
    for (HWND child = ::GetWindow(editor.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = placed(child);
        EXPECT_TRUE(::IsWindowVisible(child)) << "control " << ::GetDlgCtrlID(child);
        EXPECT_TRUE(r.left >= client.left && r.top >= client.top && r.right <= client.right &&
                    r.bottom <= client.bottom && r.right > r.left && r.bottom > r.top)
            << "control " << ::GetDlgCtrlID(child) << " at " << r.left << "," << r.top << "-" << r.right
            << "," << r.bottom << " outside the client area " << client.right << "x" << client.bottom;
        ++controls;
    }
    EXPECT_EQ(12, controls);
    HWND list = ::GetDlgItem(editor.m_hWnd, IDC_TR_LIST);
    const RECT listAt = placed(list), source = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_SOURCE));
    const RECT box = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_TRANSLATION));
    const RECT help = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_HELP));
    EXPECT_LE(listAt.bottom, source.top);
    EXPECT_LE(source.bottom, box.top);
    EXPECT_LE(box.bottom, help.top);

    // the two columns fill the list, with no scroll bar across it
    RECT listClient{};
    ::GetClientRect(list, &listClient);
    EXPECT_EQ(listClient.right, ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1));
    EXPECT_FALSE(::GetWindowLongA(list, GWL_STYLE) & WS_HSCROLL);
    // a text with a line break keeps one row, the break shown; the text itself is kept
    EXPECT_EQ(4, ListView_GetItemCount(list));
    char shown[64] = {};
    ListView_GetItemText(list, 2, 0, shown, sizeof shown);
    EXPECT_STREQ("First line\xb6second line", shown);
    EXPECT_EQ("First line\r\nsecond line", std::string(editor.Rows()[2].source.GetString()));

    // the File menu drops down at a real click on the editor's menu bar
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(list);
    // the picture shows the selected row's text in the box below the list
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return testing_gui::WindowText(::GetDlgItem(editor.m_hWnd, IDC_TR_SOURCE)) ==
                   "First line\r\nsecond line";
        },
        5000));
    HMENU editorBar = ::GetMenu(editor.m_hWnd);
    ASSERT_NE(nullptr, editorBar);
    RECT fileItem{};
    ASSERT_TRUE(::GetMenuItemRect(editor.m_hWnd, editorBar, 0, &fileItem));
    std::string capture;
    RECT dropped{};
    testing_gui::WindowWatch file("#32768", [&](HWND menuWindow) {
        ::GetWindowRect(menuWindow, &dropped);
        // the editor drawn whole first, then the menu over it
        ::RedrawWindow(editor.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::RedrawWindow(menuWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        ::GdiFlush();
        // a loaded machine may show the menu's frame before its items
        for (int wait = 0; wait < 80 && !ScreenShowsText(dropped); ++wait) {
            ::Sleep(25);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        }
        capture = testing_gui::CaptureScreenOf(editor.m_hWnd, "translate_editor_file_menu");
        ::EndMenu();
    });
    testing_gui::Click(editor.m_hWnd, ClientCentre(editor.m_hWnd, fileItem));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return file.Fired(); }, 5000)) << "the File menu did not open";
    testing_gui::PumpPending();
    EXPECT_GE(dropped.top, fileItem.bottom - 2) << "the menu drops below its bar item";
    EXPECT_LE(dropped.left, fileItem.right);
    EXPECT_GT(dropped.bottom - dropped.top, 5 * (fileItem.bottom - fileItem.top)) << "five items and a rule";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/translate_editor_file_menu.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
