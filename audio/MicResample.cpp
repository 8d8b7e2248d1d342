/*
 * Turns blocks of device bytes into 16-bit mono at the target rate. Init reads the format and lays
 * out the chain of stages; Convert then takes each block through mono conversion, the half-band
 * stages, the last fractional stage and the rounding back to 16 bits. The float stages pass their
 * data between two work buffers that swap roles, and the running totals of samples taken and given
 * decide how many outputs a block may yield.
 */
#include "audio/MicResample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "audio/AudioLog.h"
#include "dsp/SampleConvert.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Built from single bytes, so it works at any alignment and on a host of either byte order.
int16_t Read16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

float ReadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// trunc(f * scale), saturated.
int32_t ScaleTrunc(float f, float scale)
{
    return TruncToInt16(double(f) * scale);
}

bool SupportedSourceRate(int rate)
{
    switch (rate) {
    case 8000:
    case 11025:
    case 16000:
    case 22050:
    case 32000:
    case 44100:
    case 48000:
    case 96000:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CMicResample::Init(CQuvBase* transport, const TWaveFormatEx& format, int targetRate)
{
    Release();
    m_transport = transport;
    if (targetRate != 8000 && targetRate != 16000) {
        return false;
    }
    const EFormatRead read = ReadSampleLayout(format, m_layout);
    if (read == EFormatRead::UnknownTag) {
        return false;
    }
    if (read == EFormatRead::UnsupportedBits) {
        AudioLog(transport, 3,
                 "Could not start lowlevel microphone device due to the fact %d bits are not supported",
                 int(format.wBitsPerSample));
        return false;
    }
    if (read != EFormatRead::Ok) {
        return false;
    }
    const int source = int(format.nSamplesPerSec);
    if (!SupportedSourceRate(source)) {
        AudioLog(
            transport, 3,
            "Could not start lowlevel microphone device due to the fact that a sample frequency of %d Hz "
            "is not supported",
            source);
        return false;
    }
    m_sourceRate = source;
    m_targetRate = targetRate;
    const int frames = source * kWorkingBlockMs / 1000;
    m_copy = source == targetRate;
    if (!m_mono.Alloc(size_t(frames))) {
        Release();
        return false;
    }
    if (!m_copy) {
        // Halved while half the rate is still above the target; the band kept
        // is the target's.
        int rate = source;
        int block = frames;
        // 48000 to 8000 Hz halves to 24000 and 12000 and stops, as 6000 would lie below the
        // target; the last stage does 12000 to 8000. 44100 Hz stops at 11025 because that is odd.
        while (rate % 2 == 0 && rate / 2 > targetRate && m_halvings < kMostHalvings) {
            if (!m_halves[m_halvings].Init(rate, targetRate / 2.0, kStopDb, block)) {
                Release();
                return false;
            }
            ++m_halvings;
            rate /= 2;
            // A half-band stage gives at most (block + 1) / 2 samples, which this covers for odd
            // and even blocks.
            block = block / 2 + 1;
        }
        // GrowWork comes second because it asks m_last for its largest output.
        if (!m_last.Init(rate, targetRate, kPassShare, kStopDb, block) || !GrowWork(frames)) {
            Release();
            return false;
        }
    }
    m_init = true;
    return true;
}

void CMicResample::Release()
{
    for (CHalfBandDecimator& h : m_halves) {
        h.Release();
    }
    m_halvings = 0;
    m_last.Release();
    m_mono.Free();
    m_work[0].Free();
    m_work[1].Free();
    m_result.Free();
    // Must go back to 0 with the buffers freed, or the next GrowWork would take them as still
    // large enough.
    m_workFrames = 0;
    m_taken = m_given = 0;
    m_copy = true;
    m_init = false;
}

bool CMicResample::GrowWork(int frames)
{
    if (frames <= m_workFrames) {
        return true;
    }
    // A stage gives at most its input and a little: the last may convert up
    // (by 2 from 8000 Hz), the half-band stages only down.
    const int most = std::max(frames, m_last.MostOutputs(frames)) + 16;
    if (!m_work[0].Grow(size_t(most)) || !m_work[1].Grow(size_t(most)) || !m_result.Grow(size_t(most))) {
        AudioLog(m_transport, 3, "CMicResample::CreateResultBuffer - Insufficient memory");
        return false;
    }
    // Noted only when all three have grown, so a partial failure is tried again with the next
    // block.
    m_workFrames = frames;
    return true;
}

bool CMicResample::ToMono(const uint8_t* in, int frames)
{
    if (!m_mono.Grow(frames)) {
        return false;
    }
    int16_t* out = m_mono.data();
    // The usual capture format is already the result: one copy, no per-sample dispatch.
    if constexpr (std::endian::native == std::endian::little) {
        if (m_layout.channels == 1 && m_layout.containerBits == 16 && !m_layout.isFloat) {
            std::memcpy(out, in, sizeof(int16_t) * std::size_t(frames));
            return true;
        }
    }
    const int step = m_layout.blockAlign;
    const bool stereo = m_layout.channels > 1;
    const int bytesPerSample = m_layout.containerBits / 8;
    for (int i = 0; i < frames; ++i, in += step) {
        // Read for stereo only: in the last mono frame it can point past the block.
        const uint8_t* second = in + bytesPerSample;
        if (m_layout.isFloat) {
            // Each stereo channel is scaled to half, so 1.0 in both gives 16384 + 16384 = 32768,
            // which saturates to 32767.
            out[i] = stereo ? SaturateToInt16(ScaleTrunc(ReadFloat(in), 16384.0f) +
                                              ScaleTrunc(ReadFloat(second), 16384.0f))
                            : int16_t(ScaleTrunc(ReadFloat(in), 32768.0f));
            continue;
        }
        switch (m_layout.containerBits) {
        case 8:
            // 8-bit samples are unsigned around 128: mono 0 gives -32768, stereo 255 and 255 give
            // 254 * 128 = 32512.
            out[i] = stereo ? int16_t((in[0] + in[1] - 256) * 128) : int16_t((in[0] - 128) * 256);
            break;
        case 16:
            // Halved before the sum, so it always fits 16 bits: the extremes are -32768 and 32766.
            out[i] = stereo ? int16_t((Read16(in) >> 1) + (Read16(second) >> 1)) : Read16(in);
            break;
        case 24:
            // The offset skips the low byte: the upper 16 bits are kept and the rest cut off, not
            // rounded. The 32-bit case skips two bytes the same way.
            out[i] = stereo ? int16_t((Read16(in + 1) >> 1) + (Read16(second + 1) >> 1)) : Read16(in + 1);
            break;
        default: // 32
            out[i] = stereo ? int16_t((Read16(in + 2) >> 1) + (Read16(second + 2) >> 1)) : Read16(in + 2);
            break;
        }
    }
    return true;
}

namespace {

// Rounded to nearest and saturated, the same in the vector body as in the tail.
void ToSamples(const float* in, int16_t* out, int count)
{
    int i = 0;
#if defined(__x86_64__) || defined(__SSE2__)
    const __m128 top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= count; i += 8) {
        // Clamped before the conversion: a float beyond the 32-bit range converts to the most
        // negative integer, so a large positive value would otherwise come out as -32768.
        const __m128i a = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i), top), bottom));
        const __m128i b = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_loadu_ps(in + i + 4), top), bottom));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    // The scalar forms of the same instructions, so a sample's value does not depend on where in
    // the block it falls.
    for (; i < count; ++i) {
        out[i] = int16_t(_mm_cvtss_si32(_mm_max_ss(_mm_min_ss(_mm_set_ss(in[i]), top), bottom)));
    }
