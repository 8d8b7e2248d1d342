/*
 * Draws custom versions of common controls (check box, radio button, read-only field, slider,
 * progress bar, static) and adds wizard sheet buttons and start-page controls that can be made
 * inactive. The themed ones draw through a CThemeLibrary, which loads UxTheme at run time; a null
 * theme handle sends the check box, radio button, read-only field and progress bar to classic
 * drawing. Constructors of the own-class controls register their window class first, since
 * creation needs it. Input handlers mostly change state flags and invalidate, and OnPaint turns
 * those flags into a picture. Some rectangles computed while painting are kept for later hit tests
 * and partial repaints.
 */
#include "controls/ThemedControls.h"

#include "controls/MemDC.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "kernel/KernelTexts.h"

#include <vssym32.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Returns null when the module lacks the function, which the constructor's availability test
// relies on. The step through void* avoids compiler warnings about casting between unrelated
// function pointer types.
template <typename Fn> Fn Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The background window paints itself under the child: its client area is
// printed into the child's DC, shifted by the child's place in it.
void PaintBackgroundOf(HWND child, HDC dc, HWND background)
{
    if (background == nullptr || !::IsWindow(background))
        return;
    // Example: for a child at (20, 30) in the background window, origin becomes (20, 30) and the
    // viewport moves by (-20, -30), so the background's pixel (20, 30) lands on the child's (0,
    // 0). The old origin must be put back, because the caller goes on drawing in the child's own
    // coordinates.
    POINT origin{0, 0};
    ::MapWindowPoints(child, background, &origin, 1);
    POINT old;
    ::OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
    ::SendMessage(background, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// The read-only field's one line of text.
constexpr UINT kEditTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;

// Where the field's text stands: measured into the area, one line high at its
// top. Wine's measuring pass keeps the vertical centring and hands back a
// rectangle reaching down to the centred line, so the height is set here.
CRect TextLineAt(CDC& dc, const CString& text, const CRect& area)
{
    CRect line = area;
    // Only the width comes from this measuring call; top and bottom are set below. With an area
    // starting at 2 and a font 13 high, the line runs from 2 to 15.
    dc.DrawText(text, &line, kEditTextFlags | DT_CALCRECT);
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc.m_hDC, &metrics);
    line.top = area.top;
    line.bottom = area.top + metrics.tmHeight;
    return line;
}

// Looks at direct children only and returns the first tab control found, or null. The null test
// matters: FindWindowEx with a null parent would search the desktop's top-level windows instead.
HWND FindTabControl(HWND window)
{
    return window != nullptr ? ::FindWindowExA(window, nullptr, WC_TABCONTROLA, nullptr) : nullptr;
}

} // namespace

// --- theme library

CThemeLibrary::CThemeLibrary() : m_module(::LoadLibraryA("UxTheme.dll"))
{
    if (!m_module)
        return;
    m_open = Bind<OpenFn>(m_module.Get(), "OpenThemeData");
    m_close = Bind<CloseFn>(m_module.Get(), "CloseThemeData");
    m_draw = Bind<DrawFn>(m_module.Get(), "DrawThemeBackground");
    m_content = Bind<ContentFn>(m_module.Get(), "GetThemeBackgroundContentRect");
    m_partSize = Bind<PartSizeFn>(m_module.Get(), "GetThemePartSize");
    // All or nothing: one missing entry point keeps m_available false, so OpenTheme refuses and
    // m_theme stays null. The drawing methods can therefore test m_theme alone before calling
    // through a function pointer.
    bool all = m_open && m_close && m_draw && m_content && m_partSize;
    // the rest of the set must be there too, as on every system with visual styles
    for (const char* name : {"IsThemeActive", "DrawThemeParentBackground",
                             "IsThemeBackgroundPartiallyTransparent", "DrawThemeEdge", "DrawThemeIcon",
                             "GetThemePosition", "GetThemeRect", "GetThemeMargins", "GetThemeMetric"})
        all = all && ::GetProcAddress(m_module.Get(), name) != nullptr;
    m_available = all;
}

CThemeLibrary::~CThemeLibrary()
{
    Unload();
}

// May be called again at any time, for instance after WM_THEMECHANGED: a handle that is still open
// is closed first, so none leaks. False means that there is no theme to draw with, and callers may
// ignore it because they test GetTheme() when painting.
bool CThemeLibrary::OpenTheme(HWND window, const wchar_t* classList)
{
    if (!m_available)
        return false;
    if (m_theme != nullptr)
        m_close(m_theme);
    m_theme = m_open(window, classList);
    return m_theme != nullptr;
}

// The theme handle is closed before the module is released, since m_close points into that module.
// Clearing m_available makes this final: OpenTheme fails afterwards, and a second Unload, such as
// the one from the destructor, does nothing.
void CThemeLibrary::Unload()
{
    if (!m_available || !m_module)
        return;
    if (m_theme != nullptr)
        m_close(m_theme);
    m_theme = nullptr;
    m_module.Reset();
    m_available = false;
}

