/*
 * Removes echo with an adaptive filter split into partitions of N taps, each applied in the
 * frequency domain to an older reference block, so a long response needs only transforms of two
 * frames. Process subtracts the estimated echo, sizes a step per partition and bin, post-filters
 * the output and only then updates the weights, which serve the next frame. The misalignment, the
 * steps and the weight powers carry over between blocks and have to stay in keeping with the
 * weights. Process and ShiftEchoPath share m_block as scratch space and must not overlap, while
 * GetImpulseResponse reads a separate published copy.
 */
#include "audio/PartitionedFdaf.h"

#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "audio/FdafSteps.h"

bool CPartitionedFdaf::Init(CQuvBase* log, int rate, int frameLength, int responseTaps, float errorHold)
{
    Release();
    m_log = log;
    // The hold is tested as a negated range so that NaN fails too. A response of at least one
    // frame ensures at least one partition.
    if (frameLength < 1 || responseTaps < frameLength || rate <= 0 ||
        !(errorHold >= 0.0f && errorHold < 1.0f)) {
        return false;
    }
    m_errorHold = errorHold;
    m_n = frameLength;
    m_f = 2 * frameLength;
    m_k = frameLength + 1;
    // Rounded up: 1000 taps in frames of 160 give 1159 / 160 = 7 partitions. They cover 1120 taps,
    // of which the first 1000 are published.
    m_m = (responseTaps + frameLength - 1) / frameLength;
    m_taps = responseTaps;
    // CStatFdaf's floors hold for its transforms of 2 x the response.
    const float scale = float(m_f) / float(2 * responseTaps);
    m_binFloor = CStatFdaf::kBinFloor * scale;
    m_regulariser = CStatFdaf::kErrorRegulariser * scale;
    m_eventBins = int(float(CStatFdaf::kEventBins) * scale);
    const std::size_t n = std::size_t(m_n), f = std::size_t(m_f), k = std::size_t(m_k);
    const std::size_t mk = std::size_t(m_m) * k;
    if (!m_last.Alloc(n) || !m_block.Alloc(f) || !m_error.Alloc(f) || !m_estimate.Alloc(f) ||
        !m_exported.Alloc(std::size_t(m_m) * n) || !m_published.Alloc(std::size_t(m_taps)) ||
        !m_x.Alloc(mk) || !m_x2.Alloc(mk) || !m_w.Alloc(mk) || !m_w2.Alloc(mk) || !m_delta.Alloc(mk) ||
        !m_mu.Alloc(mk) || !m_e.Alloc(k) || !m_work.Alloc(k) || !m_e2.Alloc(k) || !m_total.Alloc(k) ||
        !m_we.Alloc(k) || !m_fft.InitLength(m_f, m_f, kFftNoDiv, kFftDivInvByN) ||
        !m_watch.Init(m_k, m_binFloor, kMovedShare)) {
        AudioLog(log, 3, "CStatFdaf::Init - could not allocate memory");
        Release();
        return false;
    }
    for (std::size_t i = 0; i < mk; ++i) {
        m_delta[i] = kInitialMisalignment;
    }
    m_events = 0;
    m_pathChanges = 0;
    m_head = 0;
    m_nextConstraint = 0;
    m_init = true;
    return true;
}

void CPartitionedFdaf::Release()
{
    m_init = false;
    m_fft.Release();
    m_last.Free();
    m_block.Free();
    m_error.Free();
    m_estimate.Free();
    m_exported.Free();
    m_x.Free();
    m_x2.Free();
    m_w.Free();
    m_w2.Free();
    m_delta.Free();
    m_mu.Free();
    m_e.Free();
    m_work.Free();
    m_e2.Free();
    m_total.Free();
    m_we.Free();
    m_watch.Release();
    // Only the published response needs the lock, as it is the buffer GetImpulseResponse hands out
    // from.
    std::scoped_lock lock(m_irLock);
    m_published.Free();
}

void CPartitionedFdaf::Reset()
{
    if (!m_init) {
        return;
    }
    const std::size_t mk = std::size_t(m_m) * m_k;
    // Misalignment must not restart at zero: with the weights cleared as well, the growth term
    // would be zero, so every step would stay zero and the filter would never learn. The reference
    // spectra are kept, since they describe the input and not the echo path.
    for (std::size_t i = 0; i < mk; ++i) {
        m_delta[i] = kInitialMisalignment;
    }
    m_w.Zero();
    m_w2.Zero();
    m_exported.Zero();
    m_events = 0;
    m_watch.Clear();
    Publish();
}

