/*
 * Runs the import dialog's child pages, its list of entries and the two number pickers. A page
 * passes its list, button and edit notifications to the owning dialog, where a changed tick ends
 * in OnItemChanged, which moves the entry into or out of the choice lists used later. Code that
 * fills the list sets m_filling so that its own ticks are not taken for the user's. For a picker,
 * FillNumbers offers the contacts' numbers and HandPickerChoice sends the chosen ones to the
 * window set as target beforehand.
 */
#include "dialogs/contacts/ImportContactsDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "contacts/PhoneNumbers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportDlgHelpers.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace import_dlg;

namespace {

constexpr int kTickMargin = 20;  // the check box left of an item's text
constexpr int kInfoIconEnd = 40; // then the item's image, the profile's icon

} // namespace

// --- pages ----------------------------------------------------------------------

bool CImportPage::CreatePage(CWnd* parent, const RECT& area)
{
    // The window is created at the first call; later calls find m_hWnd set and just move the page
    // and translate its texts again.
    if (m_hWnd == nullptr && !Create(m_templateId, parent))
        return false;
    ::SetWindowPos(m_hWnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    TranslateWindowTexts(this, false);
    return true;
}

// Turns the list control's notifications into calls on the dialog: a changed check box to
// OnItemChanged, a click to OnListClick. The base class still sees each notification afterwards.
BOOL CImportPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == IDC_IMPORT_LIST) {
        if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            const UINT oldImage = change->uOldState & LVIS_STATEIMAGEMASK;
            const UINT newImage = change->uNewState & LVIS_STATEIMAGEMASK;
            // The check box is the item's state image: 1 is clear, 2 is ticked. A newly inserted
            // item goes from 0 to 1, which is no choice of the user, so an old image of 0 is
            // passed over. A change of selection or focus leaves both images equal and is dropped
            // too.
            if ((change->uChanged & LVIF_STATE) != 0 && oldImage != newImage && oldImage != 0 &&
                change->iItem >= 0)
                m_owner.OnItemChanged(change->iItem, newImage == INDEXTOSTATEIMAGEMASK(2));
        } else if (header->code == NM_CLICK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            m_owner.OnListClick(click->iItem, click->ptAction.x);
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Button clicks on the list page and edits on the message page go to the dialog; everything else
// stays with the base class.
BOOL CImportPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // BN_CLICKED is 0, so every command with a zero code that reaches the list page is taken here.
    // OnListButton ignores the ids it does not know.
    if (m_templateId == IDD_IMPORT_LIST && code == BN_CLICKED) {
        m_owner.OnListButton(id);
        return TRUE;
    }
    if (m_templateId == IDD_IMPORT_MESSAGE && id == IDC_IMPORT_MESSAGE &&
        (code == EN_CHANGE || code == EN_SETFOCUS)) {
        m_owner.OnMessageEdit(code);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
// --- the list -----------------------------------------------------------------------

void CImportContactsDlg::ResetList(bool singleChoice)
{
    m_singleChoice = singleChoice;
    // Entry i of m_numberOwners describes list item i, so the two are emptied together.
    m_numberOwners.clear();
    // The choice lists are not touched by this; FillNumbers and ShowSkypeContacts clear their own.
    ListView_DeleteAllItems(m_list.Item(IDC_IMPORT_LIST));
}

// Inserts an item and sets its tick, returning its index or -1 if the control refused it.
// Inserting at the top moves every other item down by one, so lists that match items by index need
// atTop false.
int CImportContactsDlg::AddListItem(const CString& text, int image, bool ticked, bool atTop)
{
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = atTop ? 0 : ItemCount();
    item.iImage = image;
    item.pszText = const_cast<char*>(text.GetString());
    const int index =
        static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A tick set here raises the same notification as one by the user. OnItemChanged then records
    // the entry, unless m_filling is set.
    if (index >= 0)
        SetTicked(index, ticked);
    return index;
}

int CImportContactsDlg::ItemCount() const
{
    return ListView_GetItemCount(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST));
}

// Reads the item's text back from the control, which is the one place it is held as shown. The
// buffer takes 511 characters and the closing zero.
CString CImportContactsDlg::ItemText(int index) const
{
    char text[512] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessageA(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST), LVM_GETITEMTEXTA, index,
                   reinterpret_cast<LPARAM>(&item));
    return text;
}

bool CImportContactsDlg::IsTicked(int index) const
{
    return ListView_GetCheckState(const_cast<CImportPage&>(m_list).Item(IDC_IMPORT_LIST), index) != FALSE;
}

