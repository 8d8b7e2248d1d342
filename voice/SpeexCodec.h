#pragma once
// The Speex members of the codec set: narrowband (8000 Hz, 160 samples a
// frame) and wideband (16000 Hz, 320 samples), quality 8, the decoder's
// perceptual enhancer on. Wraps libspeex; all state is made at Init.
// One thread at a time.
#include <cstdint>
#include <memory>

struct SpeexBits;

class CSpeexDecoder
{
public:
    CSpeexDecoder();
    ~CSpeexDecoder();
    CSpeexDecoder(const CSpeexDecoder&) = delete;
    CSpeexDecoder& operator=(const CSpeexDecoder&) = delete;

    bool Init(bool wideband);
    void Release();
    // One frame of len bytes (only the first kMaxFrameBytes are read) into
    // 2 x frame size PCM bytes; nothing when the caller's pcmCapacity is
    // smaller. A Speex decoding error is not reported.
    void Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen);

    // A wideband quality-8 frame is 70 bytes; no Speex frame of either mode
    // needs more, so nothing past them is read.
    static constexpr int kMaxFrameBytes = 70;

private:
    void* m_state = nullptr;
    std::unique_ptr<SpeexBits> m_bits;
    bool m_bitsReady = false;
    int m_frameSize = 0; // samples, as the decoder reports
    std::unique_ptr<float[]> m_block;
    bool m_ready = false;
};

class CSpeexEncoder
{
public:
    CSpeexEncoder();
    ~CSpeexEncoder();
    CSpeexEncoder(const CSpeexEncoder&) = delete;
    CSpeexEncoder& operator=(const CSpeexEncoder&) = delete;

    // frameBytes must be two bytes per sample of the mode's frame (320 or 640).
    bool Init(bool wideband, int frameBytes);
    void Release();
    // A frame of exactly frameBytes PCM bytes into at most frameBytes encoded
    // bytes (38 narrowband, 70 wideband); any other length produces nothing.
    void Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen);

private:
    void* m_state = nullptr;
    std::unique_ptr<SpeexBits> m_bits;
    bool m_bitsReady = false;
    int m_frameBytes = 0;
    std::unique_ptr<float[]> m_block;
    bool m_ready = false;
};
