#include "audio/MicResample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "audio/AudioLog.h"
#include "dsp/SampleConvert.h"

namespace {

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

    // Path and filter design by source rate.
    int filterSource = 0;
    int filterTarget = targetRate;
    if (source == targetRate) {
        m_path = EPath::Copy;
    } else if (source == 8000) {
        m_path = EPath::Up;
        m_upFactor = 2;
        filterSource = 16000;
        filterTarget = 8000;
    } else if (source == 11025 || source == 22050) {
        // Zero-stuffed up to 44100 Hz first: the quadratic interpolator's own
        // images fold back 14..25 dB down at the source rate, 40 dB down when
        // the band is a quarter of the rate or less. The filter ends at the
        // lower of the two half rates, so no stuffing image passes either.
        m_path = EPath::UpInterp;
        m_upFactor = 44100 / source;
        filterSource = 44100;
        filterTarget = targetRate < source ? targetRate : source;
        m_stepNum = 44100;
        m_stepDen = targetRate;
    } else if (source % targetRate == 0) {
        m_path = EPath::FilterDown;
        filterSource = source;
        m_down = source / targetRate;
    } else {
        m_path = EPath::FilterInterp;
        filterSource = source;
        m_stepNum = source;
        m_stepDen = targetRate;
    }
    if (filterSource && !m_filter.Init(transport, filterSource, filterTarget)) {
        Release();
        return false;
    }
    // Working buffers for blocks up to kWorkingBlockMs.
    const int frames = source * kWorkingBlockMs / 1000;
    const int up = m_upFactor * frames;
    if (!m_mono.Alloc(frames) || !m_up.Alloc(up) || !m_interp.Alloc(up + 2) || !m_result.Alloc(up + 2)) {
        Release();
        return false;
    }
    std::fill(std::begin(m_history), std::end(m_history), int16_t(0));
    // The first output reads three samples back, into the history: the
    // interpolator's look-ahead then costs no output, and a block of a whole
    // number of steps gives a whole number of samples from the first on.
    m_position = -3 * int64_t(m_stepDen);
    m_downPhase = 0;
    m_init = true;
    return true;
}

void CMicResample::Release()
{
    m_filter.Release();
    m_mono.Free();
    m_up.Free();
    m_interp.Free();
    m_result.Free();
    m_path = EPath::Copy;
    m_down = m_stepNum = m_stepDen = 1;
    m_upFactor = 1;
    m_init = false;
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
        const uint8_t* second = in + bytesPerSample;
        if (m_layout.isFloat) {
            out[i] = stereo ? SaturateToInt16(ScaleTrunc(ReadFloat(in), 16384.0f) +
                                              ScaleTrunc(ReadFloat(second), 16384.0f))
                            : int16_t(ScaleTrunc(ReadFloat(in), 32768.0f));
            continue;
        }
        switch (m_layout.containerBits) {
        case 8:
            out[i] = stereo ? int16_t((in[0] + in[1] - 256) * 128) : int16_t((in[0] - 128) * 256);
            break;
        case 16:
            out[i] = stereo ? int16_t((Read16(in) >> 1) + (Read16(second) >> 1)) : Read16(in);
            break;
        case 24:
            out[i] = stereo ? int16_t((Read16(in + 1) >> 1) + (Read16(second + 1) >> 1)) : Read16(in + 1);
            break;
        default: // 32
            out[i] = stereo ? int16_t((Read16(in + 2) >> 1) + (Read16(second + 2) >> 1)) : Read16(in + 2);
            break;
        }
    }
    return true;
}

bool CMicResample::GrowResult(int count)
{
    if (!m_result.Grow(count)) {
        AudioLog(m_transport, 3, "CMicResample::CreateResultBuffer - Insufficient memory");
        return false;
    }
    return true;
}

