/*
 * Binds window handles to CWnd objects and routes window messages to them. Creation goes through a
 * thread hook that attaches the object before the window gets its first message. From then on
 * AfxWndProc finds the object, CallWndProc records the message, and WindowProc tries the message
 * map before the procedure that was there before. Bound windows share one locked map. The message
 * in progress, the pending creation and the temporary wrappers are kept per thread, so creation
 * and handling must stay on the window's own thread. Binding ends at WM_NCDESTROY, or earlier
 * through Detach, UnsubclassWindow or the destructor.
 */
#include "framework/Wnd.h"
#include "framework/PerThread.h"

#include "framework/DataExchange.h"
#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/HandleMap.h"
#include "framework/Menu.h"
#include "framework/ResourceException.h"
#include "framework/Sync.h"
#include "framework/WinApp.h"
#include "framework/WinThread.h"

#include <commctrl.h>

#include <mutex>
#include <set>
#include <string>

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop(HWND_TOP);
// Like its neighbours, this wraps a special z-order value rather than a real window, so that
// SetWindowPos can take it as pWndInsertAfter.
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// Apart from the unbinding at WM_NCDESTROY, these entries offer a parent's control messages back
// to the control that caused them. A derived class that handles one without calling the base stops
// that reflection.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_CTLCOLOR()
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

namespace {

// Bound windows of every thread. Handlers run on the owning thread, but a
// worker may look a window up, so the map takes its lock. Neither is ever
// destroyed: windows may outlive the static destructors.
CCriticalSection& MapLock()
{
    static auto* lock = new CCriticalSection;
    return *lock;
}

std::unordered_map<HWND, CWnd*>& PermanentMap()
{
    static auto* map = new std::unordered_map<HWND, CWnd*>;
    return *map;
}

// Per-thread state needs no lock. Nested messages and nested UpdateData calls save the old value
// and put it back, so each level sees its own.
struct ThreadState
{
    MSG lastSent{};           // the message being handled, for Default()
    CWnd* pWndInit = nullptr; // the object waiting for its window
    HHOOK hook = nullptr;
    bool bound = false;
    HWND lockoutNotify = nullptr; // UpdateData of this window runs: ignore its controls' notifications
    framework::TempMap<CWnd, HWND> temps;
};
ThreadState& State()
{
    return framework::PerThread<ThreadState>();
}

void MapInsert(HWND hWnd, CWnd* pWnd)
{
    std::scoped_lock guard(MapLock());
    PermanentMap()[hWnd] = pWnd;
}

// Erases only if the entry still belongs to pWnd, so an object letting go late cannot remove the
// binding of another object that has since taken the same handle value.
void MapErase(HWND hWnd, CWnd* pWnd)
{
    std::scoped_lock guard(MapLock());
    auto it = PermanentMap().find(hWnd);
    if (it != PermanentMap().end() && it->second == pWnd)
        PermanentMap().erase(it);
}

// True only when our procedure is the outermost one and the window's user data points at this
// object. A window that was merely attached fails the test.
bool IsOurs(HWND hWnd, const CWnd* pWnd)
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hWnd, GWLP_WNDPROC)) == AfxWndProc &&
           reinterpret_cast<CWnd*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA)) == pWnd;
}

// Puts our procedure in front of the window's and records the one behind it.
void InstallProc(HWND hWnd, CWnd* pWnd, WNDPROC* super)
{
    // The object pointer goes in before the procedure, so the first message that reaches
    // AfxWndProc already finds its object.
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pWnd));
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If our procedure was already in place, *super keeps its value. Storing AfxWndProc there
    // would make DefWindowProc call back into itself without end.
    if (old != AfxWndProc)
        *super = old;
}

