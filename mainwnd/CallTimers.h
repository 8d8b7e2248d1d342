#pragma once
// The main window's call timers: the call and hang-up buttons follow the
// calls (every 500 ms), the system is kept awake while calls run (every 30 s,
// as long as the window) and the status bar shows the connected call's
// quality (every second). The buttons' and the quality's timers are the
// window's follow timers (FollowTimers.h).
// GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>

class CWnd;

class CCallTimers
{
public:
    struct TLinks
    {
        std::function<void()> updateCallButtons;
        // the calls the active-calls pane lists
        std::function<int()> listedCalls;
        // what the window asks of the system's power manager
        std::function<void(EXECUTION_STATE)> executionState;
        // the connected call's voice quality (-1 none, 0 worst .. 4 best);
        // false when no call is connected, statisticsRead false when its
        // figures cannot be read
        std::function<bool(bool& statisticsRead, int& quality)> connectedQuality;
        std::function<void(int level)> showQuality;
    };

    CCallTimers(CWnd& window, TLinks links) : m_window(window), m_links(std::move(links)) {}
    CCallTimers(const CCallTimers&) = delete;
    CCallTimers& operator=(const CCallTimers&) = delete;

    // From the window's creation.
    void Start();
    bool OnTimer(UINT_PTR id);
    // The last quality shown was a connected call's.
    bool QualityOfACall() const { return m_qualityOfACall; }
    // A test's own ends of the links.
    TLinks& Links() { return m_links; }
    bool SleepAllowed() const { return m_sleepAllowed; }

private:
    void KeepAwake();

    CWnd& m_window;
    TLinks m_links;
    bool m_sleepAllowed = true;
    bool m_qualityOfACall = false;
};
