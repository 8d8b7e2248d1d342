/*
 * Stands in for a sound card by wiring a voice engine's two device ends to one tape. Samples
 * written to the speaker go into the tape through Heard, and each microphone frame is filled from
 * it through Speak, so the tape's phase decides what the call sends. The speaker has no thread or
 * sample buffer: it works out from the clock how much a card would still hold.
 */
#include "testing/echo/EchoDevices.h"

#include "testing/PacedMicrophone.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kFrame = std::chrono::milliseconds(20);

class CTapeMicrophone final : public testing_support::CPacedMicrophone
{
public:
    explicit CTapeMicrophone(CEchoTape& tape) : m_tape(tape) {}
    // Stops here, while Fill and m_tape still exist; the base destructor runs only after this part
    // is gone.
    ~CTapeMicrophone() override { Stop(); }

    bool Init(IEngineLock* ownerLock, int frameBytes, int rate, int deviceId,
              IVoiceCaptureSink* sink) override
    {
        if (frameBytes <= 0 || sink == nullptr)
            return false;
        return CPacedMicrophone::Init(ownerLock, frameBytes, rate, deviceId, sink);
    }
    // The answerer plays no sounds of its own into the call.
    int InsertSound(const int16_t*, int count, int, int, int) override { return count; }
    int StopSound() override { return 1; }

private:
    bool Opened(int rate) override
    {
        m_tape.SetMicrophoneRate(rate);
        return true;
    }
    void Fill(std::vector<int16_t>& frame) override { m_tape.Speak(frame.data(), frame.size()); }

    CEchoTape& m_tape;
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
    // Bytes a card would still have to play, at two per sample. At 8000 Hz, 160 samples written
    // and 5 ms gone leave 160 - 40 = 120 samples, so 240 bytes.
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
                // Without this restart the idle gap would count as playing time, and the new
                // samples would look played out as soon as they were written.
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
    // m_lock must be held, since Write moves m_first.
    uint64_t GetPlayedLocked(std::chrono::steady_clock::time_point now) const
    {
        const double ms = std::chrono::duration<double, std::milli>(now - m_first).count();
        return uint64_t(ms * m_rate / 1000.0);
    }

    CEchoTape& m_tape;
    std::mutex m_lock;
    int m_rate = 8000;
    // Only reported back: neither Write nor the buffer estimate depends on it.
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

// The device keeps a reference to the tape, so it must be gone before this factory is.
std::unique_ptr<IVoiceMicrophone> CEchoDevices::CreateMicrophone()
{
    return std::make_unique<CTapeMicrophone>(tape);
}

std::unique_ptr<IVoiceSpeaker> CEchoDevices::CreateSpeaker()
{
    return std::make_unique<CTapeSpeaker>(tape);
}
