// The main window's routing tables: every command a user can reach (the menu
// bar, the tray and the window's pop-ups, the panes' context menus, the skin's
// controls), every timer, window message, kernel event, call notice and
// session notice has exactly one owner or stands, with its reason, in the
// table of ids left unanswered; no id has two owners; no row of either table
// names an id nothing can send.
#include <gtest/gtest.h>

#include <windows.h>

#include "calls/CallStates.h"
#include "kernel/KernelEvents.h"
#include "mainwnd/MainRoutes.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "p2p/P2PSession.h"
#include "panes/CallPanesRes.h"
#include "panes/HistoryMenu.h"
#undef IDS_PER_CALL
#include "panes/ContactsPaneRes.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TReached
{
    ERouteKind kind;
    UINT_PTR id;
    std::string where;
};

// Every command item of a menu resource, its pop-ups' items too.
void CollectMenu(HMENU menu, ERouteKind kind, const std::string& where, std::vector<TReached>& out)
{
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            CollectMenu(sub, kind, where, out);
            continue;
        }
        const UINT id = GetMenuItemID(menu, i);
        if (id != 0 && id != UINT(-1))
            out.push_back({kind, id, where});
    }
}

void CollectMenuResource(UINT resource, ERouteKind kind, const std::string& where, std::vector<TReached>& out)
{
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
    ASSERT_NE(nullptr, menu) << where;
    CollectMenu(menu, kind, where, out);
    DestroyMenu(menu);
}

// What a user, the system, the kernel, the calls and the sessions can send the window.
std::vector<TReached> Reachable()
{
    std::vector<TReached> reached;
    CollectMenuResource(IDR_MAIN_MENU, ERouteKind::Command, "menu bar", reached);
    CollectMenuResource(IDR_MAIN_POPUPS, ERouteKind::Command, "window, tray and status pop-ups", reached);
    // the tray menu's "End call with" entries and "End all calls"
    for (UINT id = ID_TRAY_END_CALL_FIRST; id <= ID_TRAY_END_ALL_CALLS; ++id)
        reached.push_back({ERouteKind::Command, id, "tray menu's calls"});
    // the languages the Tools menu lists
    for (UINT id = IDM_LANGUAGE_ENGLISH; id <= IDM_LANGUAGE_LAST; ++id)
        reached.push_back({ERouteKind::Command, id, "language menu"});
    for (UINT id : CTalvaneDlg::SkinControlIds())
        reached.push_back({ERouteKind::Command, id, "skin control"});

    CollectMenuResource(IDR_CONTACT_MENUS, ERouteKind::PaneCommand, "contacts pane", reached);
    CollectMenuResource(IDM_ACTIVE_CALLS_POPUP, ERouteKind::PaneCommand, "active-calls pane", reached);
    CollectMenuResource(IDM_DASHBOARD_POPUP, ERouteKind::PaneCommand, "dashboard", reached);
    // the history pane builds its menu by the rows selected
    for (int32_t kind = -1; kind <= 10; ++kind)
        for (int count : {1, 2})
            for (bool recording : {false, true})
                for (bool scheduled : {false, true}) {
                    THistorySelection selection;
                    selection.count = count;
                    selection.kind = kind;
                    selection.hasRecording = recording;
                    selection.scheduledSms = scheduled;
                    for (unsigned id : MakeHistoryMenu(selection).items)
                        if (id != 0)
                            reached.push_back({ERouteKind::PaneCommand, id, "history pane"});
                }

    for (const main_ids::TNamedId& timer : main_ids::kTimers)
        reached.push_back({ERouteKind::Timer, timer.id, std::string("timer ") + timer.name});
    for (const main_ids::TNamedId& message : main_ids::kMessages)
        reached.push_back({ERouteKind::Message, message.id, std::string("message ") + message.name});
    for (UINT message : {UINT(WM_QUERYENDSESSION), UINT(WM_ENDSESSION), UINT(WM_POWER),
                         UINT(WM_POWERBROADCAST), UINT(WM_SETTINGCHANGE), UINT(WM_ACTIVATEAPP), UINT(WM_HELP),
                         UINT(WM_DISPLAYCHANGE), UINT(WM_DEVICECHANGE)})
        reached.push_back({ERouteKind::Message, message, "system message"});
    for (ERegisteredMessage registered :
         {ERegisteredMessage::TaskbarCreated, ERegisteredMessage::SecondStart,
          ERegisteredMessage::SecondStartPlain, ERegisteredMessage::Protocol, ERegisteredMessage::ProtocolV2,
          ERegisteredMessage::AudioDeviceChange})
        reached.push_back({ERouteKind::RegisteredMessage, UINT_PTR(registered), "registered message"});
    for (int32_t code = 0; code < kKernelEventCount; ++code)
        reached.push_back({ERouteKind::KernelEvent, UINT_PTR(code), "kernel event"});
    for (int32_t code = 0; code < kCallNoticeCount; ++code)
        reached.push_back({ERouteKind::CallNotice, UINT_PTR(code), "call notice"});
    for (int notice : CP2PSession::kNotices)
        reached.push_back({ERouteKind::SessionNotice, UINT_PTR(notice), "session notice"});
    return reached;
}

