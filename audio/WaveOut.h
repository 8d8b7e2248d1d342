#pragma once
// The speaker before Windows Vista. CWaveOut owns a wave-out device with up
// to 150 buffers of 20 ms (frames up-sampled to 48000 Hz for most devices)
// and a calibration thread that reads the device's byte counter every 20 ms
// so the play position can be predicted at any instant. CSpeaker_waveout
// puts the history of what was played (for the echo canceller) in front of
// it and is what the jitter buffer plays to.
//
// Threads: the jitter buffer's writes, the driver's call-back (returns
// buffers under m_doneLock), the calibration thread (position readings) and
// the capture thread (predictions).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/SpeakerBufBase.h"
#include "audio/SpeakerResample.h"
#include "audio/WavePosPrediction.h"
#include "foundation/SyncQueue.h"
#include "voice/JitterBufferPlayout.h"
#include "voice/MilliClock.h"

class CQuvBase;
class IConferenceMixer;

class CWaveOut
{
public:
    static constexpr int kMaxBuffers = 150;
    static constexpr int kDeviceRate = 48000;
    static constexpr int kLatencyMs = 60;

    CWaveOut() = default;
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;
    ~CWaveOut() { Close(); }

    bool Open(CQuvBase* log, int deviceId, int engineRate, int frameMs, int bufferMs);
    void Close();
    bool IsOpen() const { return m_open; }
    // Writes in chunks of one engine frame; underrun: the device had played
    // everything before this write.
    bool Write(const uint8_t* data, int length, int& written, bool& underrun);
    bool WriteToDevice(const uint8_t* data, int n);
    bool GetDevicePlayPos(uint64_t& samples, uint64_t& time);
    // Engine bytes played at t (100 ns, 0 = now).
    void GetPlayPosition(uint64_t& position, uint64_t t);
    uint32_t GetBytesInBuffer();
    bool GetRateRatio(double& ratio) { return m_prediction.GetRateRatio(ratio); }
    void SetMute(bool on) { m_mute = on; }
    bool IsMuted() const { return m_mute; }

    int Factor() const { return m_factor; }
    int DeviceFrameBytes() const { return m_deviceFrameBytes; }
    int BufferCount() const { return m_bufferCount; }
    uint64_t TotalWritten() const { return m_totalWritten; }
    CWavePosPrediction& Prediction() { return m_prediction; }

private:
    static void __stdcall WaveOutProc(void* device, unsigned message, uintptr_t instance, uintptr_t p1,
                                      uintptr_t p2);
    void Calibrate();
    void StopCalibration();
    void CloseDevice();
    void Recycle();

    CQuvBase* m_log = nullptr;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_mute{false};
    void* m_device = nullptr; // HWAVEOUT
    void* m_closed = nullptr;
    int m_factor = 1;
    double m_deviceRate = kDeviceRate;
    int m_deviceFrameBytes = 0;
    int m_engineFrameBytes = 0;
    int m_engineRate = 8000;
    int m_bufferCount = 0;
    std::vector<uint8_t> m_headers; // kMaxBuffers WAVEHDR
    std::vector<uint8_t> m_data;
    CSyncQueue<int32_t> m_free;
    std::mutex m_doneLock;
    std::vector<int32_t> m_done;
    uint32_t m_lastRaw = 0;
    uint64_t m_lastQuery = 0;
    uint64_t m_wrap = 0;
    std::atomic<uint64_t> m_totalWritten{0};
    uint32_t m_writes = 0;
    CSpeakerResample m_resample;
    CMilliClock m_clock; // the write path's
    CWavePosPrediction m_prediction;
    std::thread m_calibration;
    std::atomic<bool> m_calibrationStop{false};
    void* m_calibrationWake = nullptr;
};

class CSpeaker_waveout : public CJitterBufferPlayout
{
public:
    CSpeaker_waveout() = default;
    ~CSpeaker_waveout() override { Stop(); }

    bool Init(CQuvBase* log, IConferenceMixer* conference, int frameBytes, int rate, int bufferMs,
              int deviceId, const std::string& name);
    bool ChangeDevice(int deviceId);
    void Stop();
    bool IsInit() const { return m_init; }

    int GetBufferedBytes() override;
    int Write(const uint8_t* pcm, int bytes) override;
    uint32_t GetPlayOutPosition(uint64_t t);
    const int16_t* GetLastSpeakerFrame(uint32_t position, bool& noData, bool& underrun)
    {
        return m_history.GetLastSpeakerFrame(position, noData, underrun);
    }
    const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& noData, bool& underrun)
    {
        return m_history.GetLastSpeakerFrameMix(position, noData, underrun);
    }
    void SetMute(bool on) { m_out.SetMute(on); }
    bool IsMuted() const { return m_out.IsMuted(); }
    int GetLatency() const { return CWaveOut::kLatencyMs; }
    bool GetRateRatio(double& ratio) { return m_out.GetRateRatio(ratio); }
    CWaveOut& Device() { return m_out; }

private:
    static void DeviceWrite(void* owner, const uint8_t* data, int length, int& written, bool& underrun);

    bool m_init = false;
    CQuvBase* m_log = nullptr;
    IConferenceMixer* m_conference = nullptr;
    CWaveOut m_out;
    CSpeakerBufBase m_history;
    int m_rate = 8000;
    int m_frameMs = 20;
    int m_bufferMs = 3000;
    int m_frameBytes = 320;
};
