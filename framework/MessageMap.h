/*
 * Builds the dispatch tables of message-handling classes: each row pairs the numbers to match
 * (message, code, id range) with a captureless lambda that decodes a MsgCall and calls one member
 * function. A search starts at the table that the virtual GetMessageMap returns and climbs through
 * pfnGetBaseMap. The thunk's bool steers that search, while the reply to the message travels
 * separately in MsgCall::result. Tables are static, so the objects of a class share one. The
 * macros name CWnd, CDC and CMenu, so a source file needs the full definitions of the classes its
 * entries use before its map.
 */
#pragma once
// Message maps: the table of a window (or thread) class that says which member
// handles which message, written in the classic form:
//
//     // in the class:     DECLARE_MESSAGE_MAP()
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_PAINT()
//         ON_BN_CLICKED(IDC_SEND, &CMyDlg::OnSend)
//         ON_NOTIFY(NM_DBLCLK, IDC_LIST, &CMyDlg::OnListDblClk)
//         ON_MESSAGE(WM_APP + 5, &CMyDlg::OnKernelEvent)
//     END_MESSAGE_MAP()
//
// A message goes to the first matching entry of the class's own map, then of
// its base's, and so on up to CWnd. Each entry carries a small decoder made by
// its macro, which unpacks wParam/lParam into the handler's usual arguments,
// so a handler of the wrong signature does not compile. ON_WM_xxx entries call
// the member of the usual name (OnPaint, OnTimer, ...); the others name the
// member as &Class::Member.
//
// Reflected entries (ON_..._REFLECT) sit in a control's map and see the
// notifications that the control sends to its parent before the parent does.

#include "framework/Rect.h"

#include <windows.h>
#include <commctrl.h>

#include <type_traits>

// Declarations are enough here because the structs hold only pointers; the casts in the thunks
// need the complete classes, at the place where a map is written.
class CCmdTarget;
class CCmdUI;

// Private messages of the framework.
constexpr UINT WM_CTLCOLOR = 0x0019;        // every WM_CTLCOLORxxx, as one handler
// Private numbers below WM_USER (0x0400) share the range of the system's own messages, so a new
// one must not meet a number that Windows sends.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363; // wParam: disable when no handler
constexpr UINT WM_KICKIDLE = 0x036A;        // wParam MSGF_DIALOGBOX, lParam idle count
// Added to the original message number: WM_NOTIFY (0x004E) becomes 0xBC4E and WM_COMMAND (0x0111)
// becomes 0xBD11. The sums used below stay under 0xC000, where registered messages begin, and
// differ from the plain numbers, so a control's reflected entries are not mixed up with entries
// for its own children.
constexpr UINT WM_REFLECT_BASE = 0xBC00;    // a notification reflected back to the control
// Equal to BN_CLICKED, which is also 0, so ON_COMMAND and ON_BN_CLICKED for one id produce the
// same row, and whichever stands first in the map wins.
constexpr UINT CN_COMMAND = 0;              // a menu command, an accelerator or BN_CLICKED
// A WM_COMMAND carries a 16-bit notification code, so this value cannot arrive as a real one.
// WM_NOTIFY codes do reach this high, but their rows have another nMessage.
constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFFFFFFu;

