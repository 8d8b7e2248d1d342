/*
 * Shows a speech-balloon popup with an optional icon, title, close button and HTML text, fades it
 * in, and fades it out again on a timeout, click, key press or mouse movement. Create prepares
 * fonts and window, Layout measures with the same drawing methods that later paint, and the
 * outline region it builds is what WM_NCPAINT fills. After that, timers drive everything: most
 * ways of closing lead to StartFadeOut, and the last fade tick destroys the window. The list of
 * balloons that close on a key and its keyboard hook are shared by all balloons and guarded by one
 * mutex. Fonts and the icon copy belong to the balloon.
 */
#include "controls/BalloonHelp.h"

#include "controls/UiTimers.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/WinThread.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

BEGIN_MESSAGE_MAP(CBalloonHelp, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

const char kClassName[] = "BalloonHelpClass";

// Both settings must be on. The fade setting is asked for only when tooltip animation is on, and a
// failed query leaves FALSE, which counts as no fading.
bool SystemAllowsFading()
{
    BOOL animation = FALSE, fade = FALSE;
    ::SystemParametersInfoA(SPI_GETTOOLTIPANIMATION, 0, &animation, 0);
    if (animation)
        ::SystemParametersInfoA(SPI_GETTOOLTIPFADE, 0, &fade, 0);
    return animation && fade;
}

// Create asks through this pointer, so SetFadeQuery can replace the system's answer; passing null
// there restores it.
bool (*g_fadeQuery)() = &SystemAllowsFading;

// The balloons that close on a key press, and the hook that closes them.
std::mutex g_keyMutex;
// A balloon is in this list from Create until a key press or its own destruction takes it out.
// Read and change it only while holding g_keyMutex.
std::vector<HWND> g_keyClose;
HHOOK g_keyHook = nullptr;

bool RegisterBalloonClass()
{
    // Only success is remembered, so after a failure the next balloon tries again.
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSA wc{};
    wc.style = CS_DROPSHADOW | CS_SAVEBITS | CS_DBLCLKS;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    // A class that already exists is as good as a new one. If registration fails otherwise, it is
    // tried once more without the drop shadow, in case the system does not accept that style.
    registered = ::RegisterClassA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) {
        wc.style &= ~CS_DROPSHADOW;
        registered = ::RegisterClassA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    return registered;
}

CRect DesktopRect()
{
    RECT r;
    ::GetWindowRect(::GetDesktopWindow(), &r);
    return CRect(r);
}

// Returns a new font that the caller owns, or null when it cannot be created.
CFont* CopyFont(const LOGFONTA& lf)
{
    CFont* font = new CFont;
    if (!font->CreateFontIndirect(&lf)) {
        delete font;
        return nullptr;
    }
    return font;
}

} // namespace

CBalloonHelp::CBalloonHelp()
    : m_background(::GetSysColor(COLOR_INFOBK)), m_foreground(::GetSysColor(COLOR_INFOTEXT))
{
    // The function is looked up at run time. While m_setLayered is null the balloon neither fades
    // nor uses a key colour, and Layout cuts the outline with a window region instead.
    if (const HMODULE user = ::GetModuleHandleA("USER32.DLL"))
        m_setLayered = reinterpret_cast<SetLayeredFn>(
            reinterpret_cast<void*>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
}

CBalloonHelp::~CBalloonHelp()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
    delete m_titleFont;
    delete m_contentFont;
    if (m_icon != nullptr)
        ::DestroyIcon(m_icon);
    if (m_outline != nullptr)
        ::DeleteObject(m_outline);
}

// Flips the lowest bit of red and blue: background RGB(255, 255, 225) gives the key RGB(254, 255,
// 224). The two always differ, so the background itself is never cut out as transparent.
COLORREF CBalloonHelp::KeyColour() const
{
    // one step off the background: where the key is not honoured, the
    // corners pass for the balloon's own background
    return m_background ^ RGB(1, 0, 1);
}

