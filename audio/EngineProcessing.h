#pragma once
// What the audio layer gives every voice engine besides its devices: the
// per-frame processing of the capture path, and the device configuration
// over the engine's device table. Both are portable; the device factory
// hands them out, so do the tests' factories on device doubles.
#include <atomic>
#include <string>

#include "audio/AudioComputation.h"
#include "audio/DeviceConfiguration.h"
#include "audio/WaveFile.h"
#include "dsp/WaveRecordSink.h"
#include "voice/VoiceDevices.h"

// A recording of the processing written to a 16-bit WAVE file as it goes.
class CWaveFileSink final : public IWaveRecordSink
{
public:
    bool Open(const char* fileName, int channels, int rate) override;
    bool WriteInterleaved(const int16_t* left, const int16_t* right, int samples) override;
    bool WriteMono(const int16_t* samples, int count) override;
    void Close() override { m_writer.Close(); }

private:
    CWaveFileWriter m_writer;
};

// The per-frame processing as the engine drives it. The engine's processing
// switch is the echo control (the audio test clears it); its three
// voice-activity switches are the echo control's other options.
class CEngineProcessing final : public IVoiceFrameProcessing
{
public:
    explicit CEngineProcessing(bool agc);
    bool Init(IAudioTransport* transport, int rate, int frameBytes, const char* microphone,
              const std::string& deviceKey) override;
    void Stop() override { m_computation.Release(); }
    void Process(int16_t* frame, int bytes, uint64_t captureTime, bool inserted) override
    {
        m_computation.ProcessFrame(frame, bytes, captureTime, inserted);
        m_clockRatio.store(m_computation.GetClockRatio(), std::memory_order_relaxed);
    }
    double GetClockRatio() override { return m_clockRatio.load(std::memory_order_relaxed); }
    void ChangeDevice(const std::string& deviceKey) override;
    void StoreLearned() override { m_computation.StoreLearned(); }
    void SetMute(bool on) override { m_computation.SetMute(on); }
    void UseGainControl(bool on) override { m_gainControl = on; }
    void SetProcessingFlag(bool on) override;
    bool GetProcessingFlag() override { return m_echo; }
    void SetVadOption(int which, bool on) override;
    bool GetVadOption(int which) override;
    void QueryVad(float* buffer, int capacity, int& count) override
    {
        count = m_computation.GetImpulseResponse(buffer, capacity);
    }
    void GetLevels(float levels[4]) override { m_computation.GetLevels(levels); }
    bool StartRecordingToFile(const char* fileName) override;
    void StopRecordingToFile() override { m_computation.StopCallRecording(); }
    // 0..3 the diagnostic recordings, 4 and 5 the echo control's detectors'.
    void SetRecording(int which, bool on, const char* fileName) override;

    CAudioComputation& Computation() { return m_computation; }

private:
    bool m_agc;
    bool m_gainControl = true;
    bool m_echo = true;
    // the capture thread's last figure, read by the statistics' thread
    std::atomic<double> m_clockRatio{0.0};
    // The diagnostic recordings' files; declared before the computation,
    // which writes into them until it is gone.
    CWaveFileSink m_diagnostics[CAudioComputation::eDiagnosticCount];
    CAudioComputation m_computation;
};

// One engine's device configuration: its device table, and the microphone
// records that a wave-API microphone of the engine learns into.
class CEngineDeviceConfiguration final : public IVoiceConfiguration
{
public:
    explicit CEngineDeviceConfiguration(CDeviceTable& devices)
        : m_configuration(devices), m_timings(m_configuration)
    {
    }
    void Load(const std::string& text) override { m_configuration.Load(text); }
    std::string Save(int versionHigh, int versionLow) override
    {
        return m_configuration.Save(versionHigh, versionLow);
    }
    IMicTimingStore& Timings() { return m_timings; }
    CDeviceConfiguration& Configuration() { return m_configuration; }

private:
    CDeviceConfiguration m_configuration;
    CConfiguredMicTimings m_timings;
};
