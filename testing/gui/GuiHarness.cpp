/*
 * Drives real windows as a user would and compares pictures of them with stored references. Keys
 * and clicks made with SendInput go to whatever window is there, so the target is first brought
 * forward, and g_front remembers it for later keys and captures. Waits pump this thread's messages
 * until a condition holds, which keeps its windows painting and its timers running; WindowWatch
 * depends on that. A capture is grabbed until two pictures agree and saved as PNG. The comparison
 * runs in a Python script, whose answer comes back through a file.
 */
#include "testing/gui/GuiHarness.h"
#include "framework/PerThread.h"

#include "framework/Handles.h"
#include "testing/HostPeer.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace testing_gui {

namespace {
// The window a test last brought to the front (it may be another program's).
HWND g_front = nullptr;

// A timer callback gets only the timer's id, so this map leads from the id back to the watch. It
// does not own the watches: one takes itself out when it fires or is destroyed.
std::map<UINT_PTR, WindowWatch*>& Watches()
{
    return framework::PerThread<std::map<UINT_PTR, WindowWatch*>>();
}
// Together with the process id this gives each comparison a result file of its own.
std::atomic<unsigned> g_compareSequence{0};

void DispatchOne(MSG& msg)
{
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

void SendInputs(INPUT* inputs, UINT count)
{
    ::SendInput(count, inputs, sizeof(INPUT));
}

INPUT KeyInput(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// Turns a path on Wine's Z: drive, which stands for the Linux root, into a Linux path:
// Z:\home\a.png becomes /home/a.png. Under another drive letter only the slashes change.
std::string LinuxPath(const std::string& windowsPath)
{
    std::string out = windowsPath;
    if (out.size() >= 2 && (out[0] == 'Z' || out[0] == 'z') && out[1] == ':')
        out = out.substr(2);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Finds the encoder for a MIME type. GDI+ must be started, and clsid is written only when the
// answer is true.
bool EncoderOf(const wchar_t* mime, CLSID& clsid)
{
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    // The size is in bytes and larger than count structures, because the strings they point to lie
    // in the same buffer.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, mime) == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// True while the window or one of its children has an update region left.
bool WaitsForPaint(HWND window)
{
    // FALSE asks without erasing the background, so the check itself changes nothing in the
    // window.
    if (::GetUpdateRect(window, nullptr, FALSE))
        return true;
    bool pending = false;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM flag) -> BOOL {
            if (::IsWindowVisible(child) && ::GetUpdateRect(child, nullptr, FALSE)) {
                *reinterpret_cast<bool*>(flag) = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&pending));
    return pending;
}

// The window's pixels as the screen shows them now.
std::vector<uint32_t> Grab(HWND window, bool clientOnly, int& w, int& h)
{
    // A window DC has its origin at the window's own corner, so the window's rectangle is moved to
    // 0,0; a client rectangle starts there already. An empty rectangle gives no pixels, which
    // callers take as failure.
    RECT r{};
    if (clientOnly)
        ::GetClientRect(window, &r);
    else {
        ::GetWindowRect(window, &r);
        ::OffsetRect(&r, -r.left, -r.top);
    }
    w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    HDC source = clientOnly ? ::GetDC(window) : ::GetWindowDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height stores the rows from the top down, so pixel x, y is at index y * w + x.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    std::vector<uint32_t> pixels;
    const CUniqueGdiObject bitmap(::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap) {
        HGDIOBJ old = ::SelectObject(memory, bitmap.Get());
        ::BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
        ::GdiFlush();
        ::SelectObject(memory, old);
        // At 32 bits a pixel the rows have no padding, so the picture is one run of w * h values.
        // The GdiFlush above finishes the copy before the memory is read.
        const auto* first = static_cast<const uint32_t*>(bits);
        pixels.assign(first, first + size_t(w) * size_t(h));
    }
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
    return pixels;
}

// One picture of the window once it has painted.
std::vector<uint32_t> SettledGrab(HWND window, bool clientOnly, int& w, int& h)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    // RDW_UPDATENOW has painted this thread's window already; this handles what that painting
    // posted.
    PumpPending();
    std::vector<uint32_t> pixels = Grab(window, clientOnly, w, h);
    // A window of another thread paints in its own time (its last children
    // after the frame): take it once nothing in it waits for paint and two
    // grabs a little apart agree.
    if (::GetWindowThreadProcessId(window, nullptr) != ::GetCurrentThreadId()) {
        // Waits 2 seconds at most (100 times 20 ms); a window that still has something to paint is
        // then pictured anyway.
        for (int i = 0; i < 100 && WaitsForPaint(window); ++i)
            ::Sleep(20);
        // Compares grabs 50 ms apart, again for about 2 seconds. When no two agree, as with an
        // animation, the last one is returned.
        for (int i = 0; i < 40 && !pixels.empty(); ++i) {
            ::Sleep(50);
            int w2 = 0, h2 = 0;
            std::vector<uint32_t> again = Grab(window, clientOnly, w2, h2);
            const bool settled = w2 == w && h2 == h && again == pixels;
            pixels = std::move(again);
            w = w2, h = h2;
            if (settled)
                break;
        }
    }
    return pixels;
}

// Another test program's window above the root and over its place: the
// picture is taken from the screen, so it would show that window.
bool CoveredByAnotherProgram(HWND root)
{
    RECT mine{};
    ::GetWindowRect(root, &mine);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(root, &owner);
    // GW_HWNDPREV goes upwards in the stacking order, so only windows above the root are looked
    // at.
    for (HWND above = ::GetWindow(root, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(above, &process);
        // Hidden windows cover nothing, and those of the root's program or of this one may belong
        // in front of it, such as a menu or a box.
        if (!::IsWindowVisible(above) || process == owner || process == ::GetCurrentProcessId())
            continue;
        RECT theirs{}, both{};
        ::GetWindowRect(above, &theirs);
        if (::IntersectRect(&both, &theirs, &mine))
            return true;
    }
    return false;
}

// A window with a caption, enabled, whose program does not have the front:
// only another program can have taken it (windows of one program hand the
// front among themselves, as a modal box does from its owner). Its picture
// would show the caption of a window a user never sees that way.
bool LostTheFront(HWND root)
{
    // WS_CAPTION consists of two bits, one of which a plain border has too, so both must be set.
    if ((::GetWindowLongA(root, GWL_STYLE) & WS_CAPTION) != WS_CAPTION || !::IsWindowEnabled(root) ||
        !::IsWindowVisible(root))
        return false;
    DWORD mine = 0, theirs = 0;
    ::GetWindowThreadProcessId(root, &mine);
    const HWND foreground = ::GetForegroundWindow();
    if (foreground != nullptr)
        ::GetWindowThreadProcessId(foreground, &theirs);
    // Without a foreground window theirs stays 0, which matches no window's process, so that
    // counts as lost too.
    return theirs != mine;
}

// Pictures a window and writes it to the capture folder; the answer is the file's path, or an
// empty string when there was nothing to grab or save. It pumps messages while it waits, so the
// window's handlers and timers may run during the call.
std::string Capture(HWND window, const std::string& name, bool clientOnly)
{
    // A window the test put in front is pictured in front: another test
    // program's window may take the front (and the caption's colour) meanwhile.
    const HWND root = ::GetAncestor(window, GA_ROOT);
    // Decided before the waits below, so a front that is lost during them is still won back.
    const bool wantsFront = root == g_front || ::GetForegroundWindow() == root || LostTheFront(root);
    // windows of other test programs come and go within seconds
    PumpUntil([&] { return !CoveredByAnotherProgram(root); }, 10000);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = SettledGrab(window, clientOnly, w, h);
    // The front may go and come back between a grab and the check, before the
    // window has repainted its caption: a picture counts once a second one,
    // taken after the window's pending messages, agrees with it in front.
    for (int i = 0; i < 4 && wantsFront; ++i) {
        if (::GetForegroundWindow() != root) {
            // BringToFront notes its window in g_front. The old value is put back so that taking a
            // picture does not change where later keys go.
            const HWND remembered = g_front;
            BringToFront(root);
            g_front = remembered;
        }
        PumpUntil([&] { return !CoveredByAnotherProgram(root); }, 10000);
        // In front, its caption says so: the activation's own repaint can
        // still be pending behind a modal loop when the picture is taken.
        if (::GetForegroundWindow() == root)
            ::SendMessageTimeoutA(root, WM_NCACTIVATE, TRUE, 0, SMTO_BLOCK, 2000, nullptr);
        PumpPending();
        int w2 = 0, h2 = 0;
        std::vector<uint32_t> again = SettledGrab(window, clientOnly, w2, h2);
        const bool same = w2 == w && h2 == h && again == pixels;
        pixels = std::move(again);
        w = w2, h = h2;
        // Two equal pictures count only while the window is still in front; otherwise another of
        // the four rounds is made.
        if (same && ::GetForegroundWindow() == root)
            break;
    }
    // Only reported: the picture is still saved, and this line explains a caption in the wrong
    // colour.
    if (wantsFront && ::GetForegroundWindow() != root) {
        char theirs[64] = "none";
        if (const HWND foreground = ::GetForegroundWindow())
            ::GetClassNameA(foreground, theirs, sizeof theirs);
        std::printf("capture %s: the window is not in front (the front: %s)\n", name.c_str(), theirs);
    }
    if (pixels.empty())
        return {};
    // The key colour of a colour-keyed window is the screen behind it: Wine
    // shows it cut away or not depending on when its surface was last
    // flushed, so it is pictured as the bare screen (black) either way.
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD layered = 0;
    if ((::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED) &&
        ::GetLayeredWindowAttributes(window, &key, &alpha, &layered) && (layered & LWA_COLORKEY)) {
        // A COLORREF has red in its lowest byte while the pixels have blue there, so the channels
        // are swapped: the key 0x8000FF is looked for as 0xFF0080.
        const uint32_t rgb =
            (uint32_t(GetRValue(key)) << 16) | (uint32_t(GetGValue(key)) << 8) | GetBValue(key);
        // The top byte is left out of the comparison and kept as it is.
        for (uint32_t& pixel : pixels)
            if ((pixel & 0xFFFFFFu) == rgb)
                pixel &= 0xFF000000u;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const CUniqueGdiObject bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return {};
    // The bitmap has the same width, height and depth as the grab, so the sizes match byte for
    // byte.
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
    const std::string path = CaptureFolder() + "\\" + name + ".png";
    return SaveBitmapPng(static_cast<HBITMAP>(bitmap.Get()), path) ? path : std::string();
}

} // namespace

// --- waiting

bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    // Returns true as soon as done() holds, otherwise its answer at the deadline or when a quit
    // message arrives. done() is asked again after each batch of messages, so it should be cheap
    // and bear being called often.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done()) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return done();
        // wake for input or at least every 10 ms, to re-check done()
        ::MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>((std::min<ULONGLONG>)(deadline - now, 10)), QS_ALLINPUT);
        // The queue is emptied before the next wait, because that wait wakes for new input and not
        // for messages already seen and left.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The quit message was meant for the loop outside, so it is posted again and this wait
            // ends early.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            DispatchOne(msg);
        }
    }
    return true;
}

