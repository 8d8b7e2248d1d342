/*
 * Shows the kernel's contacts, groups and most used destinations as rows of one list control, and
 * turns what the user does there into kernel requests and calls through the host. The refresh
 * methods look records up in the kernel again and write them into the rows. Renames, drops and
 * deletions go the other way as requests and leave the rows alone until a later refresh. Messages
 * of the list, the tooltip and the kernel's answers arrive in WindowProc, which hands them on.
 * Sorting goes through UpdateListView, so bulk updates and a held sort can put it off.
 */
#include "panes/ChildDlgContacts.h"

#include "app/ProgramHelpers.h"
#include "contacts/CountryTables.h"
#include "contacts/MostUsedContacts.h"
#include "contacts/PhoneNumbers.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneRules.h"
#include "panes/ContactsPaneTexts.h"
#include "skin/SkinFormat.h"
#include "skin/SkinImageList.h"

#include <windowsx.h>

#include <algorithm>

namespace {

using TItem = CContactListModel::TItem;
using TKeyRecord = CContactListModel::TKeyRecord;

std::vector<CString> MobileNumbers(const CContactRecord& c)
{
    CStringArray numbers;
    c.GetMobileNumbers(&numbers);
    std::vector<CString> out;
    for (int i = 0; i < numbers.GetSize(); ++i)
        out.push_back(numbers[i]);
    return out;
}

// A contact's groups are a mask with one bit per group id, while a row sits under one group, so
// the lowest id wins: a mask of 36 (bits 2 and 5) gives 2. An empty mask gives -1, which callers
// must test before using the result as an id.
int LowestGroupBit(std::uint64_t mask)
{
    for (int n = 0; n < 64; ++n)
        if (mask & (std::uint64_t{1} << n))
            return n;
    return -1;
}

} // namespace

// Every number of a record in list order: the five, then the five further;
// an Outlook contact's from its own list.
CString CChildDlgContacts::RecordNumber(const CContactRecord& c, int i, int* kind)
{
    // The two lists are checked separately, so a number without a stored kind still comes back,
    // with kind 0. Past the end of the numbers the result is an empty string, which lets
    // RefreshList ask for a fixed count of slots whatever the record holds.
    if (c.m_contactType == 3) {
        const auto at = static_cast<std::size_t>(i);
        *kind = at < c.m_numberKindList.size() ? static_cast<int>(c.m_numberKindList[at]) : 0;
        return at < c.m_numberList.size() ? c.m_numberList[at] : CString();
    }
    // The index runs on from the first array into the second: with five numbers in each, index 7
    // reads m_numbers2[2]. Unlike the list above there is no bounds check, so i must stay below
    // twice kNumbers.
    if (i < CContactRecord::kNumbers) {
        *kind = c.m_numberKinds[i];
        return c.m_numbers[i];
    }
    *kind = c.m_numberKinds2[i - CContactRecord::kNumbers];
    return c.m_numbers2[i - CContactRecord::kNumbers];
}

// The list object exists from here on, but its window comes with OnInitDialog. Code that can run
// earlier therefore tests m_list->m_hWnd and not m_list.
CChildDlgContacts::CChildDlgContacts(IContactsPaneHost& host, IContactsPaneKernel& kernel, CWnd* parent)
    : CSkinDialog(IDD_CONTACTS_PANE, false, parent), m_host(host), m_kernel(kernel),
      m_list(std::make_unique<CContactListCtrl>())
{
}

CChildDlgContacts::~CChildDlgContacts()
{
    // The window goes while the object is still a CChildDlgContacts. Its own WindowProc then still
    // receives WM_DESTROY and clears the list; from a base class destructor that override would no
    // longer be reached.
    if (m_hWnd)
        DestroyWindow();
    // The image list belongs to the pane, not to the list control that draws from it, so it is
    // freed here, after the window is gone.
    if (m_images)
        ImageList_Destroy(m_images);
}

void CChildDlgContacts::LoadSkinImages(CSkinManager& manager)
{
    // Old images go first, so loading another skin does not append to them. Without a window
    // nothing is loaded, and the image list stays empty until a call after creation.
    GetImageList().Clear();
    if (m_hWnd)
        GetImageList().LoadFromSkin(manager, this, "skin/view/view", "contacts");
}

BOOL CChildDlgContacts::CreatePane(CWnd* parent)
{
    return Create(IDD_CONTACTS_PANE, parent);
}

