#include "mainwnd/MainMostUsed.h"

#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChildDlgContacts.h"

using namespace main_ids;

namespace {

// After the options: the group takes its new count before the walk fills it.
constexpr UINT kAfterOptionsMs = 100;

CMostUsedContacts* Store(CTalvaneDlg& window)
{
    return window.PaneHosts() ? &window.PaneHosts()->MostUsed() : nullptr;
}

CChildDlgContacts* Pane(CTalvaneDlg& window)
{
    CChildDlgContacts* pane = window.ContactsPane();
    return pane && pane->m_hWnd ? pane : nullptr;
}

} // namespace

namespace most_used {

void LoggedOn(CTalvaneDlg& window)
{
    CMostUsedContacts* store = Store(window);
    if (!store)
        return;
    // a reconnect loads again: the file holds everything counted so far
    store->SetUser(CKernel::GetInstance().GetCurrentUserName());
    store->LoadUser();
}

void LoggedOff(CTalvaneDlg& window)
{
    if (CMostUsedContacts* store = Store(window)) {
        store->SetUser(CString());
        store->RemoveAll();
    }
}

void ShowEntries(CTalvaneDlg& window)
{
    CMostUsedContacts* store = Store(window);
    CChildDlgContacts* pane = Pane(window);
    if (!store || store->GetUser().IsEmpty() || !pane)
        return;
    CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
    CContactListCtrl& list = pane->List();
    const bool show = settings.GetShowMostUsedContactList();
    const int maxEntries = settings.GetMaxMostUsedContactListItems();
    const bool made = list.PeekMostUsedGroup() == nullptr;
    // a new group opens: the list keeps no open state of its own for it
    CContactListModel::TItem* group = list.GetMostUsedGroup();
    // only a change: showing the group empties the filter the user typed
    if (made || group->shown != show || list.GetMaxMostUsed() != maxEntries)
        list.ShowMostUsedGroup(show, maxEntries);
    unsigned key = 0;
    std::uint32_t sequence = 0;
    TMostUsedEntry entry;
    for (bool more = store->GetFirst(&key, &sequence, &entry); more;
         more = store->GetNext(&key, &sequence, &entry))
        pane->RefreshMostUsedEntry(entry.destination, int(entry.destinationType));
    pane->UpdateListView();
}

void ApplySettings(CTalvaneDlg& window, bool show, int maxEntries)
{
    CChildDlgContacts* pane = Pane(window);
    if (!pane || !window.m_hWnd)
        return;
    pane->List().ShowMostUsedGroup(show, maxEntries);
    pane->UpdateListView();
    // a raised count brings back the entries a lower one dropped
    window.SetTimer(kTimerMostUsedRefresh, kAfterOptionsMs, nullptr);
}

bool Timer(CTalvaneDlg& window, UINT_PTR id)
{
    if (id != kTimerMostUsedRefresh)
        return false;
    window.KillTimer(id);
    ShowEntries(window);
    return true;
}

void Count(CTalvaneDlg& window, const CString& key, int country, int type, bool sms)
{
    CMostUsedContacts* store = Store(window);
    if (!store || key.IsEmpty())
        return;
    if (sms)
        store->AddSms(key, country, std::uint32_t(type));
    else
        store->AddCall(key, country, std::uint32_t(type));
    CChildDlgContacts* pane = Pane(window);
    if (pane && !store->GetUser().IsEmpty())
        pane->RefreshMostUsedEntry(key, type);
}

void CountCall(CTalvaneDlg& window, const CString& name, const CString& number)
{
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    const int country = window.PaneHosts() ? window.PaneHosts()->OwnCountry() : 0;
    CContactRecord contact;
    if (!name.IsEmpty()) {
        // a contact of that name counts as the contact; any other name as a user
        if (contacts.Exists(name, 0, &contact))
            Count(window, contact.m_userName, contact.m_country, contact.m_contactType, false);
        else
            Count(window, name, country, 1, false);
        return;
    }
    CString key;
    int type = 0;
    bool several = false;
    if (contacts.FindByNumber(number, country, &key, &type, &several, true) && !several && !key.IsEmpty())
        Count(window, key, country, type, false);
    else
        Count(window, number, country, 0, false);
}

} // namespace most_used
