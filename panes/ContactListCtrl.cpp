#include "panes/ContactListCtrl.h"

#include "app/ProgramHelpers.h"
#include "app/SystemHelpers.h"
#include "foundation/WindowsVersion.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"
#include "skin/SkinManager.h"

#include <windowsx.h>

#include <algorithm>
#include <functional>

namespace {

const int kPictureIds[] = {IDP_FACE_PHONE,
                           IDP_FACE_YELLOW,
                           IDP_FACE_GREY,
                           IDP_FACE_GREEN_CALLABLE,
                           IDP_OVERLAY_ONLINE,
                           IDP_OVERLAY_AWAY,
                           IDP_OVERLAY_NOT_AVAILABLE,
                           IDP_OVERLAY_BUSY,
                           IDP_OVERLAY_SIP,
                           IDP_OVERLAY_SPECIAL,
                           IDP_OVERLAY_NONE_RING,
                           IDP_OVERLAY_TEST,
                           IDP_PHONE_MARK,
                           IDP_CARD,
                           IDP_CARD_NO_NUMBER,
                           IDP_SMS};

bool KeyDown(int key)
{
    return (::GetKeyState(key) & 0x8000) != 0;
}

CString EditText(HWND edit)
{
    const int length = ::GetWindowTextLengthA(edit);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowTextA(edit, text.data(), length + 1);
    return CString(text.c_str());
}

CWnd* MakeSkinnedList()
{
    return new CContactListCtrl;
}

} // namespace

void CContactListCtrl::InstallSkinMaker()
{
    SetSkinControlMaker(kSkinContactList, &MakeSkinnedList);
}

void CContactListCtrl::MakeFonts()
{
    LOGFONTA lf{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    if (IsVistaOrLater())
        lf.lfHeight = -11;
    if (!m_look.fontName.IsEmpty())
        lstrcpynA(lf.lfFaceName, m_look.fontName, LF_FACESIZE);
    if (m_look.fontSize != -1)
        lf.lfHeight = m_look.fontSize;
    m_fontName = m_look.fontName;
    m_fontSize = m_look.fontSize;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
    lf.lfWeight = 800;
    m_boldFont.DeleteObject();
    m_boldFont.CreateFontIndirect(&lf);
    lf.lfWeight = 400;
    lf.lfUnderline = TRUE;
    m_linkFont.DeleteObject();
    m_linkFont.CreateFontIndirect(&lf);
    for (CChildEdit* edit : {&m_filterEdit, &m_valueEdit, &m_labelEdit, &m_groupEdit}) {
        if (edit->GetSafeHwnd())
            edit->SetFont(&m_font, FALSE);
    }
}

CContactListCtrl::CContactListCtrl()
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    if (!::GetClassInfoA(instance, kClassName, &wc)) {
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc))
            AfxThrowResourceException();
    }
    MakeFonts();
    m_textEven = m_textOdd = ::GetSysColor(COLOR_WINDOWTEXT);
    m_backEven = m_backOdd = ::GetSysColor(COLOR_WINDOW);
    m_highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    m_wheelLines = GetWheelScrollLines();
    SetScrollBarWidth(::GetSystemMetrics(SM_CXVSCROLL));
    LoadPictures();
    m_numberKinds = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(IDB_NUMBER_KINDS), 16, 6, kMaskColour,
                                         IMAGE_BITMAP, LR_CREATEDIBSECTION);
    m_groupGlyphs = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(IDB_GROUP_GLYPHS), 16, 4, kMaskColour,
                                         IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

CContactListCtrl::~CContactListCtrl()
{
    RemoveAll();
    if (m_dragCursor)
        ::DestroyCursor(m_dragCursor);
    for (HIMAGELIST list : {m_numberKinds, m_groupGlyphs, m_ownerImages})
        if (list)
            ImageList_Destroy(list);
    if (m_hWnd != nullptr)
        DestroyWindow();
}

void CContactListCtrl::LoadPictures()
{
    for (int id : kPictureIds) {
        auto picture = std::make_unique<CGdiImage>();
        if (picture->LoadFromResource(static_cast<UINT>(id), "PNG"))
            m_pictures[id] = std::move(picture);
        else
            m_pictures.erase(id);
    }
}

BOOL CContactListCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(kClassName, "", style | WS_CHILD | WS_TABSTOP, rect, parent, id))
        return FALSE;
    InitControl();
    return TRUE;
}

void CContactListCtrl::PreSubclassWindow()
{
    InitControl();
}