// E_FAIL without an open theme, so a call after Unload never reaches a function pointer of the
// released module.
HRESULT CThemeLibrary::DrawBackground(HDC dc, int part, int state, const RECT* rect) const
{
    return m_theme != nullptr ? m_draw(m_theme, dc, part, state, rect, nullptr) : E_FAIL;
}

bool CThemeLibrary::ContentRect(HDC dc, int part, int state, const RECT* bounds, RECT* content) const
{
    return m_theme != nullptr && SUCCEEDED(m_content(m_theme, dc, part, state, bounds, content));
}

// TS_DRAW asks for the size at which the theme would really draw the part. On failure the caller
// keeps whatever it had put into size beforehand, if the theme is not open.
bool CThemeLibrary::PartSize(HDC dc, int part, int state, SIZE* size) const
{
    return m_theme != nullptr && SUCCEEDED(m_partSize(m_theme, dc, part, state, nullptr, TS_DRAW, size));
}

// --- class registration and the image controls' base

void RegisterOwnControlClass(const char* className)
{
    // Every constructor of a control with an own class comes through here, so a class that is
    // already registered is the normal case after the first instance. A failed registration
    // throws, and the constructor that called throws with it.
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    if (::GetClassInfoA(instance, className, &wc))
        return;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    // The class itself has no behaviour. The messages reach the control's handlers through the
    // CWnd object attached to the window.
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    if (!::RegisterClassA(&wc))
        AfxThrowResourceException();
}

CControlBase::CControlBase(const char* className) : m_className(className)
{
    RegisterOwnControlClass(className);
}

BOOL CControlBase::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style)
{
    return CWnd::Create(m_className, "", style, rect, parent, id);
}

// The tip window needs the control's window as its parent, so it is made on first need instead of
// in the constructor. It starts inactive and shows nothing until SetToolTip supplies a text.
void CControlBase::EnsureToolTip()
{
    if (m_toolTip.m_hWnd != nullptr || m_hWnd == nullptr)
        return;
    if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        m_toolTip.Activate(FALSE);
        // Setting a maximum width also lets the tip break its text into several lines; without it
        // a tip is a single line.
        m_toolTip.SetMaxTipWidth(400);
    }
}

void CControlBase::SetToolTip(const char* text, bool activate)
{
    if (text == nullptr)
        return;
    EnsureToolTip();
    if (m_toolTip.m_hWnd == nullptr)
        return;
    const UINT_PTR id = static_cast<UINT_PTR>(GetDlgCtrlID());
    // The control has exactly one tool, added on the first call with the client area of that
    // moment. Later calls find it by the same id and only replace its text.
    if (m_toolTip.GetToolCount() == 0) {
        CRect client;
        GetClientRect(&client);
        m_toolTip.AddTool(this, text, &client, id);
    }
    m_toolTip.UpdateTipText(text, this, id);
    m_toolTip.Activate(activate ? TRUE : FALSE);
}

void CControlBase::SetToolTip(UINT textId, bool activate)
{
    // An id without a text leaves the present tip and its activation as they are.
    const CString text = LoadTranslatedString(textId);
    if (!text.IsEmpty())
        SetToolTip(text.GetString(), activate);
}

void CControlBase::ActivateToolTip(bool activate)
{
    if (m_toolTip.m_hWnd != nullptr && m_toolTip.GetToolCount() > 0)
        m_toolTip.Activate(activate ? TRUE : FALSE);
}

// The tip window sees mouse messages only if they are relayed to it, and this is where they pass
// before being dispatched. The message then continues on its normal way.
BOOL CControlBase::PreTranslateMessage(MSG* msg)
{
    EnsureToolTip();
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

// --- check box and radio button

BEGIN_MESSAGE_MAP(CThemedToggle, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_GETDLGCODE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_UPDATEUISTATE, &CThemedToggle::OnUpdateUiState)
ON_MESSAGE(WM_THEMECHANGED, &CThemedToggle::OnThemeChanged)
ON_MESSAGE(BM_GETCHECK, &CThemedToggle::OnGetCheck)
ON_MESSAGE(BM_SETCHECK, &CThemedToggle::OnSetCheck)
ON_MESSAGE(BM_CLICK, &CThemedToggle::OnClick)
END_MESSAGE_MAP()

CThemedToggle::CThemedToggle(const char* className, int part, const wchar_t* themeClass)
    : m_className(className), m_part(part), m_themeClass(themeClass)
{
    RegisterOwnControlClass(className);
}

// The window is destroyed while the CThemedToggle part still exists, so messages sent during
// destruction can still reach its handlers. With the theme already unloaded, nothing can draw
// through a stale handle.
CThemedToggle::~CThemedToggle()
{
    m_theme.Unload();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CThemedToggle::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(m_className, "", style, rect, parent, id))
        return FALSE;
    m_theme.OpenTheme(m_hWnd, m_themeClass);
    return TRUE;
}

// Covers a control that is attached to an existing window instead of being made by Create. If both
// paths run, OpenTheme closes the first handle before opening the second.
void CThemedToggle::PreSubclassWindow()
{
    m_theme.OpenTheme(m_hWnd, m_themeClass);
}