// Handles what is queued now and does not wait for more. It stops at a quit message after posting
// it again; going on would fetch that same message without end.
void PumpPending()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchOne(msg);
    }
}

// Waits for the first window of the given class that this thread shows from now on and calls the
// action with it once. A null or empty class name accepts a window of any class.
WindowWatch::WindowWatch(const char* className, std::function<void(HWND)> action)
    : m_className(className ? className : ""), m_action(std::move(action))
{
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM self) -> BOOL {
            // Windows that exist already, hidden ones included, are noted here and never count as
            // new, even if they are shown later.
            reinterpret_cast<WindowWatch*>(self)->m_before.push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
    // A timer without a window sends its ticks through this thread's queue. They arrive in
    // whatever loop is running, also that of a modal dialog, which is how the action can answer a
    // box that blocks the test.
    m_timer = ::SetTimer(nullptr, 0, 20, &WindowWatch::Tick);
    Watches()[m_timer] = this;
}

WindowWatch::~WindowWatch()
{
    // The id is 0 once the watch has fired, so there is nothing left to take back. Otherwise the
    // entry must go, or a later tick would reach a destroyed watch.
    if (m_timer) {
        ::KillTimer(nullptr, m_timer);
        Watches().erase(m_timer);
    }
}

void CALLBACK WindowWatch::Tick(HWND, UINT, UINT_PTR id, DWORD)
{
    // A tick may still be in the queue after its timer was killed; its id is then missing from the
    // map and it is ignored.
    auto it = Watches().find(id);
    if (it != Watches().end())
        it->second->Check();
}

