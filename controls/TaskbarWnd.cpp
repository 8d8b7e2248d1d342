/*
 * Shows small pop-ups that slide up in the bottom right corner, stay for a while and slide out
 * again, or fade when clicked. Show stores the texts and, for a hidden window, StartShow takes a
 * slot, computes the hidden and shown rectangles and starts a timer; OnTimer then leads from
 * sliding in through display to sliding out. Slots are shared by the process, so several pop-ups
 * stack upwards, while windows with m_second set take none. A pop-up made by ShowNew deletes
 * itself when it ends, so after Hide returns true the object must not be touched. The class
 * backgrounds should be set before Create, which takes the window size from them.
 */
#include "controls/TaskbarWnd.h"

#include "controls/HtmlDraw.h"
#include "controls/UiTimers.h"
#include "controls/WindowFade.h"
#include "framework/Dc.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Guards g_slots, in which a slot number counts as taken for as long as it is listed.
std::mutex g_slotsLock;
std::vector<int> g_slots; // the slots of the shown pop-ups

// Plain handles that are not deleted here. Every paint reads them, so the bitmaps must outlive the
// pop-ups that use them.
HBITMAP g_background = nullptr;
COLORREF g_backgroundColour = RGB(255, 255, 255);
HBITMAP g_backgroundV2 = nullptr;
COLORREF g_backgroundColourV2 = RGB(255, 255, 255);

constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr int kButtonSize = 30;
constexpr int kButtonGap = 10;

// A null handle or a failed query gives 0 by 0, which callers take as "no picture".
CSize BitmapSize(HBITMAP bitmap)
{
    BITMAP info{};
    if (bitmap == nullptr || !::GetObjectA(bitmap, sizeof info, &info))
        return CSize(0, 0);
    return CSize(info.bmWidth, info.bmHeight);
}

// A button's picture with its key colour in the button's face colour: a
// push button draws its picture as it is. The caller deletes the copy.
HBITMAP OnButtonFace(HBITMAP picture)
{
    const CSize size = BitmapSize(picture);
    if (size.cx <= 0 || size.cy <= 0)
        return nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC source = ::CreateCompatibleDC(screen), target = ::CreateCompatibleDC(screen);
    HBITMAP copy = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    if (copy != nullptr) {
        HGDIOBJ oldSource = ::SelectObject(source, picture), oldTarget = ::SelectObject(target, copy);
        // The face colour goes down first. The transparent copy then skips the magenta pixels, so
        // the face shows through there.
        RECT all{0, 0, size.cx, size.cy};
        ::FillRect(target, &all, ::GetSysColorBrush(COLOR_BTNFACE));
        ::TransparentBlt(target, 0, 0, size.cx, size.cy, source, 0, 0, size.cx, size.cy, kKeyColour);
        ::SelectObject(source, oldSource);
        ::SelectObject(target, oldTarget);
    }
    ::DeleteDC(source);
    ::DeleteDC(target);
    ::ReleaseDC(nullptr, screen);
    return copy;
}

} // namespace