void CContactListCtrl::InitControl()
{
    ModifyStyle(0, WS_CHILD | WS_TABSTOP);
    const CRect none(0, 0, 0, 0);
    m_scrollBar.Create("SCROLLBAR", "", WS_CHILD | SBS_VERT | SBS_RIGHTALIGN, none, this, IDC_LIST_SCROLLBAR);
    const HINSTANCE instance = AfxGetInstanceHandle();
    auto makeEdit = [&](CChildEdit& edit, DWORD style, DWORD exStyle, UINT editId, int limit) {
        edit.owner = this;
        edit.CreateEx(exStyle, "EDIT", "", WS_CHILD | style, none, this, editId);
        edit.SetFont(&m_font, FALSE);
        ::SendMessageA(edit.GetSafeHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    };
    (void)instance;
    makeEdit(m_filterEdit, WS_BORDER | ES_AUTOHSCROLL, 0, IDC_LIST_FILTER, 0);
    ApplyLanguage();
    // A multi-line edit refuses typing once its lines no longer fit; with a
    // larger system font the three or four fields may not, so it scrolls.
    makeEdit(m_valueEdit, ES_MULTILINE | ES_NOHIDESEL | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
             WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY, IDC_RENAME_VALUE, 146);
    makeEdit(m_labelEdit, ES_MULTILINE | ES_READONLY | ES_NOHIDESEL | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
             WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY, IDC_RENAME_LABEL, 80);
    makeEdit(m_groupEdit, ES_NOHIDESEL | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY,
             IDC_RENAME_GROUP, 80);
    CRect client;
    ::GetClientRect(m_hWnd, &client);
    SetClientRect(client);
    PositionChildControls();
    UpdateScrollBar();
}

void CContactListCtrl::ApplySkin(CSkinManager& manager)
{
    m_textEven = m_textOdd = ::GetSysColor(COLOR_WINDOWTEXT);
    m_backEven = m_backOdd = ::GetSysColor(COLOR_WINDOW);
    m_highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    LoadPictures();
    // what the element gave when the controls were made; its "bkcolor" attributes win
    if (m_look.given) {
        m_backEven = m_look.back1;
        m_backOdd = m_look.back2;
        if (m_look.text1Given)
            m_textEven = m_textOdd = m_look.text1;
        if (m_look.text2Given)
            m_textOdd = m_look.text2;
        m_highlightText = m_look.selectedText;
        m_highlight = m_look.selectedBack;
    }
    if (m_fontName != m_look.fontName || m_fontSize != m_look.fontSize)
        MakeFonts();
    SkinColor colour = 0;
    const char* path = "//skin/View/View/list";
    if (manager.GetColor(path, "contactlist", "bkcolor", &colour)) {
        m_backEven = m_backOdd = static_cast<COLORREF>(colour);
    } else {
        if (manager.GetColor(path, "contactlist", "bkcolor1", &colour))
            m_backEven = static_cast<COLORREF>(colour);
        if (manager.GetColor(path, "contactlist", "bkcolor2", &colour))
            m_backOdd = static_cast<COLORREF>(colour);
    }
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::ResetColors()
{
    m_look = TLook{};
    m_textEven = m_textOdd = ::GetSysColor(COLOR_WINDOWTEXT);
    m_backEven = m_backOdd = ::GetSysColor(COLOR_WINDOW);
    m_highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    if (m_fontName != m_look.fontName || m_fontSize != m_look.fontSize)
        MakeFonts();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::ApplySkinElement(const SkinElementValues& v, CSkinManager& manager)
{
    m_look.given = true;
    m_look.back1 = v.bkColor1;
    m_look.back2 = v.bkColor2;
    m_look.text1Given = v.textColorGiven;
    m_look.text1 = v.textColor;
    m_look.text2Given = v.textColor2Given;
    m_look.text2 = v.textColor2;
    m_look.selectedText = v.selectedTextColor;
    m_look.selectedBack = v.selectedBkColor;
    m_look.fontName = v.fontName;
    m_look.fontSize = v.fontSize;
    ApplySkin(manager);
}

void CContactListCtrl::SetImageList(HIMAGELIST images)
{
    if (m_ownerImages)
        ImageList_Destroy(m_ownerImages);
    m_ownerImages = images ? ImageList_Duplicate(images) : nullptr;
    int cx = 0, cy = 0;
    if (m_ownerImages)
        ImageList_GetIconSize(m_ownerImages, &cx, &cy);
    m_ownerImageSize = CSize(cx, cy);
}

void CContactListCtrl::SetNotifyWindow(HWND window, UINT smsIcon, UINT chatIcon, UINT numberClick,
                                       UINT phoneToPhoneClick, UINT contactRename, UINT groupRename,
                                       UINT contactDrop, UINT groupDrop)
{
    m_notify = window;
    const UINT messages[8] = {smsIcon,       chatIcon,    numberClick, phoneToPhoneClick,
                              contactRename, groupRename, contactDrop, groupDrop};
    std::copy(std::begin(messages), std::end(messages), m_messages);
}

void CContactListCtrl::ShowFilterBox(bool show)
{
    if (show == IsFilterBoxOn())
        return;
    if (!show) {
        if (m_filterEdit.GetSafeHwnd())
            ::SetWindowTextA(m_filterEdit.GetSafeHwnd(), "");
        SetFilterText(CString());
    }
    SetFilterBox(show);
    if (m_filterEdit.GetSafeHwnd())
        m_filterEdit.ShowWindow(show ? SW_SHOW : SW_HIDE);
    RecomputeScroll();
    UpdateScrollBar();
    PositionChildControls();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::ForgetDisplayPicture(const CString& userName)
{
    CString key = userName;
    key.MakeLower();
    if (m_displayPictures.erase(key) != 0 && m_hWnd)
        Invalidate(FALSE);
}

CGdiImage* CContactListCtrl::DisplayPicture(const CString& userName)
{
    CString key = userName;
    key.MakeLower();
    auto it = m_displayPictures.find(key);
    if (it == m_displayPictures.end()) {
        auto picture = std::make_unique<CGdiImage>();
        if (!::LoadDisplayPicture(userName, *picture) || !picture->CreateSquareThumbnail(48, 48))
            picture.reset();
        it = m_displayPictures.emplace(key, std::move(picture)).first;
    }
    return it->second.get();
}

void CContactListCtrl::ApplyLanguage()
{
    if (m_filterEdit.GetSafeHwnd())
        SetEditCueBanner(m_filterEdit.GetSafeHwnd(), ContactsPaneText(IDS_FILTER_CUE));
    RetitleMostUsedGroup();
}

CString CContactListCtrl::MostUsedGroupTitle() const
{
    return ContactsPaneText(IDS_MOSTUSED_GROUP);
}

std::string CContactListCtrl::SortKey(const CString& title) const
{
    // The system's sort key in byte order is its string comparison's order
    // (CompareString with the same flags): a sort of thousands converts each
    // title once instead of comparing through the system at every step.
    constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE | SORT_STRINGSORT;
    if (title.IsEmpty())
        return std::string(); // before every other title, as the comparison has it
    // one call for the usual title; a long one is measured first
    char buffer[256];
    int size = ::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), buffer,
                              static_cast<int>(sizeof buffer));
    if (size > 0)
        return std::string(buffer, static_cast<std::size_t>(size));
    size = ::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), nullptr, 0);
    if (size > 0) {
        std::string key(static_cast<std::size_t>(size), '\0');
        if (::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), key.data(),
                           size) == size)
            return key;
    }
    return CContactListModel::SortKey(title);
}

