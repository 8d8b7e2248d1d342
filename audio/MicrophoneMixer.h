#pragma once
// The recording side of a sound card's mixer before Windows Vista: while a
// call records, the microphone is the selected recording source at a known
// level, with the card's automatic gain control off; the boost switch and
// the level are the voice engine's to set. Four card shapes are met: a
// selector (mixer or multiplexer) over source lines, a recording line with
// its own volume and mute, the microphone as the recording line itself, and a
// selector-less line whose sources are switched by their mutes.
//
// Everything the mixer changes on the card (selection, level, mutes, the
// gain control, the master recording volume) is given back at Close.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/MixerApi.h"
#include "voice/EngineLog.h"

class CWaveInMixer
{
public:
    explicit CWaveInMixer(IMixerApi& api) : m_api(api) {}
    CWaveInMixer(const CWaveInMixer&) = delete;
    CWaveInMixer& operator=(const CWaveInMixer&) = delete;
    ~CWaveInMixer() { Close(); }

    // waveIn: the open wave-in handle.
    bool Open(CQuvBase* log, uintptr_t waveIn);
    void Close();
    void EnforceMicrophone();
    void UndoMicrophoneEnforce();
    uint32_t GetLevel();
    void SetLevel(uint32_t level);
    bool HasBoost() const { return m_open && m_boost >= 0; }
    bool IsBoostOn();
    bool SetBoost(bool on);
    void MuteNoMixer(bool mute);
    bool IsNoMixerMuted();
    bool IsOpen() const { return m_open; }

    // Tests: what the searches chose.
    bool NoSelector() const { return m_noSelector; }
    int MicrophoneItem() const { return m_micItem; }
    int CurrentItem() const { return m_currentItem; }
    int64_t MicrophoneVolumeControl() const { return m_micVolume; }

private:
    bool MultilevelSearch(const TMixerLine& destination);
    bool NoSelectorSearch();
    bool SingleLevelSearch();
    bool RootLevelSearch(const TMixerLine& destination);
    void ScanControls(const TMixerLine& line);
    bool WriteSelector(int item);
    uint32_t Read(uint32_t controlId, bool& ok);
    bool Write(uint32_t controlId, uint32_t value);
    // Writes a value and remembers the one it replaced, for Close.
    bool Change(uint32_t controlId, uint32_t value);
    void ReleaseHandle();

    IMixerApi& m_api;
    CQuvBase* m_log = nullptr;
    bool m_open = false;
    IMixerApi::Handle m_mixer = 0;
    uint32_t m_selector = 0;
    uint32_t m_selectorType = 0;
    uint32_t m_items = 0;
    int m_initialItem = -1;
    int m_micItem = -1;
    int m_currentItem = -1;
    int64_t m_micVolume = -1;
    int64_t m_currentVolume = -1;
    uint32_t m_savedLevel = 0;
    bool m_noSelector = false;
    bool m_savedMute = false;
    int64_t m_micMute = -1;
    int64_t m_boost = -1;
    std::vector<std::pair<uint32_t, uint32_t>> m_changed; // control, value before
    uint32_t m_lastError = 0;
};
