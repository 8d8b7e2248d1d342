/*
 * Finds the microphone's controls on the mixer behind a wave-in device, makes the microphone the
 * recorded source and puts the settings back at the end. Open picks a search by the shape of the
 * destination line, and the searches fill in control ids, where -1 means not found.
 * EnforceMicrophone saves the level and moves the selector; Close undoes that, then gives back the
 * values Change recorded. The later calls test the handle and the ids first, so they do nothing on
 * a closed mixer or for a control that was not found.
 */
#include "audio/MicrophoneMixer.h"

#include <algorithm>

#include "audio/AudioLog.h"

namespace {

// Levels for AudioLog: kMajor goes with failed AGC and mute accesses, kMinor with those of level,
// boost and selector.
constexpr int kMinor = 1;
constexpr int kMajor = 2;

// Touches a to z only, so the result does not depend on the locale and other bytes stay as they
// are.
std::string Upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return s;
}

bool SameStart(const std::string& a, const std::string& b, size_t n)
{
    // A text shorter than n matches nothing, not even an equal one; empty names therefore never
    // pass for a microphone.
    if (a.size() < n || b.size() < n) {
        return false;
    }
    return Upper(a.substr(0, n)) == Upper(b.substr(0, n));
}

bool BeginsWithMic(const std::string& text)
{
    return SameStart(text, "Mic", 3);
}

} // namespace

// Callers must look at ok: the 0 returned on failure is also a valid level or switch state. An
// answer without values counts as a failure.
uint32_t CWaveInMixer::Read(uint32_t controlId, bool& ok)
{
    std::vector<uint32_t> values;
    m_lastError = m_api.GetValues(m_mixer, controlId, 0, values);
    ok = m_lastError == kMixerNoError && !values.empty();
    return ok ? values[0] : 0;
}

bool CWaveInMixer::Write(uint32_t controlId, uint32_t value)
{
    m_lastError = m_api.SetValues(m_mixer, controlId, 0, {value});
    return m_lastError == kMixerNoError;
}

// Writes a value that ReleaseHandle will later give back. Should the old value not be readable,
// the write still goes ahead but nothing is recorded for it.
bool CWaveInMixer::Change(uint32_t controlId, uint32_t value)
{
    bool ok = false;
    const uint32_t before = Read(controlId, ok);
    if (!Write(controlId, value)) {
        return false;
    }
    const bool known =
        std::any_of(m_changed.begin(), m_changed.end(), [&](const auto& c) { return c.first == controlId; });
    // Only the first change of a control is recorded: one at 20000 set to 65535 and then to 0 is
    // still given back as 20000.
    if (ok && !known) {
        m_changed.emplace_back(controlId, before);
    }
    return true;
}

// The old values must be written while the handle is open. Clearing m_mixer afterwards is what
// turns the later level, mute and boost calls into no-ops.
void CWaveInMixer::ReleaseHandle()
{
    // Given back in the reverse order of the changes.
    for (auto it = m_changed.rbegin(); it != m_changed.rend(); ++it) {
        Write(it->first, it->second);
    }
    m_changed.clear();
    m_api.Close(m_mixer);
    m_mixer = 0;
}