BEGIN_MESSAGE_MAP(CTaskbarWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

void CTaskbarWnd::SetClassBackground(HBITMAP bitmap, COLORREF colour)
{
    g_background = bitmap;
    g_backgroundColour = colour;
}

CTaskbarWnd::CTaskbarWnd()
{
    // Looked up at run time. When the function is not found the pop-up still works, and
    // SetTransparency merely records the value.
    if (const HMODULE user = ::GetModuleHandleA("USER32.DLL"))
        m_setLayered = reinterpret_cast<SetLayeredFn>(
            reinterpret_cast<void*>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
}

CTaskbarWnd::~CTaskbarWnd()
{
    // Covers a pop-up deleted while shown, whose slot would otherwise stay taken. FreeSlot does
    // nothing when no slot is held.
    FreeSlot();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

void CTaskbarWnd::SetButtons(int count, const TButton* buttons)
{
    // The count is stored unclipped although at most three buttons are copied, so that Create can
    // still refuse a larger one.
    m_buttonCount = count;
    for (int i = 0; i < std::min(count, 3); ++i)
        m_buttons[i] = buttons[i];
}

bool CTaskbarWnd::Create(CWnd* parent)
{
    // checked before the window exists, so a refusal leaves nothing behind
    if (m_buttonCount > 3)
        throw "Too many buttons requested";
    m_parent = parent;
    const CSize picture = BitmapSize(m_second ? g_backgroundV2 : g_background);
    // The window is as large as its background picture, or 200 by 200 without one.
    m_size = picture.cx > 0 ? CRect(0, 0, picture.cx, picture.cy) : CRect(0, 0, 200, 200);
    // Created hidden and with no size; StartShow gives it both place and size. WS_EX_NOACTIVATE
    // keeps a click on it from taking the focus from the user's work.
    if (!CreateEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST,
                  AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)),
                  "", WS_POPUP, 0, 0, 0, 0, parent != nullptr ? parent->m_hWnd : nullptr, nullptr))
        return false;
    m_upperText = CreateHtmlText();
    m_lowerText = CreateHtmlText();
    // The layered style has to be set before an alpha value can be applied, and a layered window
    // is not drawn until it has one.
    if (m_setLayered != nullptr) {
        ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
        SetTransparency(0);
    }
    const int n = m_buttonCount;
    // Centres the row of buttons. Three of them take 3 * 30 + 2 * 10 = 110 pixels, so in a 200
    // pixel window they start at 45, 85 and 125.
    int left = m_size.Width() / 2 - (n * kButtonSize + (n - 1) * kButtonGap) / 2;
    const int top = m_size.Height() - 10 - kButtonSize;
    for (int i = 0; i < n; ++i) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        // The button does not own its picture, so the copy is kept in a member. Without a picture
        // the button shows its caption.
        m_buttonPictures[i].Reset(OnButtonFace(m_buttons[i].bitmap));
        if (m_buttonPictures[i])
            style |= BS_BITMAP;
        m_buttonWindows[i] = ::CreateWindowExA(
            0, "BUTTON", m_buttons[i].caption, style, left, top, kButtonSize, kButtonSize, m_hWnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)), nullptr, nullptr);
        if (m_buttonPictures[i])
            ::SendMessageA(m_buttonWindows[i], BM_SETIMAGE, IMAGE_BITMAP,
                           reinterpret_cast<LPARAM>(m_buttonPictures[i].Get()));
        left += kButtonSize + kButtonGap;
    }
    return true;
}

// Turns percent into alpha, where 0 is opaque: 0 gives 255 and 50 gives 128.
void CTaskbarWnd::SetTransparency(int percent)
{
    m_alpha = 255 - static_cast<int>(percent * 2.55);
    if (m_setLayered != nullptr && m_hWnd != nullptr)
        m_setLayered(m_hWnd, 0, static_cast<BYTE>(m_alpha), LWA_ALPHA);
}

void CTaskbarWnd::TakeSlot()
{
    if (m_second)
        return;
    std::lock_guard<std::mutex> lock(g_slotsLock);
    // A pop-up that already holds a slot keeps it.
    if (m_slot >= 0)
        return;
    // Takes the lowest free number: with 0 and 2 in use the result is 1, so gaps left by closed
    // pop-ups are filled first.
    int slot = 0;
    while (std::find(g_slots.begin(), g_slots.end(), slot) != g_slots.end())
        ++slot;
    g_slots.push_back(slot);
    m_slot = slot;
}

// Harmless to repeat: the slot becomes -1 after release, so Hide, the end of the slide and the
// destructor can each call it.
void CTaskbarWnd::FreeSlot()
{
    std::lock_guard<std::mutex> lock(g_slotsLock);
    if (m_slot < 0)
        return;
    g_slots.erase(std::remove(g_slots.begin(), g_slots.end(), m_slot), g_slots.end());
    m_slot = -1;
}

