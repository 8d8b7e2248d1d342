/*
 * Converts 16-bit PCM to 4-bit ADPCM and back, coding each sample as its difference from a
 * prediction, in units of an adaptive step. Encode and Decode apply the same update to separate
 * predictor states that last between calls, so frames must be decoded in the order they were
 * encoded. Both use the buffers that Init allocates and refuse to run without them; as they share
 * m_samples, calls on one object must not overlap.
 */
#include "voice/ImaAdpcmCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The IMA ADPCM step sizes and index changes (IMA Digital Audio Focus and
// Technical Working Groups, 1992).
constexpr std::int16_t kStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Bit 3 is the sign and has no effect here. Magnitudes 0 to 3 lower the index by one, 4 to 7 raise
// it by 2 to 8.
constexpr int kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

} // namespace

// capacity counts samples per call. Success restarts both predictors; failure leaves nothing
// allocated.
bool CImaAdpcmCodec::Init(int capacity)
{
    Release();
    if (capacity <= 0)
        return false;
    m_samples.reset(new (std::nothrow) std::int16_t[capacity]);
    m_codes.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!m_samples || !m_codes) {
        Release();
        return false;
    }
    m_capacity = capacity;
    m_encoder = State{};
    m_decoder = State{};
    return true;
}

void CImaAdpcmCodec::Release()
{
    m_samples.reset();
    m_codes.reset();
    m_capacity = 0;
}

bool CImaAdpcmCodec::Encode(const std::int16_t* pcm, int len, std::uint8_t* out, int& outLen)
{
    // len is in bytes. Two codes fill a byte, so an odd sample count is refused, with the
    // predictor left as it was.
    const int n = len / 2;
    if (!m_samples || len < 0 || n > m_capacity || n % 2 != 0)
        return false;
    // An empty frame may come without buffers: nothing to copy from or to.
    if (n > 0)
        std::memcpy(m_samples.get(), pcm, static_cast<std::size_t>(n) * 2);
    int p = m_encoder.predicted;
    int index = m_encoder.index;
    for (int i = 0; i < n; ++i) {
        const int step = kStep[index];
        int d = m_samples[i] - p;
        const int sign = d < 0 ? 8 : 0;
        d = d < 0 ? -d : d;
        // successive approximation of d by step, step/2 and step/4,
        // written without branches
        int v = step >> 3;
        // -b2 is all ones or 0 and so masks the step. From p = 0 and index 0 (step 7), sample 10
        // gives b2 = 1, b1 = 1 and b0 = 0: code 6, v = 7 + 3 = 10, and the index moves to 6.
        const int b2 = d >= step ? 1 : 0;
        d -= step & -b2;
        v += step & -b2;
        const int half = step >> 1;
        const int b1 = d >= half ? 1 : 0;
        d -= half & -b1;
        v += half & -b1;
        const int quarter = step >> 2;
        const int b0 = d >= quarter ? 1 : 0;
        v += quarter & -b0;
        // The prediction follows the rebuilt value, as in Decode, so rounding errors do not pile
        // up between the two sides.
        p = std::clamp(sign ? p - v : p + v, -32768, 32767);
        const int code = sign | (b2 << 2) | (b1 << 1) | b0;
        index = std::clamp(index + kIndexAdjust[code], 0, 88);
        m_codes[i] = static_cast<std::uint8_t>(code);
    }
    m_encoder = {p, index};
    // The earlier sample takes the high half of the byte, which Decode reads first.
    for (int k = 0; k < n / 2; ++k)
        out[k] = static_cast<std::uint8_t>((m_codes[2 * k] << 4) | (m_codes[2 * k + 1] & 0x0F));
    outLen = n / 2;
    return true;
}

bool CImaAdpcmCodec::Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity,
                            int& outLen)
{
    const int n = 2 * len;
    // n counts samples, pcmCapacity and outLen bytes: 10 bytes of data give 20 samples, or 40
    // bytes.
    if (!m_samples || len < 0 || n > m_capacity || 2 * n > pcmCapacity)
        return false;
    int p = m_decoder.predicted;
    int index = m_decoder.index;
    for (int i = 0; i < n; ++i) {
        const int code = i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0F;
        const int step = kStep[index];
        index = std::clamp(index + kIndexAdjust[code], 0, 88);
        int v = step >> 3;
        if (code & 4)
            v += step;
        if (code & 2)
            v += step >> 1;
        if (code & 1)
            v += step >> 2;
        p = std::clamp(code & 8 ? p - v : p + v, -32768, 32767);
        m_samples[i] = static_cast<std::int16_t>(p);
    }
    m_decoder = {p, index};
    if (n > 0)
        std::memcpy(pcm, m_samples.get(), static_cast<std::size_t>(n) * 2);
    outLen = 2 * n;
    return true;
}