// --- model hooks ---------------------------------------------------------------

void CContactListCtrl::HoldLayout(bool hold)
{
    m_layoutHeld = hold;
    if (!hold && m_layoutPending) {
        m_layoutPending = false;
        OnLayoutChanged();
    }
}

void CContactListCtrl::OnLayoutChanged()
{
    if (m_layoutHeld) {
        m_layoutPending = true;
        return;
    }
    // The scroll bar follows at the next paint, which repaints everything:
    // a run of changes (the Outlook contacts coming one by one) walks the
    // rows once, not once per change.
    m_scrollBarStale = true;
    InvalidateAll();
}

void CContactListCtrl::InvalidateAll()
{
    if (!m_hWnd)
        return;
    Invalidate(FALSE);
    m_allInvalid = true;
}

void CContactListCtrl::OnDataChanged(TItemData* data)
{
    if (!m_hWnd || !data || m_allInvalid)
        return;
    if (m_layoutHeld) { // the release repaints the whole list
        m_layoutPending = true;
        return;
    }
    // only the rows of this record: a presence change repaints its row
    for (TItem* item : data->items) {
        const CRect rect = GetItemRect(item);
        if (!rect.IsRectEmpty())
            InvalidateRect(&rect, FALSE);
    }
}

void CContactListCtrl::OnItemChanged(TItem* item)
{
    if (!m_hWnd || m_allInvalid)
        return;
    if (m_layoutHeld) {
        m_layoutPending = true;
        return;
    }
    const CRect rect = GetItemRect(item);
    if (!rect.IsRectEmpty())
        InvalidateRect(&rect, FALSE);
}

void CContactListCtrl::OnRepaint()
{
    InvalidateAll();
}

