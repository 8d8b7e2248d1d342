#pragma once
// Factor-two rate conversion between a party's 8000 Hz codec and the
// conference's 16000 Hz: a windowed-sinc low-pass (cut-off 3.7 kHz at 16 kHz)
// applied as two polyphase branches going up, and before keeping every second
// sample going down. The filter state carries across frames; one thread per
// instance; no allocation after construction.
#include <array>
#include <cstdint>

class CConferenceResampler
{
public:
    static constexpr int kTaps = 48;

    enum class Direction
    {
        Up,   // 8000 -> 16000 Hz
        Down, // 16000 -> 8000 Hz
    };

    void Init(Direction direction);
    void Reset();
    // count input samples; out holds count * 2 (up) or count / 2 (down, count even).
    // Returns the samples written.
    int Process(const int16_t* in, int count, int16_t* out);

private:
    Direction m_direction = Direction::Up;
    std::array<float, kTaps> m_taps{};
    // The last kTaps input samples, newest last.
    std::array<float, kTaps> m_history{};
};