bool CWaveInMixer::Open(CQuvBase* log, uintptr_t waveIn)
{
    m_log = log;
    // Gives back an earlier mixer's settings while the ids still belong to it; they are reset only
    // after this.
    Close();
    m_noSelector = false;
    m_initialItem = m_micItem = m_currentItem = -1;
    m_micVolume = m_currentVolume = m_micMute = m_boost = -1;
    if (m_api.OpenWaveIn(waveIn, m_mixer) != kMixerNoError) {
        m_mixer = 0;
        return false;
    }
    AudioLogPlain(m_log, "Mic mixer open success");
    std::string product;
    // Only the success of the call matters; the product name is not used.
    if (m_api.Caps(m_mixer, product) != kMixerNoError) {
        ReleaseHandle();
        return false;
    }
    AudioLogPlain(m_log, "Mic mixer get caps success connections");
    TMixerLine destination;
    if (m_api.LineByType(m_mixer, kLineDstWaveIn, destination) != kMixerNoError) {
        ReleaseHandle();
        return false;
    }
    AudioLogPlain(m_log, "Mic mixer has %d connections and %d controls", int(destination.connections),
                  int(destination.controls));
    bool found = false;
    // Two or more connections mean there is a source to select. With fewer, a destination without
    // controls of its own sends the search to the microphone line, and one with controls is
    // searched itself. NoSelectorSearch runs only when the search before it has failed.
    if (destination.connections >= 2) {
        AudioLogPlain(m_log, "Mic mixer has multilevel hierarchy");
        found = MultilevelSearch(destination) || NoSelectorSearch();
    } else if (destination.controls == 0) {
        AudioLogPlain(m_log, "Mic mixer has singlelevel hierarchy");
        found = SingleLevelSearch();
    } else {
        AudioLogPlain(m_log, "Mic mixer has no hierarchy");
        found = RootLevelSearch(destination) || NoSelectorSearch();
    }
    // Releasing also takes back what a failed search did through Change, such as an AGC switched
    // off.
    if (!found) {
        ReleaseHandle();
        return false;
    }
    AudioLogPlain(m_log, "Mic mixer init completed");
    // Set on full success only: the failure paths have released the handle themselves, so Close
    // must not do it again.
    m_open = true;
    return true;
}

void CWaveInMixer::Close()
{
    if (m_open) {
        m_open = false;
        if (m_mixer) {
            // Has to come before ReleaseHandle, and not only for the handle. If the master volume
            // was raised from 20000 to 65535 and then saved as the level, the undo writes 65535
            // and the recorded 20000 goes in last.
            UndoMicrophoneEnforce();
            ReleaseHandle();
        }
    }
    m_boost = -1;
}

// Notes a boost control without touching it and switches AGC off at once, through Change, so it
// comes back on release. A line whose controls cannot be listed is passed over and does not fail
// the search.
void CWaveInMixer::ScanControls(const TMixerLine& line)
{
    std::vector<TMixerControl> controls;
    if (line.controls == 0 ||
        m_api.Controls(m_mixer, line.lineId, line.controls, controls) != kMixerNoError) {
        return;
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        const TMixerControl& c = controls[i];
        AudioLogPlain(m_log, "Mic - Index %d Found control [%s] ", int(i), c.name.c_str());
        const std::string name = Upper(c.name);
        // Both words may stand anywhere in the name and in any case, so "Mic Boost" and
        // "Microphone boost" match. With several matches the last one is kept.
        if (name.find("MIC") != std::string::npos && name.find("BOOST") != std::string::npos) {
            m_boost = c.controlId;
            AudioLogPlain(m_log, "Mic - Found boost button with control id = %u", unsigned(c.controlId));
        }
        if (name.find("AGC") != std::string::npos) {
            AudioLogPlain(m_log, "Mic - Found AGC feature, try disabling it");
            if (!Change(c.controlId, 0)) {
                AudioLog(m_log, kMajor,
                         "CVoipTransport::CSpeaker::CWaveInMixer::DisableAgc - Error %d disabling agc status",
                         int(m_lastError));
            } else {
                AudioLogPlain(m_log, "Mic - Found AGC feature, disable success!");
            }
        }
    }
}

