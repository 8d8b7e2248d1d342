#pragma once
// Comfort noise for the echo suppressor: learns the background's spectral
// shape (an order-9 all-pole model) and level from error frames in which
// nobody talks, in batches of 10 frames at most once per 10 s, and plays a
// table of noise shaped by the accepted model one sample at a time. A model
// is taken only when a batch confirms the first one learned after Init, and
// its power is held at most at 3.1622e-6 (about -55 dB of full scale).
// Before any model the table is silent. Capture thread only.
#include <cstdint>

#include "dsp/DspArray.h"
#include "dsp/IppFastCorrelation.h"
#include "dsp/IppIir.h"
#include "dsp/NoiseGen.h"

class CQuvBase;

class CComfortNoise
{
public:
    static constexpr int kOrder = 9;
    static constexpr int kBatchFrames = 10;
    static constexpr int kTableSize = 32768;
    static constexpr uint64_t kRelearnMs = 10000;
    static constexpr float kSilentEnergy = 1.0e-7f; // batches below are not modelled
    static constexpr float kMaxPower = 3.1622e-6f;  // about -55 dB of full scale
    static constexpr float kMaxMeanChange = 0.005f; // of the coefficients against the reference
    static constexpr float kMaxChangeSpread = 0.2f;
    static constexpr int kLevelSpan = 5000; // table entries the level is measured on

    // Milliseconds of a monotonic clock; the product's default reads the
    // steady clock, tests drive their own.
    using Clock = uint64_t (*)(void* context);

    explicit CComfortNoise(Clock clock = nullptr, void* context = nullptr);
    CComfortNoise(const CComfortNoise&) = delete;
    CComfortNoise& operator=(const CComfortNoise&) = delete;
    ~CComfortNoise() { Release(); }

    bool Init(CQuvBase* transport, int frameLength);
    void Release();

    void Learn(const float* frame);
    float NextSample()
    {
        m_cursor = (m_cursor + 1) & (kTableSize - 1);
        return m_table.empty() ? 0.0f : m_table[m_cursor];
    }
    void Forget();

    // Tests: the noise source's seed, taken at the next Init (the product
    // seeds it with the time in seconds).
    void SetSeed(uint32_t seed)
    {
        m_seed = seed;
        m_seeded = true;
    }
    bool HasModel() const { return m_applied; }
    const float* Table() const { return m_table.data(); }
    const float* Coefficients() const { return m_a; } // a0..a9 of the applied model

private:
    uint64_t Now() const { return m_clock(m_clockContext); }
    void RestartStopwatch() { m_start = Now(); }
    void Apply(const float* a, float meanEnergy);

    Clock m_clock;
    void* m_clockContext;
    uint64_t m_start = 0;

    CQuvBase* m_transport = nullptr;
    int m_n = 0;
    CDspArray<float> m_table;
    uint32_t m_cursor = 0;
    CIppIir m_synthesis;
    float m_a[kOrder + 1] = {};
    float m_reference[2 * (kOrder + 1)] = {}; // b then a; all zero: none yet
    bool m_hasReference = false;
    bool m_applied = false;
    float m_history[kBatchFrames][kOrder + 1] = {};
    float m_energies[kBatchFrames] = {};
    int m_counter = kBatchFrames;
    CIppFastCorrelation m_correlation;
    CNoiseGen m_noise;
    CDspArray<float> m_autocorrelation; // N
    bool m_seeded = false;
    uint32_t m_seed = 0;
};