void WindowWatch::Check()
{
    struct Search
    {
        WindowWatch* self;
        HWND found;
    } search{this, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            // A window created but not yet shown is passed over now and looked at again on the
            // next tick.
            if (!::IsWindowVisible(hWnd))
                return TRUE;
            if (std::find(s->self->m_before.begin(), s->self->m_before.end(), hWnd) !=
                s->self->m_before.end())
                return TRUE;
            char cls[64] = {};
            ::GetClassNameA(hWnd, cls, sizeof cls);
            if (!s->self->m_className.empty() && s->self->m_className != cls)
                return TRUE;
            s->found = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return;
    ::KillTimer(nullptr, m_timer);
    // Taken out before the action runs: the action may pump messages, and a further tick would
    // otherwise call it a second time.
    Watches().erase(m_timer);
    m_timer = 0;
    m_fired = true;
    m_action(search.found); // may run a loop of its own; the timer is gone
}

// --- windows of another process

HWND FindProcessWindow(DWORD process, const std::string& captionPrefix)
{
    struct TSought
    {
        DWORD process;
        // A reference is enough, as EnumWindows calls back before it returns and the string
        // outlives it.
        const std::string& prefix;
        HWND window = nullptr;
    } sought{process, captionPrefix};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& sought = *reinterpret_cast<TSought*>(context);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            // rfind with position 0 tests for a prefix, so "Set" finds "Settings". An empty prefix
            // accepts any visible window of the process.
            if (owner != sought.process || !::IsWindowVisible(window) ||
                WindowText(window).rfind(sought.prefix, 0) != 0)
                return TRUE;
            sought.window = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&sought));
    return sought.window;
}