void CBalloonHelp::SetFadeQuery(bool (*query)())
{
    g_fadeQuery = query != nullptr ? query : &SystemAllowsFading;
}

size_t CBalloonHelp::KeyCloseCount()
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_keyClose.size();
}

bool CBalloonHelp::KeyHookInstalled()
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_keyHook != nullptr;
}

// Makes a balloon that no caller has to free: kDeleteThisOnClose lets PostNcDestroy delete it
// after the window is gone. The returned handle is therefore the only thing to keep, and it is
// null on failure.
HWND CBalloonHelp::LaunchBalloon(const char* title, const char* content, CPoint anchor, const char* iconName,
                                 unsigned options, CWnd* parent, const char* url, unsigned timeoutMs,
                                 UINT notifyMessage)
{
    auto* balloon = new CBalloonHelp;
    HICON icon = nullptr;
    // A shared icon must not be destroyed by its user. That holds here because SetIcon keeps and
    // later destroys a copy of its own.
    if (iconName != nullptr)
        icon = static_cast<HICON>(::LoadImageA(nullptr, iconName, IMAGE_ICON, 16, 16, LR_SHARED));
    balloon->SetNotifyMessage(notifyMessage);
    if (!balloon->Create(title, content, anchor, options | kDeleteThisOnClose, parent, url, timeoutMs,
                         icon)) {
        delete balloon;
        return nullptr;
    }
    return balloon->m_hWnd;
}

// Creates and shows the balloon, or returns false when there is no parent, font, class or window.
// Null texts count as empty. Fonts or an icon set beforehand are kept unless an icon is passed.
bool CBalloonHelp::Create(const char* title, const char* content, CPoint anchor, unsigned options,
                          CWnd* parent, const char* url, unsigned timeoutMs, HICON icon)
{
    m_text = content != nullptr ? content : "";
    m_anchor = anchor;
    m_options = options;
    m_url = url != nullptr ? url : "";
    m_timeout = timeoutMs;
    if (icon != nullptr)
        SetIcon(icon);
    // The parent becomes the owner of the popup, which is also the window that OnLButtonUp
    // notifies.
    m_parent = parent != nullptr ? parent : AfxGetMainWnd();
    if (m_parent == nullptr)
        return false;
    if (m_contentFont == nullptr) {
        LOGFONTA lf{};
        ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        m_contentFont = CopyFont(lf);
        if (m_contentFont == nullptr)
            return false;
    }
    // Derived from the content font in bold, so the content font must be ready first. A content
    // font set later does not change the title font.
    if (m_titleFont == nullptr) {
        LOGFONTA lf{};
        m_contentFont->GetLogFont(&lf);
        lf.lfWeight = FW_BOLD;
        m_titleFont = CopyFont(lf);
        if (m_titleFont == nullptr)
            return false;
    }
    if (!RegisterBalloonClass())
        return false;
    // Without fading the timers still run, but the first tick of each fade goes straight to its
    // end.
    if (!g_fadeQuery() || m_setLayered == nullptr)
        m_options |= kDisableFadeIn | kDisableFadeOut;
    const DWORD exStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | ((m_options & kShowTopmost) ? WS_EX_TOPMOST : 0);
    // The 10 by 10 size is a placeholder; Layout gives the window its real place and size once the
    // text can be measured.
    if (!CreateEx(exStyle, kClassName, title != nullptr ? title : "", WS_POPUP, 0, 0, 10, 10,
                  m_parent->m_hWnd, nullptr))
        return false;
    m_content.SetFont(static_cast<HFONT>(m_contentFont->m_hObject));
    Layout();
    // Starts almost invisible. Each tick adds 25, so ten ticks bring 5 to 255 and the eleventh
    // ends the fade.
    m_alpha = 5;
    ApplyAlpha();
    UiSetTimer(m_hWnd, kFadeInTimer, 25);
    if (m_options & kCloseOnMouseMove) {
        // The start point is taken after Layout because client coordinates depend on where the
        // window finally stands.
        POINT pt;
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        m_mouseStart = pt;
        UiSetTimer(m_hWnd, kMouseTimer, 100);
    }
    if (m_options & kCloseOnKeyDown) {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        g_keyClose.push_back(m_hWnd);
        // One hook, for this thread's keyboard messages, serves the whole list; OnDestroy removes
        // it when the list is empty.
        if (g_keyHook == nullptr)
            g_keyHook = ::SetWindowsHookExA(WH_KEYBOARD, &KeyHook, nullptr, ::GetCurrentThreadId());
    }
    // Shown without activation, so the keyboard focus stays where the user is typing.
    ShowWindow(SW_SHOWNOACTIVATE);
    return true;
}