BOOL CChildDlgContacts::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    // Subclassing ties the existing list object to the control of the dialog template. The steps
    // below that use the list's window handle, such as the tooltip's, depend on it.
    m_list->SubclassDlgItem(IDC_CONTACT_LIST, this);
    for (HWND edit : {m_list->FilterEdit(), m_list->ValueEdit(), m_list->GroupEdit()})
        m_host.ExcludeFromKeyHandling(edit);
    RegisterSkinControl(kSkinContactList, "contactlist", m_list.get());
    m_images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 16);
    if (HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageA(
            AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDB_CONTACTS_PANE), IMAGE_BITMAP, 0, 0, 0))) {
        // Magenta pixels become the transparent mask. The image list takes its own copy of the
        // picture, so the bitmap can be deleted right after.
        ImageList_AddMasked(m_images, bitmap, RGB(255, 0, 255));
        ::DeleteObject(bitmap);
    }
    m_list->SetImageList(m_images);
    m_tooltip = ::CreateWindowExA(
        WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, AfxGetInstanceHandle(), nullptr);
    if (m_tooltip) {
        // The tool is the whole list window, not a rectangle per row: uId holds its handle, and
        // the tooltip control watches its mouse messages itself. The text is left to a callback,
        // so TTN_GETDISPINFOA comes to this pane and WindowProc works out the text for the row
        // under the cursor. Setting a maximum width, however large, is what makes the control
        // honour the line breaks in the texts.
        TTTOOLINFOA tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hWnd;
        tool.uId = reinterpret_cast<UINT_PTR>(m_list->m_hWnd);
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(m_tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageA(m_tooltip, TTM_SETMAXTIPWIDTH, 0, 10000);
        ::SendMessageA(m_tooltip, TTM_ACTIVATE, TRUE, 0);
    }
    // WindowProc subtracts WM_APP from these numbers and OnListMessage switches on the rest, so
    // both places must change together. The arguments are not in numeric order: 7, a renamed
    // group, stands before 5, a dropped contact.
    m_list->SetNotifyWindow(m_hWnd, WM_APP + 0, WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 4, WM_APP + 7,
                            WM_APP + 5, WM_APP + 8);
    CRect client;
    GetClientRect(&client);
    m_list->MoveWindow(&client);
    return TRUE;
}

bool CChildDlgContacts::FindContact(const CString& key, int contactType, CContactRecord* contact)
{
    return m_kernel.GetContactList().Find(key, contactType, contact);
}

// --- list maintenance ----------------------------------------------------------

void CChildDlgContacts::ClearList()
{
    // The hovered item points into the list's own rows. It is forgotten before they go, so that
    // TrackHover does not compare against a row that no longer exists.
    m_hoveredItem = nullptr;
    m_list->RemoveAll();
}

// Bulk updates nest: the outermost pair holds and releases the layout, inner pairs just count.
// Each call needs its EndBulkUpdate, or the layout and the sort stay held.
void CChildDlgContacts::BeginBulkUpdate()
{
    if (m_bulk++ == 0)
        m_list->HoldLayout(true);
}

void CChildDlgContacts::EndBulkUpdate()
{
    // An end without a beginning is ignored, so the counter cannot fall below zero. With two
    // begun, the first end brings it from 2 to 1 and returns here; the second brings it to 0 and
    // goes on.
    if (m_bulk == 0 || --m_bulk > 0)
        return;
    // The counter is already 0 here, otherwise UpdateListView would merely note the sort again.
    // Sorting comes before the layout is released, so the rows are laid out in their final order.
    // If HoldSort still holds the sort, it stays pending until that is lifted.
    if (m_sortPending)
        UpdateListView();
    m_list->HoldLayout(false);
}

// A second, independent brake on sorting. A sort asked for meanwhile runs when both this hold and
// the bulk counter are released, whichever comes last.
void CChildDlgContacts::HoldSort(bool hold)
{
    m_sortHeld = hold;
    if (!hold && m_sortPending && m_bulk == 0)
        UpdateListView();
}

void CChildDlgContacts::ApplyLanguage()
{
    if (m_list->m_hWnd)
        m_list->ApplyLanguage();
    // The rate text was formatted in the former language. Emptying the hovered number too makes
    // the next mouse move over a call icon count as new, so the rate is asked for and formatted
    // again.
    m_rateText.Empty();
    m_hoveredNumber.Empty();
}

// Asks for a sort rather than forcing one: while a bulk update runs or the sort is held, any
// number of calls collapse into one pending sort. View mode 1 sorts by order 1, the other modes by
// order 0.
void CChildDlgContacts::UpdateListView()
{
    if (m_bulk > 0 || m_sortHeld) {
        m_sortPending = true;
        return;
    }
    m_sortPending = false;
    m_list->SortItems(m_host.GetViewMode() == 1 ? 1 : 0);
}

