/*
 * Turns the engine's device interfaces into concrete Windows audio objects. The factory picks the
 * wave or core audio family once, when constructed, and each adapter it makes forwards calls to
 * the device object it owns. Captured frames and sound events come back from the device through
 * two plain callbacks that cast their context to the capture sink. Core audio adapters keep a
 * pointer to the factory's session GUID and wave microphones one to its timing store, so the
 * factory has to outlive what it creates. Engine registrations are kept per speaker number under a
 * lock, so that each can be given back later.
 */
#include "audio/AudioDeviceFactory.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/AudioDeviceList.h"
#include "audio/DtmfDetector.h"
#include "audio/EngineProcessing.h"
#include "audio/AudioPlatform.h"
#include "audio/CoreAudioVolume.h"
#include "audio/DeviceConfiguration.h"
#include "audio/MixerApi.h"
#include "audio/WaveMicrophone.h"
#include "audio/WaveOut.h"
#include "audio/WmAudio.h"
#include "voice/AudioSession.h"
#include "voice/EngineLock.h"

namespace {

constexpr int kWaveBuffers = 50;
// Both speaker families are opened with this buffer length.
constexpr int kBufferMs = 3000;

// The context must be exactly the IVoiceCaptureSink pointer given to Init, because a void pointer
// may only be cast back to the type it came from.
void ToSink(void* context, int16_t* samples, int bytes, uint64_t time, bool inserted)
{
    static_cast<IVoiceCaptureSink*>(context)->ProcessCapturedFrame(samples, bytes, time, inserted);
}

// A null configuration, or one of another class, gives null; the dynamic_cast covers both cases.
IMicTimingStore* TimingsOf(IVoiceConfiguration* configuration)
{
    auto* own = dynamic_cast<CEngineDeviceConfiguration*>(configuration);
    return own ? &own->Timings() : nullptr;
}

void SoundToSink(void* context, int event, uint32_t cookie)
{
    static_cast<IVoiceCaptureSink*>(context)->ProcessSoundEvent(event, int(cookie));
}

// Shared by both microphone families: the captureless lambda passed as add casts device back to
// the concrete type, so device must be the address of that same type. The count is in mono samples
// and is doubled to bytes, so 160 samples become 320 bytes; widening to unsigned first keeps the
// largest int count from overflowing. Null samples or a count or rate of zero or less give 0
// without touching the device.
int Insert(bool (*add)(void*, const uint8_t*, uint32_t, const TWaveFormatEx&, bool, uint32_t), void* device,
           const int16_t* samples, int count, int rate, int loop, int cookie)
{
    if (!samples || count <= 0 || rate <= 0)
        return 0;
    const TWaveFormatEx format = MakePcmFormat(1, rate, 16);
    return add(device, reinterpret_cast<const uint8_t*>(samples), uint32_t(count) * 2, format, loop != 0,
               uint32_t(cookie))
               ? 1
               : 0;
}

class CWaveMicAdapter final : public IVoiceMicrophone
{
public:
    CWaveMicAdapter(CQuvBase* log, IMicTimingStore* timings, IMixerApi& mixers)
        : m_log(log), m_timings(timings), m_mic(mixers)
    {
    }
    // Has to come before Init, which hands the store to the device. A configuration without
    // timings of its own leaves the factory's store in use.
    void UseConfiguration(IVoiceConfiguration* configuration) override
    {
        if (IMicTimingStore* timings = TimingsOf(configuration))
            m_timings = timings;
    }
    bool GetCaptureRatio(double& ratio) override { return m_mic.GetRateRatio(ratio); }
    // The gain control's level and boost go to the device's mixer.
    void SetLevel(int level) override { m_mic.SetLevel(level); }
    void SetBoost(bool on) override { m_mic.SetBoost(on); }
    bool HasBoost() override { return m_mic.HasBoost(); }
    bool Init(IEngineLock* lock, int frameBytes, int rate, int deviceId, IVoiceCaptureSink* sink) override
    {
        return m_mic.Init(m_log, lock, frameBytes, rate, kWaveBuffers, deviceId, m_enforce, m_timings, sink,
                          &ToSink, &SoundToSink);
    }
    // Takes effect at the next Init, which passes the flag on; a microphone already opened is not
    // told.
    void UseEnforce(bool on) override { m_enforce = on; }
    bool Start() override { return m_mic.StartSampling(); }
    bool IsRunning() override { return m_mic.IsRunning(); }
    void Stop() override { m_mic.Stop(); }
    void SetSpeakerMute(bool on) override { m_mic.SetMute(on); }
    bool GetSpeakerMute() override { return m_mic.IsMuted(); }
    // The last two arguments are the loop flag and the cookie; the cookie comes back through
    // SoundToSink with the sound's events.
    int InsertSound(const int16_t* samples, int count, int rate, int a, int b) override
    {
        return Insert([](void* d, const uint8_t* p, uint32_t n, const TWaveFormatEx& f, bool r,
                         uint32_t c) { return static_cast<CMicrophone*>(d)->InsertSound(p, n, f, r, c); },
                      &m_mic, samples, count, rate, a, b);
    }
    int StopSound() override
    {
        m_mic.StopSounds();
        return 1;
    }

private:
    CQuvBase* m_log;
    IMicTimingStore* m_timings;
    bool m_enforce = false;
    CMicrophone m_mic;
};

class CCoreMicAdapter final : public IVoiceMicrophone
{
public:
    CCoreMicAdapter(CQuvBase* log, const uint8_t* guid) : m_log(log), m_guid(guid) {}
    bool GetCaptureRatio(double& ratio) override
    {
        double measured = 0.0, nominal = 0.0;
        // A nominal rate of zero is refused before the division, and ratio then keeps its old
        // value. As an example, 48010 measured against 48000 nominal gives about 1.0002.
        if (!m_mic.GetCaptureRate(measured, nominal) || nominal <= 0.0)
            return false;
        ratio = measured / nominal;
        return true;
    }
    // The clamp has to precede the narrowing: 70000 would otherwise wrap to 4464, and -1 would
    // become 65535, the top of the range.
    void SetLevel(int level) override { m_mic.SetVolume(uint16_t(std::clamp(level, 0, 65535))); }
    bool Init(IEngineLock* lock, int frameBytes, int rate, int deviceId, IVoiceCaptureSink* sink) override
    {
        // Core audio is opened by name, so the number is resolved against the devices present now.
        // An unknown number gives an empty name, and Init fails without trying to open anything.
        const std::string name = CAudioDevice::GetDeviceName(1, uint32_t(deviceId));
        return !name.empty() && m_mic.Init(m_log, lock, m_guid, frameBytes, rate, name, m_enforce, sink,
                                           &ToSink, &SoundToSink);
    }
    void UseEnforce(bool on) override { m_enforce = on; }
    bool Start() override { return m_mic.Start(); }
    bool IsRunning() override { return m_mic.IsRunning(); }
    void Stop() override { m_mic.Stop(); }
    void SetSpeakerMute(bool on) override { m_mic.SetMute(on); }
    bool GetSpeakerMute() override { return m_mic.IsMuted(); }
    int InsertSound(const int16_t* samples, int count, int rate, int a, int b) override
    {
        return Insert([](void* d, const uint8_t* p, uint32_t n, const TWaveFormatEx& f, bool r,
                         uint32_t c) { return static_cast<CWmAudio_Record*>(d)->InsertSound(p, n, f, r, c); },
                      &m_mic, samples, count, rate, a, b);
    }
    int StopSound() override
    {
        m_mic.StopSounds();
        return 1;
    }

private:
    CQuvBase* m_log;
    const uint8_t* m_guid;
    bool m_enforce = false;
    CWmAudio_Record m_mic;
};

// The transport serialises its speaker calls; the adapter's own lock also
// keeps them apart from a stream rebuild on the device's event thread. What
// both device families answer alike is here; opening, the play position and
// the rate are each family's own.
template <class TSpeaker> class CLockedSpeakerAdapter : public IVoiceSpeaker
{
public:
    void Stop() override
    {
        std::scoped_lock l(m_lock);
        m_speaker.Stop();
    }
    void SetRunning(bool on) override { m_speaker.SetMute(on); }
    bool GetRunning() override { return m_speaker.IsMuted(); }
    int GetBufferedBytes() override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.GetBufferedBytes();
    }
    int Write(const uint8_t* pcm, int bytes) override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.Write(pcm, bytes);
    }
    int GetMinimumBufferMs() override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.GetLatency();
    }
    const int16_t* GetPlayedFrame(uint32_t position, bool mix, bool& beyond, bool& underrunEnded) override
    {
        std::scoped_lock l(m_lock);
        return mix ? m_speaker.GetLastSpeakerFrameMix(position, beyond, underrunEnded)
                   : m_speaker.GetLastSpeakerFrame(position, beyond, underrunEnded);
    }

