/*
 * Shows a start-up picture in a window on its own thread while the starting thread drives it by
 * window messages. A Show call hands a configured CSplashThread to Start, which resumes it and
 * waits for m_ready; InitInstance creates the window, stores its handle in the holder's atomic
 * m_window and sets that event. From then on the holder reads the handle, does nothing when it is
 * null, and otherwise sends messages whose heap records are deleted by the receiving handler.
 * Picture source and auto-hide settings must be in place before Start, because window creation
 * reads them. The destructor asks the window or thread to end and frees the thread object only
 * after the thread has finished.
 */
#include "controls/SplashWindow.h"

#include "controls/UiTimers.h"
#include "framework/Dc.h"

#include <commctrl.h>

#include <vector>

namespace {

constexpr UINT kProgressId = 1000;
constexpr UINT kStatusId = 1001;
constexpr UINT kTextBoxId = 1002;
// Caps the data block for one ExtCreateRegion call: 2000 rectangles of 16 bytes are 32,000 bytes
// plus the header.
constexpr size_t kRectsPerPart = 2000;

// Builds one region from the gathered rectangles and merges it into result, which stays null until
// a first part succeeds. The list comes back empty, so the caller can go on filling it.
void CombinePart(HRGN& result, std::vector<RECT>& rects)
{
    if (rects.empty())
        return;
    std::vector<char> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(block.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    // UnionRect ignores an empty rectangle, so the first union gives exactly the first run's
    // bounds.
    SetRect(&data->rdh.rcBound, 0, 0, 0, 0);
    for (const RECT& r : rects)
        UnionRect(&data->rdh.rcBound, &data->rdh.rcBound, &r);
    memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    const HRGN part = ::ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), data);
    if (part != nullptr) {
        if (result == nullptr) {
            // The first part is adopted as it is. Later ones are copied in by CombineRgn, so their
            // own handles must be deleted.
            result = part;
        } else {
            ::CombineRgn(result, result, part, RGN_OR);
            ::DeleteObject(part);
        }
    }
    rects.clear();
}

