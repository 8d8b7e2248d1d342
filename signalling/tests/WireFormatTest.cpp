// The wire format: the message layout, the header elements, the decoder's
// frame rules and error codes, and the encoder's size limits.

#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SigTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace sigtest;

namespace {

// Pins the byte layout of messages and the limits of the decoder and encoder. Messages with known
// header values are encoded and compared with literal bytes, while hand-built inputs go through
// the decoder in strict or loose mode to check the result and the error code. Further tests cover
// elements kept undecoded, size limits at their exact edges, and how the output buffer is
// allocated, reused and grown. Several tests use one message object for more than one call, so
// they also depend on what a decode or encode leaves behind.
CVoipSignalingMessageV2 HeaderOnly(unsigned type, const char* user)
{
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = static_cast<std::int32_t>(type);
    m.m_Header.sessionId = 7;
    m.m_Header.sequenceNumber = 1;
    m.m_Header.userName = user;
    return m;
}

} // namespace

// The 50 bytes are 1 for the flags, 4 + 19 for HeaderV2, 4 + 18 for HeaderV1 and 4 for the end
// marker. Both headers carry session 7, sequence 1, type 2 and the name; HeaderV2 adds one flag
// byte.
TEST(WireLayout, HeaderOnlyMessageIsTheFiftyGoldenBytes)
{
    CVoipSignalingMessageV2 m = HeaderOnly(2, "abc");
    ASSERT_TRUE(m.Encode());
    const Bytes expected =
        B({0x00,                                                                   // flags
           0x00, 0x25, 0x00, 0x13, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, // HeaderV2
           0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x61, 0x62, 0x63, 0x00, 0x00,       //
           0x00, 0x01, 0x00, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, // HeaderV1
           0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x61, 0x62, 0x63, 0x00,             //
           0x00, 0x2E, 0x00, 0x00});                                               // end
    EXPECT_EQ(Encoded(m), expected);
    EXPECT_EQ(m.GetBufferLength(), 50u);
}

TEST(WireLayout, OffsetLeavesHeadRoomZeroAndEncipherSetsBitZero)
{
    CVoipSignalingMessageV2 m = HeaderOnly(2, "abcde");
    // The prediction leaves out the offset, while the buffer length further down includes it: 54 +
    // 12 = 66.
    EXPECT_EQ(m.GetEncodedLength(), 54u); // 5 + (4 + 21) + (4 + 20)
    ASSERT_TRUE(m.Encode(kSigModeNone, 12, true));
    EXPECT_EQ(m.GetBufferLength(), 66u);
    const Bytes bytes = Encoded(m);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), Bytes(12, 0));
    // The flags byte is the first byte of the message proper, so the offset moves it to index 12.
    EXPECT_EQ(bytes[12], 1);
    EXPECT_TRUE(CVoipSignalingMessageV2::IsEncrypted(bytes[12]));
    // 0xFE has every bit set except bit 0, which shows that the other bits are ignored.
    EXPECT_FALSE(CVoipSignalingMessageV2::IsEncrypted(0xFE));
}