// The system calls this at HCBT_CREATEWND, before the new window receives any message, so the
// object also sees early ones such as WM_NCCREATE and WM_CREATE.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadState& st = State();
    // Copied now because subclassing may run code that changes st.hook before the call to the next
    // hook.
    HHOOK hook = st.hook;
    if (code == HCBT_CREATEWND && st.pWndInit) {
        CWnd* pWnd = st.pWndInit;
        // Cleared before subclassing, so a window created from PreSubclassWindow is not taken for
        // the one awaited.
        st.pWndInit = nullptr;
        if (pWnd->SubclassWindow(reinterpret_cast<HWND>(wParam)))
            st.bound = true;
    }
    LRESULT r = CallNextHookEx(hook, code, wParam, lParam);
    // One binding per hook: the page and sheet callbacks set it again each time.
    if (st.bound && !st.pWndInit && st.hook) {
        UnhookWindowsHookEx(st.hook);
        st.hook = nullptr;
    }
    return r;
}

// Runs one message through the object. The record in lastSent lets Default and the reflection
// methods work without being passed the message.
LRESULT CallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadState& st = State();
    // Handlers often send further messages, which re-enter here. Restoring the outer message
    // afterwards keeps a later Default() in the outer handler from forwarding the inner one.
    const MSG saved = st.lastSent;
    st.lastSent.hwnd = hWnd;
    st.lastSent.message = message;
    st.lastSent.wParam = wParam;
    st.lastSent.lParam = lParam;
    LRESULT result = 0;
    try {
        result = pWnd->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        // An exception must not cross the system's dispatch; the failed
        // handler's message counts as refused.
        e->Delete();
        // Returning -1 from WM_CREATE makes the system destroy the window and CreateWindowEx
        // return null. For other messages the answer is 0.
        result = message == WM_CREATE ? -1 : 0;
    }
    // The object may have deleted itself inside WindowProc, so it is looked up again by handle and
    // pWnd is not touched.
    if (message == WM_NCDESTROY) {
        // A handler that replaced OnNcDestroy without chaining still unbinds.
        if (CWnd* still = CWnd::FromHandlePermanent(hWnd))
            still->OnNcDestroy();
    }
    st.lastSent = saved;
    return result;
}

// A child window yields its parent, while any other window yields its owner, which may be null.
// GetParent alone would not find the owner of an overlapped window.
HWND ParentOrOwner(HWND hWnd)
{
    if (GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_CHILD)
        return GetParent(hWnd);
    return GetWindow(hWnd, GW_OWNER);
}

} // namespace

// ---------------------------------------------------------------------------
// handle map

CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::scoped_lock guard(MapLock());
    auto it = PermanentMap().find(hWnd);
    return it == PermanentMap().end() ? nullptr : it->second;
}

// Returns the bound object if there is one, otherwise a wrapper from this thread's temporary map.
// Such a wrapper lasts only until DeleteTempMaps runs, so callers should keep the handle and not
// the pointer.
CWnd* PASCAL CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* pWnd = FromHandlePermanent(hWnd))
        return pWnd;
    return State().temps.Get(hWnd, [](HWND h) {
        auto temp = std::make_unique<CWnd>(h);
        return temp;
    });
}

void PASCAL CWnd::DeleteTempMaps()
{
    // The handle is cleared first so that destroying a wrapper leaves the real window alone. Only
    // the calling thread's wrappers are affected.
    State().temps.Clear([](CWnd& w) { w.m_hWnd = nullptr; });
    framework::DeleteTempDCs();
    framework::DeleteTempGdiObjects();
    framework::DeleteTempMenus();
    framework::DeleteTempImageLists();
}

size_t PASCAL CWnd::PermanentCount()
{
    std::scoped_lock guard(MapLock());
    return PermanentMap().size();
}

// A temporary wrapper just forgets its handle. A bound object lets go of the window, and destroys
// it only if CreateEx made it; an attached or subclassed window lives on.
CWnd::~CWnd()
{
    if (m_bTemporary || !m_hWnd) {
        m_hWnd = nullptr;
        return;
    }
    HWND hWnd = m_hWnd;
    // Saved here because Unbind resets m_bCreated.
    const bool created = m_bCreated;
    // Unbinding comes before DestroyWindow so that the destruction messages do not reach an object
    // whose derived parts are already gone.
    Unbind(true);
    if (created && ::IsWindow(hWnd))
        ::DestroyWindow(hWnd);
}