void CImportContactsDlg::SetTicked(int index, bool ticked)
{
    ListView_SetCheckState(m_list.Item(IDC_IMPORT_LIST), index, ticked ? TRUE : FALSE);
}

void CImportContactsDlg::SetFoundText(int count)
{
    ShowMadeText(m_list.Item(IDC_IMPORT_FOUND), [this, count] {
        CString text;
        // The text has a string before its count; that one is passed empty, and both arguments
        // must stay in this order.
        text.Format(m_links.shell->LoadText(IDS_IMPORT_CONTACTS_FOUND), "", count);
        return text;
    });
}

// Keeps the choice lists in step with the ticks. A cleared item is removed from each list it could
// be in, a ticked one is added to the list for its mode and kind. AppendOnce is used so that a
// repeated tick adds nothing twice.
void CImportContactsDlg::OnItemChanged(int index, bool ticked)
{
    // Items added by the program are skipped while m_filling is set, and so are the modes outside
    // 1, 2 and 8 to 13.
    if (m_filling || index < 0 || !(m_mode == 1 || m_mode == 2 || (m_mode >= 8 && m_mode <= 13)))
        return;
    m_links.owner->EndChildDialog();
    const CString text = ItemText(index);
    const CString address = GetImportEntryAddress(text);
    if (m_mode == ImportSkypeTool) {
        // The entry leaves both lists first, so a new tick starts clean and a cleared one is
        // finished here.
        Remove(m_skypeFound, text);
        Remove(m_skypeNonUsers, text);
        if (!ticked)
            return;
        // back into the list that its state tag names
        for (const CString& seen : m_skypeSeen) {
            CString plain;
            // m_skypeSeen holds the entries with their state tag, while the list shows the plain
            // text. Splitting each one again finds the kind: 1 goes to the friends to add, the
            // rest to those to message.
            const int kind = SplitSkypeEntry(seen, plain);
            if (plain.Compare(text) == 0)
                AppendOnce(kind == 1 ? m_skypeFound : m_skypeNonUsers, text);
        }
        return;
    }
    if (!ticked) {
        // The pickers can work without a run, so m_run may be empty here.
        if (m_run) {
            Remove(m_run->foundUsers, address);
            Remove(m_run->nonUsers, address);
            Remove(m_run->phoneEntries, text);
        }
        Remove(m_smsEntries, text);
        Remove(m_directCallEntries, address);
        return;
    }
    if (m_mode == SmsContacts) {
        AppendOnce(m_smsEntries, text);
    } else if (m_mode == DirectCallContacts) {
        AppendOnce(m_directCallEntries, address);
    } else if (m_run) {
        // The lists of a run differ in their key: users and people to invite are kept by address,
        // phone entries by the whole item text.
        const auto& found = m_run->GetFoundUsers();
        const bool user = std::any_of(found.begin(), found.end(), [&](const CContactRecord& record) {
            return record.m_email.Compare(address) == 0;
        });
        const auto& entries = m_run->GetSource().entries;
        const bool phone = std::any_of(entries.begin(), entries.end(), [&](const TSourceEntry& entry) {
            return entry.number >= 0 && entry.text.Compare(text) == 0;
        });
        // A found user is tested first, so an entry that is both a user and a phone entry counts
        // as a user. What is neither is somebody to invite.
        if (user)
            AppendOnce(m_run->foundUsers, address);
        else if (phone)
            AppendOnce(m_run->phoneEntries, text);
        else
            AppendOnce(m_run->nonUsers, address);
    }
}

// Splits a click by its x position: up to 20 is the check box, 21 to 39 the icon, 40 and more the
// text. A click at 30 opens the profile and then goes on to the tick as a click on the text does.
void CImportContactsDlg::OnListClick(int index, int x)
{
    if (m_mode == DirectCallContacts)
        m_links.owner->EndChildDialog(); // the profile open for an earlier item
    if (index < 0) {
        // In the direct-call picker a click beside the items, left of 20, clears the choice.
        if (m_mode == DirectCallContacts && x < kTickMargin)
            for (int i = 0; i < ItemCount(); ++i)
                SetTicked(i, false);
        return;
    }
    if (x > kTickMargin && x < kInfoIconEnd)
        ShowItemProfile(index);
    if (x <= kTickMargin)
        return; // the check box toggles itself
    if (m_mode == DirectCallContacts) {
        // One number can be called, so ticking the clicked item clears the others. Each changed
        // tick passes through OnItemChanged, which leaves m_directCallEntries with the one
        // address.
        for (int i = 0; i < ItemCount(); ++i)
            SetTicked(i, i == index);
        return;
    }
    // Received contacts are ticked by their check box alone.
    if (m_mode != IncomingContacts)
        SetTicked(index, !IsTicked(index));
}