void CContactListCtrl::OnItemState(TItem* item, bool wasExpanded, bool isExpanded, bool wasSelected,
                                   bool isSelected)
{
    if (!m_hWnd)
        return;
    NMCONTACTLISTITEM note{};
    note.hdr.hwndFrom = m_hWnd;
    note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    note.hdr.code = 0;
    note.item = item;
    note.isGroup = item->kind == kKindGroup ? 1 : 0;
    note.wasExpanded = wasExpanded;
    note.isExpanded = isExpanded;
    note.wasSelected = wasSelected;
    note.isSelected = isSelected;
    ::SendMessageA(::GetParent(m_hWnd), WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
}

void CContactListCtrl::OnScrolled(int delta)
{
    UpdateScrollBar();
    MoveRenameEdits(-delta);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::OnFilterCleared()
{
    if (m_filterEdit.GetSafeHwnd())
        ::SetWindowTextA(m_filterEdit.GetSafeHwnd(), "");
}

// --- layout --------------------------------------------------------------------

void CContactListCtrl::PositionChildControls()
{
    if (!m_hWnd)
        return;
    const CRect client = GetClientRectModel();
    if (IsFilterBoxOn()) {
        CRect band(client.left, client.top, client.right, client.top + kFilterBandHeight);
        band.DeflateRect(4, 3);
        m_filterEdit.MoveWindow(&band);
    }
    int top = client.top;
    if (IsFilterBoxOn()) {
        top += kFilterBandHeight;
        if (!GetFilterText().IsEmpty())
            top += kFoundBandHeight;
    }
    const int width = ::GetSystemMetrics(SM_CXVSCROLL);
    m_scrollBar.MoveWindow(client.right - width, top, width,
                           std::max(0, static_cast<int>(client.bottom) - top));
}

void CContactListCtrl::UpdateScrollBar()
{
    if (!m_hWnd || !m_scrollBar.GetSafeHwnd())
        return;
    m_scrollBarStale = false;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = GetScrollMaximum();
    info.nPage = static_cast<UINT>(std::max(0, static_cast<int>(GetListRect().Height())));
    info.nPos = GetScrollPos();
    ::SetScrollInfo(m_scrollBar.GetSafeHwnd(), SB_CTL, &info, TRUE);
    const bool show = GetScrollMaximum() != 0;
    // the bar's own style, not what shows: a hidden list keeps its bar's state
    const bool shown = (::GetWindowLongA(m_scrollBar.GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != show)
        m_scrollBar.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// --- owner messages ------------------------------------------------------------

CContactListModel::TKeyRecord CContactListCtrl::KeyOf(const TItem* item) const
{
    TKeyRecord key;
    if (item && item->data) {
        key.key = item->data->key;
        key.contactType = item->data->contactType;
    }
    return key;
}

void CContactListCtrl::SendToOwner(int which, WPARAM wParam, LPARAM lParam)
{
    if (m_notify && m_messages[which])
        ::SendMessageA(m_notify, m_messages[which], wParam, lParam);
}

// --- rename --------------------------------------------------------------------

void CContactListCtrl::BeginRename()
{
    TItem* item = GetFirstSelectedItem();
    if (!item || !item->data || !m_hWnd)
        return;
    item->editing = true;
    if (IsGroupKind(item->kind)) {
        ::SetWindowTextA(m_groupEdit.GetSafeHwnd(), item->data->title.GetString());
        ::SendMessageA(m_groupEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
        // a group not painted yet (just made) has its header line; the paint places the edit exactly
        CRect title = item->Painted().title;
        if (title.IsRectEmpty()) {
            title = GetItemRect(item);
            title.bottom = title.top + kHeaderHeight;
        }
        m_groupEdit.MoveWindow(&title);
        m_groupEdit.ShowWindow(SW_SHOW);
        m_groupEdit.SetFocus();
        return;
    }
    const bool phone = item->data->contactType == 2;
    CString values;
    if (phone)
        values.Format("%s\r\n%s\r\n%s\r\n%s", GetItemFirstName(item).GetString(),
                      item->data->middleName.GetString(), item->data->lastName.GetString(),
                      item->data->company.GetString());
    else
        values.Format("%s\r\n%s\r\n%s", GetItemFirstName(item).GetString(),
                      item->data->middleName.GetString(), item->data->lastName.GetString());
    ::SetWindowTextA(m_labelEdit.GetSafeHwnd(),
                     ContactsPaneText(phone ? IDS_RENAME_LABELS_PHONE : IDS_RENAME_LABELS));
    ::SetWindowTextA(m_valueEdit.GetSafeHwnd(), values.GetString());
    CRect label = item->Painted().title;
    if (label.IsRectEmpty()) {
        label = GetItemRect(item);
        label.bottom = label.top + (phone ? 62 : 44);
    }
    CRect value = label;
    value.left += 70;
    m_labelEdit.MoveWindow(&label);
    m_labelEdit.ShowWindow(SW_SHOW);
    m_valueEdit.MoveWindow(&value);
    m_valueEdit.ShowWindow(SW_SHOW);
    m_valueEdit.SetFocus();
    const int firstEnd = values.Find("\r\n");
    ::SendMessageA(m_valueEdit.GetSafeHwnd(), EM_SETSEL, 0, firstEnd);
    // the paint places the two as columns once it finds the title moved: the
    // labels over the whole title would hide the values typed beside them
    if (item->painted)
        item->painted->title.SetRectEmpty();
    Invalidate(FALSE);
}

void CContactListCtrl::EndRename(bool commit)
{
    if (!m_hWnd)
        return;
    const bool groupOpen = ::IsWindowVisible(m_groupEdit.GetSafeHwnd()) != FALSE;
    const bool valueOpen = ::IsWindowVisible(m_valueEdit.GetSafeHwnd()) != FALSE;
    const bool labelOpen = ::IsWindowVisible(m_labelEdit.GetSafeHwnd()) != FALSE;
    if (!groupOpen && !valueOpen && !labelOpen)
        return;
    TItem* item = nullptr;
    CContactListModel::TWalkState state;
    if (ForEachItem([](TWalkState& s) { return s.item->editing; }, true, &state))
        item = state.item;
    m_groupEdit.ShowWindow(SW_HIDE);
    m_valueEdit.ShowWindow(SW_HIDE);
    m_labelEdit.ShowWindow(SW_HIDE);
    if (!item)
        return;
    item->editing = false;
    Invalidate(FALSE);
    if (!commit)
        return;
    if (IsContactKind(item->kind)) {
        TKeyRecord key = KeyOf(item);
        CString text = EditText(m_valueEdit.GetSafeHwnd());
        SendToOwner(4, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&text));
    } else if (item->kind == kKindGroup) {
        int id = item->data ? item->data->groupId : -1;
        CString text = EditText(m_groupEdit.GetSafeHwnd());
        SendToOwner(5, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&text));
    }
}

void CContactListCtrl::OnRemoving(TItem* item)
{
    std::function<bool(const TItem*)> editing = [&](const TItem* i) {
        return i->editing || std::any_of(i->children.begin(), i->children.end(), editing);
    };
    // what is typed into a row that goes has nobody to go to
    if (editing(item))
        EndRename(false);
    auto within = [item](const TItem* i) {
        for (; i != nullptr; i = i->parent)
            if (i == item)
                return true;
        return false;
    };
    if (within(m_dropTarget))
        m_dropTarget = nullptr;
    if (within(m_sourceGroup))
        m_sourceGroup = nullptr;
}

void CContactListCtrl::MoveRenameEdits(int dy)
{
    for (CChildEdit* edit : {&m_groupEdit, &m_valueEdit, &m_labelEdit}) {
        HWND h = edit->GetSafeHwnd();
        if (!h || !::IsWindowVisible(h))
            continue;
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::OffsetRect(&r, 0, dy);
        ::MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

namespace {

// Field boundaries of the value edit: start and end (line break excluded) of each line.
struct TField
{
    int start, end;
};

std::vector<TField> SplitFields(const CString& text)
{
    std::vector<TField> fields;
    int start = 0;
    for (;;) {
        const int br = text.Find("\r\n", start);
        if (br < 0) {
            fields.push_back({start, text.GetLength()});
            break;
        }
        fields.push_back({start, br});
        start = br + 2;
    }
    return fields;
}

} // namespace

bool CContactListCtrl::HandleEditMessage(CChildEdit* edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (edit == &m_groupEdit) {
        if (message == WM_GETDLGCODE)
            return false;
        if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            EndRename(wParam == VK_RETURN);
            return true;
        }
        if (message == WM_CHAR && (wParam == '\r' || wParam == 27))
            return true;
        return false;
    }
    if (edit == &m_labelEdit) {
        switch (message) {
        case WM_MOUSEMOVE:
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_CHAR:
            return true;
        default:
            return false;
        }
    }
    if (edit == &m_filterEdit) {
        if (message == WM_KEYDOWN && (wParam == VK_DOWN || wParam == VK_UP || wParam == VK_ESCAPE))
            return OnKeyDown(static_cast<UINT>(wParam), true);
        if (message == WM_CHAR && wParam == 27)
            return true;
        return false;
    }
    if (edit != &m_valueEdit)
        return false;
    if (message == WM_CHAR)
        return wParam == '\t' || wParam == '\r' || wParam == 27 || wParam == '\n';
    // only these two look at the text: asking for it sends the edit messages of its own
    if (message != WM_MOUSEMOVE && message != WM_KEYDOWN)
        return false;
    HWND h = m_valueEdit.GetSafeHwnd();
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const CString text = EditText(h);
    if (message == WM_MOUSEMOVE) {
        const CString selected = text.Mid(static_cast<int>(selStart), static_cast<int>(selEnd - selStart));
        const int br = selected.Find("\r\n");
        if (br >= 0) {
            ::SendMessageA(h, EM_SETSEL, selStart, selStart + static_cast<DWORD>(br));
            return true;
        }
        return false;
    }
    const bool shift = KeyDown(VK_SHIFT);
    switch (wParam) {
    case VK_BACK:
    case VK_DELETE: {
        const int line = static_cast<int>(::SendMessageA(h, EM_LINEFROMCHAR, selStart, 0));
        const int lineStart = static_cast<int>(::SendMessageA(h, EM_LINEINDEX, line, 0));
        const int lineLength = static_cast<int>(::SendMessageA(h, EM_LINELENGTH, lineStart, 0));
        // an empty field is never joined with its neighbour
        return lineLength == 0;
    }
    case VK_UP:
    case VK_DOWN:
        return shift;
    case VK_LEFT:
        if (shift) {
            const int from = std::max(0, static_cast<int>(selStart) - 2);
            return text.Mid(from, static_cast<int>(selEnd) - from).Find("\r\n") >= 0;
        }
        return false;
    case VK_RIGHT:
        if (shift)
            return text.Mid(static_cast<int>(selStart), static_cast<int>(selEnd - selStart) + 2)
                       .Find("\r\n") >= 0;
        return false;
    case VK_TAB:
    case VK_RETURN: {
        const TItem* item = GetEditingItem();
        const std::size_t count = item && item->data && item->data->destinationType == 2 ? 4 : 3;
        std::vector<TField> fields = SplitFields(text);
        fields.resize(std::max(fields.size(), count), TField{text.GetLength(), text.GetLength()});
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (static_cast<int>(selStart) >= fields[i].start && static_cast<int>(selStart) <= fields[i].end)
                at = i;
        const bool passOn = shift ? at == 0 : at + 1 >= count;
        if (passOn) {
            if (wParam == VK_RETURN) {
                EndRename(true);
                return true;
            }
            // Tab passes to the dialog's next control
            HWND parent = ::GetParent(m_hWnd);
            if (parent)
                ::SendMessageA(parent, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
            return true;
        }
        const TField& next = fields[shift ? at - 1 : at + 1];
        ::SendMessageA(h, EM_SETSEL, static_cast<WPARAM>(next.start), static_cast<LPARAM>(next.end));
        return true;
    }
    case VK_ESCAPE:
        EndRename(false);
        return true;
    default:
        return false;
    }
}

LRESULT CContactListCtrl::CChildEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (owner) {
        if (message == WM_GETDLGCODE && this != &owner->m_filterEdit)
            return DLGC_WANTALLKEYS | CWnd::WindowProc(message, wParam, lParam);
        if (message == WM_GETDLGCODE) {
            // Escape clears the filter: the pane, a dialog, must not take it for Cancel
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            const LRESULT code = CWnd::WindowProc(message, wParam, lParam);
            return key && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE ? code | DLGC_WANTMESSAGE
                                                                                 : code;
        }
        if (owner->HandleEditMessage(this, message, wParam, lParam))
            return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CContactListCtrl::PreTranslateMessage(MSG* msg)
{
    // The edits and the list take their keys in their own window procedures,
    // which every message loop reaches. Escape in the list alone is taken
    // before: the window's keys, asked next, end a call with it and keep it.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && msg->hwnd == m_hWnd)
        OnKeyDown(VK_ESCAPE, false);
    return CWnd::PreTranslateMessage(msg);
}

// --- input ---------------------------------------------------------------------

void CContactListCtrl::SelectOnly(TItem* item, bool openDetail)
{
    if (!item)
        return;
    SelectItem(item, true, false);
    SetFocusItem(item, false);
    if (openDetail && IsContactKind(item->kind))
        ExpandItem(item, false, true, false);
    EnsureVisible(item);
    Invalidate(FALSE);
}

void CContactListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    EndRename(true);
    m_mouseDown = point;
    m_buttonDown = true;
    TItem* p = HitTest(point);
    const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    if (!ctrl && !shift && p && IsGroupKind(p->kind) && GetSelectedCount() > 1) {
        if (p->expanded)
            CollapseItem(p, true);
        else
            ExpandItem(p, true, false, true);
        return;
    }
    if (!ctrl && !shift) {
        if (!p) {
            ClearSelection();
            CollapseAllDetails();
        } else if (!p->selected) {
            SetFocusItem(p, false);
            SelectItem(p, true, true);
        }
    } else if (ctrl && !shift) {
        TItem* first = GetFirstSelectedAll();
        if (first && GetGroupOf(p) != GetGroupOf(first)) {
            AppMessageBox(m_hWnd, ContactsPaneText(IDS_SELECT_SAME_GROUP), nullptr, MB_OK);
            return;
        }
        if (p) {
            SetFocusItem(p, false);
            if (p->selected)
                DeselectItem(p, false);
            else
                SelectItem(p, false, false);
        }
    } else {
        SelectRange(p, ctrl);
    }
    Invalidate(FALSE);
    ::SetCapture(m_hWnd);
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    m_buttonDown = false;
    if (m_dragging) {
        m_mouseInside = GetListRect().PtInRect(point);
        const bool valid = m_anyDropHighlight && m_mouseInside;
        TItem* target = valid ? DropTargetFor(HitTest(point)) : nullptr;
        EndDrag(); // before the capture goes: its loss ends a drag without a drop
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        if (!valid)
            return;
        int targetId = target && target->data ? target->data->groupId : 0;
        std::vector<TItem*> dragged;
        ForEachItem(
            [&dragged](TWalkState& s) {
                if (s.item->selected)
                    dragged.push_back(s.item);
                return false;
            },
            false);
        for (TItem* item : dragged) {
            if (!ContainsItem(item))
                continue; // the owner's handling took it away
            if (item->kind == kKindContact) {
                TKeyRecord key = KeyOf(item);
                SendToOwner(6, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&targetId));
            } else if (item->kind == kKindGroup) {
                int id = item->data ? item->data->groupId : -1;
                SendToOwner(7, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&targetId));
            }
        }
        return;
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    TItem* item = HitTest(point);
    if (!item || item != HitTest(m_mouseDown))
        return;
    CString number;
    auto sendIcon = [&](int which, WPARAM wParam) {
        TKeyRecord key = KeyOf(item);
        SendToOwner(which, wParam, reinterpret_cast<LPARAM>(&key));
    };
    if (IsOverSmsIcon(point.x, point.y) && IsOverSmsIcon(m_mouseDown.x, m_mouseDown.y)) {
        sendIcon(0, 0);
        return;
    }
    if (IsOverChatIcon(point.x, point.y) && IsOverChatIcon(m_mouseDown.x, m_mouseDown.y)) {
        sendIcon(1, 0);
        return;
    }
    if (IsOverNumberCallIcon(point.x, point.y, &number) &&
        IsOverNumberCallIcon(m_mouseDown.x, m_mouseDown.y, nullptr)) {
        sendIcon(2, reinterpret_cast<WPARAM>(&number));
        return;
    }
    if (IsOverPhoneToPhoneIcon(point.x, point.y, &number) &&
        IsOverPhoneToPhoneIcon(m_mouseDown.x, m_mouseDown.y, nullptr)) {
        sendIcon(3, reinterpret_cast<WPARAM>(&number));
        return;
    }
    if ((flags & (MK_CONTROL | MK_SHIFT)) == 0) {
        SelectItem(item, true, false);
        SetFocusItem(item, false);
        if (item->Painted().header.PtInRect(point)) {
            if (item->expanded)
                CollapseItem(item, false);
            else
                ExpandItem(item, IsGroupKind(item->kind), IsContactKind(item->kind), false);
        }
        EnsureVisible(item);
        Invalidate(FALSE);
    }
}

void CContactListCtrl::OnLButtonDblClk(CPoint point)
{
    EndRename(true);
    TItem* item = HitTest(point);
    if (item && m_notify && (IsOverSmsIcon(point.x, point.y) || IsOverChatIcon(point.x, point.y)))
        return;
    NMHDR note{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), static_cast<UINT>(NM_DBLCLK)};
    ::SendMessageA(::GetParent(m_hWnd), WM_NOTIFY, note.idFrom, reinterpret_cast<LPARAM>(&note));
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnRButtonDown(CPoint point)
{
    EndRename(true);
    TItem* item = HitTest(point);
    if (item && !item->selected) {
        SelectItem(item, true, false);
        SetFocusItem(item, false);
        if (IsContactKind(item->kind))
            ExpandItem(item, false, true, false);
        Invalidate(FALSE);
    } else if (!item) {
        ClearSelection();
        CollapseAllDetails();
    }
    ::SetFocus(m_hWnd);
}

void CContactListCtrl::OnMouseMove(UINT flags, CPoint point)
{
    const CRect list = GetListRect();
    const bool inside = list.PtInRect(point);
    if (inside && !m_trackingLeave) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&track);
        m_trackingLeave = true;
    }
    if (inside != m_mouseInside) {
        m_mouseInside = inside;
        Invalidate(FALSE);
    }
    if ((flags & MK_LBUTTON) && m_buttonDown && !m_dragging &&
        (std::abs(point.x - m_mouseDown.x) > kDragThreshold ||
         std::abs(point.y - m_mouseDown.y) > kDragThreshold) &&
        GetSelectedCount() > 0) {
        m_dragging = true;
        // the group of the item the button went down on: mouse moves coalesce,
        // so the pointer may already be over another item when the drag starts
        m_sourceGroup = GetGroupOf(HitTest(m_mouseDown));
        CreateDragCursor();
        ::SetCapture(m_hWnd);
    }
    if (m_dragging) {
        const bool up = point.y > list.top && point.y < list.top + kAutoScrollBand && GetScrollPos() > 0;
        const bool down = point.y < list.bottom && point.y > list.bottom - kAutoScrollBand &&
                          GetScrollPos() < GetScrollMaximum();
        StartAutoScroll(true, up);
        StartAutoScroll(false, down);
    }
    TrackDragOver(point);
}

void CContactListCtrl::StartAutoScroll(bool up, bool on)
{
    bool& flag = up ? m_autoScrollUp : m_autoScrollDown;
    if (flag == on)
        return;
    flag = on;
    if (m_autoScrollUp || m_autoScrollDown)
        SetTimer(kAutoScrollTimer, kAutoScrollMs);
    else
        KillTimer(kAutoScrollTimer);
    UpdateDragCursor();
}

void CContactListCtrl::TrackDragOver(CPoint point)
{
    m_dropTarget = nullptr;
    TItem* over = HitTest(point);
    if (over) {
        if (m_dragging) {
            if (IsGroupKind(over->kind)) {
                m_dropTarget = over;
                SetTimer(kHoverExpandTimer, kHoverExpandMs);
            } else {
                m_dropTarget = GetGroupOf(over);
                KillTimer(kHoverExpandTimer);
            }
        } else {
            KillTimer(kHoverExpandTimer);
        }
    }
    ForEachItem(
        [&](TWalkState& s) {
            if (IsGroupKind(s.item->kind)) {
                const bool hot = s.rect.PtInRect(point);
                if (hot != s.item->hot) {
                    s.item->hot = hot;
                    Invalidate(FALSE);
                }
            }
            return false;
        },
        true);
    m_anyDropHighlight = m_dragging && UpdateDropHighlight(m_dropTarget, m_sourceGroup);
    UpdateDragCursor();
}

void CContactListCtrl::UpdateDragCursor()
{
    if (!m_dragging)
        return;
    HCURSOR cursor;
    if (m_autoScrollUp)
        cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32655));
    else if (m_autoScrollDown)
        cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32656));
    else if (m_mouseInside && m_anyDropHighlight && m_dragCursor)
        cursor = m_dragCursor;
    else
        cursor = ::LoadCursorA(nullptr, IDC_NO);
    if (!cursor)
        cursor = ::LoadCursorA(nullptr, IDC_ARROW); // Wine lacks the scroll cursors
    ::SetCursor(cursor);
}