// Enters the handle in the map but installs no procedure, so the object receives no messages.
// Fails for a null handle, for an object that already has a window, and for a window already bound
// to an object.
BOOL CWnd::Attach(HWND hWndNew)
{
    if (!hWndNew || m_hWnd || FromHandlePermanent(hWndNew))
        return FALSE;
    m_hWnd = hWndNew;
    MapInsert(hWndNew, this);
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (!hWnd)
        return nullptr;
    // The user data is cleared only when it holds this object, since a window that was merely
    // attached may use that slot for its own purposes.
    if (reinterpret_cast<CWnd*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA)) == this)
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
    MapErase(hWnd, this);
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::Unbind(bool restoreProc)
{
    if (!m_hWnd)
        return;
    // The old procedure goes back only while ours is outermost. If someone has subclassed on top
    // of us, writing here would cut them out of the chain; AfxWndProc then stays in it and finds
    // no object.
    if (restoreProc && m_pfnSuper &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == AfxWndProc)
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    m_bCreated = false;
    Detach();
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    // At this point m_hWnd is valid but messages still go to the old procedure. m_bCreated stays
    // false, so the destructor will not destroy a window that was only subclassed.
    PreSubclassWindow();
    InstallProc(hWnd, this, &m_pfnSuper);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND hWndControl = ::GetDlgItem(HwndOf(pParent), static_cast<int>(nID));
    return hWndControl && SubclassWindow(hWndControl);
}

// Gives the window back to its former procedure and returns the handle, which the caller now looks
// after. The window itself stays open.
HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper && reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == AfxWndProc)
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    m_bCreated = false;
    return Detach();
}

// ---------------------------------------------------------------------------
// creation

void AfxHookWindowCreate(CWnd* pWnd)
{
    ThreadState& st = State();
    // An existing hook is reused, which lets a caller name the next object to bind without
    // stacking hooks. Must run on the thread that creates the window, since the hook covers that
    // thread only.
    if (!st.hook)
        st.hook = SetWindowsHookExA(WH_CBT, CbtFilterHook, nullptr, GetCurrentThreadId());
    st.pWndInit = pWnd;
    st.bound = false;
}

// Ends the wait whether or not a window appeared, so a later unrelated window is not bound to a
// stale object. Returns whether the binding took place.
BOOL AfxUnhookWindowCreate()
{
    ThreadState& st = State();
    const BOOL bound = st.bound;
    st.pWndInit = nullptr;
    st.bound = false;
    if (st.hook) {
        UnhookWindowsHookEx(st.hook);
        st.hook = nullptr;
    }
    return bound;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The quick path reads the object from the window's user data. The handle comparison rejects a
    // pointer that does not belong to this window, and the map then decides.
    auto* pWnd = reinterpret_cast<CWnd*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (!pWnd || pWnd->m_hWnd != hWnd) {
        // a window whose object let go while messages were still queued
        pWnd = CWnd::FromHandlePermanent(hWnd);
        if (!pWnd)
            return ::DefWindowProcA(hWnd, message, wParam, lParam);
    }
    return CallWndProc(pWnd, hWnd, message, wParam, lParam);
}

