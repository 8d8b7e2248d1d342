#pragma once
// Device doubles of the voice engine: a microphone fed from samples and
// paced in 20 ms frames on a thread of its own (holding the owner's lock for
// each frame, as the capture devices do), a speaker that records what it is
// given and plays it out in real time, and the factory that hands them out.
// Like the real devices, the microphone delivers silence while its
// speaker-mute switch is on and the speaker plays silence while its running
// switch is set.
#include "voice/AudioTransport.h"
#include "voice/EngineLock.h"
#include "voice/VoiceDevices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace voice_doubles {

// A sine of amplitude 4000 at rate; offset: the index of its first sample.
inline std::vector<int16_t> Tone(double hz, int rate, size_t samples, size_t offset = 0)
{
    std::vector<int16_t> t(samples);
    for (size_t i = 0; i < samples; ++i)
        t[i] = int16_t(4000 * std::sin(2 * 3.14159265358979 * hz * double(i + offset) / rate));
    return t;
}

// The share of the power of count samples from at that lies at hz (1: a pure
// tone of hz; 0: silence or none of it).
inline double ToneShare(const std::vector<int16_t>& s, size_t at, size_t count, double hz, int rate)
{
    if (at + count > s.size() || count == 0)
        return 0.0;
    const double k = 2.0 * std::cos(2.0 * 3.14159265358979 * hz / rate);
    double s1 = 0.0, s2 = 0.0, total = 0.0;
    for (size_t i = at; i < at + count; ++i) {
        const double x = s[i];
        total += x * x;
        const double v = x + k * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    return total > 0.0 ? (s1 * s1 + s2 * s2 - k * s1 * s2) / (total * double(count) / 2.0) : 0.0;
}

class CFileMicrophone final : public IVoiceMicrophone
{
public:
    explicit CFileMicrophone(const std::vector<int16_t>* samples) : m_samples(samples) {}
    ~CFileMicrophone() override { Stop(); }

    bool Init(IEngineLock* ownerLock, int frameBytes, int, int, IVoiceCaptureSink* sink) override
    {
        m_lock = ownerLock;
        m_frame.assign(size_t(frameBytes / 2), 0);
        m_sink = sink;
        return true;
    }
    bool Start() override
    {
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        m_running = true;
        return true;
    }
    bool IsRunning() override { return m_running; }
    void Stop() override
    {
        m_stop = true;
        if (m_lock)
            m_lock->WakeWaiters();
        if (m_thread.joinable())
            m_thread.join();
        m_running = false;
    }
    void SetSpeakerMute(bool on) override { m_speakerMute = on; }
    bool GetSpeakerMute() override { return m_speakerMute; }
    int InsertSound(const int16_t*, int count, int, int, int) override { return count; }
    int StopSound() override { return 1; }
    size_t FramesSent() const { return m_sent; }

private:
    void Run()
    {
        auto next = std::chrono::steady_clock::now();
        size_t at = 0;
        while (!m_stop) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            const bool mute = m_speakerMute;
            for (auto& s : m_frame) {
                s = (!mute && m_samples && at < m_samples->size()) ? (*m_samples)[at] : 0;
                ++at;
            }
            if (m_lock && !m_lock->LockUnlessStopped(m_stop))
                break;
            m_sink->ProcessCapturedFrame(m_frame.data(), int(m_frame.size() * 2));
            if (m_lock)
                m_lock->Unlock();
            ++m_sent;
        }
    }

    const std::vector<int16_t>* m_samples;
    IEngineLock* m_lock = nullptr;
    IVoiceCaptureSink* m_sink = nullptr;
    std::vector<int16_t> m_frame;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_speakerMute{false};
    std::atomic<size_t> m_sent{0};
    std::thread m_thread;
};

// What one speaker was given; outlives the speaker.
struct Recording
{
    std::mutex m;
    std::vector<int16_t> samples;
    std::vector<int16_t> Samples()
    {
        std::scoped_lock l(m);
        return samples;
    }
};

