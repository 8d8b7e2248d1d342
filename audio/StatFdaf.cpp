/*
 * Subtracts an adaptive estimate of the reference's echo from each microphone frame, working on
 * spectra of P-sample blocks that move on by N. Process() filters the reference with the weights
 * m_w, derives a step per bin from the reference power, the error power and the tracked
 * misalignment, and uses that step both to attenuate the output and to correct the weights.
 * WatchPath() can restart the tracking or clear the weights. Constrain() limits the response to
 * P/2 taps, and Publish() copies it under m_irLock for GetImpulseResponse().
 */
#include "audio/StatFdaf.h"

#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "audio/FdafSteps.h"

bool CStatFdaf::Init(CQuvBase* log, int rate, int frameLength, int blockLength)
{
    Release();
    m_log = log;
    int order = 0;
    while ((1 << order) < blockLength) {
        ++order;
    }
    // P must be a power of two for the transform. N is at most P/2, so that the P - N + 1 taps for
    // which a block's last N values are free of wrap-around cover the P/2 taps kept.
    if (blockLength < 4 || (1 << order) != blockLength || frameLength < 1 || frameLength > blockLength / 2) {
        return false;
    }
    m_rate = rate;
    m_n = frameLength;
    m_p = blockLength;
    m_k = blockLength / 2 + 1;
    const std::size_t p = std::size_t(m_p);
    const std::size_t k = std::size_t(m_k);
    if (!m_history.Alloc(2 * p) || !m_error.Alloc(p) || !m_estimate.Alloc(p) || !m_response.Alloc(p) ||
        !m_exported.Alloc(p / 2) || !m_published.Alloc(p / 2) || !m_x.Alloc(k) || !m_e.Alloc(k) ||
        !m_w.Alloc(k) || !m_work.Alloc(k) || !m_e2.Alloc(k) || !m_x2.Alloc(k) || !m_mu.Alloc(k) ||
        !m_delta.Alloc(k) || !m_w2.Alloc(k) || !m_fft.Init(order, m_p, kFftNoDiv, kFftDivInvByN) ||
        !InitWatch()) {
        AudioLog(log, 3, "CStatFdaf::Init - could not allocate memory");
        Release();
        return false;
    }
    // The start must not be zero: with zero weights m_w2 adds nothing, so the misalignment and
    // with it the steps would stay zero and the filter would never learn.
    for (int i = 0; i < m_k; ++i) {
        m_delta[i] = kInitialMisalignment;
    }
    m_events = 0;
    m_historyAt = 0;
    m_pathChanges = 0;
    m_publishPending = false;
    m_init = true;
    return true;
}

// Picks for the watch the smallest power of two that holds 2N samples; N = 160 gives F = 512. F
// must not exceed P, because WatchPath() takes its reference from the newest F samples of the
// P-long window.
bool CStatFdaf::InitWatch()
{
    int order = 1;
    while ((1 << order) < 2 * m_n) {
        ++order;
    }
    if (order > m_fft.Order()) {
        order = m_fft.Order();
    }
    const std::size_t f = std::size_t(1) << order;
    const std::size_t bins = f / 2 + 1;
    return m_watchFft.Init(order, int(f), kFftNoDiv, kFftNoDiv) && m_watchIn.Alloc(f) && m_wx.Alloc(bins) &&
           m_we.Alloc(bins) && m_watch.Init(int(bins), kBinFloor);
}

void CStatFdaf::Release()
{
    m_init = false;
    m_fft.Release();
    m_history.Free();
    m_error.Free();
    m_estimate.Free();
    m_response.Free();
    m_exported.Free();
    m_x.Free();
    m_e.Free();
    m_w.Free();
    m_work.Free();
    m_e2.Free();
    m_x2.Free();
    m_mu.Free();
    m_delta.Free();
    m_w2.Free();
    m_watchFft.Release();
    m_watchIn.Free();
    m_wx.Free();
    m_we.Free();
    m_watch.Release();
    // GetImpulseResponse() reads m_published under this lock, so it is freed under it as well.
    std::scoped_lock lock(m_irLock);
    m_published.Free();
}

