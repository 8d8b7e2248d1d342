/*
 * Wake marks every entry as having news and arms the stopped ones; Ticked, called after a tick's
 * job, uses up that news or kills the timer.
 */
#include "mainwnd/FollowTimers.h"

#include "framework/Wnd.h"

void CFollowTimers::Add(UINT_PTR id, UINT periodMs, std::function<bool()> busy)
{
    m_timers.push_back(TTimer{id, periodMs, std::move(busy)});
}

void CFollowTimers::Wake()
{
    // Without a window nothing is marked, so news from before its creation is not kept.
    if (!m_window.m_hWnd)
        return;
    for (TTimer& timer : m_timers) {
        timer.news = true;
        // a running timer keeps its phase: arming it again would put its tick off
        if (!timer.running)
            timer.running = m_window.SetTimer(timer.id, timer.periodMs, nullptr) != 0;
    }
}

void CFollowTimers::Ticked(UINT_PTR id)
{
    for (TTimer& timer : m_timers) {
        if (timer.id != id)
            continue;
        // The first tick after Wake only clears the mark; the second kills the timer unless busy
        // holds.
        if (timer.news)
            timer.news = false;
        else if (!timer.busy || !timer.busy()) {
            m_window.KillTimer(id);
            timer.running = false;
        }
        return;
    }
}

bool CFollowTimers::Running(UINT_PTR id) const
{
    for (const TTimer& timer : m_timers)
        if (timer.id == id)
            return timer.running;
    return false;
}
