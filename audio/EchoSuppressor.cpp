/*
 * Crossfades a frame in place between the signal and comfort noise, sample by sample, through the
 * states passing, fading out, noise and fading in. Init builds the two gain ramps, and the state
 * and ramp positions live on between calls, so a fade may span several frames.
 */
#include "audio/EchoSuppressor.h"

bool CEchoSuppressor::Init(CQuvBase* log, int frameLength, int rate, int fadeOutMs, int fadeInMs)
{
    Release();
    // Fade lengths are in samples: 20 ms at 8000 Hz gives 160.
    const float perMs = float(rate) / 1000.0f;
    m_fadeOutLength = int(perMs * float(fadeOutMs > kMinFadeMs ? fadeOutMs : kMinFadeMs));
    m_fadeInLength = int(perMs * float(fadeInMs > kMinFadeMs ? fadeInMs : kMinFadeMs));
    if (frameLength < 1 || m_fadeOutLength < 1 || m_fadeInLength < 1 || !m_fadeOut.Alloc(m_fadeOutLength) ||
        !m_fadeIn.Alloc(m_fadeInLength) || !m_noise.Init(log, frameLength)) {
        Release();
        return false;
    }
    for (int i = 0; i < m_fadeInLength; ++i) {
        m_fadeIn[i] = float(i) / float(m_fadeInLength);
    }
    for (int i = 0; i < m_fadeOutLength; ++i) {
        m_fadeOut[i] = 1.0f - float(i) / float(m_fadeOutLength);
    }
    m_n = frameLength;
    m_rate = rate;
    m_state = eIdle;
    m_in = m_out = 0;
    return true;
}

void CEchoSuppressor::Release()
{
    m_fadeIn.Free();
    m_fadeOut.Free();
    m_noise.Release();
    m_n = 0;
    m_state = eIdle;
}

void CEchoSuppressor::Process(float* frame, float levelDb, float thresholdDb)
{
    if (m_n == 0) {
        return;
    }
    if (m_state == eIdle) {
        m_state = ePassing;
        m_in = m_out = 0;
    }
    // Decided once for the whole frame; a level equal to the threshold is suppressed.
    const bool pass = thresholdDb < levelDb;
    for (int t = 0; t < m_n; ++t) {
        // Drawn for every sample, even when the signal passes and the value goes unused.
        const float noise = m_noise.NextSample();
        float& y = frame[t];
        if (m_state == ePassing) {
            if (pass) {
                continue;
            }
            // Falls into the switch, so the fade starts on this very sample, with gain 1. Once
            // begun, it runs to its end even if later frames pass.
            m_state = eFadingOut;
        }
        switch (m_state) {
        case eFadingOut:
            y = y * m_fadeOut[m_out] + noise * (1.0f - m_fadeOut[m_out]);
            if (++m_out == m_fadeOutLength) {
                m_out = m_in = 0;
                m_state = eNoise;
            }
            break;
        case eNoise:
            if (!pass) {
                y = noise;
                break;
            }
            m_in = m_out = 0;
            // The ramp's first gain is 0, so this sample is still pure noise.
            y = y * m_fadeIn[0] + noise * (1.0f - m_fadeIn[0]);
            m_in = 1;
            m_state = eFadingIn;
            // a fade-in of one sample ends here
            if (m_in == m_fadeInLength) {
                m_in = m_out = 0;
                m_state = ePassing;
            }
            break;
        case eFadingIn:
            y = y * m_fadeIn[m_in] + noise * (1.0f - m_fadeIn[m_in]);
            if (++m_in == m_fadeInLength) {
                m_in = m_out = 0;
                m_state = ePassing;
            }
            break;
        default:
            break;
        }
    }
}