// Overrides may change any field of cs before the window is made, or return FALSE to cancel. With
// no class name, a plain class with an arrow cursor and double clicks is supplied.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    if (m_hWnd)
        return FALSE;
    AfxInitCommonControls();
    CREATESTRUCTA cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        // No window means no WM_NCDESTROY, so the final notification is given here. An override
        // may delete the object in it, hence the immediate return.
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    HWND hWnd =
        ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                          cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    AfxUnhookWindowCreate();
    // Tested before any member is read, because a refused window may already have led
    // PostNcDestroy to delete this object.
    if (!hWnd)
        return FALSE; // a window refused in WM_CREATE was unbound at its WM_NCDESTROY
    if (m_hWnd != hWnd) {
        ::DestroyWindow(hWnd); // made but never bound: the object would not see it
        return FALSE;
    }
    // Set only once creation has succeeded. It is what makes the destructor destroy the window.
    m_bCreated = true;
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // Turns the corners into a size: left 10, top 20, right 110, bottom 70 gives 100 by 50. A
    // child's ID travels in the menu parameter, as CreateWindowEx expects.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, HwndOf(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext)
{
    if (!pParentWnd || (dwStyle & WS_POPUP))
        return FALSE; // a child window needs its parent
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::DestroyWindow()
{
    HWND hWnd = m_hWnd;
    if (!hWnd)
        return FALSE;
    // A window that calls us at WM_NCDESTROY unbinds there (and the object may
    // be gone when DestroyWindow returns); one merely attached does not.
    const bool seesMessages = IsOurs(hWnd, this);
    BOOL result = ::DestroyWindow(hWnd);
    // When the window sends us messages, the first condition stops the test before m_hWnd is read,
    // since the object may no longer exist.
    if (!seesMessages && m_hWnd == hWnd)
        Detach();
    return result;
}

void CWnd::OnNcDestroy()
{
    if (CWinThread* thread = AfxGetThread()) {
        // Losing the thread's main window ends its message loop. The pointer is cleared so that
        // nothing uses it afterwards.
        if (thread->m_pMainWnd == this) {
            ::PostQuitMessage(0);
            thread->m_pMainWnd = nullptr;
        }
    }
    // The order matters: Default needs the handle and the old procedure, Unbind clears both, and
    // PostNcDestroy comes last because an override may delete the object.
    Default();
    Unbind(true);
    PostNcDestroy();
}

// ---------------------------------------------------------------------------
// messages

LRESULT CWnd::Default()
{
    const MSG& msg = State().lastSent;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed control keeps its built-in behaviour this way, since m_pfnSuper is the
    // procedure it had before. Without one the system default applies.
    if (m_pfnSuper)
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns FALSE when nobody handled the message, and WindowProc then gives it to DefWindowProc.
// WM_COMMAND and WM_NOTIFY take their own routes; the rest goes through the message map.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        if (!nmhdr || !nmhdr->hwndFrom || !OnNotify(wParam, lParam, &result))
            return FALSE;
        *pResult = result;
        return TRUE;
    }
    framework::MsgCall call;
    call.message = message;
    call.wParam = wParam;
    call.lParam = lParam;
    // The seven colour messages share one map entry, with the kind of control as an offset.
    // WM_CTLCOLORSTATIC (0x0138) less WM_CTLCOLORMSGBOX (0x0132) gives 6.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        call.message = WM_CTLCOLOR;
        call.code = message - WM_CTLCOLORMSGBOX;
    }
    if (!DispatchMsg(call))
        return FALSE;
    *pResult = call.result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The low word is the ID and the high word the notification: 0x03000065 means control 101 with
    // EN_CHANGE (0x0300).
    const UINT nID = LOWORD(wParam);
    auto hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (hWndCtrl) {
        if (State().lockoutNotify == m_hWnd)
            return TRUE; // UpdateData is writing the controls: their echoes are not input
        // The control's own object gets the first chance. Only if it declines does the command go
        // on to OnCmdMsg of this window.
        CWnd* child = FromHandlePermanent(hWndCtrl);
        if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
            return TRUE;
    } else {
        nCode = CN_COMMAND; // menus (0) and accelerators (1) alike
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
    CWnd* child = FromHandlePermanent(nmhdr->hwndFrom);
    // The check against this keeps a window that notifies itself from reflecting its own message.
    if (child && child != this && child->OnChildNotify(WM_NOTIFY, wParam, lParam, pResult))
        return TRUE;
    AFX_NOTIFY notify{pResult, nmhdr};
    // Packs the notification code and WM_NOTIFY into one number, so it cannot be mistaken for a
    // WM_COMMAND code. NM_CLICK (-2) has the low word 0xFFFE and becomes 0x004EFFFE.
    return OnCmdMsg(static_cast<UINT>(nmhdr->idFrom), MAKELONG(LOWORD(nmhdr->code), WM_NOTIFY), &notify,
                    nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Runs on the control's object. The parent's message is moved up by WM_REFLECT_BASE, so the
// control's map can tell a reflected message from one sent to the control itself.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    framework::MsgCall call;
    call.wParam = wParam;
    call.lParam = lParam;
    switch (message) {
    case WM_COMMAND:
        call.message = WM_REFLECT_BASE + WM_COMMAND;
        call.code = HIWORD(wParam);
        break;
    case WM_NOTIFY:
        call.message = WM_REFLECT_BASE + WM_NOTIFY;
        call.nmhdr = reinterpret_cast<NMHDR*>(lParam);
        call.code = call.nmhdr->code;
        break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        call.message = WM_REFLECT_BASE + WM_CTLCOLOR;
        call.code = message - WM_CTLCOLORMSGBOX;
        break;
    default:
        call.message = WM_REFLECT_BASE + message;
        break;
    }
    if (!DispatchMsg(call))
        return FALSE;
    // WM_COMMAND is reflected with a null pResult, so a result is stored only when the caller
    // wants one.
    if (pResult)
        *pResult = call.result;
    return TRUE;
}

BOOL PASCAL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult)
{
    CWnd* child = FromHandlePermanent(hWndChild);
    return child && child->SendChildNotifyLastMsg(pResult);
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult)
{
    // Replays the parent's message exactly as it arrived. The colour messages therefore still
    // carry their original numbers, which ReflectChildNotify switches on.
    const MSG& msg = State().lastSent;
    return OnChildNotify(msg.message, msg.wParam, msg.lParam, pResult);
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT)
{
    LRESULT result = 0;
    // A brush from the control itself wins. Otherwise Default lets the previous procedure choose
    // one.
    if (pWnd && ReflectLastMsg(pWnd->m_hWnd, &result))
        return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    // For menu items hwndItem holds a menu handle rather than a window, so those are not
    // reflected.
    if (lpDrawItemStruct->CtlType != ODT_MENU && ReflectLastMsg(lpDrawItemStruct->hwndItem))
        return;
    Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct->CtlType != ODT_MENU) {
        // This structure carries only the control's ID, so the window has to be looked up among
        // our children.
        HWND child = ::GetDlgItem(m_hWnd, static_cast<int>(lpMeasureItemStruct->CtlID));
        if (child && ReflectLastMsg(child))
            return;
    }
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    // pScrollBar is null when the window's own scroll bar moved; then there is no control to ask.
    if (pScrollBar && ReflectLastMsg(reinterpret_cast<CWnd*>(pScrollBar)->m_hWnd))
        return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    if (pScrollBar && ReflectLastMsg(reinterpret_cast<CWnd*>(pScrollBar)->m_hWnd))
        return;
    Default();
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    // Goes from the target window outwards, so the innermost object decides first. Windows without
    // a bound object are skipped, and hWndStop is itself asked before the walk ends.
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
        if (hWnd == hWndStop)
            break;
    }
    return FALSE;
}

