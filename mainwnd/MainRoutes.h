#pragma once
// Which area of the main window answers each of its commands, timers, window
// messages, kernel events and call notices, and which pane or dialog command
// reaches which area: one owner per id. Beside the owner a route may name
// areas that only follow (told first, in the order given; what they return
// is no answer). An id no area answers stands in the one table of ids left
// unanswered, with the reason. The window routes through these tables and
// nothing else; a second owner for an id is an error (checked at start-up
// in debug builds, and by a test).
#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

enum class EMainArea : uint8_t
{
    None,     // no area: the dialog's own default handling answers
    Window,   // the window itself: its views, its buttons, its skin, the routing
    Calls,    // calls, panes, tones, missed calls, sessions
    Messages, // chat windows, SMS, contact replies and charges, the volume slider
    Api,      // the outside-application API
    Contacts, // contact dialogs and cards, imports, back-up, web configuration, pictures
    Account,  // log-on and account: presence, password, balance, verification
    System,   // power and the end of the session, help, tool tips, the exit
    Updates,  // version checks and live updates
    Tray,     // the tray icon, its menu and the status bar
    Commands, // menus, keys, options, languages, skins, hand-over
};
const char* AreaName(EMainArea area);

enum class ERouteKind : uint8_t
{
    Command,           // WM_COMMAND id of a menu item or a control
    Timer,             // the window's timer id
    Message,           // a window message number
    RegisteredMessage, // one of ERegisteredMessage (their numbers are the system's)
    KernelEvent,       // KernelEvent code
    CallNotice,        // CallNotice code
    SessionNotice,     // a P2P session's notice code
    PaneCommand,       // a command of a pane's or a pane dialog's context menu
};
const char* RouteKindName(ERouteKind kind);

// The messages whose numbers the system gives at run time.
enum class ERegisteredMessage : UINT_PTR
{
    TaskbarCreated,
    SecondStart,
    SecondStartPlain,
    Protocol,
    ProtocolV2,
    AudioDeviceChange,
};

struct TMainRoute
{
    ERouteKind kind;
    UINT_PTR first;
    UINT_PTR last;
    EMainArea owner;
    std::array<EMainArea, 5> followers{}; // up to the first None
};

struct TUnanswered
{
    ERouteKind kind;
    UINT_PTR first;
    UINT_PTR last;
    const char* reason;
};

std::span<const TMainRoute> MainRoutes();
std::span<const TUnanswered> MainUnanswered();

// The route naming the id, null when none does.
const TMainRoute* FindMainRoute(ERouteKind kind, UINT_PTR id);
const TUnanswered* FindUnanswered(ERouteKind kind, UINT_PTR id);

// Every id that two entries name, a route or an unanswered one: the kind and
// the id, once per clash.
struct TRouteClash
{
    ERouteKind kind;
    UINT_PTR id;
};
std::vector<TRouteClash> FindRouteClashes(std::span<const TMainRoute> routes,
                                          std::span<const TUnanswered> unanswered);
