#include "audio/SpeakerResample.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "dsp/SampleConvert.h"

namespace {

// ceil for the interpolation loop (the library's is a call on baseline x86-64).
inline int Ceil(double v)
{
    const int i = int(v);
    return i < v ? i + 1 : i;
}

// Intermediate rate by device rate (0: device rate not supported).
int IntermediateFor(int deviceRate, int engineRate)
{
    switch (deviceRate) {
    case 8000:
        return engineRate == 8000 ? 16000 : 32000;
    // At 16000 Hz the engine's band fills a third of 48000 Hz, and the
    // quadratic interpolator's images of it fold back only 25..30 dB down;
    // from 96000 Hz they stay 35 dB down, as for the 8000 Hz engine.
    case 16000:
        return 32000;
    // An 11025 Hz device plays too (the list of rates stopped at 16000): the
    // band ends at the device's half, below the 16000 Hz engine's.
    case 11025:
        return 32000;
    case 22050:
        return engineRate == 8000 ? 32000 : 96000;
    case 32000:
    case 44100:
        return engineRate == 8000 ? 48000 : 96000;
    case 48000:
        return 96000;
    default:
        return 0;
    }
}

// Quadratic Lagrange interpolation of s at pos, pos + step, ... while the
// three points lie below end; pos is left at the first position not made.
// The device at an exact multiple of the intermediate rate's step, from a
// whole position, takes every step-th sample: the parabola's weights there
// are 0, 0 and 1, so copying gives the same values without the arithmetic.
template <class Write> int Interpolate(const int16_t* s, int end, double& pos, double step, Write write)
{
    int made = 0;
    const int whole = step < 1024.0 ? int(step) : 0;
    if (whole > 0 && double(whole) == step && double(int(pos)) == pos) {
        int i = int(pos);
        for (; i < end; i += whole) {
            write(made++, double(s[i]));
        }
        pos = double(i);
        return made;
    }
    for (;;) {
        const int i = Ceil(pos);
        if (i >= end) {
            break;
        }
        const double a = pos - i;
        const double b = pos - (i - 1);
        const double e = pos - (i - 2);
        write(made++, b * a * s[i - 2] * 0.5 - a * e * s[i - 1] + e * b * s[i] * 0.5);
        pos += step;
    }
    return made;
}

} // namespace

bool CSpeakerResample::Init(CQuvBase* log, const TWaveFormatEx& deviceFormat, int engineRate)
{
    Release();
    m_log = log;
    const int deviceRate = int(deviceFormat.nSamplesPerSec);
    const int intermediate = IntermediateFor(deviceRate, engineRate);
    if (intermediate == 0) {
        AudioLog(log, 3, "The samplefrequency of %d configured for this speaker device is not supported",
                 deviceRate);
        return false;
    }
    // Only the engine's two rates give an integer factor over the table.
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
    // the engine needs the anti-alias filter, not only the image filter.
    const int bandRate = deviceRate < engineRate ? deviceRate : engineRate;
    if (!m_filter.Init(log, intermediate, bandRate)) {
        AudioLog(log, 3, "CSpeakerResample - Lowpass filter init failed, not enough memory");
        return false;
    }
    m_engineRate = engineRate;
    m_intermediateRate = intermediate;
    m_factor = intermediate / engineRate;
    const int frame = engineRate * kWorkingFrameMs / 1000;
    const int up = frame * m_factor;
    if (!m_up.Alloc(up) || !m_source.Alloc(std::size_t(up) + 16) ||
        !m_output.Alloc((std::size_t(up) + 32) * m_layout.blockAlign)) {
        Release();
        return false;
    }
    m_fill = 2;
    m_position = 0.0;
    m_init = true;
    return true;
}

void CSpeakerResample::Release()
{
    m_filter.Release();
    m_up.Free();
    m_source.Free();
    m_output.Free();
    m_fill = 2;
    m_position = 0.0;
    m_init = false;
}

bool CSpeakerResample::GrowUp(int count)
{
    if (!m_up.Grow(count)) {
        AudioLog(m_log, 3, "CSpeakerResample::CreateUpsampleBuffer - out of memory");
        return false;
    }
    return true;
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
    if (!m_output.Grow(std::size_t(count) * m_layout.blockAlign)) {
        AudioLog(m_log, 3, "CSpeakerResample::CreateOutputBuffer - out of memory");
        return false;
    }
    return true;
}

void CSpeakerResample::WriteFrame(uint8_t* frame, double y) const
{
    // Saturated: the parabola through three samples can overshoot full scale.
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
    const double step = double(m_intermediateRate) / deviceRate;
    if (!(deviceRate > 0.0) || !(step >= 0.25) || !std::isfinite(step)) {
        return;
    }
    // 1-2: zero-stuffing up to the intermediate rate, low-pass, gain.
    const int m = count * m_factor;
    if (!GrowUp(m)) {
        return;
    }
    int16_t* up = m_up.data();
    if (m_factor > 1) {
        for (int i = 0, o = 0; i < count; ++i) {
            up[o++] = samples[i];
            for (int z = 1; z < m_factor; ++z) {
                up[o++] = 0;
            }
        }
        m_filter.Process(up, m);
        for (int i = 0; i < m; ++i) {
            up[i] = SaturateToInt16(int32_t(up[i]) * m_factor);
        }
    } else {
        std::memcpy(up, samples, sizeof(int16_t) * m);
    }
    // 3: append to the source samples.
    if (!GrowSource(m_fill + m + 2)) {
        return;
    }
    std::memcpy(m_source.data() + m_fill, up, sizeof(int16_t) * m);
    m_fill += m;
    // 4: room for every output this call can make.
    const int most = int(std::ceil((m_fill - 2 - m_position) / step)) + 1;
    if (!GrowOutput((most > m_fill ? most : m_fill) + 10)) {
        return;
    }
    // 5: interpolate at position, position + step, ... (s[k] is source[k + 2]).
    const int16_t* s = m_source.data() + 2;
    uint8_t* out = m_output.data();
    double pos = m_position;
    int made = 0;
    // The usual device format, 16-bit mono, is stored directly (little-endian,
    // as WriteFrame writes it).
    if (std::endian::native == std::endian::little && m_layout.channels == 1 &&
        m_layout.containerBits == 16 && !m_layout.isFloat) {
        made = Interpolate(s, m_fill - 2, pos, step, [out](int k, double y) {
            const int16_t v = RoundToInt16(y);
            std::memcpy(out + 2 * std::size_t(k), &v, sizeof v);
        });
    } else {
        const int align = m_layout.blockAlign;
        made = Interpolate(s, m_fill - 2, pos, step, [this, out, align](int k, double y) {
            WriteFrame(out + std::size_t(k) * align, y);
        });
    }
    const int c = made * m_layout.blockAlign;
    // 6: drop what has been read past, keeping the two samples before it. A
    // step longer than the frame may have gone beyond the data: keep all then,
    // and the position waits for the next frames.
    int f = Ceil(pos);
    if (f > m_fill) {
        f = m_fill;
    }
    m_fill -= f;
    std::memmove(m_source.data(), m_source.data() + f, sizeof(int16_t) * m_fill);
    m_position = pos - f;
    data = out;
    bytes = c;
}
