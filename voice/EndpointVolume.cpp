/*
 * Opens an audio device through a maker registered for the whole process and passes volume and
 * mute calls on to it; with no maker registered, Create fails and nothing is held.
 */
#include "voice/EndpointVolume.h"

#include <atomic>

namespace {
std::atomic<AudioImplementerMaker> g_maker{nullptr};
}

void SetAudioImplementerMaker(AudioImplementerMaker maker)
{
    g_maker.store(maker);
}

AudioImplementerMaker GetAudioImplementerMaker()
{
    return g_maker.load();
}

bool CEndpointVolume::Create(int kind, const char* name, void* user,
                             CAudioImplementer::VolumeCallback callback)
{
    Release();
    const AudioImplementerMaker maker = GetAudioImplementerMaker();
    if (maker == nullptr)
        return false;
    // Held locally until it proves ready, so a device that is not ready is destroyed on return and
    // never reaches m_device.
    std::unique_ptr<CAudioImplementer> device(maker(kind, name, user, callback));
    if (device == nullptr || !device->IsReady())
        return false;
    m_device = std::move(device);
    return true;
}

bool CEndpointVolume::SetVolume(float level)
{
    return m_device != nullptr && m_device->SetMasterVolume(level);
}

bool CEndpointVolume::GetVolume(float& level)
{
    return m_device != nullptr && m_device->GetMasterVolume(level);
}

bool CEndpointVolume::GetMute(bool& muted)
{
    return m_device != nullptr && m_device->GetMute(muted);
}