void CContactListCtrl::EndDrag()
{
    m_dragging = false;
    m_autoScrollUp = m_autoScrollDown = false;
    KillTimer(kAutoScrollTimer);
    UpdateDropHighlight(nullptr, nullptr);
    m_anyDropHighlight = false;
    Invalidate(FALSE);
}

void CContactListCtrl::OnVScroll(UINT code, int thumb)
{
    ::SetFocus(m_hWnd);
    const int pos = GetScrollPos();
    const int page = GetListRect().Height();
    switch (code) {
    case SB_LINEUP:
        if (pos > 0)
            SetScrollPos(pos - kLineHeight);
        break;
    case SB_LINEDOWN:
        if (pos < GetScrollMaximum())
            SetScrollPos(pos + kLineHeight);
        break;
    case SB_PAGEUP:
        if (pos > 0)
            SetScrollPos(pos - page);
        break;
    case SB_PAGEDOWN:
        if (pos < GetScrollMaximum())
            SetScrollPos(pos + page);
        break;
    case SB_TOP:
        SetScrollPos(0);
        break;
    case SB_BOTTOM:
        SetScrollPos(GetScrollMaximum());
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetScrollPos(thumb);
        break;
    case SB_ENDSCROLL:
        if (::IsWindowVisible(m_groupEdit.GetSafeHwnd()))
            m_groupEdit.SetFocus();
        else if (::IsWindowVisible(m_valueEdit.GetSafeHwnd()))
            m_valueEdit.SetFocus();
        break;
    default:
        break;
    }
}

