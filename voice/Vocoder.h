#pragma once
// The codec set: converts between 20 ms frames of 16-bit linear PCM and the
// bytes that travel between clients, for every codec kind (CodecKind.h).
// A decoder bank and an encoder bank each hold one member per codec family
// and switch over the active kind; the banks share nothing, so one thread may
// encode while another decodes. Init and Close of a bank must not overlap
// its own Encode or Decode (the owner serialises them).
//
// Lost frames are not concealed here: the jitter buffer conceals them from
// decoded speech.
//
// Every received byte comes from a peer: a decoder writes at most the
// caller's capacity and reads at most len bytes, whatever the frame holds.
#include "voice/G711Codec.h"
#include "voice/G726Codec.h"
#include "voice/IlbcCodec.h"
#include "voice/ImaAdpcmCodec.h"
#include "voice/SpeexCodec.h"

#include <cstdint>
#include <memory>

class CG729Decoder;
class CG729Encoder;

// Opens, closes and releases either bank (both name their members alike).
struct CVocoderBankOps;

class CVocoderDecoder
{
public:
    CVocoderDecoder();
    ~CVocoderDecoder();
    CVocoderDecoder(const CVocoderDecoder&) = delete;
    CVocoderDecoder& operator=(const CVocoderDecoder&) = delete;

    // Closes first when ready; false for a kind without codec or a frame size
    // the kind can't take (the bank then stays closed).
    bool Init(int kind, int frameBytes);
    void Close();
    // One encoded frame of len bytes into pcm, which holds pcmCapacity bytes;
    // outLen: PCM bytes written (or bytes passed through, see the kinds).
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen);

    bool Ready() const { return m_ready; }
    int Kind() const { return m_kind; }

private:
    friend struct CVocoderBankOps;
    bool InitMember();
    bool PassThrough(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity,
                     int& outLen) const;

    bool m_ready = false;
    int m_kind = 0;
    int m_frameBytes = 0;
    CG711Decoder m_alaw{CG711Decoder::Law::ALaw};
    CG711Decoder m_mulaw{CG711Decoder::Law::MuLaw};
    CIlbcDecoder m_ilbc;
    CSpeexDecoder m_speexNarrow;
    CSpeexDecoder m_speexWide;
    bool m_g726Ready = false;
    CG726Codec m_g726;
    bool m_imaReady = false;
    CImaAdpcmCodec m_ima;
    bool m_g729Ready = false;
    std::unique_ptr<CG729Decoder> m_g729;
};

class CVocoderEncoder
{
public:
    CVocoderEncoder();
    ~CVocoderEncoder();
    CVocoderEncoder(const CVocoderEncoder&) = delete;
    CVocoderEncoder& operator=(const CVocoderEncoder&) = delete;

    bool Init(int kind, int frameBytes);
    void Close();
    // One PCM frame of len bytes into data, which holds at least frameBytes
    // bytes; the caller sets outLen to 0 first, and what produces nothing
    // leaves it so.
    void Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen);

    bool Ready() const { return m_ready; }
    int Kind() const { return m_kind; }

private:
    friend struct CVocoderBankOps;
    bool InitMember();

    bool m_ready = false;
    int m_kind = 0;
    int m_frameBytes = 0;
    CG711Encoder m_alaw{CG711Encoder::Law::ALaw};
    CG711Encoder m_mulaw{CG711Encoder::Law::MuLaw};
    CIlbcEncoder m_ilbc;
    CSpeexEncoder m_speexNarrow;
    CSpeexEncoder m_speexWide;
    // G.726, IMA ADPCM and G.729: capacity in bytes, ready flag, codec
    int m_g726Capacity = 0;
    bool m_g726Ready = false;
    CG726Codec m_g726;
    int m_imaCapacity = 0;
    bool m_imaReady = false;
    CImaAdpcmCodec m_ima;
    int m_g729Capacity = 0;
    bool m_g729Ready = false;
    std::unique_ptr<CG729Encoder> m_g729;
};

class CVocoder
{
public:
    // Decoder bank, then (only when that succeeded) the encoder bank.
    bool Init(int kind, int frameBytes);
    void Close();
    bool Decode(const std::uint8_t* data, int len, std::int16_t* pcm, int pcmCapacity, int& outLen)
    {
        return m_decoder.Decode(data, len, pcm, pcmCapacity, outLen);
    }
    void Encode(const std::int16_t* pcm, int len, std::uint8_t* data, int& outLen)
    {
        m_encoder.Encode(pcm, len, data, outLen);
    }

private:
    CVocoderDecoder m_decoder;
    CVocoderEncoder m_encoder;
};
