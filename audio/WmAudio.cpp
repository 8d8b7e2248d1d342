/*
 * Connects the engine's 16-bit mono frames to the shared-mode capture and render streams. Captured
 * data is converted, muted or mixed with inserted sounds, and handed to the callback under the
 * frame lock. Frames to play enter the history, which hands them back through DeviceWrite for
 * conversion and rendering. Both classes keep an event thread from construction to destruction; a
 * format change is queued to it, and it rebuilds the stream while holding the frame lock. Stop
 * flags are set before waiters are woken, so that a thread blocked on the lock or the queue can
 * leave.
 */
#include "audio/WmAudio.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "voice/EngineLock.h"

namespace {

// The buffer is zeroed and one byte is held back from the conversion, so the result stays
// terminated even when the name does not fit.
std::string Narrow(const std::wstring& wide)
{
    char text[256] = {};
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text - 1, nullptr, nullptr);
    return text;
}

// Joins the multithreaded apartment for the life of a thread.
struct TMtaMember
{
    TMtaMember() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~TMtaMember()
    {
        // COM wants one CoUninitialize for each successful CoInitializeEx, and none after a failed
        // one.
        if (ok)
            CoUninitialize();
    }
    bool ok;
};

// Each text takes the device name as its one argument. An unknown reason gives null, and the
// callers then log nothing.
const char* DisconnectText(int reason)
{
    switch (reason) {
    case 0:
        return "Device [%s] has been removed";
    case 1:
        return "Device [%s] is disconnected, Shutdown requested";
    case 2:
        return "Device [%s] is disconnected, Format changed";
    case 3:
        return "Device [%s] is disconnected, User logged off";
    case 4:
        return "Device [%s] is disconnected, Process shutdown";
    case 5:
        return "Device [%s] is disconnected, Exclusive mode override";
    default:
        return nullptr;
    }
}

// Starts an event thread and waits until it is in the apartment.
template <typename F> std::thread StartInApartment(F body)
{
    // The thread holds this flag by reference, so the wait below also keeps it alive until the
    // thread has set it. The body is copied because it runs on after the return.
    std::atomic<bool> joined{false};
    std::thread t([&joined, body] {
        TMtaMember mta;
        joined = true;
        body();
    });
    while (!joined)
        Sleep(1);
    return t;
}

} // namespace

// ---------------------------------------------------------------- capture

CWmAudio_Record::CWmAudio_Record()
{
    m_events.Init(4);
    m_eventThread = StartInApartment([this] { EventThread(); });
}

CWmAudio_Record::~CWmAudio_Record()
{
    Stop();
    // The flag goes up before the queue and the lock are woken, so the event thread sees it
    // whichever of the two it was blocked on. The join has to come before the members it uses are
    // destroyed.
    m_eventStop = true;
    m_events.Stop();
    if (m_frameLock)
        m_frameLock->WakeWaiters();
    if (m_eventThread.joinable())
        m_eventThread.join();
    CWmAudioDevice::Release();
}

// Keeps its arguments as well as using them, because EventThread calls Init again with the stored
// values after a format change. Stop does nothing until m_initialised is set at the very end, so
// the failure paths here do their own clean-up.
bool CWmAudio_Record::Init(CQuvBase* log, IEngineLock* frameLock, const uint8_t sessionGuid[16],
                           int frameBytes, int rate, const std::string& deviceName, bool enforce,
                           void* context, MicFrameCallback callback, CSoundInserter::Callback soundEvents)
{
    m_log = log;
    m_frameLock = frameLock;
    if (sessionGuid)
        std::memcpy(m_guid, sessionGuid, 16);
    m_frameBytes = frameBytes;
    m_rate = rate;
    m_deviceName = deviceName;
    m_enforce = enforce;
    m_context = context;
    m_callback = callback;
    m_soundEvents = soundEvents;
    m_inserter.Init(log, rate, context, soundEvents);
    std::string error;
    if (!SelectEndpoint(sessionGuid, deviceName, eCapture, error)) {
        AudioLog(log, 3, "Could not init audio device [%s]", error.c_str());
        m_inserter.Close();
        return false;
    }
    m_friendly = Narrow(GetFriendlyName());
    // No named event: the stream is polled, and a named object would be
    // shared with every other process (and instance) that picks the name.
    const tWAVEFORMATEX* format = nullptr;
    if (!PrepareCapture(20, 3000, format, error)) {
        AudioLog(log, 3, "Could not prepare audio capture device [%s-%s]", m_friendly.c_str(), error.c_str());
        CWmAudioDevice::Release();
        m_inserter.Close();
        return false;
    }
    TWaveFormatEx mix{};
    std::memcpy(&mix, format, sizeof mix);
    if (mix.nSamplesPerSec == 11025) {
        AudioLog(log, 3, "Samplerate of 11025 khz can not be supported [%s]", m_friendly.c_str());
        CWmAudioDevice::Release();
        m_inserter.Close();
        return false;
    }
    // The resampler reads the extensible part too when the format has one.
    if (!m_resample.Init(log, *reinterpret_cast<const TWaveFormatEx*>(format), rate)) {
        AudioLog(log, 3,
                 "Could not prepare resampler unsupported format is configure for capture device [%s]",
                 m_friendly.c_str());
        CWmAudioDevice::Release();
        m_inserter.Close();
        return false;
    }
    m_initialised = true;
    return true;
}