// Brings one contact's row in line with the kernel's record, adding the row when there is none. A
// contact the kernel does not hold changes nothing here; taking its row away is the work of
// RemoveContactItem. The added flag is cleared first, so it is valid on early returns too.
void CChildDlgContacts::RefreshList(const CString* oldKey, const CString& key, int contactType, bool* added)
{
    if (added)
        *added = false;
    CContactRecord contact;
    if (!FindContact(key, contactType, &contact))
        return;
    CContactListCtrl& list = *m_list;
    TItem* item = nullptr;
    // After a rename the row is found under its old key and given the new one, so it stays the
    // same row instead of leaving a stale one beside a new one. If the old key has no row, the
    // search falls through to the new key.
    if (oldKey && oldKey->Compare(key) != 0 && list.FindItem(*oldKey, contactType, &item))
        list.SetItemKey(item, key);
    else
        list.FindItem(key, contactType, &item);
    const bool echo = CContactListModel::IsEchoTest(key);
    // A record without first, middle, last or company name would give a row without a name, so its
    // display name takes the place of the first name, both when the row is added and when it is
    // updated below.
    const bool noNames = contact.m_firstName.IsEmpty() && contact.m_middleName.IsEmpty() &&
                         contact.m_lastName.IsEmpty() && contact.m_company.IsEmpty();
    if (!item) {
        if (noNames)
            item = list.AddContactItem(key, contactType, key, contact.m_displayName, "", "", "");
        else
            item = list.AddContactItem(key, contactType, key, contact.m_firstName, contact.m_middleName,
                                       contact.m_lastName, contact.m_company);
        if (added)
            *added = true;
    }
    // Outlook contacts go under their own heading whatever their mask says. For the others a mask
    // of 0 leaves the row in the group it has.
    const int bit = LowestGroupBit(contact.m_groupNumber);
    if (contactType == 3)
        PutUnderOutlookHeading(item);
    else if (bit >= 0)
        list.SetItemGroup(item, bit);
    // The echo test contact gets none of the names, numbers or speed dial slots and keeps its key
    // as title. Its group, status and selection text are still kept up to date.
    if (!echo) {
        list.SetItemContactType(item, contactType);
        list.SetItemFirstName(item, noNames ? contact.m_displayName : contact.m_firstName);
        list.SetItemMiddleName(item, contact.m_middleName);
        list.SetItemLastName(item, contact.m_lastName);
        if (contactType == 2)
            list.SetItemCompany(item, contact.m_company);
        list.SetItemSpeedDial(item, m_host.FindSpeedDialSlot(key, contactType));
        list.SetItemHasMobile(item, contact.GetMobileNumber());
        list.SetItemHasCallableNumber(item, contact.GetCallableNumber());
        // All slots are written, empty ones included, so a number deleted from the record
        // disappears from the row as well.
        for (int i = 0; i < CContactListModel::kNumberCount; ++i) {
            int kind = 0;
            const CString number = RecordNumber(contact, i, &kind);
            list.SetItemNumber(item, i, number, ListKindFromRecordKind(kind));
        }
    }
    CString title = key;
    if (!echo) {
        // The title is chosen in steps: the key, then for type 1 a display name, then the
        // formatted name when the record has any name part. A type 1 record with just the display
        // name Ann is shown as Ann; once it gets a last name, the formatted name replaces that.
        if (contactType == 1 && !contact.m_displayName.IsEmpty())
            title = contact.m_displayName;
        // Without any name part the pattern gives the key back, which would
        // hide the display name just chosen.
        const CString formatted = FormatContactNameByPattern(contact, "FMLC");
        if (!formatted.IsEmpty() && !noNames)
            title = formatted;
    }
    if (list.GetItemTitle(item) != title)
        list.SetItemTitle(item, title);
    // the item's own flag first: counting the selection walks every row
    if (item->selected && list.GetSelectedCount() == 1) {
        // If the changed contact is the single selected row, the info combo may show an outdated
        // address, so it is written again. The API gets the text read back from the combo, the
        // same way as in OnItemState.
        m_host.SetInfoComboText(echo ? CString("ECHO123") : contact.GetCallAddress());
        if (m_host.IsVoipApiEnabled())
            m_host.NotifyDialText(m_host.GetInfoComboText());
    }
    list.SetItemStatus(item, contact.m_status);
    list.SetItemFlag(item, contact.IsForwardingActive());
    // Status values 3 to 6 count as online, both ends included. Status 8 does not, though
    // CallContact treats it specially.
    list.SetItemOnline(item, contact.m_status >= 3 && contact.m_status <= 6);
    UpdateListView();
}

void CChildDlgContacts::PutUnderOutlookHeading(TItem* item)
{
    // the heading is the list's own: the kernel has no group of that id
    if (!m_list->FindGroupItem(kOutlookGroupId, nullptr))
        m_list->AddGroupItem(-1, kOutlookGroupId, kOutlookGroupTitle, true);
    m_list->SetItemGroup(item, kOutlookGroupId);
}

void CChildDlgContacts::RemoveContactItem(const CString& key, int contactType)
{
    TItem* item = nullptr;
    if (m_list->FindItem(key, contactType, &item)) {
        // Just the hovered row needs forgetting, and before RemoveItem, while the pointer can
        // still be compared.
        if (item == m_hoveredItem)
            m_hoveredItem = nullptr;
        m_list->RemoveItem(item);
    }
}

// Adds or updates one group heading from the kernel's group list. A negative or unknown id is left
// alone, with the added flag false.
void CChildDlgContacts::UpdateGroupItem(int groupId, bool* added)
{
    if (added)
        *added = false;
    CContactGroup group;
    if (groupId < 0 || !m_kernel.GetContactGroupList().Find(static_cast<std::uint32_t>(groupId), &group))
        return;
    TItem* item = nullptr;
    const int parent = static_cast<int>(group.m_otherNumber);
    if (!m_list->FindGroupItem(groupId, &item)) {
        // The saved open state is applied when a heading is made. An existing heading keeps the
        // state the user gave it.
        const bool open = ExpandedGroupsHold(m_kernel.GetExpandedGroups(), groupId);
        item = m_list->AddGroupItem(parent, groupId, group.m_name, open);
        if (added)
            *added = true;
    }
    if (!item)
        return;
    // Also set for an existing heading: this is how a group dropped on another one moves, once the
    // kernel holds its new parent.
    m_list->SetItemGroup(item, parent);
    if (item->data) {
        item->data->key = group.m_name;
    }
    m_list->SetItemTitle(item, group.m_name);
    UpdateListView();
    // CreateGroup's answer may have come before this heading existed; in that case its name edit
    // opens now.
    if (groupId == m_newGroup)
        OpenNewGroup();
}

