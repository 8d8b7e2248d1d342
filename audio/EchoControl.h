#pragma once
// The echo-cancelling stage of the capture chain. Per frame it tells who is
// talking (voice activity on the microphone and on the speaker reference),
// runs the adaptive filter (adapting only while the far end talks), feeds the
// drift estimator, tracks the background for the noise suppressor, and
// treats the residual: learning comfort noise while nobody talks, fading to
// it where the error falls below the threshold of the talk state.
//
// Capture thread only; the option switches are written by the engine's
// calling thread (atomics) and the impulse response may be copied from any
// thread (see CPartitionedFdaf).
#include <atomic>
#include <cstdint>

#include "audio/DriftEstimator.h"
#include "audio/EchoSuppressor.h"
#include "audio/NoiseSuppressor.h"
#include "audio/SpectralVad.h"
#include "audio/PartitionedFdaf.h"

class CQuvBase;
class IWaveRecordSink;

enum ETalkState
{
    eTalkNobody = 1,
    eTalkNear = 2,
    eTalkFar = 3,
    eTalkBoth = 4,
};

struct TEchoFrameResult
{
    int talkState = eTalkNobody;
    float doubleTalk = 0.0f; // measured by nobody: always 0
    float micPeakDb = -100.0f;
    float micLevelDb = -100.0f;
    float speakerPeakDb = -100.0f;
    float speakerLevelDb = -100.0f;
};

class CEchoControl
{
public:
    enum EOption
    {
        eAdaptationHold = 0, // on: the filter never adapts
        eOption2 = 1,        // the other three are kept and reported only
        eOption3 = 2,
        eOption4 = 3,
        eOptionCount = 4,
    };

    static constexpr float kAdaptMinSpeakerDb = -55.0f;
    static constexpr float kNoiseThresholdDb = -65.0f;
    static constexpr float kFarOnlyThresholdDb = -100.0f;
    static constexpr float kDoubleTalkMarginDb = 16.0f; // below the speaker level: suppressed
    static constexpr int kFadeMs = 20;

    // clock: the comfort noise's millisecond clock (null: the steady clock).
    explicit CEchoControl(CComfortNoise::Clock clock = nullptr, void* context = nullptr);
    CEchoControl(const CEchoControl&) = delete;
    CEchoControl& operator=(const CEchoControl&) = delete;
    ~CEchoControl() { Release(); }

    // R: 8000 or 16000 Hz (the filter's length follows from it).
    bool Init(CQuvBase* log, int rate, int frameLength);
    void Release();
    void Reset();
    void ResetFilter() { m_filter.Reset(); }
    void ResetDrift() { m_drift.Reset(); }
    bool IsInit() const { return m_init; }

    // speaker, microphone: N samples; error: N samples out, echo cancelled,
    // suppressed and with the background taken out.
    TEchoFrameResult Process(const float* speaker, const float* microphone, float* error, double& drift);

    void SetOption(int option, bool on);
    bool GetOption(int option) const;

    int GetImpulseResponse(float* buffer, int capacity)
    {
        return m_filter.GetImpulseResponse(buffer, capacity);
    }
    bool ShiftEchoPath(int taps) { return m_filter.ShiftEchoPath(taps); }

    // Debug recordings of the microphone and speaker detectors.
    void SetVadRecorders(IWaveRecordSink* mic, IWaveRecordSink* speaker);
    void SetMicVadRecording(bool on, const char* fileName) { m_micVad.SetRecording(on, fileName); }
    void SetSpkVadRecording(bool on, const char* fileName) { m_spkVad.SetRecording(on, fileName); }

    CPartitionedFdaf& Filter() { return m_filter; }
    CEchoSuppressor& Suppressor() { return m_suppressor; }
    float NoiseThreshold() const { return m_threshold; }
    float ErrorLevelDb() const { return m_errLevel; }

private:
    // Whether this frame may update the noise suppressor's background.
    bool TrackNoise(int talkState, const float* microphone);

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    int m_n = 0;
    std::atomic<bool> m_options[eOptionCount];
    int m_previousTalk = eTalkNobody;
    float m_m0 = 0.0f;
    float m_m1 = 0.0f;
    bool m_toggle = false;
    float m_threshold = kNoiseThresholdDb;
    float m_errLevel = -100.0f;

    CPartitionedFdaf m_filter;
    CSpectralVad m_micVad;
    CSpectralVad m_spkVad;
    CSpectralVad m_errVad;
    CNoiseSuppressor m_noiseSuppressor;
    CEchoSuppressor m_suppressor;
    CDriftEstimator m_drift;
};