TEST(WireLayout, HeaderUserNameCutsAndStrips)
{
    // Empty name: count 1 and a NUL, element length 16.
    CVoipSignalingMessageV2 empty = HeaderOnly(2, "");
    auto frames = EncodeFrames(empty);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].code, 37u);
    EXPECT_EQ(frames[0].body.size(), 16u);

    // 45 characters: the first 39, then stripped; the header keeps the result.
    std::string name(45, 'x');
    // The leading space reveals the order of the steps. Cutting first keeps the space and 38 'x',
    // and stripping then leaves 38. Stripping first would have left 39.
    name[0] = ' ';
    CVoipSignalingMessageV2 m = HeaderOnly(2, name.c_str());
    frames = EncodeFrames(m);
    const std::string kept = std::string(38, 'x');
    // Encoding writes the cut and stripped name back into the header, so the caller's longer name
    // is gone afterwards.
    EXPECT_EQ(std::string(m.m_Header.userName.GetString()), kept);
    EXPECT_EQ(BodyOf(frames, 37), HeaderV2Body(2, kept));

    // A received HeaderV2 name is stripped again; HeaderV1 does not strip.
    CVoipSignalingMessageV2 d;
    ASSERT_TRUE(Decode(d, Cat({B({0}), Frame(37, HeaderV2Body(5, "  bob\t", true))})));
    EXPECT_STREQ(d.m_Header.userName, "bob");
    EXPECT_TRUE(d.m_Header.p2p);
    EXPECT_EQ(d.m_Header.messageType, 5);
    const Bytes v1 = Cat({U16(1), U32(9), U32(3), U16(4), Str(" al ")});
    // Decodes into the object that just held a HeaderV2. The new call has to start afresh:
    // HeaderV1 is accepted as the first header, and p2p, which it does not carry, returns to
    // false.
    ASSERT_TRUE(Decode(d, Cat({B({0}), Frame(1, v1)})));
    EXPECT_STREQ(d.m_Header.userName, " al ");
    EXPECT_FALSE(d.m_Header.p2p);
    EXPECT_EQ(d.m_Header.sessionId, 9u);
}

TEST(WireDecode, HeaderRepetitionRules)
{
    // Two HeaderV2: the second holds. HeaderV1 after a header is dropped.
    CVoipSignalingMessageV2 m;
    // The types 5, 6 and 9 differ so that the result names the frame that won. A later HeaderV2
    // replaces an earlier one, but a HeaderV1 does not.
    const Bytes twice = Cat({B({0}), Frame(37, HeaderV2Body(5, "one")), Frame(37, HeaderV2Body(6, "two")),
                             Frame(1, Cat({U16(1), U32(1), U32(1), U16(9), Str("three")}))});
    ASSERT_TRUE(Decode(m, twice));
    EXPECT_EQ(m.m_Header.messageType, 6);
    EXPECT_STREQ(m.m_Header.userName, "two");
}

struct TDecodeCase
{
    const char* name;
    Bytes input;
    // Strict decoding refuses an element whose declared length differs from the bytes its reader
    // took; loose decoding lets that pass.
    bool strict;
    bool ok;
    // Not enough to tell success from failure: the rows with too high a key or bandwidth count
    // fail and still expect 0. That is why the result is checked separately.
    int error;
};

class WireDecodeErrors : public ::testing::TestWithParam<TDecodeCase>
{
};

TEST_P(WireDecodeErrors, Table)
{
    const TDecodeCase& c = GetParam();
    CVoipSignalingMessageV2 m;
    EXPECT_EQ(Decode(m, c.input, c.strict), c.ok);
    EXPECT_EQ(m.GetErrorCode(), c.error);
}

// Flags byte and header in front of the rows that test something behind them. On its own it
// decodes without error, so a failure comes from what follows it.
const Bytes kHead = MessageStart(2);