void CChildDlgContacts::RemoveGroupItem(int groupId)
{
    // Cleared without comparing, since the hovered row need not be the heading itself. The cost is
    // small: the next mouse move counts as a change of row and restarts the tooltip.
    m_hoveredItem = nullptr;
    m_list->RemoveGroupItem(groupId);
}

void CChildDlgContacts::RefreshMostUsedEntry(const CString& destination, int destinationType, bool* added)
{
    if (added)
        *added = false;
    const int country = m_host.GetUserCountry();
    TMostUsedEntry entry;
    if (!m_kernel.GetMostUsedContacts().Find(destination, country,
                                             static_cast<std::uint32_t>(destinationType), &entry))
        return;
    CString contactKey;
    int contactType = 0;
    CContactRecord contact;
    // The destination is first looked up as a contact's own key. Failing that, a valid phone
    // number is matched against the numbers of the contacts.
    if (FindContact(destination, destinationType, &contact)) {
        contactKey = contact.m_userName;
        contactType = contact.m_contactType; // type 0 finds a user or a phone contact
    } else if (IsValidPhoneNumber(destination, country, false)) {
        CString key;
        int type = 0;
        bool several = false;
        // A number held by several contacts names none of them; the entry then stays a plain
        // number instead of showing an arbitrary one.
        if (m_kernel.GetContactList().FindByNumber(destination, country, &key, &type, &several, true) &&
            !several && !key.IsEmpty()) {
            contactKey = key;
            contactType = type;
        }
    }
    // A destination with no contact behind it is worth a row when its type is 0. With another type
    // there is nothing to show.
    if (contactKey.IsEmpty() && destinationType != 0)
        return;
    m_list->GetMostUsedGroup();
    TItem* item = nullptr;
    CString shownDestination = destination;
    // The row is sought under the contact first and under the bare destination second. A row found
    // the second way keeps the title it has; one found by its contact, or a new one, takes the
    // destination as given.
    if (!(!contactKey.IsEmpty() && m_list->FindMostUsedItem(contactKey, country, contactType, &item))) {
        if (m_list->FindMostUsedItem(destination, country, destinationType, &item))
            shownDestination = m_list->GetItemTitle(item);
    }
    if (!item) {
        item = m_list->AddMostUsedItem(destination, destinationType);
        if (added)
            *added = true;
    }
    // New and existing rows both pass here, so a row first made for a bare number is tied to its
    // contact as soon as one is found.
    m_list->SetMostUsedItem(item, shownDestination, destinationType, CTime(entry.lastUsed), entry.usageCount,
                            CTime(entry.lastUsedSms), entry.usageCountSms, contactKey, contactType);
    UpdateListView();
}

// --- messages from the list ----------------------------------------------------

LRESULT CChildDlgContacts::OnListMessage(UINT which, WPARAM wParam, LPARAM lParam)
{
    // The messages carry pointers, and their places differ: the icons send the key record in
    // lParam, while a renamed or dropped contact sends it in wParam. Each case tests its pointers
    // before use.
    auto keyOf = [](LPARAM p) { return reinterpret_cast<const TKeyRecord*>(p); };
    switch (which) {
    case 0: { // SMS icon
        const TKeyRecord* key = keyOf(lParam);
        CContactRecord contact;
        if (!key || !FindContact(key->key, key->contactType, &contact))
            return 0;
        const std::vector<CString> numbers = MobileNumbers(contact);
        if (numbers.empty())
            return 0; // nothing to choose from
        // A single mobile number is taken without asking. With several the host lets the user
        // choose, and a refused choice ends the command with nothing written.
        CString number = numbers.front();
        if (numbers.size() > 1 && !m_host.SelectNumber(ContactsPaneText(IDS_CHOOSE_MOBILE), numbers, &number))
            return 0;
        m_host.SetSmsRecipientsText(key->key, number, key->contactType);
        return 0;
    }
    case 1: { // chat icon
        const TKeyRecord* key = keyOf(lParam);
        if (key && !key->key.IsEmpty())
            m_host.OpenChatWindow(key->key);
        return 0;
    }
    case 2:
    case 3: { // number link, phone-to-phone icon
        const auto* number = reinterpret_cast<const CString*>(wParam);
        // The key record is not used for the call, but a message without one is ignored. Cases 2
        // and 3 differ just in the phone-to-phone flag.
        if (number && keyOf(lParam))
            m_host.StartCall(2, *number, which == 3);
        return 0;
    }
    case 4: { // a contact renamed
        const TKeyRecord* key = keyOf(wParam);
        const auto* text = reinterpret_cast<const CString*>(lParam);
        CContactRecord contact;
        if (!key || !text || !FindContact(key->key, key->contactType, &contact))
            return 0;
        // The old key is taken before the record changes, because the request needs it to name the
        // contact being renamed.
        const CString oldKey = contact.m_userName;
        if (!ApplyRenamedText(*text, &contact))
            return 0;
        // A type 2 contact is keyed by its formatted name, so its key has to follow the new name.
        // Other types keep their key. The row changes later, when RefreshList is called.
        if (contact.m_contactType == 2)
            contact.m_userName = FormatContactName(contact);
        m_kernel.SendContactRequest10(oldKey, contact);
        return 0;
    }
    case 5: { // a contact dropped on a group
        const TKeyRecord* key = keyOf(wParam);
        const int* target = reinterpret_cast<const int*>(lParam);
        CContactRecord contact;
        // The target becomes a shift in a 64-bit mask, so ids outside 0 to 63 must be turned away
        // before that.
        if (!key || !target || *target < 0 || *target > 63 ||
            !FindContact(key->key, key->contactType, &contact))
            return 0;
        // The whole mask is replaced, so the contact leaves its former groups: dropped on group 3
        // it gets the mask 8, from which LowestGroupBit gives 3 again.
        contact.m_groupNumber = std::uint64_t{1} << *target;
        m_kernel.MoveContactToGroup(contact);
        return 0;
    }
    case 7: { // a group renamed
        const int* id = reinterpret_cast<const int*>(wParam);
        const auto* text = reinterpret_cast<const CString*>(lParam);
        CString present;
        if (!id || !text || *id < 0)
            return 0;
        const auto number = static_cast<std::uint32_t>(*id);
        // A name edit closed without a change sends nothing to the kernel.
        if (m_kernel.GetContactGroupList().GetName(number, present) && present == *text)
            return 0;
        CContactGroup group;
        if (!m_kernel.GetContactGroupList().Find(number, &group))
            return 0;
        group.m_name = *text;
        m_kernel.SendMessage25(group);
        return 0;
    }
    case 8: { // a group dropped on a group
        const int* id = reinterpret_cast<const int*>(wParam);
        const int* target = reinterpret_cast<const int*>(lParam);
        CContactGroup group;
        // A group dropped on itself would become its own parent, so that is ignored along with
        // unknown groups.
        if (!id || !target || *id < 0 || *id == *target ||
            !m_kernel.GetContactGroupList().Find(static_cast<std::uint32_t>(*id), &group))
            return 0;
        group.m_otherNumber = static_cast<std::uint32_t>(*target);
        m_kernel.SendMessage25(group);
        return 0;
    }
    default:
        return 0;
    }
}

