#include "testing/echo/EchoDevices.h"

#include "voice/EngineLock.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kFrame = std::chrono::milliseconds(20);

class CTapeMicrophone final : public IVoiceMicrophone
{
public:
    explicit CTapeMicrophone(CEchoTape& tape) : m_tape(tape) {}
    ~CTapeMicrophone() override { Stop(); }

    bool Init(IEngineLock* ownerLock, int frameBytes, int rate, int, IVoiceCaptureSink* sink) override
    {
        if (frameBytes <= 0 || sink == nullptr)
            return false;
        m_lock = ownerLock;
        m_sink = sink;
        m_frame.assign(size_t(frameBytes / 2), 0);
        m_tape.SetMicrophoneRate(rate);
        return true;
    }
    bool Start() override
    {
        if (m_thread.joinable())
            return true;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    bool IsRunning() override { return m_thread.joinable() && !m_stop; }
    void Stop() override
    {
        m_stop = true;
        if (m_lock)
            m_lock->WakeWaiters();
        if (m_thread.joinable())
            m_thread.join();
    }
    void SetSpeakerMute(bool on) override { m_speakerMute = on; }
    bool GetSpeakerMute() override { return m_speakerMute; }
    // The answerer plays no sounds of its own into the call.
    int InsertSound(const int16_t*, int count, int, int, int) override { return count; }
    int StopSound() override { return 1; }

private:
    void Run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            next += kFrame;
            std::this_thread::sleep_until(next);
            m_tape.Speak(m_frame.data(), m_frame.size());
            if (m_lock && !m_lock->LockUnlessStopped(m_stop))
                break;
            m_sink->ProcessCapturedFrame(m_frame.data(), int(m_frame.size() * 2));
            if (m_lock)
                m_lock->Unlock();
        }
    }

    CEchoTape& m_tape;
    IEngineLock* m_lock = nullptr;
    IVoiceCaptureSink* m_sink = nullptr;
    std::vector<int16_t> m_frame;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_speakerMute{false};
    std::thread m_thread;
};

class CTapeSpeaker final : public IVoiceSpeaker
{
public:
    explicit CTapeSpeaker(CEchoTape& tape) : m_tape(tape) {}

    bool Init(int rate, int, int) override
    {
        if (rate <= 0)
            return false;
        m_rate = rate;
        m_tape.SetSpeakerRate(rate);
        return true;
    }
    void Stop() override {}
    void SetRunning(bool on) override { m_running = on; }
    bool GetRunning() override { return m_running; }
    int GetBufferedBytes() override
    {
        std::scoped_lock hold(m_lock);
        if (m_written == 0)
            return 0;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_first).count();
        const auto played = uint64_t(ms * m_rate / 1000.0);
        return played >= m_written ? 0 : int(2 * (m_written - played));
    }
    int Write(const uint8_t* pcm, int bytes) override
    {
        if (pcm == nullptr || bytes <= 0)
            return 0;
        {
            std::scoped_lock hold(m_lock);
            const auto now = std::chrono::steady_clock::now();
            // after an underrun the card would start again from now
            if (m_written == 0 || GetPlayedLocked(now) >= m_written) {
                m_first = now;
                m_written = 0;
            }
            m_written += uint64_t(bytes / 2);
        }
        std::vector<int16_t> samples(size_t(bytes / 2));
        std::memcpy(samples.data(), pcm, samples.size() * 2);
        m_tape.Heard(samples.data(), samples.size());
        return bytes;
    }

private:
    uint64_t GetPlayedLocked(std::chrono::steady_clock::time_point now) const
    {
        const double ms = std::chrono::duration<double, std::milli>(now - m_first).count();
        return uint64_t(ms * m_rate / 1000.0);
    }

    CEchoTape& m_tape;
    std::mutex m_lock;
    int m_rate = 8000;
    std::atomic<bool> m_running{false};
    uint64_t m_written = 0; // samples since m_first
    std::chrono::steady_clock::time_point m_first;
};

} // namespace

bool CEchoDevices::DeviceName(int kind, int id, std::string& name)
{
    if (id != 0 || (kind != 1 && kind != 2))
        return false;
    name = kind == 1 ? "Echo tape playback" : "Echo tape recorder";
    return true;
}

std::unique_ptr<IVoiceMicrophone> CEchoDevices::CreateMicrophone()
{
    return std::make_unique<CTapeMicrophone>(tape);
}

std::unique_ptr<IVoiceSpeaker> CEchoDevices::CreateSpeaker()
{
    return std::make_unique<CTapeSpeaker>(tape);
}
