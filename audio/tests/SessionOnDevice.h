// Reaches the program's audio session on a named endpoint the way the
// system's volume mixer would: a holder of its own, apart from the engine's.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "audio/WmAudioDevice.h"

namespace audio_test {

// The session's volume on the first active endpoint of `flow` whose name
// matches `endpoint`; null when there is none. The caller releases it.
inline ISimpleAudioVolume* OpenSessionVolume(EDataFlow flow, const wchar_t* endpoint,
                                             const uint8_t session[16])
{
    ISimpleAudioVolume* volume = nullptr;
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))))
        return nullptr;
    IMMDeviceCollection* all = nullptr;
    UINT count = 0;
    if (SUCCEEDED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &all)))
        all->GetCount(&count);
    for (UINT i = 0; i < count && !volume; ++i) {
        IMMDevice* device = nullptr;
        if (FAILED(all->Item(i, &device)))
            continue;
        IPropertyStore* store = nullptr;
        std::wstring name;
        if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            // PKEY_Device_FriendlyName
            PROPERTYKEY key{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                            14};
            if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR)
                name = value.pwszVal;
            PropVariantClear(&value);
            store->Release();
        }
        IAudioSessionManager* manager = nullptr;
        if (FriendlyNameMatches(name, endpoint) &&
            SUCCEEDED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&manager)))) {
            GUID guid;
            std::memcpy(&guid, session, 16);
            if (FAILED(manager->GetSimpleAudioVolume(&guid, FALSE, &volume)))
                volume = nullptr;
            manager->Release();
        }
        device->Release();
    }
    if (all)
        all->Release();
    enumerator->Release();
    return volume;
}

} // namespace audio_test
