/*
 * Decides on a timer tick whether the usage counts are due, has them sent and restarts the count.
 * The overload without arguments supplies the program's statistics, the kernel and the system
 * clock to the one that decides.
 */
#include "app/UsageReport.h"

#include <ctime>

#include "app/TalvaneApp.h"
#include "app/UsageStatistics.h"
#include "kernel/Kernel.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

class CKernelSender : public IUsageReportSender
{
public:
    bool IsLoggedOn() override { return CKernel::GetInstance().IsLoggedOn(); }
    void SendUsageStatistics() override { CKernel::GetInstance().SendUsageStatistics(); }
};

} // namespace

// 604799 seconds still give 6 days; 604800 give 7, the first value that is due.
int64_t UsageDaysElapsed(int64_t startTime, int64_t now)
{
    const int64_t seconds = now - startTime;
    // a clock set back leaves a negative span: not a day has passed
    return seconds <= 0 ? 0 : seconds / kSecondsPerDay;
}

bool SendUsageReportIfDue(CUsageStatistics& statistics, IUsageReportSender& sender, int64_t now)
{
    if (!sender.IsLoggedOn() || UsageDaysElapsed(statistics.GetStartTime(), now) < kUsageReportDays)
        return false;
    // Sending comes before the reset, which zeroes the counts.
    sender.SendUsageStatistics();
    statistics.Reset(now);
    return true;
}

bool SendUsageReportIfDue()
{
    CTalvaneApp* app = TryGetTalvaneApp();
    if (!app)
        return false;
    CKernelSender kernel;
    return SendUsageReportIfDue(app->GetUsageStatistics(), kernel, int64_t(std::time(nullptr)));
}

// The context must have been a CUsageStatistics pointer, as the cast checks nothing. Null leaves
// the counters untouched.
bool ReadReportedUsageCounters(void* statistics, int32_t counters[10])
{
    const auto* source = static_cast<const CUsageStatistics*>(statistics);
    if (!source)
        return false;
    // the report's order is the counters' index order 0 to 9
    for (unsigned index = 0; index < 10; ++index)
        counters[index] = source->GetCount(index);
    return true;
}
