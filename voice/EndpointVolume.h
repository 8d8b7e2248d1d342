#pragma once
// Holds the program's audio session of one device for the volume sliders of
// the audio set-up and the main window. Every operation answers false while
// nothing is held. Used on the GUI thread; the volume call-back arrives on a
// core-audio notification thread.
#include "voice/AudioImplementer.h"

#include <memory>

class CEndpointVolume
{
public:
    CEndpointVolume() = default;
    CEndpointVolume(const CEndpointVolume&) = delete;
    CEndpointVolume& operator=(const CEndpointVolume&) = delete;

    // Drops what is held, then opens the device; false (nothing held) when it
    // is not ready.
    bool Create(int kind, const char* name, void* user, CAudioImplementer::VolumeCallback callback);
    void Release() { m_device.reset(); }
    bool SetVolume(float level);
    bool GetVolume(float& level);
    bool GetMute(bool& muted);
    bool IsHeld() const { return m_device != nullptr; }

private:
    std::unique_ptr<CAudioImplementer> m_device;
};