namespace framework {

// One message on its way to a handler.
struct MsgCall
{
    // The number being searched for; a reflected call carries WM_REFLECT_BASE plus the original
    // number.
    UINT message = 0;
    // wParam and lParam stay undecoded here; only the thunk of the matching entry knows what types
    // they stand for.
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Starts at 0, which is the reply of each handler made with AFX_VOID_ENTRY, since those thunks
    // do not touch it. A declining _EX handler may already have written here before the search
    // goes on.
    LRESULT result = 0;
    UINT id = 0;   // command or notification id
    UINT code = 0; // notification code; WM_CTLCOLOR: the CTLCOLOR_ kind
    // Read by the WM_NOTIFY thunks alone. It points at the header of what is often a larger
    // structure, which the handler casts to according to the notification code.
    NMHDR* nmhdr = nullptr;
    // Read only by the CN_UPDATE_COMMAND_UI thunks, so it must be set for such a call and can stay
    // null for the rest.
    CCmdUI* cmdUI = nullptr;
};

// Decodes the call and runs the handler; false when the handler declined
// (the _EX forms), so that the search goes on.
using MsgThunk = bool (*)(CCmdTarget* target, MsgCall& call);

// Each half is a signed 16-bit number, because points left of or above the origin are negative.
// For lParam 0xFFF6000A the low word gives x = 10 and the high word 0xFFF6 gives y = -10; without
// the casts to short y would be 65526.
inline CPoint PointOf(LPARAM lParam)
{
    return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

} // namespace framework

// Stands in nMessage in place of the real number, which is not known when the table is compiled.
// RegisterWindowMessage returns values from 0xC000 to 0xFFFF, so the marker lies at the bottom of
// that range, above the reflected numbers.
constexpr UINT AFX_REGISTERED_MESSAGE = 0xC000; // entry matches *pRegistered

// One row of a map. The macros fill it by position, so adding or moving a field means changing
// AFX_ENTRY, each macro that spells out its own braces and the closing row in END_MESSAGE_MAP.
struct AFX_MSGMAP_ENTRY
{
    // WM_COMMAND, WM_NOTIFY, a reflected sum, AFX_REGISTERED_MESSAGE or a plain message number; 0
    // marks the end of the table.
    UINT nMessage;
    // Notification code, or one of the CN_ values. Entries built by AFX_ENTRY leave it 0 because
    // their message has no code to compare; ON_WM_CTLCOLOR is one of them and hands the kind to
    // its handler instead.
    UINT nCode;
    // First id of an inclusive range. A single-id macro puts the same id in both fields, so id 101
    // is stored as 101 to 101.
    UINT nID;
    // Reflected and plain window messages leave both ids 0, as the target itself is already the
    // right object.
    UINT nLastID;
    // The address of the variable rather than its value, so the table can be built before
    // RegisterWindowMessage has run. The variable has to live as long as the table, which in
    // practice means a global or static UINT.
    const UINT* pRegistered;
    // Null only in the closing row, so a search must stop at that row before it calls through this
    // pointer.
    framework::MsgThunk pfn;
};

// Links a class's rows to its base. There is no row count; the all-zero closing row ends the list.
struct AFX_MSGMAP
{
    // A function rather than a pointer to the base map: the base's table is fetched only when a
    // search gets that far, so the order in which source files are initialized does not matter.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

// Two functions are needed: the static one lets a derived map name its base's map without an
// object, and the virtual one finds the map of the object's real class. The macro leaves the
// access at protected, so members declared after it need their own access specifier.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens GetThisMessageMap and its array, which END_MESSAGE_MAP closes, so only entry macros may
// stand between them. As the thunks are written inside a member function, they can reach private
// and protected handlers and see the ThisClass typedef that AFX_THIS depends on. Name the direct
// base as baseClass: a more distant one passes the assertion too, but the entries of the classes
// in between would be left out of the search.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                          \
    {                                                                                                        \
        typedef theClass ThisClass;                                                                          \
        typedef baseClass TheBaseClass;                                                                      \
        static_assert(std::is_base_of_v<TheBaseClass, ThisClass>,                                            \
                      "message map of a class not derived from its base");                                   \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Adds the closing row, ends the array and ties it to the base's function. That row also keeps the
// array from being empty when a map has no entries. Both objects are function statics, so the
// returned pointer stays valid for the rest of the program.
#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, nullptr, nullptr                                                                         \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// --- building blocks

#define AFX_THUNK(body)                                                                                      \
    []([[maybe_unused]] CCmdTarget* afxTarget, [[maybe_unused]] ::framework::MsgCall& afxCall) -> bool {     \
        body                                                                                                 \
    }
// An unchecked downcast. It holds because a thunk sits in ThisClass's own map, which is reached
// only from an object of that class or one derived from it.
#define AFX_THIS static_cast<ThisClass*>(afxTarget)
// These short names work only inside AFX_THUNK, whose lambda parameters are afxTarget and afxCall.
#define AFX_WP afxCall.wParam
#define AFX_LP afxCall.lParam
// Turns the handle into the CWnd* that handlers expect. The handle comes straight from the message
// and may be null, for instance when no other window is involved in a focus change.
#define AFX_WND(h) CWnd::FromHandle(reinterpret_cast<HWND>(h))
// The trailing comma is part of the macro, so entries are written one after another without
// separators. The body is a macro argument, so its commas must stay inside parentheses: a
// declaration such as "int a, b;" would be split in two. Each body has to return a bool on its
// own.
#define AFX_ENTRY(msg, body) {(msg), 0, 0, 0, nullptr, AFX_THUNK(body)},
// A handler of a message whose result is 0.
#define AFX_VOID_ENTRY(msg, call) AFX_ENTRY(msg, AFX_THIS->call; return true;)

// --- window messages

#define ON_WM_CREATE()                                                                                       \
    AFX_ENTRY(WM_CREATE, afxCall.result = AFX_THIS->OnCreate(reinterpret_cast<LPCREATESTRUCT>(AFX_LP));      \
              return true;)
// The handler's value is the reply, and the two creation messages differ: FALSE here makes window
// creation fail, while OnCreate does so with -1.
#define ON_WM_NCCREATE()                                                                                     \
    AFX_ENTRY(WM_NCCREATE, afxCall.result = AFX_THIS->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(AFX_LP));  \
              return true;)
// As with the other entries that return true, the search ends here, so a base class's handler runs
// only if this one calls it.
#define ON_WM_DESTROY() AFX_VOID_ENTRY(WM_DESTROY, OnDestroy())
// The last message a window gets; its children are already gone, which makes it the place for
// final cleanup of the object.
#define ON_WM_NCDESTROY() AFX_VOID_ENTRY(WM_NCDESTROY, OnNcDestroy())
// Handling this replaces the default action, so the window stays open unless OnClose destroys it
// or calls the base.
#define ON_WM_CLOSE() AFX_VOID_ENTRY(WM_CLOSE, OnClose())
// OnPaint takes no DC. It must validate the update region, usually through BeginPaint, or Windows
// keeps generating WM_PAINT.
#define ON_WM_PAINT() AFX_VOID_ENTRY(WM_PAINT, OnPaint())
// The region handle in wParam is not passed on.
#define ON_WM_NCPAINT() AFX_VOID_ENTRY(WM_NCPAINT, OnNcPaint())
// The temporary DC object lives on the thunk's stack, so the handler must not keep the pointer
// after it returns. A nonzero reply says that the background has been erased.
#define ON_WM_ERASEBKGND()                                                                                   \
    AFX_ENTRY(WM_ERASEBKGND, CDC::CTempDC dc(reinterpret_cast<HDC>(AFX_WP));                                 \
              afxCall.result = AFX_THIS->OnEraseBkgnd(&dc); return true;)
// Same temporary DC, but the handler returns nothing and the reply stays 0.
#define ON_WM_ICONERASEBKGND()                                                                               \
    AFX_ENTRY(WM_ICONERASEBKGND, CDC::CTempDC dc(reinterpret_cast<HDC>(AFX_WP));                             \
              AFX_THIS->OnIconEraseBkgnd(&dc); return true;)
// Only the timer id is handed over; the callback address in lParam is dropped.
#define ON_WM_TIMER() AFX_VOID_ENTRY(WM_TIMER, OnTimer(static_cast<UINT_PTR>(AFX_WP)))
// The first argument is the SIZE_ kind, the other two the new client width and height. With
// SIZE_MINIMIZED both are 0, which layout code has to expect.
#define ON_WM_SIZE()                                                                                         \
    AFX_VOID_ENTRY(WM_SIZE, OnSize(static_cast<UINT>(AFX_WP), static_cast<short>(LOWORD(AFX_LP)),            \
                                   static_cast<short>(HIWORD(AFX_LP))))
// The rectangle belongs to the system and is in screen coordinates; the handler steers the drag by
// changing it in place. TRUE reports the message as processed.
#define ON_WM_SIZING()                                                                                       \
    AFX_ENTRY(WM_SIZING, AFX_THIS->OnSizing(static_cast<UINT>(AFX_WP), reinterpret_cast<LPRECT>(AFX_LP));    \
              afxCall.result = TRUE; return true;)
// The casts to short matter on a desktop with a monitor to the left of the primary one: a low word
// of 0xFF38 is x = -200, not 65336.
#define ON_WM_MOVE()                                                                                         \
    AFX_VOID_ENTRY(WM_MOVE, OnMove(static_cast<short>(LOWORD(AFX_LP)), static_cast<short>(HIWORD(AFX_LP))))
// The second argument is 0 when the message comes from a ShowWindow call, and otherwise tells why
// the window is shown or hidden.
#define ON_WM_SHOWWINDOW()                                                                                   \
    AFX_VOID_ENTRY(WM_SHOWWINDOW, OnShowWindow(static_cast<BOOL>(AFX_WP), static_cast<UINT>(AFX_LP)))
#define ON_WM_ENABLE() AFX_VOID_ENTRY(WM_ENABLE, OnEnable(static_cast<BOOL>(AFX_WP)))
// Sent for example when a dialog opens, so that the window can give up the capture and end a drag.
#define ON_WM_CANCELMODE() AFX_VOID_ENTRY(WM_CANCELMODE, OnCancelMode())
// Comes once after the modal move or size loop ends, so costly layout can wait for it instead of
// running at each WM_SIZE.
#define ON_WM_EXITSIZEMOVE() AFX_VOID_ENTRY(WM_EXITSIZEMOVE, OnExitSizeMove())
// The handler changes the limits in place. For a top-level window this can arrive before
// WM_NCCREATE, so it must not rely on anything that OnCreate sets up.
#define ON_WM_GETMINMAXINFO()                                                                                \
    AFX_VOID_ENTRY(WM_GETMINMAXINFO, OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(AFX_LP)))
// Sent before the change takes effect: what the handler writes into the structure alters the
// position, size or flags that will be used.
#define ON_WM_WINDOWPOSCHANGING()                                                                            \
    AFX_VOID_ENTRY(WM_WINDOWPOSCHANGING, OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(AFX_LP)))
