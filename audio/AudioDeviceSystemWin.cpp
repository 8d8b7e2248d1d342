/*
 * Answers the device list's questions from winmm: counts and product names by kind, and the wave
 * mapper's preferred output, read and set by driver messages. Device numbers pass through as winmm
 * gives them; only the preferred device's name is looked up through CAudioDevice.
 */
#include "audio/AudioDeviceList.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>

#ifndef DRVM_MAPPER_PREFERRED_SET
#define DRVM_MAPPER_PREFERRED_SET (DRVM_MAPPER + 22)
#endif

namespace {

class CWinmmDevices final : public IAudioDeviceEnumerator
{
public:
    int Count(int kind) override
    {
        switch (kind) {
        case 1:
            return int(waveInGetNumDevs());
        case 2:
            return int(waveOutGetNumDevs());
        case 3:
            return int(mixerGetNumDevs());
        default:
            return 0;
        }
    }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        // Starts as an error so that a kind outside 1..3 returns false. For the three kinds name
        // is assigned even when the query fails, so only the result tells whether it counts.
        MMRESULT r = MMSYSERR_ERROR;
        if (kind == 1) {
            WAVEINCAPSA caps{};
            r = waveInGetDevCapsA(id, &caps, sizeof caps);
            name = caps.szPname;
        } else if (kind == 2) {
            WAVEOUTCAPSA caps{};
            r = waveOutGetDevCapsA(id, &caps, sizeof caps);
            name = caps.szPname;
        } else if (kind == 3) {
            MIXERCAPSA caps{};
            r = mixerGetDevCapsA(id, &caps, sizeof caps);
            name = caps.szPname;
        }
        return r == MMSYSERR_NOERROR;
    }
};

} // namespace

IAudioDeviceEnumerator& SystemAudioDeviceEnumerator()
{
    static CWinmmDevices devices;
    return devices;
}

bool GetPreferredOutputDevice(int* id, std::string* name)
{
    DWORD device = DWORD(-1), status = 0;
    const MMRESULT r =
        waveOutMessage(reinterpret_cast<HWAVEOUT>(WAVE_MAPPER), DRVM_MAPPER_PREFERRED_GET,
                       reinterpret_cast<DWORD_PTR>(&device), reinterpret_cast<DWORD_PTR>(&status));
    // A call that succeeds but leaves device at -1 also means no preference.
    if (r != MMSYSERR_NOERROR || device == DWORD(-1))
        return false;
    if (id)
        *id = int(device);
    // The name can come out empty although the result is true, when the preferred device is not a
    // listed one.
    if (name)
        *name = CAudioDevice::GetDeviceName(2, device);
    return true;
}

bool SetPreferredOutputDevice(int id)
{
    return waveOutMessage(reinterpret_cast<HWAVEOUT>(WAVE_MAPPER), DRVM_MAPPER_PREFERRED_SET, DWORD_PTR(id),
                          0) == MMSYSERR_NOERROR;
}
