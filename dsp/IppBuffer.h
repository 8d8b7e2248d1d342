#pragma once
// 16-bit sample buffers of the local conference: CIppBuffer has a capacity set
// by Alloc, CIppGrowableBuffer grows as needed on Set. Accumulate adds another
// buffer's samples with saturation.
#include <cstdint>

#include "dsp/DspArray.h"

class CIppBuffer
{
public:
    bool Alloc(int count); // frees a previous buffer; size = capacity = count
    void Free();
    void Load(const int16_t* src); // size samples
    void Accumulate(const int16_t* src);

    int16_t* Data() { return m_samples.data(); }
    const int16_t* Data() const { return m_samples.data(); }
    int Size() const { return m_size; }
    int Capacity() const { return int(m_samples.size()); }

private:
    CDspArray<int16_t> m_samples;
    int m_size = 0;
};

class CIppGrowableBuffer
{
public:
    bool Set(const int16_t* src, int count);
    void Free();
    void Accumulate(const int16_t* src); // size samples

    int16_t* Data() { return m_samples.data(); }
    const int16_t* Data() const { return m_samples.data(); }
    int Size() const { return m_size; }
    int Capacity() const { return int(m_samples.size()); }

private:
    CDspArray<int16_t> m_samples;
    int m_size = 0;
};

// dst[i] = saturate(dst[i] + src[i]).
void AddSaturate16(int16_t* dst, const int16_t* src, int count);