// Gives null when no such window shows in time. This thread's messages are handled meanwhile, so
// its own windows stay alive.
HWND WaitForProcessWindow(DWORD process, const std::string& captionPrefix, unsigned timeoutMs)
{
    HWND found = nullptr;
    PumpUntil([&] { return (found = FindProcessWindow(process, captionPrefix)) != nullptr; }, timeoutMs);
    return found;
}

// --- real input

bool BringToFront(HWND window)
{
    // Only top-level windows can have the front, so a control stands for its root. g_front is set
    // even when the activation fails, so that later keys try for the same window again.
    HWND top = ::GetAncestor(window, GA_ROOT);
    g_front = top;
    ::SetForegroundWindow(top);
    return PumpUntil([&] { return ::GetForegroundWindow() == top; }, 3000);
}

namespace {
bool OfThisProcess(HWND window)
{
    // Stays 0 for a null or destroyed window, so the answer is then false.
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return window && process == ::GetCurrentProcessId();
}

// Test programs share one display, and a window another one shows takes the
// front: real keys would go there. Before each key the test's own window (the
// focus of this thread, else the one last brought to the front) comes back.
void KeepTheFront()
{
    const HWND foreground = ::GetForegroundWindow();
    // Any window of this process may keep the front, not just the remembered one, so an open box
    // or menu is not pushed aside.
    if (OfThisProcess(foreground) || (foreground && foreground == g_front))
        return;
    const HWND focus = ::GetFocus();
    // With neither a focus nor a remembered window there is nothing to bring back, and the key
    // goes to whoever has the front.
    HWND target = focus ? ::GetAncestor(focus, GA_ROOT) : g_front;
    if (!target || !::IsWindowVisible(target))
        return;
    // A window found through the focus must not replace the one the test itself brought forward.
    const HWND remembered = g_front;
    BringToFront(target);
    g_front = remembered;
    // Activation may put the focus on another control of the window, so the former one gets it
    // back before the key is sent.
    if (focus && ::IsWindow(focus) && ::GetFocus() != focus)
        ::SetFocus(focus);
}

INPUT MoveTo(HWND window, POINT client)
{
    POINT screen = client;
    ::ClientToScreen(window, &screen);
    const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // absolute coordinates are in 1/65536 of the screen; round up into the pixel
    in.mi.dx = static_cast<LONG>((screen.x * 65536 + cx - 1) / cx);
    in.mi.dy = static_cast<LONG>((screen.y * 65536 + cy - 1) / cy);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return in;
}
} // namespace

