// The contact list's Outlook and most-used groups in the window: the View
// menu's two items, the log-on that starts the contacts library and the
// log-off that stops it, and the library's events back on the GUI thread.
#include "mainwnd/ImportsArea.h"

#include "app/ProgramHelpers.h"
#include "contacts/DastrelLoader.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "kernel/ContactList.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgStart.h"
#include "panes/OutlookContacts.h"
#include "skin/SkinDialog.h"

// What the groups ask of the window, over the area's kernel.
class CImportsArea::COutlookHost final : public IOutlookContactsHost
{
public:
    // Declaration order matters: m_area comes before m_groups, so the area is already bound when
    // the groups receive this host and the area's loader.
    explicit COutlookHost(CImportsArea& area) : m_area(area), m_groups(area.m_loader, *this) {}

    COutlookContacts& Groups() { return m_groups; }

    CChildDlgContacts* GetContactsPane() override { return m_area.ContactsPaneWindow(); }
    CContactList& GetKernelContacts() override { return m_area.m_kernel.Contacts(); }
    CUserSettings& GetUserSettings() override { return m_area.m_kernel.UserSettings(); }
    // A missing link counts as logged off, so the groups don't take a session for granted.
    bool IsLoggedOn() override { return m_area.m_links.loggedOn && m_area.m_links.loggedOn(); }
    void ShowContactCounts() override
    {
        // The counts are dropped while the start pane has no window; nothing is stored here for
        // showing them later.
        CChildDlgStart* start = m_area.m_links.startPane ? m_area.m_links.startPane() : nullptr;
        if (!start || !start->m_hWnd)
            return;
        CContactList& contacts = GetKernelContacts();
        start->ShowContactCount(contacts.CountContacts(), contacts.CountOnlineUsers());
    }
    void ShowError(const CString& text, const char* caption) override
    {
        // a null caption: the box takes the program's own
        AppMessageBox(m_area.WindowHandle(), text, caption, MB_OK | MB_ICONERROR);
    }
    // Starts or stops the timer that OutlookTimer answers with OnUnloadRetry. Turning it on twice
    // leaves one timer, as SetTimer with the same window and id replaces the running one and
    // begins its wait afresh.
    void SetUnloadRetry(bool on) override
    {
        CSkinDialog& window = m_area.m_site.Window();
        if (!window.m_hWnd)
            return;
        if (on)
            window.SetTimer(main_ids::kTimerOutlookUnload, COutlookContacts::kUnloadRetryMs, nullptr);
        else
            window.KillTimer(main_ids::kTimerOutlookUnload);
    }

private:
    CImportsArea& m_area;
    COutlookContacts m_groups;
};

CImportsArea::CImportsArea(IMainSite& site, IKernel& kernel, CDastrelLoader& loader, TLinks links)
    : m_site(site), m_kernel(kernel), m_loader(loader), m_links(std::move(links))
{
    // Built in the body, after the reference members are bound: the host's constructor reads
    // m_loader from this area.
    m_outlook = std::make_unique<COutlookHost>(*this);
}

// Defaulted here and not in the header, because the unique_ptr needs the complete COutlookHost to
// delete it, and that class is defined in this file.
CImportsArea::~CImportsArea() = default;

CChildDlgContacts* CImportsArea::ContactsPaneWindow()
{
    CChildDlgContacts* pane = m_links.contactsPane ? m_links.contactsPane() : nullptr;
    // A pane object without a window is reported as null, so callers need just one test before
    // they use its controls.
    return pane && pane->m_hWnd ? pane : nullptr;
}

COutlookContacts& CImportsArea::OutlookGroups()
{
    return m_outlook->Groups();
}

bool CImportsArea::OutlookCommand(UINT id, UINT notify)
{
    // A menu choice arrives with notification code 0; other codes for the same id are left to the
    // caller's further handlers.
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

void CImportsArea::UpdateOutlookMenu(HMENU menu)
{
    auto set = [menu](UINT id, COutlookContacts::TMenuState state) {
        // GetMenuState returns -1 for an id the menu lacks, so a menu that holds just one of the
        // two items can be passed in as well.
        if (::GetMenuState(menu, id, MF_BYCOMMAND) == UINT(-1))
            return;
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (state.enabled ? MF_ENABLED : MF_GRAYED));
        ::CheckMenuItem(menu, id, MF_BYCOMMAND | (state.checked ? MF_CHECKED : MF_UNCHECKED));
    };
    set(IDM_VIEW_OUTLOOK, m_outlook->Groups().GetOutlookMenuState());
    set(IDM_VIEW_MOST_USED, m_outlook->Groups().GetMostUsedMenuState());
}

void CImportsArea::OutlookKernelEvent(KernelEvent code)
{
    if (code == KernelEvent::LoggedOn) {
        // a reconnect logs on again while the library still runs
        if (!m_loader.IsRunning())
            m_outlook->Groups().OnLoggedOn();
    } else if (code == KernelEvent::LoggingOff || code == KernelEvent::LoggedOff) {
        // a lost connection ends logged off without the logging-off step
        m_outlook->Groups().OnLoggingOff();
    }
}

bool CImportsArea::OutlookMessage(UINT message, LPARAM lParam, LRESULT& result)
{
    if (message != main_ids::kOutlookContactsMessage)
        return false;
    // The library's event travels in lParam and is unpacked by the groups, here on the window's
    // thread.
    m_outlook->Groups().Handle(lParam);
    result = 0;
    return true;
}

bool CImportsArea::OutlookTimer(UINT_PTR id)
{
    if (id != main_ids::kTimerOutlookUnload)
        return false;
    // The timer isn't killed here. It goes on firing until SetUnloadRetry(false) is called.
    m_outlook->Groups().OnUnloadRetry();
    return true;
}