// Sent after the change. The default processing of this message is what sends WM_SIZE and WM_MOVE,
// so a handler that does not call the base keeps OnSize and OnMove from running.
#define ON_WM_WINDOWPOSCHANGED()                                                                             \
    AFX_VOID_ENTRY(WM_WINDOWPOSCHANGED, OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(AFX_LP)))
// When the first argument is FALSE, lParam points to a single RECT, not to the full structure.
// That RECT coincides with rgrc[0], the first member, so only rgrc[0] may be touched in that case.
// The reply stays 0.
#define ON_WM_NCCALCSIZE()                                                                                   \
    AFX_VOID_ENTRY(WM_NCCALCSIZE,                                                                            \
                   OnNcCalcSize(static_cast<BOOL>(AFX_WP), reinterpret_cast<NCCALCSIZE_PARAMS*>(AFX_LP)))
// The point is in screen coordinates. The HT code returned decides which mouse messages follow:
// HTCLIENT leads to the client ones, HTCAPTION lets the window be dragged.
#define ON_WM_NCHITTEST()                                                                                    \
    AFX_ENTRY(WM_NCHITTEST, afxCall.result = AFX_THIS->OnNcHitTest(::framework::PointOf(AFX_LP));            \
              return true;)
// The reply is a set of DLGC_ flags telling the dialog manager which keys the control wants for
// itself. The MSG that lParam may point to is not passed.
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, afxCall.result = AFX_THIS->OnGetDlgCode(); return true;)
// The handler returns an icon handle, which travels back in the integer reply.
#define ON_WM_QUERYDRAGICON()                                                                                \
    AFX_ENTRY(WM_QUERYDRAGICON, afxCall.result = reinterpret_cast<LRESULT>(AFX_THIS->OnQueryDragIcon());     \
              return true;)
