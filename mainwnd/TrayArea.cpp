/*
 * Composes the notification-area icon from a presence and an optional overlay picture, and builds,
 * shows and destroys the pop-up menus that go with it. Presence changes and both blinks end in
 * ShowTrayPicture, which swaps the icon and has AddTrayIcon pass it to the shell. The timers drive
 * the rest through OnTimer: the blinks, the wait that tells a click from a double click, and the
 * retries after the shell refused a call. Building a tray or context menu also records the call
 * slots behind its items, and OnCommand later reads that record, so the last menu built decides
 * which call an item ends.
 */
#include "mainwnd/TrayArea.h"

#include <commctrl.h>
#include <shellapi.h>

#include "app/LanguageFile.h"
#include "app/ShellServices.h"
#include "controls/Indicators.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PresenceMenuIcons.h"
#include "mainwnd/TrayIcon.h"
#include "skin/SkinDialog.h"
#include "skin/SkinShell.h"

using namespace main_ids;

namespace {
// the strip's picture a call blinks with
constexpr int kCallBlinkImage = 10;
} // namespace

namespace {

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
    // Detaching must come before DestroyMenu, which destroys the submenus still attached to the
    // bar and would leave the returned handle dead.
    if (popup)
        RemoveMenu(bar, UINT(index), MF_BYPOSITION);
    DestroyMenu(bar);
    return popup;
}

// Replaces the texts in place and walks into submenus by recursion. An item is rewritten only if
// its translation differs, and it keeps its command id or submenu handle, so command handling does
// not depend on the language.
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
        if (translated != text)
            ModifyMenuA(menu, UINT(i), MF_BYPOSITION | MF_STRING | (item.hSubMenu ? MF_POPUP : 0),
                        item.hSubMenu ? UINT_PTR(item.hSubMenu) : GetMenuItemID(menu, i), translated);
    }
}

} // namespace

CTrayArea::CTrayArea(IMainSite& site, ICalls& calls, TLinks links)
    : m_site(site), m_calls(calls), m_links(std::move(links))
{
}

CTrayArea::~CTrayArea()
{
    // The shell's entry goes before the picture it shows is destroyed. The site's window object
    // must still exist here, though its handle may already be null. The program icon is only
    // borrowed and is not destroyed.
    RemoveTrayIcon();
    if (m_trayIcon)
        DestroyIcon(m_trayIcon);
    for (HICON icon : m_statusIcons)
        if (icon)
            DestroyIcon(icon);
}

void CTrayArea::Create(HICON programIcon)
{
    m_programIcon = programIcon;
    if (CCustomStatusBarCtrl* bar = m_site.Window().GetStatusBar(); bar && bar->m_hWnd) {
        // These are right edges: part 0 ends at 44, part 1 runs from 44 to 79 and holds the
        // presence icon, and part 2 takes the rest (-1) and holds the text.
        int edges[3] = {44, 79, -1};
        bar->SetParts(3, edges);
    }
    // the status bar's icons from their strip, magenta transparent
    if (!m_statusIcons[0])
        if (HIMAGELIST list =
                ImageList_LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_STATUS_ICONS), 16, 0,
                                     RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION)) {
            // Image i belongs to status i + 2, so the six images cover statuses 2 to 7, as
            // StatusIcon reads them.
            for (int i = 0; i < 6; ++i)
                m_statusIcons[size_t(i)] = ImageList_GetIcon(list, i, ILD_TRANSPARENT);
            ImageList_Destroy(list);
        }
}

// Adds the icon, or with modify updates the one shown; window handle and uID 0 identify it in both
// cases and in RemoveTrayIcon. Until a presence picture has been composed the program icon stands
// in. A failed add arms a 5 second retry here, while a failed modify is left to the caller, which
// has its own retry timer.
bool CTrayArea::AddTrayIcon(bool modify)
{
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_site.Window().m_hWnd;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = m_trayIcon ? m_trayIcon : m_programIcon;
    lstrcpynA(data.szTip, GetProductName(), sizeof(data.szTip));
    const bool done = Shell_NotifyIconA(modify ? NIM_MODIFY : NIM_ADD, &data) != FALSE;
    if (done)
        m_trayIconShown = true;
    else if (!modify)
        m_site.Window().SetTimer(kTimerTrayRetry, 5000, nullptr);
    return done;
}