// Picks the selector, then the microphone's item in it, then the volume control that belongs to
// that item. On false, Open goes on to NoSelectorSearch.
bool CWaveInMixer::MultilevelSearch(const TMixerLine& destination)
{
    TMixerControl selector;
    m_selectorType = kControlMixer;
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlMixer, selector) != kMixerNoError) {
        AudioLogPlain(m_log, "Mic mixer is not a real mixer but a mux");
        m_selectorType = kControlMux;
        if (m_api.ControlByType(m_mixer, destination.lineId, kControlMux, selector) != kMixerNoError) {
            AudioLogPlain(m_log, "Mic mixer is not a mixer or a mux, find any other type");
            std::vector<TMixerControl> first;
            // The last resort is the destination's first control, whatever its type;
            // m_selectorType then stays at kControlMux.
            if (m_api.Controls(m_mixer, destination.lineId, 1, first) != kMixerNoError || first.empty()) {
                AudioLogPlain(m_log, "Mic mixer is not a mixer or a mux and could not find any other type "
                                     "[end of multilevel]");
                return false;
            }
            selector = first[0];
        }
    }
    m_selector = selector.controlId;
    m_items = selector.multipleItems;
    AudioLogPlain(m_log, "Mic mixer selectcontrol id = %d and has %d multiple items", int(m_selector),
                  int(m_items));
    if (m_items == 0) {
        AudioLogPlain(m_log, "Mic mixer multilevel ended because no multiple items");
        return false;
    }
    std::vector<TMixerItem> texts;
    // The item index is used for the texts and for the selector's values alike, so a list of
    // another length cannot be used.
    if (m_api.ItemTexts(m_mixer, m_selector, m_items, texts) != kMixerNoError || texts.size() != m_items) {
        return false;
    }
    std::vector<int> candidates;
    for (uint32_t i = 0; i < m_items; ++i) {
        TMixerLine source;
        // One unreadable source line ends the whole search, even when a microphone was found
        // before it.
        if (m_api.LineById(m_mixer, texts[i].lineId, source) != kMixerNoError) {
            return false;
        }
        if (source.componentType == kLineSrcMicrophone) {
            candidates.push_back(int(i));
            AudioLogPlain(m_log, "Mic mixer found a microphone by componenttype Id = %d", int(i));
        }
    }
    const bool multiple = candidates.size() > 1;
    m_micItem = -1;
    // Without a microphone by type, the first text starting with "Mic" decides. A single one is
    // taken whatever its text. Among several the loop runs on, so the last fitting text wins: with
    // items 1 "Mic" and 3 "Microphone 2" it is 3. If none fits, the search fails below.
    if (candidates.empty()) {
        for (uint32_t i = 0; i < m_items; ++i) {
            if (BeginsWithMic(texts[i].text)) {
                m_micItem = int(i);
                AudioLogPlain(m_log, "Mic mixer found microphone by textsearch [Name=%s] Id = %d",
                              texts[i].text.c_str(), int(i));
                break;
            }
        }
    } else if (!multiple) {
        m_micItem = candidates[0];
    } else {
        for (int c : candidates) {
            if (BeginsWithMic(texts[c].text)) {
                m_micItem = c;
                AudioLogPlain(m_log,
                              "Mic mixer found multiple microphone sources but selected [Name=%s] Index = %d",
                              texts[c].text.c_str(), c);
            }
        }
    }
    if (m_micItem < 0) {
        return false;
    }
    std::vector<uint32_t> values;
    m_initialItem = m_currentItem = -1;
    // A failed read is not fatal: m_initialItem stays -1, and UndoMicrophoneEnforce then leaves
    // the selector alone.
    if (m_api.GetValues(m_mixer, m_selector, m_items, values) == kMixerNoError) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == 1) {
                m_initialItem = m_currentItem = int(i);
                break;
            }
        }
    }
    // Several microphones and one of them already selected: with candidates 1 and 3 and item 1
    // active, a choice of 3 by text goes back to 1.
    if (multiple && std::find(candidates.begin(), candidates.end(), m_currentItem) != candidates.end()) {
        AudioLogPlain(m_log, "We found multiple input mic devices, so we leave the mic selection as is");
        m_micItem = m_currentItem;
    }
    const std::string currentText = m_currentItem >= 0 ? texts[m_currentItem].text : "";
    const std::string micText = texts[m_micItem].text;
    AudioLogPlain(m_log, "Current selected devicename = [%s] Mic devicename = [%s]", currentText.c_str(),
                  micText.c_str());
    TMixerLine again;
    if (m_api.LineByType(m_mixer, kLineDstWaveIn, again) != kMixerNoError) {
        AudioLogPlain(m_log, "Failed to retrieve lineinfo for component type");
        return false;
    }
    m_micVolume = -1;
    for (uint32_t s = 0; s < again.connections; ++s) {
        TMixerLine source;
        if (m_api.LineBySource(m_mixer, again.destination, s, source) != kMixerNoError) {
            AudioLogPlain(m_log, "Failed to get Lineinfo for dwSource = %d", int(s));
            return false;
        }
        // Called for every source reached, not just the microphone, so AGC is switched off on the
        // other lines too.
        ScanControls(source);
        TMixerControl volume;
        // A source without a volume control is no error; it just cannot supply the level.
        if (m_api.ControlByType(m_mixer, source.lineId, kControlVolume, volume) != kMixerNoError) {
            continue;
        }
        // With several microphones the component type cannot tell them apart, so the volume
        // control's name is compared: in full with the selected item's text, by its first three
        // letters with the microphone's. With one, the type is enough, and m_currentVolume stays
        // -1 until EnforceMicrophone sets it.
        if (multiple) {
            if (volume.name == currentText) {
                m_currentVolume = volume.controlId;
                AudioLogPlain(m_log, "Mic mixer found volumecontrol for [name=%s] ControlId = %d",
                              volume.name.c_str(), int(volume.controlId));
            }
            if (SameStart(micText, volume.name, 3)) {
                m_micVolume = volume.controlId;
                AudioLogPlain(m_log, "Mic mixer found volumecontrol for Mic device [name=%s] ControlId = %d",
                              volume.name.c_str(), int(volume.controlId));
            }
        } else if (source.componentType == kLineSrcMicrophone) {
            m_micVolume = volume.controlId;
            AudioLogPlain(m_log, "Mic mixer found (mic source) volumecontrol for [name=%s] ControlId = %d",
                          volume.name.c_str(), int(volume.controlId));
        }
    }
    AudioLogPlain(m_log, "Mic mixer volumecontrol designated to ControlId = %d", int(m_micVolume));
    // True even when no volume was found: the microphone can still be selected, while GetLevel
    // then gives 0 and SetLevel does nothing once it is.
    return true;
}