void CContactListCtrl::OnMouseWheel(short delta)
{
    if (m_wheelLines == -1) {
        for (int notch = delta / 120; notch != 0; notch += notch > 0 ? -1 : 1)
            ::PostMessageA(m_hWnd, WM_VSCROLL, notch > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
        return;
    }
    const int lines = delta * m_wheelLines / 120;
    for (int i = 0; i < std::abs(lines); ++i)
        ::PostMessageA(m_hWnd, WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

bool CContactListCtrl::OnKeyDown(UINT key, bool fromFilter)
{
    switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME: {
        const UINT code = key == VK_PRIOR  ? SB_PAGEUP
                          : key == VK_NEXT ? SB_PAGEDOWN
                          : key == VK_END  ? SB_BOTTOM
                                           : SB_TOP;
        ::PostMessageA(m_hWnd, WM_VSCROLL, code, 0);
        return true;
    }
    case VK_F2:
        BeginRename();
        return true;
    case VK_ESCAPE:
        if (!GetFilterText().IsEmpty()) {
            ::SetWindowTextA(m_filterEdit.GetSafeHwnd(), "");
            SetFilterText(CString());
            PositionChildControls();
        }
        return fromFilter;
    case VK_LEFT:
        CollapseItem(GetFirstSelectedItem(), true);
        return false;
    case VK_RIGHT: {
        TItem* item = GetFirstSelectedItem();
        if (item)
            ExpandItem(item, true, true, true);
        return false;
    }
    case VK_DOWN:
    case VK_UP: {
        if (fromFilter)
            ::SetFocus(m_hWnd);
        TItem* first = GetFirstSelectedItem();
        TItem* next = key == VK_DOWN ? GetNextItem(first, false) : GetPrevItem(first, false);
        if (next) {
            SelectOnly(next, true);
        } else {
            if (key == VK_UP)
                ClearSelection();
            if (IsFilterBoxOn()) {
                m_filterEdit.SetFocus();
                ::SendMessageA(m_filterEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void CContactListCtrl::OnChar(UINT ch)
{
    if (ch < ' ')
        return;
    if (IsFilterBoxOn()) {
        m_filterEdit.SetFocus();
        ::SendMessageA(m_filterEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
        ::PostMessageA(m_filterEdit.GetSafeHwnd(), WM_CHAR, ch, 0);
        return;
    }
    KillTimer(kTypeAheadTimer);
    TItem* found = TypeAhead(static_cast<char>(ch));
    SetTimer(kTypeAheadTimer, static_cast<UINT>(GetKeyboardRepeatDelay()));
    SelectOnly(found, true);
}

void CContactListCtrl::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTypeAheadTimer:
        KillTimer(kTypeAheadTimer);
        ResetTypeAhead();
        break;
    case kHoverExpandTimer: {
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        TItem* item = HitTest(cursor);
        if (item && IsGroupKind(item->kind) && !item->expanded)
            ExpandItem(item, true, false, true);
        break;
    }
    case kAutoScrollTimer:
        if (!m_dragging) {
            m_autoScrollUp = m_autoScrollDown = false;
            KillTimer(kAutoScrollTimer);
        } else {
            OnVScroll(m_autoScrollUp ? SB_LINEUP : SB_LINEDOWN, 0);
        }
        break;
    default:
        break;
    }
}

bool CContactListCtrl::OnSetCursor()
{
    POINT p;
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    if (m_dragging) {
        UpdateDragCursor();
        return true;
    }
    const TItem* item = HitTest(p);
    if (item && !item->editing &&
        (IsOverSmsIcon(p.x, p.y) || IsOverChatIcon(p.x, p.y) || IsOverNumberCallIcon(p.x, p.y, nullptr) ||
         IsOverPhoneToPhoneIcon(p.x, p.y, nullptr))) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
        return true;
    }
    return false;
}

LRESULT CContactListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
    case WM_PAINT: {
        if (m_scrollBarStale)
            UpdateScrollBar();
        m_allInvalid = false; // this paint validates the whole update region
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0;
    case WM_SIZE: {
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        SetClientRect(client);
        RecomputeScroll();
        PositionChildControls();
        UpdateScrollBar();
        Invalidate(FALSE);
        break;
    }
    case WM_GETDLGCODE: {
        // with a filter set, Escape clears it rather than being the pane's Cancel
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        const bool escape = key && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE;
        return DLGC_WANTARROWS | DLGC_WANTCHARS |
               (escape && !GetFilterText().IsEmpty() ? DLGC_WANTMESSAGE : 0);
    }
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), point);
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), point);
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(point);
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(point);
        break; // default processing brings WM_CONTEXTMENU to the owner
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), point);
        break;
    case WM_MOUSELEAVE: {
        m_trackingLeave = false;
        // while the drag holds the capture the pointer's own position decides
        if (!m_dragging)
            m_mouseInside = false;
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        TrackDragOver(cursor);
        return 0;
    }
    case WM_MOUSEWHEEL:
        OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_VSCROLL: {
        int thumb = HIWORD(wParam);
        if (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION) {
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            if (::GetScrollInfo(m_scrollBar.GetSafeHwnd(), SB_CTL, &info))
                thumb = info.nTrackPos;
        }
        OnVScroll(LOWORD(wParam), thumb);
        return 0;
    }
    case WM_KEYDOWN:
        if (OnKeyDown(static_cast<UINT>(wParam), false))
            return 0;
        break;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam));
        return 0;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == m_hWnd && OnSetCursor())
            return TRUE;
        break;
    case WM_SETTINGCHANGE:
        m_wheelLines = GetWheelScrollLines();
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_LIST_FILTER && HIWORD(wParam) == EN_CHANGE) {
            SetFilterText(EditText(m_filterEdit.GetSafeHwnd()));
            PositionChildControls();
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        if (m_dragging && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            m_buttonDown = false;
            EndDrag();
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
