/*
 * Keeps the speaker volume sliders and the chosen output device's volume in step, in both
 * directions. ChangeMixer picks one of two bindings: a wave mixer control when a mixer was put in
 * or Windows is older than Vista, otherwise the device's endpoint. OnMessage drives the rest: it
 * binds once the window is up, hands slider moves to ApplyVolumeSlider, and takes in volume
 * changes made elsewhere. The slider windows are looked up at each use and not stored, so a pane
 * that has gone is simply left out.
 */
#include "mainwnd/SpeakerVolume.h"

#include "audio/AudioDeviceList.h"
#include "audio/AudioDeviceLookup.h"
#include "audio/MixerApi.h"
#include "audio/VolumeControl.h"
#include "audio/VolumeSliderWin.h"
#include "foundation/WindowsVersion.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/CallPanesRes.h"
#include "skin/SkinDialog.h"
#include "skin/SkinShell.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <string>

using namespace main_ids;

namespace {

// Lines are dropped while no skin shell is set.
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
    explicit CVolumeSliderSet(const CSpeakerVolume& volume) : m_volume(volume) {}
    void Enable(bool on) override
    {
        for (HWND slider : m_volume.Sliders())
            CTrackBarSlider(slider).Enable(on);
    }
    void SetRange(int minimum, int maximum) override
    {
        for (HWND slider : m_volume.Sliders())
            CTrackBarSlider(slider).SetRange(minimum, maximum);
    }
    void SetPos(int position) override
    {
        for (HWND slider : m_volume.Sliders())
            CTrackBarSlider(slider).SetPos(position);
    }
    int GetPos() override
    {
        const std::vector<HWND> sliders = m_volume.Sliders();
        // The first slider speaks for all, since SetPos moves them together; with no slider the
        // position is 0.
        return sliders.empty() ? 0 : CTrackBarSlider(sliders.front()).GetPos();
    }

private:
    // The owner of this set, which keeps it in m_olderSlider, so the reference stays good while
    // the set is in use.
    const CSpeakerVolume& m_volume;
};

} // namespace

std::vector<HWND> SpeakerVolumeSliders(HWND window, HWND activeCallsPane)
{
    std::vector<HWND> sliders;
    if (HWND slider = window ? ::GetDlgItem(window, IDC_MAIN_VOLUME) : nullptr)
        sliders.push_back(slider);
    // The pane's handle may be one whose window is already destroyed, so it is checked before its
    // slider is looked up. The window's slider has to stay first, as GetPos reads the front one.
    if (activeCallsPane != nullptr && ::IsWindow(activeCallsPane)) {
        if (HWND slider = ::GetDlgItem(activeCallsPane, IDC_CALL_VOLUME))
            sliders.push_back(slider);
    }
    return sliders;
}

CSpeakerVolume::CSpeakerVolume(IMainSite& site, SliderList sliders)
    : m_site(site), m_sliders(std::move(sliders))
{
}

CSpeakerVolume::~CSpeakerVolume() = default;

// True means the message is dealt with and result is set; false lets the window go on with it, as
// for the scroll messages even when they moved the volume.
bool CSpeakerVolume::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    CSkinDialog& window = m_site.Window();
    switch (message) {
    case WM_INITDIALOG:
        // the slider exists once the skin made it
        window.PostMessage(kVolumeBindMessage);
        return false;
    case kVolumeBindMessage:
        ChangeMixer(m_site.Settings().output);
        result = 0;
        return true;
    case kVolumeChangedMessage:
        ShowPosition(int(wParam));
        result = 0;
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // lParam holds the control that scrolled, so other scrolling controls are passed over. The
        // position is asked of the slider because the message carries it only while the thumb is
        // dragged.
        if (CWnd* slider = window.GetDlgItem(IDC_MAIN_VOLUME); slider && HWND(lParam) == slider->m_hWnd)
            ApplyVolumeSlider(int(slider->SendMessage(TBM_GETPOS)));
        return false;
    case WM_DESTROY:
        // Unbound while the window handle that the mixer control was given is still valid.
        m_olderVolume.reset();
        return false;
    case MM_MIXM_CONTROL_CHANGE:
        OnOlderMixerChange(wParam, lParam);
        result = 0;
        return true;
    default:
        return false;
    }
}

// TBM_SETPOS sends the parent no scroll message, so showing a volume does not set it again.
void CSpeakerVolume::ShowPosition(int position)
{
    for (HWND slider : Sliders())
        ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
}

// The pointers are not owned and must outlive the binding. They take effect at the next
// ChangeMixer, where a mixer, not a device list alone, selects the older path.
void CSpeakerVolume::SetOlderMixer(IMixerApi* mixers, IAudioDeviceLookup* devices)
{
    m_olderMixers = mixers;
    m_olderDevices = devices;
}