// Works without a selector: opens up the destination's own volume and mute, then looks through the
// sources for a microphone. m_noSelector keeps the later enforce and undo from writing a selector.
bool CWaveInMixer::NoSelectorSearch()
{
    m_noSelector = true;
    m_micVolume = -1;
    TMixerLine destination;
    if (m_api.LineByType(m_mixer, kLineDstWaveIn, destination) != kMixerNoError) {
        AudioLogPlain(m_log, "Mic - Failed to retrieve lineinfo for component type");
        return false;
    }
    TMixerControl control;
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlVolume, control) == kMixerNoError) {
        AudioLogPlain(m_log, "Mic - Found master recording volumecontrol [%s] ControlId=%d",
                      control.name.c_str(), int(control.controlId));
        if (!Change(control.controlId, 65535)) {
            AudioLogPlain(m_log, "Mic - Failed set mixvolume to maximum volume");
        } else {
            AudioLogPlain(m_log,
                          "Mic - Mark master recording volumecontrol [%s] as possible volume control Id=%d",
                          control.name.c_str(), int(control.controlId));
            // Stands in as the microphone's volume until a microphone source with a volume control
            // of its own replaces it below.
            m_micVolume = m_currentVolume = control.controlId;
        }
    }
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlMute, control) == kMixerNoError) {
        AudioLogPlain(m_log, "Mic - Found master mutecontrol [%s] ControlId=%d", control.name.c_str(),
                      int(control.controlId));
        // Through Change, so a master that was muted is muted again on release.
        if (!Change(control.controlId, 0)) {
            AudioLogPlain(m_log, "Mic - Failed to unmute master mutecontrol [%s] ControlId=%d",
                          control.name.c_str(), int(control.controlId));
        }
    }
    for (uint32_t s = 0; s < destination.connections; ++s) {
        TMixerLine source;
        if (m_api.LineBySource(m_mixer, destination.destination, s, source) != kMixerNoError) {
            AudioLogPlain(m_log, "Mic - Failed to get Lineinfo for dwSource = %d", int(s));
            return false;
        }
        AudioLogPlain(m_log, "Mic - Found mixercomponent [%s]", source.name.c_str());
        if (source.componentType != kLineSrcMicrophone) {
            continue;
        }
        AudioLogPlain(m_log, "Mic - Found microphone! [%s]", source.name.c_str());
        if (m_api.ControlByType(m_mixer, source.lineId, kControlVolume, control) == kMixerNoError) {
            AudioLogPlain(m_log, "Mic mixer found volumecontrol for [name=%s] ControlId = %d",
                          control.name.c_str(), int(control.controlId));
            m_micVolume = m_currentVolume = control.controlId;
        }
        if (m_api.ControlByType(m_mixer, source.lineId, kControlMute, control) == kMixerNoError) {
            AudioLogPlain(m_log, "Mic - Found mic mutecontrol [%s] ControlId=%d", control.name.c_str(),
                          int(control.controlId));
            // The id must be set first, as IsNoMixerMuted reads through it, and the state saved
            // before the unmuting. A plain Write is enough here because UndoMicrophoneEnforce
            // restores the mute from m_savedMute.
            m_micMute = control.controlId;
            m_savedMute = IsNoMixerMuted();
            if (!Write(control.controlId, 0)) {
                AudioLogPlain(m_log, "Mic - Failed to unmute microphone mutecontrol [%s] ControlId=%d",
                              control.name.c_str(), int(control.controlId));
            }
        }
    }
    AudioLogPlain(m_log, "Mic mixer volumecontrol designated to ControlId = %d", int(m_micVolume));
    // A volume control is required, the master's or the microphone's; a mute control is not.
    return m_micVolume >= 0;
}

