#pragma once
// DTMF detection in received audio and DTMF tone generation.
//
// CDtmfDetector keeps the last W samples (205 at 8000 Hz, 410 at 16000 Hz)
// and measures the eight key frequencies over them with the Goertzel
// transform after every frame. A frame is valid when one low and one high
// tone each stand 10 dB above the others of their group, the low one is loud
// enough and weaker than the high one but by no more than 6 dB; a digit is
// reported once, in the first frame after its tone ends, when at least two
// consecutive frames held the same pair. A frame longer than the window
// replaces it with its last W samples. Thread of the received frames only.
#include <cstdint>

#include "dsp/DspArray.h"

class CQuvBase;

class CDtmfDetector
{
public:
    static constexpr float kMinPower = 20.0f; // strongest low tone (Goertzel power, samples in +-1)

    bool Init(CQuvBase* transport, int frameLength, int rate);
    void Release();
    bool IsInit() const { return m_init; }
    int WindowLength() const { return m_window; }

    // True, with the keypad character, when a digit is reported.
    bool Process(const int16_t* frame, char& digit);

private:
    bool DetectDtmf(char& digit); // on the current window

    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    int m_n = 0;
    int m_window = 0;
    float m_frequencies[8] = {}; // fractions of the rate: 4 low, 4 high
    CDspArray<float> m_samples;  // the window, W
    CDspArray<float> m_frame;    // n
    float m_powers[8] = {};
    bool m_tone = false;
    int m_low = 0;
    int m_high = 0;
    int m_repeats = 0;
};

// 100 ms of the digit's two tones (0.32 and 0.4 of full scale) then 100 ms of
// silence at `rate`; false for a character outside the keypad (0-9, *, #,
// A-D, a-d) or when memory runs out.
bool GenerateDtmfTone(char digit, int rate, CDspArray<int16_t>& samples, int& count);