void CStatFdaf::Reset()
{
    if (!m_init) {
        return;
    }
    for (int i = 0; i < m_k; ++i) {
        m_delta[i] = kInitialMisalignment;
    }
    for (int i = 0; i < m_k; ++i) {
        m_w[i] = 0.0f;
    }
    // |W|^2 feeds the misalignment's growth; a stale one would keep the steps
    // of the old weights.
    m_w2.Zero();
    m_exported.Zero();
    m_events = 0;
    m_watch.Clear();
    Publish();
}

bool CStatFdaf::Process(const float* x, const float* d, float* e, bool adapt, const float** echo)
{
    if (!m_init) {
        return false;
    }
    const int n = m_n;
    const int p = m_p;
    const int k = m_k;

    // 1: the reference history and its spectrum. The window slides along a
    // buffer of twice its length and moves back once it reaches the end.
    if (m_historyAt + p + n > 2 * p) {
        // With P = 512 and N = 160 the offset goes 0, 160, 320, 480; one more step would end at
        // 1152, past 1024, so the newest 352 samples move to the front instead.
        std::memmove(m_history.data(), m_history.data() + m_historyAt + n, sizeof(float) * (p - n));
        m_historyAt = 0;
    } else {
        m_historyAt += n;
    }
    const float* window = m_history.data() + m_historyAt;
    std::memcpy(m_history.data() + m_historyAt + (p - n), x, sizeof(float) * n);
    m_fft.ForwardHalf(window, m_x.data());

    // 2: echo estimate, the last N values of the circular convolution (valid
    // while the response has at most P - N + 1 taps, which P/2 keeps).
    for (int i = 0; i < k; ++i) {
        m_work[i] = m_x[i] * m_w[i];
    }
    m_fft.InverseHalf(m_work.data(), m_estimate.data());
    std::memset(m_estimate.data(), 0, sizeof(float) * (p - n));
    const float* y = m_estimate.data() + (p - n);
    if (echo) {
        *echo = y;
    }

    // 3: the error block; its front keeps what the previous block left there.
    float* eb = m_error.data() + (p - n);
    for (int i = 0; i < n; ++i) {
        eb[i] = d[i] - y[i];
    }
    m_fft.ForwardHalf(m_error.data(), m_e.data());
    float micPower = 0.0f, errorPower = 0.0f;
    for (int i = 0; i < n; ++i) {
        micPower += d[i] * d[i];
        errorPower += eb[i] * eb[i];
    }

    // 4, 5: powers, misalignment and step.
    const float growth = m_events < kFastEvents ? kFastStep : kSlowStep;
    for (int i = 0; i < k; ++i) {
        const float e2 = m_e[i].real() * m_e[i].real() + m_e[i].imag() * m_e[i].imag();
        const float x2 = m_x[i].real() * m_x[i].real() + m_x[i].imag() * m_x[i].imag();
        m_e2[i] = e2;
        m_x2[i] = x2;
        m_delta[i] = m_delta[i] * (1.0f - m_mu[i]) + growth * m_w2[i];
        // Roughly the share of the error power that is residual echo. A misalignment of 0.1, a
        // reference power of 2 and an error power of 1 give about 0.2 before the cap. Near-end
        // speech raises the error power, which lowers the step and lets more of the signal
        // through.
        const float mu = m_delta[i] * x2 / (e2 + kErrorRegulariser);
        m_mu[i] = mu < kMaxStep ? mu : kMaxStep;
    }

    // 6: post-filter with the gains 1 - mu.
    for (int i = 0; i < k; ++i) {
        m_work[i] = m_e[i] * (1.0f - m_mu[i]);
    }
    m_fft.InverseHalf(m_work.data(), m_error.data());
    std::memcpy(e, m_error.data() + (p - n), sizeof(float) * n);

    // 7: adaptation with the error of step 3.
    if (!adapt) {
        return false;
    }
    // m_e still holds the spectrum of step 3, as the post-filter wrote its product to m_work. The
    // watch comes before the update, so when it clears the weights this block's step is added to
    // zeros.
    WatchPath(micPower, errorPower, eb);
    int adapted = 0;
    for (int i = 0; i < k; ++i) {
        if (m_x2[i] > kBinFloor) {
            m_w[i] += m_mu[i] * std::conj(m_x[i]) * m_e[i] / m_x2[i];
            ++adapted;
        }
    }
    if (adapted > kEventBins) {
        ++m_events;
    }
    if (adapted == 0) {
        return false;
    }
    // Once settled, the constraint (a transform pair) runs on every fourth
    // adapting block: the steps are small by then, so the weights' tail
    // beyond P/2 taps stays small between two.
    const int every = m_events >= kFastEvents ? kConstrainEvery : 1;
    if (++m_sinceConstraint >= every) {
        m_sinceConstraint = 0;
        Constrain();
    }
    return true;
}