// String counts include the NUL: 39 characters give count 40 and pass, 40 give 41 and fail with 3.
// A string with fewer than three bytes left fails with 2 before its count is judged, while 0, 0, 0
// is long enough and fails with 3 for its zero count. Code 2 stands for running past the input, 5
// for no header and 8 for a strict length mismatch. Loose mode does not excuse a length past the
// input.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireDecodeErrors,
    ::testing::Values(
        TDecodeCase{"HeaderOnly", Cat({kHead, kEnd}), true, true, 0},
        TDecodeCase{"NoEndMarkerEndsExactly", kHead, true, true, 0},
        TDecodeCase{"FlagsByteOnlyHasNoHeader", B({0}), true, false, 5},
        TDecodeCase{"EmptyInputHasNoHeader", Bytes{}, true, false, 5},
        TDecodeCase{"NoHeaderEvenInModeZero", Cat({B({0}), Frame(3, Str("pw")), kEnd}), true, false, 5},
        TDecodeCase{"StringCountZero", Cat({kHead, Frame(3, B({0, 0, 0}))}), true, false, 3},
        TDecodeCase{"StringNotTerminated", Cat({kHead, Frame(3, B({0, 2, 'a', 'b'}))}), true, false, 3},
        TDecodeCase{"HeaderV2NameCount41", Cat({B({0}), Frame(37, HeaderV2Body(2, std::string(40, 'u')))}),
                    true, false, 3},
        TDecodeCase{"UsernameCount41", Cat({kHead, Frame(2, Str(std::string(40, 'u')))}), true, false, 3},
        TDecodeCase{"UsernameCount40", Cat({kHead, Frame(2, Str(std::string(39, 'u')))}), true, true, 0},
        TDecodeCase{"PhoneNumberCount41",
                    Cat({kHead, Frame(96, Cat({U16(3), Str(std::string(40, '5')), U16(0), Str(""), U16(0),
                                               Str(""), U16(0), Str(""), U16(0), Str("")}))}),
                    true, false, 3},
        TDecodeCase{"StringCountPastEnd", Cat({kHead, Frame(3, B({0, 9, 'a'}))}), true, false, 2},
        TDecodeCase{"StringUnderThreeBytes", Cat({kHead, Frame(3, B({0, 1}))}), true, false, 2},
        TDecodeCase{"KnownLengthPastInput", Cat({kHead, Frame(10, B({0, 1}), 40)}), true, false, 2},
        TDecodeCase{"UnknownLengthPastInput", Cat({kHead, Frame(160, B({1, 2}), 3)}), false, false, 2},
        TDecodeCase{"EndLengthPastInput", Cat({kHead, Frame(46, B({}), 1)}), true, false, 2},
        TDecodeCase{"TruncatedFrame", Cat({kHead, B({0x00, 0x0A, 0x00})}), true, false, 2},
        TDecodeCase{"StrictLongerDeclaredLength", Cat({kHead, Frame(17, Cat({U32(1), U32(2), B({0})}), 9)}),
                    true, false, 8},
        TDecodeCase{"StrictEndWithBody", Cat({kHead, Frame(46, B({7}))}), true, false, 8},
        TDecodeCase{"LooseEndWithBody", Cat({kHead, Frame(46, B({7}))}), false, true, 0},
        TDecodeCase{"StrictEmptyElementWithBody", Cat({kHead, Frame(70, B({1}))}), true, false, 8},
        TDecodeCase{"BytesAfterEndIgnored", Cat({kHead, kEnd, B({0xFF, 0xFF, 0xFF})}), true, true, 0},
        TDecodeCase{"BinaryDataTooLong", Cat({kHead, Frame(90, U16(51201))}), true, false, 7},
        TDecodeCase{"BinaryDataShort", Cat({kHead, Frame(90, Cat({U16(4), B({1, 2})}))}), true, false, 2},
        TDecodeCase{"CryptoKeyCountAbove100", Cat({kHead, Frame(25, Cat({B({120}), Bytes(120, 1)}))}), true,
                    false, 0},
        TDecodeCase{"CryptoKeyPastInput", Cat({kHead, Frame(25, B({10, 1, 2}))}), true, false, 2},
        TDecodeCase{"BandwidthCountAbove20",
                    Cat({kHead, Frame(156, Cat({Bytes(20, 0), Str(""), Str(""), Bytes(12, 0), U32(21),
                                                Bytes(21 * 24, 0)}))}),
                    true, false, 0},
        TDecodeCase{"ResultTextOver255",
                    Cat({kHead, Frame(10, Cat({U16(1), U32(0), Str(std::string(256, 't'))}))}), true, false,
                    3}),
    [](const ::testing::TestParamInfo<TDecodeCase>& info) { return std::string(info.param.name); });

// The declared length is not used to find the next frame. Skipping by the declared 9 would leave
// 2E 00 00, too short for a frame head; reading on after 8 finds the end marker, code 46 with
// length 0.
TEST(WireDecode, LooseDecodingReadsOnFromWhereTheReaderStopped)
{
    // ClientIdentifierV1 declared as 9 bytes: the reader takes 8, and the ninth
    // byte (0x00) with the next three becomes the frame 00 2E 00 00.
    const Bytes input = Cat({kHead, Frame(17, Cat({U32(5), U32(6), B({0x00, 0x2E, 0x00})}), 9), B({0x00})});
    CVoipSignalingMessageV2 m;
    ASSERT_TRUE(Decode(m, input, false));
    EXPECT_TRUE(m.IsPresent(EIe::ClientIdentifierV1));
    EXPECT_EQ(m.m_ClientIdentifierV1.first, 5);
    EXPECT_EQ(m.m_ClientIdentifierV1.second, 6);
    // The same bytes fail in strict mode, because 9 were declared and 8 were read.
    EXPECT_FALSE(Decode(m, input, true));
    EXPECT_EQ(m.GetErrorCode(), 8);
}