void CChildDlgContacts::OnItemState(const NMCONTACTLISTITEM& note)
{
    TItem* item = note.item;
    if (!item)
        return;
    // One notice can report a change of selection, of expansion or of both; the two are told apart
    // by comparing the state before and after.
    const bool selectionChanged = note.wasSelected != note.isSelected;
    if (note.isGroup) {
        // The open groups are handed to the kernel at each change, which is where UpdateGroupItem
        // finds them when it makes a heading again.
        if (note.wasExpanded != note.isExpanded)
            m_kernel.SetExpandedGroups(m_list->GetExpandedGroups());
        const int id = m_list->GetItemGroupId(item);
        CString opened;
        // The API text gives the id and the state, for example 5 OPENED or 5 CLOSED.
        opened.Format(ExpandedGroupsHold(m_list->GetExpandedGroups(), id) ? "%d OPENED" : "%d CLOSED", id);
        if (selectionChanged) {
            // A group has no address to call, so a number left from an earlier selection is
            // removed from the info combo.
            if (!m_host.GetInfoComboText().IsEmpty())
                m_host.SetInfoComboText("");
            if (m_host.IsVoipApiEnabled() && note.isSelected)
                m_host.NotifyGroup(opened);
        } else if (m_host.IsVoipApiEnabled()) {
            // Opening or closing without a change of selection is reported too; merely losing the
            // selection is not.
            m_host.NotifyGroup(opened);
        }
        return;
    }
    if (!CContactListModel::IsContactKind(item->kind))
        return;
    const CString key = m_list->GetItemContactName(item);
    const int type = m_list->GetItemContactType(item);
    // The combo is written whenever the selection of the row changes, but the API hears of it just
    // for a row being selected. A contact the kernel does not hold leaves the text as it was.
    if (selectionChanged) {
        CContactRecord contact;
        const bool found = FindContact(key, type, &contact);
        if (CContactListModel::IsEchoTest(key))
            m_host.SetInfoComboText("ECHO123");
        else if (found)
            m_host.SetInfoComboText(contact.GetCallAddress());
        if (found)
            m_host.UpdateOpenProfile(contact);
        if (m_host.IsVoipApiEnabled() && note.isSelected)
            m_host.NotifyDialText(m_host.GetInfoComboText());
    }
    if (!note.wasExpanded && note.isExpanded && type == 1)
        m_host.OpenContact(key);
}

// Calls what the selected row stands for, by contact type: type 1 through CallContact, which
// weighs user against number; types 2 and 3 on a number taken from the row.
void CChildDlgContacts::OnDoubleClick()
{
    TItem* item = m_list->GetFirstSelectedItem();
    if (!item)
        return;
    const int type = m_list->GetItemContactType(item);
    if (type == 1) {
        CContactRecord contact;
        if (FindContact(m_list->GetItemContactName(item), 1, &contact))
            CallContact(contact, false);
    } else if (type == 0) {
        // Type 0 means no contact is known behind the row. A most used entry is still called when
        // its destination is of type 1; other type 0 rows do nothing.
        if (item->kind == CContactListModel::kKindMostUsedEntry && m_list->GetItemDestinationType(item) == 1)
            m_host.StartCall(1, m_list->GetItemUserName(item), false);
    } else if (CContactListModel::IsContactKind(item->kind)) {
        const CString number = m_list->GetItemNumber(item, -1);
        if (!number.IsEmpty())
            m_host.StartCall(2, number, false);
    }
}