void CSpeakerVolume::ChangeOlderMixer(const CString& deviceName)
{
    static CSystemAudioDeviceLookup systemDevices;
    IMixerApi& mixers = m_olderMixers ? *m_olderMixers : SystemMixerApi();
    IAudioDeviceLookup& devices = m_olderDevices ? *m_olderDevices : systemDevices;
    // the mixer bound before is closed first
    m_olderVolume.reset();
    // The control holds a bare pointer to the slider set, so the old set may be replaced only
    // after the old control is gone, and the new one must exist before SetSlider.
    m_olderSlider = std::make_shared<CVolumeSliderSet>(*this);
    m_olderVolume = std::make_shared<CVolumeControl>(mixers, devices, false);
    m_olderVolume->SetTrace([](const std::string& line) { VolumeTrace(line.c_str()); });
    m_olderVolume->SetSlider(uintptr_t(m_site.Window().m_hWnd), m_olderSlider.get());
    m_olderVolume->AttachToDevice(deviceName.GetString());
    m_site.Window().Invalidate(FALSE);
}

void CSpeakerVolume::OnOlderMixerChange(WPARAM mixer, LPARAM control)
{
    if (m_olderVolume)
        m_olderVolume->OnMixerControlChange(uintptr_t(mixer), uint32_t(control));
}

void CSpeakerVolume::ChangeMixer(const CString& deviceName)
{
    CString line;
    line.Format("VistaSlider::ChangeMixer: New preferred device %s", deviceName.GetString());
    VolumeTrace(line);
    if (m_olderMixers != nullptr || !IsVistaOrLater()) {
        ChangeOlderMixer(deviceName);
        return;
    }
    std::string device = deviceName.GetString();
    // a name not listed comes back as the default device's
    const int id = CAudioDevice::GetDeviceId(kAudioDeviceSpeaker, device);
    // GetDeviceId writes the name it settled on into device. If "Headset" was asked for and
    // "Speakers" comes back, the names differ and the default device is used from here on.
    if (device != deviceName.GetString()) {
        line.Format("VistaSlider::ChangeMixer: preferred device %s is not present", deviceName.GetString());
        VolumeTrace(line);
        if (id < 0 || device.empty()) {
            VolumeTrace("VistaSlider::ChangeMixer: default device is not present");
            // With the endpoint released, ApplyVolumeSlider has nothing to set until a later
            // ChangeMixer binds a device.
            m_endpointVolume.Release();
            SetVolumeSlider(0, false);
            return;
        }
        line.Format("VistaSlider::ChangeMixer: default device is %s", device.c_str());
        VolumeTrace(line);
    }
    if (!m_endpointVolume.Create(kAudioDeviceSpeaker, device.c_str(), this, &OnEndpointVolume)) {
        VolumeTrace("VistaSlider::ChangeMixer: Init failed.");
        return;
    }
    bool muted = false;
    float volume = 0;
    m_endpointVolume.GetMute(muted);
    m_endpointVolume.GetVolume(volume);
    // The endpoint's level runs from 0 to 1 and the sliders from 0 to 100; the fraction is cut
    // off, so 0.755 shows as 75.
    const int position = int(volume * 100);
    SetVolumeSlider(position, true);
    line.Format("VistaSlider::ChangeMixer: MixerDevice %s, SetVolume %d.", device.c_str(), position);
    VolumeTrace(line);
    m_site.Window().Invalidate(FALSE);
}

void CSpeakerVolume::SetVolumeSlider(int position, bool enable)
{
    // The range goes before the position because a trackbar forces a position into the range it
    // has at that moment.
    for (HWND slider : Sliders()) {
        ::EnableWindow(slider, enable);
        ::SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
    }
}

void CSpeakerVolume::ApplyVolumeSlider(int position)
{
    // A bound mixer control goes first; otherwise position 40 becomes level 0.4 on the endpoint,
    // and without a held endpoint the move has no effect.
    if (m_olderVolume) {
        m_olderVolume->ApplyPosition(position);
        return;
    }
    if (m_endpointVolume.IsHeld())
        m_endpointVolume.SetVolume(float(position) / 100.0f);
}

// self is the object ChangeMixer gave to Create. The level travels as a whole number from 0 to 100
// in wParam, which OnMessage hands to ShowPosition; the mute flag is ignored, so muting alone does
// not change the position shown.
void CSpeakerVolume::OnEndpointVolume(void* self, float level, bool)
{
    // core audio's thread: a sent message could wait for a window thread that
    // is itself inside SetVolume, so the position is posted
    auto* volume = static_cast<CSpeakerVolume*>(self);
    ::PostMessageA(volume->m_site.Window().m_hWnd, kVolumeChangedMessage, WPARAM(int(level * 100)), 0);
}

CString CSpeakerVolume::ToolTipText() const
{
    // the mixer's names exist only before Vista
    return m_olderVolume ? CString(m_olderVolume->Description().c_str()) : CString();
}
