/*
 * AddEntry and the Delete key change the combo's own list and then write all of it to the profile,
 * so the visible list is the only copy of the history in memory. Load has to come first, since it
 * supplies the section and prefix that SaveHistory writes under. The drop-down list window is
 * subclassed into m_list, which tells the key and mouse handlers which item is meant.
 */
#include "controls/HistoryCombo.h"

#include "framework/WinApp.h"

BEGIN_MESSAGE_MAP(CHistoryCombo, CComboBox)
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_WM_NCMOUSEMOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CHistoryCombo::~CHistoryCombo()
{
    if (m_list.m_hWnd != nullptr)
        m_list.UnsubclassWindow();
}

CString CHistoryCombo::EntryName(int index) const
{
    CString name;
    name.Format("%s%02d", m_prefix.GetString(), index);
    return name;
}

void CHistoryCombo::Load(const CString& section, const CString& prefix)
{
    m_section = section;
    m_prefix = prefix;
    CWinApp* app = AfxGetApp();
    if (app == nullptr || m_hWnd == nullptr)
        return;
    const int count = static_cast<int>(app->GetProfileInt(section, "Count", 0));
    int position = GetCount();
    // The position moves only when a row is inserted, so the stored order is kept without gaps.
    // From "red", "Red" and "blue" an empty combo gets red at 0 and blue at 1, because FindEntry
    // ignores case.
    for (int i = 0; i < count; ++i) {
        // a missing entry reads as empty and is not shown
        const CString text = app->GetProfileString(section, EntryName(i), "");
        if (text.IsEmpty() || FindEntry(text) >= 0)
            continue;
        InsertString(position++, text);
    }
}

int CHistoryCombo::FindEntry(const CString& text) const
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        CString entry;
        GetLBText(i, entry);
        if (entry.CompareNoCase(text) == 0)
            return i;
    }
    return -1;
}

void CHistoryCombo::AddEntry(const CString& text)
{
    if (text.IsEmpty() || m_hWnd == nullptr)
        return;
    const int existing = FindEntry(text);
    if (existing >= 0)
        DeleteString(static_cast<UINT>(existing));
    InsertString(0, text);
    // With ten rows present a new text makes eleven, and index 10, the last one, is dropped.
    while (GetCount() > kMaxEntries)
        DeleteString(kMaxEntries);
    SetCurSel(0);
    SaveHistory();
}

void CHistoryCombo::SaveHistory()
{
    CWinApp* app = AfxGetApp();
    if (m_section.IsEmpty() || app == nullptr || m_hWnd == nullptr)
        return;
    const int count = GetCount();
    app->WriteProfileInt(m_section, "Count", count);
    // Entries from a longer list may stay in the profile beyond the new count; Load stops at Count
    // and does not read them.
    for (int i = 0; i < count; ++i) {
        CString entry;
        GetLBText(i, entry);
        app->WriteProfileString(m_section, EntryName(i), entry);
    }
}

BOOL CHistoryCombo::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && GetDroppedState()) {
        const int index = m_list.m_hWnd != nullptr ? m_list.GetCurSel() : GetCurSel();
        if (index >= 0) {
            DeleteString(static_cast<UINT>(index));
            SaveHistory();
        }
    }
    return CComboBox::PreTranslateMessage(msg);
}

// Called from two places: a combo attached to an existing window gets no WM_CREATE, and one being
// created may not have its list yet in PreSubclassWindow. Once one call succeeds, the m_hWnd test
// makes the other do nothing.
void CHistoryCombo::SubclassDropDownList()
{
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (m_list.m_hWnd == nullptr && ::GetComboBoxInfo(m_hWnd, &info) && info.hwndList != nullptr)
        m_list.SubclassWindow(info.hwndList);
}

void CHistoryCombo::PreSubclassWindow()
{
    CComboBox::PreSubclassWindow();
    SubclassDropDownList();
}

int CHistoryCombo::OnCreate(LPCREATESTRUCT createStruct)
{
    if (CComboBox::OnCreate(createStruct) == -1)
        return -1;
    SubclassDropDownList();
    return 0;
}

void CHistoryCombo::HoverSelect()
{
    if (!GetDroppedState() || m_list.m_hWnd == nullptr)
        return;
    CPoint at;
    ::GetCursorPos(&at);
    m_list.ScreenToClient(&at);
    BOOL outside = TRUE;
    // ItemFromPoint gives the nearest item even for a point beside the list, so the flag decides.
    const UINT index = m_list.ItemFromPoint(at, outside);
    if (!outside)
        SetCurSel(static_cast<int>(index));
}

void CHistoryCombo::OnMouseMove(UINT flags, CPoint point)
{
    HoverSelect();
    CComboBox::OnMouseMove(flags, point);
}

void CHistoryCombo::OnNcMouseMove(UINT hitTest, CPoint point)
{
    HoverSelect();
    CComboBox::OnNcMouseMove(hitTest, point);
}

void CHistoryCombo::OnDestroy()
{
    if (m_list.m_hWnd != nullptr)
        m_list.UnsubclassWindow();
    CComboBox::OnDestroy();
}
