/*
 * Pins the wire format of CQStunMessage byte by byte and checks how its encoder and decoder refuse
 * bad input. A message is a row of elements, each a type byte, a two-byte big-endian length and
 * that many bytes of content, closed by FF 00 00. The encoding tests compare whole messages with
 * hand-written bytes, the round trip feeds the encoder's output to the decoder, and the decoding
 * tests use hand-made input the encoder would not produce. The name tables are checked last.
 */
#include "p2p/QStunMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns just the bytes the encoder reports as used, or an empty vector when m_result is not
// RV_OK. A refused message therefore fails a golden comparison, and the round trip can test for
// empty. The resize relies on length being set whenever the result is RV_OK.
Bytes Encoded(CQStunMessage& m, int capacity = 512)
{
    Bytes out(capacity);
    int length = -1;
    m.Encode(out.data(), capacity, length);
    if (m.m_result != RV_OK)
        return {};
    out.resize(length);
    return out;
}

// Content length 8: six letters, the terminating zero and the flag byte 1. With its three header
// bytes the element takes 11 bytes.
const Bytes kNameElement = {0x02, 0x00, 0x08, 'Q', '-', 'S', 't', 'u', 'n', 0x00, 0x01};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(QStunEncode, GoldenMessagesOfEachType)
{
    CQStunMessage request;
    request.m_messageType = MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
    request.m_requestId = 0x01020304;
    request.m_answerFromSecondPort = true;
    // The request content is the four-byte id, high byte first, and the flag as one byte. The
    // total is 4 for the type element, 11 for the name, 8 for the request and 3 for the end, which
    // gives the 26 checked below.
    EXPECT_EQ(Encoded(request), Concat({{0x01, 0x00, 0x01, 0x01},
                                        kNameElement,
                                        {0x03, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x01},
                                        {0xFF, 0x00, 0x00}}));
    EXPECT_EQ(Encoded(request).size(), 26u);
    // Encoding marks the elements it wrote as present on the sending object too, not only on a
    // decoded one.
    EXPECT_TRUE(request.m_typePresent && request.m_namePresent && request.m_requestPresent);

    CQStunMessage reply;
    reply.m_messageType = MT_REPLY_INTERNETIPADDRESS_AND_PORT;
    reply.m_replyRequestId = 7;
    reply.m_replyAddress = "1.2.3.4";
    reply.m_replyPort = 6901;
    // Strings travel as a length byte, the characters and a zero that the length does not count.
    // Ports take four bytes: 6901 is 00 00 1A F5. So the content is 4 + 1 + 7 + 1 + 4 = 17, or
    // 0x11.
    EXPECT_EQ(Encoded(reply), Concat({{0x01, 0x00, 0x01, 0x02},
                                      kNameElement,
                                      {0x04, 0x00, 0x11, 0,   0,   0, 7, 7, '1',  '.',
                                       '2',  '.',  '3',  '.', '4', 0, 0, 0, 0x1A, 0xF5},
                                      {0xFF, 0x00, 0x00}}));

    CQStunMessage result;
    result.m_messageType = MT_RESULT_INTERNETIPADDRESS_AND_PORT;
    result.m_publicAddress = "5.6.7.8";
    result.m_publicPort = 0x1234;
    result.m_localAddress = "10.0.0.2";
    result.m_localPort = 0x5678;
    result.m_natType = 3;
    result.m_prophecy = -2;
    result.m_resultText = "ok";
    // Each address with its length byte, zero and port takes 13 and 14 bytes, the NAT type four,
    // the prophecy two and the text "ok" four: 37, or 0x25. The prophecy is signed, so -2 is FF
    // FE.
    EXPECT_EQ(Encoded(result), Concat({{0x01, 0x00, 0x01, 0x03},
                                       kNameElement,
                                       {0x07, 0x00, 0x25, 7,   '5', '.', '6',  '.',  '7', '.', '8', 0, 0, 0,
                                        0x12, 0x34, 8,    '1', '0', '.', '0',  '.',  '0', '.', '2', 0, 0, 0,
                                        0x56, 0x78, 0,    0,   0,   3,   0xFF, 0xFE, 2,   'o', 'k', 0},
                                       {0xFF, 0x00, 0x00}}));

    CQStunMessage heartbeat;
    heartbeat.m_messageType = MT_REQUEST_NAT_PORT_HEARTBEAT;
    heartbeat.m_heartbeatRequestId = 9;
    heartbeat.m_heartbeatPort = 40000;
    heartbeat.m_heartbeatFlag = true;
    // Content of 9 bytes: the id in four, the port in four (40000 is 00 00 9C 40) and the flag in
    // one.
    EXPECT_EQ(Encoded(heartbeat), Concat({{0x01, 0x00, 0x01, 0x04},
                                          kNameElement,
                                          {0x08, 0x00, 0x09, 0, 0, 0, 9, 0, 0, 0x9C, 0x40, 1},
                                          {0xFF, 0x00, 0x00}}));
}