// The message is WM_HELP although macro and handler say HelpInfo; searching for the handler's name
// will not lead to the message.
#define ON_WM_HELPINFO()                                                                                     \
    AFX_ENTRY(WM_HELP, afxCall.result = AFX_THIS->OnHelpInfo(reinterpret_cast<HELPINFO*>(AFX_LP));           \
              return true;)
// The argument is the window that gains the capture, not the one that loses it, which is the
// target.
#define ON_WM_CAPTURECHANGED() AFX_VOID_ENTRY(WM_CAPTURECHANGED, OnCaptureChanged(AFX_WND(AFX_LP)))

// mouse: client coordinates, or screen coordinates for the non-client forms
#define AFX_MOUSE_ENTRY(msg, fn)                                                                             \
    AFX_VOID_ENTRY(msg, fn(static_cast<UINT>(AFX_WP), ::framework::PointOf(AFX_LP)))
// For the client messages, the first argument holds the MK_ flags of the buttons and keys that are
// down.
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
// The second press of a double click arrives here instead of at OnLButtonDown, and only for a
// window class with CS_DBLCLKS.
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
// After SetCapture the pointer can be left of or above the client area, so the handler may get
// negative coordinates, which PointOf keeps.
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// From here to WM_NCMOUSEMOVE the first argument is a hit-test code such as HTCAPTION, not MK_
// flags, although the same macro decodes it.
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() AFX_MOUSE_ENTRY(WM_NCLBUTTONUP, OnNcLButtonUp)
#define ON_WM_NCLBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_NCMOUSEMOVE() AFX_MOUSE_ENTRY(WM_NCMOUSEMOVE, OnNcMouseMove)
// Arrives only after TrackMouseEvent asked for it with TME_LEAVE, and each request is good for one
// message.
#define ON_WM_MOUSELEAVE() AFX_VOID_ENTRY(WM_MOUSELEAVE, OnMouseLeave())
// The distance is signed: a high word of 0xFF88 is -120, one notch towards the user. Unlike the
// other client mouse messages, the point is in screen coordinates. It is written out instead of
// using AFX_MOUSE_ENTRY because wParam holds two values and the handler returns a reply.
#define ON_WM_MOUSEWHEEL()                                                                                   \
    AFX_ENTRY(WM_MOUSEWHEEL,                                                                                 \
              afxCall.result = AFX_THIS->OnMouseWheel(LOWORD(AFX_WP), static_cast<short>(HIWORD(AFX_WP)),    \
                                                      ::framework::PointOf(AFX_LP));                         \
              return true;)