void CWnd::WinHelp(DWORD_PTR, UINT)
{
    // The program ships no help file; windows that offer help override this.
}

// Reaches the children but not this window. With bOnlyPerm, windows without a bound object get no
// message, yet bDeep still searches below them.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm)
{
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CWnd* pWnd = FromHandlePermanent(child);
        if (!bOnlyPerm || pWnd)
            ::SendMessageA(child, message, wParam, lParam);
        if (bDeep && ::GetTopWindow(child)) {
            CWnd temp(child);
            temp.SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
        }
    }
}

// ---------------------------------------------------------------------------
// data exchange

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    ThreadState& st = State();
    // The former value is kept so that a nested UpdateData on another window does not lift the
    // outer lockout when it returns.
    const HWND savedLockout = st.lockoutNotify;
    st.lockoutNotify = m_hWnd;
    CDataExchange dx(this, bSaveAndValidate);
    BOOL ok = TRUE;
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        // the exchange has told the user and put the focus on the control
        e->Delete();
        ok = FALSE;
    }
    st.lockoutNotify = savedLockout;
    return ok;
}

void CWnd::UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CCmdUI state;
        state.m_nID = static_cast<UINT>(::GetDlgCtrlID(child));
        // May create a temporary wrapper, valid until the next DeleteTempMaps.
        state.m_pOther = FromHandle(child);
        // only push buttons stand for commands; other controls keep their state
        const UINT code = static_cast<UINT>(::SendMessageA(child, WM_GETDLGCODE, 0, 0));
        const bool pushButton = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
        state.DoUpdate(pTarget, bDisableIfNoHndler && pushButton);
    }
}