// Waits for the handle while handling the messages other threads send to
// this one: the splash thread shares this thread's input, so creating,
// activating or destroying its window may send here and wait for an answer.
DWORD WaitAnsweringSent(HANDLE handle, DWORD timeoutMs)
{
    // The end is fixed once, so answering messages does not stretch the wait: with a 5000 ms
    // timeout and a message after 1200 ms, the next pass waits 3800 ms.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
        // WAIT_OBJECT_0 means the handle was signalled, one more means a sent message is waiting.
        // Anything else, such as a timeout, goes back to the caller as it is.
        const DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        // Peeking is what delivers the pending sent messages to their window procedures. Posted
        // messages stay in the queue for the normal message loop.
        MSG msg;
        ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace

// --- window

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(CSplashWnd::kSetRange, &CSplashWnd::OnSetRange)
ON_MESSAGE(CSplashWnd::kSetPos, &CSplashWnd::OnSetPos)
ON_MESSAGE(CSplashWnd::kStep, &CSplashWnd::OnStep)
ON_MESSAGE(CSplashWnd::kSetLayout, &CSplashWnd::OnSetLayout)
ON_MESSAGE(CSplashWnd::kSetTextBox, &CSplashWnd::OnSetTextBox)
END_MESSAGE_MAP()

CSplashWnd::~CSplashWnd()
{
    // Still set only when no window took the region over, for instance because creation failed.
    if (m_region != nullptr)
        ::DeleteObject(m_region);
}

HRGN CSplashWnd::RegionFromBitmap(HBITMAP bitmap)
{
    BITMAP info{};
    if (bitmap == nullptr || !::GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 ||
        info.bmHeight <= 0)
        return nullptr;
    const int w = info.bmWidth, h = info.bmHeight;
    // Asking for 32 bits per pixel makes every pixel one DWORD and leaves no padding between rows,
    // so row y starts at index y * w.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
    const HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, bitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (rows != h)
        return nullptr;
    constexpr DWORD kKey = 0x00FF00FF; // magenta as 0x00RRGGBB
    HRGN result = nullptr;
    std::vector<RECT> rects;
    rects.reserve(100);
    for (int y = 0; y < h; ++y) {
        const DWORD* row = &pixels[static_cast<size_t>(y) * w];
        // Each pass skips key-coloured pixels, then measures the run that follows. In a row of
        // magenta, A, B, magenta, C the runs are x 1 to 3 and 4 to 5, right edge excluded. The
        // mask drops the top byte, which carries no colour.
        for (int x = 0; x < w;) {
            while (x < w && (row[x] & 0x00FFFFFF) == kKey)
                ++x;
            const int start = x;
            while (x < w && (row[x] & 0x00FFFFFF) != kKey)
                ++x;
            // A row that ends in key colour leaves start and x both at w, which is no run.
            if (x > start) {
                rects.push_back(RECT{start, y, x, y + 1});
                if (rects.size() == kRectsPerPart)
                    CombinePart(result, rects);
            }
        }
    }
    // Flushes the last, partly filled list; an empty one changes nothing.
    CombinePart(result, rects);
    if (result == nullptr)
        result = ::CreateRectRgn(0, 0, 0, 0); // nothing but key colour: nothing shows
    return result;
}

// Picks the first source that is set: file, then handle, then resource name, then resource number.
// CreateSplash attaches the result to m_bitmap, so a handle passed in changes owner here. Null
// means no picture, and the window keeps its zero size.
HBITMAP CSplashWnd::LoadPicture()
{
    if (m_fromFile)
        return static_cast<HBITMAP>(::LoadImageA(nullptr, m_file, IMAGE_BITMAP, 0, 0,
                                                 LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (m_fromHandle)
        return m_handle;
    LPCSTR name =
        !m_resourceName.IsEmpty() ? static_cast<LPCSTR>(m_resourceName) : MAKEINTRESOURCEA(m_resourceId);
    if (m_resourceName.IsEmpty() && m_resourceId == 0)
        return nullptr;
    return static_cast<HBITMAP>(::LoadImageA(::GetModuleHandleA(nullptr), name, IMAGE_BITMAP, 0, 0,
                                             LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
}

// Runs on the splash thread, called from InitInstance, because a window belongs to the thread that
// creates it. The picture is loaded before the window is created, since its size is the window's
// size and OnCreate centres by it.
BOOL CSplashWnd::CreateSplash(CSplashScreen* holder, DWORD mainThreadId)
{
    m_holder = holder;
    m_mainThreadId = mainThreadId;
    // Shares input state with the starting thread, which must therefore answer sent messages while
    // it waits. OnDestroy undoes the attachment.
    if (mainThreadId != 0 && mainThreadId != ::GetCurrentThreadId())
        ::AttachThreadInput(::GetCurrentThreadId(), mainThreadId, TRUE);

    const HBITMAP bitmap = LoadPicture();
    if (bitmap != nullptr) {
        BITMAP info{};
        ::GetObjectA(bitmap, sizeof info, &info);
        m_width = info.bmWidth;
        m_height = info.bmHeight;
        m_region = RegionFromBitmap(bitmap);
        m_bitmap.Attach(bitmap);
    }

    // an invisible owner keeps the splash off the taskbar
    m_owner.CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(0), "Splasher", WS_POPUP, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr);
    // On failure the region stays in m_region for the destructor, and InitInstance removes the
    // owner window.
    if (!CreateEx(0, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), "Splasher",
                  WS_POPUP | WS_VISIBLE, 0, 0, m_width, m_height, m_owner.m_hWnd, nullptr))
        return FALSE;
    if (m_region != nullptr) {
        ::SetWindowRgn(m_hWnd, m_region, TRUE); // the window owns it now
        // Clearing the member keeps the destructor from deleting a region that belongs to the
        // system.
        m_region = nullptr;
    }

    // The negative height asks for a character height of 12 rather than a cell height. The
    // controls use this font without owning it, so it lives in a member.
    m_font.CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    m_textBox =
        ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, m_textBoxRect.left, m_textBoxRect.top,
                          m_textBoxRect.Width(), m_textBoxRect.Height(), m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextBoxId)), instance, nullptr);
    m_status = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, m_statusOrigin.x, m_statusOrigin.y,
                                 292, 15, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)),
                                 instance, nullptr);
    // Created without WS_VISIBLE: the bar appears with the first range or layout message, the
    // status line with a layout message.
    m_progress = ::CreateWindowExA(
        0, PROGRESS_CLASSA, "", WS_CHILD, m_statusOrigin.x + 2, m_statusOrigin.y + 15, 290, 10, m_hWnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressId)), instance, nullptr);
    const WPARAM font = reinterpret_cast<WPARAM>(m_font.m_hObject);
    ::SendMessageA(m_textBox, WM_SETFONT, font, 0);
    ::SendMessageA(m_status, WM_SETFONT, font, 0);
    SendMessage(WM_SETFONT, font, 0);
    ::ShowWindow(m_status, SW_HIDE);
    ::SetWindowTextA(m_textBox, m_textBoxText);
    ::SendMessageA(m_progress, PBM_SETSTEP, 1, 0);
    return TRUE;
}