// Takes ownership of the font and deletes the former one, so the argument must be a heap object
// other than the font already held.
void CBalloonHelp::SetTitleFont(CFont* font)
{
    delete std::exchange(m_titleFont, font);
    if (m_hWnd != nullptr)
        Layout();
}

void CBalloonHelp::SetContentFont(CFont* font)
{
    delete std::exchange(m_contentFont, font);
    // m_content was given the handle of the font just deleted, so it must get the new one before
    // the next measuring.
    if (m_contentFont != nullptr)
        m_content.SetFont(static_cast<HFONT>(m_contentFont->m_hObject));
    if (m_hWnd != nullptr)
        Layout();
}

// Keeps a copy, so the caller still owns the icon passed in. Null removes the icon and sets its
// size to 0 by 0.
void CBalloonHelp::SetIcon(HICON icon)
{
    if (m_icon != nullptr)
        ::DestroyIcon(m_icon);
    m_icon = icon != nullptr ? ::CopyIcon(icon) : nullptr;
    m_iconSize = CSize(0, 0);
    ICONINFO info{};
    if (m_icon != nullptr && ::GetIconInfo(m_icon, &info)) {
        BITMAP bm{};
        ::GetObjectA(info.hbmMask, sizeof(bm), &bm);
        // An icon without a colour bitmap stores two masks one above the other, so its mask is
        // twice as high: 16 by 32 means a 16 by 16 icon. GetIconInfo hands out new bitmaps, which
        // are deleted here.
        m_iconSize = CSize(bm.bmWidth, info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2);
        ::DeleteObject(info.hbmMask);
        if (info.hbmColor != nullptr)
            ::DeleteObject(info.hbmColor);
    }
    if (m_hWnd != nullptr)
        Layout();
}

namespace {

CSize BitmapSize(HBITMAP bitmap)
{
    BITMAP bm{};
    if (bitmap == nullptr || ::GetObjectA(bitmap, sizeof(bm), &bm) == 0)
        return CSize(0, 0);
    return CSize(bm.bmWidth, bm.bmHeight);
}

} // namespace

// Pixels of the mask colour become transparent by way of a temporary image list. If any step fails
// the icon stays null and SetIcon removes the present one. The icon made here is destroyed
// afterwards because SetIcon has copied it.
void CBalloonHelp::SetIconFromBitmap(HBITMAP bitmap, COLORREF mask)
{
    const CSize size = BitmapSize(bitmap);
    HICON icon = nullptr;
    if (size.cx > 0 && size.cy > 0) {
        const HIMAGELIST list = ::ImageList_Create(size.cx, size.cy, ILC_COLOR24 | ILC_MASK, 1, 0);
        if (list != nullptr && ::ImageList_AddMasked(list, bitmap, mask) >= 0)
            icon = ::ImageList_GetIcon(list, 0, ILD_NORMAL);
        if (list != nullptr)
            ::ImageList_Destroy(list);
    }
    SetIcon(icon);
    if (icon != nullptr)
        ::DestroyIcon(icon);
}

void CBalloonHelp::SetIconFromBitmaps(HBITMAP colour, HBITMAP mask)
{
    HICON icon = nullptr;
    if (colour != nullptr && mask != nullptr) {
        // TRUE asks for an icon rather than a cursor, and the hot spot is then ignored. The system
        // copies both bitmaps, so they remain the caller's.
        ICONINFO info{TRUE, 0, 0, mask, colour};
        icon = ::CreateIconIndirect(&info);
    }
    SetIcon(icon);
    if (icon != nullptr)
        ::DestroyIcon(icon);
}