// ---------------------------------------------------------------------------
// modal loops

int CWnd::RunModalLoop(DWORD dwFlags)
{
    bool idle = true;
    LONG idleCount = 0;
    bool showIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    const HWND hWnd = m_hWnd;
    MSG msg{};
    while (ContinueModal()) {
        // Idle work runs only while the queue is empty. It repeats as long as the window answers
        // WM_KICKIDLE with a nonzero value, and the rising count tells it how many rounds have
        // passed.
        while (idle && !::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showIdle) {
                ::ShowWindow(hWnd, SW_SHOWNORMAL);
                ::UpdateWindow(hWnd);
                showIdle = false;
            }
            if ((dwFlags & MLF_NOKICKIDLE) || !::SendMessageA(hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++))
                idle = false;
        }
        do {
            if (!AfxPumpMessage()) {
                ::PostQuitMessage(0); // the outer loop ends too
                return -1;
            }
            // a window still hidden shows at the first idle time, or at once
            // for a key or timer meant for it
            const UINT last = AfxGetCurrentMessage()->message;
            if (showIdle && (last == 0x0118 || last == WM_SYSKEYDOWN)) {
                ::ShowWindow(hWnd, SW_SHOWNORMAL);
                ::UpdateWindow(hWnd);
                showIdle = false;
            }
            // Checked after each message, so once the loop is told to end, messages still queued
            // are left for the outer loop.
            if (!ContinueModal())
                break;
            // Real input starts a new idle phase with the count back at 0. Messages that come by
            // themselves do not, or idle work would keep triggering itself.
            if (AfxIsIdleMessage(const_cast<MSG*>(AfxGetCurrentMessage()))) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    }
    return m_nModalResult;
}

BOOL CWnd::ContinueModal()
{
    return m_bContinueModal;
}

void CWnd::EndModalLoop(int nResult)
{
    // The result is stored even if the loop is already ending, so the last call made before
    // RunModalLoop returns decides the value.
    m_nModalResult = nResult;
    if (m_bContinueModal) {
        m_bContinueModal = false;
        PostMessage(WM_NULL); // wakes the loop
    }
}

// ---------------------------------------------------------------------------
// window operations

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const DWORD style = GetStyle();
    // Removal comes first, so a bit named in both arguments ends up set: style 3, remove 1, add 5
    // gives 7.
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(newStyle));
    // Windows caches frame data, so a change to the border or caption shows only when the caller
    // passes SWP_FRAMECHANGED here.
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const DWORD style = GetExStyle();
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(newStyle));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, HwndOf(pWndInsertAfter), x, y, cx, cy, nFlags);
}

void CWnd::ClientToScreen(LPRECT lpRect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    HWND center = pAlternateOwner ? pAlternateOwner->m_hWnd : ParentOrOwner(m_hWnd);
    // Coordinates are those SetWindowPos expects: the screen for a top-level window, the parent's
    // client area for a child. A hidden or minimised owner is ignored and the work area is used
    // for centring.
    CRect window;
    GetWindowRect(&window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(center ? center : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    CRect area(monitor.rcWork);
    CRect around = area;
    if (GetStyle() & WS_CHILD) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center ? center : parent, &around);
        if (center && center != parent)
            ::MapWindowPoints(center, parent, reinterpret_cast<LPPOINT>(&around), 2);
    } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
        ::GetWindowRect(center, &around);
    }
    // With around from 0 to 800 and a window 300 wide, x is 400 - 150 = 250.
    int x = (around.left + around.right) / 2 - window.Width() / 2;
    int y = (around.top + around.bottom) / 2 - window.Height() / 2;
    // keep the window on its screen
    x = (std::max)(static_cast<int>(area.left), (std::min)(x, static_cast<int>(area.right) - window.Width()));
    // The lower bound is applied last, so a window larger than the area keeps its top left corner
    // visible: area 0 to 1000 and height 1200 give min(-100, -200) = -200, then max(0, -200) = 0.
    y = (std::max)(static_cast<int>(area.top),
                   (std::min)(y, static_cast<int>(area.bottom) - window.Height()));
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& rString) const
{
    // The length excludes the terminator, hence n + 1 in the call that follows. It may exceed the
    // real length, and ReleaseBuffer then sets the string to what was copied.
    const int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, rString.GetBuffer(n), n + 1);
    rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    rString.Empty();
    HWND item = ::GetDlgItem(m_hWnd, nID);
    if (!item)
        return 0;
    const int n = ::GetWindowTextLengthA(item);
    ::GetWindowTextA(item, rString.GetBuffer(n), n + 1);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->GetSafeHandle() : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const
{
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND top = m_hWnd;
    // Climbs through parents and owners alike, so a control in an owned dialog yields the window
    // that owns the dialog, not the dialog.
    while (HWND up = ParentOrOwner(top))
        top = up;
    return FromHandle(top);
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, CRgn* prgnUpdate, UINT flags)
{
    return ::RedrawWindow(m_hWnd, lpRectUpdate,
                          prgnUpdate ? static_cast<HRGN>(prgnUpdate->GetSafeHandle()) : nullptr, flags);
}