// The result tells whether the weights were adapted, not whether there is output: e is filled even
// when false comes back, except before a successful Init. The reference x and the microphone d are
// N samples each.
bool CPartitionedFdaf::Process(const float* x, const float* d, float* e, bool adapt, const float** echo)
{
    if (!m_init) {
        return false;
    }
    const int n = m_n;
    const int k = m_k;
    const int m = m_m;

    // 1: the block of the last two frames; its spectrum becomes partition 0's.
    float* block = m_block.data();
    std::memcpy(block, m_last.data(), sizeof(float) * n);
    std::memcpy(block + n, x, sizeof(float) * n);
    std::memcpy(m_last.data(), x, sizeof(float) * n);
    // Advancing the head ages the stored spectra by one partition without copying them. With 4
    // partitions it goes from 3 back to 0.
    m_head = (m_head + 1) % m;
    {
        Complex32* x0 = Spectrum(0);
        float* p0 = Power(0);
        m_fft.ForwardHalf(block, x0);
        for (int i = 0; i < k; ++i) {
            p0[i] = x0[i].real() * x0[i].real() + x0[i].imag() * x0[i].imag();
        }
    }

    // 2: the echo estimate, the last N values of the block.
    Complex32* y = m_work.data();
    std::memset(static_cast<void*>(y), 0, sizeof(Complex32) * k);
    for (int j = 0; j < m; ++j) {
        const Complex32* xj = Spectrum(j);
        const Complex32* wj = m_w.data() + std::size_t(j) * k;
        for (int i = 0; i < k; ++i) {
            const float xr = xj[i].real(), xi = xj[i].imag(), wr = wj[i].real(), wi = wj[i].imag();
            y[i] = Complex32(y[i].real() + xr * wr - xi * wi, y[i].imag() + xr * wi + xi * wr);
        }
    }
    m_fft.InverseHalf(y, m_estimate.data());
    // The product of spectra is a circular convolution over 2N samples. With weights of N taps the
    // wrapped part falls in the first half, so only the second half is true echo.
    const float* estimate = m_estimate.data() + n;
    // The caller gets a pointer into m_estimate, which the next call overwrites.
    if (echo) {
        *echo = estimate;
    }

    // 3: the error block; its front keeps what the previous block's
    // post-filter left there, as in CStatFdaf.
    float* eb = m_error.data() + n;
    float micPower = 0.0f, errorPower = 0.0f;
    for (int i = 0; i < n; ++i) {
        eb[i] = d[i] - estimate[i];
        micPower += d[i] * d[i];
        errorPower += eb[i] * eb[i];
    }
    m_fft.ForwardHalf(m_error.data(), m_e.data());

    // 4, 5: per partition and bin the misalignment and the step; the steps of
    // one bin share its error, so their sum is held to the ceiling.
    const float growth = m_events < CStatFdaf::kFastEvents ? CStatFdaf::kFastStep : CStatFdaf::kSlowStep;
    // The error's power as the step sees it rises at once and falls by the
    // hold: a burst of near-end speech keeps the steps small a while after.
    float* e2 = m_e2.data();
    float* total = m_total.data();
    const float hold = m_errorHold;
    for (int i = 0; i < k; ++i) {
        const float p = m_e[i].real() * m_e[i].real() + m_e[i].imag() * m_e[i].imag();
        // With a hold of 0.9 and a stored power of 100, a new power of 10 gives 90 + 1 = 91, while
        // one of 200 exceeds its held value of 110 and is taken as it is. A hold of 0 follows each
        // block directly.
        const float held = hold * e2[i] + (1.0f - hold) * p;
        e2[i] = p > held ? p : held;
        total[i] = 0.0f;
    }
    for (int j = 0; j < m; ++j) {
        const float* x2 = Power(j);
        float* delta = m_delta.data() + std::size_t(j) * k;
        float* mu = m_mu.data() + std::size_t(j) * k;
        const float* w2 = m_w2.data() + std::size_t(j) * k;
        for (int i = 0; i < k; ++i) {
            // The order matters: mu still holds the previous block's step, which is how far that
            // block reduced the misalignment, and only then is it replaced. The growth term keeps
            // the misalignment from dying out, so that the filter can follow a changing path.
            delta[i] = delta[i] * (1.0f - mu[i]) + growth * w2[i];
            mu[i] = delta[i] * x2[i] / (e2[i] + m_regulariser);
            total[i] += mu[i];
        }
    }
    bool capped = false;
    // This first look spares the pass over all partitions when no bin is above the ceiling. A bin
    // whose sum is twice the ceiling has each of its steps halved, which keeps their proportions.
    for (int i = 0; i < k; ++i) {
        capped = capped || total[i] > CStatFdaf::kMaxStep;
    }
    if (capped) {
        for (int j = 0; j < m; ++j) {
            float* mu = m_mu.data() + std::size_t(j) * k;
            for (int i = 0; i < k; ++i) {
                if (total[i] > CStatFdaf::kMaxStep) {
                    mu[i] *= CStatFdaf::kMaxStep / total[i];
                }
            }
        }
    }

    // 6: post-filter with the gains 1 - the summed step.
    Complex32* work = m_work.data();
    for (int i = 0; i < k; ++i) {
        // The sums were not updated when the steps were scaled down, so the ceiling is applied
        // again here. A summed step of 0.3 passes 0.7 of the error.
        const float gain = 1.0f - (total[i] < CStatFdaf::kMaxStep ? total[i] : CStatFdaf::kMaxStep);
        work[i] = Complex32(m_e[i].real() * gain, m_e[i].imag() * gain);
    }
    m_fft.InverseHalf(work, m_error.data());
    std::memcpy(e, m_error.data() + n, sizeof(float) * n);

    // 7: adaptation with the error of step 3.
    if (!adapt) {
        return false;
    }
    // The watch runs before the weight update because it may clear the filter or restart its
    // tracking; the update below then builds on the weights it leaves.
    WatchPath(micPower, errorPower, eb);
    int adapted = 0, newest = 0;
    for (int j = 0; j < m; ++j) {
        const Complex32* xj = Spectrum(j);
        const float* x2 = Power(j);
        const float* mu = m_mu.data() + std::size_t(j) * k;
        Complex32* wj = m_w.data() + std::size_t(j) * k;
        int count = 0;
        for (int i = 0; i < k; ++i) {
            // A bin with almost no reference power says nothing about the echo path, and the
            // division by that power would blow up.
            if (x2[i] > m_binFloor) {
                // mu conj(X) E / |X|^2
                const float g = mu[i] / x2[i];
                const float xr = xj[i].real(), xi = xj[i].imag(), er = m_e[i].real(), ei = m_e[i].imag();
                wj[i] =
                    Complex32(wj[i].real() + g * (xr * er + xi * ei), wj[i].imag() + g * (xr * ei - xi * er));
                ++count;
            }
        }
        adapted += count;
        newest = j == 0 ? count : newest;
    }
    // Only the newest block decides whether an event counts, so one burst of reference sound is
    // not counted again as it moves through the older partitions.
    if (newest > m_eventBins) {
        ++m_events;
    }
    // No weight has moved, so there is nothing to constrain or publish.
    if (adapted == 0) {
        return false;
    }
    // Learning fast, every partition is held to N taps each block; settled,
    // one partition per block in turn (the steps are small by then, so the
    // tails beyond N taps stay small until their turn comes).
    if (m_events < CStatFdaf::kFastEvents) {
        for (int j = 0; j < m; ++j) {
            Constrain(j);
        }
    } else {
        Constrain(m_nextConstraint);
        m_nextConstraint = (m_nextConstraint + 1) % m;
    }
    // Taken after the constraint, which alters the weights; the next block's misalignment grows by
    // these powers.
    const std::size_t mk = std::size_t(m) * k;
    for (std::size_t i = 0; i < mk; ++i) {
        m_w2[i] = m_w[i].real() * m_w[i].real() + m_w[i].imag() * m_w[i].imag();
    }
    Publish();
    return true;
}

