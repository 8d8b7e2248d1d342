// The device configuration reader on arbitrary texts: no crash, no unbounded
// work, and what it kept is saved as a text that loads back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/DeviceConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDeviceTable devices;
    CDeviceConfiguration config(devices);
    config.Load(text);
    const std::string saved = config.Save(6, 10);
    if (saved.empty() != (devices.GetCount() == 0)) {
        std::abort();
    }
    if (saved.size() <= CDeviceConfiguration::kMaxTextBytes) {
        CDeviceTable again;
        CDeviceConfiguration reloaded(again);
        reloaded.Load(saved);
        if (again.GetCount() != devices.GetCount() ||
            reloaded.Microphones().GetCount() != (saved.empty() ? 0 : config.Microphones().GetCount())) {
            std::abort();
        }
    }
    return 0;
}