protected:
    // Declared before the speaker so that it is destroyed after it; the core audio speaker is
    // given this lock's address at Init.
    CEngineLock m_lock;
    TSpeaker m_speaker;
};

class CWaveSpeakerAdapter final : public CLockedSpeakerAdapter<CSpeaker_waveout>
{
public:
    explicit CWaveSpeakerAdapter(CQuvBase* log) : m_log(log) {}
    bool Init(int rate, int frameBytes, int deviceId) override
    {
        // Unlike the core audio speaker, this one is opened by number, and the name is passed
        // along even when it is empty.
        std::scoped_lock l(m_lock);
        return m_speaker.Init(m_log, nullptr, frameBytes, rate, kBufferMs, deviceId,
                              CAudioDevice::GetDeviceName(2, uint32_t(deviceId)));
    }
    uint32_t GetPlayoutPosition(uint64_t captureTime) override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.GetPlayOutPosition(captureTime);
    }
    bool GetRenderRatio(double& ratio) override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.GetRateRatio(ratio);
    }

private:
    CQuvBase* m_log;
};

class CCoreSpeakerAdapter final : public CLockedSpeakerAdapter<CWmAudio_Play>
{
public:
    CCoreSpeakerAdapter(CQuvBase* log, const uint8_t* guid) : m_log(log), m_guid(guid) {}
    // The frame size is ignored here, since the core audio stream is not told about it.
    bool Init(int rate, int, int deviceId) override
    {
        std::scoped_lock l(m_lock);
        const std::string name = CAudioDevice::GetDeviceName(2, uint32_t(deviceId));
        return !name.empty() && m_speaker.Init(m_log, &m_lock, nullptr, m_guid, rate, kBufferMs, name);
    }
    uint32_t GetPlayoutPosition(uint64_t captureTime) override
    {
        std::scoped_lock l(m_lock);
        return m_speaker.GetLastSpeakerPlayOutPosition(captureTime);
    }
    bool GetRenderRatio(double& ratio) override
    {
        std::scoped_lock l(m_lock);
        double measured = 0.0, nominal = 0.0;
        // As for the microphone, a failed measurement or a zero nominal rate leaves ratio
        // untouched.
        if (!m_speaker.GetRenderRate(measured, nominal) || nominal <= 0.0)
            return false;
        ratio = measured / nominal;
        return true;
    }

private:
    CQuvBase* m_log;
    const uint8_t* m_guid;
};