void CChildDlgContacts::CallContact(const CContactRecord& contact, bool phoneToPhone)
{
    switch (contact.m_contactType) {
    case 2:
    case 3: {
        bool isUser = false;
        const CString target = contact.GetCallAddress(&isUser);
        if (!target.IsEmpty())
            m_host.StartCall(2, target, phoneToPhone);
        break;
    }
    case 1: {
        // Phone-to-phone needs a telephone number, so the record's numbers are used and not its
        // call address, which may be a user name. Without a number no call starts.
        if (phoneToPhone) {
            const CString number = contact.GetFirstNonEmptyNumber();
            if (!number.IsEmpty())
                m_host.StartCall(2, number, true);
            break;
        }
        bool isUser = false;
        CString target = contact.GetCallAddress(&isUser);
        // The echo test has a fixed address and counts as a user, whatever the record says.
        if (CContactListModel::IsEchoTest(contact.m_userName)) {
            target = "ECHO123";
            isUser = true;
        }
        // The first argument of StartCall follows the target: 2 for a telephone number, 1 for a
        // user, 3 for a user with status 8. A contact of type 1 without any address is reported to
        // the user, whereas types 2 and 3 just do nothing above.
        if (target.IsEmpty())
            m_host.MessageBox(FormatContactsPaneText(IDS_NOT_CALLABLE, contact.m_userName),
                              MB_OK | MB_ICONINFORMATION);
        else if (isUser)
            m_host.StartCall(contact.m_status == 8 ? 3 : 1, target, false);
        else
            m_host.StartCall(2, target, false);
        break;
    }
    default:
        break;
    }
}

// --- groups --------------------------------------------------------------------

void CChildDlgContacts::CreateGroup()
{
    // The new group goes into the group nearest to the selection: from a selected contact the
    // search climbs to its heading. With nothing selected the parent is 0.
    TItem* item = m_list->GetFirstSelectedItem();
    while (item && item->kind != CContactListModel::kKindGroup)
        item = m_list->GetParentItem(item);
    const int parent = item ? m_list->GetItemGroupId(item) : 0;
    std::vector<TGroupName> groups;
    CContactGroupList& list = m_kernel.GetContactGroupList();
    // Ids run from 0 to 63, one for each bit of a contact's mask. The names gathered here let
    // NextNewGroupName take those in use into account.
    for (std::uint32_t id = 0; id < 64; ++id) {
        CContactGroup group;
        if (list.Find(id, &group))
            groups.push_back({static_cast<int>(id), static_cast<int>(group.m_otherNumber), group.m_name});
    }
    CContactGroup group;
    group.m_groupNumber = 0;
    group.m_otherNumber = static_cast<std::uint32_t>(parent);
    group.m_name = NextNewGroupName(groups, parent, ContactsPaneText(IDS_NEW_GROUP));
    // No row is made here. The answer comes back as a kAddGroupAnswer message with the id of the
    // new group, and OnAddGroupAnswer goes on from there.
    m_kernel.AddContactGroup(m_hWnd, kAddGroupAnswer, &m_pendingGroup, group);
}

// A non-zero low word means the request itself failed, and the answer is not read. Each path must
// give the answer back through DeleteAnswer exactly once, after the last read.
void CChildDlgContacts::OnAddGroupAnswer(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) != 0) {
        m_host.MessageBox(ContactsPaneText(IDS_ADD_GROUP_FAILED), MB_OK | MB_ICONWARNING);
        m_kernel.DeleteAnswer(lParam);
        return;
    }
    int result = 0, groupId = -1;
    m_kernel.ReadAddGroupAnswer(lParam, &result, &groupId);
    m_kernel.DeleteAnswer(lParam);
    unsigned text = 0;
    switch (result) {
    case 1:
        // The answer can come before the refresh that lists the new group:
        // its item is made now when the kernel holds the group, else its
        // name edit opens when the item comes.
        m_newGroup = groupId;
        UpdateGroupItem(groupId);
        // UpdateGroupItem may have opened the name edit already; m_newGroup is then -1 and this
        // call does nothing.
        OpenNewGroup();
        return;
    case 4:
        text = IDS_SERVER_ERROR;
        break;
    case 7:
        text = IDS_NOT_LOGGED_ON_RELOGON;
        break;
    case 35:
        text = IDS_INVALID_GROUP_NAME;
        break;
    case 36:
        text = IDS_TOO_MANY_GROUPS;
        break;
    case 37:
        text = IDS_GROUP_TOO_DEEP;
        break;
    default:
        return;
    }
    m_host.MessageBox(ContactsPaneText(text), MB_OK | MB_ICONWARNING);
}

void CChildDlgContacts::OpenNewGroup()
{
    TItem* item = nullptr;
    if (m_newGroup < 0 || !m_list->FindGroupItem(m_newGroup, &item))
        return;
    // Reset before the list is touched, so that a later refresh of the same group does not throw
    // the user into the name edit again.
    m_newGroup = -1;
    // The parent is opened first, because a row inside a closed group could not show its name
    // edit. The row is then selected and focused before BeginRename, which takes no item itself.
    if (TItem* parent = m_list->GetParentItem(item))
        m_list->ExpandItem(parent, true, false, true);
    m_list->SelectItem(item, true, true);
    m_list->SetFocusItem(item, true);
    m_list->BeginRename();
}