void CStatFdaf::WatchPath(float micPower, float errorPower, const float* error)
{
    const bool settled = m_events >= kFastEvents;
    float share = 0.0f;
    if (settled) {
        // The newest F reference samples, and the block's error behind zeros:
        // their cross-spectrum is the correlation of the error with the
        // reference at lags 0 to F - N.
        const int f = m_watchFft.Length();
        m_watchFft.ForwardHalf(m_history.data() + m_historyAt + (m_p - f), m_wx.data());
        float* in = m_watchIn.data();
        std::memset(in, 0, sizeof(float) * (f - m_n));
        std::memcpy(in + (f - m_n), error, sizeof(float) * m_n);
        m_watchFft.ForwardHalf(in, m_we.data());
        share = m_watch.ExplainedShare(m_wx.data(), m_we.data());
    }
    FollowPathWatch(
        m_watch.Step(micPower, errorPower, settled, share), m_pathChanges, [this] { Reset(); },
        [this] { RestartTracking(); });
}

// The weights stay as the starting point. With m_events at 0 the growth returns to kFastStep and
// Constrain() runs on each adapting block until kFastEvents is reached.
void CStatFdaf::RestartTracking()
{
    ++m_pathChanges;
    m_events = 0;
    RaiseMisalignment(m_delta.data(), m_w2.data(), std::size_t(m_k), kInitialMisalignment);
}

// Zeroing the second half in the time domain keeps the last N values of the circular convolution
// valid. m_w and m_w2 are then rebuilt from the shortened response.
void CStatFdaf::Constrain()
{
    const int p = m_p;
    m_fft.InverseHalf(m_w.data(), m_response.data());
    std::memset(m_response.data() + p / 2, 0, sizeof(float) * (p / 2));
    std::memcpy(m_exported.data(), m_response.data(), sizeof(float) * (p / 2));
    m_fft.ForwardHalf(m_response.data(), m_w.data());
    for (int i = 0; i < m_k; ++i) {
        m_w2[i] = m_w[i].real() * m_w[i].real() + m_w[i].imag() * m_w[i].imag();
    }
    Publish();
}

void CStatFdaf::Publish()
{
    // Process() must not wait here: if a reader holds the lock the copy is skipped, m_exported
    // keeps the response and m_publishPending records it.
    std::unique_lock lock(m_irLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_publishPending = true;
        return;
    }
    std::memcpy(m_published.data(), m_exported.data(), sizeof(float) * (m_p / 2));
    m_publishPending = false;
}

bool CStatFdaf::ShiftEchoPath(int taps)
{
    if (!m_init) {
        return false;
    }
    const int half = m_p / 2;
    // A shift of P/2 taps or more would leave nothing of the kept response, so the filter starts
    // afresh.
    if (taps >= half || taps <= -half) {
        Reset();
        return false;
    }
    float* w = m_response.data();
    m_fft.InverseHalf(m_w.data(), w);
    for (int i = 0; i < m_k; ++i) {
        m_delta[i] = kInitialMisalignment;
        // A step left from the last block would shrink the misalignment just restored, when
        // Process() next multiplies it by 1 - mu.
        m_mu[i] = 0.0f;
    }
    ShiftResponse(w, half, taps);
    std::memset(w + half, 0, sizeof(float) * half);
    std::memcpy(m_exported.data(), w, sizeof(float) * half);
    m_fft.ForwardHalf(w, m_w.data());
    for (int i = 0; i < m_k; ++i) {
        m_w2[i] = m_w[i].real() * m_w[i].real() + m_w[i].imag() * m_w[i].imag();
    }
    Publish();
    return true;
}

int CStatFdaf::GetImpulseResponse(float* buffer, int capacity)
{
    return CopyPublished(m_irLock, m_published, buffer, capacity);
}
