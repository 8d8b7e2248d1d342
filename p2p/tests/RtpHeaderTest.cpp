/*
 * Checks the session head's kind-checked cast, the byte layout and length limits of CRtpHeader,
 * and the maps between codec kinds and RTP payload types. The header tests write into buffers of
 * exact size and compare raw bytes, so a shifted field or a changed default shows at once. The
 * tests share no state.
 */
#include "p2p/RtpHeader.h"
#include "kernel/Session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(SessionHead, FreshHeadAndKindCheckedLookUp)
{
    struct CCallLike : CSession
    {
        CCallLike() : CSession(SessionKind::Call) {}
    } call;
    EXPECT_EQ(call.m_callId, -1);
    EXPECT_EQ(call.m_peerCallId, -1);
    CSession* head = &call;
    // The cast succeeds only when the kind asked for is the one the head was constructed with; a
    // wrong kind and a null head both give nullptr.
    EXPECT_EQ(SessionAs<CCallLike>(head, SessionKind::Call), &call);
    EXPECT_EQ(SessionAs<CCallLike>(head, SessionKind::P2PSession), nullptr);
    EXPECT_EQ(SessionAs<CCallLike>(nullptr, SessionKind::Call), nullptr);
}

TEST(RtpHeader, GoldenBytesBothWays)
{
    CRtpHeader h;
    h.Marker = 1;
    h.PayloadType = 97;
    h.SequenceNumber = 0xBEEF;
    h.Timestamp = 0x01020304;
    h.Ssrc = 0xA0B0C0D0;
    const uint8_t payload[3] = {0x11, 0x22, 0x33};
    h.Payload = payload;
    h.PayloadLength = 3;
    uint8_t out[15];
    int length = 0;
    ASSERT_TRUE(h.WritePacket(out, sizeof out, length));
    // 0x80 is version 2 in the top two bits. 0xE1 is the marker bit 0x80 plus payload type 97
    // (0x61). The numbers follow high byte first.
    const uint8_t golden[15] = {0x80, 0xE1, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04,
                                0xA0, 0xB0, 0xC0, 0xD0, 0x11, 0x22, 0x33};
    EXPECT_EQ(length, 15);
    EXPECT_EQ(0, memcmp(out, golden, sizeof golden));

    CRtpHeader back;
    ASSERT_TRUE(back.Parse(golden, sizeof golden));
    EXPECT_EQ(back.Version, 2);
    EXPECT_EQ(back.Marker, 1);
    EXPECT_EQ(back.PayloadType, 97);
    EXPECT_EQ(back.SequenceNumber, 0xBEEF);
    EXPECT_EQ(back.Timestamp, 0x01020304u);
    EXPECT_EQ(back.Ssrc, 0xA0B0C0D0u);
    EXPECT_EQ(back.PayloadLength, 3);
    // Parse does not copy the payload but points into the caller's buffer, which must outlive the
    // use of Payload.
    EXPECT_EQ(back.Payload, golden + 12);
}

TEST(RtpHeader, DefaultsFlagsAndFieldMasks)
{
    CRtpHeader h;
    uint8_t out[12];
    h.Write(out);
    const uint8_t defaults[12] = {0x80, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(out, defaults, 12));

    h.Padding = 1;
    h.Extension = 1;
    h.Write(out);
    // Version 0x80, padding 0x20 and extension 0x10 add up to 0xB0.
    EXPECT_EQ(out[0], 0xB0);

    // Clears padding and extension again; if they stayed set, the first byte below would be 0xBF
    // and not 0x8F.
    h.Reset();
    h.CsrcCount = 0x1F;   // only 4 bits are written
    h.PayloadType = 0xFF; // only 7 bits
    h.Marker = 5;         // any non-zero flag is one bit
    h.Write(out);
    EXPECT_EQ(out[0], 0x8F);
    EXPECT_EQ(out[1], 0xFF);
}

TEST(RtpHeader, LengthLimits)
{
    std::vector<uint8_t> bytes(12, 0);
    bytes[0] = 0x80;
    CRtpHeader h;
    EXPECT_FALSE(h.Parse(bytes.data(), 11));
    ASSERT_TRUE(h.Parse(bytes.data(), 12));
    EXPECT_EQ(h.PayloadLength, 0);
    EXPECT_EQ(h.Payload, nullptr);

    const uint8_t payload[4] = {1, 2, 3, 4};
    h.Reset();
    h.Payload = payload;
    h.PayloadLength = 4;
    std::vector<uint8_t> out(16, 0xEE);
    // A value no packet can have, to show that a refused write leaves the length alone, as the
    // 0xEE filling shows it for the buffer.
    int length = -7;
    EXPECT_FALSE(h.WritePacket(out.data(), 15, length)); // one byte short
    EXPECT_EQ(length, -7);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    EXPECT_TRUE(h.WritePacket(out.data(), 16, length));
    EXPECT_EQ(length, 16);
}

TEST(RtpPayloadTypes, BothMapsAsOneTable)
{
    struct Row
    {
        int kind, sendsAs;
        std::vector<int> receivedFrom;
    };
    // Kind 16 is received under two payload types but sent as 118 only. A kind without a payload
    // type gives -1, since 0 is a real type, that of kind 4; in the other direction an unknown
    // type gives kind 0.
    const Row rows[] = {
        {1, 8, {8}}, {2, 2, {2}}, {4, 0, {0}},  {5, 97, {97}}, {16, 118, {18, 118}}, {3, -1, {}},
        {6, -1, {}}, {7, -1, {}}, {10, -1, {}}, {0, -1, {}},   {17, -1, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CodecToPayloadType(row.kind), row.sendsAs) << "kind " << row.kind;
        for (int pt : row.receivedFrom)
            EXPECT_EQ(PayloadTypeToCodec(pt), row.kind) << "payload type " << pt;
    }
    for (int pt : {1, 3, 9, 96, 98, 127, -1, 200})
        EXPECT_EQ(PayloadTypeToCodec(pt), 0) << "payload type " << pt;
}