void CTrayArea::RemoveTrayIcon()
{
    // Killed first, so that a pending retry does not add the icon again after its removal.
    m_site.Window().KillTimer(kTimerTrayRetry);
    if (!m_site.Window().m_hWnd)
        return;
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_site.Window().m_hWnd;
    data.uID = 0;
    Shell_NotifyIconA(NIM_DELETE, &data);
    m_trayIconShown = false;
}

HMENU CTrayArea::BuildTrayMenu()
{
    HMENU menu = LoadPopup(1);
    if (!menu)
        return nullptr;
    TranslateMenuTexts(menu);
    DeleteMenu(menu, ID_MAIN_SELECT_SKIN, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_REACTIVATE_SKIN, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_RESTART, MF_BYCOMMAND);
    // The position counts what is left after the three deletions above, so this line must stay
    // behind them and ahead of the call items, which are inserted at the top and shift every
    // position.
    DeleteMenu(menu, 5, MF_BYPOSITION);
    DeleteMenu(menu, ID_MAIN_LOGON, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_LOGOFF, MF_BYCOMMAND);
    CString show;
    show.Format(LoadTranslatedText(IDS_TRAY_SHOW), GetProductName().GetString());
    ModifyMenuA(menu, ID_MAIN_SHOW, MF_BYCOMMAND | MF_STRING, ID_MAIN_SHOW, show);
    SetMenuDefaultItem(menu, ID_MAIN_SHOW, FALSE);
    AddPresenceIcons(menu);
    InsertActiveCallMenuItems(menu);
    return menu;
}

HMENU CTrayArea::BuildContextMenu()
{
    HMENU menu = LoadPopup(0);
    if (!menu)
        return nullptr;
    TranslateMenuTexts(menu);
    DeleteMenu(menu, ID_MAIN_RESTART, MF_BYCOMMAND);
    if (!HasSkinEditing()) {
        DeleteMenu(menu, ID_MAIN_SELECT_SKIN, MF_BYCOMMAND);
        DeleteMenu(menu, ID_MAIN_REACTIVATE_SKIN, MF_BYCOMMAND);
        // Position 3 is likewise counted after the deletions above and before any call items go
        // in.
        DeleteMenu(menu, 3, MF_BYPOSITION);
    }
    DeleteMenu(menu, ID_MAIN_LOGON, MF_BYCOMMAND);
    DeleteMenu(menu, ID_MAIN_LOGOFF, MF_BYCOMMAND);
    InsertActiveCallMenuItems(menu);
    return menu;
}

