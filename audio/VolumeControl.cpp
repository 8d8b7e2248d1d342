/*
 * Binds a slider to an output device over one of two routes, fixed at construction by m_vista: the
 * endpoint's session volume, or the device's mixer. Attaching resolves the name, opens the route,
 * then gives the slider its range and position; from then on slider moves go out through
 * ApplyPosition and outside changes come back through the two On handlers. On the mixer route the
 * handle, control id and range are shared state, so OpenMixer and FindSpeakerVolume have to run
 * before a value is read or written. On the endpoint route the mixer methods do nothing and return
 * true.
 */
#include "audio/VolumeControl.h"

namespace {

// Integer division by this turns 65535 into position 100; position 100 goes back as 65500, so a
// round trip can lose up to 654 units.
constexpr int kSliderStep = 655; // mixer units per slider position

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

CVolumeControl::CVolumeControl(IMixerApi& mixers, IAudioDeviceLookup& devices, bool vistaOrLater)
    : m_mixers(mixers), m_devices(devices), m_vista(vistaOrLater)
{
}

CVolumeControl::~CVolumeControl()
{
    m_endpoint.Release();
    CloseMixer();
}

// Neither argument is owned. The window is handed over when a mixer is opened, so this comes
// before AttachToDevice; a later window counts from the next OpenMixer.
void CVolumeControl::SetSlider(uintptr_t window, IVolumeSlider* slider)
{
    m_window = window;
    m_slider = slider;
}

void CVolumeControl::EndpointCallback(void* self, float volume, bool muted)
{
    static_cast<CVolumeControl*>(self)->OnEndpointVolume(volume, muted);
}

void CVolumeControl::AttachToDevice(std::string name)
{
    bool found = false;
    if (m_vista) {
        int id = m_devices.GetDeviceId(2, name);
        uint32_t preferred = 0;
        // The lookup may have replaced the name with a fallback device's. Only when it found none
        // is the preferred device asked, which fills in the name that Create then uses.
        found = id >= 0 || m_devices.GetPreferredOutputDevice(preferred, name);
        if (found && m_endpoint.Create(kAudioDeviceSpeaker, name.c_str(), this, &EndpointCallback)) {
            bool muted = false;
            float volume = 0.0f;
            m_endpoint.GetMute(muted);
            m_endpoint.GetVolume(volume);
            if (m_slider) {
                m_slider->Enable(true);
                m_slider->SetRange(0, 100);
                m_slider->SetPos(int(volume * 100.0f));
            }
        }
    } else {
        // Kept because GetDeviceId may overwrite the name; a difference afterwards shows that a
        // fallback was taken.
        const std::string preferredName = name;
        int id = m_devices.GetDeviceId(3, name);
        if (id < 0 || name != preferredName) {
            Trace("ChangeMixer: Preferred device " + preferredName + " not present");
        }
        if (id < 0) {
            // the default device's own mixer, so compared under its own name
            uint32_t preferred = 0;
            if (m_devices.GetPreferredOutputDevice(preferred, name)) {
                id = int(preferred);
            } else {
                Trace("ChangeMixer: default device not found");
            }
        }
        found = id >= 0;
        if (found && OpenMixer(uint32_t(id))) {
            // A preferred device's number comes from the wave mapper but is used here as a mixer
            // number, so the names have to agree before the mixer is kept. With no mixers
            // installed m_product is empty and the mismatch branch is taken.
            if (Trimmed(m_product) == name) {
                if (m_slider) {
                    uint32_t value = 0;
                    if (FindSpeakerVolume()) {
                        m_slider->Enable(true);
                        m_slider->SetRange(int(m_minimum / kSliderStep), int(m_maximum / kSliderStep));
                        if (GetMixerVolume(value)) {
                            m_slider->SetPos(int(value / kSliderStep));
                        }
                    } else {
                        m_slider->Enable(false);
                    }
                }
            } else {
                Trace("The mixername of device " + std::to_string(id) +
                      " was not correct. Devicename:" + name + " mixername:" + m_product);
                CloseMixer();
            }
        }
    }
    if (!found && m_slider) {
        m_slider->SetPos(0);
        m_slider->Enable(false);
    }
}

std::string CVolumeControl::Description() const
{
    return m_lineName + " - " + m_controlName + " (" + Trimmed(m_product) + ")";
}

void CVolumeControl::Trace(const std::string& line) const
{
    if (m_trace) {
        m_trace(line);
    }
}

void CVolumeControl::ApplySlider(IVolumeSlider* slider)
{
    if (!slider) {
        return;
    }
    ApplyPosition(slider->GetPos());
}

// Position 50 becomes 0.5 on the endpoint, or 50 * 655 = 32750 mixer units.
void CVolumeControl::ApplyPosition(int position)
{
    if (m_vista) {
        m_endpoint.SetVolume(float(position) / 100.0f);
    } else {
        SetMixerVolume(uint32_t(position * kSliderStep));
    }
}

bool CVolumeControl::OpenMixer(uint32_t mixerId)
{
    if (m_vista) {
        return true;
    }
    CloseMixer();
    m_mixerCount = m_mixers.Count();
    m_product.clear();
    m_lineName.clear();
    m_controlName.clear();
    m_minimum = m_maximum = m_controlId = 0;
    // No mixer at all counts as success with a zero handle; the later mixer calls then return
    // false on that handle.
    if (m_mixerCount == 0) {
        return true;
    }
    if (m_mixers.OpenMixer(mixerId, m_window, m_mixer) != kMixerNoError) {
        m_mixer = 0;
        return false;
    }
    // When this fails the handle stays held, until the next OpenMixer or the destructor closes it.
    return m_mixers.Caps(m_mixer, m_product) == kMixerNoError;
}

bool CVolumeControl::CloseMixer()
{
    if (m_vista || m_mixer == 0) {
        return true;
    }
    const bool ok = m_mixers.Close(m_mixer) == kMixerNoError;
    // Cleared even when closing failed, so the same handle is not closed twice.
    m_mixer = 0;
    return ok;
}

bool CVolumeControl::FindSpeakerVolume()
{
    if (m_vista) {
        return true;
    }
    if (m_mixer == 0) {
        return false;
    }
    TMixerLine line;
    if (m_mixers.LineByType(m_mixer, kLineDstSpeakers, line) != kMixerNoError) {
        return false;
    }
    TMixerControl control;
    const uint32_t result = m_mixers.ControlByType(m_mixer, line.lineId, kControlVolume, control);
    if (result == kMixerNoError) {
        m_lineName = line.name;
        m_controlName = control.name;
        m_minimum = control.minimum;
        m_maximum = control.maximum;
        m_controlId = control.controlId;
        return true;
    }
    // These codes mean the request itself could not be served. Any other error is taken as a line
    // without a volume control and gets the nominal range, which the slider shows as 0 to 99
    // (65000 / 655).
    if (result == kMixerInvalidLine || result == kMixerBadDeviceId || result == kMixerInvalidHandle ||
        result == kMixerNoDriver || result == kMixerInvalidFlag || result == kMixerInvalidParam) {
        return false;
    }
    // The line has no volume of its own: a nominal range on control 0.
    m_lineName = line.name;
    m_controlName.clear();
    m_minimum = 0;
    m_maximum = 65000;
    m_controlId = 0;
    return true;
}

bool CVolumeControl::GetMixerVolume(uint32_t& value)
{
    if (m_vista) {
        return true;
    }
    if (m_mixer == 0) {
        return false;
    }
    std::vector<uint32_t> values;
    if (m_mixers.GetValues(m_mixer, m_controlId, 0, values) != kMixerNoError || values.empty()) {
        return false;
    }
    // The first value reported stands for the whole control.
    value = values[0];
    return true;
}

bool CVolumeControl::SetMixerVolume(uint32_t value)
{
    if (m_vista) {
        return true;
    }
    if (m_mixer == 0) {
        return false;
    }
    return m_mixers.SetValues(m_mixer, m_controlId, 0, {value}) == kMixerNoError;
}

void CVolumeControl::OnMixerControlChange(uintptr_t mixer, uint32_t controlId)
{
    uint32_t value = 0;
    // Notices for other mixers or controls are ignored. The notice carries no value, so it is read
    // back from the mixer.
    if (m_slider && mixer == m_mixer && controlId == m_controlId && GetMixerVolume(value)) {
        m_slider->SetPos(int(value / kSliderStep));
    }
}

// The mute flag is not used: the slider keeps showing the volume while muted.
void CVolumeControl::OnEndpointVolume(float volume, bool)
{
    if (m_vista && m_slider) {
        m_slider->SetPos(int(volume * 100.0f));
    }
}
