#pragma once
// Treats the residual echo in the echo canceller's output: while the error
// stands above a threshold it passes; once it falls to or below, it fades to
// comfort noise over the fade-out, stays on comfort noise, and fades back in
// when the error rises again. A fade, once begun, runs to its end whatever
// the level does. Float frames scaled to +-1.0; capture thread only.
#include "audio/ComfortNoise.h"
#include "dsp/DspArray.h"

class CQuvBase;

class CEchoSuppressor
{
public:
    static constexpr int kMinFadeMs = 2;

    enum EState
    {
        eIdle = 0,
        ePassing = 1,
        eFadingIn = 2,
        eFadingOut = 3,
        eNoise = 4,
    };

    explicit CEchoSuppressor(CComfortNoise::Clock clock = nullptr, void* context = nullptr)
        : m_noise(clock, context)
    {
    }
    CEchoSuppressor(const CEchoSuppressor&) = delete;
    CEchoSuppressor& operator=(const CEchoSuppressor&) = delete;

    bool Init(CQuvBase* log, int frameLength, int rate, int fadeOutMs, int fadeInMs);
    void Release();

    // In place on one error frame of N samples with the frame's level (dB).
    void Process(float* frame, float levelDb, float thresholdDb);

    CComfortNoise& ComfortNoise() { return m_noise; }
    int State() const { return m_state; }
    int FadeInLength() const { return m_fadeInLength; }
    int FadeOutLength() const { return m_fadeOutLength; }

private:
    int m_n = 0;
    int m_rate = 0;
    int m_fadeInLength = 0;
    int m_fadeOutLength = 0;
    CDspArray<float> m_fadeIn;  // i / length
    CDspArray<float> m_fadeOut; // 1 - i / length
    int m_state = eIdle;
    int m_in = 0;  // fade-in index
    int m_out = 0; // fade-out index
    CComfortNoise m_noise;
};
