// Linked into every Windows test program. The programs a test starts (the
// product, peers, the echo answerer) share its job, and the job ends them
// when the test program ends for any reason: a test killed at its time-out
// no longer leaves a product window holding a hot key, the display or a
// port for the tests after it, or for its own second run.
#include <windows.h>

namespace {

const bool g_childrenEndWithTheTest = [] {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr)
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // The handle stays open for the program's life: its close is the end.
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) &&
           AssignProcessToJobObject(job, GetCurrentProcess());
}();

} // namespace
