// The contact list's most-used group: the user's store is loaded at log-on
// and emptied at log-off, every call placed and SMS sent counts, and the
// group follows the View item and the options' count, most used first.
#include "mainwnd/ImportsArea.h"

#include "contacts/MostUsedContacts.h"
#include "kernel/ContactList.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "panes/ChildDlgContacts.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// After the options: the group takes its new count before the walk fills it.
constexpr UINT kAfterOptionsMs = 100;

} // namespace

void CImportsArea::MostUsedLoggedOn()
{
    CMostUsedContacts* store = m_links.mostUsedStore ? m_links.mostUsedStore() : nullptr;
    if (!store)
        return;
    // a reconnect loads again: the file holds everything counted so far
    store->SetUser(m_kernel.CurrentUserName());
    store->LoadUser();
}

void CImportsArea::MostUsedLoggedOff()
{
    if (CMostUsedContacts* store = m_links.mostUsedStore ? m_links.mostUsedStore() : nullptr) {
        store->SetUser(CString());
        store->RemoveAll();
    }
}

void CImportsArea::ShowMostUsed()
{
    CMostUsedContacts* store = m_links.mostUsedStore ? m_links.mostUsedStore() : nullptr;
    CChildDlgContacts* pane = ContactsPaneWindow();
    if (!store || store->GetUser().IsEmpty() || !pane)
        return;
    CUserSettings& settings = m_kernel.UserSettings();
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

void CImportsArea::ApplyMostUsedSettings(bool show, int maxEntries)
{
    CChildDlgContacts* pane = ContactsPaneWindow();
    CSkinDialog& window = m_site.Window();
    if (!pane || !window.m_hWnd)
        return;
    pane->List().ShowMostUsedGroup(show, maxEntries);
    pane->UpdateListView();
    // a raised count brings back the entries a lower one dropped
    window.SetTimer(kTimerMostUsedRefresh, kAfterOptionsMs, nullptr);
}

bool CImportsArea::MostUsedTimer(UINT_PTR id)
{
    if (id != kTimerMostUsedRefresh)
        return false;
    m_site.Window().KillTimer(id);
    ShowMostUsed();
    return true;
}

void CImportsArea::CountMostUsed(const CString& key, int country, int type, bool sms)
{
    CMostUsedContacts* store = m_links.mostUsedStore ? m_links.mostUsedStore() : nullptr;
    if (!store || key.IsEmpty())
        return;
    if (sms)
        store->AddSms(key, country, std::uint32_t(type));
    else
        store->AddCall(key, country, std::uint32_t(type));
    CChildDlgContacts* pane = ContactsPaneWindow();
    if (pane && !store->GetUser().IsEmpty())
        pane->RefreshMostUsedEntry(key, type);
}

void CImportsArea::CountCall(const CString& name, const CString& number)
{
    CContactList& contacts = m_kernel.Contacts();
    const int country = m_links.ownCountry ? m_links.ownCountry() : 0;
    CContactRecord contact;
    if (!name.IsEmpty()) {
        // a contact of that name counts as the contact; any other name as a user
        if (contacts.Exists(name, 0, &contact))
            CountMostUsed(contact.m_userName, contact.m_country, contact.m_contactType, false);
        else
            CountMostUsed(name, country, 1, false);
        return;
    }
    CString key;
    int type = 0;
    bool several = false;
    if (contacts.FindByNumber(number, country, &key, &type, &several, true) && !several && !key.IsEmpty())
        CountMostUsed(key, country, type, false);
    else
        CountMostUsed(number, country, 0, false);
}
