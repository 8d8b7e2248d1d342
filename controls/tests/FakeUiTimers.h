#pragma once
// A clock of the test's own for the controls' window timers: it records every
// timer the windows set and, when told to advance, sends WM_TIMER to each
// timer as it falls due, in time order. Usable from a thread other than the
// windows' (the message is sent, so their thread handles it).
#include "controls/UiTimers.h"

#include <map>
#include <mutex>
#include <utility>

class CFakeUiTimers : public IUiTimerSource
{
public:
    CFakeUiTimers() { SetUiTimerSource(this); }
    ~CFakeUiTimers() override { SetUiTimerSource(nullptr); }

    void Set(HWND window, UINT_PTR id, UINT periodMs) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers[{window, id}] = TTimer{periodMs, m_now + periodMs};
    }
    void Kill(HWND window, UINT_PTR id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timers.erase({window, id});
    }

    bool IsSet(HWND window, UINT_PTR id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timers.count({window, id}) != 0;
    }
    UINT Period(HWND window, UINT_PTR id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_timers.find({window, id});
        return it == m_timers.end() ? 0 : it->second.period;
    }
    unsigned long long Now()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    // Moves the clock on by ms, firing every timer that falls due on the way
    // (a timer set or killed by a handler counts from the moment it was).
    void Advance(unsigned ms)
    {
        unsigned long long end;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            end = m_now + ms;
        }
        for (;;) {
            std::pair<HWND, UINT_PTR> key{};
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                unsigned long long best = end + 1;
                for (auto& [k, t] : m_timers) {
                    if (t.due <= end && t.due < best) {
                        best = t.due;
                        key = k;
                        found = true;
                    }
                }
                if (!found) {
                    m_now = end;
                    return;
                }
                m_now = best;
                TTimer& t = m_timers[key];
                t.due = m_now + (t.period > 0 ? t.period : 1);
            }
            if (!::IsWindow(key.first)) {
                Kill(key.first, key.second);
                continue;
            }
            ::SendMessage(key.first, WM_TIMER, key.second, 0);
        }
    }

private:
    struct TTimer
    {
        UINT period;
        unsigned long long due;
    };
    std::mutex m_mutex;
    std::map<std::pair<HWND, UINT_PTR>, TTimer> m_timers;
    unsigned long long m_now = 0;
};
