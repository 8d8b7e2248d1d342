/*
 * Slides each received frame into a fixed window, measures eight tone powers over it and runs a
 * small state machine on the strongest low and high tone; a separate function synthesises the same
 * tones. Detection needs a successful Init. The window, the pair being heard and its repeat count
 * persist between frames, and a digit comes out only once its pair stops being valid.
 */
#include "audio/DtmfDetector.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/AudioLog.h"
#include "dsp/Goertzel.h"
#include "dsp/SampleConvert.h"

namespace {

constexpr float kLowHz[4] = {697.0f, 770.0f, 852.0f, 941.0f};
constexpr float kHighHz[4] = {1209.0f, 1336.0f, 1477.0f, 1633.0f};
// Rows follow kLowHz and columns kHighHz, so 770 Hz with 1477 Hz is row 1, column 2: '6'. The
// fifth column holds the string's terminator.
constexpr char kKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};

constexpr float kNeighbourRatio = 10.0f; // the others of a group stay 10 dB down
constexpr float kTwistLow = 0.25f;       // low / high power, exclusive bounds
constexpr float kTwistHigh = 1.0f;

// '1'..'9' -> 0..8, '*' 9, '0' 10, '#' 11, 'A'..'D' 12..15.
constexpr char kDigitOrder[] = "123456789*0#ABCD";
// Both tone tables are indexed by the character's position in kDigitOrder, so the three must keep
// the same order: '0' is at 10 and gives 941 and 1336 Hz.
constexpr float kToneLow[16] = {697, 697, 697, 770, 770, 770, 852, 852,
                                852, 941, 941, 941, 697, 770, 852, 941};
constexpr float kToneHigh[16] = {1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336,
                                 1477, 1209, 1336, 1477, 1633, 1633, 1633, 1633};
constexpr double kLowAmplitude = 0.32;
constexpr double kHighAmplitude = 0.4;

int Strongest(const float* p, float& best)
{
    int index = 0;
    for (int i = 1; i < 4; ++i) {
        if (p[i] > p[index]) {
            index = i;
        }
    }
    best = p[index];
    return index;
}

bool OthersBelow(const float* p, int index, float limit)
{
    for (int i = 0; i < 4; ++i) {
        if (i != index && p[i] > limit) {
            return false;
        }
    }
    return true;
}

} // namespace

bool CDtmfDetector::Init(CQuvBase* transport, int frameLength, int rate)
{
    Release();
    m_transport = transport;
    if (frameLength < 1 || (rate != 8000 && rate != 16000)) {
        return false;
    }
    // Both lengths span about 25.6 ms, so the frequency resolution is the same at either rate.
    m_window = rate == 8000 ? 205 : 410;
    if (!m_samples.Alloc(m_window) || !m_frame.Alloc(frameLength)) {
        AudioLog(transport, 3, "CDtmfDetector::Init - Not enough memory");
        Release();
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        m_frequencies[i] = kLowHz[i] / float(rate);
        m_frequencies[4 + i] = kHighHz[i] / float(rate);
    }
    m_n = frameLength;
    m_tone = false;
    m_repeats = 0;
    m_init = true;
    return true;
}

void CDtmfDetector::Release()
{
    m_samples.Free();
    m_frame.Free();
    m_init = false;
}

bool CDtmfDetector::Process(const int16_t* frame, char& digit)
{
    if (!m_init || !frame) {
        return false;
    }
    // The window slides by the frame: the last W samples heard.
    Int16ToFloat(frame, m_frame.data(), m_n);
    float* w = m_samples.data();
    if (m_n >= m_window) {
        std::memcpy(w, m_frame.data() + (m_n - m_window), sizeof(float) * m_window);
    } else {
        // The kept samples overlap their new place, hence memmove. With 160-sample frames at 8000
        // Hz, 45 old samples move to the front and 160 new ones follow.
        std::memmove(w, w + m_n, sizeof(float) * (m_window - m_n));
        std::memcpy(w + (m_window - m_n), m_frame.data(), sizeof(float) * m_n);
    }
    return DetectDtmf(digit);
}

bool CDtmfDetector::DetectDtmf(char& digit)
{
    GoertzelPower8(m_samples.data(), m_window, m_frequencies, m_powers);
    float b = 0.0f, d = 0.0f;
    const int a = Strongest(m_powers, b);
    bool valid = b >= kMinPower && OthersBelow(m_powers, a, b / kNeighbourRatio);
    int c = 0;
    if (valid) {
        c = Strongest(m_powers + 4, d);
        valid = OthersBelow(m_powers + 4, c, d / kNeighbourRatio);
    }
    if (valid) {
        // A power ratio: the generator's own amplitudes give about (0.32 / 0.4)^2 = 0.64, inside
        // the bounds. Should d be zero, the ratio is infinite and fails the upper bound.
        const float twist = b / d;
        valid = twist > kTwistLow && twist < kTwistHigh;
    }
    if (!m_tone) {
        if (valid) {
            m_low = a;
            m_high = c;
            m_repeats = 0;
            m_tone = true;
        }
        return false;
    }
    if (valid) {
        // The first valid frame leaves the count at 0, so a count of 1 means two frames in a row.
        // A different pair starts over, and the earlier one is dropped unreported.
        if (a == m_low && c == m_high) {
            ++m_repeats;
        } else {
            m_low = a;
            m_high = c;
            m_repeats = 0;
        }
        return false;
    }
    m_tone = false;
    if (m_repeats < 1) {
        return false;
    }
    m_repeats = 0;
    digit = kKeypad[m_low][m_high];
    AudioLog(m_transport, 0, "CDetectDtmf - report digit %c received", digit);
    return true;
}

bool GenerateDtmfTone(char digit, int rate, CDspArray<int16_t>& samples, int& count)
{
    count = 0;
    const char upper = digit >= 'a' && digit <= 'd' ? char(digit - 'a' + 'A') : digit;
    // strchr also matches the terminator, so a zero character is turned away before the search.
    const char* at = upper ? std::strchr(kDigitOrder, upper) : nullptr;
    if (!at || rate <= 0 || rate > 192000) {
        return false;
    }
    const int position = int(at - kDigitOrder);
    // The upper limit on rate keeps this product within int. At 8000 Hz t is 800 and count becomes
    // 1600.
    const int t = rate * 100 / 1000;
    if (!samples.Alloc(std::size_t(2) * t)) {
        return false;
    }
    const double low = 2.0 * std::numbers::pi * kToneLow[position] / rate;
    const double high = 2.0 * std::numbers::pi * kToneHigh[position] / rate;
    for (int i = 0; i < t; ++i) {
        // The amplitudes add up to 0.72 at most, so the sum cannot clip.
        const double v = kLowAmplitude * std::cos(low * i) + kHighAmplitude * std::cos(high * i);
        samples[i] = RoundToInt16(v * 32768.0);
    }
    count = 2 * t; // the second half stays zero: the pause
    return true;
}
