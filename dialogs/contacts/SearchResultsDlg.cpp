/*
 * Shows found users in a list view, where each row keeps its heap record in the item data.
 * AddResult takes a record over and ClearResults deletes it, also when the window is destroyed.
 * The selection drives the rest: the list's notifications refresh the buttons, and the profile,
 * request and call actions all start from GetSelected and go on to the owner. The methods that
 * fill or show the pane need its window, because the list is attached only in OnInitDialog; the
 * count, the selection, clearing and the language change also cope without it.
 */
#include "dialogs/contacts/SearchResultsDlg.h"

#include <commctrl.h>

#include "contacts/CountryTables.h"
#include "controls/SortClass.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "framework/Menu.h"
#include "kernel/ContactRecord.h"
#include "kernel/LanguageNames.h"

namespace {

struct TColumn
{
    UINT text;
    int width;
};
// The position here is the column number, and AddResult writes its cells by the same numbers: 0
// user name, 1 name, 2 country, 3 city, 4 language. A change of order must be made in both places.
// Headings are kept as string ids so that ApplyLanguage can load them again.
constexpr TColumn kColumns[] = {{IDS_COLUMN_USERNAME, 150},
                                {IDS_COLUMN_DISPLAYNAME, 150},
                                {IDS_COLUMN_COUNTRY, 75},
                                {IDS_COLUMN_CITY, 75},
                                {IDS_COLUMN_LANGUAGE, 75}};

} // namespace

void AttachSearchIndicator(CWnd* dialog, CLumBusyProgressCtrl& bar, CMyStatic& text)
{
    // Subclassing looks the item up in the dialog, so the dialog's controls must exist before this
    // is called.
    bar.SubclassDlgItem(IDC_BUSY_BAR, dialog);
    bar.SetBlockCount(20);
    bar.SetInterval(75);
    bar.SetRange(-100, 100);
    bar.SetMode(1);
    bar.SetDirection(1);
    // The system colours are read once, at this call; the bar and the text keep these values until
    // they are set again.
    bar.SetBlockColor(::GetSysColor(COLOR_MENU));
    bar.SetBlockEdgeColor(::GetSysColor(COLOR_HIGHLIGHT));
    bar.SetHighlightColor(::GetSysColor(COLOR_HIGHLIGHT));
    bar.SetHighlightEdgeColor(::GetSysColor(COLOR_HIGHLIGHT));
    bar.SetBackgroundColor(::GetSysColor(COLOR_BTNFACE));
    bar.SetStepsPerBlock(200);
    bar.SetBlockGap(1);
    text.SubclassDlgItem(IDC_SEARCHING_TEXT, dialog);
    text.SetColor(::GetSysColor(COLOR_HIGHLIGHT));
}

BEGIN_MESSAGE_MAP(CSearchResultsDlg, CDialog)
ON_NOTIFY(LVN_COLUMNCLICK, IDC_RESULTS_LIST, &CSearchResultsDlg::OnColumnClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_RESULTS_LIST, &CSearchResultsDlg::OnItemChanged)
ON_NOTIFY(NM_DBLCLK, IDC_RESULTS_LIST, &CSearchResultsDlg::OnDoubleClick)
ON_WM_CONTEXTMENU()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_VIEW_PROFILE, &CSearchResultsDlg::OnViewProfile)
ON_BN_CLICKED(IDC_RESULTS_ADD, &CSearchResultsDlg::OnAddSelected)
ON_COMMAND(ID_RESULTS_VIEW_PROFILE, &CSearchResultsDlg::OnViewProfile)
ON_COMMAND(ID_RESULTS_ADD, &CSearchResultsDlg::OnAddSelected)
ON_COMMAND(ID_RESULTS_CALL, &CSearchResultsDlg::OnCallSelected)
END_MESSAGE_MAP()

CSearchResultsDlg::CSearchResultsDlg(const TContactLinks& links) : m_links(links) {}

CSearchResultsDlg::~CSearchResultsDlg()
{
    // The window must go while this class is still whole: OnDestroy then runs and frees the
    // records through m_list. In the base destructor the handlers and members of this class would
    // already be gone.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CSearchResultsDlg::Create(CWnd* parent, UINT id)
{
    // OnInitDialog runs inside this call, so the pane still lacks the host's id there. The id is
    // set afterwards and lets the host find the pane with GetDlgItem like any other item.
    if (!CDialog::Create(IDD_SEARCH_RESULTS, parent))
        return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id));
    return TRUE;
}

