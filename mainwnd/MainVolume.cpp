// The main window's speaker volume slider: the master volume of the output
// device the user chose, followed when another program changes it.
#include "audio/AudioDeviceList.h"
#include "audio/AudioDeviceLookup.h"
#include "audio/MixerApi.h"
#include "audio/VolumeControl.h"
#include "audio/VolumeSliderWin.h"
#include "foundation/WindowsVersion.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SpeakerSliders.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "skin/SkinShell.h"

#include <commctrl.h>

#include <string>

using namespace main_ids;

namespace {

// Without a skin shell the line is dropped, so tracing may be called at any time.
void VolumeTrace(const CString& line)
{
    if (ISkinShell* shell = GetSkinShell())
        shell->Trace(line);
}

// Every speaker volume slider of the window as the mixer's one slider, looked
// up at each use: the active calls pane may come and go.
class CVolumeSliderSet final : public IVolumeSlider
{
public:
    explicit CVolumeSliderSet(CTalvaneDlg& window) : m_window(window) {}
    void Enable(bool on) override
    {
        for (HWND slider : SpeakerVolumeSliders(m_window))
            CTrackBarSlider(slider).Enable(on);
    }
    void SetRange(int minimum, int maximum) override
    {
        for (HWND slider : SpeakerVolumeSliders(m_window))
            CTrackBarSlider(slider).SetRange(minimum, maximum);
    }
    void SetPos(int position) override
    {
        for (HWND slider : SpeakerVolumeSliders(m_window))
            CTrackBarSlider(slider).SetPos(position);
    }
    // The first slider found speaks for all of them, as the setters above keep them alike. With no
    // slider in the window the position is 0.
    int GetPos() override
    {
        const std::vector<HWND> sliders = SpeakerVolumeSliders(m_window);
        return sliders.empty() ? 0 : CTrackBarSlider(sliders.front()).GetPos();
    }

private:
    // A reference and not an owner: the window holds this object in m_olderSlider.
    CTalvaneDlg& m_window;
};

} // namespace

// The main window's own slider comes first, and GetPos relies on that order. The pane can exist
// without a window, hence the IsWindow test. Use the handles at once and do not store them, since
// the pane may be destroyed later.
std::vector<HWND> SpeakerVolumeSliders(CTalvaneDlg& window)
{
    std::vector<HWND> sliders;
    if (CWnd* slider = window.GetDlgItem(IDC_MAIN_VOLUME))
        sliders.push_back(slider->m_hWnd);
    const CChildDlgActiveCalls* pane = window.ActiveCallsPane();
    if (pane != nullptr && ::IsWindow(pane->m_hWnd)) {
        if (HWND slider = ::GetDlgItem(pane->m_hWnd, IDC_CALL_VOLUME))
            sliders.push_back(slider);
    }
    return sliders;
}

// TBM_SETPOS moves the thumb without a scroll notification, so showing a volume does not set it
// again.
void ShowSpeakerVolume(CTalvaneDlg& window, int position)
{
    for (HWND slider : SpeakerVolumeSliders(window))
        ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
}

// A mixer given here makes ChangeMixer take the older route on any Windows version. The pointers
// are not owned and count from the next ChangeMixer call.
void CTalvaneDlg::SetOlderMixer(IMixerApi* mixers, IAudioDeviceLookup* devices)
{
    m_olderMixers = mixers;
    m_olderDevices = devices;
}

void CTalvaneDlg::ChangeOlderMixer(const CString& deviceName)
{
    static CSystemAudioDeviceLookup systemDevices;
    IMixerApi& mixers = m_olderMixers ? *m_olderMixers : SystemMixerApi();
    IAudioDeviceLookup& devices = m_olderDevices ? *m_olderDevices : systemDevices;
    // the mixer bound before is closed first
    m_olderVolume.reset();
    // Replaced only after the volume control is gone, because that control was given a raw pointer
    // to the old slider set.
    m_olderSlider = std::make_shared<CVolumeSliderSet>(*this);
    m_olderVolume = std::make_shared<CVolumeControl>(mixers, devices, false);
    m_olderVolume->SetTrace([](const std::string& line) { VolumeTrace(line.c_str()); });
    // Trace and slider are set before AttachToDevice, so that attaching can already report and
    // move the thumb. The raw pointer requires m_olderSlider to live as long as m_olderVolume.
    m_olderVolume->SetSlider(uintptr_t(m_hWnd), m_olderSlider.get());
    m_olderVolume->AttachToDevice(deviceName.GetString());
    Invalidate(FALSE);
}