void CTaskbarWnd::Show(LPCSTR upper, LPCSTR lower)
{
    m_upper = upper != nullptr ? upper : "";
    m_lower = lower != nullptr ? lower : "";
    // a link clicked in an earlier text says nothing of this one
    m_linkClicked = false;
    // A pop-up already on screen keeps its place and its timers, and just gets the new text
    // painted.
    if (m_hWnd != nullptr && !IsWindowVisible())
        StartShow();
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void CTaskbarWnd::ShowText(LPCSTR text)
{
    Show(text, "");
}

void CTaskbarWnd::StartShow()
{
    TakeSlot();
    const int w = m_size.Width(), h = m_size.Height();
    // The hidden place lies just below the screen, the shown one inside the work area, which
    // leaves out the taskbar. On a 1920 by 1080 screen with a 40 pixel taskbar, a 200 by 200
    // pop-up moves from top 1080 to top 840.
    m_hidden =
        CRect(CPoint(::GetSystemMetrics(SM_CXSCREEN) - w, ::GetSystemMetrics(SM_CYSCREEN)), CSize(w, h));
    RECT work;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    m_shown = CRect(CPoint(work.right - w, work.bottom - h), CSize(w, h));
    // Each slot lifts the pop-up by one height: in the example above, slot 1 ends at top 640. The
    // offset uses this pop-up's own height.
    if (!m_keepInCorner && m_slot > 0)
        m_shown.OffsetRect(0, -m_slot * h);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_hidden.left, m_hidden.top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UiSetTimer(m_hWnd, kSlideIn, 25);
}

// Fades the window out, stops all three timers so that a later show starts afresh, and gives the
// slot back. True means the object has been deleted and the caller must return at once; false also
// covers a window that was not visible.
bool CTaskbarWnd::Hide()
{
    if (m_hWnd == nullptr || !IsWindowVisible())
        return false;
    FadeOutWindow(m_hWnd, 1500, 255);
    ShowWindow(SW_HIDE);
    UiKillTimer(m_hWnd, kSlideIn);
    UiKillTimer(m_hWnd, kSlideOut);
    UiKillTimer(m_hWnd, kDisplay);
    FreeSlot();
    return EndIfSelfDeleting();
}

// Works only for objects made with new, as ShowNew does. Nothing may touch a member after it
// returns true.
bool CTaskbarWnd::EndIfSelfDeleting()
{
    if (!m_selfDeleting)
        return false;
    DestroyWindow();
    delete this;
    return true;
}

// Nobody keeps the pointer: once shown, the pop-up frees itself through Hide or at the end of its
// slide.
void CTaskbarWnd::ShowNew(const TNewPopup& popup)
{
    auto* wnd = new CTaskbarWnd;
    wnd->m_selfDeleting = true;
    wnd->m_ownerWindow = popup.ownerWindow;
    wnd->m_ownerMessage = popup.ownerMessage;
    wnd->m_autoHide = popup.autoHide;
    wnd->SetButtons(popup.buttonCount, popup.buttons);
    bool created = false;
    try {
        created = wnd->Create(nullptr);
    } catch (...) {
        // Nothing has been shown yet, so the object cannot end itself and must be freed here
        // before the exception travels on.
        delete wnd;
        throw;
    }
    if (!created) {
        delete wnd;
        return;
    }
    wnd->ShowText(popup.text);
}

void CTaskbarWnd::SetCenterText(bool centre)
{
    if (centre == m_centerUpper)
        return;
    m_centerUpper = centre;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void CTaskbarWnd::SetCloseBox(bool show)
{
    if (show == m_closeBox)
        return;
    m_closeBox = show;
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

// Compares screen coordinates with the whole client rectangle, so the pointer also counts as
// inside while it is over a child button.
bool CTaskbarWnd::CursorInside() const
{
    POINT pt;
    if (!::GetCursorPos(&pt))
        return false;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return ::PtInRect(&client, pt) != FALSE;
}

void CTaskbarWnd::OnTimer(UINT_PTR id)
{
    const int travel = m_hidden.top - m_shown.top;
    // One twentieth of the way per 25 ms tick, and at least one pixel so that a short way still
    // ends. A way of 240 pixels gives steps of 12, about half a second in all.
    const int step = travel / 20 != 0 ? travel / 20 : 1;
    CRect r;
    GetWindowRect(&r);
    switch (id) {
    case kSlideIn: {
        // Opacity follows the distance covered: on a way from 1080 to 840, a top of 960 is halfway
        // and gives 50 percent. No distance at all counts as arrived.
        SetTransparency(100 - (travel != 0 ? (m_hidden.top - r.top) * 100 / travel : 100));
        r.OffsetRect(0, -step);
        if (r.top <= m_shown.top) {
            // The last step may overshoot, so the window is put exactly on its target.
            r = m_shown;
            UiKillTimer(m_hWnd, kSlideIn);
            // Without auto-hide no further timer starts, and the pop-up stays until something
            // hides it.
            if (m_autoHide)
                UiSetTimer(m_hWnd, kDisplay, 500);
            m_ticks = 0;
            SetTransparency(0);
        }
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    }
    case kDisplay:
        ++m_ticks;
        // Counted in half seconds: the slide out starts on tick 11, after about 5.5 seconds, or on
        // tick 121, about a minute, while the pointer is inside.
        if (m_ticks > (CursorInside() ? 120 : 10)) {
            UiKillTimer(m_hWnd, kDisplay);
            UiSetTimer(m_hWnd, kSlideOut, 25);
        }
        break;
    case kSlideOut:
        // m_ticks no longer grows here. A pop-up that left early can be held by hovering, while
        // one that used up its long limit leaves regardless.
        if (CursorInside() && m_ticks <= 120) {
            SetTransparency(0); // hovering holds a leaving pop-up
            break;
        }
        SetTransparency(100 - (travel != 0 ? (m_hidden.top - r.top) * 100 / travel : 0));
        r.OffsetRect(0, step);
        if (r.top >= m_hidden.top) {
            UiKillTimer(m_hWnd, kSlideOut);
            ShowWindow(SW_HIDE);
            FreeSlot();
            // Has to be the last step: the object may be gone, so the return skips the move below.
            EndIfSelfDeleting();
            return;
        }
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    default:
        CWnd::OnTimer(id);
        break;
    }
}

void CTaskbarWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const HBITMAP background = m_second ? g_backgroundV2 : g_background;
    const COLORREF colour = m_second ? g_backgroundColourV2 : g_backgroundColour;
    if (background != nullptr) {
        const CSize size = BitmapSize(background);
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        const HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(background));
        // The colour fills the whole client area first and shows wherever the picture has its key
        // colour.
        dc.FillSolidRect(&client, colour);
        ::TransparentBlt(dc.m_hDC, 0, 0, size.cx, size.cy, memory.m_hDC, 0, 0, size.cx, size.cy, kKeyColour);
        memory.SelectObject(old);
    } else {
        dc.FillSolidRect(&client, colour);
    }
    dc.SetBkMode(TRANSPARENT);
    const HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    CRect area = client;
    area.DeflateRect(10, 10);
    if (m_upperText) {
        // Both texts share the area inset by 10 pixels, the upper one at the top or centred, the
        // lower one at the bottom.
        CRect upper = area;
        m_upperText->DrawHtml(&dc, m_upper, upper, m_centerUpper ? DT_VCENTER : 0);
    }
    if (m_lowerText && !m_second) {
        CRect lower = area;
        m_lowerText->DrawHtml(&dc, m_lower, lower, DT_BOTTOM);
    }
    dc.SelectObject(oldFont);
    // The background has just been painted over the child buttons, so they are redrawn at once.
    for (HWND button : m_buttonWindows) {
        if (button != nullptr && ::IsWindowVisible(button))
            ::RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    if (m_closeBox) {
        // Painting also sets the rectangle the mouse handlers test against. In a 200 pixel wide
        // window the box spans 175 to 190 across and 10 to 25 down.
        m_closeRect = CRect(client.right - 10 - 15, client.top + 10, client.right - 10, client.top + 10 + 15);
        UINT state = DFCS_CAPTIONCLOSE;
        if (m_closePressed && m_closeHot)
            state |= DFCS_PUSHED;
        else if (m_closeHot)
            state |= DFCS_HOT;
        ::DrawFrameControl(dc.m_hDC, &m_closeRect, DFC_CAPTION, state);
    } else {
        // An empty rectangle contains no point, so the mouse handlers never find a hidden box.
        m_closeRect.SetRectEmpty();
    }
}

void CTaskbarWnd::OnMouseMove(UINT flags, CPoint point)
{
    const bool hot = m_closeRect.PtInRect(point) != FALSE;
    // Repaints the box only when the pointer enters or leaves it, not on every move.
    if (hot != m_closeHot) {
        m_closeHot = hot;
        ::InvalidateRect(m_hWnd, &m_closeRect, FALSE);
    }
    CWnd::OnMouseMove(flags, point);
}

BOOL CTaskbarWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    if ((m_upperText && m_upperText->FindLinkAt(pt) >= 0) ||
        (m_lowerText && m_lowerText->FindLinkAt(pt) >= 0) || m_closeRect.PtInRect(pt)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the handling; otherwise the default would put the arrow back.
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CTaskbarWnd::OpenFirstLowerLink()
{
    // A link the user has clicked in this text is already handled, so a later click on the body
    // opens nothing more.
    if (m_linkClicked)
        return;
    for (const THtmlPart& part :
         ParseHtmlParts(std::string_view(m_lower.GetString(), size_t(m_lower.GetLength())))) {
        if (part.link && !part.target.empty()) {
            CHtmlDraw::OpenLink(part.target.c_str());
            return;
        }
    }
}

void CTaskbarWnd::BodyClicked()
{
    if (m_services == nullptr)
        return;
    m_services->MarkLastShownMessageRead();
    m_services->UpdateLastShownHistoryEntry();
    m_services->ShowNewestHistoryEntry();
}

// Tests the close box first, then links in the upper and lower text; what remains is a click on
// the body. Pressing the close box only marks it, and the release decides.
void CTaskbarWnd::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_closeRect.PtInRect(point)) {
        m_closePressed = true;
        ::InvalidateRect(m_hWnd, &m_closeRect, FALSE);
        return;
    }
    if (m_upperText && m_upperText->HitTestLink(point, true))
        return;
    if (m_lowerText && m_lowerText->HitTestLink(point, true)) {
        m_linkClicked = true;
        return;
    }
    // The base handler comes before Hide, since the object may not exist afterwards.
    CWnd::OnLButtonDown(flags, point);
    if (Hide())
        return; // a self-deleting pop-up is gone
    OpenFirstLowerLink();
    if (m_bodyClick)
        m_bodyClick(true);
    BodyClicked();
}

void CTaskbarWnd::OnRButtonDown(UINT flags, CPoint point)
{
    if (Hide())
        return;
    OpenFirstLowerLink();
    if (m_bodyClick)
        m_bodyClick(false);
    BodyClicked();
    // Reached only when the object survived Hide, so the base call is valid here.
    CWnd::OnRButtonDown(flags, point);
}

void CTaskbarWnd::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_closePressed) {
        // Closes only if the button is released over the box; moving off it first cancels the
        // click.
        if (m_closeHot && Hide())
            return;
        m_closePressed = false;
        ::InvalidateRect(m_hWnd, &m_closeRect, FALSE);
    }
    CWnd::OnLButtonUp(flags, point);
}

