#pragma once
// The microphone before Windows Vista: one wave-in device with a ring of
// buffers queued to the driver. The driver's call-back only stamps the buffer
// with the time and queues its index; a thread of high priority takes the
// indexes, converts each buffer to one 20 ms frame of 16-bit mono at the
// engine rate, and delivers it under the owner's frame lock with a capture
// time smoothed against the call-back jitter. The driver's real buffer period
// is learned per device and kept in a timing store from call to call.
//
// Threads: the owner's (Init, StartSampling, Stop, Wake, mute, sounds), the
// driver's call-back, and the frame thread. Stop ends the frame thread before
// the buffers are given back and freed.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/MicResample.h"
#include "audio/MicTiming.h"
#include "audio/MicrophoneMixer.h"
#include "audio/RateEstimator.h"
#include "audio/SoundInserter.h"
#include "foundation/SyncQueue.h"
#include "voice/MilliClock.h"

class CQuvBase;
class IEngineLock;

// A delivered frame: 16-bit mono samples at the engine rate (valid during the
// call), their bytes, the capture time in 100 ns units and whether the samples
// were silenced or replaced by a sound.
using MicFrameCallback = void (*)(void* context, int16_t* samples, int bytes, uint64_t time, bool altered);

class CMicrophone
{
public:
    static constexpr int kDeviceRate = 48000;

    // mixers: where the microphone mixer of the device is opened.
    explicit CMicrophone(IMixerApi& mixers = SystemMixerApi()) : m_mixer(mixers) {}
    CMicrophone(const CMicrophone&) = delete;
    CMicrophone& operator=(const CMicrophone&) = delete;
    ~CMicrophone() { Stop(); }

    // Stops a running microphone first. timings may be null (nothing kept).
    // With enforce the device's mixer is opened, the microphone made the
    // recording source, and the level and boost below reach it.
    bool Init(CQuvBase* log, IEngineLock* frameLock, int frameBytes, int rate, int bufferCount, int deviceId,
              bool enforce, IMicTimingStore* timings, void* context, MicFrameCallback callback,
              CSoundInserter::Callback soundEvents);
    bool StartSampling();
    void Stop();
    bool IsRunning() const { return m_started; }
    // The frame thread takes the lock once and delivers nothing.
    void Wake();
    void SetMute(bool on) { m_mute = on; }
    bool IsMuted() const { return m_mute; }
    bool InsertSound(const uint8_t* data, uint32_t bytes, const TWaveFormatEx& format, bool repeat,
                     uint32_t cookie);
    void StopSounds() { m_inserter.Stop(); }
    bool GetRateRatio(double& ratio) const { return m_rate.GetRatio(ratio); }
    // The gain control's level (0..65535) and boost, on the device's mixer
    // (nothing without one).
    void SetLevel(int level) { m_mixer.SetLevel(uint32_t(level < 0 ? 0 : level > 65535 ? 65535 : level)); }
    bool SetBoost(bool on) { return m_mixer.SetBoost(on); }
    bool HasBoost() const { return m_mixer.HasBoost(); }

    // Tests.
    int DeviceRate() const { return m_deviceRate; }
    int BufferBytes() const { return m_bufferBytes; }
    int Decimation() const { return m_decimation; }
    float Period() const { return m_stamps.Period(); }
    const std::string& DeviceKey() const { return m_key; }

private:
    static void __stdcall WaveInProc(void* device, unsigned message, uintptr_t instance, uintptr_t p1,
                                     uintptr_t p2);
    void FrameThread();
    void FreeBuffers();

    CQuvBase* m_log = nullptr;
    IEngineLock* m_frameLock = nullptr;
    IMicTimingStore* m_timings = nullptr;
    void* m_context = nullptr;
    MicFrameCallback m_callback = nullptr;
    bool m_enforce = false;
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stop{false};
    void* m_device = nullptr; // HWAVEIN
    void* m_closed = nullptr; // event set by the driver's close message
    int m_bufferCount = 0;
    int m_bufferBytes = 0;
    int m_frameBytes = 0;
    int m_engineRate = 0;
    int m_deviceRate = kDeviceRate;
    int m_decimation = 1;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_headers; // WAVEHDR each
    std::vector<uint64_t> m_times;
    std::vector<int16_t> m_frame;
    CSyncQueue<int32_t> m_done;
    std::thread m_thread;
    CMicResample m_resampler; // the device's 48000 Hz to the engine's rate
    CSoundInserter m_inserter;
    CWaveInMixer m_mixer;
    std::string m_key;
    std::string m_name;
    CMicTimeStamps m_stamps;
    CMilliClock m_clock;
    CRateEstimator m_rate;
    uint64_t m_bytesTotal = 0;
};