CDC* CWnd::GetDC()
{
    // The caller must hand the context back through ReleaseDC; freeing the temporary wrapper is no
    // substitute.
    return CDC::FromHandle(::GetDC(m_hWnd));
}

CDC* CWnd::GetWindowDC()
{
    return CDC::FromHandle(::GetWindowDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* pDC)
{
    return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0;
}

CDC* CWnd::BeginPaint(LPPAINTSTRUCT lpPaint)
{
    return CDC::FromHandle(::BeginPaint(m_hWnd, lpPaint));
}

CMenu* CWnd::GetMenu() const
{
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}

BOOL CWnd::SetMenu(CMenu* pMenu)
{
    return ::SetMenu(m_hWnd, pMenu ? pMenu->m_hMenu : nullptr);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    // Without a caption the application's name is used. If there is no application object either,
    // null goes on and Windows shows its own default title.
    if (!lpszCaption && AfxGetApp())
        lpszCaption = AfxGetApp()->m_pszAppName;
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption, nType);
}

// ---------------------------------------------------------------------------
// module-wide helpers

void AfxInitCommonControls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
                                                 ICC_COOL_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
        ::InitCommonControlsEx(&icc);
    });
}

BOOL AfxRegisterClass(WNDCLASSA* lpWndClass)
{
    // Registering a name twice fails in Windows, so an existing class counts as success. Its
    // settings are not compared with the ones requested.
    WNDCLASSA existing;
    if (::GetClassInfoA(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing))
        return TRUE;
    return ::RegisterClassA(lpWndClass) != 0;
}

// The name is built from the parameters, so equal requests share one class and different ones
// never collide. Failure throws and does not return null.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    static auto* lock = new CCriticalSection;
    static auto* names = new std::set<std::string>;
    // Even with 64-bit handles the name takes at most 84 characters: 8 for the prefix, 64 for four
    // handles, 8 for the style and 4 colons.
    char name[128];
    HINSTANCE instance = AfxGetInstanceHandle();
    wsprintfA(name, "Brivora:%p:%x:%p:%p:%p", static_cast<void*>(instance), nClassStyle,
              static_cast<void*>(hCursor), static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
    const char* stored;
    {
        std::scoped_lock guard(*lock);
        // Set nodes do not move and the set is never destroyed, so the returned pointer stays
        // valid for the life of the process.
        stored = names->insert(name).first->c_str();
    }
    WNDCLASSA wc{};
    wc.style = nClassStyle;
    // Only a starting procedure: the creation hook puts AfxWndProc in front of it when a CWnd is
    // bound.
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = instance;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = stored;
    if (!AfxRegisterClass(&wc))
        AfxThrowResourceException();
    return stored;
}

namespace {
}

// Falls back to the executable's module while there is no application object, or while its
// instance handle is not yet set.
HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_hInstance)
        return app->m_hInstance;
    return ::GetModuleHandleA(nullptr);
}

// Resources are taken from the same module as the code.
HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}