namespace {

void ClickWith(HWND window, POINT client, DWORD down, DWORD up)
{
    BringToFront(window);
    // a click lands on whatever window is there: another program's may be
    PumpUntil([&] { return !CoveredByAnotherProgram(::GetAncestor(window, GA_ROOT)); }, 10000);
    // Move, press and release go in one SendInput call, so no other input comes between them. The
    // window handles them later, from its queue, so a test has to pump before it looks for the
    // effect.
    INPUT in[3]{};
    in[0] = MoveTo(window, client);
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = down;
    in[2].type = INPUT_MOUSE;
    in[2].mi.dwFlags = up;
    SendInputs(in, 3);
}

} // namespace

void Click(HWND window, POINT client)
{
    ClickWith(window, client, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

void RightClick(HWND window, POINT client)
{
    ClickWith(window, client, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
}

// Does not bring the window forward, so hovering can be tested without changing which window is
// active.
void MoveMouse(HWND window, POINT client)
{
    INPUT in = MoveTo(window, client);
    SendInputs(&in, 1);
}

// Press and release are separate calls, so a test can move the mouse between them and drag.
void LeftButton(HWND window, POINT client, bool down)
{
    // Only the press brings the window forward and waits for a clear view; a release must not
    // change the front in the middle of a drag.
    if (down) {
        BringToFront(window);
        PumpUntil([&] { return !CoveredByAnotherProgram(::GetAncestor(window, GA_ROOT)); }, 10000);
    }
    INPUT in[2]{};
    in[0] = MoveTo(window, client);
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInputs(in, 2);
}

void ParkPointer()
{
    ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) - 1, ::GetSystemMetrics(SM_CYSCREEN) - 1);
    // the hover ends with the pointer's move, which the window learns from its queue
    PumpUntil([] { return false; }, 50);
}

void ClickCentre(HWND window)
{
    RECT r{};
    ::GetClientRect(window, &r);
    Click(window, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

bool ClickCentreWhenEnabled(HWND control, unsigned timeoutMs)
{
    // A disabled control takes no mouse input, so a click made too early would be lost. After the
    // timeout no click is made.
    if (!PumpUntil([&] { return ::IsWindowEnabled(control) != FALSE; }, timeoutMs))
        return false;
    ClickCentre(control);
    return true;
}

void PressKey(WORD virtualKey, bool shift, bool control, bool alt)
{
    KeepTheFront();
    std::vector<INPUT> in;
    if (shift)
        in.push_back(KeyInput(VK_SHIFT, false));
    if (control)
        in.push_back(KeyInput(VK_CONTROL, false));
    if (alt)
        in.push_back(KeyInput(VK_MENU, false));
    // Modifiers go down before the key and come up after it in reverse order, all in one batch, so
    // none stays held for the next key.
    in.push_back(KeyInput(virtualKey, false));
    in.push_back(KeyInput(virtualKey, true));
    if (alt)
        in.push_back(KeyInput(VK_MENU, true));
    if (control)
        in.push_back(KeyInput(VK_CONTROL, true));
    if (shift)
        in.push_back(KeyInput(VK_SHIFT, true));
    SendInputs(in.data(), static_cast<UINT>(in.size()));
}

// Picks an item with mouse and keys instead of CB_SETCURSEL, because a selection set by message
// sends the owner no notification.
bool ChooseFromList(HWND combo, const std::string& item)
{
    auto dropped = [combo] { return ::SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; };
    auto chosen = [combo] { return int(::SendMessageA(combo, CB_GETCURSEL, 0, 0)); };
    ClickCentre(combo);
    if (!PumpUntil(dropped, 3000))
        return false;
    // The search starts at the top and needs the whole text, though not its case. The index found
    // says how far to step.
    const int target = int(::SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item.c_str())));
    if (target < 0) {
        PressKey(VK_ESCAPE);
        PumpUntil([&] { return !dropped(); }, 3000);
        return false;
    }
    // Home goes to item 0, so the index equals the number of Down keys: item 3 takes three.
    // Waiting for each step keeps a slow list from falling behind the count.
    PressKey(VK_HOME);
    bool moved = PumpUntil([&] { return chosen() == 0; }, 3000);
    for (int at = 1; moved && at <= target; ++at) {
        PressKey(VK_DOWN);
        moved = PumpUntil([&] { return chosen() == at; }, 3000);
    }
    // Sent even if a step failed, so the list is closed in any case; the result is then still
    // false.
    PressKey(VK_RETURN);
    return PumpUntil([&] { return !dropped(); }, 3000) && moved && chosen() == target;
}

void TypeText(const std::string& text)
{
    for (char c : text) {
        // The low byte is the key and the high byte the modifiers: 1 for shift, 2 for control, 4
        // for alt. 'A' gives the A key with shift on a usual layout.
        const SHORT scan = ::VkKeyScanA(c);
        // A character with no key on the current layout is skipped without notice; TypeIntoField
        // sees the difference when it checks the field.
        if (scan == -1)
            continue;
        PressKey(LOBYTE(scan), (HIBYTE(scan) & 1) != 0, (HIBYTE(scan) & 2) != 0, (HIBYTE(scan) & 4) != 0);
    }
}

bool FocusField(HWND field, unsigned timeoutMs)
{
    // The field may belong to another program, whose focus GetFocus cannot see, so its thread is
    // asked instead.
    const DWORD thread = ::GetWindowThreadProcessId(field, nullptr);
    const auto focused = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        // a combo box's focus is its edit
        return ::GetGUIThreadInfo(thread, &info) &&
               (info.hwndFocus == field || ::IsChild(field, info.hwndFocus)) &&
               ::GetForegroundWindow() == ::GetAncestor(field, GA_ROOT);
    };
    const DWORD end = ::GetTickCount() + timeoutMs;
    while (!focused()) {
        // The signed difference stays right when the 32-bit tick count wraps: an end of 0x10 at
        // tick 0xFFFFFFF0 leaves 32 ms.
        const LONG left = static_cast<LONG>(end - ::GetTickCount());
        if (left <= 0 || !::IsWindow(field))
            return false;
        ClickCentre(field);
        // A click that did not bring the focus is repeated after 2 seconds at most, until the
        // whole time is used up.
        PumpUntil(focused, static_cast<unsigned>(std::min<LONG>(left, 2000)));
    }
    // the keys that follow belong to this window: one brought to the front
    // earlier (another window of the program) must not be brought back
    g_front = ::GetAncestor(field, GA_ROOT);
    return true;
}