// The correlation is computed only once enough events have been counted; before that the share
// stays 0. Using m_block as scratch does no harm here, as its spectrum is already stored and
// m_last holds the frame for the next block.
void CPartitionedFdaf::WatchPath(float micPower, float errorPower, const float* error)
{
    const bool settled = m_events >= CStatFdaf::kFastEvents;
    float share = 0.0f;
    if (settled) {
        // The error behind zeros against the newest reference block: the
        // correlation at lags 0 to N (20 ms: the direct sound).
        float* in = m_block.data();
        std::memset(in, 0, sizeof(float) * m_n);
        std::memcpy(in + m_n, error, sizeof(float) * m_n);
        m_fft.ForwardHalf(in, m_we.data());
        share = m_watch.ExplainedShare(Spectrum(0), m_we.data());
    }
    FollowPathWatch(
        m_watch.Step(micPower, errorPower, settled, share), m_pathChanges, [this] { Reset(); },
        [this] { RestartTracking(); });
}

// Unlike Reset this keeps the weights as a starting point. The zeroed event count brings back the
// fast growth and the constraint of every partition in each block.
void CPartitionedFdaf::RestartTracking()
{
    ++m_pathChanges;
    m_events = 0;
    RaiseMisalignment(m_delta.data(), m_w2.data(), std::size_t(m_m) * m_k, kInitialMisalignment);
}

