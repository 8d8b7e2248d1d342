#pragma once
// What the audio layer asks of the voice engine's local conference. Every
// call does nothing when the engine has no conference parties.
#include <cstdint>

class IConferenceMixer
{
public:
    virtual ~IConferenceMixer() = default;
    // Mixes the parties' play-out streams for the stream position of the
    // frame into it, in place (byte count, 64-bit byte position).
    virtual void MixPlayout(int16_t* frame, int bytes, uint64_t position) = 0;
    // Adds each active party's play-out frame at the position into the frame.
    virtual void AddSpeakerFrame(uint32_t position, int16_t* frame) = 0;
    // Sends each active party the microphone plus speaker plus the other
    // parties, and adds all parties' frames into the microphone frame.
    virtual void MixMicFrame(int16_t* microphone, const int16_t* speaker) = 0;
};