// Asks for the microphone line directly by its type. Both a volume and a mute control are needed,
// and Open tries no other search after this one.
bool CWaveInMixer::SingleLevelSearch()
{
    m_noSelector = true;
    TMixerLine mic;
    if (m_api.LineByType(m_mixer, kLineSrcMicrophone, mic) != kMixerNoError) {
        return false;
    }
    AudioLogPlain(m_log, "Mic single level found microphone source LineId = %d", int(mic.lineId));
    TMixerControl control;
    if (m_api.ControlByType(m_mixer, mic.lineId, kControlVolume, control) != kMixerNoError) {
        return false;
    }
    m_micVolume = m_currentVolume = control.controlId;
    AudioLogPlain(m_log, "Mic single level found microphone volume control id = %d", int(control.controlId));
    if (m_api.ControlByType(m_mixer, mic.lineId, kControlMute, control) != kMixerNoError) {
        return false;
    }
    m_micMute = control.controlId;
    m_savedMute = IsNoMixerMuted();
    MuteNoMixer(false);
    return true;
}

bool CWaveInMixer::RootLevelSearch(const TMixerLine& destination)
{
    m_noSelector = true;
    TMixerControl control;
    // A mux means there are sources to choose from, so the destination's controls are not taken
    // for the microphone's; Open then tries NoSelectorSearch.
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlMux, control) == kMixerNoError) {
        return false;
    }
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlVolume, control) != kMixerNoError) {
        return false;
    }
    m_micVolume = m_currentVolume = control.controlId;
    AudioLogPlain(m_log, "Mic root level found microphone volume control id = %d", int(control.controlId));
    if (m_api.ControlByType(m_mixer, destination.lineId, kControlMute, control) != kMixerNoError) {
        return false;
    }
    m_micMute = control.controlId;
    // Saved before the unmuting on the next line, for UndoMicrophoneEnforce to put back.
    m_savedMute = IsNoMixerMuted();
    MuteNoMixer(false);
    if (destination.controls > 1) {
        ScanControls(destination);
    }
    return true;
}

// Selects exactly one item and clears the rest: item 2 of 4 writes 0, 0, 1, 0. The item must lie
// in 0 .. m_items - 1, which the callers ensure by refusing -1 or by a search that found one. A
// selector with a single item is written with a count of 0, as Write does for plain controls.
bool CWaveInMixer::WriteSelector(int item)
{
    std::vector<uint32_t> values(m_items, 0);
    values[size_t(item)] = 1;
    m_lastError = m_api.SetValues(m_mixer, m_selector, m_items == 1 ? 0 : m_items, values);
    return m_lastError == kMixerNoError;
}

void CWaveInMixer::EnforceMicrophone()
{
    if (!m_mixer) {
        return;
    }
    // Read before anything is switched, and needed without a selector too, since the undo writes
    // it back in both cases.
    m_savedLevel = GetLevel();
    if (m_noSelector) {
        return;
    }
    if (!WriteSelector(m_micItem)) {
        AudioLog(
            m_log, kMinor,
            "CWaveInMixer::EnforceMicrophone - Error %d when enforcing microphone as being the wavein input",
            int(m_lastError));
        return;
    }
    m_currentItem = m_micItem;
    // From here SetLevel acts on the microphone's volume. After a failed switch it stays with the
    // control it had.
    m_currentVolume = m_micVolume;
}

