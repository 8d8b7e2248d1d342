#include "audio/SpeakerResample.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "dsp/SampleConvert.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The device rates played to; the 11025 Hz device (the list of rates stopped
// at 16000) has its band end at its own half, below the 16000 Hz engine's.
bool IsDeviceRate(int rate)
{
    switch (rate) {
    case 8000:
    case 11025:
    case 16000:
    case 22050:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

// A window of the last LSB alone (decoded silence) gives zeros without the
// arithmetic.
bool IsQuiet(const int16_t* s, int count)
{
    for (int i = 0; i < count; ++i) {
        if (s[i] < -1 || s[i] > 1) {
            return false;
        }
    }
    return true;
}

} // namespace

bool CSpeakerResample::Init(CQuvBase* log, const TWaveFormatEx& deviceFormat, int engineRate, bool reference)
{
    Release();
    m_log = log;
    const int deviceRate = int(deviceFormat.nSamplesPerSec);
    if (!IsDeviceRate(deviceRate)) {
        AudioLog(log, 3, "The samplefrequency of %d configured for this speaker device is not supported",
                 deviceRate);
        return false;
    }
    if (engineRate != 8000 && engineRate != 16000) {
        return false;
    }
    // Any other format, or one whose frames cannot hold its channels, is
    // refused: writing it would run past the frames.
    if (ReadSampleLayout(deviceFormat, m_layout) != EFormatRead::Ok || m_layout.containerBits == 8) {
        m_layout = TSampleLayout{};
        return false;
    }
    // The band ends at the lower of the two rates' halves: a device slower than
    // the engine needs the anti-alias filter, not only the image filter. Its
    // pass band reaches further (the taps twice as many, for a rare device).
    const double half = (deviceRate < engineRate ? deviceRate : engineRate) / 2.0;
    const double pass =
        reference ? 0.95 * half : (deviceRate < engineRate ? kPassShareDown : kPassShare) * half;
    const double stop = reference ? 1.05 * half : half;
    if (!m_fir.Init(engineRate, pass, stop, CPolyphaseFir::PhasesFor(engineRate, deviceRate))) {
        AudioLog(log, 3, "CSpeakerResample - Lowpass filter init failed, not enough memory");
        return false;
    }
    m_engineRate = engineRate;
    const int frame = engineRate * kWorkingFrameMs / 1000;
    const int most = (frame + 2) * ((deviceRate + engineRate - 1) / engineRate) + 2;
    if (!m_source.Alloc(std::size_t(m_fir.Taps() + frame) + 16) ||
        !m_output.Alloc(std::size_t(most + 32) * m_layout.blockAlign) ||
        !m_values.Alloc(std::size_t(most) + 32)) {
        Release();
        return false;
    }
    // Taps - 1 samples of silence before the first frame. The first output
    // lies where a whole window ends on the first sample (every frame then
    // gives its full share of outputs, the filter's half length late) or, with
    // the samples ahead given, on the first sample itself.
    m_fill = m_fir.Taps() - 1;
    m_position = reference ? m_fir.Taps() - 1 : m_fir.Taps() / 2 - 1;
    // The reference's caller counts a sample consumed once the outputs up to
    // half a sample past it are made (its read position follows that count;
    // the echo path and the drift control are tuned to it).
    m_wait = reference ? 0.5 : 0.0;
    m_init = true;
    return true;
}

void CSpeakerResample::Release()
{
    m_fir.Release();
    m_source.Free();
    m_output.Free();
    m_values.Free();
    m_fill = 0;
    m_position = 0.0;
    m_init = false;
}

bool CSpeakerResample::GrowSource(int count)
{
    if (!m_source.Grow(count)) {
        AudioLog(m_log, 3, "CSpeakerResample::CreateSourceSamplesBuffer - out of memory");
        return false;
    }
    return true;
}

bool CSpeakerResample::GrowOutput(int count)
{
    if (!m_output.Grow(std::size_t(count) * m_layout.blockAlign) || !m_values.Grow(std::size_t(count))) {
        AudioLog(m_log, 3, "CSpeakerResample::CreateOutputBuffer - out of memory");
        return false;
    }
    return true;
}

void CSpeakerResample::WriteFrame(uint8_t* frame, double y) const
{
    // Saturated: the windowed sinc rings past full scale on a full-scale edge.
    const double clamped = y > 32767.0 ? 32767.0 : (y < -32768.0 ? -32768.0 : y);
    const int bytes = m_layout.containerBits / 8;
    if (m_layout.isFloat) {
        const float f = float(clamped / 32768.0);
        std::memcpy(frame, &f, 4);
    } else {
        const int16_t v = RoundToInt16(clamped);
        // The value in the container's top two bytes, zeros below.
        for (int b = 0; b < bytes - 2; ++b) {
            frame[b] = 0;
        }
        frame[bytes - 2] = uint8_t(uint16_t(v) & 0xFF);
        frame[bytes - 1] = uint8_t(uint16_t(v) >> 8);
    }
    for (int c = 1; c < m_layout.channels; ++c) {
        for (int b = 0; b < bytes; ++b) {
            frame[c * bytes + b] = frame[b];
        }
    }
}

void CSpeakerResample::Process(double deviceRate, const int16_t* samples, int count, const uint8_t*& data,
                               int& bytes)
{
    data = nullptr;
    bytes = 0;
    if (!m_init || !samples || count <= 0) {
        return;
    }
    if (!(deviceRate > 0.0) || !(deviceRate <= double(kMostOutputsPerSample) * m_engineRate)) {
        return;
    }
    const double step = double(m_engineRate) / deviceRate;
    // 1: append to the source samples.
    if (!GrowSource(m_fill + count)) {
        return;
    }
    std::memcpy(m_source.data() + m_fill, samples, sizeof(int16_t) * std::size_t(count));
    m_fill += count;
    // 2: room for every output this call can make.
    const int half = m_fir.Taps() / 2;
    const int most = int(std::ceil((m_fill - half - m_position) / step)) + 1;
    if (!GrowOutput((most > 0 ? most : 0) + 10)) {
        return;
    }
    // 3: interpolate at position, position + step, ...
    double pos = m_position;
    double* values = m_values.data();
    const int made = m_fir.Run(m_source.data(), m_fill - half, pos, step, m_fir.GridRows(step), m_wait,
                               IsQuiet(m_source.data(), m_fill), values);
    uint8_t* out = m_output.data();
    // The usual device format, 16-bit mono, is stored directly (little-endian,
    // as WriteFrame writes it).
    if (std::endian::native == std::endian::little && m_layout.channels == 1 &&
        m_layout.containerBits == 16 && !m_layout.isFloat) {
        int k = 0;
#if defined(__x86_64__) || defined(__SSE2__)
        // RoundToInt16 two at a time: half away from zero, saturated, NaN 0.
        const __m128d half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
        const __m128d top = _mm_set1_pd(32767.0), bottom = _mm_set1_pd(-32768.0);
        for (; k + 4 <= made; k += 4) {
            __m128i r[2];
            for (int h = 0; h < 2; ++h) {
                const __m128d v = _mm_loadu_pd(values + k + 2 * h);
                const __m128d nudged = _mm_add_pd(v, _mm_or_pd(half, _mm_and_pd(v, sign)));
                const __m128d clamped = _mm_max_pd(_mm_min_pd(nudged, top), bottom);
                const __m128d real = _mm_cmpord_pd(v, v);
                r[h] = _mm_cvttpd_epi32(_mm_and_pd(clamped, real));
            }
            const __m128i both = _mm_unpacklo_epi64(r[0], r[1]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * std::size_t(k)),
                             _mm_packs_epi32(both, both));
        }
#endif
        for (; k < made; ++k) {
            const int16_t v = RoundToInt16(values[k]);
            std::memcpy(out + 2 * std::size_t(k), &v, sizeof v);
        }
    } else {
        for (int k = 0; k < made; ++k) {
            WriteFrame(out + std::size_t(k) * m_layout.blockAlign, values[k]);
        }
    }
    // 4: drop what the next window starts past. A step longer than the frame
    // may have gone beyond the data: drop all then, and the position waits
    // for the next frames.
    int f = int(pos) - half + 1;
    if (f > m_fill) {
        f = m_fill;
    }
    if (f > 0) {
        m_fill -= f;
        std::memmove(m_source.data(), m_source.data() + f, sizeof(int16_t) * std::size_t(m_fill));
        m_position = pos - f;
    } else {
        m_position = pos;
    }
    data = out;
    bytes = made * m_layout.blockAlign;
}
