#pragma once
// The core-audio device object that holds one device's audio session volume.
// The audio layer builds it (it opens the endpoint by kind and name); the
// engine only reaches it through this interface and the maker that the
// program installs at start-up. Without a maker nothing can be opened.
#include <cstdint>

class CAudioImplementer
{
public:
    // (user data, new level 0.0..1.0, muted), on a core-audio notification thread.
    using VolumeCallback = void (*)(void* user, float level, bool muted);

    virtual ~CAudioImplementer() = default;
    // False when the device or its session volume could not be opened.
    virtual bool IsReady() const = 0;
    virtual bool SetMasterVolume(float level) = 0; // with the object's event-context GUID
    virtual bool GetMasterVolume(float& level) = 0;
    virtual bool GetMute(bool& muted) = 0;
};

// Device kinds, as CAudioDevice names them.
enum : int
{
    kAudioDeviceMicrophone = 1,
    kAudioDeviceSpeaker = 2,
};

// (device kind, device name, user data, call-back) -> a new object, or null.
using AudioImplementerMaker = CAudioImplementer* (*)(int kind, const char* name, void* user,
                                                     CAudioImplementer::VolumeCallback callback);
// Null removes the maker. Installed once at start-up, before any volume holder runs.
void SetAudioImplementerMaker(AudioImplementerMaker maker);
AudioImplementerMaker GetAudioImplementerMaker();
