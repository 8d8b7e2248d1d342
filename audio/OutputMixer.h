#pragma once
// The mixer of an output device while the program plays on it (a call, the
// ring), before Windows Vista: the main and wave lines must be audible and
// the microphone must not be played back on the speakers. What the mixer
// changes is given back when the last user of the device stops. On Vista and
// later the mixer is inert: the session volume is used instead.
//
// The registry counts the users of each output device and owns one mixer per
// device in use. It follows devices across renumbering by name; a user's
// registration names the entry it counted on, so an unregistration made after
// its device went away touches no other device's entry.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/MixerApi.h"
#include "voice/EngineLog.h"

class CWaveOutMixer
{
public:
    CWaveOutMixer(IMixerApi& api, bool inert) : m_api(api), m_inert(inert) {}
    CWaveOutMixer(const CWaveOutMixer&) = delete;
    CWaveOutMixer& operator=(const CWaveOutMixer&) = delete;
    ~CWaveOutMixer() { Close(); }

    bool Open(CQuvBase* log, uint32_t deviceId);
    void Close();
    bool IsOpen() const { return m_mixer != 0; }

    uint32_t GetMainVolume();
    void SetMainVolume(uint32_t value);
    bool IsMainMuted();
    void SetMainMute(bool mute);
    uint32_t GetWaveVolume();
    void SetWaveVolume(uint32_t value);
    bool IsWaveMuted();
    void SetWaveMute(bool mute);
    uint32_t GetMicVolume();
    void SetMicVolume(uint32_t value);
    bool IsMicMuted();
    void SetMicMute(bool mute);
    // The microphone played on the speakers (on: unmuted at 65000).
    void SetMicMonitor(bool on);
    bool IsMicMonitor() const { return m_monitor; }
    void SetVolume(uint32_t value);

private:
    struct TLine
    {
        bool present = false;
        uint32_t lineId = 0;
        uint32_t volume = 0;
        uint32_t mute = 0;
    };
    uint32_t Get(const TLine& line, bool mute, const char* operation, const char* what);
    void Set(const TLine& line, bool mute, uint32_t value, const char* operation, const char* what);
    bool Usable(const TLine& line) const { return !m_inert && m_mixer != 0 && line.present; }
    void Fail();

    IMixerApi& m_api;
    bool m_inert;
    CQuvBase* m_log = nullptr;
    IMixerApi::Handle m_mixer = 0;
    TLine m_speaker, m_wave, m_mic;
    uint32_t m_savedMain = 0, m_savedWave = 0, m_savedMic = 0;
    bool m_savedMainMute = false, m_savedWaveMute = false, m_savedMicMute = false;
    bool m_raisedMain = false, m_raisedWave = false;
    bool m_monitor = false;
};

// What a registration counted on: the device number it was made with and
// the entry, which keeps its identity when the device is renumbered.
struct TOutputRegistration
{
    uint32_t deviceId = 0;
    uint64_t entry = 0; // 0: nothing was counted
    explicit operator bool() const { return entry != 0; }
};

class COutputDeviceRegistry
{
public:
    COutputDeviceRegistry(IMixerApi& api, bool inert) : m_api(api), m_inert(inert) {}

    TOutputRegistration Register(uint32_t deviceId, CQuvBase* log);
    void Unregister(const TOutputRegistration& registration);
    // The output devices present now: (product name, device number) in number order.
    void Enumerate(const std::vector<std::pair<std::string, uint32_t>>& devices);

    // Tests: the users counted on the device's entry (-1 without an entry) and its mixer.
    int Users(uint32_t deviceId);
    CWaveOutMixer* Mixer(uint32_t deviceId);

private:
    struct TEntry
    {
        uint64_t identity = 0;
        int users = 0;
        std::unique_ptr<CWaveOutMixer> mixer;
    };

    IMixerApi& m_api;
    bool m_inert;
    std::mutex m_lock;
    std::map<std::string, uint32_t> m_names;
    std::map<uint32_t, TEntry> m_entries;
    uint64_t m_nextIdentity = 1;
};

#ifdef _WIN32
// The process-wide registry on the system's mixers.
COutputDeviceRegistry& VoiceEngineOutputs();
TOutputRegistration RegisterVoiceEngine(uint32_t deviceId, CQuvBase* log);
void UnregisterVoiceEngine(const TOutputRegistration& registration);
void EnumerateWaveOutDevices();
#endif
