#pragma once
// The main window's timers whose jobs follow what changes in it (the call
// buttons, the size button, the call quality, the credit texts): they run
// while the user works, a call runs or events arrive, and stop after a tick
// that found nothing new, so that a window left alone sleeps. Each keeps its
// period. GUI thread only.
#include <windows.h>

#include <functional>
#include <vector>

class CWnd;

class CFollowTimers
{
public:
    explicit CFollowTimers(CWnd& window) : m_window(window) {}
    CFollowTimers(const CFollowTimers&) = delete;
    CFollowTimers& operator=(const CFollowTimers&) = delete;

    // busy: while it holds, the timer keeps running without news (a call).
    void Add(UINT_PTR id, UINT periodMs, std::function<bool()> busy = {});
    // Something changed: every timer runs (again) and ticks at least twice.
    void Wake();
    // After a tick's job; a timer with no news since its last tick stops.
    void Ticked(UINT_PTR id);
    bool Running(UINT_PTR id) const;

private:
    struct TTimer
    {
        UINT_PTR id;
        UINT periodMs;
        std::function<bool()> busy;
        bool running = false;
        bool news = false;
    };

    CWnd& m_window;
    std::vector<TTimer> m_timers;
};