// With enforce set, the session is unmuted before capture begins. A failed start gives up the
// device and the inserter, not just the thread.
bool CWmAudio_Record::Start()
{
    if (m_enforce)
        SetSessionMute(false);
    if (StartMicThread())
        return true;
    CWmAudioDevice::Release();
    m_inserter.Close();
    return false;
}

void CWmAudio_Record::Stop()
{
    if (!m_initialised)
        return;
    // The capture thread reads the device, the resampler and the inserter, so it must have ended
    // before they are released.
    StopMicThread();
    CWmAudioDevice::Release();
    m_resample.Release();
    m_inserter.Close();
    m_initialised = false;
}

bool CWmAudio_Record::StartMicThread()
{
    // Joins a thread left from an earlier start; assigning to a std::thread that is still joinable
    // would terminate the process.
    StopMicThread();
    if (!StartCapture()) {
        AudioLog(m_log, 3, "CWmAudio_Record::StartMicThread - Could not start capture device");
        return false;
    }
    m_stop = false;
    try {
        m_thread = std::thread([this] { CaptureThread(); });
    } catch (...) {
        AudioLog(m_log, 3, "CWmAudio_Record::StartMicThread - Could not start thread");
        StopCapture();
        return false;
    }
    m_running = true;
    return true;
}

// Works whether or not the caller holds the frame lock: m_stop is set first, then a capture thread
// waiting for the lock is woken and gives up. It joins that thread, so it must not be called from
// the microphone callback.
void CWmAudio_Record::StopMicThread()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    if (m_frameLock)
        m_frameLock->WakeWaiters();
    m_running = false;
    m_thread.join();
    StopCapture();
}

// Maps 0..65535 to 0.0..1.0, and has an effect only when the owner enforces the level and the
// device is initialised.
void CWmAudio_Record::SetVolume(uint16_t level)
{
    if (m_enforce && m_initialised)
        SetSessionVolume(float(level) / 65535.0f);
}

void CWmAudio_Record::CaptureThread()
{
    TMtaMember mta;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    while (!m_stop) {
        Sleep(5);
        const uint8_t* data = nullptr;
        int bytes = 0;
        uint64_t time = 0;
        // Several frames may be waiting after a stall: take them all.
        while (!m_stop && ReadCapture(data, bytes, time)) {
            const int16_t* converted = nullptr;
            int count = 0;
            m_resample.Convert(data, bytes, converted, count);
            if (count <= 0)
                continue;
            // The samples are changed in place in the resampler's buffer. At 16000 Hz a 20 ms
            // frame is 320 samples, so 640 bytes.
            auto* frame = const_cast<int16_t*>(converted);
            const int frameBytes = count * 2;
            bool altered = false;
            // Muting comes before the insertion, so inserted sounds still go out while the
            // microphone is muted. Either step sets altered, which tells the callback that the
            // frame is no longer plain microphone sound.
            if (m_mute) {
                std::memset(frame, 0, size_t(frameBytes));
                altered = true;
            }
            if (m_inserter.SoundInsertion(frame, frameBytes))
                altered = true;
            // A false result means the lock was not taken, so the thread leaves without unlocking.
            // With no frame lock at all, it ends at its first converted frame.
            if (!m_frameLock || !m_frameLock->LockUnlessStopped(m_stop))
                return;
            if (m_callback)
                m_callback(m_context, frame, frameBytes, time, altered);
            m_frameLock->Unlock();
        }
    }
}