// Visual styles turned on or off while the program runs: the look follows.
LRESULT CThemedToggle::OnThemeChanged(WPARAM, LPARAM)
{
    m_theme.OpenTheme(m_hWnd, m_themeClass);
    Invalidate(TRUE);
    return 0;
}

// Changes the state without notifying the parent, unlike Toggle. A parent can therefore set checks
// from its BN_CLICKED handler without causing further notifications.
void CThemedToggle::SetCheck(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

// Finds the window whose picture shows through behind the control. A host that names a background
// wins, the logon host before the wizard host. Next comes a tab control beside the parent, as in a
// property sheet where page and tab control are both children of the sheet. The plain parent is
// the last resort.
HWND CThemedToggle::BackgroundWindow() const
{
    for (IThemedControlHost* host : {m_logonHost, m_wizardHost})
        if (host != nullptr)
            if (HWND window = host->GetThemedBackground())
                return window;
    HWND parent = ::GetParent(m_hWnd);
    HWND grandparent = parent != nullptr ? ::GetParent(parent) : nullptr;
    if (HWND tab = FindTabControl(grandparent))
        return tab;
    return parent;
}

void CThemedToggle::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    PaintBackgroundOf(m_hWnd, dc.m_hDC, BackgroundWindow());
    auto keepBrush = dc.SelectStock(NULL_BRUSH);

    CRect text;
    if (m_theme.GetTheme() != nullptr) {
        // Theme states for an unchecked box are 1 normal, 2 hot and 3 pressed; the checked ones
        // follow four higher. A checked box under the cursor gives 2 + 4 = 6. A mouse press
        // dragged off the control falls back from 3 to 2, showing that a release there will not
        // toggle, while a press of Space looks pressed wherever the cursor is.
        int state = 1;
        if (m_spacePressed)
            state = 3;
        else if (m_pressed)
            state = m_hot ? 3 : 2;
        else if (m_hot)
            state = 2;
        if (m_checked)
            state += 4;
        CRect content = client;
        m_theme.ContentRect(dc.m_hDC, m_part, state, &client, &content);
        // The size used if the theme cannot tell the part's own. In a content area 20 high
        // starting at 0, top is 10 - 6 = 4 and the box spans 4 to 17.
        SIZE box{13, 13};
        m_theme.PartSize(dc.m_hDC, m_part, state, &box);
        const int top = content.Height() / 2 - box.cy / 2;
        const CRect boxRect(content.left, top, box.cx, top + box.cy);
        m_theme.DrawBackground(dc.m_hDC, m_part, state, &boxRect);
        text = content;
        text.left = box.cx + 3;
    } else {
        // The classic look covers the printed background with the button face colour. The box is
        // 12 pixels square and centred, from 4 to 16 in a client area 20 high, and the text starts
        // 3 pixels to its right.
        dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
        CRect box(0, client.Height() / 2 - 6, 12, client.Height() / 2 + 6);
        UINT state = m_part == BP_CHECKBOX ? DFCS_BUTTONCHECK : DFCS_BUTTONRADIO;
        if (m_pressed || m_spacePressed)
            state |= DFCS_PUSHED;
        if (m_checked)
            state |= DFCS_CHECKED;
        dc.DrawFrameControl(&box, DFC_BUTTON, state);
        text = client;
        text.left = 15;
    }
    m_textLeft = text.left;
    CString caption;
    GetWindowText(caption);
    HGDIOBJ old = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.SetBkMode(TRANSPARENT);
    constexpr UINT kTextFlags = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
    dc.DrawText(caption, &text, kTextFlags);
    if (ShowsFocusMark()) {
        // around the text as Windows' buttons mark it; a control without text
        // (its label stands beside it) is marked as a whole
        CRect mark = client;
        if (!caption.IsEmpty()) {
            // Example: in a client area of 100 by 20 with the text area starting at 16, a caption
            // of 40 by 13 gives top 3 and a mark from (14, 2) to (58, 17). A caption wider than
            // its area is cut to the area's width, as the ellipsis cuts the text.
            SIZE size{};
            ::GetTextExtentPoint32A(dc.m_hDC, caption.GetString(), caption.GetLength(), &size);
            const int width = std::min<int>(size.cx, text.Width());
            const int top = text.top + (text.Height() - size.cy) / 2;
            // a pixel of room beside the glyphs: the last one may reach past its advance
            mark.SetRect(text.left - 2, top - 1, text.left + width + 2, top + size.cy + 1);
            mark.IntersectRect(mark, client);
        }
        dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
        dc.DrawFocusRect(&mark);
    }
    dc.SelectObject(old);
}

// Asks the window itself for its cue state, which OnUpdateUiState keeps current by passing the
// change to the default handling before repainting.
bool CThemedToggle::ShowsFocusMark() const
{
    if (::GetFocus() != m_hWnd)
        return false;
    // hidden while the user works with the mouse only, as on Windows' buttons
    const LRESULT ui = ::SendMessage(m_hWnd, WM_QUERYUISTATE, 0, 0);
    return (ui & UISF_HIDEFOCUS) == 0;
}

