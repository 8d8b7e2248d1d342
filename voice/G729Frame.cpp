/*
 * Wraps the bcg729 encoder and decoder channels in tagged state records and translates between the
 * library's lengths and flags and the frame types used here. Init opens a channel and then fills
 * in size and tag; the frame functions refuse a record in which any of these is missing. Release
 * closes the channel and clears its pointer, which makes the record unusable until the next Init.
 * A channel remembers earlier frames, so one record must see a single stream in order.
 */
#include "voice/G729Frame.h"

// bcg729's headers declare C functions without extern "C".
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace {

// The differing tags keep a record of the other direction, or one never initialised, from reaching
// the library.
bool EncoderUsable(const G729EncoderState* s)
{
    return s && s->size >= 1 && s->tag == kG729EncoderTag && s->channel;
}
bool DecoderUsable(const G729DecoderState* s)
{
    return s && s->size >= 1 && s->tag == kG729DecoderTag && s->channel;
}

} // namespace

int G729EncoderStateSize()
{
    return static_cast<int>(sizeof(G729EncoderState));
}
int G729DecoderStateSize()
{
    return static_cast<int>(sizeof(G729DecoderState));
}

bool G729EncoderInit(G729EncoderState* state, int variant, int vad)
{
    if (!state || variant != kG729AnnexA)
        return false;
    // An earlier channel must be closed before the record is overwritten, or its pointer would be
    // lost and its memory leaked. This reads state->channel, so the record must not hold garbage.
    G729EncoderRelease(state);
    *state = G729EncoderState{};
    // Only the value 1 turns voice activity detection on; any other leaves it off.
    state->channel = initBcg729EncoderChannel(vad == 1 ? 1 : 0);
    if (!state->channel)
        return false;
    state->size = G729EncoderStateSize();
    state->tag = kG729EncoderTag;
    state->vad = vad;
    state->variant = variant;
    state->currentRate = variant;
    return true;
}

bool G729DecoderInit(G729DecoderState* state, int variant)
{
    if (!state || variant != kG729AnnexA)
        return false;
    G729DecoderRelease(state);
    *state = G729DecoderState{};
    state->channel = initBcg729DecoderChannel();
    if (!state->channel)
        return false;
    state->size = G729DecoderStateSize();
    state->tag = kG729DecoderTag;
    state->variant = variant;
    state->currentRate = variant;
    return true;
}

void G729EncoderRelease(G729EncoderState* state)
{
    // Clearing the pointer makes a second release do nothing.
    if (state && state->channel) {
        closeBcg729EncoderChannel(state->channel);
        state->channel = nullptr;
    }
}

void G729DecoderRelease(G729DecoderState* state)
{
    if (state && state->channel) {
        closeBcg729DecoderChannel(state->channel);
        state->channel = nullptr;
    }
}

bool G729EncodeFrame(G729EncoderState* state, const std::int16_t* in, std::uint8_t* out, int rate,
                     int* frameType)
{
    if (!EncoderUsable(state) || !in || !out || !frameType)
        return false;
    state->currentRate = state->variant;
    if (rate != kG729AnnexA)
        return false;
    std::uint8_t length = 0;
    bcg729Encoder(state->channel, in, out, &length);
    // The library reports just a byte count, and the frame type is derived from it. A length of 0
    // is a normal result when detection is on: the frame needs no transmission.
    switch (length) {
    case 10:
        *frameType = kG729Rate8k;
        return true;
    case 2:
        *frameType = kG729Sid;
        return true;
    case 0:
        *frameType = kG729NoData;
        return true;
    default:
        return false;
    }
}

bool G729DecodeFrame(G729DecoderState* state, const std::uint8_t* in, int frameType, std::int16_t* out)
{
    if (!DecoderUsable(state) || !out)
        return false;
    switch (frameType) {
    case kG729Erased:
        // The flags after the length are erasure, SID and RFC 3389 payload, in that order; erasure
        // makes the library conceal the frame from its past state.
        bcg729Decoder(state->channel, nullptr, 0, 1, 0, 0, out);
        return true;
    case kG729NoData:
        // comfort noise goes on from the last SID
        bcg729Decoder(state->channel, nullptr, 0, 0, 1, 0, out);
        return true;
    case kG729Sid:
        if (!in)
            return false;
        // The SID flag is needed as well as the length of 2, so that the bytes are taken as a
        // noise description and not as speech.
        bcg729Decoder(state->channel, in, 2, 0, 1, 0, out);
        return true;
    case kG729Rate8k:
        if (!in)
            return false;
        bcg729Decoder(state->channel, in, 10, 0, 0, 0, out);
        return true;
    default:
        return false;
    }
}

// CG729Encoder advances its output by this value, so it has to match the lengths that
// G729EncodeFrame maps to types.
int CG729FrameBytes(int frameType)
{
    switch (frameType) {
    case kG729Sid:
        return 2;
    case kG729Rate6k4:
        return 8;
    case kG729Rate8k:
        return 10;
    case kG729Rate11k8:
        return 15;
    default:
        return 0;
    }
}