// The arguments are the window under the pointer, the hit-test code and the mouse message that
// caused the call. A reply of TRUE stops further processing, so the cursor set by the handler
// stays.
#define ON_WM_SETCURSOR()                                                                                    \
    AFX_ENTRY(WM_SETCURSOR,                                                                                  \
              afxCall.result = AFX_THIS->OnSetCursor(AFX_WND(AFX_WP), LOWORD(AFX_LP), HIWORD(AFX_LP));       \
              return true;)
// A menu asked for from the keyboard has lParam -1, which PointOf turns into (-1, -1); the handler
// must choose a position itself then.
#define ON_WM_CONTEXTMENU()                                                                                  \
    AFX_VOID_ENTRY(WM_CONTEXTMENU, OnContextMenu(AFX_WND(AFX_WP), ::framework::PointOf(AFX_LP)))

// keyboard and focus
#define AFX_KEY_ENTRY(msg, fn)                                                                               \
    AFX_VOID_ENTRY(msg, fn(static_cast<UINT>(AFX_WP), LOWORD(AFX_LP), HIWORD(AFX_LP)))
// The arguments are the virtual key, the repeat count and the high word of lParam. Bit 30 of
// lParam is therefore 0x4000 in the last argument and is set when the key was already down, as in
// auto-repeat.
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
// Covers keys pressed with Alt, and F10. A handler that does not pass them to the base disables
// defaults such as Alt+F4.
#define ON_WM_SYSKEYDOWN() AFX_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
// Here the first argument is a character code, not a virtual key as in the other key entries.
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
// The argument is the window that lost the focus.
#define ON_WM_SETFOCUS() AFX_VOID_ENTRY(WM_SETFOCUS, OnSetFocus(AFX_WND(AFX_WP)))
// The reverse of OnSetFocus: the argument is the window about to receive the focus.
#define ON_WM_KILLFOCUS() AFX_VOID_ENTRY(WM_KILLFOCUS, OnKillFocus(AFX_WND(AFX_WP)))
// The id is the one given to RegisterHotKey. The second argument holds the MOD_ flags and the
// third the virtual key, unlike in the key entries above.
#define ON_WM_HOTKEY()                                                                                       \
    AFX_VOID_ENTRY(WM_HOTKEY, OnHotKey(static_cast<UINT>(AFX_WP), LOWORD(AFX_LP), HIWORD(AFX_LP)))

// scrolling; the scroll bar is null for a window's own bars
#define ON_WM_HSCROLL()                                                                                      \
    AFX_VOID_ENTRY(WM_HSCROLL, OnHScroll(LOWORD(AFX_WP), HIWORD(AFX_WP), ::framework::ScrollBarOf(AFX_LP)))
// The arguments are the SB_ code, the position and the scroll bar. The position has meaning only
// for SB_THUMBTRACK and SB_THUMBPOSITION and has 16 bits, so ranges above 65535 need
// GetScrollInfo.
#define ON_WM_VSCROLL()                                                                                      \
    AFX_VOID_ENTRY(WM_VSCROLL, OnVScroll(LOWORD(AFX_WP), HIWORD(AFX_WP), ::framework::ScrollBarOf(AFX_LP)))

// children
#define ON_WM_CTLCOLOR()                                                                                     \
    AFX_ENTRY(WM_CTLCOLOR, CDC::CTempDC dc(reinterpret_cast<HDC>(AFX_WP));                                   \
              afxCall.result =                                                                               \
                  reinterpret_cast<LRESULT>(AFX_THIS->OnCtlColor(&dc, AFX_WND(AFX_LP), afxCall.code));       \
              return true;)
// The first argument is the control's id, or 0 when a menu item is to be drawn. The DC in the
// structure belongs to the sender and must be left as it was found.
#define ON_WM_DRAWITEM()                                                                                     \
    AFX_VOID_ENTRY(WM_DRAWITEM,                                                                              \
                   OnDrawItem(static_cast<int>(AFX_WP), reinterpret_cast<LPDRAWITEMSTRUCT>(AFX_LP)))
