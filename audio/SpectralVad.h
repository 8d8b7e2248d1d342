#pragma once
// Spectral voice activity detector of the capture chain, which also measures
// level, peak and noise floor (dB of full scale). It learns the background
// from windows of stationary frames (small spectral flux over six bands) and
// calls a frame speech when its energy stands out from the noise model by
// more than the model's own spread, or when the spectrum changes fast.
// Until the first noise model exists every frame counts as active.
// Float frames scaled to +-1.0; capture thread only.
#include <cstdint>
#include <string>

#include "dsp/DspArray.h"
#include "dsp/IppFft.h"

class IWaveRecordSink;

class CSpectralVad
{
public:
    static constexpr int kBands = 6;
    static constexpr float kStationaryFlux = 0.2f;
    static constexpr float kOnsetFlux = 1.0f;
    static constexpr float kSustainFlux = 0.4f;
    static constexpr int kLearningFrames = 11; // a window closes holding more than this
    static constexpr int kHangover = 3;
    static constexpr int kLongestSpeechRun = 500; // frames; past it, speech feeds the learning too
    static constexpr float kMinSpeechEnergy = 5.0e-6f;

    CSpectralVad() = default;
    CSpectralVad(const CSpectralVad&) = delete;
    CSpectralVad& operator=(const CSpectralVad&) = delete;
    ~CSpectralVad() { Release(); }

    // How the spectrum is scaled before the flux limits apply. Unit: by
    // 1/sqrt(L), in the samples' own units at any frame length, so that loud
    // stationary noise still reads as stationary. Unscaled: as the transform
    // gives it; background above about -33 dBFS then never reads as
    // stationary, no noise model is learnt and every frame stays active.
    enum class ESpectrumScale
    {
        Unit,
        Unscaled,
    };

    bool Init(int rate, int frameLength, ESpectrumScale scale = ESpectrumScale::Unit);
    void Release();
    void Reset();
    bool IsInit() const { return m_init; }
    const std::string& ErrorText() const { return m_error; }

    // frame: N samples. Returns whether the frame is active.
    bool Process(const float* frame, float& levelDb, float& peakDb, float& noiseDb);

    float GetLevel(const float* frame) const; // 10 log10(mean square), no floor
    float GetPeak(const float* frame) const;  // 20 log10(max |x| + 1e-10)

    // The recording (frame x 32768 and a speech marker of 10000) goes to the
    // sink, opened with this name at the next Init.
    void SetRecorder(IWaveRecordSink* sink) { m_sink = sink; }
    void SetRecording(bool on, const char* fileName);

    int BinsPerBand() const { return m_w; }
    bool NoiseValid() const { return m_noiseValid; }

private:
    void ResetModel();
    void Record(const float* frame, bool speech);

    bool m_init = false;
    int m_rate = 0;
    int m_n = 0;
    int m_length = 0;
    int m_w = 0;
    std::string m_error;

    CIppFft m_fft;
    CDspArray<Complex32> m_spectrum;  // L
    CDspArray<float> m_magnitudes;    // 6W
    CDspArray<float> m_bandMeans;     // 6
    CDspArray<float> m_previousMeans; // 6
    float m_flux = 0.0f;

    // Noise model (energies).
    float m_noiseLevel = 1.0e-8f;
    float m_noiseMin = 1.0e-9f;
    float m_windowMax = 0.0f;
    float m_windowMin = 1.0e6f;
    int m_windowCount = 0;
    bool m_noiseValid = false;
    bool m_speech = false;
    int m_hangover = 0;
    int m_run = 0;

    // Diagnostic recording.
    IWaveRecordSink* m_sink = nullptr;
    bool m_recordOn = false;
    bool m_recordOpen = false;
    std::string m_recordName;
    CDspArray<int16_t> m_recordLeft;
    CDspArray<int16_t> m_recordRight;
};
