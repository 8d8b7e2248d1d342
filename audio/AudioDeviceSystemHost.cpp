/*
 * Stands in for the system's devices where there is no winmm: no kind has devices, and no
 * preferred output can be read or set.
 */
#include "audio/AudioDeviceList.h"

namespace {

class CNoDevices final : public IAudioDeviceEnumerator
{
public:
    int Count(int) override { return 0; }
    bool ProductName(int, unsigned, std::string&) override { return false; }
};

} // namespace

IAudioDeviceEnumerator& SystemAudioDeviceEnumerator()
{
    static CNoDevices none;
    return none;
}

bool GetPreferredOutputDevice(int*, std::string*)
{
    return false;
}

bool SetPreferredOutputDevice(int)
{
    return false;
}