BOOL CTaskbarWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= kFirstButtonId && id <= kFirstButtonId + 3) {
        const int index = static_cast<int>(id - kFirstButtonId);
        // The pointer sent along refers to this object's own array, so the receiver may use it
        // only during the call.
        if (index < 3 && m_ownerWindow != nullptr)
            ::SendMessageA(m_ownerWindow, m_ownerMessage, static_cast<WPARAM>(m_buttons[index].identifier),
                           reinterpret_cast<LPARAM>(&m_buttons[index]));
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

// --- the second kind

BEGIN_MESSAGE_MAP(CTaskbarWndV2, CTaskbarWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

void CTaskbarWndV2::SetClassBackground(HBITMAP bitmap, COLORREF colour)
{
    g_backgroundV2 = bitmap;
    g_backgroundColourV2 = colour;
}

bool CTaskbarWndV2::Create(CWnd* parent, HWND ownerWindow, UINT ownerMessage)
{
    SetOwner(ownerWindow, ownerMessage);
    return CTaskbarWnd::Create(parent);
}

void CTaskbarWndV2::ShowText(LPCSTR text)
{
    // Closing by the box leaves both flags set, and without this reset the next showing would
    // start with a pressed box.
    m_closePressed = false;
    m_closeHot = false;
    CTaskbarWnd::ShowText(text);
}

// Drops the base result, so callers go on using the object afterwards. An instance must therefore
// not be marked self-deleting.
bool CTaskbarWndV2::Hide()
{
    CTaskbarWnd::Hide();
    return false;
}

void CTaskbarWndV2::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_closeRect.PtInRect(point)) {
        m_closePressed = true;
        ::InvalidateRect(m_hWnd, &m_closeRect, FALSE);
        return;
    }
    // The link result is not used, and the base class is passed over, so pressing on the body
    // neither hides the pop-up nor opens history.
    if (m_upperText)
        m_upperText->HitTestLink(point, true);
    CWnd::OnLButtonDown(flags, point);
}

void CTaskbarWndV2::OnLButtonUp(UINT flags, CPoint point)
{
    // A press and release on the box hides the pop-up and sends 1 to the owner. A press dragged
    // off the box is cancelled without a message, and a release on the body sends 0.
    if (m_closePressed && m_closeHot) {
        Hide();
        if (m_ownerWindow != nullptr)
            ::SendMessageA(m_ownerWindow, m_ownerMessage, 1, 0);
    } else if (m_closePressed) {
        m_closePressed = false;
        ::InvalidateRect(m_hWnd, &m_closeRect, FALSE);
    } else if (!m_closeHot && m_ownerWindow != nullptr) {
        ::SendMessageA(m_ownerWindow, m_ownerMessage, 0, 0);
    }
    CWnd::OnLButtonUp(flags, point);
}

void CTaskbarWndV2::OnRButtonDown(UINT flags, CPoint point)
{
    // Calls CWnd directly, so a right click does not hide this kind of pop-up.
    CWnd::OnRButtonDown(flags, point);
}
