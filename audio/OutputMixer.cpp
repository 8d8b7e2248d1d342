/*
 * Opens the speaker destination of an output device, saves its volumes and mutes, makes playback
 * audible, silences the microphone line, and puts the settings back on close. The registry drives
 * this by counting: the first registration on a device opens its mixer, and the last
 * unregistration destroys it, which restores the settings. Enumerate must have listed a device
 * before anyone can register on it. Values are read and written through Get and Set, which pass
 * over an inert or closed mixer and an absent line. The registry's mutex guards its maps and the
 * opening and closing of its mixers.
 */
#include "audio/OutputMixer.h"

#include <cstring>

#include "audio/AudioLog.h"

namespace {

constexpr int kMajor = 2;

// Ignores the case of ASCII letters, whatever the locale: "Wave Out" and "WAVE" pass, "Wav" is too
// short, and "PCM Wave" fails at its first letter.
bool BeginsWithWave(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (c != "wave"[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// --- CWaveOutMixer ---------------------------------------------------------------

void CWaveOutMixer::Fail()
{
    // Open calls this only before it has changed a setting, so nothing needs restoring. The zeroed
    // handle keeps a later Close from using a closed mixer.
    m_api.Close(m_mixer);
    m_mixer = 0;
}

// An inert mixer reports success without a handle, so callers need not tell the two cases apart.
// Otherwise the speaker line and its volume and mute controls are required, while a wave or
// microphone line that lacks either control is only marked absent.
bool CWaveOutMixer::Open(CQuvBase* log, uint32_t deviceId)
{
    m_log = log;
    if (m_inert) {
        return true;
    }
    // A mixer that is still open must give its settings back first, because the values saved below
    // replace the earlier ones.
    Close();
    if (m_api.OpenWaveOut(deviceId, m_mixer) != kMixerNoError) {
        m_mixer = 0;
        return false;
    }
    TMixerLine speakers;
    if (m_api.LineByType(m_mixer, kLineDstSpeakers, speakers) != kMixerNoError) {
        Fail();
        return false;
    }
    m_speaker = TLine{true, speakers.lineId};
    m_wave = TLine{};
    m_mic = TLine{};
    for (uint32_t source = 0; source < speakers.connections; ++source) {
        TMixerLine line;
        if (m_api.LineBySource(m_mixer, speakers.destination, source, line) != kMixerNoError) {
            Fail();
            return false;
        }
        // The last microphone source found is kept, but the first matching wave source, as a wave
        // line is taken only while none is present.
        if (line.componentType == kLineSrcMicrophone) {
            m_mic = TLine{true, line.lineId};
        } else if (line.componentType == kLineSrcWaveOut && BeginsWithWave(line.shortName) &&
                   !m_wave.present) {
            m_wave = TLine{true, line.lineId};
        }
    }
    TMixerControl control;
    if (m_api.ControlByType(m_mixer, m_speaker.lineId, kControlVolume, control) != kMixerNoError) {
        Fail();
        return false;
    }
    m_speaker.volume = control.controlId;
    if (m_api.ControlByType(m_mixer, m_speaker.lineId, kControlMute, control) != kMixerNoError) {
        Fail();
        return false;
    }
    m_speaker.mute = control.controlId;
    for (TLine* line : {&m_wave, &m_mic}) {
        if (!line->present) {
            continue;
        }
        if (m_api.ControlByType(m_mixer, line->lineId, kControlVolume, control) != kMixerNoError) {
            line->present = false;
            continue;
        }
        line->volume = control.controlId;
        if (m_api.ControlByType(m_mixer, line->lineId, kControlMute, control) != kMixerNoError) {
            line->present = false;
            continue;
        }
        line->mute = control.controlId;
    }
    // These reads must come before the first change below, since Close writes the values back. An
    // absent line reads as 0 and unmuted, and Set ignores it later.
    m_savedMain = GetMainVolume();
    m_savedWave = GetWaveVolume();
    m_savedMic = GetMicVolume();
    m_savedMainMute = IsMainMuted();
    m_savedWaveMute = IsWaveMuted();
    m_savedMicMute = IsMicMuted();

    // Only a level below 10 counts as inaudible. A wave volume of 9 goes to 65535 and Close
    // returns it to 9; a volume of 10 stays, and Close does not write the wave volume at all.
    m_raisedWave = m_wave.present && GetWaveVolume() < 10;
    if (m_raisedWave) {
        SetWaveVolume(65535);
    }
    SetWaveMute(false);
    SetMicMute(true);
    SetMicVolume(0);
    SetMainMute(false);
    m_raisedMain = m_savedMain < 10;
    if (m_raisedMain) {
        SetMainVolume(40000);
    }
    m_monitor = false;
    return true;
}

// Runs from the destructor and at the start of Open too, so repeated calls must do no harm: the
// zeroed handle makes the next one return at once. Set needs the handle, so the mixer itself is
// closed last.
void CWaveOutMixer::Close()
{
    if (m_inert || m_mixer == 0) {
        return;
    }
    SetMicVolume(m_savedMic);
    SetMainMute(m_savedMainMute);
    SetWaveMute(m_savedWaveMute);
    SetMicMute(m_savedMicMute);
    // Volumes raised from almost nothing are the user's again too.
    if (m_raisedMain) {
        SetMainVolume(m_savedMain);
    }
    if (m_raisedWave) {
        SetWaveVolume(m_savedWave);
    }
    m_raisedMain = m_raisedWave = false;
    m_api.Close(m_mixer);
    m_mixer = 0;
}

// The flag picks the line's mute or volume control, and the first value is returned. A failure, an
// empty answer and an absent line all give 0, which callers read as volume zero or as unmuted.
uint32_t CWaveOutMixer::Get(const TLine& line, bool mute, const char* operation, const char* what)
{
    if (!Usable(line)) {
        return 0;
    }
    std::vector<uint32_t> values;
    const uint32_t error = m_api.GetValues(m_mixer, mute ? line.mute : line.volume, 0, values);
    if (error != kMixerNoError || values.empty()) {
        if (m_log) {
            AudioLog(m_log, kMajor, "CVoiceEngine::CWaveOutMixer::%s - Error %d getting %s", operation,
                     int(error), what);
        }
        return 0;
    }
    return values[0];
}

void CWaveOutMixer::Set(const TLine& line, bool mute, uint32_t value, const char* operation, const char* what)
{
    if (!Usable(line)) {
        return;
    }
    const uint32_t error = m_api.SetValues(m_mixer, mute ? line.mute : line.volume, 0, {value});
    if (error != kMixerNoError && m_log) {
        AudioLog(m_log, kMajor, "CVoiceEngine::CWaveOutMixer::%s - Error %d setting %s", operation,
                 int(error), what);
    }
}

uint32_t CWaveOutMixer::GetMainVolume()
{
    return Get(m_speaker, false, "GetMainVolume", "volume");
}
void CWaveOutMixer::SetMainVolume(uint32_t value)
{
    Set(m_speaker, false, value, "SetMainVolume", "volume");
}
bool CWaveOutMixer::IsMainMuted()
{
    return Get(m_speaker, true, "IsMainMuted", "mute status") == 1;
}
void CWaveOutMixer::SetMainMute(bool mute)
{
    Set(m_speaker, true, mute ? 1 : 0, "SetMainMute", "mute status");
}
uint32_t CWaveOutMixer::GetWaveVolume()
{
    return Get(m_wave, false, "GetWaveVolume", "volume");
}
void CWaveOutMixer::SetWaveVolume(uint32_t value)
{
    Set(m_wave, false, value, "SetWaveVolume", "volume");
}
bool CWaveOutMixer::IsWaveMuted()
{
    return Get(m_wave, true, "IsWaveMuted", "mute status") == 1;
}
void CWaveOutMixer::SetWaveMute(bool mute)
{
    Set(m_wave, true, mute ? 1 : 0, "SetWaveMute", "mute status");
}
uint32_t CWaveOutMixer::GetMicVolume()
{
    return Get(m_mic, false, "GetMicVolume", "volume");
}
void CWaveOutMixer::SetMicVolume(uint32_t value)
{
    Set(m_mic, false, value, "SetMicVolume", "volume");
}
bool CWaveOutMixer::IsMicMuted()
{
    return Get(m_mic, true, "IsMicMuted", "mute status") == 1;
}
void CWaveOutMixer::SetMicMute(bool mute)
{
    Set(m_mic, true, mute ? 1 : 0, "SetMicMute", "mute status");
}

void CWaveOutMixer::SetMicMonitor(bool on)
{
    // A repeated request changes nothing. Switching off only mutes the line and leaves its volume
    // at 65000; Close brings back the saved volume.
    if (on == m_monitor) {
        return;
    }
    if (on) {
        SetMicMute(false);
        SetMicVolume(65000);
    } else {
        SetMicMute(true);
    }
    m_monitor = on;
}

void CWaveOutMixer::SetVolume(uint32_t value)
{
    if (!m_inert) {
        // Only the low 16 bits count: 0x80004000 sets 0x4000, which is 16384.
        SetMainVolume(value & 0xFFFF);
    }
}

// --- COutputDeviceRegistry -------------------------------------------------------

TOutputRegistration COutputDeviceRegistry::Register(uint32_t deviceId, CQuvBase* log)
{
    // An unknown device or a failed open gives an empty registration and leaves the count alone,
    // and Unregister ignores such a registration. The mixer keeps the log of the user who opened
    // it; those of later users are not passed on.
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(deviceId);
    if (found == m_entries.end()) {
        return {};
    }
    TEntry& entry = found->second;
    if (entry.users == 0) {
        auto mixer = std::make_unique<CWaveOutMixer>(m_api, m_inert);
        if (!mixer->Open(log, deviceId)) {
            return {};
        }
        entry.mixer = std::move(mixer);
    }
    ++entry.users;
    return {deviceId, entry.identity};
}

void COutputDeviceRegistry::Unregister(const TOutputRegistration& registration)
{
    if (!registration) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // The search goes by identity because the entry may sit under another number by now. If no
    // entry matches, no count changes.
    for (auto& [id, entry] : m_entries) {
        if (entry.identity != registration.entry) {
            continue;
        }
        if (entry.users == 1) {
            entry.mixer.reset();
            entry.users = 0;
        } else if (entry.users > 1) {
            --entry.users;
        }
        return;
    }
}

void COutputDeviceRegistry::Enumerate(const std::vector<std::pair<std::string, uint32_t>>& devices)
{
    // Of two devices of one name the higher-numbered one stands for it.
    std::map<std::string, uint32_t> present;
    for (const auto& [name, id] : devices) {
        present[name] = id;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Entries move to their new numbers with count and open mixer intact. Say a headset with two
    // users at 1 is now at 0: m_names leads to old entry 1, which becomes entry 0 with the same
    // identity and both users.
    std::map<uint32_t, TEntry> old = std::move(m_entries);
    m_entries.clear();
    for (const auto& [name, id] : present) {
        auto known = m_names.find(name);
        auto moved = known == m_names.end() ? old.end() : old.find(known->second);
        if (moved != old.end()) {
            m_entries[id] = std::move(moved->second);
            old.erase(moved);
        } else {
            TEntry fresh;
            fresh.identity = m_nextIdentity++;
            m_entries[id] = std::move(fresh);
        }
        m_names[name] = id;
    }
    // A name left behind would point at a number that another device can take. If a vanished "A"
    // kept 2 and "B" then got 2, the return of "A" would claim the entry and users of "B".
    for (auto it = m_names.begin(); it != m_names.end();) {
        it = present.count(it->first) ? std::next(it) : m_names.erase(it);
    }
    // Devices that went away: their mixers close with `old`.
}

int COutputDeviceRegistry::Users(uint32_t deviceId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(deviceId);
    return found == m_entries.end() ? -1 : found->second.users;
}

// The pointer is good only until the entry's last user leaves or an Enumerate finds the device
// gone, since the lock is released on return.
CWaveOutMixer* COutputDeviceRegistry::Mixer(uint32_t deviceId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(deviceId);
    return found == m_entries.end() ? nullptr : found->second.mixer.get();
}