// Without the wish for arrows, a dialog would use these keys to move the focus itself and
// OnKeyDown would never see them.
UINT CThemedToggle::OnGetDlgCode()
{
    // a radio button takes the arrows itself: its choice is its own siblings
    return m_part == BP_RADIOBUTTON ? DLGC_BUTTON | DLGC_RADIOBUTTON | DLGC_WANTARROWS : DLGC_BUTTON;
}

// Space only arms the control here; the toggle comes with the key's release in OnKeyUp, and losing
// the focus in between cancels it. The arrow keys act at once and only for radio buttons.
void CThemedToggle::OnKeyDown(UINT key, UINT, UINT flags)
{
    if (key == VK_SPACE) {
        // KF_REPEAT: a held key presses once
        if ((flags & KF_REPEAT) == 0 && !m_spacePressed) {
            m_spacePressed = true;
            Invalidate(FALSE);
        }
        return;
    }
    if (m_part != BP_RADIOBUTTON)
        return;
    bool backwards = false;
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        backwards = true;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        break;
    default:
        return;
    }
    // The own handle comes back when no other button of the choice is visible and enabled, and
    // then there is nowhere to move.
    const HWND next = NextInChoice(backwards);
    if (next == m_hWnd)
        return;
    // as Windows' own radio buttons: the one reached is chosen
    ::SetFocus(next);
    // The click goes through OnClick to Toggle, so the parent gets BN_CLICKED as for a mouse
    // click. Sending it only to an unchecked button avoids a needless repaint.
    if (::SendMessage(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
        ::SendMessage(next, BM_CLICK, 0, 0);
}

void CThemedToggle::OnKeyUp(UINT key, UINT, UINT)
{
    if (key != VK_SPACE || !m_spacePressed)
        return;
    m_spacePressed = false;
    Toggle();
    Invalidate(FALSE);
}

void CThemedToggle::OnSetFocus(CWnd*)
{
    Invalidate(FALSE);
}

void CThemedToggle::OnKillFocus(CWnd*)
{
    // a press of Space ends with the focus, as a button's does
    m_spacePressed = false;
    Invalidate(FALSE);
}

// The focus mark shows or hides as the window's keyboard cues change.
LRESULT CThemedToggle::OnUpdateUiState(WPARAM, LPARAM)
{
    // The default handling must come first, because it updates the cue state that the coming paint
    // will query.
    const LRESULT result = Default();
    Invalidate(FALSE);
    return result;
}

// Collects the radio buttons that belong together and returns the neighbour of this one, wrapping
// at the ends. Siblings are walked in z-order, which is also the tab order, and those of another
// window class are skipped along with their WS_GROUP style.
HWND CThemedToggle::NextInChoice(bool backwards) const
{
    std::vector<HWND> choice;
    bool reached = false;
    for (HWND sibling = ::GetWindow(::GetParent(m_hWnd), GW_CHILD); sibling != nullptr;
         sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
        char name[32] = {};
        ::GetClassNameA(sibling, name, sizeof name);
        if (std::strcmp(name, m_className) != 0)
            continue;
        // A WS_GROUP button starts a new choice. Before this control is found, the buttons
        // collected so far belong to an earlier choice and are dropped; afterwards the new group
        // ends the search. The test must precede the update of reached, or a control that starts
        // its own group would stop the walk at itself. With groups A B C and D E, B gets A B C and
        // D gets D E.
        if ((::GetWindowLongA(sibling, GWL_STYLE) & WS_GROUP) != 0) {
            if (reached)
                break;
            choice.clear();
        }
        reached = reached || sibling == m_hWnd;
        choice.push_back(sibling);
    }
    const auto self = std::find(choice.begin(), choice.end(), m_hWnd);
    if (self == choice.end())
        return m_hWnd;
    const size_t count = choice.size();
    size_t at = static_cast<size_t>(self - choice.begin());
    for (size_t step = 1; step < count; ++step) {
        // Adding count - 1 steps back without going below zero: from index 0 of 3, (0 + 2) % 3 is
        // 2, the last one. The loop runs count - 1 times and so tries each other member once.
        at = (at + (backwards ? count - 1 : 1)) % count;
        if (::IsWindowVisible(choice[at]) && ::IsWindowEnabled(choice[at]))
            return choice[at];
    }
    return m_hWnd;
}

void CThemedToggle::OnLButtonDown(UINT, CPoint)
{
    // as a system button does: the clicked choice has the keyboard
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    if (!m_pressed) {
        m_pressed = true;
        Invalidate(FALSE);
    }
}

// Keeps m_hot in step with the cursor. The branch for points outside matters during a captured
// press, when moves keep arriving from beyond the client area.
void CThemedToggle::OnMouseMove(UINT, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!m_hot) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
            // The leave request is good for one WM_MOUSELEAVE, so it is renewed on every entry.
            // m_hot is set only if the request succeeded, since otherwise nothing would reliably
            // clear it once the cursor is gone.
            if (::TrackMouseEvent(&track)) {
                m_hot = true;
                Invalidate(FALSE);
            }
        }
    } else if (m_hot) {
        m_hot = false;
        Invalidate(FALSE);
    }
}