void CTalvaneDlg::OnOlderMixerChange(WPARAM mixer, LPARAM control)
{
    if (m_olderVolume)
        m_olderVolume->OnMixerControlChange(uintptr_t(mixer), uint32_t(control));
}

// Binds the sliders to the chosen output device, by the older mixer before Vista and by the
// endpoint volume from Vista on. A device that is not present is replaced by the default one; with
// no default either, the sliders are disabled at 0.
void CTalvaneDlg::ChangeMixer(const CString& deviceName)
{
    CString line;
    line.Format("VistaSlider::ChangeMixer: New preferred device %s", deviceName.GetString());
    VolumeTrace(line);
    if (m_olderMixers != nullptr || !IsVistaOrLater()) {
        ChangeOlderMixer(deviceName);
        return;
    }
    // A copy, because GetDeviceId may overwrite it. If "Headset" is asked for and "Speakers" comes
    // back, the difference shows that the headset is missing, and binding goes on with "Speakers".
    std::string device = deviceName.GetString();
    // a name not listed comes back as the default device's
    const int id = CAudioDevice::GetDeviceId(kAudioDeviceSpeaker, device);
    if (device != deviceName.GetString()) {
        line.Format("VistaSlider::ChangeMixer: preferred device %s is not present", deviceName.GetString());
        VolumeTrace(line);
        if (id < 0 || device.empty()) {
            VolumeTrace("VistaSlider::ChangeMixer: default device is not present");
            m_endpointVolume.Release();
            SetVolumeSlider(0, false);
            return;
        }
        line.Format("VistaSlider::ChangeMixer: default device is %s", device.c_str());
        VolumeTrace(line);
    }
    // The window passed here comes back as self in OnEndpointVolume.
    if (!m_endpointVolume.Create(kAudioDeviceSpeaker, device.c_str(), this, &OnEndpointVolume)) {
        VolumeTrace("VistaSlider::ChangeMixer: Init failed.");
        return;
    }
    bool muted = false;
    float volume = 0;
    m_endpointVolume.GetMute(muted);
    m_endpointVolume.GetVolume(volume);
    // The level from 0 to 1 becomes a percentage and is cut, not rounded: 0.756 gives 75.
    const int position = int(volume * 100);
    SetVolumeSlider(position, true);
    line.Format("VistaSlider::ChangeMixer: MixerDevice %s, SetVolume %d.", device.c_str(), position);
    VolumeTrace(line);
    Invalidate(FALSE);
}

// The range is set before the position, because a trackbar keeps its position within its current
// range. 0 to 100 matches the percentages ChangeMixer computes.
void CTalvaneDlg::SetVolumeSlider(int position, bool enable)
{
    for (HWND slider : SpeakerVolumeSliders(*this)) {
        ::EnableWindow(slider, enable);
        ::SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
    }
}

// The older mixer goes first when it is bound. Otherwise position 45 is set as 0.45 on the
// endpoint, and with no endpoint held the move has no effect.
void CTalvaneDlg::ApplyVolumeSlider(int position)
{
    if (m_olderVolume) {
        m_olderVolume->ApplyPosition(position);
        return;
    }
    if (m_endpointVolume.IsHeld())
        m_endpointVolume.SetVolume(float(position) / 100.0f);
}

void CTalvaneDlg::OnEndpointVolume(void* self, float level, bool)
{
    // core audio's thread: a sent message could wait for a window thread that
    // is itself inside SetVolume, so the position is posted
    auto* window = static_cast<CTalvaneDlg*>(self);
    ::PostMessageA(window->m_hWnd, kVolumeChangedMessage, WPARAM(int(level * 100)), 0);
}

CString CTalvaneDlg::VolumeToolTipText() const
{
    // the mixer's names exist only before Vista
    return m_olderVolume ? CString(m_olderVolume->Description().c_str()) : CString();
}
