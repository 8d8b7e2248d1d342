/*
 * Brings Outlook contacts into the contact list through a separately loaded library, as the user's
 * setting asks. The library's callback packs each event into a record and sends it to the window;
 * Handle takes it there and Apply updates the kernel's list and the pane. Three flags carry the
 * state between events: a first reading in progress, sorting held for it, and an unload still
 * owed. Switching off only stops the library; the stopped event then clears the heading and
 * unloads it.
 */
#include "panes/OutlookContacts.h"

#include "foundation/ProductInfo.h"
#include "kernel/ContactList.h"
#include "kernel/UserSettings.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneRules.h"
#include "panes/ContactsPaneTexts.h"

#include <memory>
#include <new>

namespace {

constexpr char kErrorCaption[] = "Outlook contacts error";
// The loader's codes that mean the library itself is not the one expected.
constexpr int kFirstVersionError = 3;
constexpr int kLastVersionError = 10;

} // namespace

COutlookContacts::COutlookContacts(CDastrelLoader& loader, IOutlookContactsHost& host,
                                   const char* libraryFile)
    : m_loader(loader), m_host(host), m_libraryFile(libraryFile)
{
}

// Codes 3 to 10, both ends included, give the wrong-version text with the product's name; 2 or 11
// give the general text with only the error's name and number.
CString COutlookContacts::ErrorText(int code)
{
    if (code >= kFirstVersionError && code <= kLastVersionError)
        return FormatContactsPaneText(IDS_OUTLOOK_WRONG_VERSION, GetProductName().GetString(),
                                      CDastrelLoader::GetErrorName(unsigned(code)), unsigned(code));
    return FormatContactsPaneText(IDS_OUTLOOK_UNAVAILABLE, CDastrelLoader::GetErrorName(unsigned(code)),
                                  unsigned(code));
}

// Saved at once, because OnLoggedOn starts the library from this setting and would otherwise try
// again at the next log-on.
void COutlookContacts::SwitchOff()
{
    CUserSettings& settings = m_host.GetUserSettings();
    settings.SetShowYourOutlookContacts(false);
    settings.Save();
}

void COutlookContacts::Unload(unsigned waitMs)
{
    const bool owed = !m_loader.Unload(nullptr, false, waitMs);
    // The host hears of changes only. A first failure switches the retry on, a second one returns
    // here, and the success that follows switches it off.
    if (owed == m_unloadOwed)
        return;
    m_unloadOwed = owed;
    m_host.SetUnloadRetry(owed);
}

void COutlookContacts::OnUnloadRetry()
{
    // Tries again without waiting. If Start has cancelled the debt in the meantime, a late retry
    // only switches itself off and leaves the library loaded.
    if (m_unloadOwed)
        Unload(0);
    else
        m_host.SetUnloadRetry(false);
}

void COutlookContacts::Start()
{
    // switched on again before the last run's unload: the library stays
    if (m_unloadOwed) {
        m_unloadOwed = false;
        m_host.SetUnloadRetry(false);
    }
    int error = CDastrelLoader::NoError;
    // Start is reached only after a successful Load, so error holds the code of the step that
    // failed.
    if (m_loader.Load(&error, m_libraryFile) &&
        m_loader.Start(m_window, &COutlookContacts::OnDastrelEvent, &error)) {
        // Lets the first contact that arrives hold the sorting; ReleaseSort clears it again.
        m_reading = true;
        return;
    }
    m_host.ShowError(FormatContactsPaneText(IDS_OUTLOOK_UNAVAILABLE,
                                            CDastrelLoader::GetErrorName(unsigned(error)), unsigned(error)),
                     kErrorCaption);
    SwitchOff();
}

// Ends the first reading, however it ends. The pane is released only if it was held, so holds and
// releases stay paired and a second call changes nothing. Without a pane just the flags are
// cleared.
void COutlookContacts::ReleaseSort(CChildDlgContacts* pane)
{
    m_reading = false;
    if (m_sortHeld && pane)
        pane->HoldSort(false);
    m_sortHeld = false;
}

void COutlookContacts::OnLoggedOn()
{
    if (m_host.GetUserSettings().GetShowYourOutlookContacts())
        Start();
}

void COutlookContacts::OnLoggingOff()
{
    ReleaseSort(m_host.GetContactsPane());
    m_loader.Stop();
    // a run that ended on its own (its MAPI library missing) reports no stop
    Unload(0);
}

void COutlookContacts::OnToggleOutlookContacts()
{
    CUserSettings& settings = m_host.GetUserSettings();
    const bool on = !settings.GetShowYourOutlookContacts();
    // Must be set before Start: when that fails it switches the setting off again, and a later
    // write here would undo this.
    settings.SetShowYourOutlookContacts(on);
    settings.Save();
    if (on) {
        Start();
    } else {
        ReleaseSort(m_host.GetContactsPane());
        m_loader.Stop();
    }
}

