// The contact list's Outlook and most-used groups in the window: the View
// menu's two items, the log-on that starts the contacts library and the
// log-off that stops it, and the library's events back on the GUI thread.
#include "mainwnd/MainOutlook.h"

#include "app/ProgramHelpers.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgStart.h"

CMainOutlook::CMainOutlook(CTalvaneDlg& window, CDastrelLoader& loader)
    : m_window(window), m_groups(loader, *this)
{
}

CChildDlgContacts* CMainOutlook::GetContactsPane()
{
    CChildDlgContacts* pane = m_window.ContactsPane();
    return pane && pane->m_hWnd ? pane : nullptr;
}

CContactList& CMainOutlook::GetKernelContacts()
{
    return CKernel::GetInstance().GetContactList();
}

CUserSettings& CMainOutlook::GetUserSettings()
{
    return CKernel::GetInstance().GetUserSettings();
}

bool CMainOutlook::IsLoggedOn()
{
    return m_window.SystemLoggedOn();
}

void CMainOutlook::ShowContactCounts()
{
    CChildDlgStart* start = m_window.StartPane();
    if (!start || !start->m_hWnd)
        return;
    CContactList& contacts = GetKernelContacts();
    start->ShowContactCount(contacts.CountContacts(), contacts.CountOnlineUsers());
}

void CMainOutlook::ShowError(const CString& text, const char* caption)
{
    // a null caption: the box takes the program's own
    AppMessageBox(m_window.m_hWnd, text, caption, MB_OK | MB_ICONERROR);
}

void CMainOutlook::SetUnloadRetry(bool on)
{
    if (!m_window.m_hWnd)
        return;
    if (on)
        m_window.SetTimer(main_ids::kTimerOutlookUnload, COutlookContacts::kUnloadRetryMs, nullptr);
    else
        m_window.KillTimer(main_ids::kTimerOutlookUnload);
}

// --- the window's side

COutlookContacts& CTalvaneDlg::OutlookGroups()
{
    return m_outlook->Groups();
}

bool CTalvaneDlg::OutlookCommand(UINT id, UINT notify)
{
    if (notify != 0)
        return false;
    if (id == IDM_VIEW_OUTLOOK)
        m_outlook->Groups().OnToggleOutlookContacts();
    else if (id == IDM_VIEW_MOST_USED)
        m_outlook->Groups().OnToggleMostUsedContacts();
    else
        return false;
    return true;
}

void CTalvaneDlg::UpdateOutlookMenu(HMENU menu)
{
    auto set = [menu](UINT id, COutlookContacts::TMenuState state) {
        if (::GetMenuState(menu, id, MF_BYCOMMAND) == UINT(-1))
            return;
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (state.enabled ? MF_ENABLED : MF_GRAYED));
        ::CheckMenuItem(menu, id, MF_BYCOMMAND | (state.checked ? MF_CHECKED : MF_UNCHECKED));
    };
    set(IDM_VIEW_OUTLOOK, m_outlook->Groups().GetOutlookMenuState());
    set(IDM_VIEW_MOST_USED, m_outlook->Groups().GetMostUsedMenuState());
}

void CTalvaneDlg::OutlookKernelEvent(KernelEvent code)
{
    if (code == KernelEvent::LoggedOn) {
        // a reconnect logs on again while the library still runs
        if (!m_exit->Dastrel().IsRunning())
            m_outlook->Groups().OnLoggedOn();
    } else if (code == KernelEvent::LoggingOff || code == KernelEvent::LoggedOff) {
        // a lost connection ends logged off without the logging-off step
        m_outlook->Groups().OnLoggingOff();
    }
}

bool CTalvaneDlg::OutlookMessage(UINT message, LPARAM lParam, LRESULT& result)
{
    if (message != main_ids::kOutlookContactsMessage)
        return false;
    m_outlook->Groups().Handle(lParam);
    result = 0;
    return true;
}

bool CTalvaneDlg::OutlookTimer(UINT_PTR id)
{
    if (id != main_ids::kTimerOutlookUnload)
        return false;
    m_outlook->Groups().OnUnloadRetry();
    return true;
}
