#include "dsp/DcFilter.h"

#include "dsp/SampleConvert.h"

bool CDcFilter::Init(int rate, int frameLength)
{
    Release();
    if (rate <= 0 || frameLength < 1) {
        return false;
    }
    const float pole = 1.0f - 190.0f / float(rate);
    const float taps[4] = {1.0f, -1.0f, 1.0f, -pole};
    if (!m_iir.Init(taps, 1) || !m_buffer.Alloc(frameLength)) {
        Release();
        return false;
    }
    m_n = frameLength;
    return true;
}

void CDcFilter::Release()
{
    m_iir.Release();
    m_buffer.Free();
    m_n = 0;
}

void CDcFilter::Process(float* frame, int length)
{
    if (length > 0) {
        m_iir.Filter(frame, length);
    }
}

void CDcFilter::Process(int16_t* frame, int length)
{
    if (!IsInit() || length <= 0 || length > m_n) {
        return;
    }
    Int16ToFloat(frame, m_buffer.data(), length);
    m_iir.Filter(m_buffer.data(), length);
    FloatToInt16(m_buffer.data(), frame, length);
}
