#pragma once
// FFT of length L = 2^k over kissfft: a real-input forward transform and a
// complex transform. Inputs of n <= L samples are zero-padded to L. Scaling is
// chosen per transform at Init (forward and inverse separately). InitLength
// takes any even L (kissfft's mixed radices), for blocks of two 20 ms frames.
// One thread per instance; Init allocates everything, the transforms nothing.
#include <complex>
#include <cstdint>

#include "dsp/DspArray.h"

using Complex32 = std::complex<float>;

struct kiss_fft_state;
struct kiss_fftr_state;

enum : int
{
    kFftNoDiv = 0,      // neither direction scaled
    kFftDivFwdByN = 1,  // forward divided by L
    kFftDivInvByN = 2,  // inverse divided by L
    kFftDivBySqrtN = 3, // both directions divided by sqrt(L)
};

class CIppFft
{
public:
    CIppFft() = default;
    CIppFft(const CIppFft&) = delete;
    CIppFft& operator=(const CIppFft&) = delete;
    ~CIppFft() { Release(); }

    // Order k (1..16), used input length n (1..L), scaling of the real-input
    // transform and of the complex transform (the kFft values).
    bool Init(int order, int n, int realFlags, int complexFlags);
    // Any even length from 2 to 2^16; Order() is 0 unless it is a power of two.
    bool InitLength(int length, int n, int realFlags, int complexFlags);
    void Release();
    bool IsInit() const { return m_length > 0; }

    int Order() const { return m_order; }
    int Length() const { return m_length; }
    int Used() const { return m_used; }

    // n samples (16-bit ones divided by 32768) -> full L-point spectrum.
    void Forward16(const int16_t* samples, Complex32* spectrum);
    void Forward(const float* samples, Complex32* spectrum);
    // Complex inverse of an L-point spectrum; the real parts of the first n values.
    void Inverse(const Complex32* spectrum, float* samples);

    // The same transforms on the non-redundant half (L/2 + 1 bins) of a real
    // signal's spectrum: what the correlation and the noise suppressor use.
    void ForwardHalf(const float* samples, Complex32* half);
    // Inverse of a conjugate-symmetric spectrum given by its first L/2 + 1 bins
    // (the imaginary parts of bins 0 and L/2 are ignored); first n values.
    void InverseHalf(const Complex32* half, float* samples);

private:
    void RealForward(Complex32* half); // from m_timeIn
    float ForwardScale() const;
    float InverseScale(int flags) const;

    int m_order = 0;
    int m_length = 0;
    int m_used = 0;
    int m_realFlags = 0;
    int m_complexFlags = 0;
    kiss_fftr_state* m_real = nullptr;
    kiss_fftr_state* m_realInv = nullptr;
    kiss_fft_state* m_complexInv = nullptr;
    CDspArray<float> m_timeIn;      // L
    CDspArray<float> m_timeOut;     // L + 2
    CDspArray<Complex32> m_work;    // L
    CDspArray<Complex32> m_workOut; // L
};