void CChildDlgContacts::DeleteGroup()
{
    TItem* item = m_list->GetFirstSelectedItem();
    if (!item || item->kind != CContactListModel::kKindGroup)
        return;
    // Just the request goes out after the user agrees; the heading stays until RemoveGroupItem is
    // called.
    if (m_host.MessageBox(ContactsPaneText(IDS_DELETE_GROUP), MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_kernel.DeleteContactGroup(static_cast<std::uint32_t>(m_list->GetItemGroupId(item)));
}

// --- tooltip and rate hint -----------------------------------------------------

void CChildDlgContacts::RequestRate(const CString& number, int kind)
{
    // Kind 4 is the phone-to-phone rate, which depends on the user's click-to-call number. Other
    // kinds are asked for the user name.
    const CString caller = kind == 4 ? m_host.GetClickToCallNumber() : m_host.GetCurrentUserName();
    // The request's number lands in m_pendingRate, replacing that of an earlier request, so a late
    // answer to the earlier one is recognised and dropped in OnRateAnswer.
    m_kernel.SendProductInfoRequest(m_hWnd, kRateAnswer, &m_pendingRate, kind, m_host.GetUserCountry(),
                                    caller, number, true, kRateTimeoutMs);
}

void CChildDlgContacts::OnRateAnswer(WPARAM wParam, LPARAM lParam)
{
    const auto transaction = static_cast<uint16_t>(HIWORD(wParam));
    // The high word carries the number of the request. Answers to a replaced request, or with none
    // pending, are just given back, else the rate of one number could show up on another.
    if (transaction != m_pendingRate || m_pendingRate == 0) {
        m_kernel.DeleteAnswer(lParam);
        return;
    }
    if (LOWORD(wParam) == 0) {
        int type = 0, result = 0;
        TRate rate;
        m_kernel.ReadRateAnswer(lParam, &type, &result, &rate);
        // An answer of another type leaves the request pending, so the rate can still follow.
        if (type == 134) {
            m_kernel.CancelRequest(m_pendingRate);
            m_pendingRate = 0;
            if (result == 1) {
                m_rateText = FormatRateText(rate, [](std::uint64_t millionths) {
                    CString text;
                    FormatAmount(static_cast<int64_t>(millionths), text);
                    return text;
                });
                // Switching the tooltip off and on makes it ask for its text again, now with the
                // rate in it.
                if (m_tooltip) {
                    ::SendMessageA(m_tooltip, TTM_ACTIVATE, FALSE, 0);
                    ::SendMessageA(m_tooltip, TTM_ACTIVATE, TRUE, 0);
                }
            }
        }
        m_kernel.DeleteAnswer(lParam);
        return;
    }
    m_kernel.DeleteAnswer(lParam);
    // A failed request is given up. The hovered number stays, so it is not asked again until the
    // mouse leaves the icon or moves to another number.
    m_kernel.CancelRequest(m_pendingRate);
    m_pendingRate = 0;
}

// Follows the mouse over the list, in the list's client coordinates. It restarts the tooltip when
// the row or the icon under the cursor changes and asks the kernel for the rate of a number under
// a call icon.
void CChildDlgContacts::TrackHover(CPoint p)
{
    CContactListCtrl& list = *m_list;
    CString callNumber, p2pNumber;
    const bool hot[4] = {list.IsOverSmsIcon(p.x, p.y), list.IsOverChatIcon(p.x, p.y),
                         list.IsOverNumberCallIcon(p.x, p.y, &callNumber),
                         list.IsOverPhoneToPhoneIcon(p.x, p.y, &p2pNumber)};
    TItem* item = list.HitTest(p);
    // The row alone is not enough: moving from the SMS icon to the chat icon of one row needs
    // another text. The flags stand in the order SMS, chat, number call, phone-to-phone.
    if (item != m_hoveredItem || !std::equal(std::begin(hot), std::end(hot), m_hot)) {
        m_hoveredItem = item;
        std::copy(std::begin(hot), std::end(hot), m_hot);
        if (m_tooltip) {
            ::SendMessageA(m_tooltip, TTM_ACTIVATE, FALSE, 0);
            ::SendMessageA(m_tooltip, TTM_ACTIVATE, TRUE, 0);
        }
    }
    auto forget = [this] {
        m_rateText.Empty();
        m_hoveredNumber.Empty();
    };
    // Without the host's consent to rate requests any rate left from before is dropped as well.
    if (!m_host.RequestChargeInfo()) {
        forget();
    } else if (hot[2] || hot[3]) {
        const int kind = hot[2] ? 1 : 4;
        const CString& number = hot[2] ? callNumber : p2pNumber;
        // A request goes out just when the number or the kind changes, not on each mouse move. The
        // same number under the other icon counts as new, since kinds 1 and 4 are rated
        // differently.
        if (number != m_hoveredNumber || m_hoveredKind != kind) {
            m_hoveredNumber = number;
            m_hoveredKind = kind;
            m_rateText.Empty();
            RequestRate(number, kind);
        }
    } else {
        // Away from the call icons the number is forgotten too, so coming back to the same icon
        // asks for a fresh rate.
        forget();
    }
}

CString CChildDlgContacts::ToolTipTextAt(CPoint p)
{
    CContactListCtrl& list = *m_list;
    if (list.IsDragging())
        return CString();
    CRect client;
    ::GetClientRect(list.m_hWnd, &client);
    // The position may come from the cursor rather than from a mouse message, so it can lie
    // outside the list and is checked first.
    TItem* item = client.PtInRect(p) ? list.HitTest(p) : nullptr;
    if (!item)
        return CString();
    if (item->kind == CContactListModel::kKindGroup)
        return ContactsPaneText(IDS_GROUP_TIP);
    if (!CContactListModel::IsContactKind(item->kind))
        return CString();
    CContactRecord contact;
    const CString key = list.GetItemContactName(item);
    // The rate goes on a line of its own, and just when an answer has come; until then the tip
    // shows without it.
    auto withRate = [this](CString text) {
        if (!m_rateText.IsEmpty())
            text.AppendFormat("\n%s", m_rateText.GetString());
        return text;
    };
    // A contact row whose record is gone gets no tip. A most used entry needs no record: its
    // number is shown, with the rate if known.
    if (!FindContact(key, list.GetItemContactType(item), &contact)) {
        if (item->kind == CContactListModel::kKindContact)
            return CString();
        CString text;
        text.Format("Number: %s", list.GetItemUserName(item).GetString());
        return withRate(text);
    }
    CString name = FormatContactNameByPattern(contact, "FMLC");
    if (name.IsEmpty())
        name = contact.m_userName;
    // The icons lie within the row, so they are tested before the contact card, which stands for
    // the rest of it.
    if (list.IsOverSmsIcon(p.x, p.y))
        return FormatContactsPaneText(IDS_SEND_SMS_TO, name);
    if (list.IsOverChatIcon(p.x, p.y))
        return FormatContactsPaneText(IDS_CHAT_WITH, name);
    if (list.IsOverNumberCallIcon(p.x, p.y, nullptr))
        return withRate(FormatContactsPaneText(IDS_CALL_ON_NUMBER, name));
    if (list.IsOverPhoneToPhoneIcon(p.x, p.y, nullptr))
        return withRate(FormatContactsPaneText(IDS_CALL_ON_NUMBER_P2P, name));
    const bool echo = item->kind == CContactListModel::kKindContact && CContactListModel::IsEchoTest(key);
    return ContactCardText(contact, echo, [](int country) { return GetCountryName(country, ""); });
}

// Key presses are offered to the host before the dialog handles them. Mouse moves are watched here
// because they go to the list window and not to the pane; their coordinates are already the list's
// own, as TrackHover needs them.
BOOL CChildDlgContacts::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && m_host.HandleDialKey(*msg))
        return TRUE;
    if (msg->message == WM_MOUSEMOVE && msg->hwnd == m_list->m_hWnd)
        TrackHover(CPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)));
    return CSkinDialog::PreTranslateMessage(msg);
}