std::string FieldText(HWND field)
{
    // WM_GETTEXT reads a control of another process too, which GetWindowTextA does not. Longer
    // text is cut to 1023 characters, and a window that does not answer within 5 seconds gives an
    // empty string.
    char text[1024] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutA(field, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                          &copied);
    return text;
}

bool TypeIntoField(HWND field, const std::string& text)
{
    // The text of a password field is not compared; its length has to do.
    const bool password = (::GetWindowLongA(field, GWL_STYLE) & ES_PASSWORD) != 0;
    const auto holds = [&] {
        if (password)
            return ::SendMessageA(field, WM_GETTEXTLENGTH, 0, 0) == LRESULT(text.size());
        return FieldText(field) == text;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A failed focus uses up one of the three attempts, and no keys are sent to a field that
        // lacks it.
        if (!FocusField(field))
            continue;
        // End and then Shift+Home select the line, so the first character typed replaces what an
        // earlier attempt left.
        PressKey(VK_END);
        PressKey(VK_HOME, true);
        TypeText(text);
        if (PumpUntil(holds, 3000))
            return true;
    }
    return false;
}

// Puts the click straight into the window's queue: the pointer does not move and the window need
// not be in front. The call returns before the click is handled.
void PostClick(HWND window, POINT client)
{
    const LPARAM at = MAKELPARAM(client.x, client.y);
    ::PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageA(window, WM_LBUTTONUP, 0, at);
}