class CDtmfAdapter final : public IVoiceDtmfDetector
{
public:
    explicit CDtmfAdapter(CQuvBase* log) : m_log(log) {}
    bool Init(int samplesPerFrame, int rate) override
    {
        m_samples = samplesPerFrame;
        return m_detector.Init(m_log, samplesPerFrame, rate);
    }
    bool Detect(const int16_t* frame, int samples, char& digit) override
    {
        // Process takes no length, so a frame of any size other than the one given to Init is
        // turned away here, with digit left unchanged.
        return samples == m_samples && m_detector.Process(frame, digit);
    }
    void Stop() override { m_detector.Release(); }

private:
    CQuvBase* m_log;
    int m_samples = 0;
    CDtmfDetector m_detector;
};

} // namespace

// Without a configuration the timing store is the factory's own memory. The initialisers rely on
// the member order in the class: m_timings and m_configured must exist before m_store points at
// one of them.
CAudioDeviceFactory::CAudioDeviceFactory(CQuvBase* log, EFamily family, CDeviceConfiguration* configuration,
                                         COutputDeviceRegistry* outputs)
    : m_log(log),
      m_core(family == EFamily::CoreAudio || (family == EFamily::ByWindowsVersion && AudioIsVistaOrLater())),
      m_configured(configuration ? std::make_unique<CConfiguredMicTimings>(*configuration) : nullptr),
      m_store(m_configured ? m_configured.get() : &m_timings),
      m_outputs(outputs ? *outputs : VoiceEngineOutputs())
{
    std::memcpy(m_guid, kProgramAudioSession, sizeof m_guid);
}

// Kinds are 1 for microphones and 2 for speakers. Negative numbers are refused first, because the
// unsigned cast would turn them into large ids, of which the lookup compares just the low 16 bits.
bool CAudioDeviceFactory::DeviceName(int kind, int deviceId, std::string& name)
{
    if (deviceId < 0 || (kind != 1 && kind != 2))
        return false;
    name = CAudioDevice::GetDeviceName(kind, uint32_t(deviceId));
    return !name.empty();
}