// Runs inside CreateEx, before the shape is applied and before the child controls exist. An
// auto-hide time of -1 means the window stays until it is hidden some other way.
int CSplashWnd::OnCreate(LPCREATESTRUCTA)
{
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    if (m_autoHideMs != -1)
        UiSetTimer(m_hWnd, kAutoHideTimer, static_cast<UINT>(m_autoHideMs));
    return 0;
}

// Background erasing is switched off in the class, so the picture goes straight onto the window
// without a flash of background.
void CSplashWnd::OnPaint()
{
    CPaintDC dc(this);
    if (m_bitmap.m_hObject != nullptr) {
        CDC memory;
        memory.CreateCompatibleDC(&dc);
        const HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(m_bitmap.m_hObject));
        ::BitBlt(dc.m_hDC, 0, 0, m_width, m_height, memory.m_hDC, 0, 0, SRCCOPY);
        // The bitmap must leave the memory DC before that DC goes away, so that it can be selected
        // again at the next paint.
        memory.SelectObject(old);
    }
    const HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.SetBkMode(TRANSPARENT);
    if (m_holder != nullptr) {
        // Text and coordinates sit in three parallel vectors, where index i describes one line.
        for (size_t i = 0; i < m_holder->m_texts.size(); ++i) {
            const CString& text = m_holder->m_texts[i];
            ::TextOutA(dc.m_hDC, static_cast<int>(m_holder->m_x[i]), static_cast<int>(m_holder->m_y[i]), text,
                       text.GetLength());
        }
    }
    dc.SelectObject(oldFont);
}

void CSplashWnd::OnLButtonDown(UINT, CPoint)
{
    // Hiding keeps the window alive, so CSplashScreen::Show can bring it back. The timer is
    // stopped because its work is already done.
    if (m_hideOnClick) {
        UiKillTimer(m_hWnd, kAutoHideTimer);
        ShowWindow(SW_HIDE);
        return;
    }
    // drag by the body: the system moves it as by a caption
    SendMessage(WM_LBUTTONUP);
    SendMessage(WM_SYSCOMMAND, 0xF012);
}

void CSplashWnd::OnTimer(UINT_PTR id)
{
    if (id == kAutoHideTimer) {
        // A window timer repeats until it is killed, and this one is meant to fire once.
        UiKillTimer(m_hWnd, kAutoHideTimer);
        ShowWindow(SW_HIDE);
    }
}

void CSplashWnd::OnDestroy()
{
    // The timer is tied to the window handle, so it goes while the handle is still valid.
    UiKillTimer(m_hWnd, kAutoHideTimer);
    CWnd::OnDestroy();
    if (m_mainThreadId != 0 && m_mainThreadId != ::GetCurrentThreadId())
        ::AttachThreadInput(::GetCurrentThreadId(), m_mainThreadId, FALSE);
}

// Uses the low 16 bits of wParam, so the range reaches 65535 at most. Larger ranges go through
// OnSetLayout, which sets a 32-bit range.
LRESULT CSplashWnd::OnSetRange(WPARAM wParam, LPARAM)
{
    if (!::IsWindowVisible(m_progress))
        ::ShowWindow(m_progress, SW_SHOW);
    ::SendMessageA(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, LOWORD(wParam)));
    return 1;
}