void CWmAudio_Record::OnDisconnected(int reason)
{
    if (const char* text = DisconnectText(reason))
        AudioLog(m_log, 0, text, m_friendly.c_str());
    // Only a format change asks for a rebuild; after the other reasons the stream is left as it
    // is.
    if (reason == 2)
        m_events.Put(0);
}

void CWmAudio_Record::EventThread()
{
    for (;;) {
        int32_t code = -1;
        if (m_events.Get(code, SYNCQ_INFINITE) != SYNCQ_DONE || m_eventStop)
            return;
        if (code != 0)
            continue;
        // Read before Stop, which clears it. Capture resumes only if it was running when the event
        // arrived.
        const bool wasRunning = m_running;
        if (m_frameLock && !m_frameLock->LockUnlessStopped(m_eventStop))
            return;
        // The capture thread waits for the lock we hold: stop it without it.
        Stop();
        if (Init(m_log, m_frameLock, m_guid, m_frameBytes, m_rate, m_deviceName, m_enforce, m_context,
                 m_callback, m_soundEvents) &&
            wasRunning)
            Start();
        // Counts attempts: it also goes up when Init or Start failed.
        ++m_rebuilds;
        if (m_frameLock)
            m_frameLock->Unlock();
    }
}

// ---------------------------------------------------------------- render

CWmAudio_Play::CWmAudio_Play()
{
    m_events.Init(4);
    m_eventThread = StartInApartment([this] { EventThread(); });
}

CWmAudio_Play::~CWmAudio_Play()
{
    Stop();
    m_eventStop = true;
    m_events.Stop();
    if (m_frameLock)
        m_frameLock->WakeWaiters();
    if (m_eventThread.joinable())
        m_eventThread.join();
    CWmAudioDevice::Release();
}

// Sets up the device, the resampler and the history in that order, and a failing step releases
// what came before it. The stream is not started here; DeviceWrite does that.
bool CWmAudio_Play::Init(CQuvBase* log, IEngineLock* frameLock, IConferenceMixer* conference,
                         const uint8_t sessionGuid[16], int rate, int bufferMs, const std::string& deviceName)
{
    m_log = log;
    m_frameLock = frameLock;
    m_rate = rate;
    m_bufferMs = bufferMs;
    std::string error;
    if (!SelectEndpoint(sessionGuid, deviceName, eRender, error)) {
        AudioLog(log, 2, "CWmAudio_Play::Init - Could not initialize device [%s-%s]", deviceName.c_str(),
                 error.c_str());
        return false;
    }
    m_friendly = Narrow(GetFriendlyName());
    const tWAVEFORMATEX* format = nullptr;
    if (!PrepareRender(bufferMs, format, m_latency, error)) {
        CWmAudioDevice::Release();
        AudioLog(log, 2, "CWmAudio_Play::Play_prepare for [%s] failed, reason [%s]", m_friendly.c_str(),
                 error.c_str());
        return false;
    }
    const auto* mix = reinterpret_cast<const TWaveFormatEx*>(format);
    if (!m_resample.Init(log, *mix, rate)) {
        CWmAudioDevice::Release();
        return false;
    }
    if (!m_history.Init(log, conference, this, &CWmAudio_Play::DeviceWrite, rate, bufferMs, 20, 80)) {
        m_resample.Release();
        CWmAudioDevice::Release();
        return false;
    }
    m_writes = 0;
    m_deviceRate = mix->nSamplesPerSec;
    // An engine sample is two bytes. With a 48000 Hz mix of 8 bytes per frame and an engine rate
    // of 16000, this is 8 * 48000 / 32000 = 12 device bytes per engine byte, and 1.5 device frames
    // per engine byte below.
    m_deviceBytesPerEngineByte = double(mix->nBlockAlign) * m_deviceRate / (2.0 * rate);
    m_deviceFramesPerEngineByte = m_deviceRate / (2.0 * rate);
    m_running = true;
    return true;
}

