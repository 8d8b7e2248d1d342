/*
 * Ties one process-wide registry to the system mixers and feeds it the wave outputs that Windows
 * reports. The registry starts empty, so EnumerateWaveOutDevices has to run before
 * RegisterVoiceEngine can count a user.
 */
#include <windows.h>
#include <mmsystem.h>

#include "audio/AudioPlatform.h"
#include "audio/OutputMixer.h"

COutputDeviceRegistry& VoiceEngineOutputs()
{
    static COutputDeviceRegistry registry(SystemMixerApi(), AudioIsVistaOrLater());
    return registry;
}

TOutputRegistration RegisterVoiceEngine(uint32_t deviceId, CQuvBase* log)
{
    return VoiceEngineOutputs().Register(deviceId, log);
}

void UnregisterVoiceEngine(const TOutputRegistration& registration)
{
    VoiceEngineOutputs().Unregister(registration);
}

void EnumerateWaveOutDevices()
{
    std::vector<std::pair<std::string, uint32_t>> devices;
    const UINT count = waveOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEOUTCAPSA caps{};
        // A device whose query fails is not listed, so nobody can register on it.
        if (waveOutGetDevCapsA(id, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
            devices.emplace_back(caps.szPname, id);
        }
    }
    VoiceEngineOutputs().Enumerate(devices);
}