void CThemedToggle::OnMouseLeave()
{
    m_hot = false;
    // the release must still reach the control to end the press
    if (m_pressed)
        SetCapture();
    Invalidate(FALSE);
}

// Whether the choice changes depends on m_hot at the moment of release: a press dragged off the
// control ends without toggling.
void CThemedToggle::OnLButtonUp(UINT, CPoint)
{
    if (m_pressed) {
        m_pressed = false;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        Invalidate(FALSE);
    }
    if (m_hot) {
        Toggle();
        Invalidate(FALSE);
    }
}

// Any value other than BST_CHECKED clears the check, the indeterminate state included.
LRESULT CThemedToggle::OnSetCheck(WPARAM state, LPARAM)
{
    SetCheck(state == BST_CHECKED);
    return 0;
}

// As a click of the mouse that was pressed and released over the control.
LRESULT CThemedToggle::OnClick(WPARAM, LPARAM)
{
    Toggle();
    Invalidate(FALSE);
    return 0;
}

// Sent, not posted: the parent's handler runs before this returns. Toggle changes m_checked first,
// so the handler already finds the new state.
void CThemedToggle::Notify()
{
    ::SendMessage(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                  reinterpret_cast<LPARAM>(m_hWnd));
}

CMyCheckBox::CMyCheckBox() : CThemedToggle(kClassName, BP_CHECKBOX, L"Button") {}

void CMyCheckBox::Toggle()
{
    m_checked = !m_checked;
    Notify();
}

CMyRadioButton::CMyRadioButton() : CThemedToggle(kClassName, BP_RADIOBUTTON, L"Button") {}

// Only this button changes. Clearing the button chosen before is left to the parent, which learns
// of the new choice through Notify.
void CMyRadioButton::Toggle()
{
    // a checked radio button stays checked and says nothing
    if (m_checked)
        return;
    m_checked = true;
    Notify();
}

// --- read-only edit field

BEGIN_MESSAGE_MAP(CMyEditCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_THEMECHANGED, &CMyEditCtrl::OnThemeChanged)
END_MESSAGE_MAP()

CMyEditCtrl::CMyEditCtrl()
{
    RegisterOwnControlClass(kClassName);
}

CMyEditCtrl::~CMyEditCtrl()
{
    m_theme.Unload();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CMyEditCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(kClassName, "", style, rect, parent, id))
        return FALSE;
    m_theme.OpenTheme(m_hWnd, L"EDIT");
    return TRUE;
}

void CMyEditCtrl::PreSubclassWindow()
{
    m_theme.OpenTheme(m_hWnd, L"EDIT");
}

LRESULT CMyEditCtrl::OnThemeChanged(WPARAM, LPARAM)
{
    m_theme.OpenTheme(m_hWnd, L"EDIT");
    Invalidate(TRUE);
    return 0;
}

void CMyEditCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.SetBkMode(TRANSPARENT);
    if (m_theme.GetTheme() != nullptr) {
        m_theme.DrawBackground(dc.m_hDC, EP_EDITTEXT, ETS_READONLY, &client);
        m_contentRect = client;
        m_theme.ContentRect(dc.m_hDC, EP_EDITTEXT, ETS_READONLY, &client, &m_contentRect);
    } else {
        // The classic look draws a frame one pixel wide and fills the inside, so the content
        // starts at (1, 1).
        dc.Rectangle(client);
        m_contentRect = client;
        m_contentRect.DeflateRect(1, 1);
        dc.FillSolidRect(m_contentRect, ::GetSysColor(COLOR_BTNFACE));
    }
    CString text;
    GetWindowText(text);
    CRect area = m_contentRect;
    area.left += 5;
    // Kept for SetText, which has to know where the text now on the screen stands.
    m_textRect = TextLineAt(dc, text, area);
    dc.DrawText(text, &m_textRect, kEditTextFlags);
    dc.SelectObject(oldFont);
}

// Repaints only the strip that the old and the new text cover together. With the old text from 5
// to 60 and the new one from 5 to 30, the strip reaches to 60, so the tail of the longer text
// disappears too. An unchanged text causes no repaint, and without a window the call does nothing.
void CMyEditCtrl::SetText(const CString& text)
{
    if (m_hWnd == nullptr)
        return;
    CString current;
    GetWindowText(current);
    if (current == text)
        return;
    SetWindowText(text);
    CClientDC dc(this);
    HGDIOBJ old = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    // The area and font must match those of OnPaint, or the strip would miss part of the text.
    // m_contentRect holds the result of the last paint.
    CRect area = m_contentRect;
    area.left += 5;
    const CRect measured = TextLineAt(dc, text, area);
    dc.SelectObject(old);
    CRect both;
    both.UnionRect(m_textRect, measured);
    if (both.IsRectEmpty())
        Invalidate(TRUE);
    else
        InvalidateRect(&both, TRUE);
}

