#pragma once
// Device names resolved on the system's device lists each time they are
// asked for, since Windows renumbers devices as they come and go.
#include "audio/VolumeControl.h"

class CSystemAudioDeviceLookup final : public IAudioDeviceLookup
{
public:
    int GetDeviceId(int kind, std::string& name) override;
    bool GetPreferredOutputDevice(uint32_t& id, std::string& name) override;
};
