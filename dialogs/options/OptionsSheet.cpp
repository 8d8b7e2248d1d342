/*
 * Runs the sheet that shows one of eight page windows beside a list. The pages are created in the
 * same rectangle, and each row keeps a pointer to its page as item data, through which SelectPage
 * finds the windows to hide and show. A click reaches SelectPage through the list's change
 * notification, while code calls it directly, and both leave row and page in step. OK checks one
 * value first, then goes through the pages and ends the dialog.
 */
#include "dialogs/options/OptionsSheet.h"

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"
#include "framework/DataExchange.h"
#include "app/TalvaneApp.h"

#include <algorithm>

namespace {

// The index is the row. This table, kNames and the page array in OnInitDialog must keep the order
// of EPage, because SelectPage(kAdvanced) uses the enum value as a row.
constexpr UINT kPictures[COptionsSheetV2::kPages] = {
    IDR_OPTIONS_GENERAL, IDR_OPTIONS_PRIVACY,    IDR_OPTIONS_NOTIFICATIONS, IDR_OPTIONS_SOUND_DEVICES,
    IDR_OPTIONS_HOTKEYS, IDR_OPTIONS_CONNECTION, IDR_OPTIONS_ADVANCED,      IDR_OPTIONS_CALL_SETTINGS};
constexpr UINT kNames[COptionsSheetV2::kPages] = {
    IDS_PAGE_GENERAL, IDS_PAGE_PRIVACY,    IDS_PAGE_NOTIFICATIONS, IDS_PAGE_SOUND_DEVICES,
    IDS_PAGE_HOTKEYS, IDS_PAGE_CONNECTION, IDS_PAGE_ADVANCED,      IDS_PAGE_CALL_SETTINGS};
constexpr int kImageSize = 24;
constexpr int kPageGap = 10;
constexpr int kRowHeight = 100;
// the tallest row that still looks like a list entry: the picture with ten pixels above and below
constexpr int kFittedRowHeight = kImageSize + 20;
constexpr UINT kPopupDelayMs = 100;
constexpr char kSettings[] = "Settings";
constexpr char kLastPage[] = "LastOptionPage";

// Without scroll bars every row must fit: the rows share the list's height,
// none taller than asked or than a list entry needs.
int FittedRowHeight(int asked, int listHeight)
{
    // With 100 asked, a list 400 pixels high gets min(100, 44, 50) = 44, and one 240 high gets 30.
    // The lower bound of 1 keeps the height above zero when the list has no height yet.
    return std::max(1, std::min({asked, kFittedRowHeight, listHeight / COptionsSheetV2::kPages}));
}

} // namespace

BEGIN_MESSAGE_MAP(COptionsSheetV2, CDialog)
ON_WM_DESTROY()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_OPTIONS_LIST, &COptionsSheetV2::OnItemChanged)
ON_MESSAGE(WM_MEASUREITEM, &COptionsSheetV2::OnMeasureMessage)
END_MESSAGE_MAP()

COptionsSheetV2::COptionsSheetV2(CWnd* parent, IOptionsHost& host)
    : CDialog(IDD_OPTIONS, parent), m_general(this, host), m_privacy(this, host), m_notifications(this, host),
      m_soundDevices(this, host), m_hotKeys(this, host), m_connection(this, host), m_advanced(this, host),
      m_callSettings(this, host), m_host(host)
{
}

void COptionsSheetV2::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_OPTIONS_LIST, m_list);
}

COptionsPage* COptionsSheetV2::PageAt(int row)
{
    if (row < 0 || row >= m_list.GetItemCount())
        return nullptr;
    return reinterpret_cast<COptionsPage*>(m_list.GetItemData(row));
}

