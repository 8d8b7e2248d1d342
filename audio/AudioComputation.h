#pragma once
// The per-frame processing of the captured microphone signal inside the voice
// engine. For every frame: the echo reference is read from what the speaker
// played at the capture time (resampled by the drift control's factor), the
// echo is cancelled and treated, the microphone level is steered through the
// mixer, the result is limited and handed to the transport, which mixes it
// into a local conference and encodes it.
//
// The transport calls Init when the engine starts, ProcessFrame on the
// capture thread for every frame, Release when it stops. Everything is
// allocated at Init; a frame allocates nothing (the WAVE writers aside).
// Switches, option setters, levels and the impulse response come from the
// engine's calling thread: flags and levels are atomics (levels are read and
// reset in one exchange); the recordings' switches and writes share
// m_recordLock, which the capture thread only tries (a frame met by a switch
// in progress is not recorded).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/ComfortNoise.h"
#include "dsp/DcFilter.h"
#include "audio/EchoControl.h"
#include "audio/MixerAgc.h"
#include "audio/ResamplingControl.h"
#include "audio/SoftLimiter.h"
#include "audio/SpeakerBufferResampler.h"
#include "audio/SpectralVad.h"
#include "dsp/DspArray.h"
#include "framework/String.h"

class CQuvBase;
class IAudioTransport;
class IWaveRecordSink;

// Where the recordings go; any may be null (that recording stays off).
struct TAudioRecorders
{
    IWaveRecordSink* micSpeaker = nullptr; // two channels each
    IWaveRecordSink* ecDtd = nullptr;
    IWaveRecordSink* ecStates = nullptr;
    IWaveRecordSink* ecPerform = nullptr;
    IWaveRecordSink* speakerReference = nullptr; // mono
    IWaveRecordSink* call = nullptr;             // mono
    IWaveRecordSink* micVad = nullptr;           // two channels
    IWaveRecordSink* spkVad = nullptr;
};

class CAudioComputation : protected IResamplingHost
{
public:
    static constexpr int kPositionFrames = 10; // frames after a restart that take the device's position
    static constexpr float kOverloadDb = -4.0f;
    static constexpr float kOverloadSantaCruzDb = -6.0f;
    static constexpr int kLimiterKnee = 27700;
    static constexpr int kLimiterCeiling = 28400;
    static constexpr float kCallClip = 32000.0f;
    static constexpr float kSilentDb = -100.0f;

    enum EDiagnostic
    {
        eMicSpeaker = 0, // "VE_MicSpeaker.wav"
        eEcDtd = 1,      // "VE_ECdtd.wav"
        eEcStates = 2,   // "VE_ECstates.wav"
        eEcPerform = 3,  // "VE_ECperform.wav"
        eDiagnosticCount = 4,
    };

    // clock: milliseconds for the comfort noise (null: the steady clock).
    explicit CAudioComputation(CComfortNoise::Clock clock = nullptr, void* context = nullptr);
    virtual ~CAudioComputation();

    bool Init(IAudioTransport* transport, int rate, int frameBytes, const char* micDevice,
              const CString& deviceKey, bool agc);
    void Release();
    // Stores what the drift and gain controls have learned so far in the
    // device table, as Release does, while the engine runs on.
    void StoreLearned();

    // One 16-bit frame in place; capture time in 100 ns units; inserted: the
    // device zeroed the frame or a sound replaced samples (no echo cancelling).
    void ProcessFrame(int16_t* samples, int bytes, uint64_t captureTime, bool inserted);

    void SetMute(bool on);
    bool IsMuted() const { return m_mute; }
    void SetEchoControl(bool on) { m_echoOn = on; }
    bool GetEchoControl() const { return m_echoOn; }
    void SetEchoOption(int option, bool on) { m_echo.SetOption(option, on); }
    bool GetEchoOption(int option) const { return m_echo.GetOption(option); }
    int GetImpulseResponse(float* buffer, int capacity)
    {
        return m_echo.GetImpulseResponse(buffer, capacity);
    }

    // Microphone peak, microphone level, speaker peak, speaker level (dB)
    // since the last call; all four start again at -100.
    void GetLevels(float levels[4]);
    // Statistics: R times the resampling factor.
    double GetClockRatio() const { return double(m_rate) * m_drift.GetFactor(); }
    double GetFactor() const { return m_drift.GetFactor(); }
    const CResamplingControl& Drift() const { return m_drift; }
    CResamplingControl& Drift() { return m_drift; }

    void SetRecorders(const TAudioRecorders& recorders);
    void SetDiagnosticRecording(int which, bool on, const char* fileName);
    void SetMicVadRecording(bool on, const char* fileName) { m_echo.SetMicVadRecording(on, fileName); }
    void SetSpkVadRecording(bool on, const char* fileName) { m_echo.SetSpkVadRecording(on, fileName); }
    bool StartSpeakerRecording(const char* fileName);
    void StopSpeakerRecording();
    bool StartCallRecording(const char* fileName);
    void StopCallRecording();

    // Saves the drift state under the old key, takes the new one and starts
    // over with its record.
    void ChangeDevice(const CString& deviceKey);

    CEchoControl& EchoControl() { return m_echo; }
    uint32_t Position() const { return m_position; }
    int LastTalkState() const { return m_lastTalk; }

protected:
    uint32_t GetPlayoutPosition(uint64_t captureTime) override;
    void MoveEchoPath(int32_t jump, bool resetDrift) override;
    void StoreDrift(double factor, uint32_t frames) override;

private:
    struct TDiagnostic
    {
        bool on = false;
        bool open = false;
        std::string name;
    };

    void StartDrift();
    void AgcStep(float micPeakDb);
    void Hold(float micPeak, float micLevel, float speakerPeak, float speakerLevel);
    void RecordDiagnostic(int which, const int16_t* left, const int16_t* right);
    IWaveRecordSink* Sink(int which) const;
    void LimitInto(float* signal, int16_t* frame);

    IAudioTransport* m_transport = nullptr;
    CQuvBase* m_log = nullptr;
    int m_rate = 0;
    int m_n = 0;
    int m_bytes = 0;
    bool m_agc = false;
    CString m_deviceKey;

    std::atomic<bool> m_mute{true};
    std::atomic<bool> m_echoOn{false};
    bool m_restart = false;
    bool m_nearSeen = false;
    uint32_t m_position = 0;
    uint32_t m_counter = 0;
    uint16_t m_muteCounter = 0;
    int m_lastTalk = eTalkNobody;

    CDspArray<float> m_mic;
    CDspArray<float> m_speaker;
    CDspArray<float> m_error;
    CDspArray<int16_t> m_confMix;
    CDspArray<int16_t> m_trace;
    CDspArray<float> m_callMic; // call recording
    CDspArray<float> m_callSpeaker;

    CDcFilter m_dc;
    CSpectralVad m_vad;
    CMixerAgc m_mixerAgc;
    CSoftLimiter m_limiter{kLimiterKnee, kLimiterCeiling};
    CSpeakerBufferResampler m_resampler;
    CSpeakerBufferResampler m_mixResampler;
    CEchoControl m_echo;
    CResamplingControl m_drift{*this};
    bool m_vadInit = false;

    uint16_t m_lastLevel = 0;
    uint8_t m_lastBoost = 0;
    std::atomic<float> m_levels[4];

    std::mutex m_recordLock; // guards the recorders below
    TAudioRecorders m_recorders;
    TDiagnostic m_diagnostics[eDiagnosticCount];
    bool m_speakerRecording = false;
    bool m_callRecording = false;
};
