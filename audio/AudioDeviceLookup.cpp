/*
 * Hands each device question on to the system-wide device functions; the caller's id and name are
 * written only once a preferred device is found.
 */
#include "audio/AudioDeviceLookup.h"

#include "audio/AudioDeviceList.h"

int CSystemAudioDeviceLookup::GetDeviceId(int kind, std::string& name)
{
    return CAudioDevice::GetDeviceId(kind, name);
}

bool CSystemAudioDeviceLookup::GetPreferredOutputDevice(uint32_t& id, std::string& name)
{
    int preferred = -1;
    std::string found;
    if (!::GetPreferredOutputDevice(&preferred, &found) || preferred < 0)
        return false;
    id = uint32_t(preferred);
    name = found;
    return true;
}