void CTrayArea::InsertActiveCallMenuItems(HMENU menu)
{
    // Cleared even when no calls can be listed, so that a command cannot reach a slot remembered
    // from an earlier menu.
    m_trayMenuCallIds.clear();
    if (!m_links.listedCalls)
        return;
    const UINT most = ID_TRAY_END_CALL_LAST - ID_TRAY_END_CALL_FIRST + 1;
    UINT n = 0;
    for (const TCallItem& call : m_links.listedCalls()) {
        if (n == most)
            break;
        CString text;
        text.Format(LoadTranslatedText(IDS_TRAY_END_CALL_WITH), call.text.GetString());
        // Item n carries the id ID_TRAY_END_CALL_FIRST + n and its slot is stored at index n. With
        // slots 3 and 7 listed, the second item has the id FIRST + 1 and EndTrayCalls(1) finds
        // slot 7.
        InsertMenuA(menu, n, MF_BYPOSITION | MF_STRING, ID_TRAY_END_CALL_FIRST + n, text);
        m_trayMenuCallIds.push_back(call.slot);
        ++n;
    }
    // Two calls take positions 0 and 1, "End all calls" 2 and the separator 3. A single call gets
    // just a separator at 1, and without calls the menu stays as it was.
    if (n >= 2) {
        InsertMenuA(menu, n, MF_BYPOSITION | MF_STRING, ID_TRAY_END_ALL_CALLS,
                    LoadTranslatedText(IDS_TRAY_END_ALL_CALLS));
        InsertMenuA(menu, n + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    } else if (n == 1) {
        InsertMenuA(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
}

HMENU CTrayArea::BuildStatusMenu()
{
    HMENU menu = LoadPopup(5);
    if (menu) {
        TranslateMenuTexts(menu);
        AddPresenceIcons(menu);
    }
    return menu;
}

void CTrayArea::ShowStatusMenu()
{
    HMENU menu = BuildStatusMenu();
    if (!menu)
        return;
    POINT at{};
    GetCursorPos(&at);
    // Without TPM_RETURNCMD the choice arrives as a WM_COMMAND at the window, so the menu can be
    // destroyed as soon as the call returns.
    TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, m_site.Window().m_hWnd, nullptr);
    DestroyMenu(menu);
}

void CTrayArea::ShowTrayMenu()
{
    HMENU menu = BuildTrayMenu();
    if (!menu)
        return;
    // without the window in front the menu would not close on a click elsewhere
    ::SetForegroundWindow(m_site.Window().m_hWnd);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, m_trayClickPoint.x, m_trayClickPoint.y, 0, m_site.Window().m_hWnd,
                   nullptr);
    // The empty message makes the window's thread switch tasks once more; without it the next tray
    // menu may close as soon as it opens.
    m_site.Window().PostMessage(WM_NULL);
    DestroyMenu(menu);
}

void CTrayArea::ShowContextMenu(POINT point)
{
    HMENU menu = BuildContextMenu();
    if (!menu)
        return;
    TrackPopupMenu(menu, TPM_LEFTBUTTON, point.x, point.y, 0, m_site.Window().m_hWnd, nullptr);
    DestroyMenu(menu);
}

LRESULT CTrayArea::OnTrayNotify(LPARAM mouseMessage)
{
    switch (UINT(mouseMessage)) {
    case WM_LBUTTONDOWN:
        GetCursorPos(&m_trayClickPoint);
        // A single click acts only once a double click is ruled out: with a double-click time of
        // 500 ms the timer fires after 600. The point is saved above because the cursor may have
        // moved by then.
        m_site.Window().SetTimer(kTimerTrayClick, GetDoubleClickTime() + 100, nullptr);
        break;
    case WM_LBUTTONDBLCLK:
        m_site.Window().KillTimer(kTimerTrayClick);
        m_site.BringToFront();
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

// A status outside 2 to 7 has no icon and leaves the status bar as it is, but the tray picture is
// still asked to follow.
void CTrayArea::ShowStatus(int status)
{
    if (CCustomStatusBarCtrl* bar = m_site.Window().GetStatusBar(); bar && bar->m_hWnd && StatusIcon(status))
        ::SendMessageA(bar->m_hWnd, SB_SETICON, 1, LPARAM(StatusIcon(status)));
    SetTrayStatus(status);
}

void CTrayArea::SetTrayStatus(int status)
{
    ShowTrayPicture(status, -1);
}

void CTrayArea::SetTrayOverlay(int image)
{
    ShowTrayPicture(m_links.ownStatus ? m_links.ownStatus() : 2, image);
}

void CTrayArea::ShowTrayPicture(int status, int image)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    HBITMAP base = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_BASE));
    HBITMAP strip = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_TRAY_OVERLAYS));
    HICON composed =
        base && strip ? ComposeTrayIcon(base, strip, TrayOverlayForStatus(status), image) : nullptr;
    if (base)
        DeleteObject(base);
    if (strip)
        DeleteObject(strip);
    // If the bitmaps or the composing fail, the previous picture stays in use.
    if (!composed)
        return;
    HICON old = m_trayIcon;
    m_trayIcon = composed;
    // a shell that refuses the change gets the presence again later
    if (m_trayIconShown && !AddTrayIcon(true))
        m_site.Window().SetTimer(kTimerTrayStatusRetry, 5000, nullptr);
    // Destroyed last, after the shell has been offered the new picture. While no icon is shown the
    // new picture is just kept, and the next AddTrayIcon uses it.
    if (old)
        DestroyIcon(old);
}

void CTrayArea::StartCallBlink()
{
    m_site.Window().SetTimer(kTimerCallBlink, 1000, nullptr);
}