// The handler answers by writing the item size into the structure. For some owner-drawn controls
// this comes while they are being created, before WM_INITDIALOG.
#define ON_WM_MEASUREITEM()                                                                                  \
    AFX_VOID_ENTRY(WM_MEASUREITEM,                                                                           \
                   OnMeasureItem(static_cast<int>(AFX_WP), reinterpret_cast<LPMEASUREITEMSTRUCT>(AFX_LP)))
// The CMenu is a temporary from FromHandle, so the handler must not keep it. The other arguments
// are the popup's position in its parent menu and whether it is the window menu.
#define ON_WM_INITMENUPOPUP()                                                                                \
    AFX_VOID_ENTRY(WM_INITMENUPOPUP, OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(AFX_WP)),     \
                                                     LOWORD(AFX_LP), HIWORD(AFX_LP)))

// system
#define ON_WM_SYSCOMMAND() AFX_VOID_ENTRY(WM_SYSCOMMAND, OnSysCommand(static_cast<UINT>(AFX_WP), AFX_LP))
// Note the order: activation state from the low word, then the other window, then the minimized
// flag from the high word.
#define ON_WM_ACTIVATE()                                                                                     \
    AFX_VOID_ENTRY(WM_ACTIVATE, OnActivate(LOWORD(AFX_WP), AFX_WND(AFX_LP), HIWORD(AFX_WP)))
// The thread id is that of the other application's thread: the one losing activation when the flag
// is TRUE, the one gaining it when FALSE.
#define ON_WM_ACTIVATEAPP()                                                                                  \
    AFX_VOID_ENTRY(WM_ACTIVATEAPP, OnActivateApp(static_cast<BOOL>(AFX_WP), static_cast<DWORD>(AFX_LP)))
// The section name can be null, so it has to be tested before it is compared.
#define ON_WM_SETTINGCHANGE()                                                                                \
    AFX_VOID_ENTRY(WM_SETTINGCHANGE,                                                                         \
                   OnSettingChange(static_cast<UINT>(AFX_WP), reinterpret_cast<LPCSTR>(AFX_LP)))
#define ON_WM_SYSCOLORCHANGE() AFX_VOID_ENTRY(WM_SYSCOLORCHANGE, OnSysColorChange())
#define ON_WM_DEVMODECHANGE()                                                                                \
    AFX_VOID_ENTRY(WM_DEVMODECHANGE, OnDevModeChange(reinterpret_cast<LPSTR>(AFX_LP)))
// FALSE asks Windows not to end the session; OnEndSession then reports the outcome.
#define ON_WM_QUERYENDSESSION()                                                                              \
    AFX_ENTRY(WM_QUERYENDSESSION, afxCall.result = AFX_THIS->OnQueryEndSession(); return true;)
// FALSE means that the session goes on after all, so final saving and cleanup belong only in the
// TRUE case.
#define ON_WM_ENDSESSION() AFX_VOID_ENTRY(WM_ENDSESSION, OnEndSession(static_cast<BOOL>(AFX_WP)))
#define ON_WM_POWERBROADCAST()                                                                               \
    AFX_ENTRY(WM_POWERBROADCAST,                                                                             \
              afxCall.result = AFX_THIS->OnPowerBroadcast(static_cast<UINT>(AFX_WP), AFX_LP);                \
              return true;)
// What the second argument points to, if anything, depends on the event in the first.
#define ON_WM_DEVICECHANGE()                                                                                 \
    AFX_ENTRY(WM_DEVICECHANGE, afxCall.result = AFX_THIS->OnDeviceChange(static_cast<UINT>(AFX_WP),          \
                                                                         static_cast<DWORD_PTR>(AFX_LP));    \
              return true;)
// The data is valid only while the message is being handled, so anything needed later must be
// copied.
#define ON_WM_COPYDATA()                                                                                     \
    AFX_ENTRY(WM_COPYDATA, afxCall.result = AFX_THIS->OnCopyData(AFX_WND(AFX_WP),                            \
                                                                 reinterpret_cast<COPYDATASTRUCT*>(AFX_LP)); \
              return true;)

// --- any message by number: LRESULT OnX(WPARAM, LPARAM)

#define ON_MESSAGE(msg, memberFxn)                                                                           \
    AFX_ENTRY(msg, afxCall.result = (AFX_THIS->*(memberFxn))(AFX_WP, AFX_LP); return true;)
// A number registered at run time; the variable is read at each dispatch.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                                   \
    {                                                                                                        \
        AFX_REGISTERED_MESSAGE, 0, 0, 0, &(nMessageVariable),                                                \
            AFX_THUNK(afxCall.result = (AFX_THIS->*(memberFxn))(AFX_WP, AFX_LP); return true;)               \
    }                                                                                                        \
    ,
