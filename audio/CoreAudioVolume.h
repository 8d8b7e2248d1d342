#pragma once
// The core-audio object behind the volume sliders: one device's endpoint,
// opened by its wave-API name, joined to the program's audio session, whose
// volume it reaches through the session manager, without a stream of its own.
// Changes made by others reach the call-back on a core-audio notification
// thread; the program's own changes carry the session GUID as their event
// context and are not reported back.
#include <cstdint>

#include "audio/WmAudioDevice.h"
#include "voice/AudioImplementer.h"

class CCoreAudioVolume final : public CAudioImplementer, private CWmAudioDevice
{
public:
    CCoreAudioVolume(const uint8_t sessionGuid[16], int kind, const char* name, void* user,
                     VolumeCallback callback);
    ~CCoreAudioVolume() override;

    bool IsReady() const override { return m_ready; }
    bool SetMasterVolume(float level) override;
    bool GetMasterVolume(float& level) override;
    bool GetMute(bool& muted) override;
    // Tests: the session sink as core audio would call it.
    using CWmAudioDevice::SessionEvents;

private:
    void OnVolumeChanged(float volume, bool mute) override;
    void OnDisconnected(int) override {}

    bool m_ready = false;
    void* m_user;
    VolumeCallback m_callback;
};

// Makes CEndpointVolume open real devices in the session with this GUID
// (the one the program's engines share). Call once at start-up.
void InstallAudioImplementerMaker(const uint8_t sessionGuid[16]);
