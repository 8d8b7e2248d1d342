// The main window's routing: every command, timer, window message, kernel
// event and call notice goes to the one area the routing tables name, after
// the areas that follow it; nothing is asked in turn.
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/FollowTimers.h"

#include "app/AppMessages.h"
#include "calls/CallNoticePayload.h"
#include "framework/CmdTarget.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/MainAreaShared.h"
#include "mainwnd/MainRoutes.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/UpdatesArea.h"

#include <cassert>

using namespace main_area;
using namespace main_ids;

namespace {

// The route of a window message; the registered ones by their run-time numbers.
const TMainRoute* MessageRoute(UINT message)
{
    if (const TMainRoute* route = FindMainRoute(ERouteKind::Message, message))
        return route;
    if (message == 0)
        return nullptr;
    static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    const TApplicationMessages& registered = GetApplicationMessages();
    const std::pair<UINT, ERegisteredMessage> known[] = {
        {taskbarCreated, ERegisteredMessage::TaskbarCreated},
        {registered.secondStart, ERegisteredMessage::SecondStart},
        {registered.secondStartPlain, ERegisteredMessage::SecondStartPlain},
        {registered.protocol, ERegisteredMessage::Protocol},
        {registered.protocolV2, ERegisteredMessage::ProtocolV2},
        {registered.audioDeviceChange, ERegisteredMessage::AudioDeviceChange},
    };
    for (const auto& [number, name] : known)
        if (number != 0 && number == message)
            return FindMainRoute(ERouteKind::RegisteredMessage, UINT_PTR(name));
    return nullptr;
}

// Commands some area of the window answers: the routing table names an owner
// (the menu's update pass cannot ask the owner itself); their items stay
// enabled unless an update handler says otherwise.
bool WindowAnswers(UINT id)
{
    // the system menu's own commands are the system's
    if (id >= 0xF000)
        return true;
    // shown enabled though no area answers them yet
    if (id == IDM_VIEW_MOST_USED || id == IDM_VIEW_OUTLOOK)
        return true;
    return FindMainRoute(ERouteKind::Command, id) != nullptr;
}

template <class Tell> void TellFollowers(const TMainRoute& route, Tell tell)
{
    for (EMainArea follower : route.followers) {
        if (follower == EMainArea::None)
            break;
        tell(follower);
    }
}

} // namespace

void CTalvaneDlg::CheckRoutes()
{
#ifndef NDEBUG
    for (const TRouteClash& clash : FindRouteClashes(MainRoutes(), MainUnanswered())) {
        CString line;
        line.Format("Main window: %s %u has two owners", RouteKindName(clash.kind), unsigned(clash.id));
        TraceLine(line);
        assert(!"an id of the main window has two owners");
    }
#endif
}

BOOL CTalvaneDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT notify = HIWORD(wParam);
    if (const TMainRoute* route = FindMainRoute(ERouteKind::Command, id))
        if (AreaCommand(route->owner, id, notify))
            return TRUE;
    return CSkinDialog::OnCommand(wParam, lParam);
}

void CTalvaneDlg::OnTimer(UINT_PTR id)
{
    if (const TMainRoute* route = FindMainRoute(ERouteKind::Timer, id))
        AreaTimer(route->owner, id);
    m_follow->Ticked(id);
    Default();
}

namespace {

// What may change the call buttons, the window's layout or the credit texts:
// commands, notifications, the window's own state, and every event of the
// kernel, the calls, the outside programs and the workers.
bool BringsNews(UINT message)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
        return true;
    default:
        return message >= WM_APP;
    }
}

} // namespace

LRESULT CTalvaneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_follow && BringsNews(message))
        m_follow->Wake();
    if (const TMainRoute* route = MessageRoute(message)) {
        TellFollowers(*route, [&](EMainArea follower) {
            LRESULT ignored = 0;
            AreaMessage(follower, message, wParam, lParam, ignored);
        });
        LRESULT result = 0;
        if (AreaMessage(route->owner, message, wParam, lParam, result))
            return result;
    }
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

LRESULT CTalvaneDlg::OnKernelEvent(WPARAM code, LPARAM payload)
{
    // a code beyond the events carries nothing known: its lParam is left alone
    if (code >= WPARAM(kKernelEventCount))
        return 0;
    // every heap payload is freed with this, whether an area acts on it or not
    const CKernelEventPayload event(KernelEvent(code), payload);
    // after the kernel's shut-down or the window's end only the payload goes
    if (!m_hWnd || !m_logonArea->KernelEventsWanted())
        return 0;
    const TMainRoute* route = FindMainRoute(ERouteKind::KernelEvent, code);
    if (!route)
        return 0;
    TellFollowers(*route, [&](EMainArea follower) { AreaKernelEvent(follower, event); });
    AreaKernelEvent(route->owner, event);
    return 0;
}