// Keeps everything written; plays rate samples a second from the first write.
class CRecordingSpeaker final : public IVoiceSpeaker
{
public:
    // minimumMs: what the speaker says it needs buffered, as it says it now.
    explicit CRecordingSpeaker(Recording& recording, const std::atomic<int>* minimumMs = nullptr)
        : m_recording(recording), m_minimumMs(minimumMs)
    {
    }
    int GetMinimumBufferMs() override { return m_minimumMs ? m_minimumMs->load() : 0; }
    bool Init(int rate, int, int) override
    {
        m_rate = rate;
        return true;
    }
    void Stop() override {}
    void SetRunning(bool on) override { m_running = on; }
    bool GetRunning() override { return m_running; }
    int GetBufferedBytes() override
    {
        std::scoped_lock l(m_m);
        if (m_recorded.empty())
            return 0;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_first).count();
        const size_t played = size_t(ms * m_rate / 1000.0);
        return played >= m_recorded.size() ? 0 : int(2 * (m_recorded.size() - played));
    }
    int Write(const uint8_t* pcm, int bytes) override
    {
        std::scoped_lock l(m_m);
        if (m_recorded.empty())
            m_first = std::chrono::steady_clock::now();
        const size_t at = m_recorded.size();
        m_recorded.resize(at + size_t(bytes / 2));
        if (!m_running)
            std::memcpy(m_recorded.data() + at, pcm, size_t(bytes / 2) * 2);
        std::scoped_lock r(m_recording.m);
        m_recording.samples.insert(m_recording.samples.end(), m_recorded.begin() + long(at),
                                   m_recorded.end());
        return bytes;
    }

private:
    std::mutex m_m;
    int m_rate = 8000;
    std::atomic<bool> m_running{false};
    std::vector<int16_t> m_recorded;
    std::chrono::steady_clock::time_point m_first;
    Recording& m_recording;
    const std::atomic<int>* m_minimumMs;
};

// Passes frames straight on, keeping the switches it is given.
class CProcessingDouble final : public IVoiceFrameProcessing
{
public:
    bool Init(IAudioTransport* transport, int, int, const char*, const std::string& key) override
    {
        m_transport = transport;
        deviceKey = key;
        return true;
    }
    void Stop() override {}
    void Process(int16_t* frame, int bytes, uint64_t, bool) override
    {
        m_transport->EncodeFrame(frame, bytes);
    }
    void ChangeDevice(const std::string& key) override { deviceKey = key; }
    void SetMute(bool on) override { muted = on; }
    void SetProcessingFlag(bool on) override { flag = on; }
    bool GetProcessingFlag() override { return flag; }
    void SetVadOption(int which, bool on) override { vad[which & 3] = on; }
    bool GetVadOption(int which) override { return vad[which & 3]; }
    void GetLevels(float levels[4]) override
    {
        for (int i = 0; i < 4; ++i)
            levels[i] = float(i + 1);
    }
    bool StartRecordingToFile(const char* name) override
    {
        recordingFile = name;
        return true;
    }
    void SetRecording(int which, bool on, const char*) override { recordings[which] = on; }

    std::atomic<bool> muted{false};
    bool flag = true;
    bool vad[4] = {};
    std::string recordingFile;
    std::map<int, bool> recordings;
    std::string deviceKey;

private:
    IAudioTransport* m_transport = nullptr;
};

class CDoubleFactory final : public IVoiceDeviceFactory
{
public:
    // Device ids 0 and 1 exist for both kinds.
    bool DeviceName(int kind, int id, std::string& name) override
    {
        if (id < 0 || id > 1)
            return false;
        name = (kind == 1 ? "Microphone " : "Speaker ") + std::to_string(id);
        return true;
    }
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override
    {
        if (failMicrophone)
            return nullptr;
        auto mic = std::make_unique<CFileMicrophone>(&input);
        lastMicrophone = mic.get();
        return mic;
    }
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override
    {
        if (failSpeaker)
            return nullptr;
        std::scoped_lock l(m);
        recordings.emplace_back();
        return std::make_unique<CRecordingSpeaker>(recordings.back(), &speakerMinimumMs);
    }
    std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() override
    {
        if (makeProcessing)
            return makeProcessing();
        if (!withProcessing)
            return nullptr;
        auto p = std::make_unique<CProcessingDouble>();
        lastProcessing = p.get();
        return p;
    }
    bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& out) override
    {
        if (std::string("0123456789*#ABCDabcd").find(digit) == std::string::npos)
            return false;
        out.assign(size_t(rate) / 10, 1000);
        return true;
    }
    void RegisterEngine(int id, CQuvBase*) override
    {
        std::scoped_lock l(m);
        ++registered[id];
    }
    void UnregisterEngine(int id) override
    {
        std::scoped_lock l(m);
        --registered[id];
    }
    int Registered(int id)
    {
        std::scoped_lock l(m);
        return registered[id];
    }

    std::vector<int16_t> input;
    bool failMicrophone = false;
    bool withProcessing = false;
    // Set: the processing the engine runs (a real one), instead of the double.
    std::function<std::unique_ptr<IVoiceFrameProcessing>()> makeProcessing;
    CProcessingDouble* lastProcessing = nullptr;
    bool failSpeaker = false;
    // The minimum buffer every speaker reports (ms; 0: none).
    std::atomic<int> speakerMinimumMs{0};
    CFileMicrophone* lastMicrophone = nullptr;
    std::list<Recording> recordings; // one per speaker made, newest last
    std::mutex m;
    std::map<int, int> registered;
};

} // namespace voice_doubles