TEST(WireDecode, InputsBeyondSixteenBitsAreRefused)
{
    Bytes big = Cat({kHead, Frame(300, Bytes(65000, 0))});
    // Padded to 65536 bytes, one more than a 16-bit size can express.
    big.resize(65536, 0);
    CVoipSignalingMessageV2 m;
    EXPECT_FALSE(Decode(m, big));
    EXPECT_EQ(m.GetErrorCode(), 2);

    // 65535 bytes exactly are walked: one unknown element filling the rest.
    Bytes edge = kHead;
    // The 4 is the frame's own code and length. Without an end marker the input stops exactly at
    // the end of this element, which the decoder accepts.
    Append(edge, Frame(300, Bytes(65535 - kHead.size() - 4, 0x5A)));
    ASSERT_EQ(edge.size(), 65535u);
    ASSERT_TRUE(Decode(m, edge));
    ASSERT_EQ(m.m_Unknown.size(), 1u);
    EXPECT_EQ(m.m_Unknown[0].bytes.size(), 65535 - kHead.size() - 4);
}

TEST(WireDecode, UnknownElementsAreKeptAndSentAgainUnchanged)
{
    const Bytes e6 = Frame(6, B({1, 2, 3}));
    const Bytes e160 = Frame(160, B({}));
    const Bytes e280 = Frame(280, B({9, 8}));
    // Code 100 arrives after 280, so sending the elements sorted by code would fail the test, and
    // the empty body of 160 shows that a length of zero is kept too.
    const Bytes e100 = Frame(100, B({4, 4, 4, 4}));
    CVoipSignalingMessageV2 m;
    ASSERT_TRUE(Decode(m, Cat({kHead, e6, e160, e280, e100, kEnd})));
    ASSERT_EQ(m.m_Unknown.size(), 4u);
    EXPECT_EQ(m.m_Unknown[3].code, 100); // named, but never decoded
    ASSERT_TRUE(m.Encode());
    const Bytes out = Encoded(m);
    // Right before the end marker, in arrival order.
    const Bytes tail = Cat({e6, e160, e280, e100, kEnd});
    // Guards the iterator arithmetic on the next line, which would start before the buffer if the
    // output were too short.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(Bytes(out.end() - static_cast<long>(tail.size()), out.end()), tail);
}

