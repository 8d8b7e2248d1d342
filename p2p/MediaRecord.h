#pragma once
// The media record of one end of a link: how to reach it through its NAT and
// which media packet forms it takes. The call and session machines fill the
// local one, the signalling element MediaInfoV2 carries it byte for byte
// (68 bytes, little-endian as laid out here), and the P2P interface keeps the
// peer's one per slot. Portable.
#include <cstddef>
#include <cstdint>

struct TMediaRecord
{
    uint32_t NatType;        // NAT type code of the record's owner
    uint32_t PrivateAddress; // IPv4, network order
    uint32_t PrivatePort;    // host order
    uint32_t PublicAddress;  // IPv4, network order
    uint32_t PublicPort;     // host order
    // 1 probe private and public address; 2 private, then the public address
    // with the private port; 3 private, then a run of predicted public ports.
    uint32_t PunchMethod;
    uint32_t PredictionCount;
    int32_t PredictionStep;
    // The owner's slot with bit 6 set: the low six bits are the connection
    // index the other side writes into the first byte of its packets.
    uint32_t ChannelByte;
    uint32_t MediaFlag;     // number of codec kinds offered; 0 skips the payload-type test
    uint32_t Codec;         // codec kind (the first of an offer)
    uint32_t MoreCodecs[4]; // further codec kinds of an offer; carried, not read here
    uint8_t Encrypted;
    // Media packet forms the owner accepts (on a P2P link: the one chosen).
    uint8_t FormCompact;
    uint8_t FormCodec;
    uint8_t FormRtp;
    uint8_t FormRtp2;
};

static_assert(sizeof(TMediaRecord) == 68, "the record is 68 bytes on the wire");
static_assert(offsetof(TMediaRecord, ChannelByte) == 32 && offsetof(TMediaRecord, Encrypted) == 60 &&
                  offsetof(TMediaRecord, FormRtp2) == 64,
              "wire offsets of the media record");

constexpr uint32_t kChannelValid = 0x40;

// The connection index the record's owner wants in front of packets sent to
// it, or -1 when the record carries none.
inline int ConnectionIndexOf(const TMediaRecord& record)
{
    return (record.ChannelByte & kChannelValid) ? static_cast<int>(record.ChannelByte & 0x3F) : -1;
}