// A message posted to a thread (no window): void OnX(WPARAM, LPARAM).
#define ON_THREAD_MESSAGE(msg, memberFxn)                                                                    \
    AFX_ENTRY(msg, (AFX_THIS->*(memberFxn))(AFX_WP, AFX_LP); return true;)

// --- commands: menus, accelerators and control notifications

#define ON_COMMAND(id, memberFxn)                                                                            \
    {                                                                                                        \
        WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,                       \
            AFX_THUNK((AFX_THIS->*(memberFxn))(); return true;)                                              \
    }                                                                                                        \
    ,
// One handler serves each id from idFirst to idLast inclusive and is told which one came: with 200
// to 204, id 203 gives index 3 after subtracting idFirst.
#define ON_COMMAND_RANGE(idFirst, idLast, memberFxn)                                                         \
    {                                                                                                        \
        WM_COMMAND, CN_COMMAND, static_cast<UINT>(idFirst), static_cast<UINT>(idLast), nullptr,              \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.id); return true;)                                    \
    }                                                                                                        \
    ,
// BOOL OnX(UINT id): FALSE passes the command on.
#define ON_COMMAND_EX(id, memberFxn)                                                                         \
    {                                                                                                        \
        WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,                       \
            AFX_THUNK(return (AFX_THIS->*(memberFxn))(afxCall.id) != FALSE;)                                 \
    }                                                                                                        \
    ,
// Shares WM_COMMAND and the id with the command's own entry; the code alone keeps them apart, so
// an id can have both in one map.
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                                  \
    {                                                                                                        \
        WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,             \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.cmdUI); return true;)                                 \
    }                                                                                                        \
    ,
// Only cmdUI is passed, not the id, so the handler has to learn from that object which item is
// being updated.
#define ON_UPDATE_COMMAND_UI_RANGE(idFirst, idLast, memberFxn)                                               \
    {                                                                                                        \
        WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(idFirst), static_cast<UINT>(idLast), nullptr,    \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.cmdUI); return true;)                                 \
    }                                                                                                        \
    ,
// The handler takes no arguments. The casts to UINT let a negative constant such as an id of -1
// stand in a braced row, where an implicit conversion would be a narrowing error.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                               \
    {                                                                                                        \
        WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), nullptr,   \
            AFX_THUNK((AFX_THIS->*(memberFxn))(); return true;)                                              \
    }                                                                                                        \
    ,
// Suits rows of similar controls: they share one handler, which tells them apart by the id it
// receives.
#define ON_CONTROL_RANGE(wNotifyCode, idFirst, idLast, memberFxn)                                            \
    {                                                                                                        \
        WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(idFirst), static_cast<UINT>(idLast),   \
            nullptr, AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.id); return true;)                           \
    }                                                                                                        \
    ,

// The shortcuts from here on only fix the code. Codes of different control classes overlap
// (CBN_SELCHANGE and LBN_SELCHANGE are both 1), so the id is what ties an entry to the right
// control.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
// Buttons send focus and double-click codes only with the BS_NOTIFY style.
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// Follows the redrawing of the changed text. Setting the text of a single-line edit from code
// raises it as well, so a handler that writes to its own control can call itself again.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// Comes before the altered text is drawn, in contrast to EN_CHANGE.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// Raised by the user's choice, not by CB_SETCURSEL, so code that sets the selection must do the
// follow-up work itself.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// Raised by typing in the edit part; picking from the list raises CBN_SELCHANGE instead.
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// List boxes send this and LBN_DBLCLK only with the LBS_NOTIFY style.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
// Statics send their notifications only with SS_NOTIFY. They also need an id of their own, as the
// usual shared one of -1 would match each of them.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// --- WM_NOTIFY: void OnX(NMHDR*, LRESULT*); the _EX forms BOOL OnX(UINT id, NMHDR*, LRESULT*)

#define ON_NOTIFY(wNotifyCode, id, memberFxn)                                                                \
    {                                                                                                        \
        WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), nullptr,    \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.nmhdr, &afxCall.result); return true;)                \
    }                                                                                                        \
    ,
// The id comes first in the handler's arguments, before the header and the result, unlike in
// ON_NOTIFY.
#define ON_NOTIFY_RANGE(wNotifyCode, idFirst, idLast, memberFxn)                                             \
    {                                                                                                        \
        WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(idFirst), static_cast<UINT>(idLast),    \
            nullptr,                                                                                         \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.id, afxCall.nmhdr, &afxCall.result); return true;)    \
    }                                                                                                        \
    ,
