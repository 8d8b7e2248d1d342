#pragma once
// The real sound devices of the voice engine: the wave API before Windows
// Vista, core audio from Vista on (or as asked). Devices are named by their
// wave-API numbers at the engine's interface and resolved to names at the
// moment of use. Every engine made with one factory shares the factory's
// audio-session GUID, so that the program's streams form one session whose
// volume the user's slider controls.
#include <cstdint>
#include <map>
#include <mutex>

#include "audio/MicTiming.h"
#include "voice/VoiceDevices.h"

class CQuvBase;

class CAudioDeviceFactory final : public IVoiceDeviceFactory
{
public:
    enum class EFamily
    {
        ByWindowsVersion,
        WaveApi,
        CoreAudio
    };

    explicit CAudioDeviceFactory(CQuvBase* log = nullptr, EFamily family = EFamily::ByWindowsVersion);

    bool CoreAudio() const { return m_core; }
    const uint8_t* SessionGuid() const { return m_guid; }
    IMicTimingStore& Timings() { return m_timings; }

    bool DeviceName(int kind, int deviceId, std::string& name) override;
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override;
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override;
    std::unique_ptr<IVoiceDtmfDetector> CreateDtmfDetector() override;
    bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& samples) override;
    void RegisterEngine(int speakerId, CQuvBase* log) override;
    void UnregisterEngine(int speakerId) override;
    int Registered(int speakerId);

private:
    CQuvBase* m_log;
    bool m_core;
    uint8_t m_guid[16] = {};
    CMicTimingMemory m_timings;
    std::mutex m_lock;
    std::map<int, int> m_registered;
};