void CBalloonHelp::SetIconFromImageList(CImageList* list, int index)
{
    HICON icon = nullptr;
    // An index outside the list gives no icon, which removes the present one.
    if (list != nullptr && list->m_hImageList != nullptr && index >= 0 &&
        index < ::ImageList_GetImageCount(list->m_hImageList))
        icon = ::ImageList_GetIcon(list->m_hImageList, index, ILD_NORMAL);
    SetIcon(icon);
    if (icon != nullptr)
        ::DestroyIcon(icon);
}

void CBalloonHelp::SetAnchorPoint(int x, int y)
{
    m_anchor = CPoint(x, y);
    if (m_hWnd != nullptr)
        Layout();
}

// The title is kept as the window text, not in a member, so before Create there is nowhere to put
// it and the call does nothing.
void CBalloonHelp::SetTitle(const char* title)
{
    if (m_hWnd == nullptr)
        return;
    SetWindowText(title != nullptr ? title : "");
    Layout();
}

void CBalloonHelp::SetContent(const char* content)
{
    m_text = content != nullptr ? content : "";
    if (m_hWnd != nullptr)
        Layout();
}

// On an existing window the time starts now; 0 stops it and leaves the balloon open. Before Create
// the value is only stored, and the end of the fade-in starts the timer.
void CBalloonHelp::SetTimeout(unsigned ms)
{
    m_timeout = ms;
    if (m_hWnd == nullptr)
        return;
    if (ms != 0)
        UiSetTimer(m_hWnd, kTimeoutTimer, ms);
    else
        UiKillTimer(m_hWnd, kTimeoutTimer);
}

