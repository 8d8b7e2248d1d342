#pragma once
// The weekly usage report: about once a week, while the user is logged on,
// the kernel sends the usage counts to the service (message 20 with the
// client statistics) and the counting starts afresh. The main window's hourly
// timer drives it; the decision takes the time as an argument, so a test runs
// weeks on its own clock. Windows only; the GUI thread.
#include <cstdint>

class CUsageStatistics;

// The side that sends: the kernel, or a test's.
class IUsageReportSender
{
public:
    virtual ~IUsageReportSender() = default;
    virtual bool IsLoggedOn() = 0;
    virtual void SendUsageStatistics() = 0;
};

// The main window's timer that asks, and how often.
constexpr unsigned kUsageReportTimerId = 13;
constexpr unsigned kUsageReportTimerMs = 3600000;
// Whole days the counts run before they are reported.
constexpr int64_t kUsageReportDays = 7;

// Whole days from the start of the counts to now (seconds since 1970),
// rounded down.
int64_t UsageDaysElapsed(int64_t startTime, int64_t now);

// One tick of the timer: logged on and due, the report goes and the counts
// start again from now. True when a report went.
bool SendUsageReportIfDue(CUsageStatistics& statistics, IUsageReportSender& sender, int64_t now);
// The program's tick: its statistics, the kernel and the time now.
bool SendUsageReportIfDue();

// The counters the report carries (the kernel's UsageCountersFn), read from
// the statistics object given as the context: Starts to StartP2P, ConnPSTN,
// ConnP2P.
bool ReadReportedUsageCounters(void* statistics, int32_t counters[10]);
