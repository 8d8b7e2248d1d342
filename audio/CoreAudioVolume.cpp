/*
 * Opens one endpoint and its session volume in the constructor and answers volume calls from then
 * on. InstallAudioImplementerMaker stores the session GUID and registers the maker, which builds
 * each object with a copy of that GUID.
 */
#include "audio/CoreAudioVolume.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Guards g_sessionGuid, so that the maker cannot copy a half-written GUID.
std::mutex g_guidLock;
uint8_t g_sessionGuid[16] = {};

CAudioImplementer* MakeCoreAudioVolume(int kind, const char* name, void* user,
                                       CAudioImplementer::VolumeCallback callback)
{
    uint8_t guid[16];
    {
        std::scoped_lock lock(g_guidLock);
        // Copied out so that the lock is not held while the constructor opens the device.
        std::memcpy(guid, g_sessionGuid, sizeof guid);
    }
    return new CCoreAudioVolume(guid, kind, name, user, callback);
}

} // namespace

CCoreAudioVolume::CCoreAudioVolume(const uint8_t sessionGuid[16], int kind, const char* name, void* user,
                                   VolumeCallback callback)
    : m_user(user), m_callback(callback)
{
    // A constructor returns no result: each early exit leaves m_ready false, and the volume and
    // mute calls then return false.
    if (name == nullptr || (kind != kAudioDeviceSpeaker && kind != kAudioDeviceMicrophone))
        return;
    const EFlow flow = kind == kAudioDeviceSpeaker ? eRender : eCapture;
    std::string error;
    if (!SelectEndpoint(sessionGuid, name, flow, error))
        return;
    // no stream: one held open, even paused, keeps the sound system's threads busy
    if (!OpenSessionVolume(error)) {
        Release();
        return;
    }
    m_ready = true;
}

CCoreAudioVolume::~CCoreAudioVolume()
{
    // Unregister while this object's override still exists: a notification
    // may be on its way on core audio's thread.
    Release();
}

bool CCoreAudioVolume::SetMasterVolume(float level)
{
    return m_ready && SetSessionVolume(level);
}

bool CCoreAudioVolume::GetMasterVolume(float& level)
{
    return m_ready && GetSessionVolume(level);
}

bool CCoreAudioVolume::GetMute(bool& muted)
{
    return m_ready && GetSessionMute(muted);
}

void CCoreAudioVolume::OnVolumeChanged(float volume, bool mute)
{
    if (m_callback)
        m_callback(m_user, volume, mute);
}

void InstallAudioImplementerMaker(const uint8_t sessionGuid[16])
{
    {
        std::scoped_lock lock(g_guidLock);
        std::memcpy(g_sessionGuid, sessionGuid, sizeof g_sessionGuid);
    }
    // Registered after the GUID is stored, so a maker call that follows finds the new one.
    SetAudioImplementerMaker(&MakeCoreAudioVolume);
}