// --- slider

BEGIN_MESSAGE_MAP(CMySliderCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_THEMECHANGED, &CMySliderCtrl::OnThemeChanged)
END_MESSAGE_MAP()

CMySliderCtrl::CMySliderCtrl()
{
    RegisterOwnControlClass(kClassName);
}

CMySliderCtrl::~CMySliderCtrl()
{
    m_theme.Unload();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CMySliderCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(kClassName, "", style, rect, parent, id))
        return FALSE;
    m_theme.OpenTheme(m_hWnd, L"TRACKBAR");
    return TRUE;
}

void CMySliderCtrl::PreSubclassWindow()
{
    m_theme.OpenTheme(m_hWnd, L"TRACKBAR");
}

LRESULT CMySliderCtrl::OnThemeChanged(WPARAM, LPARAM)
{
    m_theme.OpenTheme(m_hWnd, L"TRACKBAR");
    Invalidate(TRUE);
    return 0;
}

void CMySliderCtrl::OnPaint()
{
    CPaintDC paint(this);
    if (m_theme.GetTheme() == nullptr)
        return; // without visual styles the slider shows nothing
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    HWND parent = ::GetParent(m_hWnd);
    HWND grandparent = parent != nullptr ? ::GetParent(parent) : nullptr;
    // The grandparent is preferred because the slider usually sits on a page whose own parent
    // holds the visible background; the parent serves when there is none.
    HWND background = grandparent != nullptr ? grandparent : parent;
    // the wizard names the window of its page area
    if (auto* wizard = dynamic_cast<IThemedControlHost*>(CWnd::FromHandlePermanent(grandparent)))
        if (HWND area = wizard->GetThemedBackground())
            background = area;
    PaintBackgroundOf(m_hWnd, dc.m_hDC, background);
    // Pressed while dragging with the cursor on the track, hot with the cursor on it, otherwise
    // normal.
    const int state = m_dragging && m_hot ? 3 : (m_hot ? 2 : 1);
    CRect content = client;
    m_theme.ContentRect(dc.m_hDC, TKP_TRACK, 1, &client, &content);
    // The track is thinner than the content area by 6 pixels at the top and bottom and ends 150
    // pixels before its right edge: a content area from 0 to 300 gives a track from 0 to 150.
    // OnMouseMove tests against this rectangle, so it holds what the last paint computed.
    m_track = content;
    m_track.top += 6;
    m_track.bottom -= 6;
    m_track.right -= 150;
    m_theme.DrawBackground(dc.m_hDC, TKP_TRACK, 1, &m_track);
    CRect thumb = client;
    m_theme.ContentRect(dc.m_hDC, TKP_THUMB, state, &client, &thumb);
    // m_thumb is the left edge of the thumb, not its middle, and the thumb is 7 pixels wide: a
    // position of 40 covers 40 to 47.
    thumb.left = m_thumb;
    thumb.right = m_thumb + 7;
    m_thumbRect = thumb;
    m_theme.DrawBackground(dc.m_hDC, TKP_THUMB, state, &m_thumbRect);
}

void CMySliderCtrl::MoveThumb(int x)
{
    CRect client;
    GetClientRect(&client);
    const int old = m_thumb;
    m_thumb = x;
    // The strip is the 7-pixel thumb with 10 pixels of room on both sides: a thumb at 40
    // invalidates 30 to 57. Both the old and the new place need it, the first to erase the thumb
    // and the second to draw it.
    CRect strip(old - 10, client.top, old + 17, client.bottom);
    InvalidateRect(&strip, TRUE);
    strip = CRect(x - 10, client.top, x + 17, client.bottom);
    InvalidateRect(&strip, TRUE);
}

void CMySliderCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (m_dragging)
        return;
    m_dragging = true;
    CRect client;
    GetClientRect(&client);
    if (client.left + 5 < point.x && point.x < client.right - 10)
        MoveThumb(point.x);
}

// The thumb follows only while the cursor stays inside the track horizontally and within the
// thumb's rows vertically. Leaving either range ends the drag, and coming back does not resume it
// without a new press.
void CMySliderCtrl::OnMouseMove(UINT, CPoint point)
{
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point) || point.y < m_thumbRect.top || point.y > m_thumbRect.bottom) {
        m_hot = m_dragging = false;
    } else if (m_dragging && m_track.left < point.x && point.x < m_track.right) {
        m_hot = true;
        MoveThumb(point.x);
    } else if (point.x <= m_track.left || point.x >= m_track.right) {
        m_hot = m_dragging = false;
    }
}

void CMySliderCtrl::OnLButtonUp(UINT, CPoint)
{
    m_dragging = false;
}

// --- coloured static

