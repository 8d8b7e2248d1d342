#include "audio/AudioPassFilter.h"

#include "audio/AudioLog.h"
#include "audio/PassFilterDesigns.h"

const float* CAudioPassFilter::FindDesign(int sourceRate, int targetRate)
{
    for (const TPassFilterDesign& d : kPassFilterDesigns) {
        if (d.sourceRate == sourceRate && d.targetRate == targetRate) {
            return d.taps;
        }
    }
    return nullptr;
}

bool CAudioPassFilter::Init(CQuvBase* transport, int sourceRate, int targetRate)
{
    Release();
    m_transport = transport;
    const float* taps = FindDesign(sourceRate, targetRate);
    if (!taps || !m_filter.Init(taps, 5)) {
        AudioLog(transport, 3, "CAudioPassFilter - No filter for SourceFreq=%d FilterFreq=%d", sourceRate,
                 targetRate);
        return false;
    }
    m_init = true;
    return true;
}

void CAudioPassFilter::Release()
{
    m_filter.Release();
    m_init = false;
}

void CAudioPassFilter::Process(int16_t* samples, int count)
{
    if (!m_init || count <= 0) {
        return;
    }
    bool quiet = true;
    for (int i = 0; i < count; ++i) {
        if (samples[i] >= 2 || samples[i] <= -2) {
            quiet = false;
            break;
        }
    }
    // Skipping a quiet block freezes the delay line; frozen ringing from the
    // last loud block would then burst out of the next faint one. So a quiet
    // block is filtered until the ringing has died down, then the few LSB
    // left are dropped and later quiet blocks cost nothing.
    if (quiet && m_filter.DelayLinePeak() < kSettledPeak) {
        m_filter.ClearDelayLine();
        return;
    }
    m_filter.Filter(samples, count);
}
