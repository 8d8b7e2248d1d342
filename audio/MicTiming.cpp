#include "audio/MicTiming.h"

#include "audio/RateEstimator.h"

TMicTiming SaneMicTiming(bool found, const TMicTiming& stored)
{
    TMicTiming t = found ? stored : TMicTiming{};
    if (found && (t.StepSize > 250000.0f || t.StepSize < 150000.0f))
        t.StepSize = 200000.0f;
    if (t.TimeLine1 == 0.0f || t.TimeLine2 == 0.0f) {
        t.TimeLine1 = CPeriodFilter::kSteadyZ1;
        t.TimeLine2 = CPeriodFilter::kSteadyZ2;
    }
    if (t.StepSize < 100000.0f || t.StepSize > 300000.0f)
        t.StepSize = 200000.0f;
    return t;
}