TEST(WireEncode, SizeLimits)
{
    // Header-only with an empty name predicts 5 + 20 + 19 = 44 bytes.
    auto withUnknowns = [](std::uint32_t lastBody) {
        // An unknown element costs 4 bytes plus its body, so the 31 full ones add 31 * 65539 =
        // 2031709 to the 44. The last adds 4 + 65396, giving 2097153.
        CVoipSignalingMessageV2 m = HeaderOnly(2, "");
        for (int i = 0; i < 31; ++i)
            m.m_Unknown.push_back(IEUnknown{300, 65535, Bytes(65535, 1)});
        m.m_Unknown.push_back(IEUnknown{300, static_cast<std::uint16_t>(lastBody), Bytes(lastBody, 1)});
        return m;
    };
    // One byte above 2097152. The predicted length alone is enough to refuse it, with code 6.
    CVoipSignalingMessageV2 over = withUnknowns(65396);
    EXPECT_EQ(over.GetEncodedLength(), 2097153u);
    EXPECT_FALSE(over.Encode());
    EXPECT_EQ(over.GetErrorCode(), 6);
    EXPECT_EQ(over.GetBuffer(), nullptr); // nothing allocated, nothing written

    // Exactly at the upper limit, so it passes that check and then fails with code 1, as other
    // messages over 65535 bytes do.
    CVoipSignalingMessageV2 atLimit = withUnknowns(65395);
    EXPECT_EQ(atLimit.GetEncodedLength(), 2097152u);
    EXPECT_FALSE(atLimit.Encode());
    EXPECT_EQ(atLimit.GetErrorCode(), 1);

    // 44 + 60004 + 9952 = 70000. Each body fits its 16-bit length, but the message as a whole is
    // too long.
    CVoipSignalingMessageV2 m70k = HeaderOnly(2, "");
    m70k.m_Unknown.push_back(IEUnknown{300, 60000, Bytes(60000, 1)});
    m70k.m_Unknown.push_back(IEUnknown{300, 9948, Bytes(9948, 1)});
    EXPECT_EQ(m70k.GetEncodedLength(), 70000u);
    EXPECT_FALSE(m70k.Encode());
    EXPECT_EQ(m70k.GetErrorCode(), 1);
    EXPECT_EQ(m70k.GetBufferLength(), 0u);

    // An offset that pushes a fitting message past 65535 fails the same way.
    CVoipSignalingMessageV2 small = HeaderOnly(2, "abc");
    // 65500 + 50 = 65550, so the limit applies to the offset and the message together.
    EXPECT_FALSE(small.Encode(kSigModeNone, 65500, false));
    EXPECT_EQ(small.GetErrorCode(), 1);
}

TEST(WireEncode, BufferIsAllocatedOnceWithRoomAndGrownOnlyWhenNeeded)
{
    CVoipSignalingMessageV2 m = HeaderOnly(2, "abc");
    EXPECT_EQ(m.GetBuffer(), nullptr);
    ASSERT_TRUE(m.Encode(kSigModeNone, 12, false));
    // The message needs 62 bytes with its offset, but the first allocation provides 1000 plus the
    // offset, so small additions later need no new buffer.
    EXPECT_EQ(m.GetBufferSize(), 1012u);
    const std::uint8_t* first = m.GetBuffer();
    ASSERT_TRUE(m.Encode(kSigModeNone, 12, false));
    // The same address proves that the second encoding reused the buffer.
    EXPECT_EQ(m.GetBuffer(), first);

    m.m_Unknown.push_back(IEUnknown{300, 2000, Bytes(2000, 1)});
    const std::uint32_t predicted = m.GetEncodedLength();
    ASSERT_TRUE(m.Encode(kSigModeNone, 12, false));
    // The prediction is now 50 + 2004 = 2054, more than the buffer holds. It grows to exactly
    // 2066, with no spare room.
    EXPECT_EQ(m.GetBufferSize(), 12 + predicted);
    EXPECT_EQ(m.GetBufferLength(), 12 + predicted);

    CVoipSignalingMessageV2 big = HeaderOnly(2, "abc");
    big.m_Unknown.push_back(IEUnknown{300, 3000, Bytes(3000, 1)});
    ASSERT_TRUE(big.Encode());
    // A first message above the usual room gets exactly its predicted size, 3054 bytes.
    EXPECT_EQ(big.GetBufferSize(), big.GetEncodedLength());

    // The constructor argument allocates a buffer of that size before the first encoding.
    CVoipSignalingMessageV2 preset(64);
    EXPECT_EQ(preset.GetBufferSize(), 64u);
}

TEST(WireEncode, FailedEncodingKeepsThePreviousLength)
{
    CVoipSignalingMessageV2 m = HeaderOnly(2, "abc");
    ASSERT_TRUE(m.Encode());
    const std::uint32_t before = m.GetBufferLength();
    // The prediction does not stop this one; the refusal comes while writing, after a good
    // encoding has already set a length.
    m.m_CryptoKeyV1.length = 101; // refused by its writer
    m.SetPresent(EIe::CryptoKeyV1);
    EXPECT_FALSE(m.Encode());
    // The old length stays, so it does not show that the last Encode worked; callers have to use
    // the return value. Only the length is compared here, not the buffer's bytes.
    EXPECT_EQ(m.GetBufferLength(), before);
}