int COptionsSheetV2::SelectedRow()
{
    // Gives -1 when no row is selected. Stored as the last page, that value opens the first row
    // next time.
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

BOOL COptionsSheetV2::OnInitDialog()
{
    // The base class runs DoDataExchange, which binds m_list to its control; the list calls below
    // depend on it.
    CDialog::OnInitDialog();
    m_list.Prepare();
    SetWindowText(m_host.FormatText(IDS_OPTIONS_CAPTION, static_cast<const char*>(m_host.ProductName())));
    CTalvaneApp::SetDialogIcons(m_hWnd);
    for (int i = 0; i < kPages; ++i)
        m_images[i].LoadFromResource(kPictures[i], "PNG");
    m_imageList.Create(kImageSize, kImageSize, ILC_COLOR32 | ILC_MASK, 4, 4);
    m_list.SetImageList(&m_imageList, LVSIL_SMALL);
    m_list.SetImages(m_images, kPages);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    CRect listClient;
    m_list.GetClientRect(&listClient);
    m_list.InsertColumn(0, m_host.LoadText(IDS_OPTIONS_COLUMN), LVCFMT_LEFT, listClient.Width());
    // The wish has to be set before the frame change below, since OnMeasureMessage reads it back
    // through GetRowHeight.
    m_list.SetRowHeight(kRowHeight);
    // the list measures its rows again when its frame changes
    m_list.SetWindowPos(nullptr, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    COptionsPage* pages[kPages] = {&m_general, &m_privacy,    &m_notifications, &m_soundDevices,
                                   &m_hotKeys, &m_connection, &m_advanced,      &m_callSettings};
    for (int i = 0; i < kPages; ++i)
        m_list.InsertItem(i, m_host.LoadText(kNames[i]), i);

    CRect listRect, client;
    m_list.GetWindowRect(&listRect);
    ScreenToClient(&listRect);
    GetClientRect(&client);
    // The pages share the list's top and bottom and keep ten pixels free at either side: a list
    // ending at 160 in a client area 600 wide leaves 170 to 590.
    const CRect area(listRect.right + kPageGap, listRect.top, client.right - kPageGap, listRect.bottom);
    for (int i = 0; i < kPages; ++i) {
        // A page that could not be created still keeps its row, which is why the other methods
        // test m_hWnd before they use a page.
        if (pages[i]->CreatePage(this))
            pages[i]->SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
        m_list.SetItemData(i, reinterpret_cast<DWORD_PTR>(pages[i]));
    }
    // SelectPage finds the pages through the item data, so it can only be called once the loop
    // above has set it.
    SelectPage(0);
    // Only -1 consults the profile. Whatever the source, PageToOpen has the last word, so a 9
    // opens row 0.
    if (m_pageToOpen == -1)
        m_pageToOpen = m_host.GetProfileInt(kSettings, kLastPage, 0);
    SelectPage(options_rules::PageToOpen(m_pageToOpen));
    TranslateWindowTexts(this, false);
    m_info.Create(this);
    m_info.SetFlag(true);
    return TRUE;
}

LRESULT COptionsSheetV2::OnMeasureMessage(WPARAM wParam, LPARAM lParam)
{
    // The list may ask before m_list is bound to it, so its window is looked up by id.
    // GetRowHeight only reads a member and already answers 100 then.
    auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
    if (wParam == IDC_OPTIONS_LIST && measure->CtlType == ODT_LISTVIEW) {
        // also asked while the list is being made, before it is set up
        CRect client;
        ::GetClientRect(::GetDlgItem(m_hWnd, IDC_OPTIONS_LIST), &client);
        measure->itemHeight = UINT(FittedRowHeight(m_list.GetRowHeight(), client.Height()));
        return TRUE;
    }
    return Default();
}

void COptionsSheetV2::SelectPage(int index)
{
    const int count = m_list.GetItemCount();
    if (index < 0 || index >= count)
        index = 0;
    // The others are hidden before the chosen page appears, so that two pages never lie over each
    // other.
    for (int row = 0; row < count; ++row)
        if (row != index)
            if (COptionsPage* page = PageAt(row); page && page->m_hWnd)
                page->ShowWindow(SW_HIDE);
    if (COptionsPage* page = PageAt(index); page && page->m_hWnd)
        page->ShowWindow(SW_SHOW);
    // Selecting a new row sends LVN_ITEMCHANGED, which calls SelectPage once more. By then the row
    // is selected, so the inner call changes nothing and the chain ends.
    m_list.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void COptionsSheetV2::OnItemChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // The same notification also reports focus changes and the row that loses the selection; only
    // a row that becomes selected may switch the page.
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
        !(change->uOldState & LVIS_SELECTED))
        SelectPage(change->iItem);
}

void COptionsSheetV2::OnOK()
{
    // The Advanced page is read ahead of the rest, so that a bad count keeps the dialog open
    // before any page has applied.
    m_advanced.UpdateData(TRUE);
    if (!options_rules::IsMostUsedCountValid(m_advanced.m_maxMostUsedItems)) {
        // The page must be visible before its edit can take the focus.
        SelectPage(kAdvanced);
        CWnd* count = m_advanced.GetDlgItem(IDC_ADVANCED_MOST_USED_COUNT);
        count->SetFocus();
        m_info.ShowTextAtWindow(
            count, kPopupDelayMs,
            m_host.FormatText(IDS_VALUE_BETWEEN, options_rules::kMostUsedMin, options_rules::kMostUsedMax));
        return;
    }
    m_info.Hide();
    UpdateData(TRUE);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        COptionsPage* page = PageAt(row);
        if (!page || !page->m_hWnd)
            continue;
        // The controls are read first because a page's kApply handler works on the members.
        // SendMessage returns only when the handler is done, so the pages have finished before
        // EndDialog.
        page->UpdateData(TRUE);
        page->SendMessage(COptionsPage::kApply, 0, 0);
    }
    EndDialog(IDOK);
}

void COptionsSheetV2::OnDestroy()
{
    // A parent gets WM_DESTROY before its children are destroyed, so the list can still be asked
    // for its row.
    m_host.WriteProfileInt(kSettings, kLastPage, SelectedRow());
    CDialog::OnDestroy();
}
