#pragma once
// G.729 block coders of the codec set: a block of samples (a 20 ms frame is
// two 10 ms G.729 frames) into the payloads of its frames one after the
// other, and a received payload of one or more frames back into samples.
// Samples outside are linear 16-bit (format 2) or G.711 codes, one a byte
// (0 mu-law, 1 A-law).
//
// All memory is taken at Init. One thread at a time per object.
#include "voice/G729Frame.h"

#include <cstdint>
#include <memory>

enum G729SampleFormat : std::int32_t
{
    kG729MuLaw = 0,
    kG729ALaw = 1,
    kG729Linear = 2,
};

class CG729Encoder
{
public:
    // blockLength: samples per call, a whole number of 80-sample frames.
    CG729Encoder(int sampleFormat, bool vad, int variant, int blockLength);
    ~CG729Encoder() { Release(); }
    CG729Encoder(const CG729Encoder&) = delete;
    CG729Encoder& operator=(const CG729Encoder&) = delete;

    bool Init();
    // input: the block (16-bit samples for format 2, bytes otherwise); count:
    // the block length on entry, the samples consumed on return; output:
    // room for 15 bytes a frame (10 for variants 0 and 1); bytes: written.
    bool Encode(const void* input, std::uint16_t& count, std::uint8_t* output, std::uint16_t& bytes);
    void Release();

private:
    bool m_vad;
    std::unique_ptr<G729EncoderState> m_state;
    int m_sampleFormat;
    int m_variant;
    int m_blockLength;
    std::unique_ptr<std::int16_t[]> m_convert;
};

class CG729Decoder
{
public:
    CG729Decoder(int sampleFormat, int variant);
    ~CG729Decoder() { Release(); }
    CG729Decoder(const CG729Decoder&) = delete;
    CG729Decoder& operator=(const CG729Decoder&) = delete;

    bool Init();
    // The payload's frames into 80 output elements each (16-bit samples, or
    // G.711 codes zero-extended), at most capacity elements; a payload whose
    // frames need more is refused before anything is decoded. count: the
    // elements written, also after a failure part-way.
    bool Decode(const std::uint8_t* payload, std::uint16_t length, std::int16_t* output,
                std::uint16_t capacity, std::uint16_t& count);
    void Release();

    struct Frame
    {
        int length;
        int type;
    };
    // The next frame of a payload by the variant and the bytes left: a full
    // frame of the variant's rate when there is room, else a 2-byte SID, and
    // type 0 (which ends decoding with failure) for a single byte.
    static Frame NextFrame(int variant, int bytesLeft);
    // Output elements that the payload's frames will produce, up to the
    // first frame that fails.
    static int PayloadSamples(int variant, int length);

private:
    std::unique_ptr<G729DecoderState> m_state;
    int m_sampleFormat;
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::unique_ptr<std::int16_t[]> m_frame;
    int m_variant;
};