// Goes to the time domain, clears the second half and transforms back, which keeps the convolution
// in Process free of wrapped samples. The N taps are stored for Publish on the way: with frames of
// 160, partition 2 supplies taps 320 to 479. In the settled state the other partitions' stored
// taps stay older until their turn.
void CPartitionedFdaf::Constrain(int j)
{
    Complex32* wj = m_w.data() + std::size_t(j) * m_k;
    float* response = m_block.data();
    m_fft.InverseHalf(wj, response);
    std::memset(response + m_n, 0, sizeof(float) * m_n);
    std::memcpy(m_exported.data() + std::size_t(j) * m_n, response, sizeof(float) * m_n);
    m_fft.ForwardHalf(response, wj);
}

void CPartitionedFdaf::Publish()
{
    // Trying the lock instead of waiting keeps a reader from holding up the audio processing.
    std::unique_lock lock(m_irLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        return; // the next adapting block publishes
    }
    std::memcpy(m_published.data(), m_exported.data(), sizeof(float) * m_taps);
}

bool CPartitionedFdaf::ShiftEchoPath(int taps)
{
    if (!m_init) {
        return false;
    }
    // A shift by the whole response or more leaves no learned tap, so the filter starts afresh:
    // with 1000 taps that is 1000 or -1000, while 999 is still shifted.
    if (taps >= m_taps || taps <= -m_taps) {
        Reset();
        return false;
    }
    // The whole response, partition after partition, each held to N taps.
    const int n = m_n;
    const int length = m_m * n;
    float* h = m_exported.data();
    // The stored taps may be older than the weights, so they are all taken anew. Laid end to end,
    // they can move across partition borders in one shift.
    for (int j = 0; j < m_m; ++j) {
        m_fft.InverseHalf(m_w.data() + std::size_t(j) * m_k, m_block.data());
        std::memcpy(h + std::size_t(j) * n, m_block.data(), sizeof(float) * n);
    }
    ShiftResponse(h, length, taps);
    float* block = m_block.data();
    for (int j = 0; j < m_m; ++j) {
        std::memcpy(block, h + std::size_t(j) * n, sizeof(float) * n);
        std::memset(block + n, 0, sizeof(float) * n);
        m_fft.ForwardHalf(block, m_w.data() + std::size_t(j) * m_k);
    }
    const std::size_t mk = std::size_t(m_m) * m_k;
    // The shifted weights are only a guess, so the misalignment goes back to its starting value.
    // The old steps must be cleared, or the next block would reduce that value by steps made for
    // the former weights. The event count is kept, so a settled filter stays settled.
    for (std::size_t i = 0; i < mk; ++i) {
        m_delta[i] = kInitialMisalignment;
        m_mu[i] = 0.0f;
        m_w2[i] = m_w[i].real() * m_w[i].real() + m_w[i].imag() * m_w[i].imag();
    }
    Publish();
    return true;
}

// Reads the published copy and not m_exported, which adaptation rewrites piece by piece; the
// response may therefore be some blocks old.
int CPartitionedFdaf::GetImpulseResponse(float* buffer, int capacity)
{
    return CopyPublished(m_irLock, m_published, buffer, capacity);
}
