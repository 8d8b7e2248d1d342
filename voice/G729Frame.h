#pragma once
// G.729 frame codec: one 10 ms frame of 80 linear samples at 8000 Hz to one
// coded frame and back, behind state records of our own.
//
// The coder body is bcg729 (ITU-T G.729 Annex A with the voice activity
// detection, discontinuous transmission and comfort noise of Annex B). Of the
// five variants only 1 (Annex A) has a coder here: the full-complexity coder
// (0), Annex D (2), Annex E (3) and the multi-rate coder (4) have no
// implementation, so Init refuses them.
//
// A state is allocated by its user (value-initialised, so a first Init finds
// no library channel to close), initialised, passed every frame of one
// stream in order, released with the Release function below, and freed.
// One thread at a time per state; encoder and decoder states are independent.
#include <cstdint>

enum G729Variant : std::int32_t
{
    kG729Basic = 0,
    kG729AnnexA = 1,
    kG729AnnexD = 2,
    kG729AnnexE = 3,
    kG729MultiRate = 4,
};

enum G729FrameType : std::int32_t
{
    kG729Erased = -1,
    kG729NoData = 0,
    kG729Sid = 1,
    kG729Rate6k4 = 2,
    kG729Rate8k = 3,
    kG729Rate11k8 = 4,
};

constexpr std::uint32_t kG729EncoderTag = 0xECD729;
constexpr std::uint32_t kG729DecoderTag = 0xDEC729;
constexpr int kG729FrameSamples = 80;
constexpr int kG729MaxFrameBytes = 15;

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

struct G729EncoderState
{
    std::int32_t size = 0; // bytes of the allocation; below 1 is refused
    std::uint32_t tag = 0;
    std::int32_t vad = 0; // 1: voice activity detection and DTX on
    std::int32_t variant = 0;
    std::int32_t currentRate = 0;
    bcg729EncoderChannelContextStruct_struct* channel = nullptr;
};

struct G729DecoderState
{
    std::int32_t size = 0;
    std::uint32_t tag = 0;
    std::int32_t variant = 0;
    std::int32_t currentRate = 0;
    bcg729DecoderChannelContextStruct_struct* channel = nullptr;
};

int G729EncoderStateSize();
int G729DecoderStateSize();

// False for a missing state or a variant without a coder (all but 1).
// Initialising again starts a new stream.
bool G729EncoderInit(G729EncoderState* state, int variant, int vad);
bool G729DecoderInit(G729DecoderState* state, int variant);
// Frees what the coder body holds; the state may then be freed or initialised.
void G729EncoderRelease(G729EncoderState* state);
void G729DecoderRelease(G729DecoderState* state);

// Codes 80 samples into out (room for 15 bytes) and reports the frame type
// written: 8 kbit/s (10 bytes), SID (2 bytes) or, with VAD on, no data (none).
// rate must be the variant's (1); false, nothing written, for a refused frame.
bool G729EncodeFrame(G729EncoderState* state, const std::int16_t* in, std::uint8_t* out, int rate,
                     int* frameType);
// Decodes one frame of the given type (nothing is read for erased and no-data
// frames) into 80 samples. Types 2 and 4 have no decoder in variant 1.
bool G729DecodeFrame(G729DecoderState* state, const std::uint8_t* in, int frameType, std::int16_t* out);

// Payload bytes of a frame type: SID 2, 6.4 kbit/s 8, 8 kbit/s 10,
// 11.8 kbit/s 15, others 0.
int CG729FrameBytes(int frameType);