// Moves playing to the named device at the same engine rate. The history is reset but stays
// initialised, so Write can go on being called after a failure; DeviceWrite then reports nothing
// written because m_running is still false.
bool CWmAudio_Play::Rebuild(const std::string& name, bool start)
{
    m_running = false;
    StopRender();
    CWmAudioDevice::Release();
    m_resample.Release();
    m_history.Reset();
    uint8_t guid[16];
    std::memcpy(guid, m_guid, 16);
    std::string error;
    if (!SelectEndpoint(guid, name, eRender, error)) {
        AudioLog(m_log, 2, "CWmAudio_Play::Init (Change device) - Could not initialize device [%s]",
                 error.c_str());
        CWmAudioDevice::Release();
        return false;
    }
    m_friendly = Narrow(GetFriendlyName());
    const tWAVEFORMATEX* format = nullptr;
    if (!PrepareRender(m_bufferMs, format, m_latency, error)) {
        CWmAudioDevice::Release();
        AudioLog(m_log, 2, "CWmAudio_Play::Play_prepare (Change device) for [%s] failed, reason [%s]",
                 m_friendly.c_str(), error.c_str());
        return false;
    }
    const auto* mix = reinterpret_cast<const TWaveFormatEx*>(format);
    if (!m_resample.Init(m_log, *mix, m_rate)) {
        CWmAudioDevice::Release();
        return false;
    }
    m_deviceRate = mix->nSamplesPerSec;
    m_deviceBytesPerEngineByte = double(mix->nBlockAlign) * m_deviceRate / (2.0 * m_rate);
    m_deviceFramesPerEngineByte = m_deviceRate / (2.0 * m_rate);
    m_writes = 0;
    if (start && !StartRender()) {
        AudioLog(m_log, 2, "CWmAudio_Play::Play_start (Change device) for [%s] failed", m_friendly.c_str());
        m_resample.Release();
        CWmAudioDevice::Release();
        return false;
    }
    // The stream already runs, so the count starts past the point where DeviceWrite would start
    // it; the next write makes it 3. With 0, the second write starts it.
    m_writes = start ? 2 : 0;
    m_running = true;
    return true;
}

bool CWmAudio_Play::ChangeDevice(const std::string& name)
{
    return Rebuild(name, true);
}

void CWmAudio_Play::Stop()
{
    m_running = false;
    StopRender();
    CWmAudioDevice::Release();
    m_history.Release();
    m_resample.Release();
    m_writes = 0;
    m_deviceRate = 0.0;
}

// Converts the device bytes still queued into engine bytes, rounded up: at 12 device bytes per
// engine byte, 7680 queued bytes are 640. Gives 0 while no stream is running.
int CWmAudio_Play::GetBufferedBytes()
{
    if (!m_running || m_deviceBytesPerEngineByte <= 0.0)
        return 0;
    return int(std::ceil(GetRenderPaddingBytes() / m_deviceBytesPerEngineByte));
}

int CWmAudio_Play::Write(const uint8_t* pcm, int bytes)
{
    if (!m_history.IsInit())
        return 0;
    // The whole frame is reported as taken even if the device took less; the shortfall is seen in
    // DeviceWrite, which passes it to the history.
    m_history.WriteFrame(pcm, bytes);
    return bytes;
}

int CWmAudio_Play::AcceptedBytes(int bytes, int written, int converted, double deviceBytesPerEngineByte)
{
    // Also covers a conversion that produced nothing: 0 of 0 counts as all accepted.
    if (written == converted)
        return bytes;
    // Signed: fewer device bytes were taken than offered.
    const int64_t missing =
        int64_t(std::floor(double(int64_t(written) - converted) / deviceBytesPerEngineByte));
    // Rounds up to an even count, a whole 16-bit sample. For 640 engine bytes with 3840 of 7680
    // device bytes taken at a ratio of 12, missing is -320, and 321 with the low bit cleared is
    // 320.
    int64_t accepted = (int64_t(bytes) + missing + 1) & ~int64_t(1);
    accepted = std::clamp<int64_t>(accepted, 0, bytes & ~1);
    return int(accepted);
}

uint32_t CWmAudio_Play::EngineBytesAt(uint64_t frames, double deviceFramesPerEngineByte)
{
    if (deviceFramesPerEngineByte <= 0.0)
        return 0;
    // At 1.5 frames per engine byte, 960 frames give 640; 962 give 641, which becomes 642. The
    // result is cut to 32 bits, so it starts again from 0 after 4 GB.
    const auto bytes = uint64_t(double(frames) / deviceFramesPerEngineByte);
    return uint32_t((bytes + 1) & ~uint64_t(1));
}

