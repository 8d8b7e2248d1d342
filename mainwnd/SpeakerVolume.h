#pragma once
// CSpeakerVolume: the main window's speaker volume sliders (its own and the
// active calls pane's) bound to the master volume of the output device the
// user chose, and following it when another program changes it: the
// device's endpoint from Windows Vista on, the speakers line of its wave
// mixer before. GUI thread only; the endpoint tells of changes on core
// audio's thread, and those are posted to the window.
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/String.h"
#include "voice/EndpointVolume.h"

class CVolumeControl;
class IAudioDeviceLookup;
class IMainSite;
class IMixerApi;
class IVolumeSlider;

class CSpeakerVolume
{
public:
    // The sliders that exist now, the window's first: the pane's comes and goes.
    using SliderList = std::function<std::vector<HWND>()>;

    CSpeakerVolume(IMainSite& site, SliderList sliders);
    ~CSpeakerVolume();
    CSpeakerVolume(const CSpeakerVolume&) = delete;
    CSpeakerVolume& operator=(const CSpeakerVolume&) = delete;

    // The binding once the window is up, the slider's moves, the volume's
    // changes and the window's end.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Binds the sliders to the named output device (the default one when it
    // is gone; none: the sliders at 0, disabled), and applies their position to it.
    void ChangeMixer(const CString& deviceName);
    // A slider's position (either slider's) to the output device.
    void ApplyVolumeSlider(int position);
    bool Bound() const { return m_endpointVolume.IsHeld(); }
    // Before Windows Vista the sliders drive the speakers volume of the
    // device's wave mixer. Tests put their own mixers and device lists in
    // (which stands for the older Windows); nulls give the system's back.
    void SetOlderMixer(IMixerApi* mixers, IAudioDeviceLookup* devices);
    // The slider's tip: the speakers line, its control and the mixer.
    CString ToolTipText() const;
    std::vector<HWND> Sliders() const { return m_sliders ? m_sliders() : std::vector<HWND>(); }

private:
    void ChangeOlderMixer(const CString& deviceName);
    // MM_MIXM_CONTROL_CHANGE: another program moved a mixer control.
    void OnOlderMixerChange(WPARAM mixer, LPARAM control);
    static void OnEndpointVolume(void* self, float level, bool muted);
    void SetVolumeSlider(int position, bool enable);
    // Moves every slider (no volume is set).
    void ShowPosition(int position);

    IMainSite& m_site;
    SliderList m_sliders;
    IMixerApi* m_olderMixers = nullptr;
    IAudioDeviceLookup* m_olderDevices = nullptr;
    std::shared_ptr<CVolumeControl> m_olderVolume; // the mixer bound before Vista
    std::shared_ptr<IVolumeSlider> m_olderSlider;
    CEndpointVolume m_endpointVolume;
};

// The window's speaker sliders: its own, then the active calls pane's while
// the pane has a window.
std::vector<HWND> SpeakerVolumeSliders(HWND window, HWND activeCallsPane);