void CWaveInMixer::UndoMicrophoneEnforce()
{
    if (!m_mixer) {
        return;
    }
    // Goes first, while m_currentVolume still names the control the level belongs to. After it,
    // the mute state is restored where there is no selector, the selected item where there is one.
    SetLevel(m_savedLevel);
    if (m_noSelector) {
        if (m_micMute >= 0) {
            MuteNoMixer(m_savedMute);
        }
        return;
    }
    // The selection at Open could not be read, so there is nothing to go back to.
    if (m_initialItem < 0) {
        return;
    }
    if (!WriteSelector(m_initialItem)) {
        AudioLog(m_log, kMinor,
                 "CWaveInMixer::UndoMicrophoneEnforce - Error %d when enforcing microphone as being the "
                 "wavein input",
                 int(m_lastError));
        return;
    }
    m_currentItem = m_initialItem;
}

// Reads m_micVolume, while SetLevel writes m_currentVolume; the two are the same after a search
// without a selector and after a successful EnforceMicrophone. The 0 for a missing control or a
// failed read looks the same as a level of 0.
uint32_t CWaveInMixer::GetLevel()
{
    if (!m_mixer || m_micVolume < 0) {
        return 0;
    }
    bool ok = false;
    const uint32_t level = Read(uint32_t(m_micVolume), ok);
    if (!ok) {
        AudioLog(m_log, kMinor, "CWaveInMixer::GetLevel - Error %d when getting microphone level",
                 int(m_lastError));
        return 0;
    }
    return level;
}

void CWaveInMixer::SetLevel(uint32_t level)
{
    if (!m_mixer || m_currentVolume < 0) {
        return;
    }
    if (!Write(uint32_t(m_currentVolume), level)) {
        AudioLog(m_log, kMinor,
                 "CWaveInMixer::UndoMicrophoneEnforce - Error %d when setting microphone level",
                 int(m_lastError));
    }
}

// False also covers a missing control and a failed read, so it does not prove that a boost exists
// and is off.
bool CWaveInMixer::IsBoostOn()
{
    if (!m_mixer || m_boost < 0) {
        return false;
    }
    bool ok = false;
    const uint32_t value = Read(uint32_t(m_boost), ok);
    if (!ok) {
        AudioLog(m_log, kMinor, "Mic - Failed to retrieve mic boost status");
        return false;
    }
    return value == 1;
}

// Written directly and not through Change, so the setting is not recorded to be given back at
// Close.
bool CWaveInMixer::SetBoost(bool on)
{
    if (!m_mixer || m_boost < 0) {
        return false;
    }
    if (!Write(uint32_t(m_boost), on ? 1 : 0)) {
        AudioLog(m_log, kMinor, "Mic - Failed to change mic boost button");
        return false;
    }
    AudioLogPlain(m_log, "Mic - Found mic boost button and %s it", on ? "enabled" : "disabled");
    return true;
}

// Has an effect only where a search without a selector found a mute control; m_micMute is -1
// otherwise.
void CWaveInMixer::MuteNoMixer(bool mute)
{
    if (!m_mixer || m_micMute < 0) {
        return;
    }
    if (!Write(uint32_t(m_micMute), mute ? 1 : 0)) {
        AudioLog(m_log, kMajor,
                 "CVoipTransport::CSpeaker::CWaveInMixer::MuteNoMixer - Error %d setting mute status",
                 int(m_lastError));
    }
}

// When the state cannot be read the answer is false, so the undo later leaves the microphone
// unmuted.
bool CWaveInMixer::IsNoMixerMuted()
{
    if (!m_mixer || m_micMute < 0) {
        return false;
    }
    bool ok = false;
    const uint32_t value = Read(uint32_t(m_micMute), ok);
    if (!ok) {
        AudioLog(m_log, kMajor,
                 "CVoipTransport::CSpeaker::CWaveInMixer::IsNoMixerMuted - Error %d getting mute status",
                 int(m_lastError));
        return false;
    }
    return value == 1;
}
