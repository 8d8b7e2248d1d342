#pragma once
// While an instance lives, this thread's float arithmetic flushes subnormal
// results to zero and reads subnormal operands as zero; the mode it found
// comes back when it goes. Signal processing meets subnormal numbers in
// silence and after fades, where an operation on one can cost a hundred
// times a normal one, and nothing audible lies that far down. Where the
// processor has no such mode (outside x86) it does nothing.
#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

class CFlushDenormals
{
public:
#if defined(__x86_64__) || defined(__SSE2__)
    // MXCSR's flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    static constexpr unsigned kBits = 0x8040u;
    CFlushDenormals() : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | kBits);
    }
    ~CFlushDenormals()
    {
        _mm_setcsr(m_saved);
    }
#else
    CFlushDenormals() = default;
    ~CFlushDenormals() = default;
#endif
    CFlushDenormals(const CFlushDenormals&) = delete;
    CFlushDenormals& operator=(const CFlushDenormals&) = delete;

private:
#if defined(__x86_64__) || defined(__SSE2__)
    unsigned m_saved;
#endif
};
