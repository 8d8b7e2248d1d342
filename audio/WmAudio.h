#pragma once
// The voice engine's core-audio devices. CWmAudio_Record polls the shared
// capture stream every 5 ms on a thread of its own, cuts 20 ms frames,
// converts them to 16-bit mono at the engine rate and delivers them under the
// owner's frame lock with their capture time. CWmAudio_Play is what the
// jitter buffer plays to: frames pass the play-out history (the echo
// reference) and the speaker resampler into the render stream, which starts
// once two frames are queued; the play position comes from the audio clock.
//
// A change of the shared-mode format disconnects the session; each device
// then rebuilds its stream on a device-event thread of its own, under the
// frame lock. Every thread that calls core audio is in the multithreaded
// apartment; while a device exists its event thread keeps that apartment
// alive, so an owner thread without COM of its own may call it too.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "audio/MicResample.h"
#include "audio/SoundInserter.h"
#include "audio/SpeakerBufBase.h"
#include "audio/SpeakerResample.h"
#include "audio/WaveMicrophone.h"
#include "audio/WmAudioDevice.h"
#include "foundation/SyncQueue.h"
#include "voice/JitterBufferPlayout.h"

class CQuvBase;
class IEngineLock;
class IConferenceMixer;

class CWmAudio_Record : public CWmAudioDevice
{
public:
    CWmAudio_Record();
    ~CWmAudio_Record() override;

    bool Init(CQuvBase* log, IEngineLock* frameLock, const uint8_t sessionGuid[16], int frameBytes, int rate,
              const std::string& deviceName, bool enforce, void* context, MicFrameCallback callback,
              CSoundInserter::Callback soundEvents);
    bool Start();
    void Stop();
    bool StartMicThread();
    void StopMicThread();
    bool IsRunning() const { return m_running; }
    void SetMute(bool on) { m_mute = on; }
    bool IsMuted() const { return m_mute; }
    void SetVolume(uint16_t level);
    bool GetCaptureRate(double& measured, double& nominal)
    {
        return CWmAudioDevice::GetCaptureRate(measured, nominal);
    }
    bool InsertSound(const uint8_t* data, uint32_t bytes, const TWaveFormatEx& format, bool repeat,
                     uint32_t cookie)
    {
        return m_inserter.AddSound(data, bytes, format, repeat, cookie);
    }
    void StopSounds() { m_inserter.Stop(); }
    const std::string& FriendlyName() const { return m_friendly; }
    // Tests: rebuilds done after a format change.
    int Rebuilds() const { return m_rebuilds; }

    void OnVolumeChanged(float, bool) override {}
    void OnDisconnected(int reason) override;

private:
    void CaptureThread();
    void EventThread();

    CQuvBase* m_log = nullptr;
    IEngineLock* m_frameLock = nullptr;
    int m_frameBytes = 0;
    int m_rate = 0;
    std::string m_deviceName;
    bool m_enforce = false;
    void* m_context = nullptr;
    MicFrameCallback m_callback = nullptr;
    CSoundInserter::Callback m_soundEvents = nullptr;
    std::string m_friendly;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    CMicResample m_resample;
    CSoundInserter m_inserter;
    CSyncQueue<int32_t> m_events;
    std::thread m_eventThread;
    std::atomic<bool> m_eventStop{false};
    std::atomic<int> m_rebuilds{0};
};

class CWmAudio_Play : public CWmAudioDevice, public CJitterBufferPlayout
{
public:
    CWmAudio_Play();
    ~CWmAudio_Play() override;

    bool Init(CQuvBase* log, IEngineLock* frameLock, IConferenceMixer* conference,
              const uint8_t sessionGuid[16], int rate, int bufferMs, const std::string& deviceName);
    bool ChangeDevice(const std::string& name);
    void Stop();

    int GetBufferedBytes() override;
    int Write(const uint8_t* pcm, int bytes) override;
    // Engine bytes played at t (100 ns of the performance counter, 0 = now).
    uint32_t GetLastSpeakerPlayOutPosition(uint64_t t);
    const int16_t* GetLastSpeakerFrame(uint32_t position, bool& noData, bool& underrun)
    {
        return m_history.GetLastSpeakerFrame(position, noData, underrun);
    }
    const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& noData, bool& underrun)
    {
        return m_history.GetLastSpeakerFrameMix(position, noData, underrun);
    }
    void SetMute(bool on) { SetRenderMute(on); }
    bool IsMuted() const { return IsRenderMuted(); }
    bool GetRenderRate(double& measured, double& nominal)
    {
        return CWmAudioDevice::GetRenderRate(measured, nominal);
    }
    int GetLatency() const { return m_latency > 60 ? m_latency : 60; }
    const std::string& FriendlyName() const { return m_friendly; }
    int Rebuilds() const { return m_rebuilds; }
    bool IsStreaming() const { return m_writes >= 2; }

    // Engine bytes accepted when the device took `written` of `converted`
    // device bytes for `bytes` engine bytes: whole when all fit, else what the
    // written part covers, even, never more than given.
    static int AcceptedBytes(int bytes, int written, int converted, double deviceBytesPerEngineByte);
    // Engine bytes (even, odd counts rounded up) at a device frame position.
    static uint32_t EngineBytesAt(uint64_t frames, double deviceFramesPerEngineByte);
    // How far the play position handed to the echo canceller leads the
    // render clock (see GetLastSpeakerPlayOutPosition).
    static constexpr int kEchoLeadMs = 40;
    // The clock's position `lead` frames on, never beyond what was written;
    // 0 (no position) stays 0.
    static uint64_t SoundingFrames(uint64_t clockFrames, uint64_t lead, uint64_t written);

    void OnVolumeChanged(float, bool) override {}
    void OnDisconnected(int reason) override;

private:
    struct TDeviceEvent
    {
        int32_t code;
        char name[256];
    };
    static void DeviceWrite(void* owner, const uint8_t* data, int length, int& written, bool& underrun);
    bool Rebuild(const std::string& name, bool start);
    void EventThread();

    CQuvBase* m_log = nullptr;
    IEngineLock* m_frameLock = nullptr;
    std::atomic<bool> m_running{false};
    CSpeakerBufBase m_history;
    CSpeakerResample m_resample;
    std::string m_friendly;
    int m_rate = 8000;
    int m_bufferMs = 3000;
    int m_latency = 65;
    int m_writes = 0;
    double m_deviceRate = 0.0;
    double m_deviceBytesPerEngineByte = 0.0;
    double m_deviceFramesPerEngineByte = 0.0;
    CSyncQueue<TDeviceEvent> m_events;
    std::thread m_eventThread;
    std::atomic<bool> m_eventStop{false};
    std::atomic<int> m_rebuilds{0};
};
