/*
 * Holds blocks of 16-bit samples and mixes others into them. Both classes track a sample count
 * apart from the storage and share one saturating add.
 */
#include "dsp/IppBuffer.h"

#include <cstring>

#include "dsp/SampleConvert.h"

void AddSaturate16(int16_t* dst, const int16_t* src, int count)
{
    for (int i = 0; i < count; ++i) {
        // The sum is formed in 32 bits: 30000 + 10000 = 40000 ends as 32767 instead of wrapping.
        dst[i] = SaturateToInt16(int32_t(dst[i]) + src[i]);
    }
}

bool CIppBuffer::Alloc(int count)
{
    Free();
    if (count < 0 || !m_samples.Alloc(count)) {
        return false;
    }
    m_size = count;
    return true;
}

void CIppBuffer::Free()
{
    m_samples.Free();
    m_size = 0;
}

void CIppBuffer::Load(const int16_t* src)
{
    if (m_size) {
        std::memcpy(m_samples.data(), src, sizeof(int16_t) * m_size);
    }
}

void CIppBuffer::Accumulate(const int16_t* src)
{
    AddSaturate16(m_samples.data(), src, m_size);
}

bool CIppGrowableBuffer::Set(const int16_t* src, int count)
{
    if (count < 0) {
        return false;
    }
    // The storage only grows: after 160 samples, a block of 80 reuses it and just m_size drops.
    if (std::size_t(count) > m_samples.size()) {
        if (!m_samples.Alloc(count)) {
            // The size must not go on promising samples after a failed allocation.
            m_size = 0;
            return false;
        }
    }
    if (count) {
        std::memcpy(m_samples.data(), src, sizeof(int16_t) * count);
    }
    m_size = count;
    return true;
}

void CIppGrowableBuffer::Free()
{
    m_samples.Free();
    m_size = 0;
}

void CIppGrowableBuffer::Accumulate(const int16_t* src)
{
    AddSaturate16(m_samples.data(), src, m_size);
}
