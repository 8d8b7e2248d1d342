#pragma once
// The real sound devices of the voice engine: the wave API before Windows
// Vista, core audio from Vista on (or as asked). Devices are named by their
// wave-API numbers at the engine's interface and resolved to names at the
// moment of use. Every engine made with a factory joins the program's one
// audio session (voice/AudioSession.h), whose volume the user's slider
// controls.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/MicTiming.h"
#include "audio/OutputMixer.h"
#include "voice/VoiceDevices.h"

class CDeviceConfiguration;
class CQuvBase;
class IMixerApi;

class CAudioDeviceFactory final : public IVoiceDeviceFactory
{
public:
    enum class EFamily
    {
        ByWindowsVersion,
        WaveApi,
        CoreAudio
    };

    // configuration: where the microphones' timing records are kept (they
    // stay in memory without one); it must outlive the factory. outputs: the
    // registry the engines count on (the process-wide one without).
    explicit CAudioDeviceFactory(CQuvBase* log = nullptr, EFamily family = EFamily::ByWindowsVersion,
                                 CDeviceConfiguration* configuration = nullptr,
                                 COutputDeviceRegistry* outputs = nullptr);

    bool CoreAudio() const { return m_core; }
    const uint8_t* SessionGuid() const { return m_guid; }
    IMicTimingStore& Timings() { return *m_store; }
    // The volume sliders then open devices in this factory's session, so
    // that they reach the streams of its engines.
    void InstallVolumeMaker() const;
    // The wave-API microphones made after this reach their card's mixer
    // through these calls (winmm's otherwise); the API must outlive them.
    void UseMixerApi(IMixerApi& mixers) { m_mixers = &mixers; }

    bool DeviceName(int kind, int deviceId, std::string& name) override;
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override;
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override;
    std::unique_ptr<IVoiceDtmfDetector> CreateDtmfDetector() override;
    // Engines made after this run the per-frame processing (echo control,
    // gain control, levels) or pass frames to the encoder as captured.
    void SetProcessing(bool on, bool agc = true)
    {
        m_processing = on;
        m_agc = agc;
    }
    std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() override;
    std::unique_ptr<IVoiceConfiguration> CreateConfiguration(CDeviceTable& devices) override;
    bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& samples) override;
    void RegisterEngine(int speakerId, CQuvBase* log) override;
    void UnregisterEngine(int speakerId) override;
    int Registered(int speakerId);

private:
    CQuvBase* m_log;
    bool m_core;
    bool m_processing = true;
    bool m_agc = true;
    IMixerApi* m_mixers = nullptr;
    uint8_t m_guid[16] = {};
    CMicTimingMemory m_timings;
    std::unique_ptr<IMicTimingStore> m_configured;
    IMicTimingStore* m_store;
    COutputDeviceRegistry& m_outputs;
    std::mutex m_lock;
    // Per speaker device, what each engine's registration counted on, so each
    // unregistration gives back exactly one of them.
    std::map<int, std::vector<TOutputRegistration>> m_registered;
};

// The program's sound devices for every engine of the run, installed once at
// start-up: the family by Windows version, one audio session whose volume the
// sliders control, each engine with its own device configuration (the text a
// call keeps in "VoiceEngine.xml").
void InstallVoiceDevices();
