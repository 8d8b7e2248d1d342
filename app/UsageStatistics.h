#pragma once
// CUsageStatistics: how the program is used (starts, exits, crashes, log-ons,
// calls started and connected), counted in the application's registry key
// below "Stats" so that the counts add up across runs until a report resets
// them. No lock: an increment reads and writes one counter, and every
// increment is written at once (a crash is counted before the dump). The
// calls count their connections on their own threads, so each counter and
// the start time are atomic. Windows only.
#include <atomic>
#include <cstdint>

#include "framework/String.h"

class CWinApp;

class CUsageStatistics
{
public:
    enum Counter : unsigned
    {
        Starts = 0,
        ManStops = 1,
        Crashes = 2,
        AutoStops = 3,
        LogonOk = 4,
        LogonFail = 5,
        StartPSTN = 6,
        StartP2P = 7,
        ConnPSTN = 8,
        ConnP2P = 9,
        // 10 names no counter
        StartClick2Call = 11,
        ConnClick2Call = 12,
    };

    // Reads the start time and the counters; removes values older versions left.
    void Load();
    // An index that names no counter changes nothing.
    void Increment(unsigned index);
    // Counts afresh from now; `now` in seconds since 1970 (a test's clock).
    void Reset();
    void Reset(int64_t now);
    static CString GetCounterName(unsigned index);

    int32_t GetCount(unsigned index) const;
    int64_t GetStartTime() const { return m_startTime.load(); }

    // The application whose profile holds the counts; the program's own when null.
    void SetApplication(CWinApp* app) { m_app = app; }

private:
    CWinApp* App() const;
    bool ReadStartTime(int64_t& seconds) const;
    void WriteStartTime(int64_t seconds) const;
    static int Slot(unsigned index); // -1 for no counter

    CWinApp* m_app = nullptr;
    std::atomic<int64_t> m_startTime{0};
    std::atomic<int32_t> m_counts[12] = {};
};