LRESULT CChildDlgContacts::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The list's messages take the range up to WM_APP + 8, and kAddGroupAnswer must be kept out of
    // it to reach its own case below.
    if (message >= WM_APP && message <= WM_APP + 8 && message != kAddGroupAnswer)
        return OnListMessage(message - WM_APP, wParam, lParam);
    switch (message) {
    case kAddGroupAnswer:
        OnAddGroupAnswer(wParam, lParam);
        return 0;
    case kRateAnswer:
        OnRateAnswer(wParam, lParam);
        return 0;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->hwndFrom == m_list->m_hWnd) {
            // Codes of standard notices are negative and need the cast to compare with the
            // unsigned field. Code 0 is the list's own notice, whose structure starts with the
            // common header. Other codes from the list end here as well.
            if (hdr->code == static_cast<UINT>(NM_DBLCLK))
                OnDoubleClick();
            else if (hdr->code == 0)
                OnItemState(*reinterpret_cast<const NMCONTACTLISTITEM*>(lParam));
            return 0;
        }
        if (hdr->hwndFrom == m_tooltip && hdr->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            if (m_list->IsDragging())
                return 1;
            if (!(info->uFlags & TTF_IDISHWND))
                return 0;
            POINT cursor;
            ::GetCursorPos(&cursor);
            ::ScreenToClient(m_list->m_hWnd, &cursor);
            // The hover state is brought up to date first, so the text below does not carry the
            // rate of a number the cursor has left.
            TrackHover(cursor);
            // The tooltip receives a bare pointer and reads it after this handler returns, so the
            // text is kept in a member and not in a local string.
            m_tooltipText = ToolTipTextAt(cursor);
            info->lpszText = const_cast<char*>(m_tooltipText.GetString());
            return 0;
        }
        break;
    }
    case WM_CONTEXTMENU:
        ShowContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_COMMAND:
        // A zero lParam marks a command from a menu or accelerator. Notices from controls carry a
        // window handle and go on to the base class.
        if (lParam == 0) {
            OnCommandId(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_SIZE:
        if (m_list && m_list->m_hWnd)
            m_list->MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_SHOWWINDOW:
        if (wParam && m_host.IsOtherWindowInForeground() && m_list->m_hWnd)
            m_list->SetFocus();
        break;
    // WM_DESTROY reaches the pane before its child windows are destroyed, so the list can still be
    // emptied properly here.
    case WM_DESTROY:
        ClearList();
        break;
    // Swallowed, so the default handling does not close a pane that belongs to the main window.
    case WM_CLOSE:
        return 0;
    default:
        break;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}