BOOL CSearchResultsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    // From here on m_list.m_hWnd is set; GetResultCount, GetSelected and ClearResults test it to
    // learn whether there is a list at all.
    m_list.SubclassDlgItem(IDC_RESULTS_LIST, this);
    m_noResults.SubclassDlgItem(IDC_RESULTS_NONE, this);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_list.InsertColumn(i, m_links.shell->LoadText(kColumns[i].text), LVCFMT_LEFT, kColumns[i].width);
    m_resizer.Attach(m_hWnd);
    m_resizer.SetAnchor(IDC_VIEW_PROFILE, 3, 3);
    m_resizer.SetAnchor(IDC_RESULTS_ADD, 3, 3);
    m_resizer.SetAnchor(IDC_RESULTS_FRAME, 6, 6);
    m_resizer.SetAnchor(IDC_RESULTS_LIST, 6, 6);
    m_resizer.SetAnchor(IDC_RESULTS_COUNT, 3, 5);
    m_resizer.SetAnchor(IDC_RESULTS_NONE, 3, 3);
    // The members outlive the window, so a pane that is created again must not inherit the sort
    // state of the earlier one.
    m_sortColumn = 0;
    m_sortAscending = true;
    ShowSortMark();
    UpdateCount();
    UpdateButtons();
    return TRUE;
}

void CSearchResultsDlg::ApplyLanguage()
{
    if (m_hWnd == nullptr)
        return;
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        const CString title = m_links.shell->LoadText(kColumns[i].text);
        LVCOLUMNA column{};
        // With only the text in the mask, a width the user has dragged and the sort arrow stay as
        // they are. Cells already filled are not touched either.
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<char*>(title.GetString());
        m_list.SendMessage(LVM_SETCOLUMNA, WPARAM(i), reinterpret_cast<LPARAM>(&column));
    }
    UpdateCount();
}

void CSearchResultsDlg::OnSize(UINT, int, int)
{
    m_resizer.Layout();
}

void CSearchResultsDlg::OnDestroy()
{
    ClearResults();
    CDialog::OnDestroy();
}

// The row keeps ownership of the record; the pointer is good only until ClearResults.
CContactRecord* CSearchResultsDlg::RecordAt(int row) const
{
    return reinterpret_cast<CContactRecord*>(m_list.GetItemData(row));
}

void CSearchResultsDlg::AddResult(CContactRecord* contact)
{
    if (contact == nullptr)
        return;
    const int row = m_list.InsertItem(m_list.GetItemCount(), contact->m_userName);
    // Without a row nothing would ever delete the record, so it is freed here. The caller must not
    // use the pointer after AddResult in any case.
    if (row < 0) {
        delete contact;
        return;
    }
    // A test call contact shows its user name only; its other cells stay empty.
    if (!IsTestCallContact(contact->m_userName)) {
        // a search result is a user: names by "FMLC", else what it calls itself
        const bool noName = contact->m_firstName.IsEmpty() && contact->m_middleName.IsEmpty() &&
                            contact->m_lastName.IsEmpty() && contact->m_company.IsEmpty();
        m_list.SetItemText(row, 1,
                           noName ? contact->m_displayName : FormatContactNameByPattern(*contact, "FMLC"));
        m_list.SetItemText(row, 2, GetCountryName(contact->m_country, ""));
        m_list.SetItemText(row, 3, contact->m_city);
        if (LanguageCodeIsValid(contact->m_language))
            m_list.SetItemText(row, 4, LanguageNameFromCode(contact->m_language, "Unknown"));
    }
    // This hands the record to the row. Until now the item data is zero, so RecordAt gives null
    // and GetSelected reports no selection for it.
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(contact));
    UpdateCount();
}

void CSearchResultsDlg::ClearResults()
{
    if (m_list.m_hWnd == nullptr)
        return;
    // The list view knows nothing of the records behind its item data, so they are deleted before
    // the rows that lead to them.
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        delete RecordAt(row);
    m_list.DeleteAllItems();
    UpdateCount();
    UpdateButtons();
}

// Hiding leaves the pane window itself as it is; only its items go. The buttons are disabled first
// in both cases, and UpdateButtons enables them again if a row is still selected.
void CSearchResultsDlg::ShowResults(bool show)
{
    const int command = show ? SW_SHOW : SW_HIDE;
    if (show)
        ShowWindow(SW_SHOW);
    m_list.EnableWindow(show ? TRUE : FALSE);
    for (int id : {IDC_RESULTS_LIST, IDC_RESULTS_COUNT, IDC_RESULTS_FRAME, IDC_VIEW_PROFILE, IDC_RESULTS_ADD})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), command);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VIEW_PROFILE), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RESULTS_ADD), FALSE);
    m_noResults.ShowWindow(SW_HIDE);
    if (show)
        UpdateButtons();
}

void CSearchResultsDlg::SetNoResultsText(const CString& html)
{
    // This must come first, because ShowResults hides the no-results text whatever its argument
    // is.
    ShowResults(false);
    ShowWindow(SW_SHOW);
    m_noResults.SetText(html);
    m_noResults.ShowWindow(SW_SHOW);
}

int CSearchResultsDlg::GetResultCount() const
{
    return m_list.m_hWnd == nullptr ? 0 : m_list.GetItemCount();
}

