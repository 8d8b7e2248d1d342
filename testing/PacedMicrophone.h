#pragma once
// A microphone double that delivers one frame every 20 ms on a thread of its
// own, holding the owner's lock for each frame as the capture devices do.
// What a frame holds is the subclass's (Fill, on that thread). A subclass
// stops the thread in its own destructor: Fill must not run on a half-gone
// object.
#include "voice/EngineLock.h"
#include "voice/VoiceDevices.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace testing_support {

class CPacedMicrophone : public IVoiceMicrophone
{
public:
    ~CPacedMicrophone() override { Stop(); }

    bool Init(IEngineLock* ownerLock, int frameBytes, int rate, int, IVoiceCaptureSink* sink) override
    {
        m_lock = ownerLock;
        m_sink = sink;
        m_frame.assign(size_t(frameBytes / 2), 0);
        return Opened(rate);
    }
    bool Start() override
    {
        if (m_thread.joinable())
            return true;
        m_stop = false;
        Starting();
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

protected:
    // Init's rate, after the frame is sized; false refuses the device.
    virtual bool Opened(int rate) = 0;
    virtual void Fill(std::vector<int16_t>& frame) = 0;
    // Before each start's first frame.
    virtual void Starting() {}
    bool SpeakerMuted() const { return m_speakerMute; }

private:
    void Run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            Fill(m_frame);
            if (m_lock && !m_lock->LockUnlessStopped(m_stop))
                break;
            m_sink->ProcessCapturedFrame(m_frame.data(), int(m_frame.size() * 2));
            if (m_lock)
                m_lock->Unlock();
        }
    }

    IEngineLock* m_lock = nullptr;
    IVoiceCaptureSink* m_sink = nullptr;
    std::vector<int16_t> m_frame;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_speakerMute{false};
    std::thread m_thread;
};

} // namespace testing_support
