/*
 * Turns background frames into a looping table of shaped noise. Learn collects a batch of
 * autocorrelations and energies, solves it for filter coefficients and compares them with the
 * stored reference; a batch that agrees goes to Apply, which rebuilds the table NextSample reads.
 * m_counter is both the write index of the batch and the gate: at kBatchFrames the next batch has
 * to wait for the stopwatch.
 */
#include "audio/ComfortNoise.h"

#include <cmath>

#include "audio/AudioLog.h"
#include "audio/SteadyMs.h"
#include "dsp/LevinsonDurbin.h"

CComfortNoise::CComfortNoise(Clock clock, void* context)
    : m_clock(clock ? clock : &SteadyMs), m_clockContext(context)
{
    // Init does not restart the stopwatch, so the first wait counts from construction when nothing
    // has restarted it since.
    RestartStopwatch();
}

bool CComfortNoise::Init(CQuvBase* transport, int frameLength)
{
    Release();
    m_transport = transport;
    // Learn reads lags 0 to 9 from the autocorrelation, which has one entry per frame sample, so a
    // frame needs at least 10.
    if (frameLength < kOrder + 1 || !m_table.Alloc(kTableSize) || !m_autocorrelation.Alloc(frameLength)) {
        Release();
        return false;
    }
    if (!m_correlation.Init(frameLength)) {
        AudioLog(transport, 3, "Could not init CIppFastCorrelation");
        Release();
        return false;
    }
    if (!(m_seeded ? m_noise.Init(m_seed) : m_noise.Init())) {
        AudioLog(transport, 3, "Could not init CNoiseGen");
        Release();
        return false;
    }
    // The taps are ten feed-forward values followed by ten feedback values; a 1 at the head of
    // each half passes the input unchanged until a model is applied.
    float identity[2 * (kOrder + 1)] = {};
    identity[0] = 1.0f;
    identity[kOrder + 1] = 1.0f;
    if (!m_synthesis.Init(identity, kOrder)) {
        AudioLog(transport, 1, "Failed to initialize the IIR filter for noise estimation");
        Release();
        return false;
    }
    for (int k = 0; k <= kOrder; ++k) {
        m_a[k] = k == 0 ? 1.0f : 0.0f;
    }
    // Set only after every step has worked: while m_n is 0, Learn returns at once.
    m_n = frameLength;
    m_counter = kBatchFrames;
    m_cursor = 0;
    m_applied = false;
    return true;
}

void CComfortNoise::Release()
{
    m_table.Free();
    m_autocorrelation.Free();
    m_correlation.Release();
    m_noise.Release();
    m_synthesis.Release();
    m_n = 0;
}

void CComfortNoise::Forget()
{
    // Zero opens the gate, so a new batch starts with the next frame without the wait, and its
    // model becomes the new reference. The table and the applied model stay in use.
    m_counter = 0;
    m_hasReference = false;
    for (float& t : m_reference) {
        t = 0.0f;
    }
}

void CComfortNoise::Learn(const float* frame)
{
    if (m_n == 0) {
        return;
    }
    // 1: after a batch, the next waits 10 s.
    if (m_counter > kBatchFrames - 1) {
        if (Now() - m_start < kRelearnMs) {
            return;
        }
        m_counter = 0;
    }
    // 2
    m_correlation.Auto(frame, m_autocorrelation.data());
    double energy = 0.0;
    for (int i = 0; i < m_n; ++i) {
        energy += double(frame[i]) * frame[i];
    }
    for (int k = 0; k <= kOrder; ++k) {
        m_history[m_counter][k] = m_autocorrelation[k];
    }
    m_energies[m_counter] = float(energy / m_n);
    if (++m_counter < kBatchFrames) {
        return;
    }
    // 3a: silence is not modelled.
    double meanEnergy = 0.0;
    for (float e : m_energies) {
        meanEnergy += e;
    }
    meanEnergy /= kBatchFrames;
    if (meanEnergy < kSilentEnergy) {
        // m_counter stays at kBatchFrames, so a silent batch costs a full new wait.
        RestartStopwatch();
        return;
    }
    // 3b-c
    float r[kOrder + 1] = {};
    // The sum serves as well as the mean, since scaling all lags alike does not change the
    // predictor.
    for (int f = 0; f < kBatchFrames; ++f) {
        for (int k = 0; k <= kOrder; ++k) {
            r[k] += m_history[f][k];
        }
    }
    float a[kOrder + 1];
    if (LevinsonDurbin(r, kOrder, a) == 0.0f) {
        AudioLog(m_transport, 1, "Failed LevinsonDurbin calculation for noise estimation");
        m_counter = 0;
        return;
    }
    // 3d: the first model is the reference the next batches must confirm.
    if (!m_hasReference) {
        for (int k = 0; k <= kOrder; ++k) {
            m_reference[k] = k == 0 ? 1.0f : 0.0f;
            m_reference[kOrder + 1 + k] = a[k];
        }
        m_hasReference = true;
        m_counter = 0;
        return;
    }
    // 3e
    double mean = 0.0;
    float diff[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) {
        diff[k] = a[k] - m_reference[kOrder + 1 + k];
        mean += diff[k];
    }
    mean /= kOrder + 1;
    double spread = 0.0;
    for (float d : diff) {
        spread += (d - mean) * (d - mean);
    }
    // Ten differences, so the divisor is 9. Changes of +0.5 and -0.5 in two coefficients have a
    // mean of 0 but a spread of about 0.236, and are turned down by the second limit.
    spread = std::sqrt(spread / kOrder); // sample standard deviation
    if (std::fabs(mean) > kMaxMeanChange || spread > kMaxChangeSpread) {
        return;
    }
    // 3f
    Apply(a, float(meanEnergy));
}

void CComfortNoise::Apply(const float* a, float meanEnergy)
{
    AudioLogPlain(m_transport, "New comfort noise filter applied");
    float taps[2 * (kOrder + 1)] = {};
    taps[0] = 1.0f;
    for (int k = 0; k <= kOrder; ++k) {
        taps[kOrder + 1 + k] = a[k];
        m_a[k] = a[k];
    }
    m_synthesis.SetTaps(taps);
    m_cursor = 0;
    float* table = m_table.data();
    m_noise.Generate(table, kTableSize);
    m_synthesis.Filter(table, kTableSize); // state carried from the previous table
    double power = 0.0;
    for (int i = 0; i < kLevelSpan; ++i) {
        power += double(table[i]) * table[i];
    }
    power /= kLevelSpan;
    // The small addition keeps the target above zero. With a mean energy of 1e-6 and a measured
    // power of 4e-6, the scale is the root of 1.01e-6 / 4e-6, about 0.5.
    const double target = (meanEnergy < kMaxPower ? meanEnergy : kMaxPower) + 1.0e-8;
    const float scale = float(1.0 / std::sqrt(power / target));
    for (int i = 0; i < kTableSize; ++i) {
        table[i] *= scale;
    }
    m_applied = true;
    RestartStopwatch();
}