void CBalloonHelp::SetForegroundColor(COLORREF colour)
{
    m_foreground = colour;
    if (m_hWnd != nullptr)
        RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CBalloonHelp::SetBackgroundColor(COLORREF colour)
{
    m_background = colour;
    ApplyAlpha(); // the key follows the background
    if (m_hWnd != nullptr)
        RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Measures the icon, close button and title in one row, and paints them too when draw is true, so
// both uses share the same arithmetic. Example: icon 16, gap 8, button 16, gap 8 and a title of
// 100 give a width of 148; the height is that of the tallest part.
CSize CBalloonHelp::DrawHeader(CDC* dc, bool draw)
{
    CSize size(0, 0);
    CRect area;
    GetClientRect(&area);
    if (m_icon != nullptr) {
        size.cx += m_iconSize.cx;
        size.cy = std::max<int>(size.cy, m_iconSize.cy);
        if (draw) {
            dc->FillSolidRect(CRect(area.left, area.top, area.left + m_iconSize.cx, area.top + m_iconSize.cy),
                              m_background);
            ::DrawIconEx(dc->m_hDC, area.left, area.top, m_icon, m_iconSize.cx, m_iconSize.cy, 0, nullptr,
                         DI_NORMAL);
        }
        area.left += m_iconSize.cx;
    }
    // Set again on each call. Without the button it stays empty, so no point is ever inside it.
    m_closeRect = CRect(0, 0, 0, 0);
    if (m_options & kShowCloseButton) {
        if (size.cx > 0)
            size.cx += 8;
        size.cx += 16;
        size.cy = std::max<int>(size.cy, 16);
        m_closeRect = CRect(area.right - 16, area.top, area.right, area.top + 16);
        if (draw)
            DrawCloseButton(dc);
        area.right -= 16;
    }
    CString title;
    GetWindowText(title);
    if (!title.IsEmpty()) {
        const HGDIOBJ old = ::SelectObject(dc->m_hDC, m_titleFont->m_hObject);
        if (size.cx > 0)
            size.cx += 8;
        RECT r{0, 0, 0, 0};
        ::DrawTextA(dc->m_hDC, title, title.GetLength(), &r,
                    DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
        size.cx += r.right - r.left;
        size.cy = std::max<int>(size.cy, r.bottom - r.top);
        if (draw) {
            ::SetBkMode(dc->m_hDC, TRANSPARENT);
            ::SetTextColor(dc->m_hDC, m_foreground);
            // The title is centred in what the icon and the button have left free.
            RECT a = area;
            ::DrawTextA(dc->m_hDC, title, title.GetLength(), &a,
                        DT_CENTER | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
        }
        ::SelectObject(dc->m_hDC, old);
    }
    return size;
}

// Returns the measured size whether or not it paints; top is where the text begins. Empty text
// takes no room.
CSize CBalloonHelp::DrawContent(CDC* dc, int top, bool draw)
{
    if (m_text.IsEmpty())
        return CSize(0, 0);
    const CRect desktop = DesktopRect();
    // content wraps at half the screen's width
    CRect area(0, top, desktop.Width() - desktop.Width() / 2, top);
    const HGDIOBJ old = ::SelectObject(dc->m_hDC, m_contentFont->m_hObject);
    m_content.DrawHtml(dc, m_text, area, DT_CALCRECT);
    if (draw) {
        ::SetBkMode(dc->m_hDC, TRANSPARENT);
        ::SetTextColor(dc->m_hDC, m_foreground);
        // Painting gets a copy, so the size returned is the measured one whatever the second call
        // does to its rectangle.
        CRect drawn = area;
        m_content.DrawHtml(dc, m_text, drawn, 0);
    }
    ::SelectObject(dc->m_hDC, old);
    return area.Size();
}

// Recomputes size, position and outline from the present text, icon, fonts and anchor. It needs an
// existing window and both fonts, which is why the setters call it only once m_hWnd is set.
void CBalloonHelp::Layout()
{
    CClientDC dc(this);
    const CSize header = DrawHeader(&dc, false);
    const CSize content = DrawContent(&dc, header.cy + 8, false);
    const CSize client(std::max(header.cx, content.cx), header.cy + content.cy + 8);
    // These margins must match WM_NCCALCSIZE: 8 on the left and right make 16, and 8 above, 8
    // below and the extra 20 make 36. A client area of 200 by 64 needs a window of 216 by 100.
    const CSize window(client.cx + 16, client.cy + 36);
    m_shape = BalloonShapeFor(m_anchor, window, DesktopRect());
    SetWindowPos(nullptr, m_shape.origin.x, m_shape.origin.y, window.cx, window.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    const HRGN stem = ::CreatePolygonRgn(m_shape.stem, 3, ALTERNATE);
    const HRGN box = ::CreateRoundRectRgn(m_shape.box.left, m_shape.box.top, m_shape.box.right,
                                          m_shape.box.bottom, 24, 24);
    const HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ::CombineRgn(region, stem, box, RGN_OR);
    ::DeleteObject(stem);
    ::DeleteObject(box);
    if (m_outline != nullptr && ::EqualRgn(m_outline, region)) {
        ::DeleteObject(region);
        return;
    }
    if (m_outline != nullptr)
        ::DeleteObject(m_outline);
    // The balloon keeps this region for painting and for the comparison on the next call; the
    // destructor frees the last one.
    m_outline = region;
    // A layered window does not keep a window region on every system (its
    // corners come out black): there the key colour cuts the outline.
    if (m_setLayered == nullptr) {
        // SetWindowRgn takes its region over, so it gets a copy and m_outline stays with the
        // balloon.
        const HRGN cut = ::CreateRectRgn(0, 0, 0, 0);
        ::CombineRgn(cut, region, nullptr, RGN_COPY);
        ::SetWindowRgn(m_hWnd, cut, FALSE); // the window owns it now
    }
    RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CBalloonHelp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCALCSIZE) {
        auto* r = reinterpret_cast<RECT*>(lParam); // the first rectangle in both forms
        // This bit decides on which side the extra 20 pixels go: below the client area when set,
        // above it when clear.
        const bool lower = (m_shape.quadrant & 2) != 0;
        r->left += 8;
        // Keeps the client area from turning inside out in a tiny window: at the initial width of
        // 10, left becomes 8 and right would be 2, so right becomes 8 as well.
        r->right = std::max(r->left, r->right - 8);
        r->top += 8 + (lower ? 0 : 20);
        r->bottom = std::max(r->top, r->bottom - 8 - (lower ? 20 : 0));
        return 0;
    }
    if (message == WM_NCPAINT) {
        const HDC dc = ::GetWindowDC(m_hWnd);
        CRect window, client;
        GetWindowRect(&window);
        GetClientRect(&client);
        ClientToScreen(&client);
        // A window DC has its origin at the window's corner, so the client rectangle is moved from
        // screen to window coordinates. It is then left out of the clip, because OnPaint and
        // OnEraseBkgnd fill it.
        client.OffsetRect(-window.left, -window.top);
        ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        RECT all{0, 0, window.Width(), window.Height()};
        // First the whole frame gets the key colour, then the clip is narrowed to the outline and
        // the background goes in. What keeps the key colour is transparent in a layered window, so
        // this order shapes the balloon.
        const HBRUSH key = ::CreateSolidBrush(KeyColour());
        ::FillRect(dc, &all, key);
        ::DeleteObject(key);
        const HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        if (m_outline != nullptr)
            ::ExtSelectClipRgn(dc, m_outline, RGN_AND);
        const HBRUSH back = ::CreateSolidBrush(m_background);
        ::FillRect(dc, &all, back);
        ::DeleteObject(back);
        if (m_outline != nullptr && ::CombineRgn(region, m_outline, nullptr, RGN_COPY) != ERROR) {
            if (m_options & kShowInnerShadow) {
                auto tint = [](COLORREF c, auto f) {
                    return RGB(f(GetRValue(c)), f(GetGValue(c)), f(GetBValue(c)));
                };
                // Lighter than the background: a part of 0 becomes 170, and 255 stays 255.
                const COLORREF light = tint(m_background, [](int v) { return v / 3 + 170; });
                const COLORREF fg = m_foreground, bg = m_background;
                // Two parts background to one part foreground: black on white gives 170. Dividing
                // before multiplying keeps the numbers small and rounds down.
                const COLORREF dark = RGB(GetRValue(fg) / 3 + (GetRValue(bg) / 3) * 2,
                                          GetGValue(fg) / 3 + (GetGValue(bg) / 3) * 2,
                                          GetBValue(fg) / 3 + (GetBValue(bg) / 3) * 2);
                // The outline is framed lightly one pixel to the lower right, then darkly one
                // pixel to the upper left, and moved back. Inside the clip this leaves a light
                // upper left edge and a dark lower right one.
                const HBRUSH lb = ::CreateSolidBrush(light), db = ::CreateSolidBrush(dark);
                ::OffsetRgn(region, 1, 1);
                ::FrameRgn(dc, region, lb, 2, 2);
                ::OffsetRgn(region, -2, -2);
                ::FrameRgn(dc, region, db, 2, 2);
                ::OffsetRgn(region, 1, 1);
                ::DeleteObject(lb);
                ::DeleteObject(db);
            }
            // Drawn last, so that it covers the shadow frames along the very edge.
            const HBRUSH outline = ::CreateSolidBrush(m_foreground);
            ::FrameRgn(dc, region, outline, 1, 1);
            ::DeleteObject(outline);
        }
        ::DeleteObject(region);
        ::ReleaseDC(m_hWnd, dc);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CBalloonHelp::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, m_background);
    return TRUE;
}

void CBalloonHelp::OnPaint()
{
    CPaintDC dc(this);
    // The content starts 8 pixels below the header, the same distance Layout measured with; change
    // both together.
    const CSize header = DrawHeader(&dc, true);
    DrawContent(&dc, header.cy + 8, true);
}

void CBalloonHelp::DrawCloseButton(CDC* dc)
{
    RECT r = m_closeRect;
    const UINT state = m_closeState != 0 ? (m_closeState & ~0x0200u) : DFCS_FLAT;
    ::DrawFrameControl(dc->m_hDC, &r, DFC_CAPTION, DFCS_CAPTIONCLOSE | state);
}

// Sets opacity and key colour in one call, so it is also needed when just the background changes.
// Does nothing before the window exists or where layering is missing.
void CBalloonHelp::ApplyAlpha()
{
    if (m_setLayered != nullptr && m_hWnd != nullptr)
        m_setLayered(m_hWnd, KeyColour(), static_cast<BYTE>(std::clamp(m_alpha, 0, 255)),
                     LWA_ALPHA | LWA_COLORKEY);
}

void CBalloonHelp::StartFadeOut()
{
    // Below 255 on purpose or not, this value also stops OnMouseMove from starting the fade again,
    // as that asks for exactly 255.
    m_alpha = 250;
    UiSetTimer(m_hWnd, kFadeOutTimer, 25);
}

void CBalloonHelp::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kFadeInTimer:
        m_alpha += 25;
        // At exactly 255 the timer runs once more; the next tick gives 280, which is set back to
        // 255. Only then does the display time begin, so the fade-in is not counted in it.
        if (m_alpha >= 256 || (m_options & kDisableFadeIn)) {
            m_alpha = 255;
            UiKillTimer(m_hWnd, kFadeInTimer);
            if (m_timeout != 0)
                UiSetTimer(m_hWnd, kTimeoutTimer, m_timeout);
        }
        ApplyAlpha();
        break;
    case kFadeOutTimer:
        // A balloon may be closed while still fading in; without this the two timers would pull
        // the opacity in opposite directions.
        UiKillTimer(m_hWnd, kFadeInTimer);
        m_alpha -= 25;
        if (m_alpha < 0 || (m_options & kDisableFadeOut)) {
            m_alpha = 0;
            UiKillTimer(m_hWnd, kFadeOutTimer);
            DestroyWindow();
            // Returns at once, because destroying the window may have deleted this object in
            // PostNcDestroy.
            return;
        }
        ApplyAlpha();
        break;
    case kTimeoutTimer:
        UiKillTimer(m_hWnd, kTimeoutTimer);
        StartFadeOut();
        break;
    case kMouseTimer: {
        // The timer is used for one shot. It feeds the real cursor position to OnMouseMove, since
        // the window gets no mouse messages once the cursor has left it.
        UiKillTimer(m_hWnd, kMouseTimer);
        POINT pt;
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        OnMouseMove(0, pt);
        break;
    }
    default:
        CWnd::OnTimer(id);
    }
}

BOOL CBalloonHelp::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return TRUE;
}

void CBalloonHelp::OnMouseMove(UINT flags, CPoint point)
{
    if (m_options & kShowCloseButton) {
        const bool pressed = (m_closeState & 0x0200) != 0;
        UINT state = DFCS_FLAT;
        if (m_closeRect.PtInRect(point)) {
            // Bit 0x0200 records that the press began on the button. It is kept while the mouse is
            // dragged off and back, so OnLButtonUp still knows about it.
            state = pressed ? (DFCS_HOT | DFCS_PUSHED | 0x0200) : DFCS_HOT;
            // Looks again in half a second, so that the highlight goes away after the cursor has
            // left the balloon.
            UiSetTimer(m_hWnd, kMouseTimer, 500);
        } else if (pressed) {
            state = DFCS_FLAT | 0x0200;
        }
        if (state != m_closeState) {
            m_closeState = state;
            CClientDC dc(this);
            DrawCloseButton(&dc);
        }
    }
    if ((m_options & kCloseOnMouseMove) && m_alpha == 255) {
        // Either direction alone is enough. With a tolerance of 4, a move from x 10 to 14 keeps
        // the balloon and one to 15 closes it.
        if (std::abs(point.x - m_mouseStart.x) > m_tolerance ||
            std::abs(point.y - m_mouseStart.y) > m_tolerance)
            StartFadeOut();
        else
            UiSetTimer(m_hWnd, kMouseTimer, 100);
    }
    CWnd::OnMouseMove(flags, point);
}

void CBalloonHelp::OnLButtonDown(UINT flags, CPoint point)
{
    if ((m_options & kShowCloseButton) && m_closeRect.PtInRect(point)) {
        m_closeState = DFCS_HOT | DFCS_PUSHED | 0x0200;
        // Capture makes the release arrive here even if the mouse is let go outside the balloon.
        SetCapture();
        CClientDC dc(this);
        DrawCloseButton(&dc);
    }
    CWnd::OnLButtonDown(flags, point);
}

// One release does one thing, tried in this order: the close button, a link in the text, closing
// on click, then the balloon's own address.
void CBalloonHelp::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_closeState & 0x0200) {
        ::ReleaseCapture();
        m_closeState &= ~0x0200u;
        // Letting go away from the button cancels the press, and the release is not passed on to
        // the later cases.
        if (m_closeRect.PtInRect(point))
            StartFadeOut();
        return;
    }
    if (m_content.FindLinkAt(point, nullptr)) {
        ::ReleaseCapture();
        m_content.HitTestLink(point, true);
        return;
    }
    if (m_options & kCloseOnLButtonUp) {
        ::ReleaseCapture();
        StartFadeOut();
        // The owner can still be asked for here, as StartFadeOut only sets a timer and the window
        // lives until a later tick.
        const HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
        if (m_notify != 0 && owner != nullptr)
            ::SendMessageA(owner, m_notify, WM_LBUTTONUP, 0);
        return;
    }
    if (!m_url.IsEmpty()) {
        StartFadeOut();
        OpenExternalLink(m_url, false, SW_SHOWNORMAL);
        return;
    }
    CWnd::OnLButtonUp(flags, point);
}

