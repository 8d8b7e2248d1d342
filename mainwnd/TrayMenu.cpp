// The notification-area icon, its menu and the window's own context menu.
#include "mainwnd/TalvaneDlg.h"

#include <shellapi.h>

#include "app/LanguageFile.h"
#include "app/ShellServices.h"
#include "foundation/ProductInfo.h"
#include "controls/Indicators.h"
#include "kernel/Kernel.h"
#include "mainwnd/TrayIcon.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinShell.h"

using namespace main_ids;

namespace {

// Either spelling of the option counts; without a skin shell the answer is false.
bool HasSkinEditing()
{
    ISkinShell* shell = GetSkinShell();
    return shell && (shell->HasCommandLineOption("editskin") || shell->HasCommandLineOption("skinedit"));
}

// Pop-up `index` of the window's menu resource, detached from it so the
// caller owns and destroys it.
HMENU LoadPopup(int index)
{
    HMENU bar = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_POPUPS));
    if (!bar)
        return nullptr;
    HMENU popup = GetSubMenu(bar, index);
    // DestroyMenu also destroys the submenus still attached to the bar, so the wanted pop-up has
    // to be detached first.
    if (popup)
        RemoveMenu(bar, UINT(index), MF_BYPOSITION);
    DestroyMenu(bar);
    return popup;
}

// Works through the menu by position and calls itself for submenus, so one call on the top menu
// covers the whole tree. Items whose text the language leaves unchanged are not touched.
void TranslateMenuTexts(HMENU menu)
{
    CLanguageFile& language = GetActiveLanguageFile();
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        char text[256] = {};
        MENUITEMINFOA item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_STRING | MIIM_SUBMENU | MIIM_FTYPE;
        item.dwTypeData = text;
        item.cch = sizeof(text);
        if (!GetMenuItemInfoA(menu, UINT(i), TRUE, &item))
            continue;
        if (item.hSubMenu)
            TranslateMenuTexts(item.hSubMenu);
        if (item.fType & MFT_SEPARATOR)
            continue;
        CString translated = text;
        language.Translate(translated);
        // With MF_POPUP the ID argument is read as a submenu handle, which keeps the submenu
        // attached to its renamed item; a plain item keeps its command ID.
        if (translated != text)
            ModifyMenuA(menu, UINT(i), MF_BYPOSITION | MF_STRING | (item.hSubMenu ? MF_POPUP : 0),
                        item.hSubMenu ? UINT_PTR(item.hSubMenu) : GetMenuItemID(menu, i), translated);
    }
}

} // namespace

// Adds the icon, or updates it when modify is set. The window handle and uID 0 together identify
// the icon to the shell, so RemoveTrayIcon must use the same pair. Until SetTrayStatus has
// composed a picture, m_icon stands in. Either kind of failure starts the retry timer, whose
// handler tries again with a plain add.
bool CTalvaneDlg::AddTrayIcon(bool modify)
{
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_hWnd;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = m_trayIcon ? m_trayIcon : m_icon;
    lstrcpynA(data.szTip, GetProductName(), sizeof(data.szTip));
    const bool done = Shell_NotifyIconA(modify ? NIM_MODIFY : NIM_ADD, &data) != FALSE;
    if (done)
        m_trayIconShown = true;
    else
        SetTimer(kTimerTrayRetry, 5000, nullptr);
    return done;
}

void CTalvaneDlg::RemoveTrayIcon()
{
    // A retry still pending would put the icon back after its removal.
    KillTimer(kTimerTrayRetry);
    if (!m_hWnd)
        return;
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_hWnd;
    data.uID = 0;
    Shell_NotifyIconA(NIM_DELETE, &data);
    m_trayIconShown = false;
}

// Returns a menu the caller must destroy, or null when the resource cannot be loaded.
HMENU CTalvaneDlg::BuildTrayMenu()
{
    HMENU menu = LoadPopup(1);
    if (!menu)
        return nullptr;
    TranslateMenuTexts(menu);
    DeleteMenu(menu, ID_MAIN_SELECT_SKIN, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_REACTIVATE_SKIN, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_RESTART, MF_BYCOMMAND);
    // The position is counted in the menu as the deletions above leave it, so reordering these
    // lines or changing the resource can make it hit another item.
    DeleteMenu(menu, 5, MF_BYPOSITION);
    DeleteMenu(menu, ID_MAIN_LOGON, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_LOGOFF, MF_BYCOMMAND);
    CString show;
    show.Format(LoadTranslatedText(IDS_TRAY_SHOW), GetProductName().GetString());
    // Done after the translation pass, so the text already holding the product name is not looked
    // up again.
    ModifyMenuA(menu, ID_MAIN_SHOW, MF_BYCOMMAND | MF_STRING, ID_MAIN_SHOW, show);
    SetMenuDefaultItem(menu, ID_MAIN_SHOW, FALSE);
    return menu;
}

HMENU CTalvaneDlg::BuildContextMenu()
{
    HMENU menu = LoadPopup(0);
    if (!menu)
        return nullptr;
    TranslateMenuTexts(menu);
    DeleteMenu(menu, ID_MAIN_RESTART, MF_BYCOMMAND);
    if (!HasSkinEditing()) {
        DeleteMenu(menu, ID_MAIN_SELECT_SKIN, MF_BYCOMMAND);
        DeleteMenu(menu, ID_MAIN_REACTIVATE_SKIN, MF_BYCOMMAND);
        // As in the tray menu, this position only fits once the deletions before it are done.
        DeleteMenu(menu, 3, MF_BYPOSITION);
    }
    DeleteMenu(menu, ID_MAIN_LOGON, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_LOGOFF, MF_BYCOMMAND);
    return menu;
}