TEST(QStunEncode, RefusalsLeaveNoLength)
{
    CQStunMessage m;
    m.m_messageType = MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
    // One byte less than the 26 this request needs. The first three elements fill 23 bytes, and
    // the end element would reach 26, past the capacity of 25.
    Bytes small(25);
    int length = -1;
    m.Encode(small.data(), 25, length);
    EXPECT_EQ(m.m_result, RV_IE_OVER_BOUNDARY);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(m.m_cursor, 23); // stopped at the end element

    // The type is judged only after the type and name elements are written, so those 15 bytes are
    // in the buffer although the call fails. A caller has to go by m_result, not by the buffer's
    // content.
    m.m_messageType = 5;
    Bytes big(64);
    m.Encode(big.data(), 64, length);
    EXPECT_EQ(m.m_result, RV_INVALID_MESSAGE_TYPE);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 15), Concat({{0x01, 0x00, 0x01, 0x05}, kNameElement}));

    // a string whose length cannot travel in one byte
    m.m_messageType = MT_REPLY_INTERNETIPADDRESS_AND_PORT;
    m.m_replyAddress.assign(256, 'a');
    Bytes huge(1024);
    m.Encode(huge.data(), 1024, length);
    EXPECT_EQ(m.m_result, RV_INVALID_IE);
    EXPECT_EQ(length, -1);
}

TEST(QStunDecode, RoundTripOfEveryType)
{
    for (int type = 1; type <= 4; ++type) {
        CQStunMessage out;
        out.m_messageType = type;
        // Every byte of this id is above 0x7F, so a decoder that joined sign-extended bytes would
        // give a different number.
        out.m_requestId = out.m_replyRequestId = out.m_heartbeatRequestId = 0xDEADBEEF;
        out.m_answerFromSecondPort = out.m_heartbeatFlag = true;
        out.m_replyAddress = out.m_publicAddress = "203.0.113.9";
        out.m_localAddress = "192.168.1.20";
        out.m_replyPort = out.m_heartbeatPort = 65535;
        out.m_publicPort = 1;
        out.m_localPort = 2;
        out.m_natType = 6;
        // Needs both bytes and the sign: -300 travels as FE D4 and must not come back as 65236.
        out.m_prophecy = -300;
        out.m_resultText = "symmetric";
        const Bytes wire = Encoded(out);
        ASSERT_FALSE(wire.empty()) << type;

        CQStunMessage in;
        in.Decode(wire.data(), static_cast<int>(wire.size()));
        ASSERT_EQ(in.m_result, RV_OK) << type;
        EXPECT_EQ(in.m_messageType, type);
        EXPECT_EQ(in.m_name, "Q-Stun");
        EXPECT_EQ(in.m_nameFlag, 1);
        // Exactly one content element belongs to each type, so the other three flags must stay
        // false.
        EXPECT_EQ(in.m_requestPresent, type == 1);
        EXPECT_EQ(in.m_replyPresent, type == 2);
        EXPECT_EQ(in.m_resultPresent, type == 3);
        EXPECT_EQ(in.m_heartbeatPresent, type == 4);
        if (type == 1) {
            EXPECT_TRUE(in.m_requestId == 0xDEADBEEF && in.m_answerFromSecondPort);
        }
        if (type == 2) {
            EXPECT_TRUE(in.m_replyAddress == "203.0.113.9" && in.m_replyPort == 65535);
        }
        if (type == 3) {
            EXPECT_EQ(in.m_localAddress, "192.168.1.20");
            EXPECT_EQ(in.m_localPort, 2);
            EXPECT_EQ(in.m_natType, 6);
            EXPECT_EQ(in.m_prophecy, -300);
            EXPECT_EQ(in.m_resultText, "symmetric");
        }
        if (type == 4) {
            EXPECT_TRUE(in.m_heartbeatPort == 65535 && in.m_heartbeatFlag);
        }
    }
}

