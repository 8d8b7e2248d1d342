/*
 * Changes a 16-bit stream's rate by a whole factor, with one low-pass that runs at the higher of
 * the two rates. Process filters after stuffing zeros on the way up and before dropping samples on
 * the way down, and refuses work until Init has succeeded.
 */
#include "audio/IntResampler.h"

#include "dsp/SampleConvert.h"

bool CIntResampler::Init(CQuvBase* transport, int sourceRate, int targetRate)
{
    Release();
    if (sourceRate <= 0 || targetRate <= 0) {
        return false;
    }
    const int larger = sourceRate > targetRate ? sourceRate : targetRate;
    const int smaller = sourceRate > targetRate ? targetRate : sourceRate;
    if (larger % smaller != 0) {
        return false;
    }
    if (!m_filter.Init(transport, larger, smaller)) {
        return false;
    }
    m_up = sourceRate < targetRate;
    m_ratio = larger / smaller;
    m_phase = 0;
    m_init = true;
    return true;
}

void CIntResampler::Release()
{
    m_filter.Release();
    m_init = false;
    m_phase = 0;
    m_ratio = 1;
}

bool CIntResampler::Process(int16_t* in, int count, int16_t* out, int& outCount)
{
    const int room = outCount;
    outCount = 0;
    if (!m_init || count <= 0) {
        return m_init && count == 0;
    }
    if (m_up) {
        if (int64_t(count) * m_ratio > room) {
            return false;
        }
        int o = 0;
        for (int i = 0; i < count; ++i) {
            out[o++] = in[i];
            for (int z = 1; z < m_ratio; ++z) {
                out[o++] = 0;
            }
        }
        m_filter.Process(out, o);
        for (int i = 0; i < o; ++i) {
            // Stuffing leaves the band at 1 / ratio of its level; the product is formed in 32
            // bits, then saturated.
            out[i] = SaturateToInt16(int32_t(out[i]) * m_ratio);
        }
        outCount = o;
        return true;
    }
    if (count / m_ratio + 1 > room) {
        return false;
    }
    m_filter.Process(in, count);
    int o = 0;
    int i = m_phase;
    for (; i < count; i += m_ratio) {
        out[o++] = in[i];
    }
    // Blocks need not divide evenly: 160 samples at ratio 3 keep 0, 3 .. 159, i stops at 162, and
    // the next block starts at index 2.
    m_phase = i - count;
    outCount = o;
    return true;
}