// The row matches exactly as for ON_NOTIFY; only the thunk differs, as it passes the handler's
// BOOL on. FALSE lets later entries and the base maps have the notification.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)                                                             \
    {                                                                                                        \
        WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), nullptr,    \
            AFX_THUNK(return (AFX_THIS->*(memberFxn))(afxCall.id, afxCall.nmhdr, &afxCall.result) != FALSE;) \
    }                                                                                                        \
    ,
// Combines the id range with the right to decline, so a handler can pick out some ids of the range
// and return FALSE for the rest.
#define ON_NOTIFY_EX_RANGE(wNotifyCode, idFirst, idLast, memberFxn)                                          \
    {                                                                                                        \
        WM_NOTIFY, static_cast<UINT>(wNotifyCode), static_cast<UINT>(idFirst), static_cast<UINT>(idLast),    \
            nullptr,                                                                                         \
            AFX_THUNK(return (AFX_THIS->*(memberFxn))(afxCall.id, afxCall.nmhdr, &afxCall.result) != FALSE;) \
    }                                                                                                        \
    ,

// --- reflected into the control that sent them

#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn)                                                            \
    {                                                                                                        \
        WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,                          \
            AFX_THUNK((AFX_THIS->*(memberFxn))(afxCall.nmhdr, &afxCall.result); return true;)                \
    }                                                                                                        \
    ,
// BOOL OnX(NMHDR*, LRESULT*): FALSE lets the parent see the notification too.
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn)                                                         \
    {                                                                                                        \
        WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,                          \
            AFX_THUNK(return (AFX_THIS->*(memberFxn))(afxCall.nmhdr, &afxCall.result) != FALSE;)             \
    }                                                                                                        \
    ,
// The ids are 0 because the map belongs to the sending control, whatever id its parent gave it.
// Returning true keeps the notification from the parent; the _EX form leaves that choice to the
// handler.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn)                                                           \
    {                                                                                                        \
        WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,                         \
            AFX_THUNK((AFX_THIS->*(memberFxn))(); return true;)                                              \
    }                                                                                                        \
    ,
// The handler has no arguments and returns a BOOL: TRUE ends the matter in the control, FALSE lets
// the parent have the command too.
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn)                                                        \
    {                                                                                                        \
        WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(wNotifyCode), 0, 0, nullptr,                         \
            AFX_THUNK(return (AFX_THIS->*(memberFxn))() != FALSE;)                                           \
    }                                                                                                        \
    ,
// HBRUSH CtlColor(CDC*, UINT nCtlColor): a null brush lets the parent decide.
#define ON_WM_CTLCOLOR_REFLECT()                                                                             \
    AFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, CDC::CTempDC dc(reinterpret_cast<HDC>(AFX_WP));                 \
              HBRUSH brush = AFX_THIS->CtlColor(&dc, afxCall.code);                                          \
              afxCall.result = reinterpret_cast<LRESULT>(brush); return brush != nullptr;)
// Calls DrawItem, without the On prefix, and passes no id since the control draws itself. The
// row's number is 0xBC00 + 0x002B = 0xBC2B.
#define ON_WM_DRAWITEM_REFLECT()                                                                             \
    AFX_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM, AFX_THIS->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(AFX_LP)); \
              afxCall.result = TRUE; return true;)
// MeasureItem writes the size into the sender's structure, and TRUE reports that it did.
#define ON_WM_MEASUREITEM_REFLECT()                                                                          \
    AFX_ENTRY(WM_REFLECT_BASE + WM_MEASUREITEM,                                                              \
              AFX_THIS->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(AFX_LP));                          \
              afxCall.result = TRUE; return true;)
// No scroll bar is passed, as the target is the scroll bar or slider itself. The handler is
// HScroll, so OnHScroll stays free for the control's own bars.
#define ON_WM_HSCROLL_REFLECT()                                                                              \
    AFX_VOID_ENTRY(WM_REFLECT_BASE + WM_HSCROLL, HScroll(LOWORD(AFX_WP), HIWORD(AFX_WP)))
// The sum is 0xBC00 + 0x0115 = 0xBD15, so a control may have this entry and ON_WM_VSCROLL in one
// map without a clash.
#define ON_WM_VSCROLL_REFLECT()                                                                              \
    AFX_VOID_ENTRY(WM_REFLECT_BASE + WM_VSCROLL, VScroll(LOWORD(AFX_WP), HIWORD(AFX_WP)))
