/*
 * Sets up the contact list window and links it to the model it derives from. The constructor
 * prepares the window class, fonts, colours and pictures; InitControl then creates the scroll bar
 * and the four edits and hands the client rectangle to the model, whose geometry the layout code
 * reads back. WindowProc routes window messages to the input, paint and layout methods, and the
 * model's hooks answer its changes with repaints, scroll bar updates and notifications. Repeated
 * changes are merged by four flags: m_layoutHeld and m_layoutPending put work off until a hold is
 * released, m_scrollBarStale and m_allInvalid until the next WM_PAINT.
 */
#include "panes/ContactListCtrl.h"

#include "app/ProgramHelpers.h"
#include "app/SystemHelpers.h"
#include "foundation/WindowsVersion.h"
#include "framework/ResourceException.h"
#include "kernel/ContactRecord.h"
#include "panes/ContactListEditText.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"
#include "skin/SkinManager.h"

#include <windowsx.h>

#include <algorithm>

using contact_list::EditText;

namespace {

// LoadPictures keeps each of these in m_pictures under its id, so a picture that is not listed
// here is never found in that map.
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

// Gives back an object without a window: the constructor makes none, so the scroll bar and the
// edits do not exist until InitControl runs.
CWnd* MakeSkinnedList()
{
    return new CContactListCtrl;
}

} // namespace

void CContactListCtrl::InstallSkinMaker()
{
    SetSkinControlMaker(kSkinContactList, &MakeSkinnedList);
}

