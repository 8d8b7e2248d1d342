#pragma once
// What the per-frame computation takes of the voice engine's transport: the
// play-out position and the frames the speaker played there, the two devices'
// clock ratios, the microphone level, and where processed frames go. The
// transport implements it; calls come on the capture thread, inside the frame
// lock that the capture device holds while it delivers a frame.
#include <cstdint>

#include "voice/SpeakerMicCorrection.h"

class CQuvBase;
class IConferenceMixer;

class IAudioTransport
{
public:
    virtual ~IAudioTransport() = default;

    // The log object of the engine's audio classes.
    virtual CQuvBase* LogObject() = 0;
    // Speaker-stream position in bytes (even) for a capture time in 100 ns
    // units of the devices' clock; 0 means now.
    virtual uint32_t GetPlayoutPosition(uint64_t captureTime) = 0;
    // One frame of the clean play-out that ended at the position, or a silent
    // frame; beyond: the position lies past the written data; underrunEnded:
    // given once after a device underrun. The samples stay readable for two
    // frames.
    virtual const int16_t* GetLastSpeakerFrame(uint32_t position, bool& beyond, bool& underrunEnded) = 0;
    // The same for the mixed play-out, the frame that starts at the position.
    virtual const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& beyond, bool& underrunEnded) = 0;
    // The measured clock ratios; false while not measured.
    virtual bool GetCaptureRatio(double& ratio) = 0;
    virtual bool GetRenderRatio(double& ratio) = 0;
    // Microphone level 0..65535 and boost switch.
    virtual void SetMicLevel(int level) = 0;
    virtual void SetMicBoost(bool on) = 0;
    virtual bool HasMicBoost() = 0;
    // The processed frame to the encoder and the network.
    virtual void EncodeFrame(const int16_t* frame, int bytes) = 0;
    // A frame into the engine's jitter buffer as if received (while muted).
    virtual void WriteJitterFrame(const int16_t* frame, int bytes, uint16_t sequence) = 0;
    // The per-device records (speaker, microphone, rate) of drift and gain.
    virtual CDeviceTable* DeviceTable() = 0;
    // The local conference; null without one.
    virtual IConferenceMixer* Conference() = 0;
};