// Finds the record behind an item by its index, which works because both modes append items and
// records in the same order. Other modes have no records and show nothing.
void CImportContactsDlg::ShowItemProfile(int index)
{
    const std::vector<CContactRecord>* contacts = nullptr;
    if (m_mode == DirectCallContacts)
        contacts = &m_numberOwners;
    else if (m_mode == IncomingContacts)
        contacts = &m_incoming;
    if (contacts == nullptr || index >= static_cast<int>(contacts->size()))
        return;
    const CContactRecord& contact = (*contacts)[static_cast<std::size_t>(index)];
    // a contact of the list shows as the list holds it; a received one as sent
    CContactRecord listed;
    if (m_links.kernel->FindContact(contact.m_userName, contact.m_contactType, &listed))
        m_links.owner->ShowProfile(this, &listed, false);
    else
        m_links.owner->ShowProfile(this, &contact, false);
}

void CImportContactsDlg::OnListButton(int id)
{
    switch (id) {
    case IDC_IMPORT_SELECT_ALL:
    case IDC_IMPORT_DESELECT_ALL:
        for (int i = 0; i < ItemCount(); ++i)
            SetTicked(i, id == IDC_IMPORT_SELECT_ALL);
        break;
    case IDC_IMPORT_PAUSE:
        if (!m_run)
            break;
        // Resuming needs a search that stands still, entries to go on with and m_filling cleared.
        // If nothing is being searched but m_filling is still set, the click does nothing.
        if (!m_run->IsSearching() && !m_run->GetSource().entries.empty() && !m_filling) {
            ShowMadeText(m_list.Item(IDC_IMPORT_PAUSE),
                         [this] { return m_links.shell->LoadText(IDS_IMPORT_PAUSE); });
            // Set again before Resume, because items arriving from the run must not count as the
            // user's ticks.
            m_filling = true;
            ::ShowWindow(m_list.Item(IDC_IMPORT_PROGRESS), SW_SHOW);
            ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_SHOW);
            // nothing is chosen or added while the search goes on
            for (HWND button : {m_list.Item(IDC_IMPORT_SELECT_ALL), m_list.Item(IDC_IMPORT_DESELECT_ALL),
                                ::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), ::GetDlgItem(m_hWnd, IDC_IMPORT_BACK)})
                ::EnableWindow(button, FALSE);
            m_run->Resume();
        } else if (m_run->IsSearching()) {
            ShowMadeText(m_list.Item(IDC_IMPORT_PAUSE),
                         [this] { return m_links.shell->LoadText(IDS_IMPORT_RESUME); });
            m_run->Pause();
        }
        break;
    case IDC_IMPORT_ADD_MOBILE:
        m_links.owner->EndChildDialog();
        if (m_addContactHandler)
            m_addContactHandler();
        break;
    default:
        break;
    }
}

void CImportContactsDlg::UpdateCounter()
{
    // The length is asked of the control itself, so the count is not bound to a buffer size.
    const int length = ::GetWindowTextLengthA(m_message.Item(IDC_IMPORT_MESSAGE));
    CString text;
    text.Format(m_links.shell->LoadText(IDS_IMPORT_CHARACTERS_USED), length, m_messageLimit);
    ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_COUNTER, text);
}

void CImportContactsDlg::OnMessageEdit(int code)
{
    if (code == EN_SETFOCUS) {
        char text[1024] = {};
        ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
        // the starting greeting is cleared when the user first enters the edit
        if (CString(text).Compare(m_links.shell->LoadText(kDefaultGreeting)) == 0)
            ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, "");
    }
    // Runs for both codes: a multi-line edit does not report EN_CHANGE when its text is set by the
    // program, so clearing the greeting would leave the old count.
    UpdateCounter();
}

// --- pickers ------------------------------------------------------------------------

void CImportContactsDlg::SetSmsTarget(HWND window, UINT message)
{
    m_smsTarget = window;
    m_smsMessage = message;
}

void CImportContactsDlg::SetDirectCallTarget(HWND window, UINT message)
{
    m_directCallTarget = window;
    m_directCallMessage = message;
}