// Builds the normal, bold and link fonts from one LOGFONT, starting with the system's icon title
// font and laying the skin's name and size over it. The normal font keeps the system's weight;
// only the other two set their own.
void CContactListCtrl::MakeFonts()
{
    LOGFONTA lf{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    // A negative height is a character height in pixels, so the default here is 11 pixels. A size
    // from the skin replaces it below; it goes into lfHeight unchanged, with its sign, and -1 is
    // reserved for "no size given".
    if (IsVistaOrLater())
        lf.lfHeight = -11;
    if (!m_look.fontName.IsEmpty())
        lstrcpynA(lf.lfFaceName, m_look.fontName, LF_FACESIZE);
    if (m_look.fontSize != -1)
        lf.lfHeight = m_look.fontSize;
    // Records which name and size the fonts were built from. ApplySkin and ResetColors compare
    // these with m_look and rebuild the fonts only on a difference.
    m_fontName = m_look.fontName;
    m_fontSize = m_look.fontSize;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
    lf.lfWeight = 800;
    m_boldFont.DeleteObject();
    m_boldFont.CreateFontIndirect(&lf);
    // The same LOGFONT is used again, so the weight has to come back down from 800 or the link
    // font would be bold as well as underlined.
    lf.lfWeight = 400;
    lf.lfUnderline = TRUE;
    m_linkFont.DeleteObject();
    m_linkFont.CreateFontIndirect(&lf);
    // An edit control keeps the font handle it was given, not a copy, so after m_font is rebuilt
    // each existing edit needs the new handle. During the constructor's call no edit has a window
    // yet and the loop does nothing.
    for (CChildEdit* edit : {&m_filterEdit, &m_valueEdit, &m_labelEdit, &m_groupEdit}) {
        if (edit->GetSafeHwnd())
            edit->SetFont(&m_font, FALSE);
    }
}

CContactListCtrl::CContactListCtrl()
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    // The class is registered once for the module; later lists find it and skip this block.
    if (!::GetClassInfoA(instance, kClassName, &wc)) {
        // Without CS_DBLCLKS Windows would send a second WM_LBUTTONDOWN instead of
        // WM_LBUTTONDBLCLK, and OnLButtonDblClk would not be reached.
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
    // The bitmap is cut into images 16 pixels wide. The 6 is the step by which the image list may
    // grow, not the number of images.
    m_numberKinds = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(IDB_NUMBER_KINDS), 16, 6, kMaskColour,
                                         IMAGE_BITMAP, LR_CREATEDIBSECTION);
    m_groupGlyphs = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(IDB_GROUP_GLYPHS), 16, 4, kMaskColour,
                                         IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

CContactListCtrl::~CContactListCtrl()
{
    // Done first, while this object is still a complete CContactListCtrl: a hook called from the
    // removal still reaches the override here, which it would no longer do from the model's own
    // destructor.
    RemoveAll();
    if (m_dragCursor)
        ::DestroyCursor(m_dragCursor);
    for (HIMAGELIST list : {m_numberKinds, m_groupGlyphs, m_ownerImages})
        if (list)
            ImageList_Destroy(list);
    // The child windows go down with this one, while the member objects attached to them, and the
    // list their owner pointers lead to, still exist.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// Runs again for each skin. A picture that fails to load is erased, so m_pictures holds only
// pictures that loaded and a failed reload leaves no old one behind; a lookup must therefore
// expect a missing id.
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
    // The children start with an empty rectangle; PositionChildControls sizes the scroll bar, and
    // the filter box when it is on.
    const CRect none(0, 0, 0, 0);
    m_scrollBar.Create("SCROLLBAR", "", WS_CHILD | SBS_VERT | SBS_RIGHTALIGN, none, this, IDC_LIST_SCROLLBAR);
    const HINSTANCE instance = AfxGetInstanceHandle();
    auto makeEdit = [&](CChildEdit& edit, DWORD style, DWORD exStyle, UINT editId, int limit) {
        // Set before the window is created, because creation itself already sends messages and the
        // edit's messages pass through its owner.
        edit.owner = this;
        edit.CreateEx(exStyle, "EDIT", "", WS_CHILD | style, none, this, editId);
        edit.SetFont(&m_font, FALSE);
        ::SendMessageA(edit.GetSafeHwnd(), EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    };
    (void)instance;
    // A limit of 0 means the largest text the edit control allows. None of the edits has
    // WS_VISIBLE, so they are created hidden; ShowFilterBox shows this one.
    makeEdit(m_filterEdit, WS_BORDER | ES_AUTOHSCROLL, 0, IDC_LIST_FILTER, 0);
    // Has to follow the creation of the filter edit, since the cue text is set on its window.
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
    // The model must know the client rectangle first: both calls below take their geometry from
    // the model, not from the window.
    SetClientRect(client);
    PositionChildControls();
    UpdateScrollBar();
}

void CContactListCtrl::ApplySkin(CSkinManager& manager)
{
    // Every skin starts again from the system colours, so a colour that the new skin leaves out
    // does not linger from the one before.
    m_textEven = m_textOdd = ::GetSysColor(COLOR_WINDOWTEXT);
    m_backEven = m_backOdd = ::GetSysColor(COLOR_WINDOW);
    m_highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    LoadPictures();
    // what the element gave when the controls were made; its "bkcolor" attributes win
    if (m_look.given) {
        m_backEven = m_look.back1;
        m_backOdd = m_look.back2;
        // The first text colour sets both parities and the second then replaces the odd one, so
        // the order matters. With only text1 given all rows use it; with only text2 given the even
        // rows keep the system's colour.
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
    // "bkcolor" settles both parities and the numbered attributes are then not read. Without it
    // each is taken separately: if only "bkcolor2" is there, the even rows keep the background set
    // above.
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

// Forgets the skin element altogether, its font included: an empty name and a size of -1 make
// MakeFonts fall back to the system's font. The pictures stay as they are.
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

// Stores the element's values in m_look rather than using them directly, so that each later
// ApplySkin call can lay them over the system colours again without the element.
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

// The caller keeps its own list, and the copy is destroyed here or in the destructor. A null
// argument removes the images and leaves the image size at 0 by 0.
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
    // The position in this array is the index that SendToOwner takes: 0 is the SMS icon, 7 the
    // group drop. A new message has to keep the existing order.
    const UINT messages[8] = {smsIcon,       chatIcon,    numberClick, phoneToPhoneClick,
                              contactRename, groupRename, contactDrop, groupDrop};
    std::copy(std::begin(messages), std::end(messages), m_messages);
}

// Does nothing if the box is already in the wanted state, so repeated calls neither clear the
// filter nor repaint.
void CContactListCtrl::ShowFilterBox(bool show)
{
    if (show == IsFilterBoxOn())
        return;
    if (!show) {
        if (m_filterEdit.GetSafeHwnd())
            ::SetWindowTextA(m_filterEdit.GetSafeHwnd(), "");
        // Needed as well as emptying the edit: the edit's EN_CHANGE would also reset the filter,
        // but without an edit window there is no such message.
        SetFilterText(CString());
    }
    SetFilterBox(show);
    if (m_filterEdit.GetSafeHwnd())
        m_filterEdit.ShowWindow(show ? SW_SHOW : SW_HIDE);
    // The filter band takes height from the list, so the scroll range is worked out only after
    // SetFilterBox has changed the state.
    RecomputeScroll();
    UpdateScrollBar();
    PositionChildControls();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::ForgetDisplayPicture(const CString& userName)
{
    CString key = userName;
    // Keys are lower case here and in DisplayPicture, so different spellings of a user name share
    // one entry.
    key.MakeLower();
    if (m_displayPictures.erase(key) != 0 && m_hWnd)
        Invalidate(FALSE);
}

// Returns the user's picture as a 48 by 48 thumbnail, loading it on first use. The cache owns the
// result, so the pointer must not be kept past a ForgetDisplayPicture for that user. It is null if
// there is no usable picture.
CGdiImage* CContactListCtrl::DisplayPicture(const CString& userName)
{
    CString key = userName;
    key.MakeLower();
    auto it = m_displayPictures.find(key);
    if (it == m_displayPictures.end()) {
        auto picture = std::make_unique<CGdiImage>();
        if (!::LoadDisplayPicture(userName, *picture) || !picture->CreateSquareThumbnail(48, 48))
            picture.reset();
        // A failure is stored too, as a null entry. That spares each paint another load attempt,
        // and the entry stays until ForgetDisplayPicture erases it.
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
    // LCMapString rejects a source length of 0, so an empty title cannot go through the calls
    // below.
    if (title.IsEmpty())
        return std::string(); // before every other title, as the comparison has it
    // one call for the usual title; a long one is measured first
    char buffer[256];
    int size = ::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), buffer,
                              static_cast<int>(sizeof buffer));
    if (size > 0)
        return std::string(buffer, static_cast<std::size_t>(size));
    // The first call returns 0 when the buffer is too small. Called with a destination size of 0,
    // the function returns the size needed, which for sort keys is counted in bytes.
    size = ::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), nullptr, 0);
    if (size > 0) {
        std::string key(static_cast<std::size_t>(size), '\0');
        if (::LCMapStringA(LOCALE_USER_DEFAULT, kFlags, title.GetString(), title.GetLength(), key.data(),
                           size) == size)
            return key;
    }
    // Reached when the system can make no key; the model's own key keeps the title sortable.
    return CContactListModel::SortKey(title);
}

// --- model hooks ---------------------------------------------------------------

void CContactListCtrl::HoldLayout(bool hold)
{
    // A flag, not a counter: after two holds in a row the first release already ends both. It must
    // be false before OnLayoutChanged is called below, or that call would only mark the layout as
    // pending again.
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

// While m_allInvalid is set, OnDataChanged and OnItemChanged return at once, since looking up
// single rows would add nothing to a full repaint. WM_PAINT clears it.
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

// Tells the parent window, which need not be the window given to SetNotifyWindow. The call is
// synchronous and the item must not be null, as its kind is read here.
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
    // The rename edits are child windows and do not move with the painted rows. When the list
    // scrolls down by 20 pixels its rows move up by 20, so the edits are moved by -20.
    MoveRenameEdits(-delta);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CContactListCtrl::OnFilterCleared()
{
    // Changing the text makes the edit send EN_CHANGE, so WindowProc calls SetFilterText with the
    // empty text and then lays out the child controls.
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
    // The scroll bar begins below the bands. The second band is there only while a filter text is
    // set, so the bar's top moves when the text becomes empty or stops being empty.
    int top = client.top;
    if (IsFilterBoxOn()) {
        top += kFilterBandHeight;
        if (!GetFilterText().IsEmpty())
            top += kFoundBandHeight;
    }
    const int width = ::GetSystemMetrics(SM_CXVSCROLL);
    // A window lower than its bands would give a negative height; it is cut to 0.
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
    // The page size is unsigned, so a negative height has to become 0 before the cast or it would
    // turn into an enormous page.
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
    // A null item, or one without a record, gives a default-constructed key.
    TKeyRecord key;
    if (item && item->data) {
        key.key = item->data->key;
        key.contactType = item->data->contactType;
    }
    return key;
}

void CContactListCtrl::SendToOwner(int which, WPARAM wParam, LPARAM lParam)
{
    // The index must be from 0 to 7, in the order of SetNotifyWindow. A message number of 0
    // switches that one notification off.
    if (m_notify && m_messages[which])
        ::SendMessageA(m_notify, m_messages[which], wParam, lParam);
}

// --- window messages -----------------------------------------------------------

LRESULT CContactListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The macros keep the sign, which matters while the mouse is captured: a low word of 0xFFF6 is
    // x = -10, left of the window, not 65526. Only the mouse button and move cases use the point.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
    case WM_PAINT: {
        // Done before BeginPaint, so that what showing or hiding the bar uncovers is still part of
        // this paint.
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
        // Nothing is erased, so no background flashes up before Paint draws.
        return 0;
    case WM_SIZE: {
        CRect client;
        ::GetClientRect(m_hWnd, &client);
        // The model gets the new size first, because the scroll range, the child positions and the
        // bar are all worked out from it.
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
        // lParam is null when the question is not about a particular key; Escape is then not
        // claimed.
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
        // Leave tracking ends with this message and has to be requested again, so the flag is
        // dropped.
        m_trackingLeave = false;
        // while the drag holds the capture the pointer's own position decides
        if (!m_dragging)
            m_mouseInside = false;
        // WM_MOUSELEAVE carries no coordinates, so the point decoded above means nothing here and
        // the cursor is asked for its position.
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
        // The message holds only 16 bits of the position: 70000 would arrive as 4464. While the
        // thumb is dragged the full value is read from the bar, and the short one stays only if
        // that fails.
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
        // Child windows pass WM_SETCURSOR to their parent first. Comparing the handle leaves the
        // edits their own cursor.
        if (reinterpret_cast<HWND>(wParam) == m_hWnd && OnSetCursor())
            return TRUE;
        break;
    case WM_SETTINGCHANGE:
        m_wheelLines = GetWheelScrollLines();
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_LIST_FILTER && HIWORD(wParam) == EN_CHANGE) {
            SetFilterText(EditText(m_filterEdit.GetSafeHwnd()));
            // The band below the filter box may just have appeared or gone, which moves the top of
            // the scroll bar.
            PositionChildControls();
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // lParam is the window that gains the capture. If that is another window, the button-up
        // may never arrive here, so the pressed state and the drag are ended now.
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
