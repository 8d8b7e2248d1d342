/*
 * Acts on the pane's selected items: it cuts a resource menu down to what fits them and turns a
 * command id into calls of the host and the kernel. A menu is composed in English, then
 * translated, then shown, and OnCommandId reads the selection afresh when it is given an id.
 * Number commands are tied to the menu by index, with m_offeredNumbers kept from composing until
 * the command runs. Contacts are deleted by key at the kernel alone, while changes to most-used
 * entries and speed dials are also made in the list here.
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

// The pane's commands and the context menu that offers them.

namespace {

using TItem = CContactListModel::TItem;

// A lookup by command also reaches into submenus, and an id that is not there is ignored, so
// callers may remove an entry that an earlier step has already taken out.
void RemoveById(HMENU menu, UINT id)
{
    ::DeleteMenu(menu, id, MF_BYCOMMAND);
}

// Matches the whole text exactly and skips plain items with the same text. The callers pass
// English texts, so this works only before the menu is translated.
int PositionOfSubmenu(HMENU menu, const char* text)
{
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char buffer[128] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), buffer, sizeof(buffer), MF_BYPOSITION);
        if (::GetSubMenu(menu, i) && std::string(buffer) == text)
            return i;
    }
    return -1;
}

// A position outside the menu makes the query fail and counts as "no separator", so callers need
// no range check of their own.
bool IsSeparatorAt(HMENU menu, int pos)
{
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    return ::GetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &info) && (info.fType & MFT_SEPARATOR);
}

void SetItemText(HMENU menu, UINT id, const CString& text)
{
    // With MIIM_STRING alone, the item keeps its id, its state and its place; only the text is
    // replaced.
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<char*>(text.GetString());
    ::SetMenuItemInfoA(menu, id, FALSE, &info);
}

// Gives an empty string when the menu has no such id, and at most 255 characters of a longer text.
CString ItemText(HMENU menu, UINT id)
{
    char buffer[256] = {};
    ::GetMenuStringA(menu, id, buffer, sizeof(buffer), MF_BYCOMMAND);
    return buffer;
}

// Separators at the ends and doubled ones go: removing items leaves them.
void TidySeparators(HMENU menu)
{
    // Runs from the end so that a deletion shifts only positions already looked at, and reads the
    // count anew each time. With "A, sep, sep" the last goes first; the count is then 2, so the
    // separator at 1 has become the last and goes too.
    for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i) {
        const bool sep = IsSeparatorAt(menu, i);
        const int count = ::GetMenuItemCount(menu);
        if (sep && (i == 0 || i == count - 1 || IsSeparatorAt(menu, i + 1)))
            ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
    }
}

} // namespace

// --- commands ------------------------------------------------------------------

bool CChildDlgContacts::DeleteSelection()
{
    // The first selected item alone decides which deletion runs. True means the key was handled,
    // even if the user then answers No to the question.
    TItem* item = m_list->GetFirstSelectedItem();
    if (!item)
        return false;
    if (item->kind == CContactListModel::kKindContact) {
        DeleteContacts();
        return true;
    }
    if (item->kind == CContactListModel::kKindGroup) {
        DeleteGroup();
        return true;
    }
    return false;
}

// Goes through the command so that the key, like the menu entry, proposes the group around the
// selected item.
void CChildDlgContacts::OnInsertKey()
{
    OnCommandId(ID_CONTACT_ADD);
}

void CChildDlgContacts::DeleteContacts()
{
    const int count = m_list->GetSelectedCount();
    if (count == 0)
        return;
    if (m_host.MessageBox(ContactsPaneText(count == 1 ? IDS_DELETE_CONTACT : IDS_DELETE_CONTACTS),
                          MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The keys are copied out before the first deletion, so no item pointer is needed once the
    // kernel starts deleting. Selected items of other kinds are passed over.
    std::vector<std::pair<CString, int>> keys;
    for (TItem* item = m_list->GetFirstSelectedAll(); item; item = m_list->GetNextSelectedAll(item))
        if (item->kind == CContactListModel::kKindContact)
            keys.emplace_back(m_list->GetItemContactName(item), m_list->GetItemContactType(item));
    for (const auto& [key, type] : keys)
        m_kernel.DeleteContact(key, type);
}

// Builds two parallel lists, so the n-th name belongs to the n-th number. A contact without a
// record or a mobile number is left out of both: with ";" as separator, A with 111, B with none
// and C with 333 give "A;C" and "111;333". If nobody remains, the host is not called.
void CChildDlgContacts::SendSmsToSelection()
{
    const CString separator = m_host.GetListSeparator();
    CString names, numbers;
    for (TItem* item = m_list->GetFirstSelectedAll(); item; item = m_list->GetNextSelectedAll(item)) {
        if (!CContactListModel::IsContactKind(item->kind))
            continue;
        CContactRecord contact;
        CString mobile;
        if (!FindContact(m_list->GetItemContactName(item), m_list->GetItemContactType(item), &contact) ||
            !contact.GetMobileNumber(&mobile))
            continue;
        if (!names.IsEmpty()) {
            names += separator;
            numbers += separator;
        }
        names += contact.m_userName;
        numbers += mobile;
    }
    if (!names.IsEmpty())
        m_host.SetSmsRecipientsText(names, numbers, 2);
}

// Lets the user choose a slot and keeps the host's slots and the texts in the list in step.
// Cancelling, or choosing the present slot again in whatever case, changes nothing; an empty
// choice takes the contact's speed dial away.
void CChildDlgContacts::SetSpeedDial(TItem* item)
{
    const CString key = m_list->GetItemContactName(item);
    const int type = m_list->GetItemContactType(item);
    const CString present = m_host.FindSpeedDialSlot(key, type);
    CContactRecord contact;
    const CString name =
        FindContact(key, type, &contact) ? FormatContactNameByPattern(contact, "FMLC") : CString();
    CString chosen;
    if (!m_host.ChooseSpeedDial(present, name, key, type, &chosen) || chosen.CompareNoCase(present) == 0)
        return;
    // A slot has one holder, so a taken one is freed first. If "7" belongs to another contact, its
    // slot is removed and its item, if listed, loses the text before "7" goes to this contact.
    CString otherKey;
    int otherType = 0;
    if (!chosen.IsEmpty() && m_host.GetSpeedDialSlot(chosen, &otherKey, &otherType)) {
        m_host.RemoveSpeedDialSlot(chosen);
        TItem* other = nullptr;
        if (m_list->FindItem(otherKey, otherType, &other))
            m_list->SetItemSpeedDial(other, "");
    }
    if (chosen.IsEmpty())
        m_host.RemoveSpeedDialEntry(key, type);
    else
        m_host.SetSpeedDialSlot(chosen, key, type);
    m_list->SetItemSpeedDial(item, chosen);
}

// Single-contact commands act on the first selected item; the SMS and delete commands go through
// the whole selection themselves. Commands that need only the key test contactItem, those that
// read the record's fields test found, so the former also work for an item whose record cannot be
// had.
void CChildDlgContacts::OnCommandId(UINT id)
{
    TItem* item = m_list->GetFirstSelectedItem();
    const bool contactItem = item && CContactListModel::IsContactKind(item->kind);
    CContactRecord contact;
    const bool found = contactItem && FindContact(m_list->GetItemContactName(item),
                                                  m_list->GetItemContactType(item), &contact);
    // The offset from ID_CONTACT_NUMBER_0 is the index of the number. Numbers offered from the
    // list item itself come first; otherwise the index goes to RecordNumber, which the "Call This
    // Contact" submenu was filled from. With three offered numbers, offset 2 dials
    // m_offeredNumbers[2].
    if (id >= ID_CONTACT_NUMBER_0 && id <= ID_CONTACT_NUMBER_9) {
        const std::size_t i = id - ID_CONTACT_NUMBER_0;
        if (i < m_offeredNumbers.size()) {
            m_host.StartCall(2, m_offeredNumbers[i], false);
        } else if (found) {
            int kind = 0;
            const CString number = RecordNumber(contact, static_cast<int>(i), &kind);
            if (!number.IsEmpty())
                m_host.StartCall(2, number, false);
        }
        return;
    }
    switch (id) {
    case ID_CONTACT_CALL:
        if (item && item->kind == CContactListModel::kKindMostUsedEntry) {
            const CString number = m_list->GetItemNumber(item, -1);
            if (!number.IsEmpty())
                m_host.StartCall(2, number, false);
        } else if (found) {
            CallContact(contact, false);
        }
        break;
    case ID_CONTACT_CALL_INCOMING:
        // The number is stored without its plus sign, which is added here for dialling as it is in
        // the menu text.
        if (found && !contact.m_voipInNumber.IsEmpty())
            m_host.StartCall(2, "+" + contact.m_voipInNumber, false);
        break;
    case ID_CONTACT_CALL_COMPUTER:
        if (found)
            m_host.StartCall(contact.m_status == 8 ? 3 : 1, contact.m_userName, false);
        break;
    case ID_CONTACT_SMS:
        SendSmsToSelection();
        break;
    case ID_CONTACT_CHAT:
        if (contactItem)
            m_host.OpenChatWindow(m_list->GetItemContactName(item));
        break;
    case ID_CONTACT_REACH:
        if (contactItem)
            m_host.ReachContact(m_list->GetItemContactName(item));
        break;
    case ID_CONTACT_EMAIL:
        if (found && !contact.m_email.IsEmpty())
            m_host.OpenExternalLink("mailto:" + contact.m_email);
        break;
    case ID_CONTACT_WEBPAGE:
        // in the user's language; the outside-link helper opens only web
        // addresses, and a contact's page is another user's text
        if (found && !contact.m_homePage.IsEmpty())
            m_host.OpenUrlWithLanguage(contact.m_homePage);
        break;
    case ID_CONTACT_RENAME:
    case ID_GROUP_RENAME:
        m_list->BeginRename();
        break;
    case ID_CONTACT_MODIFY:
        if (found) {
            if (m_kernel.IsLoggedOn())
                m_host.ShowModifyContactDialog(contact);
            else
                m_host.MessageBox(ContactsPaneText(IDS_CLIENT_NOT_LOGGED_ON), MB_OK | MB_ICONINFORMATION);
        }
        break;
    case ID_CONTACT_ADD:
    case ID_GROUP_ADD_CONTACT: {
        // Climbs from the selected item to the group that holds it, to propose that group for the
        // new contact. Group id 3 gives the mask 8. No group, or an id outside 0 to 63 such as
        // kOutlookGroupId, falls back to bit 0, the mask 1, since a shift by 64 or more is
        // undefined.
        TItem* group = item;
        while (group && group->kind != CContactListModel::kKindGroup)
            group = m_list->GetParentItem(group);
        const int bit = group ? m_list->GetItemGroupId(group) : 0;
        m_host.ShowAddContactDialog(std::uint64_t{1} << (bit >= 0 && bit < 64 ? bit : 0));
        break;
    }
    case ID_CONTACT_DELETE:
        DeleteContacts();
        break;
    case ID_CONTACT_SPEEDDIAL:
        if (contactItem)
            SetSpeedDial(item);
        break;
    case ID_CONTACT_MOSTUSED_REMOVE:
        if (item && item->kind == CContactListModel::kKindMostUsedEntry) {
            // An entry without a contact name is known by its user name, so that is used as the
            // destination to remove.
            CString destination = m_list->GetItemContactName(item);
            if (destination.IsEmpty())
                destination = m_list->GetItemUserName(item);
            m_kernel.GetMostUsedContacts().Remove(
                destination, m_host.GetUserCountry(),
                static_cast<std::uint32_t>(m_list->GetItemContactType(item)));
            // The hovered item may be the very entry about to go, so the pointer is dropped before
            // the list removes it.
            m_hoveredItem = nullptr;
            m_list->RemoveMostUsedItem(item);
        }
        break;
    case ID_CONTACT_PROFILE:
        if (found)
            m_host.ShowProfile(contact);
        break;
    case ID_CONTACT_HISTORY:
        if (contactItem)
            m_host.ShowChatHistory(m_list->GetItemContactName(item));
        break;
    case ID_CONTACT_SEND_CONTACTS:
        if (contactItem)
            m_host.OpenSendContacts(m_list->GetItemContactName(item));
        break;
    case ID_CONTACT_VCARD:
        if (found) {
            CString texts[12];
            FillVcardTexts(contact, texts);
            m_host.SendContactAsVcard(texts);
        }
        break;
    case ID_GROUP_CREATE:
    case ID_GROUP_CREATE_SUB:
        CreateGroup();
        break;
    case ID_GROUP_DELETE:
        DeleteGroup();
        break;
    case ID_MOSTUSED_CLEAR:
        // The list is emptied only if the kernel's store was cleared, so the two do not drift
        // apart.
        if (m_kernel.GetMostUsedContacts().Clear()) {
            m_hoveredItem = nullptr;
            m_list->RemoveAllMostUsedItems();
        }
        break;
    default:
        break;
    }
}

// --- context menu --------------------------------------------------------------

HMENU CChildDlgContacts::BuildContextMenu()
{
    CString webPage;
    HMENU menu = ComposeContextMenu(webPage);
    if (!menu)
        return nullptr;
    // the items are found by their English texts while the menu is composed
    m_host.TranslateMenu(menu);
    // The page is appended after translation so that TranslateMenu meets the template's own text.
    // ComposeContextMenu fills webPage only where it leaves the web page entry in the menu.
    if (!webPage.IsEmpty())
        SetItemText(menu, ID_CONTACT_WEBPAGE, ItemText(menu, ID_CONTACT_WEBPAGE) + " [" + webPage + "]");
    return menu;
}

// Returns a popup owned by the caller, or null if the resource cannot be loaded or several items
// are selected with a contact of type 3 first. The cases run from the special kinds to no
// selection, several items and exactly one, and each of them returns for itself.
HMENU CChildDlgContacts::ComposeContextMenu(CString& webPage)
{
    // Emptied for every new menu, or a number command from this one would dial a number offered by
    // the last.
    m_offeredNumbers.clear();
    HMENU resource = ::LoadMenuA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_CONTACT_MENUS));
    if (!resource)
        return nullptr;
    // The popup is detached before the resource is destroyed, because DestroyMenu takes attached
    // submenus with it. The resource is gone afterwards, so this can be called once per
    // composition.
    auto takePopup = [resource](int position) {
        HMENU popup = ::GetSubMenu(resource, position);
        ::RemoveMenu(resource, static_cast<UINT>(position), MF_BYPOSITION);
        ::DestroyMenu(resource);
        return popup;
    };
    TItem* item = m_list->GetFirstSelectedItem();
    if (item && item->kind == CContactListModel::kKindGroup) {
        HMENU menu = takePopup(7);
        RemoveById(menu, ID_GROUP_EDIT);
        return menu;
    }
    if (item && item->kind == CContactListModel::kKindMostUsedGroup)
        return takePopup(8);
    const int selected = m_list->GetSelectedCount();
    // For this type the numbers come from the list item and not from a kernel record. The menu is
    // built up from an empty popup, and the resource must live until the last text has been copied
    // from it.
    if (item && item->kind == CContactListModel::kKindContact && m_list->GetItemContactType(item) == 3) {
        if (selected != 1) {
            ::DestroyMenu(resource);
            return nullptr;
        }
        HMENU source = ::GetSubMenu(resource, 2);
        HMENU menu = ::CreatePopupMenu();
        for (int i = 0; i < CContactListModel::kNumberCount; ++i) {
            const CString number = m_list->GetItemNumberText(item, i);
            if (number.IsEmpty())
                continue;
            // The list grows to index i, leaving empty places for missing numbers, so index and
            // command id stay matched. Numbers at 0 and 2 give a size of 3 with an empty entry at
            // 1, for which no menu item exists.
            m_offeredNumbers.resize(static_cast<std::size_t>(i) + 1);
            m_offeredNumbers[static_cast<std::size_t>(i)] = number;
            ::AppendMenuA(menu, MF_STRING, ID_CONTACT_NUMBER_0 + static_cast<UINT>(i), number);
            // No default yet means this is the first number listed, and it becomes the default.
            if (::GetMenuDefaultItem(menu, FALSE, 0) == static_cast<UINT>(-1))
                ::SetMenuDefaultItem(menu, ID_CONTACT_NUMBER_0 + static_cast<UINT>(i), FALSE);
        }
        if (m_list->HasNumbers(item))
            ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        // Takes the wording from the resource popup; an id that popup lacks adds nothing.
        auto copy = [&](UINT id) {
            const CString text = ItemText(source, id);
            if (!text.IsEmpty())
                ::AppendMenuA(menu, MF_STRING, id, text);
        };
        copy(ID_CONTACT_SPEEDDIAL);
        ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        copy(ID_CONTACT_ADD);
        copy(ID_CONTACT_SEND_CONTACTS);
        ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        copy(ID_GROUP_CREATE);
        ::DestroyMenu(resource);
        return menu;
    }

    // From here the full popup is pruned. Position 0 is the default for now; a usable "Call This
    // Contact" submenu takes that over further down.
    HMENU menu = takePopup(2);
    ::SetMenuDefaultItem(menu, 0, TRUE);
    RemoveById(menu, ID_CONTACT_REACH);
    auto removeSubmenu = [menu](const char* text) {
        const int pos = PositionOfSubmenu(menu, text);
        if (pos >= 0)
            ::DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION);
    };
    CContactRecord contact;
    const bool found =
        item && FindContact(m_list->GetItemContactName(item), m_list->GetItemContactType(item), &contact);
    // Looks at the record of the first selected item, the one loaded into contact above.
    auto hasMobile = [&] { return found && contact.GetMobileNumber(); };
    // With nothing selected, what needs a contact goes, and entries such as ID_CONTACT_ADD stay.
    if (selected == 0 || !item) {
        removeSubmenu("Call This Contact");
        removeSubmenu("View");
        for (UINT id :
             {ID_CONTACT_CALL, ID_CONTACT_SMS, ID_CONTACT_CHAT, ID_CONTACT_EMAIL, ID_CONTACT_WEBPAGE,
              ID_CONTACT_RENAME, ID_CONTACT_MODIFY, ID_CONTACT_DELETE, ID_CONTACT_SPEEDDIAL,
              ID_CONTACT_MOSTUSED_REMOVE, ID_CONTACT_SEND_CONTACTS, ID_CONTACT_VCARD})
            RemoveById(menu, id);
        TidySeparators(menu);
        return menu;
    }
    // Several items keep only what makes sense for all of them; the deletion gets its plural
    // wording.
    if (selected > 1) {
        removeSubmenu("Call This Contact");
        removeSubmenu("View");
        SetItemText(menu, ID_CONTACT_DELETE, ContactsPaneText(IDS_DELETE_CONTACTS_MANY));
        for (UINT id :
             {ID_CONTACT_CHAT, ID_CONTACT_CALL, ID_CONTACT_MODIFY, ID_CONTACT_RENAME, ID_CONTACT_EMAIL,
              ID_CONTACT_WEBPAGE, ID_CONTACT_SPEEDDIAL, ID_CONTACT_MOSTUSED_REMOVE})
            RemoveById(menu, id);
        ::EnableMenuItem(menu, ID_CONTACT_SMS, MF_BYCOMMAND | (hasMobile() ? MF_ENABLED : MF_GRAYED));
        TidySeparators(menu);
        return menu;
    }
    // exactly one
    if (item->kind == CContactListModel::kKindMostUsedEntry) {
        for (UINT id : {ID_CONTACT_ADD, ID_CONTACT_DELETE, ID_GROUP_CREATE})
            RemoveById(menu, id);
        ::EnableMenuItem(menu, ID_CONTACT_MOSTUSED_REMOVE,
                         MF_BYCOMMAND | (m_list->GetMostUsedCount(item) != 0 ? MF_ENABLED : MF_GRAYED));
    } else {
        RemoveById(menu, ID_CONTACT_MOSTUSED_REMOVE);
    }
    // Without a record, little can be offered beyond calling and removing a most-used entry. The
    // loop runs backwards so deletions do not shift what is still to be checked, and it leaves
    // position 0 alone. Submenus report the id -1 and separators 0, so they go as well and no
    // tidying is needed.
    if (!found) {
        removeSubmenu("Call This Contact");
        for (int pos = ::GetMenuItemCount(menu) - 1; pos > 0; --pos) {
            const UINT id = ::GetMenuItemID(menu, pos);
            if (id != ID_CONTACT_MOSTUSED_REMOVE && id != ID_CONTACT_CALL)
                ::DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION);
        }
        return menu;
    }
    const CString key = contact.m_userName;
    if (contact.m_status == 100 || contact.m_status == 101) {
        removeSubmenu("Call This Contact");
        for (UINT id : {ID_CONTACT_CALL, ID_CONTACT_SMS, ID_CONTACT_CHAT, ID_CONTACT_VCARD})
            RemoveById(menu, id);
        if (CContactListModel::IsEchoTest(key))
            RemoveById(menu, ID_CONTACT_SEND_CONTACTS);
        // With status 100 the web page entry goes even if the contact has a page; with 101 it
        // stays when there is one.
        if (contact.m_homePage.IsEmpty() || contact.m_status == 100)
            RemoveById(menu, ID_CONTACT_WEBPAGE);
        else
            webPage = contact.m_homePage;
        for (UINT id :
             {ID_CONTACT_EMAIL, ID_CONTACT_MODIFY, ID_CONTACT_SPEEDDIAL, ID_CONTACT_MOSTUSED_REMOVE})
            RemoveById(menu, id);
    } else {
        if (contact.m_contactType == 2 || CContactListModel::IsEchoTest(key)) {
            RemoveById(menu, ID_CONTACT_CHAT);
            RemoveById(menu, ID_CONTACT_SEND_CONTACTS);
        }
        RemoveById(menu, ID_CONTACT_VCARD);
        if (contact.m_contactType == 1) {
            // Concerns type 1 only. Status 8 loses the chat entry altogether, 3 to 6 keep it as it
            // is, and others have it greyed unless the "forcechat" option is given. Status 2
            // without the option, for instance, shows it grey.
            const bool online = (contact.m_status >= 3 && contact.m_status <= 6) || contact.m_status == 8;
            if (contact.m_status == 8)
                RemoveById(menu, ID_CONTACT_CHAT);
            else if (!online && !m_host.HasCommandLineOption("forcechat"))
                ::EnableMenuItem(menu, ID_CONTACT_CHAT, MF_BYCOMMAND | MF_GRAYED);
        }
        const int callPos = PositionOfSubmenu(menu, "Call This Contact");
        if (callPos >= 0) {
            HMENU call = ::GetSubMenu(menu, callPos);
            // Carries the order of preference for the default call: the computer call, then the
            // incoming number, then the first number of the record. Once set, later entries leave
            // the default alone.
            bool defaultSet = false;
            bool isUser = false;
            contact.GetCallAddress(&isUser);
            if (isUser) {
                ::SetMenuDefaultItem(call, ID_CONTACT_CALL_COMPUTER, FALSE);
                defaultSet = true;
            } else {
                RemoveById(call, ID_CONTACT_CALL_COMPUTER);
            }
            if (!contact.m_voipInNumber.IsEmpty()) {
                // The tab puts the number in the menu's right-hand column.
                SetItemText(call, ID_CONTACT_CALL_INCOMING,
                            GetNumberKindText(4) + ":\t+" + contact.m_voipInNumber);
                if (!defaultSet)
                    ::SetMenuDefaultItem(call, ID_CONTACT_CALL_INCOMING, FALSE);
                defaultSet = true;
            } else {
                RemoveById(call, ID_CONTACT_CALL_INCOMING);
            }
            // Tells whether an entry above the separator survived; it must be read before the
            // numbers are removed. Without one, the separator would lead the submenu; with one but
            // no numbers, it would trail. The two checks after the loop drop it in these cases.
            const bool headKept = ::GetMenuItemCount(call) > 0 && !IsSeparatorAt(call, 0);
            bool anyNumber = false;
            for (int i = 0; i < CContactListModel::kNumberCount; ++i) {
                int kind = 0;
                const CString number = RecordNumber(contact, i, &kind);
                // The id carries the index i, from which OnCommandId finds the same number again
                // through RecordNumber.
                const UINT cmd = ID_CONTACT_NUMBER_0 + static_cast<UINT>(i);
                if (number.IsEmpty()) {
                    RemoveById(call, cmd);
                    continue;
                }
                anyNumber = true;
                SetItemText(call, cmd, GetNumberKindText(kind) + ":\t" + number);
                if (!defaultSet) {
                    ::SetMenuDefaultItem(call, cmd, FALSE);
                    defaultSet = true;
                }
            }
            if (!headKept && IsSeparatorAt(call, 0))
                ::DeleteMenu(call, 0, MF_BYPOSITION);
            if (headKept && !anyNumber && IsSeparatorAt(call, ::GetMenuItemCount(call) - 1))
                ::DeleteMenu(call, static_cast<UINT>(::GetMenuItemCount(call) - 1), MF_BYPOSITION);
            // The submenu is dropped only when it is empty and the status is 2; otherwise it
            // replaces position 0 as the default of the whole menu.
            if (::GetMenuItemCount(call) == 0 && contact.m_status == 2) {
                ::DeleteMenu(menu, static_cast<UINT>(callPos), MF_BYPOSITION);
            } else {
                ::SetMenuDefaultItem(menu, static_cast<UINT>(callPos), TRUE);
            }
        }
        // The plain call entry gives way to the submenu, which names each way of calling.
        RemoveById(menu, ID_CONTACT_CALL);
        RemoveById(menu, ID_CONTACT_EMAIL);
        if (contact.m_homePage.IsEmpty())
            RemoveById(menu, ID_CONTACT_WEBPAGE);
        else
            webPage = contact.m_homePage;
        ::EnableMenuItem(menu, ID_CONTACT_SMS, MF_BYCOMMAND | (hasMobile() ? MF_ENABLED : MF_GRAYED));
    }
    const int viewPos = PositionOfSubmenu(menu, "View");
    // Applies to both status branches above: the history entry stays visible but grey when there
    // is no chat to show.
    if (viewPos >= 0 && !m_host.HasChatHistory(key))
        ::EnableMenuItem(::GetSubMenu(menu, viewPos), ID_CONTACT_HISTORY, MF_BYCOMMAND | MF_GRAYED);
    // Comes last, since the removals above can leave separators doubled or at the ends.
    TidySeparators(menu);
    return menu;
}

// The menu is destroyed once it closes, but m_offeredNumbers stays filled, so a number command
// that arrives later still finds its number.
void CChildDlgContacts::ShowContextMenu(CPoint screen)
{
    HMENU menu = BuildContextMenu();
    if (!menu)
        return;
    // Windows reports -1, -1 when the menu is asked for by keyboard. It then opens just inside the
    // list's corner: a list at 200, 100 gives 210, 110.
    if (screen.x == -1 && screen.y == -1) {
        RECT r;
        ::GetWindowRect(m_list->m_hWnd, &r);
        screen = CPoint(r.left + 10, r.top + 10);
    }
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}