TEST(QStunDecode, ErrorTable)
{
    struct Case
    {
        const char* title;
        Bytes wire;
        QStunResult expected;
    };
    // Each row breaks one rule. RV_WRONG_IE_SIZE stands for a content length the element cannot
    // have: a reply needs at least 10 bytes, 4 for the id, 2 for an empty string and 4 for the
    // port. RV_INVALID_IE stands for an acceptable length whose content does not fit: in "reply
    // port outside element" the id and "ab" use 8 of 10 bytes, which leaves 2 for a port of 4.
    // RV_IE_OVER_BOUNDARY means the element itself runs past the buffer.
    const Case cases[] = {
        {"type 0", {0x01, 0x00, 0x01, 0x00}, RV_INVALID_MESSAGE_TYPE},
        {"type 5", {0x01, 0x00, 0x01, 0x05}, RV_INVALID_MESSAGE_TYPE},
        {"type element of 2 bytes", {0x01, 0x00, 0x02, 0x01, 0x00}, RV_WRONG_IE_SIZE},
        {"element past the end", {0x03, 0x00, 0x05, 0, 0, 0}, RV_IE_OVER_BOUNDARY},
        {"length field past the end", {0x01, 0xFF, 0xFF, 0x01}, RV_IE_OVER_BOUNDARY},
        {"name too short", {0x02, 0x00, 0x01, 0x00}, RV_WRONG_IE_SIZE},
        {"name not terminated", {0x02, 0x00, 0x03, 'Q', 'x', 0x01}, RV_INVALID_IE},
        {"request of 4", {0x03, 0x00, 0x04, 0, 0, 0, 1}, RV_WRONG_IE_SIZE},
        {"reply string past element", {0x04, 0x00, 0x0A, 0, 0, 0, 1, 0x09, 'a', 0, 0, 0, 0}, RV_INVALID_IE},
        {"reply string not terminated",
         {0x04, 0x00, 0x0B, 0, 0, 0, 1, 0x01, 'a', 'b', 0, 0, 0, 0},
         RV_INVALID_IE},
        {"reply port outside element",
         {0x04, 0x00, 0x0A, 0, 0, 0, 1, 0x02, 'a', 'b', 0, 0, 0},
         RV_INVALID_IE},
        {"reply of 9", {0x04, 0x00, 0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0}, RV_WRONG_IE_SIZE},
        {"short result of 9", {0x05, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RV_WRONG_IE_SIZE},
        {"short result numbers outside", {0x05, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RV_INVALID_IE},
        {"middle result of 17", Concat({{0x06, 0x00, 0x11}, Bytes(17, 0)}), RV_WRONG_IE_SIZE},
        {"result without text",
         {0x07, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
         RV_INVALID_IE},
        {"heartbeat of 8", {0x08, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, RV_WRONG_IE_SIZE},
    };
    for (const auto& c : cases) {
        // A fresh message for each row, so no result or field carries over from the row before.
        CQStunMessage m;
        m.Decode(c.wire.data(), static_cast<int>(c.wire.size()));
        EXPECT_EQ(m.m_result, c.expected) << c.title;
        EXPECT_STREQ(m.GetResultName(), CQStunMessage::ResultName(c.expected)) << c.title;
    }
}

TEST(QStunDecode, SkipsUnknownStopsAtEndAndReadsFlagsStrictly)
{
    // The second type element holds 9, which would give RV_INVALID_MESSAGE_TYPE if the walk went
    // on past the end element. There is no name element either, and its absence is no error.
    const Bytes wire = Concat({{0x01, 0x00, 0x01, 0x01},
                               {0x63, 0x00, 0x02, 0xAA, 0xBB}, // unknown: skipped
                               {0x03, 0x00, 0x05, 0, 0, 0, 5, 0x02},
                               {0xFF, 0x00, 0x00},
                               {0x01, 0x00, 0x01, 0x09}, // after the end: never read
                               {0x00, 0x00}});
    CQStunMessage m;
    m.Decode(wire.data(), static_cast<int>(wire.size()));
    EXPECT_EQ(m.m_result, RV_OK);
    EXPECT_EQ(m.m_messageType, 1);
    EXPECT_TRUE(m.m_requestPresent);
    EXPECT_FALSE(m.m_namePresent);
    EXPECT_EQ(m.m_requestId, 5u);
    EXPECT_FALSE(m.m_answerFromSecondPort); // only the byte 1 means yes

    // fewer than three trailing bytes end the walk without an error
    const Bytes tail = {0x01, 0x00, 0x01, 0x02, 0x04, 0x00};
    // The same object is used again: the type must change from 1 to 2. Four bytes make the type
    // element, and the two left over are too few for an element header.
    m.Decode(tail.data(), static_cast<int>(tail.size()));
    EXPECT_EQ(m.m_result, RV_OK);
    EXPECT_EQ(m.m_messageType, 2);
}

TEST(QStunNames, TypeAndResultTables)
{
    CQStunMessage m;
    m.m_messageType = 3;
    EXPECT_STREQ(m.GetTypeName(), "MT_RESULT_INTERNETIPADDRESS_AND_PORT");
    EXPECT_STREQ(CQStunMessage::TypeName(4), "MT_REQUEST_NAT_PORT_HEARTBEAT");
    EXPECT_STREQ(CQStunMessage::TypeName(0), "Unknown");
    EXPECT_STREQ(CQStunMessage::TypeName(5), "Unknown");
    // The tables cover results 0 to 4 and types 1 to 4. The values just outside, such as -1 and 5,
    // must give the fallback text and not index past a table.
    EXPECT_STREQ(CQStunMessage::ResultName(0), "RV_OK");
    EXPECT_STREQ(CQStunMessage::ResultName(4), "RV_WRONG_IE_SIZE");
    EXPECT_STREQ(CQStunMessage::ResultName(-1), "Unknown");
    EXPECT_STREQ(CQStunMessage::ResultName(5), "Unknown");
}

} // namespace
