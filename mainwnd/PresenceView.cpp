/*
 * Works out presence states and what they look like, and tells the listeners of a new one.
 * WithLogon and WithPresence change a copy, which takes effect only once it is passed to Set;
 * DisplayOf turns a state into the icon, texts and blink timer.
 */
#include "mainwnd/PresenceView.h"

#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"

using namespace main_ids;

TPresenceState WithLogon(TPresenceState state, ELogon logon, UINT offText)
{
    state.logon = logon;
    state.offText = logon == ELogon::LoggedOff ? offText : 0;
    // Log-on lifts only offline, so 2 becomes 3 while an away of 4 survives. The phases between
    // leave the presence alone.
    if (logon == ELogon::LoggedOff)
        state.presence = 2;
    else if (logon == ELogon::LoggedOn && state.presence == 2)
        state.presence = 3;
    return state;
}

TPresenceState WithPresence(TPresenceState state, int presence)
{
    state.presence = presence;
    return state;
}

TPresenceDisplay DisplayOf(const TPresenceState& state)
{
    TPresenceDisplay look;
    look.icon = state.presence;
    switch (state.logon) {
    case ELogon::LoggedOff:
        look.text = state.offText;
        break;
    case ELogon::Connecting:
        look.text = look.banner = IDS_CONNECTING;
        look.blink = kTimerConnectingBlink;
        break;
    case ELogon::LoggingOn:
        look.text = look.banner = IDS_MAIN_LOGGING_ON;
        look.blink = kTimerConnectingBlink;
        break;
    case ELogon::LoggedOn:
        look.text = look.banner = IDS_MAIN_LOGGED_ON;
        // a chosen presence is named beside its icon; online is plainly logged on
        look.presenceName = state.presence > 3;
        look.logonControls = true;
        break;
    case ELogon::LoggingOff:
        look.text = look.banner = IDS_MAIN_LOGGING_OFF;
        look.blink = kTimerLoggingOffBlink;
        break;
    }
    return look;
}

void CPresenceView::Set(const TPresenceState& state)
{
    m_state = state;
    // If this call is number 5 and a listener sets again, the counter reads 6 and this loop stops.
    // A listener must not call Listen, since growing the vector would invalidate the loop.
    const unsigned mine = ++m_generation;
    for (const TListener& listener : m_listeners) {
        listener(m_state);
        // a newer state, set inside that listener, has been told to all of them
        if (m_generation != mine)
            return;
    }
}
