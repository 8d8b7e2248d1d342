/*
 * Builds a mix in one buffer: Init sizes it, Set overwrites it with a first frame and Add sums
 * further ones in.
 */
#include "voice/FrameAdder.h"

#include "dsp/IppBuffer.h"

#include <algorithm>
#include <new>

bool CFrameAdder::Init(int samples)
{
    if (samples <= 0)
        return false;
    try {
        m_sum.assign(size_t(samples), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CFrameAdder::Release()
{
    m_sum.clear();
    m_sum.shrink_to_fit();
}

void CFrameAdder::Set(const int16_t* frame)
{
    // No length is passed, so frame must hold at least Samples() samples.
    std::copy(frame, frame + m_sum.size(), m_sum.begin());
}

void CFrameAdder::Add(const int16_t* frame)
{
    AddSaturate16(m_sum.data(), frame, int(m_sum.size()));
}
