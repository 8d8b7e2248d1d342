/*
 * Keeps the main window's list of open chat windows and turns session notices into calls on them.
 * A notice is matched to a window by its session slot, then by the peer's name, in which case a
 * window without a session may adopt the new one. Only then is the notice's code acted on, and
 * last the window itself gets the event. The list holds plain pointers, so a window has to leave
 * it before it is deleted.
 */
#include "panes/ChatDlg.h"

#include <algorithm>

#include "p2p/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"

// --- CChatDlgArray ------------------------------------------------------------------------------

CChatDlgArray::~CChatDlgArray()
{
    // The entry goes before its window does, so a Remove call made during the destruction finds
    // nothing and each pass shortens the list.
    while (!m_windows.empty()) {
        CChatDlg* window = m_windows.front();
        m_windows.erase(m_windows.begin());
        if (window->m_hWnd != nullptr && ::IsWindow(window->m_hWnd))
            window->DestroyWindow(); // deletes it
        else
            delete window;
    }
}

void CChatDlgArray::Remove(CChatDlg* window)
{
    const auto found = std::find(m_windows.begin(), m_windows.end(), window);
    if (found != m_windows.end())
        m_windows.erase(found);
}

// Upper and lower case count as equal, since IsPeer compares that way; the window added first
// wins.
CChatDlg* CChatDlgArray::FindByPeer(const CString& userName) const
{
    for (CChatDlg* window : m_windows) {
        if (window->IsPeer(userName))
            return window;
    }
    return nullptr;
}

// Pass a real slot: -1 marks an entry without a session and would match a window that merely lost
// its own.
CChatDlg* CChatDlgArray::FindBySession(int slot) const
{
    for (CChatDlg* window : m_windows) {
        if (window->HasSession(slot))
            return window;
    }
    return nullptr;
}

int CChatDlgArray::SendToAll(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A window may close while it is told; go over a copy.
    const std::vector<CChatDlg*> windows = m_windows;
    for (CChatDlg* window : windows) {
        // The list is checked first because a window that closed meanwhile is deleted, and reading
        // its handle would touch freed memory.
        if (std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end() &&
            ::IsWindow(window->m_hWnd))
            window->SendMessage(message, wParam, lParam);
    }
    // Counts the windows listed at the start, including those skipped above.
    return int(windows.size());
}

void CChatDlgArray::PlaceNew(CChatDlg* window) const
{
    CRect rect;
    window->GetWindowRect(&rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(window->m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    std::vector<chat_rules::TPlace> taken;
    for (const CChatDlg* other : m_windows) {
        RECT r{};
        if (other != window && ::IsWindowVisible(other->m_hWnd) && ::GetWindowRect(other->m_hWnd, &r))
            taken.push_back({r.left, r.top});
    }
    // one caption and frame further, as a second window of the kind usually opens
    const int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYSIZEFRAME);
    const RECT& w = monitor.rcWork;
    // over the program's window when it shows: two programs side by side open
    // their chats over their own windows, not both in the screen's middle
    chat_rules::TPlace proposed{rect.left, rect.top};
    RECT main{};
    if (HWND program = m_host.GetMainWindow();
        program && ::IsWindowVisible(program) && !::IsIconic(program) && ::GetWindowRect(program, &main)) {
        // Centres on the program's window, kept inside the work area. With a work area of 0 to
        // 1920 and a width of 500, a program spanning 1600 to 2400 gives 1750, cut to 1420. The
        // max keeps the upper bound from dropping below the lower one, which std::clamp requires,
        // when the chat is wider than the work area.
        proposed.x = std::clamp(int((main.left + main.right - rect.Width()) / 2), int(w.left),
                                std::max(int(w.left), int(w.right) - rect.Width()));
        proposed.y = std::clamp(int((main.top + main.bottom - rect.Height()) / 2), int(w.top),
                                std::max(int(w.top), int(w.bottom) - rect.Height()));
    }
    const chat_rules::TPlace place = chat_rules::CascadedPlace(proposed, rect.Width(), rect.Height(), taken,
                                                               step, {w.left, w.top, w.right, w.bottom});
    window->SetWindowPos(nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CChatDlg* CChatDlgArray::OpenChatWindow(const CString& peerUserName)
{
    CChatDlg* window = FindByPeer(peerUserName);
    if (window == nullptr) {
        window = new CChatDlg(m_host, m_kernel, *this, peerUserName, false);
        // The window joins the list only once it exists, so a failed creation leaves nothing
        // behind and the caller gets null.
        if (!window->CreateWindowFromTemplate()) {
            delete window;
            return nullptr;
        }
        PlaceNew(window);
        Add(window);
    }
    window->ShowWindow(SW_SHOW);
    // SW_SHOW alone would leave a minimized window minimized.
    window->ShowWindow(SW_RESTORE);
    window->SetForegroundWindow();
    return window;
}

bool CChatDlgArray::OnSessionNotice(int code, const TP2PSessionNotice& notice)
{
    if (notice.sessionType != CChatDlg::kKindChat && notice.sessionType != CChatDlg::kKindSupport)
        return false;
    const int slot = notice.callId;
    CString peer;
    m_kernel.GetSessionPeerName(slot, peer);
    CChatDlg* window = FindBySession(slot);
    // An unnamed peer skips the search by name, so an empty name can't match an entry that has
    // none.
    if (window == nullptr && !peer.IsEmpty()) {
        window = FindByPeer(peer);
        // Without it, the window's texts would go out on a session of its
        // own and the peer's would not be recorded; what waited goes on it.
        if (window != nullptr && chat_rules::MayTakeSession(code) && window->AdoptSession(slot, peer))
            window->SendQueued(slot);
    }

    bool handled = false;
    switch (code) {
    case 1:
        if (m_host.RefusesChatFrom(peer))
            m_kernel.RefuseSession(slot);
        else
            m_kernel.AcceptSession(slot);
        // Handled even without a window: accepting opens none, the peer's first text does.
        handled = true;
        break;
    case 2:
        if (window != nullptr) {
            window->SetLed(false, false);
            // This may start a new session for waiting texts. The window was looked up beforehand,
            // so it still gets the event below though the slot is cleared.
            window->ClearSessionSlot(slot);
        }
        break;
    case 4:
        // The window sends what waits for the session (OnSessionEvent).
        if (window != nullptr)
            window->SetLed(true, true);
        break;
    case 101:
        // Only a text makes a window; a typing notice from a peer without one stays unhandled.
        if (notice.message != nullptr && notice.message->IsPresent(EIe::ChatTextV1)) {
            if (window == nullptr) {
                // Only a peer the service vouches for is shown as its support staff.
                const bool support =
                    notice.sessionType == CChatDlg::kKindSupport && m_host.IsSupportStaff(peer);
                window = new CChatDlg(m_host, m_kernel, *this, slot, support);
                if (!window->CreateWindowFromTemplate()) {
                    delete window;
                    return false;
                }
                PlaceNew(window);
                Add(window);
                window->ShowWindow(SW_SHOW);
            }
            // Enables a greyed window before the text is added to it below.
            window->SetConnected(true);
        }
        break;
    default:
        break;
    }
    if (window != nullptr && window->OnSessionEvent(code, slot, notice.message))
        handled = true;
    return handled;
}