void CBalloonHelp::OnRButtonUp(UINT flags, CPoint point)
{
    if (m_options & kCloseOnRButtonUp) {
        ::ReleaseCapture();
        StartFadeOut();
        return;
    }
    CWnd::OnRButtonUp(flags, point);
}

// A close request fades the balloon out instead of destroying it at once; the key hook relies on
// this by posting WM_CLOSE.
void CBalloonHelp::OnClose()
{
    StartFadeOut();
}

LRESULT CALLBACK CBalloonHelp::KeyHook(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook;
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        hook = g_keyHook;
        // Bit 31 of lParam is clear for a key going down, so releasing a key closes nothing.
        if (code == HC_ACTION && (static_cast<DWORD>(lParam) & 0x80000000u) == 0) {
            // Posted, not sent: the closing runs later, outside this lock, which OnDestroy also
            // takes. Clearing the list means a balloon is asked once, even if more keys follow
            // during its fade.
            for (HWND balloon : g_keyClose)
                ::PostMessageA(balloon, WM_CLOSE, 0, 0);
            g_keyClose.clear();
        }
    }
    // Called after the lock is released, so that other hooks do not run while the mutex is held.
    // The key itself always goes on to its window.
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

void CBalloonHelp::OnDestroy()
{
    for (UINT_PTR id : {kFadeInTimer, kFadeOutTimer, kTimeoutTimer, kMouseTimer})
        UiKillTimer(m_hWnd, id);
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        // Takes out a balloon that closed for another reason, so that no message goes to a dead
        // handle. An already emptied list is fine, and then the hook is removed as well.
        g_keyClose.erase(std::remove(g_keyClose.begin(), g_keyClose.end(), m_hWnd), g_keyClose.end());
        if (g_keyClose.empty() && g_keyHook != nullptr) {
            ::UnhookWindowsHookEx(g_keyHook);
            g_keyHook = nullptr;
        }
    }
    CWnd::OnDestroy();
}

// The last call a window makes on its object, so deleting is possible here and nothing may touch
// the object afterwards. Without the option the creator keeps ownership.
void CBalloonHelp::PostNcDestroy()
{
    if (m_options & kDeleteThisOnClose)
        delete this;
}
