/*
 * Converts between the header fields and their 12-byte big-endian form, and between codec kinds
 * and payload types. WritePacket puts the payload behind what Write produces; Parse reverses this
 * without copying, so the packet's bytes must outlive the use of Payload.
 */
#include "p2p/RtpHeader.h"

#include "framework/ByteOrder.h"

#include <cstring>

void CRtpHeader::Reset()
{
    Version = 2;
    Extension = 0;
    CsrcCount = 0;
    Marker = 0;
    PayloadType = 8;
    SequenceNumber = 0;
    Timestamp = 0;
    Ssrc = 1;
    Padding = 0;
    Payload = nullptr;
    PayloadLength = 0;
}

void CRtpHeader::Write(uint8_t* buffer) const
{
    // Masks keep an oversized value out of its neighbours' bits. Version 2 with the other fields
    // zero gives 0x80.
    buffer[0] = static_cast<uint8_t>(((Version & 3) << 6) | (Padding ? 0x20 : 0) | (Extension ? 0x10 : 0) |
                                     (CsrcCount & 0x0F));
    buffer[1] = static_cast<uint8_t>((Marker ? 0x80 : 0) | (PayloadType & 0x7F));
    StoreBe16(buffer + 2, static_cast<uint16_t>(SequenceNumber));
    StoreBe32(buffer + 4, Timestamp);
    StoreBe32(buffer + 8, Ssrc);
}

bool CRtpHeader::WritePacket(uint8_t* buffer, int bufferSize, int& packetLength) const
{
    // A payload of 160 bytes needs a buffer of at least 172.
    if (PayloadLength < 0 || bufferSize < PayloadLength + kHeaderBytes)
        return false;
    Write(buffer);
    if (PayloadLength > 0 && Payload != nullptr)
        memcpy(buffer + kHeaderBytes, Payload, PayloadLength);
    packetLength = PayloadLength + kHeaderBytes;
    return true;
}

bool CRtpHeader::Parse(const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length < kHeaderBytes)
        return false;
    Version = bytes[0] >> 6;
    Padding = (bytes[0] >> 5) & 1;
    Extension = (bytes[0] >> 4) & 1;
    CsrcCount = bytes[0] & 0x0F;
    Marker = bytes[1] >> 7;
    PayloadType = bytes[1] & 0x7F;
    SequenceNumber = LoadBe16(bytes + 2);
    Timestamp = LoadBe32(bytes + 4);
    Ssrc = LoadBe32(bytes + 8);
    PayloadLength = length - kHeaderBytes;
    // A packet of exactly 12 bytes is valid and yields a null payload of length 0.
    Payload = PayloadLength != 0 ? bytes + kHeaderBytes : nullptr;
    return true;
}

namespace {

struct PayloadTypeRow
{
    int codecKind;
    int payloadType;
};

// Payload type 18 (G.729 in RFC 3551) is accepted for kind 16 but never sent:
// peers of this system announce G.729 Annex A as 118.
constexpr PayloadTypeRow kSendMap[] = {{1, 8}, {2, 2}, {4, 0}, {5, 97}, {16, 118}};
constexpr PayloadTypeRow kReceiveOnly[] = {{16, 18}};

} // namespace

int CodecToPayloadType(int codecKind)
{
    for (const auto& row : kSendMap)
        if (row.codecKind == codecKind)
            return row.payloadType;
    return -1;
}

int PayloadTypeToCodec(int payloadType)
{
    // The send table is searched backwards first, so 118 gives kind 16; 18 is found only in the
    // second table and gives 16 as well.
    for (const auto& row : kSendMap)
        if (row.payloadType == payloadType)
            return row.codecKind;
    for (const auto& row : kReceiveOnly)
        if (row.payloadType == payloadType)
            return row.codecKind;
    return 0;
}