void CTrayArea::StopCallBlink()
{
    m_site.Window().KillTimer(kTimerCallBlink);
}

void CTrayArea::CallBlinkTick()
{
    // The counter is shared with the connection blink, so the first phase may be either picture.
    const int phase = m_blinkTicks++ % 2;
    if (phase == 0)
        SetTrayStatus(m_links.ownStatus ? m_links.ownStatus() : 2);
    else
        SetTrayOverlay(kCallBlinkImage);
    // the blinking ends at most ten ticks after the last call
    if (m_blinkTicks % 10 != 0 || !m_calls.ActiveCalls().empty())
        return;
    SetTrayStatus(m_links.ownStatus ? m_links.ownStatus() : 2);
    StopCallBlink();
    m_site.Window().SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0,
                                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void CTrayArea::OnTimer(UINT_PTR id)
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
            ShowStatus(m_links.ownStatus ? m_links.ownStatus() : 2);
        break;
    }
    case kTimerTrayClick:
        // Killed before the menu opens, because the menu runs its own message loop, in which a
        // live timer would fire again.
        m_site.Window().KillTimer(kTimerTrayClick);
        if (m_site.Window().IsWindowVisible())
            m_site.BringToFront();
        ShowTrayMenu();
        break;
    case kTimerTrayRetry:
        m_site.Window().KillTimer(kTimerTrayRetry);
        AddTrayIcon(false);
        break;
    case kTimerTrayStatusRetry:
        m_site.Window().KillTimer(kTimerTrayStatusRetry);
        // Asks for the presence afresh, since it may have changed since the refused update.
        // Another refusal arms the timer again.
        SetTrayStatus(m_links.ownStatus ? m_links.ownStatus() : 2);
        break;
    case kTimerCallBlink:
        CallBlinkTick();
        break;
    default:
        break;
    }
}

// Any message other than kTrayMessage is taken as the shell's restart, so the routing must send
// nothing else here.
bool CTrayArea::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT& result)
{
    if (message == kTrayMessage) {
        result = OnTrayNotify(lParam);
        return true;
    }
    // the shell restarted: its notification area lost the icon
    AddTrayIcon(false);
    result = 1;
    return true;
}

// Switching to 0 only stops the timer; the picture of the last tick stays until the caller shows a
// presence.
void CTrayArea::SetBlink(UINT_PTR id)
{
    if (m_blinkTimer == id)
        return;
    if (m_blinkTimer)
        m_site.Window().KillTimer(m_blinkTimer);
    m_blinkTimer = id;
    if (id)
        m_site.Window().SetTimer(id, 500, nullptr);
}

void CTrayArea::SetStatusBarText(const char* text)
{
    if (text)
        m_statusBarText = text;
    // Without a status bar the text is still kept, and a later call with null shows it.
    if (CCustomStatusBarCtrl* bar = m_site.Window().GetStatusBar(); bar && bar->m_hWnd)
        bar->SetText(m_statusBarText, 2, 0);
}

bool CTrayArea::OnCommand(UINT id, UINT notify)
{
    // Menu choices carry the notify code 0; other codes come from controls or accelerators and are
    // left to other handlers.
    if (notify != 0)
        return false;
    if (id == ID_TRAY_END_ALL_CALLS) {
        EndTrayCalls(-1);
        return true;
    }
    if (id >= ID_TRAY_END_CALL_FIRST && id <= ID_TRAY_END_CALL_LAST) {
        EndTrayCalls(int(id - ID_TRAY_END_CALL_FIRST));
        return true;
    }
    return false;
}

void CTrayArea::EndTrayCalls(int index)
{
    if (!m_calls.Running())
        return;
    if (index >= 0) {
        if (size_t(index) < m_trayMenuCallIds.size())
            m_calls.EndCall(m_trayMenuCallIds[size_t(index)], "End call from traypopup");
        return;
    }
    // Goes through the kernel's calls and not the menu's record, so calls beyond the menu's limit
    // end too. ActiveCalls returns its own vector, so ending calls does not disturb the loop.
    for (int slot : m_calls.ActiveCalls())
        m_calls.EndCall(slot, "All calls ended by traypopup");
}