LRESULT CSplashWnd::OnSetPos(WPARAM wParam, LPARAM)
{
    ::SendMessageA(m_progress, PBM_SETPOS, static_cast<WPARAM>(static_cast<short>(LOWORD(wParam))), 0);
    return 1;
}

// Advances the bar by one, the step set in CreateSplash. A null lParam moves the bar and leaves
// the status text as it was.
LRESULT CSplashWnd::OnStep(WPARAM, LPARAM lParam)
{
    ::SendMessageA(m_progress, PBM_STEPIT, 0, 0);
    if (auto* text = reinterpret_cast<CString*>(lParam)) {
        ::SetWindowTextA(m_status, *text);
        delete text;
    }
    return 1;
}

// Places the bar under the status line: for x 98 and y 230 the text starts at (98, 230) and the
// bar at (100, 245).
LRESULT CSplashWnd::OnSetLayout(WPARAM, LPARAM lParam)
{
    auto* layout = reinterpret_cast<TProgressLayout*>(lParam);
    if (layout == nullptr)
        return 0;
    ::MoveWindow(m_status, layout->x, layout->y, layout->width, 14, TRUE);
    ::MoveWindow(m_progress, layout->x + 2, layout->y + 15, layout->width, 12, TRUE);
    ::SendMessageA(m_progress, PBM_SETRANGE32, 0, layout->range);
    ::ShowWindow(m_status, SW_SHOW);
    ::ShowWindow(m_progress, SW_SHOW);
    delete layout;
    return 0;
}

// MoveWindow wants a size where the record has corners: a rectangle from (10, 20) to (110, 60)
// gives 100 by 40.
LRESULT CSplashWnd::OnSetTextBox(WPARAM, LPARAM lParam)
{
    auto* box = reinterpret_cast<TTextBox*>(lParam);
    if (box == nullptr)
        return 0;
    ::MoveWindow(m_textBox, box->rect.left, box->rect.top, box->rect.right - box->rect.left,
                 box->rect.bottom - box->rect.top, TRUE);
    ::ShowWindow(m_textBox, SW_SHOW);
    ::SetWindowTextA(m_textBox, box->text);
    delete box;
    return 0;
}

// --- thread

CSplashThread::CSplashThread(CSplashScreen* holder, DWORD mainThreadId)
    : m_holder(holder), m_mainThreadId(mainThreadId)
{
    // The object holds the event and the window that the holder still uses, so the holder deletes
    // it and the thread must not.
    m_bAutoDelete = FALSE;
}

BOOL CSplashThread::InitInstance()
{
    const BOOL created = m_window.CreateSplash(m_holder, m_mainThreadId);
    // The owner may exist although the splash does not, and only the thread that created it can
    // destroy it.
    if (!created)
        m_window.DestroyOwner();
    if (created) {
        m_pMainWnd = &m_window;
        // Must be stored before the event is set, because Start reads it as soon as it wakes.
        m_holder->m_window = m_window.m_hWnd;
    }
    m_ready.SetEvent(); // whatever happened: the holder must not wait
    return created;
}

int CSplashThread::ExitInstance()
{
    m_window.DestroyOwner();
    return CWinThread::ExitInstance();
}

// Polls up to 5000 times with a short sleep between tries, so the bound is a number of tries
// rather than an exact time. On null the callers drop their message.
HWND CSplashThread::WaitForWindow()
{
    for (int i = 0; i < static_cast<int>(CSplashScreen::kStartBoundMs); ++i) {
        if (const HWND window = m_holder->m_window.load())
            return window;
        ::Sleep(1);
    }
    return nullptr;
}

void CSplashThread::SetProgressRange(int range)
{
    if (const HWND window = WaitForWindow())
        ::SendMessageA(window, CSplashWnd::kSetRange, static_cast<WPARAM>(range), 0);
}

void CSplashThread::SetProgressPos(int pos)
{
    if (const HWND window = WaitForWindow())
        ::SendMessageA(window, CSplashWnd::kSetPos, static_cast<WPARAM>(pos), 0);
}

// --- holder

void CSplashScreen::AddText(int x, int y, LPCSTR text)
{
    // The three vectors must grow together. Add lines before the splash starts: OnPaint reads them
    // on the other thread without a lock, and no repaint is requested here.
    m_texts.emplace_back(text != nullptr ? text : "");
    m_x.push_back(static_cast<unsigned>(x));
    m_y.push_back(static_cast<unsigned>(y));
}