void COutlookContacts::OnToggleMostUsedContacts()
{
    CUserSettings& settings = m_host.GetUserSettings();
    const bool on = !settings.GetShowMostUsedContactList();
    settings.SetShowMostUsedContactList(on);
    // Without a pane only the setting changes.
    if (CChildDlgContacts* pane = m_host.GetContactsPane()) {
        CContactListCtrl& list = pane->List();
        list.ShowMostUsedGroup(on, settings.GetMaxMostUsedContactListItems());
        // the group opens as the user last left it
        if (on)
            if (CContactListModel::TItem* group = list.GetMostUsedGroup())
                group->expanded = ExpandedGroupsHold(settings.GetExpandedGroups(), 0);
        pane->UpdateListView();
    }
    settings.Save();
}

COutlookContacts::TMenuState COutlookContacts::GetOutlookMenuState()
{
    TMenuState state;
    state.enabled = m_host.IsLoggedOn();
    // Ticked only while logged on, so a setting left on shows as unticked and disabled after
    // logging off.
    state.checked = state.enabled && m_host.GetUserSettings().GetShowYourOutlookContacts();
    return state;
}

COutlookContacts::TMenuState COutlookContacts::GetMostUsedMenuState()
{
    TMenuState state;
    state.enabled = m_host.IsLoggedOn();
    state.checked = state.enabled && m_host.GetUserSettings().GetShowMostUsedContactList();
    return state;
}

// Called by the library with the window that was given to its Start as context. It touches no
// member: everything Apply needs is copied into the record, since the library's strings cannot be
// relied on after the call.
void WINAPI COutlookContacts::OnDastrelEvent(void* context, int event, DastrelString name,
                                             const DastrelString* numbers, const int* types, int count,
                                             int error)
{
    HWND window = static_cast<HWND>(context);
    // The name is ours from here on; it goes back to the library's heap
    // before the call returns, whatever happens.
    std::unique_ptr<TDastrelEventRecord> record;
    if (window && ::IsWindow(window)) {
        record.reset(new (std::nothrow) TDastrelEventRecord);
        if (record) {
            record->event = event;
            record->name = CString(name.text ? name.text : "", DastrelStringLength(name));
            record->error = error;
            // Numbers and types are taken in pairs, so both lists have the same length; if either
            // array is missing, both stay empty.
            for (int i = 0; numbers && types && i < count; ++i) {
                record->numbers.emplace_back(numbers[i].text ? numbers[i].text : "");
                record->types.push_back(types[i]);
            }
        }
    }
    // Comes after the copy and outside the window test, so the name is released even when the
    // window is gone or memory ran out.
    DastrelStringRelease(&name);
    // Only a successful send gives the record away; otherwise the unique_ptr frees it. On the
    // window's own thread the handler has already run by now, so the record must not be touched
    // after this call.
    if (record && ::SendNotifyMessageA(window, kEventMessage, 0, reinterpret_cast<LPARAM>(record.get())))
        record.release(); // the window's handler deletes it
}

void COutlookContacts::Handle(LPARAM payload)
{
    // Owned from the first line, so the record is freed however Apply ends. A payload may
    // therefore be handled only once.
    std::unique_ptr<TDastrelEventRecord> record(reinterpret_cast<TDastrelEventRecord*>(payload));
    if (record)
        Apply(*record);
}

// Works without a pane too: the kernel's list is kept up to date and only the steps on the display
// are left out.
void COutlookContacts::Apply(const TDastrelEventRecord& record)
{
    CChildDlgContacts* pane = m_host.GetContactsPane();
    CContactListCtrl* list = pane ? &pane->List() : nullptr;
    CContactList& contacts = m_host.GetKernelContacts();
    std::vector<uint32_t> kinds(record.types.begin(), record.types.end());
    switch (record.event) {
    case DastrelEventError:
        ReleaseSort(pane);
        m_loader.Stop();
        SwitchOff();
        m_host.ShowError(ErrorText(record.error), nullptr);
        break;
    case DastrelEventContactAdded:
    case DastrelEventContactChanged:
        // The kernel's entry first: the item is made from it, as every later
        // refresh of the list makes it, and a call by name dials what it holds.
        contacts.AddOutlookEntry(record.name, record.numbers, kinds);
        if (pane) {
            // a first reading of thousands sorts once, when it is complete
            if (m_reading && !m_sortHeld) {
                // With 3000 contacts the first one holds the sorting, the other 2999 find it held,
                // and the completion event releases it. Changes after that sort at once, as
                // m_reading is false by then.
                pane->HoldSort(true);
                m_sortHeld = true;
            }
            pane->RefreshList(nullptr, record.name, 3);
        }
        break;
    case DastrelEventContactRemoved:
        // The reverse of adding: the displayed item goes first, then the entry it was made from.
        if (list)
            list->RemoveContactItem(record.name, 3);
        contacts.RemoveOutlookEntry(record.name);
        break;

    case DastrelEventStopped:
        ReleaseSort(pane);
        // the contacts went one by one before; their heading goes with the library
        if (list)
            list->RemoveGroupItem(CChildDlgContacts::kOutlookGroupId);
        m_host.ShowContactCounts();
        // Here the unload may wait, unlike the attempts with 0. If it still fails, it is noted as
        // owed and left to OnUnloadRetry.
        Unload(kUnloadWaitMs);
        break;
    case DastrelEventContactsComplete:
        // The hold must end before the list is updated below, so that the update can show the
        // sorted contacts.
        ReleaseSort(pane);
        if (pane)
            pane->UpdateListView();
        m_host.ShowContactCounts();
        break;
    default:
        break;
    }
}