int CMicResample::Interpolate(const int16_t* in, int n)
{
    // The last kHistory samples of the previous block, then the block. The
    // read position carries over from block to block: starting every block
    // afresh would drop or repeat a fraction of a step at each block boundary,
    // which for a block that is no whole number of steps is heard as
    // distortion.
    if (!m_interp.Grow(std::size_t(n) + kHistory)) {
        AudioLog(m_transport, 3, "CMicResample::CreateLaGrangeBuffer - Insufficient memory");
        return 0;
    }
    int16_t* buf = m_interp.data();
    std::memcpy(buf, m_history, sizeof m_history);
    std::memcpy(buf + kHistory, in, sizeof(int16_t) * n);
    const int16_t* s = buf + kHistory;

    // t = m_position / den lies in [-3, ...): i = floor(t) needs s[i - 2] ..
    // s[i + 3], so outputs are made while i <= n - 4.
    const int64_t num = m_stepNum, den = m_stepDen;
    const int64_t last = int64_t(n - 3) * den - 1;
    const int most = m_position > last ? 0 : int((last - m_position) / num) + 1;
    if (!GrowResult(most)) {
        return 0;
    }
    int16_t* out = m_result.data();
    const double invDen = 1.0 / double(den);
    int64_t pos = m_position;
    int count = 0;
    for (; pos <= last; pos += num) {
        const int64_t i = pos >= 0 ? pos / den : -((-pos + den - 1) / den);
        const double x = double(pos - i * den) * invDen;
        const double a = x + 2.0, b = x + 1.0, c = x, d = x - 1.0, e = x - 2.0, f = x - 3.0;
        const double ab = a * b, de = d * e, ef = e * f;
        const int16_t* p = s + i;
        const double y = -(b * c * d * ef) / 120.0 * p[-2] + (a * c * d * ef) / 24.0 * p[-1] -
                         (ab * de * f) / 12.0 * p[0] + (ab * c * ef) / 12.0 * p[1] -
                         (ab * c * d * f) / 24.0 * p[2] + (ab * c * de) / 120.0 * p[3];
        out[count++] = TruncToInt16(y);
    }
    m_position = pos - int64_t(n) * den;
    // The newest kHistory samples of history and block together.
    std::memcpy(m_history, buf + n, sizeof m_history);
    return count;
}

void CMicResample::Convert(const uint8_t* bytes, int byteCount, const int16_t*& samples, int& count)
{
    samples = nullptr;
    count = 0;
    if (!m_init || !bytes || byteCount <= 0) {
        return;
    }
    const int frames = byteCount / m_layout.blockAlign;
    if (frames == 0 || !ToMono(bytes, frames)) {
        return;
    }
    int16_t* mono = m_mono.data();
    switch (m_path) {
    case EPath::Copy:
        samples = mono;
        count = frames;
        return;
    case EPath::Up:
    case EPath::UpInterp: {
        const int k = m_upFactor;
        const int up = k * frames;
        if (!m_up.Grow(up)) {
            AudioLog(m_transport, 3, "CMicResample::CreateUpsampleBuffer - Insufficient memory");
            return;
        }
        int16_t* u = m_up.data();
        for (int i = 0; i < frames; ++i) {
            u[k * i] = mono[i];
            for (int z = 1; z < k; ++z) {
                u[k * i + z] = 0;
            }
        }
        m_filter.Process(u, up);
        for (int i = 0; i < up; ++i) {
            u[i] = SaturateToInt16(k * int32_t(u[i]));
        }
        if (m_path == EPath::Up) {
            samples = u;
            count = up;
        } else {
            count = Interpolate(u, up);
            samples = count ? m_result.data() : nullptr;
        }
        return;
    }
    case EPath::FilterDown: {
        m_filter.Process(mono, frames);
        // Every k-th sample of the stream, not of each block.
        const int out = m_downPhase < frames ? (frames - m_downPhase + m_down - 1) / m_down : 0;
        if (!GrowResult(out)) {
            return;
        }
        int16_t* r = m_result.data();
        for (int i = 0; i < out; ++i) {
            r[i] = mono[m_downPhase + i * m_down];
        }
        m_downPhase += out * m_down - frames;
        samples = r;
        count = out;
        return;
    }
    case EPath::FilterInterp:
        m_filter.Process(mono, frames);
        count = Interpolate(mono, frames);
        samples = count ? m_result.data() : nullptr;
        return;
    }
}
