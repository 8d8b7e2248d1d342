/*
 * Decides for each capture frame whether it is speech and measures its level, peak and noise
 * floor. Process() compares the frame's six band means with those of the frame before to get the
 * flux, lets stationary stretches teach the noise model, and then judges energy and flux against
 * that model. The learning step uses the decision of the previous frame, so the order of the steps
 * matters. Init() must succeed first; Reset() forgets the model but keeps the buffers.
 */
#include "audio/SpectralVad.h"

#include <cmath>

#include "dsp/WaveRecordSink.h"
#include "dsp/SampleConvert.h"

namespace {

float EnergyOf(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    return float(sum / n);
}

float PeakOf(const float* x, int n)
{
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < n; ++i) {
        lo = x[i] < lo ? x[i] : lo;
        hi = x[i] > hi ? x[i] : hi;
    }
    const float m = -lo > hi ? -lo : hi;
    // The 1e-10 keeps the logarithm finite: an all-zero frame reads -200 dB.
    return 20.0f * std::log10(m + 1.0e-10f);
}

} // namespace

bool CSpectralVad::Init(int rate, int frameLength, ESpectrumScale scale)
{
    Release();
    m_error.clear();
    if (rate <= 0 || frameLength < 16 || frameLength > 8192) {
        m_error = "CSpectralVad::Init - Invalid frame length";
        return false;
    }
    int order = 0;
    while ((1 << order) < frameLength) {
        ++order;
    }
    m_rate = rate;
    m_n = frameLength;
    m_length = 1 << order;
    // W bins per band. A 160-sample frame gives L = 256 and W = 21 - 1 = 20, so the six bands
    // cover bins 0 to 119 of the half spectrum and leave out the top ones.
    m_w = m_length / 12 - 1;
    const char* failed = nullptr;
    if (!m_spectrum.Alloc(m_length)) {
        failed = "Fft buffer";
    } else if (!m_magnitudes.Alloc(std::size_t(kBands) * m_w)) {
        failed = "magnitude buffer";
    } else if (!m_bandMeans.Alloc(kBands)) {
        failed = "current spectral buffer";
    } else if (!m_previousMeans.Alloc(kBands)) {
        failed = "previous spectral buffer";
    } else if (!m_fft.Init(order, frameLength, scale == ESpectrumScale::Unit ? kFftDivBySqrtN : kFftNoDiv,
                           kFftDivInvByN)) {
        failed = "spectral energyperband";
    } else if (!m_recordLeft.Alloc(frameLength) || !m_recordRight.Alloc(frameLength)) {
        failed = "recording buffer";
    }
    if (failed) {
        m_error = std::string("CSpectralVad::Init - Can not allocate memory for ") + failed;
        Release();
        return false;
    }
    ResetModel();
    m_previousMeans.Zero();
    // Release() leaves the sink open, so a recording still running from an earlier Init is closed
    // here before the new one opens.
    if (m_recordOpen && m_sink) {
        m_sink->Close();
    }
    m_recordOpen = m_recordOn && m_sink && m_sink->Open(m_recordName.c_str(), 2, rate);
    m_init = true;
    return true;
}

void CSpectralVad::Release()
{
    m_fft.Release();
    m_spectrum.Free();
    m_magnitudes.Free();
    m_bandMeans.Free();
    m_previousMeans.Free();
    m_recordLeft.Free();
    m_recordRight.Free();
    m_init = false;
}

// m_bandMeans goes to zero, so the next frame's flux is the sum of its own band means.
// m_previousMeans needs no clearing, as Process() first overwrites it from m_bandMeans.
void CSpectralVad::ResetModel()
{
    m_noiseLevel = 1.0e-8f;
    m_noiseMin = 1.0e-9f;
    m_windowMax = 0.0f;
    m_windowMin = 1.0e6f;
    m_windowCount = 0;
    m_noiseValid = false;
    m_speech = false;
    m_hangover = 0;
    m_run = 0;
    m_flux = 0.0f;
    m_bandMeans.Zero();
}

void CSpectralVad::Reset()
{
    ResetModel();
}

void CSpectralVad::SetRecording(bool on, const char* fileName)
{
    m_recordOn = on;
    m_recordName = fileName ? fileName : "";
    // Switching off closes the recording at once, whereas switching on waits for the next Init.
    if (!on && m_recordOpen && m_sink) {
        m_sink->Close();
        m_recordOpen = false;
    }
}

float CSpectralVad::GetLevel(const float* frame) const
{
    return 10.0f * std::log10(EnergyOf(frame, m_n));
}