void CTalvaneDlg::OnCallEvent(WPARAM code, LPARAM payload)
{
    // heap payloads are the window's once the message is here
    const CCallNoticePayload notice(code, payload);
    if (!m_hWnd || !notice.Known())
        return;
    const TMainRoute* route = FindMainRoute(ERouteKind::CallNotice, code);
    if (!route)
        return;
    TellFollowers(*route, [&](EMainArea follower) { AreaCallNotice(follower, notice); });
    AreaCallNotice(route->owner, notice);
}

bool CTalvaneDlg::AreaCommand(EMainArea area, UINT id, UINT notify)
{
    switch (area) {
    case EMainArea::Window:
        return WindowCommand(id, notify);
    case EMainArea::Calls:
        return m_calls->OnCommand(id, notify);
    case EMainArea::Contacts:
        return m_contacts->OnCommand(id, notify);
    case EMainArea::Account:
        return m_account->OnCommand(id, notify);
    case EMainArea::System:
        return m_system->OnCommand(id, notify);
    case EMainArea::Updates:
        return m_updates->OnCommand(id, notify);
    case EMainArea::Tray:
        return m_tray->OnCommand(id, notify);
    case EMainArea::Commands:
        return m_commands->OnCommand(id, notify);
    case EMainArea::None:
    case EMainArea::Messages:
    case EMainArea::Api:
        break;
    }
    return false;
}

void CTalvaneDlg::AreaTimer(EMainArea area, UINT_PTR id)
{
    switch (area) {
    case EMainArea::Window:
        WindowTimer(id);
        break;
    case EMainArea::Calls:
        m_calls->OnTimer(id);
        break;
    case EMainArea::Api:
        m_apiArea->OnTimer(id);
        break;
    case EMainArea::Contacts:
        m_contacts->OnTimer(id);
        break;
    case EMainArea::Account:
        m_account->OnTimer(id);
        break;
    case EMainArea::System:
        m_system->OnTimer(id);
        break;
    case EMainArea::Updates:
        m_updates->OnTimer(id);
        break;
    case EMainArea::Tray:
        m_tray->OnTimer(id);
        break;
    case EMainArea::Commands:
        m_commands->OnTimer(id);
        break;
    case EMainArea::None:
    case EMainArea::Messages:
        break;
    }
}

bool CTalvaneDlg::AreaMessage(EMainArea area, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (area) {
    case EMainArea::Window:
        return WindowMessage(message, wParam, lParam, result);
    case EMainArea::Calls:
        return m_calls->OnMessage(message, wParam, lParam, result);
    case EMainArea::Messages:
        return m_messages->OnMessage(message, wParam, lParam, result);
    case EMainArea::Api:
        return m_apiArea->OnMessage(message, wParam, lParam, result);
    case EMainArea::Contacts:
        return m_contacts->OnMessage(message, wParam, lParam, result);
    case EMainArea::Account:
        return m_account->OnMessage(message, wParam, lParam, result);
    case EMainArea::System:
        return m_system->OnMessage(message, wParam, lParam, result);
    case EMainArea::Updates:
        return m_updates->OnMessage(message, wParam, lParam, result);
    case EMainArea::Tray:
        return m_tray->OnMessage(message, wParam, lParam, result);
    case EMainArea::Commands:
        return m_commands->OnMessage(message, wParam, lParam, result);
    case EMainArea::None:
        break;
    }
    return false;
}

void CTalvaneDlg::AreaKernelEvent(EMainArea area, const CKernelEventPayload& event)
{
    switch (area) {
    case EMainArea::Calls:
        m_calls->OnKernelEvent(event);
        break;
    case EMainArea::Messages:
        m_messages->OnKernelEvent(event);
        break;
    case EMainArea::Api:
        m_apiArea->OnKernelEvent(event);
        break;
    case EMainArea::Contacts:
        m_contacts->OnKernelEvent(event);
        break;
    case EMainArea::Account:
        m_account->OnKernelEvent(event);
        break;
    case EMainArea::Commands:
        m_commands->OnKernelEvent(event);
        break;
    case EMainArea::Window: // the spare text: nothing shows it
    case EMainArea::None:
    case EMainArea::System:
    case EMainArea::Updates:
    case EMainArea::Tray:
        break;
    }
}

void CTalvaneDlg::AreaCallNotice(EMainArea area, const CCallNoticePayload& notice)
{
    switch (area) {
    case EMainArea::Calls:
        m_calls->OnCallNotice(notice);
        break;
    case EMainArea::Api:
        m_apiArea->OnCallNotice(notice.Slot(), notice.Code());
        break;
    default:
        break;
    }
}

BOOL CTalvaneDlg::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (UINT(code) == CN_UPDATE_COMMAND_UI && extra && !handlerInfo) {
        if (m_commands->UpdateItem(*static_cast<CCmdUI*>(extra)))
            return TRUE;
    } else if (UINT(code) == CN_COMMAND && handlerInfo && WindowAnswers(id)) {
        handlerInfo->pTarget = this;
        return TRUE;
    }
    return CSkinDialog::OnCmdMsg(id, code, extra, handlerInfo);
}