std::string Describe(const TReached& r)
{
    return std::string(RouteKindName(r.kind)) + " " + std::to_string(r.id) + " (" + r.where + ")";
}

TEST(MainRoutes, EveryReachableIdHasOneOwnerOrAReason)
{
    for (const TReached& r : Reachable()) {
        const TMainRoute* route = FindMainRoute(r.kind, r.id);
        const TUnanswered* left = FindUnanswered(r.kind, r.id);
        EXPECT_TRUE(route != nullptr || left != nullptr) << Describe(r) << " has no owner and no reason";
        if (route) {
            EXPECT_TRUE(route->owner != EMainArea::None || route->followers[0] != EMainArea::None)
                << Describe(r) << " is routed to nobody";
        }
    }
}

TEST(MainRoutes, NoIdHasTwoOwners)
{
    for (const TRouteClash& clash : FindRouteClashes(MainRoutes(), MainUnanswered()))
        ADD_FAILURE() << RouteKindName(clash.kind) << " " << clash.id << " has two entries";
}

TEST(MainRoutes, ASecondOwnerIsFound)
{
    const TMainRoute routes[] = {
        {ERouteKind::Command, 100, 109, EMainArea::Calls, {}},
        {ERouteKind::Command, 105, 105, EMainArea::System, {}},
        {ERouteKind::Timer, 105, 105, EMainArea::Tray, {}},
    };
    const TUnanswered unanswered[] = {{ERouteKind::Timer, 105, 105, "a reason"},
                                      {ERouteKind::Command, 110, 110, "another"}};
    const std::vector<TRouteClash> clashes = FindRouteClashes(routes, unanswered);
    ASSERT_EQ(2u, clashes.size());
    EXPECT_EQ(ERouteKind::Command, clashes[0].kind);
    EXPECT_EQ(105u, clashes[0].id);
    EXPECT_EQ(ERouteKind::Timer, clashes[1].kind);
    EXPECT_EQ(105u, clashes[1].id);
}

// A row no reachable id falls in is stale: a route for a command nothing
// sends, or a reason kept after the id got its owner.
TEST(MainRoutes, EveryRowNamesAnIdThatCanArrive)
{
    const std::vector<TReached> reached = Reachable();
    std::set<std::pair<ERouteKind, UINT_PTR>> known;
    for (const TReached& r : reached)
        known.insert({r.kind, r.id});
    // the followed messages come from the system to every dialog
    for (UINT message :
         {UINT(WM_NOTIFY), UINT(WM_SYSCOMMAND), UINT(MM_MIXM_CONTROL_CHANGE), UINT(WM_INITDIALOG),
          UINT(WM_INITMENUPOPUP), UINT(WM_HSCROLL), UINT(WM_VSCROLL), UINT(WM_DESTROY)})
        known.insert({ERouteKind::Message, message});
    auto anyKnown = [&](ERouteKind kind, UINT_PTR first, UINT_PTR last) {
        for (UINT_PTR id = first; id <= last; ++id)
            if (known.count({kind, id}))
                return true;
        return false;
    };
    for (const TMainRoute& route : MainRoutes())
        EXPECT_TRUE(anyKnown(route.kind, route.first, route.last))
            << RouteKindName(route.kind) << " " << route.first << " is routed but nothing sends it";
    for (const TUnanswered& entry : MainUnanswered())
        EXPECT_TRUE(anyKnown(entry.kind, entry.first, entry.last))
            << RouteKindName(entry.kind) << " " << entry.first << " is left unanswered but nothing sends it";
}

// The table of what is left unanswered, as the test run shows it.
TEST(MainRoutes, TheUnansweredTableGivesAReasonForEachRow)
{
    for (const TUnanswered& entry : MainUnanswered()) {
        ASSERT_NE(nullptr, entry.reason);
        EXPECT_GT(std::string(entry.reason).size(), 10u);
        std::printf("unanswered %s %u..%u: %s\n", RouteKindName(entry.kind), unsigned(entry.first),
                    unsigned(entry.last), entry.reason);
    }
}

} // namespace