float CSpectralVad::GetPeak(const float* frame) const
{
    return PeakOf(frame, m_n);
}

void CSpectralVad::Record(const float* frame, bool speech)
{
    if (!m_recordOpen || !m_sink) {
        return;
    }
    for (int i = 0; i < m_n; ++i) {
        m_recordLeft[i] = TruncToInt16(double(frame[i]) * 32768.0);
        m_recordRight[i] = speech ? 10000 : 0;
    }
    if (!m_sink->WriteInterleaved(m_recordLeft.data(), m_recordRight.data(), m_n)) {
        m_recordOpen = false;
    }
}

bool CSpectralVad::Process(const float* frame, float& levelDb, float& peakDb, float& noiseDb)
{
    if (!m_init) {
        return true;
    }
    // 2-3: band means of the magnitude spectrum and their change.
    for (int b = 0; b < kBands; ++b) {
        m_previousMeans[b] = m_bandMeans[b];
    }
    m_fft.ForwardHalf(frame, m_spectrum.data());
    const int bins = kBands * m_w;
    // In double, as the library's hypotf rounds it, without its call per bin.
    for (int k = 0; k < bins; ++k) {
        const double re = m_spectrum[k].real(), im = m_spectrum[k].imag();
        m_magnitudes[k] = float(std::sqrt(re * re + im * im));
    }
    m_flux = 0.0f;
    for (int b = 0; b < kBands; ++b) {
        float sum = 0.0f;
        for (int k = 0; k < m_w; ++k) {
            sum += m_magnitudes[b * m_w + k];
        }
        m_bandMeans[b] = sum / float(m_w);
        m_flux += std::fabs(m_bandMeans[b] - m_previousMeans[b]);
    }
    // 4: level and peak.
    const float e = EnergyOf(frame, m_n);
    levelDb = e < 1.0e-10f ? -100.0f : 10.0f * std::log10(e);
    peakDb = PeakOf(frame, m_n);

    // 5: the noise model learns from windows of non-speech frames.
    m_run = m_speech ? m_run + 1 : 0;
    const bool speechForLearning = m_speech && m_run <= kLongestSpeechRun;
    if (!speechForLearning) {
        // The window closes on the learning frame after its twelfth stationary one. The model
        // becomes the largest and smallest energy of those twelve, and the current frame may open
        // the next window.
        if (m_windowCount > kLearningFrames) {
            m_noiseLevel = m_windowMax;
            m_noiseMin = m_windowMin;
            m_noiseValid = true;
            m_windowMax = 0.0f;
            m_windowMin = 1.0e6f;
            m_windowCount = 0;
        }
        if (m_flux <= kStationaryFlux) {
            m_windowMax = e > m_windowMax ? e : m_windowMax;
            m_windowMin = e < m_windowMin ? e : m_windowMin;
            ++m_windowCount;
        } else {
            // One changing frame discards the window, so a model comes from consecutive stationary
            // frames only.
            m_windowMax = 0.0f;
            m_windowMin = 1.0e6f;
            m_windowCount = 0;
        }
    } else {
        m_windowMax = 0.0f;
        m_windowMin = 1.0e6f;
        m_windowCount = 0;
    }

    // 6: the decision.
    if (m_noiseValid) {
        // The energy must exceed the noise maximum by more than the model's spread. With a level
        // of 4e-6 and a minimum of 1e-6 the spread is 3e-6, so e must pass 7e-6.
        const bool standsOut = m_noiseLevel - m_noiseMin < e - m_noiseLevel;
        if (!m_speech) {
            // The energy floor, about -53 dB, applies to both triggers, so that after digital
            // silence, where level and spread are zero, faint sounds do not start speech.
            if ((standsOut || m_flux > kOnsetFlux) && e > kMinSpeechEnergy) {
                m_speech = true;
                m_hangover = kHangover;
            }
        } else if (standsOut || m_flux > kSustainFlux) {
            m_hangover = kHangover;
        } else if (m_hangover < 1) {
            m_speech = false;
        } else {
            // After the last supporting frame three more count as speech while this runs from 3 to
            // 0, and the fourth ends it.
            --m_hangover;
        }
    }
    // 7: the noise floor.
    noiseDb = m_noiseLevel < 1.0e-30f ? -300.0f : 10.0f * std::log10(m_noiseLevel);
    // 8: until a noise model exists everything is active.
    if (!m_noiseValid) {
        Record(frame, true);
        return true;
    }
    Record(frame, m_speech);
    return m_speech;
}