#else
    for (; i < count; ++i) {
        const float v = in[i] != in[i] ? 0.0f : std::min(32767.0f, std::max(-32768.0f, in[i]));
        out[i] = int16_t(std::lrint(v));
    }
#endif
}

} // namespace

void CMicResample::Convert(const uint8_t* bytes, int byteCount, const int16_t*& samples, int& count)
{
    samples = nullptr;
    count = 0;
    if (!m_init || !bytes || byteCount <= 0) {
        return;
    }
    // Bytes after the last whole frame are dropped, not kept for the next block.
    const int frames = byteCount / m_layout.blockAlign;
    if (frames == 0) {
        return;
    }
    // The usual capture format is converted straight from the device's bytes.
    const int16_t* mono = nullptr;
    // A misaligned block goes through ToMono, which copies it. Copying at equal rates is left to
    // ToMono too, so the samples handed out lie in m_mono and not in the caller's memory.
    if (std::endian::native == std::endian::little && !m_copy && m_layout.channels == 1 &&
        m_layout.containerBits == 16 && !m_layout.isFloat &&
        reinterpret_cast<uintptr_t>(bytes) % alignof(int16_t) == 0) {
        mono = reinterpret_cast<const int16_t*>(bytes);
    } else if (ToMono(bytes, frames)) {
        mono = m_mono.data();
    } else {
        return;
    }
    if (m_copy) {
        samples = mono;
        count = frames;
        return;
    }
    // Checked before m_taken moves, so a block refused here leaves the totals as they were.
    if (!GrowWork(frames)) {
        return;
    }
    // In 16-bit units: nothing to scale back.
    float* a = m_work[0].data();
    float* b = m_work[1].data();
    int n = frames;
    m_taken += frames;
    // Rounded up: at 44100 to 16000 Hz the first 441 frames make exactly 160 outputs due, while
    // the first 100 would make 36.3, so 37.
    const int64_t due = (m_taken * m_targetRate + m_sourceRate - 1) / m_sourceRate;
    const int limit = int(std::max<int64_t>(0, due - m_given));
    if (m_halvings == 0) {
        n = m_last.Process(mono, n, b, limit);
    } else {
        // Each stage writes b. The swap before the next one makes that output its input a, and the
        // swap after the loop does the same for m_last, so the final result is in b on both paths.
        n = m_halves[0].Process(mono, n, b);
        for (int h = 1; h < m_halvings && n > 0; ++h) {
            std::swap(a, b);
            n = m_halves[h].Process(a, n, b);
        }
        std::swap(a, b);
        // A stage's -1 ends the loop above and is passed on here to the common check.
        n = n >= 0 ? m_last.Process(a, n, b, limit) : n;
    }
    if (n < 0) {
        AudioLog(m_transport, 3, "CMicResample::CreateUpsampleBuffer - Insufficient memory");
        return;
    }
    // Counts what was really written: outputs due but not given stay in the difference and raise
    // the next block's limit.
    m_given += n;
    ToSamples(b, m_result.data(), n);
    samples = n > 0 ? m_result.data() : nullptr;
    count = n;
}