// Takes ownership of the thread object. On a timeout it returns false but keeps m_thread, so the
// window may still appear later and a second Show call is refused.
bool CSplashScreen::Start(CSplashThread* thread)
{
    m_thread = thread;
    // Created suspended so that the priority is set before any code runs. If creation fails
    // nothing runs in the object, and it can be deleted at once.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        m_thread = nullptr;
        return false;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    thread->ResumeThread();
    WaitAnsweringSent(thread->m_ready.m_hObject, kStartBoundMs);
    // The event is also set after a failed creation, so the window handle decides the result.
    return m_window.load() != nullptr;
}

bool CSplashScreen::ShowFromResource(UINT id, int autoHideMs, bool hideOnClick)
{
    if (m_thread != nullptr)
        return false;
    auto* thread = new CSplashThread(this, ::GetCurrentThreadId());
    thread->Window().SetBitmapResource(id);
    thread->Window().SetAutoHide(autoHideMs, hideOnClick);
    return Start(thread);
}

bool CSplashScreen::ShowFromBitmap(HBITMAP bitmap, int autoHideMs, bool hideOnClick)
{
    // The bitmap belongs to this call even when it is refused, hence the delete.
    if (m_thread != nullptr) {
        ::DeleteObject(bitmap);
        return false;
    }
    auto* thread = new CSplashThread(this, ::GetCurrentThreadId());
    thread->Window().SetBitmapHandle(bitmap);
    thread->Window().SetAutoHide(autoHideMs, hideOnClick);
    return Start(thread);
}

void CSplashScreen::Show()
{
    // The asynchronous call does not make the caller wait for the splash thread.
    if (const HWND window = m_window.load())
        ::ShowWindowAsync(window, SW_SHOW);
}

void CSplashScreen::Hide()
{
    if (const HWND window = m_window.load())
        ::ShowWindowAsync(window, SW_HIDE);
}

void CSplashScreen::SetProgressLayout(int x, int y, int width, int range, int statusPauseMs)
{
    // Kept even without a window, so SetStatusText pauses the same way whether or not the splash
    // came up.
    m_statusPauseMs = statusPauseMs;
    if (const HWND window = m_window.load())
        ::SendMessageA(window, CSplashWnd::kSetLayout, 0,
                       reinterpret_cast<LPARAM>(new CSplashWnd::TProgressLayout{x, y, width, range}));
}

void CSplashScreen::SetStatusText(LPCSTR text)
{
    if (const HWND window = m_window.load()) {
        // Null and empty text both become a null record, which steps the bar without touching the
        // status line.
        CString* copy = text != nullptr && text[0] != '\0' ? new CString(text) : nullptr;
        ::SendMessageA(window, CSplashWnd::kStep, 0, reinterpret_cast<LPARAM>(copy));
    }
    if (m_statusPauseMs > 0)
        ::Sleep(static_cast<DWORD>(m_statusPauseMs));
}

void CSplashScreen::SetTextBox(const RECT& rect, LPCSTR text)
{
    if (const HWND window = m_window.load())
        ::SendMessageA(window, CSplashWnd::kSetTextBox, 0,
                       reinterpret_cast<LPARAM>(new CSplashWnd::TTextBox{rect, text != nullptr ? text : ""}));
}

CSplashScreen::~CSplashScreen()
{
    if (m_thread == nullptr)
        return;
    // With a window, closing it is the way out. Without one there is nothing to receive WM_CLOSE,
    // so the thread's message loop is told to quit.
    if (const HWND window = m_window.load()) {
        ::ShowWindowAsync(window, SW_HIDE);
        ::PostMessageA(window, WM_CLOSE, 0, 0);
    } else {
        ::PostThreadMessageA(m_thread->m_nThreadID, WM_QUIT, 0, 0);
    }
    // a splash thread that does not end in time is left to the process's end
    // rather than freed under its feet
    if (WaitAnsweringSent(m_thread->m_hThread, kStartBoundMs) == WAIT_OBJECT_0)
        delete m_thread;
    m_thread = nullptr;
    m_window = nullptr;
}