BEGIN_MESSAGE_MAP(CMyStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CMyStatic::CMyStatic() : m_colour(::GetSysColor(COLOR_WINDOWTEXT)) {}

void CMyStatic::SetColor(COLORREF colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

// Zero means keep: the font in use is read first and only the given values are replaced, so
// SetBold after SetFontHeight keeps the height. The static must have its window by now, because
// the font is read and set by messages.
void CMyStatic::ChangeFont(LONG height, LONG weight)
{
    LOGFONTA lf{};
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // WM_GETFONT answers null for a control that was never given a font.
    if (font == nullptr)
        font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectA(font, sizeof(lf), &lf);
    if (height != 0)
        lf.lfHeight = height;
    if (weight != 0)
        lf.lfWeight = weight;
    CFont replacement;
    replacement.CreateFontIndirect(&lf);
    // The control gets the new font before the old one is deleted, so it never holds a deleted
    // handle. Detach then hands ownership to m_font, and the local object has nothing left to
    // delete.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(replacement.m_hObject), TRUE);
    m_font.DeleteObject();
    m_font.Attach(replacement.Detach());
}

void CMyStatic::SetFontHeight(LONG height)
{
    ChangeFont(height, 0);
}

void CMyStatic::SetBold(bool bold)
{
    ChangeFont(0, bold ? FW_BOLD : FW_NORMAL);
}

// The null brush leaves the area behind the text unpainted, so what the parent drew there stays
// visible. It is a stock object and needs no deletion.
HBRUSH CMyStatic::CtlColor(CDC* pDC, UINT)
{
    pDC->SetTextColor(m_colour);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

// --- wizard sheet

CMyPropertySheet::~CMyPropertySheet()
{
    delete m_extra1;
    delete m_extra2;
    delete m_extra3;
}

// Replaces the whole state in one call and clears m_handled with it, so no value of the previous
// state stays mixed with the new ones.
void CMyPropertySheet::SetWizardState(int mode, int pageValue1, int pageValue2, const CString& resultText,
                                      int resultCode, bool pageFlag, const CString& secondText)
{
    m_handled = false;
    m_mode = mode;
    m_pageValue1 = pageValue1;
    m_pageValue2 = pageValue2;
    m_resultText = resultText;
    m_resultCode = resultCode;
    m_pageFlag = pageFlag;
    m_secondText = secondText;
}

// Does nothing without a window or when the sheet has no child with this id.
void CMyPropertySheet::SetChildText(int id, const char* text)
{
    if (m_hWnd == nullptr)
        return;
    if (HWND child = ::GetDlgItem(m_hWnd, id))
        ::SetWindowTextA(child, text);
}

void CMyPropertySheet::SetNextText(const char* text)
{
    SetChildText(static_cast<int>(ID_WIZNEXT), text);
}

void CMyPropertySheet::SetBackText(const char* text)
{
    SetChildText(static_cast<int>(ID_WIZBACK), text);
}

void CMyPropertySheet::SetFinishText(const char* text)
{
    SetChildText(static_cast<int>(ID_WIZFINISH), text);
}

void CMyPropertySheet::SetCancelText(const char* text)
{
    SetChildText(IDCANCEL, text);
}

// Makes the button on the first call and only shows it again on later ones, so its caption is that
// of the first call. The reference lets one routine serve all three members.
CButton* CMyPropertySheet::CreateExtra(CButton*& button, UINT captionId, const char* english,
                                       const RECT& rect, UINT id)
{
    if (m_hWnd == nullptr)
        return nullptr;
    if (button == nullptr) {
        CString caption = LoadTranslatedString(captionId);
        // The English text stands in when the translation has no entry for this id.
        if (caption.IsEmpty())
            caption = english;
        auto* made = new CButton;
        if (!made->Create(caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, rect, this, id)) {
            delete made;
            return nullptr;
        }
        made->SendMessage(WM_SETFONT, SendMessage(WM_GETFONT), FALSE);
        // The member is set only once the window exists. A failed creation leaves it null, so the
        // next call tries again.
        button = made;
    }
    ShowExtra(button, SW_SHOW);
    return button;
}

bool CMyPropertySheet::ShowExtra(CButton* button, int show)
{
    if (button == nullptr || button->m_hWnd == nullptr)
        return false;
    // Takes away a pressed look left over from the last click before the button is shown or
    // hidden.
    button->SendMessage(BM_SETSTATE, FALSE);
    button->ShowWindow(show);
    return true;
}

CButton* CMyPropertySheet::CreateExtraButton1()
{
    return CreateExtra(m_extra1, 926, "Resend", CRect(10, 265, 105, 288), 2000);
}

// This button spans 10 to 196 in the same row as the other two, at 10 to 105 and 105 to 180, so it
// overlaps both. Nothing here hides one when another appears; the caller does that with the
// ShowExtraButton methods.
CButton* CMyPropertySheet::CreateExtraButton2()
{
    return CreateExtra(m_extra2, 927, "I've already received a code", CRect(10, 265, 196, 288), 3000);
}

CButton* CMyPropertySheet::CreateExtraButton3()
{
    return CreateExtra(m_extra3, 947, "Help", CRect(105, 265, 180, 288), 4000);
}

bool CMyPropertySheet::ShowExtraButton1(int show)
{
    return ShowExtra(m_extra1, show);
}

bool CMyPropertySheet::ShowExtraButton2(int show)
{
    return ShowExtra(m_extra2, show);
}

bool CMyPropertySheet::ShowExtraButton3(int show)
{
    return ShowExtra(m_extra3, show);
}

// --- traffic-light progress bar

BEGIN_MESSAGE_MAP(CMyProgressCtrl, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

COLORREF CMyProgressCtrl::FillColour(int position, int lower, int upper, int threshold)
{
    if (position <= threshold || upper <= threshold)
        return RGB(30, 210, 30);
    const double t = static_cast<double>(position - threshold) / (upper - threshold);
    if (t <= 0.5) // green to yellow
        return RGB(static_cast<int>(30 + (255 - 30) * t * 2), 210, static_cast<int>(30 - 30 * t * 2));
    return RGB(255, static_cast<int>(210 - 210 * (t - 0.5) * 2), 0); // yellow to red
    (void)lower;
}

void CMyProgressCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    // The theme is tried once, on the first paint, when the window surely exists. A failure is
    // remembered too, so it is not repeated at every paint.
    if (!m_themeTried) {
        m_theme.OpenTheme(m_hWnd, L"Progress");
        m_themeTried = true;
    }
    CRect inner = client;
    if (m_theme.GetTheme() != nullptr) {
        dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
        m_theme.DrawBackground(dc.m_hDC, PP_BAR, 0, &client);
        m_theme.ContentRect(dc.m_hDC, PP_BAR, 0, &client, &inner);
    } else {
        dc.FillSolidRect(client, ::GetSysColor(COLOR_BTNFACE));
        auto keepBrush = dc.SelectStock(NULL_BRUSH);
        dc.Rectangle(client);
        inner.DeflateRect(1, 1);
    }
    int lower = 0, upper = 100;
    GetRange(lower, upper);
    const int position = GetPos();
    // An empty range or width would divide by zero below. The frame is already drawn by then, so
    // the bar just appears empty.
    if (upper <= lower || inner.Width() <= 0)
        return;
    // The product is formed in 64 bits, so a wide range cannot overflow it. With a range of 0 to
    // 200, position 50 and 120 pixels of width, 30 columns are filled.
    const int filled =
        static_cast<int>(static_cast<long long>(position - lower) * inner.Width() / (upper - lower));
    if (!IsWindowEnabled()) {
        dc.FillSolidRect(inner.left, inner.top, filled, inner.Height(), ::GetSysColor(COLOR_GRAYTEXT));
        return;
    }
    // Each column is mapped back to the position it stands for and coloured by that, so the bar
    // shows the whole run of colours up to the current position. In the example above, column 20
    // stands for 20 * 200 / 120 = 33.
    for (int x = 0; x < filled; ++x) {
        const int at = lower + static_cast<int>(static_cast<long long>(x) * (upper - lower) / inner.Width());
        dc.FillSolidRect(inner.left + x, inner.top, 1, inner.Height(),
                         FillColour(at, lower, upper, m_threshold));
    }
}

// --- start-page check box and edit

void CStartPageCheckbox::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (m_hWnd != nullptr)
        Invalidate();
}

// While inactive, the window stays enabled but drops key presses and left button presses, and
// paints itself with the greyed frame, still showing its check. All other messages go to the
// normal button, so the check can still be set by message.
LRESULT CStartPageCheckbox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_active) {
        if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
            return 0;
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            RECT client;
            ::GetClientRect(m_hWnd, &client);
            UINT state = DFCS_BUTTONCHECK | DFCS_INACTIVE;
            if (::SendMessage(m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED)
                state |= DFCS_CHECKED;
            ::DrawFrameControl(dc, &client, DFC_BUTTON, state);
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
    }
    return CButton::WindowProc(message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(CStartPageEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CStartPageEdit::CStartPageEdit()
    : m_face(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))),
      m_window(::CreateSolidBrush(::GetSysColor(COLOR_WINDOW)))
{
}

CStartPageEdit::~CStartPageEdit()
{
    ::DeleteObject(m_face);
    ::DeleteObject(m_window);
}

void CStartPageEdit::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (m_hWnd != nullptr)
        Invalidate();
}

// While inactive, typing and pasting are dropped before the edit control sees them. Other messages
// pass, so the program can still set the text.
LRESULT CStartPageEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_active &&
        (message == WM_KEYDOWN || message == WM_CHAR || message == WM_RBUTTONDOWN || message == WM_PASTE))
        return 0;
    return CEdit::WindowProc(message, wParam, lParam);
}

// The window uses the returned brush after this call, so both brushes live as long as the object
// and are deleted only in its destructor. The text background colour has to match the brush, or
// the text would stand on a differently coloured strip.
HBRUSH CStartPageEdit::CtlColor(CDC* pDC, UINT)
{
    pDC->SetTextColor(::GetSysColor(m_active ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    pDC->SetBkColor(::GetSysColor(m_active ? COLOR_WINDOW : COLOR_BTNFACE));
    return m_active ? m_window : m_face;
}
