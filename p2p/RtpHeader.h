#pragma once
// The RTP fixed header (RFC 3550 section 5.1) without a CSRC list, and the map
// between the system's codec kinds and RTP payload types. Portable.
#include <cstdint>

class CRtpHeader
{
public:
    static constexpr int kHeaderBytes = 12;

    CRtpHeader() { Reset(); }

    void Reset();
    // Writes the 12-byte wire form; only the bits each field owns are used.
    void Write(uint8_t* buffer) const;
    // Header and payload; false, writing nothing, when the buffer is too small.
    bool WritePacket(uint8_t* buffer, int bufferSize, int& packetLength) const;
    // Reads the fields of a packet; the payload points into `bytes`.
    bool Parse(const uint8_t* bytes, int length);

    int32_t Version;
    int32_t Extension;
    int32_t CsrcCount;
    int32_t Marker;
    int32_t PayloadType;
    int32_t SequenceNumber;
    uint32_t Timestamp;
    uint32_t Ssrc;
    int32_t Padding;
    const uint8_t* Payload;
    int32_t PayloadLength;
};

// -1 for a codec kind that has no payload type.
int CodecToPayloadType(int codecKind);
// 0 for a payload type that names no codec kind.
int PayloadTypeToCodec(int payloadType);