void CWmAudio_Play::DeviceWrite(void* owner, const uint8_t* data, int length, int& written, bool& underrun)
{
    auto* self = static_cast<CWmAudio_Play*>(owner);
    // Set first, so the early return reports that nothing was written.
    written = 0;
    underrun = false;
    if (!self->m_running)
        return;
    const uint8_t* out = nullptr;
    int converted = 0;
    self->m_resample.Process(self->m_deviceRate, reinterpret_cast<const int16_t*>(data), length / 2, out,
                             converted);
    int deviceWritten = 0;
    self->WriteRender(out, converted, deviceWritten, underrun);
    // Starts the stream once, on the second write after Init, so that playing begins with two
    // frames offered. It counts calls, whatever amount the device took.
    if (++self->m_writes == 2)
        self->StartRender();
    written = AcceptedBytes(length, deviceWritten, converted, self->m_deviceBytesPerEngineByte);
    if (written != length)
        AudioLogPlain(self->m_log, "Playout difference org=%u playedout=%u", unsigned(length),
                      unsigned(written));
}

uint64_t CWmAudio_Play::SoundingFrames(uint64_t clockFrames, uint64_t lead, uint64_t written)
{
    if (clockFrames == 0)
        return 0;
    // The inner max keeps the result from falling behind the clock when written is the smaller.
    // With clock 4800 and lead 1920, written 10000 gives 6720, written 5760 gives 5760 and written
    // 4000 gives 4800.
    return std::min(clockFrames + lead, std::max(clockFrames, written));
}

uint32_t CWmAudio_Play::GetLastSpeakerPlayOutPosition(uint64_t t)
{
    if (t == 0)
        t = Now100ns();
    // Starts at 0, which SoundingFrames passes through as no position.
    uint64_t frames = 0;
    GetRenderPositionAt(frames, t);
    // The echo canceller reads its reference here and can only model an echo
    // that comes after it. Wine's clock is what PulseAudio has played by its
    // own account, while a sink's monitor carries the sound as the sink takes
    // it, earlier: measured on the loop 1 to 20 ms (a tenth of the frames up
    // to 35 ms, on a loaded machine up to 55 ms), and neither the padding nor
    // the stream latency shows it. So the position leads the clock by 40 ms
    // (on Windows hardware, where the echo follows the clock, that costs 40 ms
    // of the filter's 256), and stays a frame short of what was written, so
    // that the frame read there is whole.
    const uint64_t written = FramesWritten();
    // One 20 ms frame, 960 at 48000 Hz. The test below keeps the unsigned subtraction from running
    // under 0 while less than a frame has been written.
    const auto frame = uint64_t(m_deviceRate / 50.0);
    frames = SoundingFrames(frames, uint64_t(kEchoLeadMs * m_deviceRate / 1000.0),
                            written > frame ? written - frame : 0);
    return EngineBytesAt(frames, m_deviceFramesPerEngineByte);
}

void CWmAudio_Play::OnDisconnected(int reason)
{
    if (const char* text = DisconnectText(reason))
        AudioLog(m_log, 0, text, m_friendly.c_str());
    if (reason == 2) {
        TDeviceEvent e{};
        e.code = 0;
        // The event is zeroed and at most 31 characters are copied, so the name is terminated. It
        // travels with the event to tell the rebuild which device to select.
        std::strncpy(e.name, m_friendly.c_str(), 31);
        m_events.Put(e);
    }
}

void CWmAudio_Play::EventThread()
{
    for (;;) {
        TDeviceEvent e{};
        if (m_events.Get(e, SYNCQ_INFINITE) != SYNCQ_DONE || m_eventStop)
            return;
        if (e.code != 0)
            continue;
        // Held across the whole rebuild, so that code working under the frame lock does not meet a
        // half-built stream. When the wait is given up the lock is not held, hence no unlock.
        if (m_frameLock && !m_frameLock->LockUnlessStopped(m_eventStop))
            return;
        // Restarts the stream at once, without waiting for two writes.
        ChangeDevice(e.name);
        ++m_rebuilds;
        if (m_frameLock)
            m_frameLock->Unlock();
    }
}