// Lists the contacts' phone numbers for a picker, none of them ticked. For SMS just mobile numbers
// are offered and several may be chosen; for a direct call kinds 1 to 3 are offered with a single
// choice. The old choice is dropped, as its items are gone.
void CImportContactsDlg::FillNumbers(bool mobileOnly, std::vector<CString>& entries)
{
    entries.clear();
    m_filling = true;
    ResetList(!mobileOnly);
    std::vector<CString> taken;
    CContactRecord contact;
    // Reads the loop's contact by reference, so it works on the record of the current step and
    // must be called before the next one is fetched.
    auto offer = [&](const CString& given, int kind) {
        CString number;
        NormalizePhoneNumber(given, nullptr, &number, true);
        number.Remove(' ');
        // Numbers are compared after normalising and without blanks, so two spellings of one
        // number count as the same and the first contact keeps it. Two characters or fewer are no
        // number to offer.
        if (number.GetLength() <= 2 || Contains(taken, number))
            return;
        taken.push_back(number);
        const bool named = !contact.m_firstName.IsEmpty() || !contact.m_middleName.IsEmpty() ||
                           !contact.m_lastName.IsEmpty() || !contact.m_company.IsEmpty();
        CString name = named ? FormatContactNameByPattern(contact, "FMLC") : CString();
        // A user name without letters is not used as a name.
        if (name.IsEmpty() && HasLetter(contact.m_userName))
            name = contact.m_userName;
        AddListItem(MakeImportEntry(name, number), kind == 3 ? ImageMobile : ImageOther, false, false);
        m_numberOwners.push_back(contact); // item i belongs to m_numberOwners[i]
    };
    for (bool more = m_links.kernel->GetFirstContact(&contact); more;
         more = m_links.kernel->GetNextContact(&contact)) {
        // an address-book contact keeps its numbers in a list of its own: its mobile one
        CString mobile;
        if (mobileOnly && contact.m_contactType == 3) {
            if (contact.GetMobileNumber(&mobile))
                offer(mobile, 3);
            continue;
        }
        for (int i = 0; i < CContactRecord::kNumbers; ++i) {
            const int kind = contact.m_numberKinds[i];
            // For example, a contact with kinds 1 and 3 gives one item to the SMS picker and two
            // to the direct-call picker; a number of kind 0 is offered to neither.
            if (!contact.m_numbers[i].IsEmpty() && (mobileOnly ? kind == 3 : (kind >= 1 && kind <= 3)))
                offer(contact.m_numbers[i], kind);
        }
    }
    m_filling = false;
}

// Either fills the SMS picker with all mobile numbers or adds the one given, creating the dialog
// if needed. An empty name or number, or one of at most two characters, adds nothing.
void CImportContactsDlg::CollectContactNumbers(const CString& name, const CString& number, bool fillAll)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    if (fillAll) {
        FillNumbers(true, m_smsEntries);
        return;
    }
    if (name.IsEmpty() || number.IsEmpty())
        return;
    CString clean = number;
    clean.Remove(' ');
    if (clean.GetLength() <= 2)
        return;
    const CString text = MakeImportEntry(name, clean);
    for (int i = 0; i < ItemCount(); ++i) {
        const CString present = ItemText(i);
        // The number alone is enough for a match, so one number under two names is listed once.
        if (present.Compare(text) == 0 || GetImportEntryAddress(present).Compare(clean) == 0)
            return;
    }
    // m_filling is not set here, so the tick reaches OnItemChanged, which puts the entry into
    // m_smsEntries in SMS mode.
    AddListItem(text, ImageMobile, true, false);
}

void CImportContactsDlg::FillDirectCallContacts()
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    // Set before filling, since clicks and ticks on the new items are judged by the mode.
    m_mode = DirectCallContacts;
    FillNumbers(false, m_directCallEntries);
}

// Sends the chosen entries as one joined text to the picker's target and closes. Without a living
// window or a message number the choice is dropped.
void CImportContactsDlg::HandPickerChoice()
{
    std::vector<CString>& entries = m_mode == SmsContacts ? m_smsEntries : m_directCallEntries;
    const CString text = JoinPickerEntries(entries, ListSeparator());
    entries.clear();
    const HWND target = m_mode == SmsContacts ? m_smsTarget : m_directCallTarget;
    const UINT message = m_mode == SmsContacts ? m_smsMessage : m_directCallMessage;
    if (::IsWindow(target) && message != 0)
        ::SendMessageA(target, message, 0, reinterpret_cast<LPARAM>(new CString(text)));
    Close();
}
