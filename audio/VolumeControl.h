#pragma once
// A volume slider (0 to 100) bound to an output device: on Windows Vista and
// later to the program's own audio session on that device, so that it is the
// calls' volume; before Vista to the speakers volume of the device's mixer.
// Changes made outside the program move the slider.
#include <cstdint>
#include <functional>
#include <string>

#include "audio/MixerApi.h"
#include "voice/EndpointVolume.h"

// The slider as the control sees it. SetPos may be called from a core-audio
// notification thread.
class IVolumeSlider
{
public:
    virtual ~IVolumeSlider() = default;
    virtual void Enable(bool on) = 0;
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPos(int position) = 0;
    virtual int GetPos() = 0;
};

// Device names to numbers at the moment of use (kind 2 wave-out, 3 mixer).
class IAudioDeviceLookup
{
public:
    virtual ~IAudioDeviceLookup() = default;
    // The device's number; an unknown name falls back to the kind's default
    // device, whose name replaces it; -1 when there is none.
    virtual int GetDeviceId(int kind, std::string& name) = 0;
    // The wave mapper's preferred output device.
    virtual bool GetPreferredOutputDevice(uint32_t& id, std::string& name) = 0;
};

class CVolumeControl
{
public:
    CVolumeControl(IMixerApi& mixers, IAudioDeviceLookup& devices, bool vistaOrLater);
    CVolumeControl(const CVolumeControl&) = delete;
    CVolumeControl& operator=(const CVolumeControl&) = delete;
    ~CVolumeControl();

    // window: where the mixer sends its change notices.
    void SetSlider(uintptr_t window, IVolumeSlider* slider);
    void AttachToDevice(std::string name);
    void ApplySlider(IVolumeSlider* slider);
    // A slider position (0..100, or mixer units / 655 before Vista) to the device.
    void ApplyPosition(int position);
    bool OpenMixer(uint32_t mixerId);
    bool CloseMixer();
    bool FindSpeakerVolume();
    bool GetMixerVolume(uint32_t& value);
    bool SetMixerVolume(uint32_t value);
    // A change notice of the mixer (MM_MIXM_CONTROL_CHANGE): the slider follows.
    void OnMixerControlChange(uintptr_t mixer, uint32_t controlId);
    // The session volume changed (on a core-audio thread).
    void OnEndpointVolume(float volume, bool muted);

    uint32_t ControlId() const { return m_controlId; }
    uint32_t Maximum() const { return m_maximum; }
    // Before Vista: the open mixer's name as the system reports it, and the
    // speakers line's and its volume control's names; empty when unknown.
    const std::string& MixerName() const { return m_product; }
    const std::string& LineName() const { return m_lineName; }
    const std::string& ControlName() const { return m_controlName; }
    // "line - control (mixer)", the mixer's name without surrounding blanks.
    std::string Description() const;
    // Where the binding before Vista says what it found amiss.
    void SetTrace(std::function<void(const std::string&)> trace) { m_trace = std::move(trace); }

private:
    static void EndpointCallback(void* self, float volume, bool muted);

    IMixerApi& m_mixers;
    IAudioDeviceLookup& m_devices;
    bool m_vista;
    uintptr_t m_window = 0;
    IVolumeSlider* m_slider = nullptr;
    uint32_t m_mixerCount = 0;
    IMixerApi::Handle m_mixer = 0;
    std::string m_product;
    std::string m_lineName;
    std::string m_controlName;
    uint32_t m_minimum = 0;
    uint32_t m_maximum = 0;
    uint32_t m_controlId = 0;
    CEndpointVolume m_endpoint;
    std::function<void(const std::string&)> m_trace;
    void Trace(const std::string& line) const;
};