HMENU CTalvaneDlg::BuildStatusMenu()
{
    HMENU menu = LoadPopup(5);
    if (menu)
        TranslateMenuTexts(menu);
    return menu;
}

void CTalvaneDlg::ShowStatusMenu()
{
    HMENU menu = BuildStatusMenu();
    if (!menu)
        return;
    POINT at{};
    GetCursorPos(&at);
    // TrackPopupMenu returns when the menu has closed, and the chosen command reaches this window
    // as WM_COMMAND, so the menu can be destroyed straight away.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

void CTalvaneDlg::ShowTrayMenu()
{
    HMENU menu = BuildTrayMenu();
    if (!menu)
        return;
    // without the window in front the menu would not close on a click elsewhere
    ::SetForegroundWindow(m_hWnd);
    // The click point was saved by OnTrayNotify, because after a left click the menu opens only
    // when the timer fires and the cursor may have moved on.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, m_trayClickPoint.x, m_trayClickPoint.y, 0, m_hWnd, nullptr);
    // The harmless message makes the window's thread switch tasks, without which the next opening
    // of a notification-area menu may close at once.
    PostMessage(WM_NULL);
    DestroyMenu(menu);
}

void CTalvaneDlg::OnContextMenu(CWnd*, CPoint point)
{
    HMENU menu = BuildContextMenu();
    if (!menu)
        return;
    TrackPopupMenu(menu, TPM_LEFTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

// A left press cannot yet be told from the start of a double click, so it only saves the cursor
// position and starts a timer. With a double-click time of 500 ms the menu waits 600 ms; a double
// click within that time kills the timer and brings the window up instead. A right click needs no
// such wait.
LRESULT CTalvaneDlg::OnTrayNotify(WPARAM, LPARAM mouseMessage)
{
    switch (UINT(mouseMessage)) {
    case WM_LBUTTONDOWN:
        GetCursorPos(&m_trayClickPoint);
        SetTimer(kTimerTrayClick, GetDoubleClickTime() + 100, nullptr);
        break;
    case WM_LBUTTONDBLCLK:
        KillTimer(kTimerTrayClick);
        BringToFront();
        break;
    case WM_RBUTTONUP:
        GetCursorPos(&m_trayClickPoint);
        ShowTrayMenu();
        break;
    default:
        break;
    }
    return 0;
}

void CTalvaneDlg::BringToFront()
{
    if (!m_hWnd)
        return;
    if (IsIconic())
        ShowWindow(SW_RESTORE);
    ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
}

void CTalvaneDlg::ShowStatus(int status)
{
    if (CCustomStatusBarCtrl* bar = GetStatusBar(); bar && bar->m_hWnd && StatusIcon(status))
        ::SendMessageA(bar->m_hWnd, SB_SETICON, 1, LPARAM(StatusIcon(status)));
    SetTrayStatus(status);
}

void CTalvaneDlg::SetTrayStatus(int status)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    HBITMAP base = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_BASE));
    HBITMAP strip = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_OVERLAYS));
    // The presence overlay alone is asked for here; -1 leaves the second one out.
    HICON composed = base && strip ? ComposeTrayIcon(base, strip, TrayOverlayForStatus(status), -1) : nullptr;
    if (base)
        DeleteObject(base);
    if (strip)
        DeleteObject(strip);
    // When composing fails the previous icon stays in place, both in the member and in the tray.
    if (!composed)
        return;
    HICON old = m_trayIcon;
    m_trayIcon = composed;
    // An icon not shown yet is not modified; the new picture is used by the next AddTrayIcon.
    if (m_trayIconShown)
        AddTrayIcon(true);
    // The old handle is released only after the shell has been offered the new one.
    if (old)
        DestroyIcon(old);
}

void CTalvaneDlg::TrayTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerConnectingBlink:
    case kTimerLoggingOffBlink: {
        // a tick taken from the queue before its timer was killed
        if (m_blinkTimer != id)
            break;
        // online and offline in turn while the connection changes
        ShowStatus(m_blinkTicks++ % 2 == 0 ? 3 : 2);
        // the tray icon's call to the shell lets the kernel's events in: one
        // that ended the blinking meanwhile must not be left showing the tick
        if (m_blinkTimer != id)
            ShowStatus(m_ownStatus);
        break;
    }
    case kTimerTrayClick:
        // Windows timers repeat until killed, and ShowTrayMenu runs a message loop in which this
        // one could fire again.
        KillTimer(kTimerTrayClick);
        if (IsWindowVisible())
            BringToFront();
        ShowTrayMenu();
        break;
    case kTimerTrayRetry:
        // Killed before the new attempt, since a failing AddTrayIcon sets the same timer again and
        // a later kill would end the retries.
        KillTimer(kTimerTrayRetry);
        AddTrayIcon(false);
        break;
    default:
        break;
    }
}

// Whatever is not kTrayMessage is treated as the shell's restart notice, so the caller must pass
// only these two messages.
bool CTalvaneDlg::TrayMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kTrayMessage) {
        result = OnTrayNotify(wParam, lParam);
        return true;
    }
    // the shell restarted: its notification area lost the icon
    AddTrayIcon(false);
    result = 1;
    return true;
}