std::unique_ptr<IVoiceMicrophone> CAudioDeviceFactory::CreateMicrophone()
{
    if (m_core)
        return std::make_unique<CCoreMicAdapter>(m_log, m_guid);
    // The mixer API is chosen at creation, so a later UseMixerApi does not reach microphones that
    // already exist.
    return std::make_unique<CWaveMicAdapter>(m_log, m_store, m_mixers ? *m_mixers : SystemMixerApi());
}

std::unique_ptr<IVoiceSpeaker> CAudioDeviceFactory::CreateSpeaker()
{
    if (m_core)
        return std::make_unique<CCoreSpeakerAdapter>(m_log, m_guid);
    return std::make_unique<CWaveSpeakerAdapter>(m_log);
}

// A null result means that processing is switched off, not that creation failed. The gain control
// setting is read here, so later changes affect new engines alone.
std::unique_ptr<IVoiceFrameProcessing> CAudioDeviceFactory::CreateProcessing()
{
    if (!m_processing)
        return nullptr;
    return std::make_unique<CEngineProcessing>(m_agc);
}

std::unique_ptr<IVoiceConfiguration> CAudioDeviceFactory::CreateConfiguration(CDeviceTable& devices)
{
    // This is the class TimingsOf looks for, so a wave microphone given this configuration
    // switches to its timing store.
    return std::make_unique<CEngineDeviceConfiguration>(devices);
}

std::unique_ptr<IVoiceDtmfDetector> CAudioDeviceFactory::CreateDtmfDetector()
{
    return std::make_unique<CDtmfAdapter>(m_log);
}

bool CAudioDeviceFactory::MakeDtmfTone(char digit, int rate, std::vector<int16_t>& samples)
{
    CDspArray<int16_t> tone;
    int count = 0;
    if (!GenerateDtmfTone(digit, rate, tone, count))
        return false;
    // The copy goes by the generator's count and not by the size of the tone buffer. On failure
    // the caller's samples stay as they were.
    samples.assign(tone.data(), tone.data() + count);
    return true;
}

void CAudioDeviceFactory::RegisterEngine(int speakerId, CQuvBase* log)
{
    // The registry knows devices by name; learn the present numbering first.
    if (&m_outputs == &VoiceEngineOutputs())
        EnumerateWaveOutDevices();
    // A negative speaker number registers nothing, yet its empty registration is still stored so
    // that the matching UnregisterEngine finds its partner. The registry is called before m_lock
    // is taken.
    const TOutputRegistration registration =
        speakerId >= 0 ? m_outputs.Register(uint32_t(speakerId), log) : TOutputRegistration{};
    std::scoped_lock l(m_lock);
    m_registered[speakerId].push_back(registration);
}

void CAudioDeviceFactory::UnregisterEngine(int speakerId)
{
    TOutputRegistration registration;
    {
        std::scoped_lock l(m_lock);
        // An unregistration without its registration gives nothing back.
        auto it = m_registered.find(speakerId);
        if (it == m_registered.end())
            return;
        // The latest registration for this number is returned first. Each carries what it counted
        // on at the time, so a number that has since moved to another device does not matter.
        registration = it->second.back();
        it->second.pop_back();
        // Dropping the emptied entry keeps back() above valid whenever the key is found.
        if (it->second.empty())
            m_registered.erase(it);
    }
    // Empty registrations, from negative speaker numbers, are skipped. The registry is called with
    // m_lock already released, as in RegisterEngine.
    if (registration)
        m_outputs.Unregister(registration);
}

// Counts the stored registrations, including empty ones.
int CAudioDeviceFactory::Registered(int speakerId)
{
    std::scoped_lock l(m_lock);
    const auto it = m_registered.find(speakerId);
    return it == m_registered.end() ? 0 : int(it->second.size());
}

void CAudioDeviceFactory::InstallVolumeMaker() const
{
    InstallAudioImplementerMaker(m_guid);
}

void InstallVoiceDevices()
{
    // The static object lives until the program ends, as the installed pointer needs; a second
    // call installs the same factory again.
    static CAudioDeviceFactory factory;
    SetVoiceDeviceFactory(&factory);
    factory.InstallVolumeMaker();
}