CString CSearchResultsDlg::GetRowText(int row, int column) const
{
    return m_list.GetItemText(row, column);
}

void CSearchResultsDlg::SelectRow(int row)
{
    // The state change sends LVN_ITEMCHANGED, so the buttons and an open profile follow just as
    // after a click.
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Only a count of exactly 1 takes the singular string; 0 and 5 both take the plural one.
void CSearchResultsDlg::UpdateCount()
{
    ::SetDlgItemTextA(m_hWnd, IDC_RESULTS_COUNT,
                      m_links.shell->FormatText(GetResultCount() == 1 ? IDS_USER_FOUND : IDS_USERS_FOUND,
                                                GetResultCount()));
}

void CSearchResultsDlg::UpdateButtons()
{
    const BOOL chosen = GetSelected() != nullptr ? TRUE : FALSE;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VIEW_PROFILE), chosen);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_RESULTS_ADD), chosen);
}

const CContactRecord* CSearchResultsDlg::GetSelected() const
{
    if (m_list.m_hWnd == nullptr)
        return nullptr;
    // The search starts before row 0, so with several rows selected the topmost one counts.
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    return row < 0 ? nullptr : RecordAt(row);
}

// Starting from column 0 ascending, a click on column 0 gives descending, a click on column 2 then
// gives column 2 ascending, and a second click there turns it to descending.
void CSearchResultsDlg::SortByColumn(int column)
{
    if (column == m_sortColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    {
        CSortClass sort(&m_list, column);
        sort.Sort(m_sortAscending, CSortClass::kTextNoCase);
    }
    ShowSortMark();
}

void CSearchResultsDlg::ShowSortMark()
{
    // the header's own sort arrows mark the order
    HWND header = reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETHEADER));
    const int count = static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        ::SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        // The format is read, changed and written back, so alignment and other flags survive. Both
        // arrows are cleared on every column: after a change from column 0 to 2, column 0 loses
        // its arrow and 2 gets one.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == m_sortColumn)
            item.fmt |= m_sortAscending ? HDF_SORTUP : HDF_SORTDOWN;
        ::SendMessageA(header, HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
}

void CSearchResultsDlg::OnColumnClick(NMHDR* header, LRESULT* result)
{
    SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
    *result = 0;
}

void CSearchResultsDlg::OnItemChanged(NMHDR* header, LRESULT* result)
{
    const NMLISTVIEW* change = reinterpret_cast<NMLISTVIEW*>(header);
    *result = 0;
    if ((change->uChanged & LVIF_STATE) == 0)
        return;
    // Moving the selection reports the row that loses it and the row that gains it. The buttons
    // are therefore set from the list's present state, while the profile below reacts only to a
    // row that gains it.
    UpdateButtons();
    // an open card follows the selection
    if ((change->uNewState & LVIS_SELECTED) != 0 && GetSelected() != nullptr &&
        m_links.owner->IsProfileVisible())
        ViewProfile();
}

void CSearchResultsDlg::OnDoubleClick(NMHDR*, LRESULT* result)
{
    ViewProfile();
    *result = 0;
}

void CSearchResultsDlg::OnContextMenu(CWnd*, CPoint point)
{
    if (m_list.GetSelectedCount() != 1)
        return;
    CMenu menu;
    if (!menu.LoadMenu(IDR_SEARCH_MENU))
        return;
    // The chosen command comes back to this window as WM_COMMAND and runs the same handlers as the
    // two buttons; the call is offered only here.
    CMenu* popup = menu.GetSubMenu(0);
    if (popup == nullptr)
        return;
    ::SetMenuDefaultItem(*popup, ID_RESULTS_VIEW_PROFILE, FALSE);
    ::TrackPopupMenu(*popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
}

// The best record wins: the one in the contact list, then the user's own, and last the one from
// the search. Only this last case passes true to ShowProfile.
void CSearchResultsDlg::ViewProfile()
{
    const CContactRecord* selected = GetSelected();
    if (selected == nullptr)
        return;
    CContactRecord listed;
    if (m_links.kernel->FindContact(selected->m_userName, selected->m_contactType, &listed)) {
        m_links.owner->ShowProfile(this, &listed, false);
        return;
    }
    // User names are compared without regard to case, so the user's own entry is recognised
    // however the search spells it.
    if (selected->m_userName.CompareNoCase(m_links.kernel->GetUserName()) == 0) {
        const CContactRecord own = m_links.owner->GetOwnRecord();
        m_links.owner->ShowProfile(this, &own, false);
        return;
    }
    m_links.owner->ShowProfile(this, selected, true);
}

void CSearchResultsDlg::AddSelected()
{
    if (const CContactRecord* selected = GetSelected())
        m_links.owner->SendContactRequest(*selected);
}

void CSearchResultsDlg::CallSelected()
{
    if (const CContactRecord* selected = GetSelected())
        m_links.owner->CallContact(*selected);
}
