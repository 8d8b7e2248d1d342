#pragma once
// CPresenceView: where the user's log-on stands and the own presence, held in
// one place. Set is the only writer; the tray icon, the status bar's presence
// icon and text, the blink and the skin's logged-on controls are listeners
// that show what DisplayOf derives from the state, so no two of them can
// disagree. GUI thread only.
//
// A listener may let other events in (the tray icon's call to the shell
// dispatches sent messages), and such an event may Set again: the nested Set
// tells every listener at once (its event handler goes on from a window that
// shows it), and the outer one then stops, so no listener is left with the
// older state.
#include <windows.h>

#include <functional>
#include <vector>

enum class ELogon
{
    LoggedOff,
    Connecting,
    LoggingOn,
    LoggedOn,
    LoggingOff,
};

struct TPresenceState
{
    ELogon logon = ELogon::LoggedOff;
    // the kernel's value: 2 offline, 3 online, 4 away, 5 not available,
    // 6 busy, 7 appear offline; kept across the connection's phases
    int presence = 2;
    // logged off: the string id of the reason in the status bar; 0 none (at start)
    UINT offText = 0;

    bool operator==(const TPresenceState&) const = default;
};

// The state after a change of the log-on phase: logged off is offline, and a
// fresh log-on is online until the kernel reports another presence.
TPresenceState WithLogon(TPresenceState state, ELogon logon, UINT offText = 0);
// The state after the kernel reported the own presence (the phase is kept).
TPresenceState WithPresence(TPresenceState state, int presence);

// What the window shows for a state.
struct TPresenceDisplay
{
    int icon = 2;               // the presence in the status bar and on the tray icon
    UINT text = 0;              // the status bar's text (string id); 0 empty
    bool presenceName = false;  // the status bar names the presence instead
    UINT banner = 0;            // the banner's text (string id); 0 asks for a click to log on
    UINT_PTR blink = 0;         // the blink timer that runs; 0 none
    bool logonControls = false; // the skin's logged-on group shown
};
TPresenceDisplay DisplayOf(const TPresenceState& state);

class CPresenceView
{
public:
    using TListener = std::function<void(const TPresenceState&)>;

    void Listen(TListener listener) { m_listeners.push_back(std::move(listener)); }
    // The only writer of the state; every listener is told.
    void Set(const TPresenceState& state);
    // Every listener is told the state again (the window's creation).
    void Show() { Set(m_state); }
    const TPresenceState& State() const { return m_state; }
    // The kernel's presence value, for the kernel, the settings and the API.
    const int& Presence() const { return m_state.presence; }

private:
    TPresenceState m_state;
    std::vector<TListener> m_listeners;
    unsigned m_generation = 0;
};