std::string WindowText(HWND window)
{
    const int n = ::GetWindowTextLengthA(window);
    // Room for the terminating zero, which the resize below takes off again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowTextA(window, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

// With LR_SHARED the same resource at the same size gives the same handle, so comparing handles is
// enough, and the icons must not be destroyed here.
bool ShowsProgramIcon(HWND window, int iconResource)
{
    HMODULE program = ::GetModuleHandleA(nullptr);
    const auto shared = [&](int metricX, int metricY) {
        return ::LoadImageA(program, MAKEINTRESOURCEA(iconResource), IMAGE_ICON, ::GetSystemMetrics(metricX),
                            ::GetSystemMetrics(metricY), LR_SHARED);
    };
    const auto shown = [window](WPARAM which) {
        return reinterpret_cast<HANDLE>(::SendMessageA(window, WM_GETICON, which, 0));
    };
    HANDLE smallIcon = shared(SM_CXSMICON, SM_CYSMICON), bigIcon = shared(SM_CXICON, SM_CYICON);
    // Both icons must have loaded: a failed load and a window without an icon are both null and
    // would pass as equal.
    return smallIcon && bigIcon && shown(ICON_SMALL) == smallIcon && shown(ICON_BIG) == bigIcon;
}

namespace {

HWND FindChild(HWND parent, int id, bool shownOnly)
{
    struct TFind
    {
        int id;
        bool shownOnly;
        HWND found = nullptr;
    } find{id, shownOnly};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM context) {
            auto* find = reinterpret_cast<TFind*>(context);
            // Children at any depth are enumerated and the first match wins. Where an id occurs
            // twice, as on the pages of a dialog, shownOnly passes over the hidden one.
            if (::GetDlgCtrlID(window) != find->id || (find->shownOnly && !::IsWindowVisible(window)))
                return TRUE;
            find->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

} // namespace

HWND FindDescendant(HWND parent, int id)
{
    return FindChild(parent, id, false);
}

HWND FindShownDescendant(HWND parent, int id)
{
    return FindChild(parent, id, true);
}

// --- captures

std::string CaptureFolder()
{
    // CreateDirectoryA makes one level at a time, so the build folder comes first. A call fails
    // when its folder exists already, which is fine here.
    const std::string folder = testing_support::WindowsPath(BRIVORA_CAPTURE_DIR);
    ::CreateDirectoryA(testing_support::WindowsPath(BRIVORA_BUILD_DIR).c_str(), nullptr);
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Includes the caption and frame, so the result also depends on the window being in front.
std::string CaptureWindow(HWND window, const std::string& name)
{
    return Capture(window, name, false);
}

std::string CaptureClient(HWND window, const std::string& name)
{
    return Capture(window, name, true);
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return false;
    // The block below ends the image's life before GDI+ is shut down.
    bool ok = false;
    {
        Gdiplus::Bitmap image(bitmap, nullptr);
        CLSID png;
        // Widens byte by byte, which is right for plain ASCII paths only.
        std::wstring wide(path.begin(), path.end());
        ok = image.GetLastStatus() == Gdiplus::Ok && EncoderOf(L"image/png", png) &&
             image.Save(wide.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

// Compares a saved capture with a reference from the source tree. When ran is false no comparison
// took place and message says why; the count of differing pixels means something only when it is
// true.
CompareResult CompareWithReference(const std::string& capturePath, const std::string& referenceInSource,
                                   double fuzzPercent, const std::vector<RECT>& ignored)
{
    CompareResult result;
    const std::string reference = testing_support::SourcePath(referenceInSource);
    if (::GetFileAttributesA(testing_support::WindowsPath(reference).c_str()) == INVALID_FILE_ATTRIBUTES) {
        result.message = "no reference " + reference;
        return result;
    }
    std::string capture = LinuxPath(capturePath);
    // Takes off the four characters of ".png", so main.png gets main-diff.png beside it.
    std::string diff = capture.substr(0, capture.size() - 4) + "-diff.png";
    char name[96];
    std::snprintf(name, sizeof name, "/tmp/brivora-compare-%lu-%u", ::GetCurrentProcessId(),
                  ++g_compareSequence);
    const std::string resultFile = name;
    const std::string resultWin = testing_support::WindowsPath(resultFile);
    ::DeleteFileA(resultWin.c_str());

    char fuzz[32];
    std::snprintf(fuzz, sizeof fuzz, "%g", fuzzPercent);
    // The parts are joined with blanks and without quotes, so none of the paths may contain a
    // blank.
    std::string cmd = "/usr/bin/python3 " + testing_support::SourcePath("testing/gui/compare_capture.py") +
                      " --result " + resultFile + " --fuzz " + fuzz;
    // A rectangle from 0,0 to 10,20 becomes "--ignore 0,0,10,20", in the capture's own pixels.
    for (const RECT& r : ignored)
        cmd += " --ignore " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom);
    cmd += " " + capture + " " + reference + " " + diff;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA wants a command line it may write to, so it gets a copy with its own
    // terminating zero.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        result.message = "cannot start " + cmd;
        return result;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);

    // The process handles are closed already: the result file, not the process, tells when the
    // comparison is over, and it may take a minute.
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    int code = -1;
    std::string text;
    while (::GetTickCount64() < deadline) {
        std::ifstream in(resultWin);
        // The file begins with the exit code and the pixel count, and the rest is text for the
        // message. While it is missing the code stays -1 and the loop looks again after 20 ms.
        if (in >> code >> result.differentPixels) {
            std::stringstream rest;
            rest << in.rdbuf();
            text = rest.str();
            break;
        }
        ::Sleep(20);
    }
    ::DeleteFileA(resultWin.c_str());
    if (code < 0) {
        result.message = "the comparison gave no answer";
        return result;
    }
    // 0 stands for a match and 1 for a difference. With any other code both flags stay false and
    // only the message tells what happened.
    result.ran = code == 0 || code == 1;
    result.sameSize = result.ran;
    // The test's second run writes over its capture, so what differed is kept
    // by process; a later match in the same process was a window still
    // settling, and takes its copy away.
    const std::string differed =
        testing_support::WindowsPath(capture.substr(0, capture.size() - 4) + "-differed-" +
                                     std::to_string(::GetCurrentProcessId()) + ".png");
    if (code == 0) { // no difference: no diff picture to keep
        ::DeleteFileA(testing_support::WindowsPath(diff).c_str());
        ::DeleteFileA(differed.c_str());
    }
    if (code == 1)
        ::CopyFileA(testing_support::WindowsPath(capture).c_str(), differed.c_str(), FALSE);
    result.message = "compare " + capture + " " + reference + ": exit " + std::to_string(code) + ", " +
                     std::to_string(result.differentPixels) + " pixels differ" +
                     (text.empty() ? "" : "; " + text);
    return result;
}

} // namespace testing_gui
