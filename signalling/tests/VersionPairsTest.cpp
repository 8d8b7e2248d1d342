// Older and newer forms of the same element: the older forms written beside
// the newer one on encoding, the newer form filled from an older one received
// alone, and the writing order around them.

#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SigTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace sigtest;

namespace {

// Tests how older and newer forms of one element are converted into each other, mainly through two
// tables. An encoding row fills a message, notes its predicted length, encodes it, compares the
// element codes with the expected order, and may then inspect bodies and the message. A decoding
// row places raw element frames between a ready message start and an end marker, decodes them and
// looks at which newer forms were filled. Separate tests pin exact bytes and show that predicting
// a length leaves the message alone. Prediction has to precede encoding, because encoding stores
// the derived forms in the message.
struct TEncodePair
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Presence is a flag apart from the values. A row has to call SetPresent, and may do so
    // without filling the fields, as ChargeInfoBothWritesV1Twice does.
    std::function<void(CVoipSignalingMessageV2&)> set;
    // The list is in wire order with one entry per frame, so a form that is written twice is
    // listed twice. An empty list means that no element may go out.
    std::vector<unsigned> frames; // every element frame between the headers and the end
    // May be nullptr where the order of the frames says enough. It receives the message as it
    // stands after encoding, so it can look at derived fields as well as at bytes.
    std::function<void(const CVoipSignalingMessageV2&, const std::vector<TFrame>&)> check;
};

// Has no members: each row builds its own message, so rows cannot influence one another.
class EncodeDerivation : public ::testing::TestWithParam<TEncodePair>
{
};

// Drops the two headers (37 and 1) and the end marker (46), and keeps the order and repeats of the
// rest. Frames 37, 1, 35, 256, 35, 46 give 35, 256, 35.
std::vector<unsigned> Elements(const std::vector<TFrame>& frames)
{
    std::vector<unsigned> codes;
    for (const TFrame& f : frames)
        if (f.code != 1 && f.code != 37 && f.code != 46)
            codes.push_back(f.code);
    return codes;
}

} // namespace

TEST_P(EncodeDerivation, Table)
{
    const TEncodePair& c = GetParam();
    CVoipSignalingMessageV2 m;
    c.set(m);
    // Must be read before the encoding. Afterwards the message already holds the derived forms and
    // their flags, so the comparison would no longer show that the prediction counts them by
    // itself.
    const std::uint32_t predicted = m.GetEncodedLength();
    const auto frames = EncodeFrames(m);
    // Stops with the message's error code when no frames came back, since the checks further down
    // look up bodies by element code.
    ASSERT_FALSE(frames.empty()) << m.GetErrorCode();
    // Compares the full sequence, so a missing, extra or misplaced frame fails the row.
    EXPECT_EQ(Elements(frames), c.frames);
    EXPECT_EQ(m.GetBufferLength(), predicted); // the prediction counts derived forms
    // Covers the derived forms too. The SourceV3 row sets one flag, yet 29 and 14 must also be
    // marked present once the message is encoded.
    for (unsigned code : c.frames)
        EXPECT_TRUE(m.IsPresent(static_cast<EIe>(code))) << code;
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (c.check)
        c.check(m, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, EncodeDerivation,
    ::testing::Values(
        TEncodePair{"SourceV3WritesV2AndV1",
                    [](auto& m) {
                        // In order: party type, source flag, number, hidden flag, tag. V2 has no
                        // place for the source flag, and V1 has none for the tag either.
                        m.m_SourceV3 = IESourceV3{1, true, "alice", true, 0x1234};
                        m.SetPresent(EIe::SourceV3);
                    },
                    {112, 29, 14},
                    [](const auto&, const auto& f) {
                        // V2 runs 00 01, then count 00 06 with "alice" and its NUL, then 01 for
                        // hidden, then 12 34. V1 is the same without 12 34.
                        EXPECT_EQ(BodyOf(f, 29), Cat({U16(1), Str("alice"), B({1}), U16(0x1234)}));
                        EXPECT_EQ(BodyOf(f, 14), Cat({U16(1), Str("alice"), B({1})}));
                    }},
        TEncodePair{"SourceV2AloneWritesV1",
                    [](auto& m) {
                        // On encoding, forms are derived from newer to older: V2 brings V1 with
                        // it, but 112 must not appear, so no V3 is made from V2.
                        m.m_SourceV2 = IESourceV2{2, "0049", false, 3};
                        m.SetPresent(EIe::SourceV2);
                    },
                    {29, 14},
                    nullptr},
        TEncodePair{"BalanceV4WritesV3AndV2",
                    [](auto& m) {
                        m.m_BalanceV4 = IEBalanceV4{2, -1234500, 1, -2, 3, "EUR"};
                        m.SetPresent(EIe::BalanceV4);
                    },
                    {85, 77, 32},
                    [](const auto& m, const auto& f) {
                        // V4 and V2 share one body layout, so the V4 bytes serve as the expected
                        // value for V2 and as the start of V3.
                        const Bytes v4 = BodyOf(f, 85);
                        EXPECT_EQ(BodyOf(f, 32), v4);
                        // V4 has no date or validity to give, so V3 gets fixed values: year, month
                        // and day 0, and validity -1, which is written as 0xFFFFFFFF. A V3 filled
                        // from a received V2 gets the same ones.
                        EXPECT_EQ(BodyOf(f, 77), Cat({v4, U16(0), U16(0), U16(0), U32(0xFFFFFFFF)}));
                        EXPECT_EQ(m.m_BalanceV3.validUntil, TDate(0, 0, 0));
                    }},
        TEncodePair{"MediaInfoV1FollowsV2AtOnce",
                    [](auto& m) {
                        m.m_MediaInfoV2.codecCount = 1;
                        // option5 is set so that the part V1 leaves out is not simply zero.
                        m.m_MediaInfoV2.option1 = m.m_MediaInfoV2.option5 = true;
                        m.SetPresent(EIe::MediaInfoV2);
                        // ClientIdentifierV1 is here to pin the position: 16 has to follow 50
                        // directly and come before 17, not after the other elements.
                        m.m_ClientIdentifierV1 = {1, 2};
                        m.SetPresent(EIe::ClientIdentifierV1);
                    },
                    {50, 16, 17},
                    [](const auto&, const auto& f) {
                        const Bytes v2 = BodyOf(f, 50);
                        // V1 is V2 without its last four bytes, so of the five option flags only
                        // the first reaches a receiver that knows just V1.
                        EXPECT_EQ(BodyOf(f, 16), Bytes(v2.begin(), v2.end() - 4));
                    }},
        TEncodePair{"MediaInfoV1AloneIsNotSent",
                    [](auto& m) {
                        // These two older forms have no place of their own in the writing order.
                        // They go out as companions of their V2 only, so a builder that sets just
                        // the V1 flag sends nothing. ChargeInfoV1 behaves differently, as a later
                        // row shows.
                        m.SetPresent(EIe::MediaInfoV1);
                        m.SetPresent(EIe::ClientStatsV1);
                    },
                    {},
                    nullptr},
        TEncodePair{"ClientStatsV1FollowsV2",
                    [](auto& m) {
                        // The counters get different values, 100 to 121, so a V1 taken from a
                        // wrong offset cannot match by chance.
                        for (int i = 0; i < 22; ++i)
                            m.m_ClientStatsV2.counters[i] = 100 + i;
                        m.SetPresent(EIe::ClientStatsV2);
                    },
                    {49, 39},
                    [](const auto&, const auto& f) {
                        const Bytes v2 = BodyOf(f, 49);
                        // 52 bytes are six 16-bit date and time fields (12) plus ten 32-bit
                        // counters (40). The other twelve counters of V2 are left out.
                        EXPECT_EQ(BodyOf(f, 39), Bytes(v2.begin(), v2.begin() + 52));
                    }},
        TEncodePair{"ChargeInfoV1FollowsV2",
                    [](auto& m) {
                        // The widths are 8, 8, 4 and 4 bytes. V1 takes the first 20 bytes, so the
                        // last value, 8, is not in it.
                        m.m_ChargeInfoV2 = IEChargeInfoV2{5, 6, 7, 8};
                        m.SetPresent(EIe::ChargeInfoV2);
                    },
                    {256, 35},
                    [](const auto&, const auto& f) {
                        const Bytes v2 = BodyOf(f, 256);
                        EXPECT_EQ(BodyOf(f, 35), Bytes(v2.begin(), v2.begin() + 20));
                    }},
        TEncodePair{"ChargeInfoBothWritesV1Twice",
                    [](auto& m) {
                        // With both flags set, V1 is written twice: first in its own place ahead
                        // of 256, then as the copy derived from V2 behind it. Code that looks up
                        // frame 35 by its code alone has to reckon with two matches.
                        m.SetPresent(EIe::ChargeInfoV1);
                        m.SetPresent(EIe::ChargeInfoV2);
                    },
                    {35, 256, 35},
                    nullptr},
        TEncodePair{"EmailV2WritesCutV1",
                    [](auto& m) {
                        // The address has 45 + 6 = 51 characters, over the 39 that V1 can hold but
                        // within what V2 takes.
                        m.m_EmailAddressV2 = (std::string(45, 'e') + "@x.org").c_str();
                        m.SetPresent(EIe::EmailAddressV2);
                    },
                    {126, 28},
                    [](const auto& m, const auto& f) {
                        EXPECT_EQ(BodyOf(f, 126), Str(std::string(45, 'e') + "@x.org"));
                        // The cut goes by length alone. The 39 characters kept are all 'e', and
                        // everything from the '@' on is gone.
                        EXPECT_EQ(BodyOf(f, 28), Str(std::string(39, 'e')));
                        // The shortened text is also stored in the message's V1 field, not just
                        // written to the buffer.
                        EXPECT_EQ(m.m_EmailAddressV1.GetLength(), 39);
                    }},
        TEncodePair{"UserstatusV2WritesV1",
                    [](auto& m) {
                        m.m_UserstatusV2 = {6, true};
                        m.SetPresent(EIe::UserstatusV2);
                    },
                    {31, 4},
                    [](const auto&, const auto& f) {
                        // Status 6 takes two bytes and the silent flag one. V1 is the status
                        // without the flag.
                        EXPECT_EQ(BodyOf(f, 31), B({0, 6, 1}));
                        EXPECT_EQ(BodyOf(f, 4), B({0, 6}));
                    }},
        TEncodePair{"SearchInfoV2WritesV1AfterV3",
                    [](auto& m) {
                        // V3 is present with default values to show the order: V1 (11) waits until
                        // both V2 (48) and V3 (73) are written, unlike MediaInfoV1, which follows
                        // its V2 at once.
                        m.m_SearchInfoV2.searchText = "bob";
                        m.SetPresent(EIe::SearchInfoV2);
                        m.SetPresent(EIe::SearchInfoV3);
                    },
                    {48, 73, 11},
                    [](const auto&, const auto& f) { EXPECT_EQ(BodyOf(f, 11), Str("bob")); }},
        TEncodePair{"QueuedMessageV2WritesV1",
                    [](auto& m) {
                        // The 50 characters are more than the sender field sends, so the V2 body
                        // itself carries a name cut to 39.
                        m.m_QueuedMessageV2.sender = std::string(50, 's').c_str();
                        m.m_QueuedMessageV2.number = 77;
                        m.m_QueuedMessageV2.kind = 2;
                        m.m_QueuedMessageV2.text = "text";
                        m.SetPresent(EIe::QueuedMessageV2);
                    },
                    {91, 88},
                    [](const auto&, const auto& f) {
                        // The sender comes first in V2 and takes 2 count bytes + 39 characters + 1
                        // NUL = 42 bytes. V1 has no sender, so its body is whatever follows that
                        // offset.
                        const Bytes v2 = BodyOf(f, 91);
                        EXPECT_EQ(BodyOf(f, 88),
                                  Bytes(v2.begin() + 42, v2.end())); // without the 39-char sender
                    }},
        TEncodePair{"CallerIdV2WritesV1",
                    [](auto& m) {
                        m.m_CallerIdV2.text = "+31201234567";
                        m.SetPresent(EIe::CallerIdV2);
                    },
                    {133, 102},
                    [](const auto&, const auto& f) {
                        // V2 puts its flag byte, 0 here by default, in front of the text. V1 is
                        // the text alone.
                        EXPECT_EQ(BodyOf(f, 133), Cat({B({0}), Str("+31201234567")}));
                        EXPECT_EQ(BodyOf(f, 102), Str("+31201234567"));
                    }},
        TEncodePair{"SmsBillingV2WritesV1",
                    [](auto& m) {
                        m.m_SmsBillingStatisticsInfoV2 = {1, 2, 3, 4, 5};
                        m.SetPresent(EIe::SmsBillingStatisticsInfoV2);
                    },
                    {125, 117},
                    [](const auto&, const auto& f) {
                        const Bytes v2 = BodyOf(f, 125);
                        // V1 stops before value5, the last value of V2. A V2 filled from a
                        // received V1 has to use a filler there.
                        EXPECT_EQ(BodyOf(f, 117), Bytes(v2.begin(), v2.begin() + 20));
                    }},
        TEncodePair{"BonusV1IsDerivedButNeverWritten",
                    [](auto& m) {
                        m.m_BonusV2 = {true, false, true};
                        m.SetPresent(EIe::BonusV2);
                    },
                    {279},
                    [](const auto& m, const auto&) {
                        // The loop in the test looks at listed codes only, so the flag of BonusV1
                        // is checked here, although its frame 269 must not go out. The first two
                        // of the three V2 flags are carried over.
                        EXPECT_TRUE(m.IsPresent(EIe::BonusV1));
                        EXPECT_TRUE(m.m_BonusV1.bonus1);
                        EXPECT_FALSE(m.m_BonusV1.bonus2);
                    }}),
    [](const ::testing::TestParamInfo<TEncodePair>& info) { return std::string(info.param.name); });

// ChargeInfoV1 set by a builder goes out in its own place with its own values;
// the copy derived from ChargeInfoV2 follows V2. The bytes are spelt out here.
TEST(EncodeDerivation, ChargeInfoV1InItsOwnPlaceKeepsItsOwnValues)
{
    CVoipSignalingMessageV2 m;
    m.m_Header.messageType = 2;
    m.m_Header.userName = "abc";
    // The bytes of the two 64-bit values all differ, so a wrong byte order shows at once, and -2
    // has to come out as FF FF FF FE. The fourth value is not written in V1.
    m.m_ChargeInfoV1 = IEChargeInfoV2{0x0102030405060708, 0x1112131415161718, -2, 0};
    m.SetPresent(EIe::ChargeInfoV1);
    // Differs from the V1 values on purpose, so that each of the two 35 frames shows where it came
    // from.
    m.m_ChargeInfoV2 = IEChargeInfoV2{5, 6, 7, 8};
    m.SetPresent(EIe::ChargeInfoV2);
    ASSERT_TRUE(m.Encode());

    // The HeaderV2 length 0x13 is 2 + 4 + 4 + 2 for the numbers, 2 + 4 for the counted "abc" with
    // its NUL, and 1 for the closing flag, 19 in all. HeaderV1 lacks that flag and has 18. The
    // message adds up to 1 + 23 + 22 + 24 + 28 + 24 + 4 = 126 bytes.
    const Bytes expected = B({
        0x00,                                                                   // flags
        0x00, 0x25, 0x00, 0x13, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // HeaderV2
        0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 'a',  'b',  'c',  0x00, 0x00,       //
        0x00, 0x01, 0x00, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // HeaderV1
        0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 'a',  'b',  'c',  0x00,             //
        0x00, 0x23, 0x00, 0x14,                                                 // ChargeInfoV1, own
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x12, 0x13, 0x14, //
        0x15, 0x16, 0x17, 0x18, 0xFF, 0xFF, 0xFF, 0xFE,                         //
        0x01, 0x00, 0x00, 0x18,                                                 // ChargeInfoV2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, //
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, //
        0x00, 0x23, 0x00, 0x14,                                                 // ChargeInfoV1 from V2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, //
        0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07,                         //
        0x00, 0x2E, 0x00, 0x00,                                                 // EndOfMessage
    });
    EXPECT_EQ(Encoded(m), expected);
    // The message keeps the derived older form, as a receiver keeps the second.
    EXPECT_EQ(m.m_ChargeInfoV1.connectionFee, 5);
    EXPECT_EQ(m.m_ChargeInfoV1.value, 7);
}

// The prediction counts the older forms an encoding derives and the cuts its
// length rules make, but changes nothing in the message. The sizes are
// counted here from the element layouts.
TEST(EncodeDerivation, PredictionLeavesTheMessageAsItIs)
{
    // Both long strings have 45 characters. The header name and EmailAddressV1 are cut to 39,
    // while EmailAddressV2 goes out whole, so the prediction has to apply a different limit to the
    // same text.
    const std::string longName(45, 'u');
    const std::string longAddress = std::string(40, 'e') + "@x.nl";
    CVoipSignalingMessageV2 m;
    m.m_Header.userName = longName.c_str();
    m.m_SourceV3 = IESourceV3{1, true, "alice", true, 0x1234};
    m.SetPresent(EIe::SourceV3);
    // "old" is shorter than "alice", so a prediction that counted these leftover values instead of
    // the ones derived from V3 would come out too small.
    m.m_SourceV2 = IESourceV2{9, "old", false, 7}; // not present: stays as it is
    m.m_ChargeInfoV1 = IEChargeInfoV2{1, 2, 3, 4};
    m.SetPresent(EIe::ChargeInfoV1);
    m.m_ChargeInfoV2 = IEChargeInfoV2{5, 6, 7, 8};
    m.SetPresent(EIe::ChargeInfoV2);
    m.m_EmailAddressV2 = longAddress.c_str();
    m.SetPresent(EIe::EmailAddressV2);

    // The leading 4 in each bracket is the frame's code and length. The 16 and 15 are the header
    // bodies with an empty name, string count and NUL included. Result: 59 + 58 = 117.
    const std::uint32_t headers = (4 + 16 + 39) + (4 + 15 + 39); // the name cut to 39
    // "alice" takes 2 + 5 + 1 = 8 bytes. V3 needs 18, V2 without the source flag 17, and V1
    // without the tag 15, which makes 50.
    const std::uint32_t sources = (4 + 2 + 1 + 8 + 1 + 2) + (4 + 2 + 8 + 1 + 2) + (4 + 2 + 8 + 1);
    // V1 counts twice, once in its own place and once derived from V2: 24 + 28 + 24 = 76.
    const std::uint32_t charges = (4 + 20) + (4 + 24) + (4 + 20);
    const std::uint32_t emails = (4 + 3 + 45) + (4 + 3 + 39); // V1 cut to 39
    // The 1 is the flags byte and the 4 the end marker, so the total is 5 + 117 + 50 + 76 + 98 =
    // 346.
    const std::uint32_t expected = 1 + 4 + headers + sources + charges + emails;
    EXPECT_EQ(m.GetEncodedLength(), expected);
    // The repeat would expose a first call that had altered something the length depends on, such
    // as a presence flag or a stored string.
    EXPECT_EQ(m.GetEncodedLength(), expected);

    EXPECT_STREQ(m.m_Header.userName, longName.c_str());
    EXPECT_STREQ(m.m_EmailAddressV2, longAddress.c_str());
    // The forms that were counted as derived must not be flagged, or the message would seem to
    // hold elements that nobody set.
    EXPECT_FALSE(m.IsPresent(EIe::SourceV2));
    EXPECT_FALSE(m.IsPresent(EIe::SourceV1));
    EXPECT_FALSE(m.IsPresent(EIe::EmailAddressV1));
    EXPECT_EQ(m.m_SourceV2.partyType, 9);
    EXPECT_STREQ(m.m_SourceV2.number, "old");
    EXPECT_EQ(m.m_SourceV2.sourceTag, 7);
    EXPECT_TRUE(m.m_EmailAddressV1.IsEmpty());
    // Encoding would replace these with 5, 6 and 7 from ChargeInfoV2; the prediction has to leave
    // the builder's values in place.
    EXPECT_EQ(m.m_ChargeInfoV1.connectionFee, 1);
    EXPECT_EQ(m.m_ChargeInfoV1.ratePerMinute, 2);
    EXPECT_EQ(m.m_ChargeInfoV1.value, 3);

    // Comes last because encoding does change the message. The offset counts towards the buffer
    // length but not towards the prediction: 12 + 346 = 358.
    ASSERT_TRUE(m.Encode(kSigModeNone, 12, false));
    EXPECT_EQ(m.GetBufferLength(), 12 + expected);
}

// --- decoding --------------------------------------------------------------------------

struct TDecodePair
{
    const char* name;
    // Complete frames without message start or end marker, which the test adds. Their order
    // matters in the rows where two forms meet.
    Bytes elements;
    // Must be set in every row, since the test calls it without testing for an empty function.
    std::function<void(const CVoipSignalingMessageV2&)> check;
};

class DecodeDerivation : public ::testing::TestWithParam<TDecodePair>
{
};

TEST_P(DecodeDerivation, Table)
{
    CVoipSignalingMessageV2 m;
    // MessageStart supplies the flags byte and a header, without which decoding fails whatever
    // elements follow. The assertion keeps the row's check away from a half-decoded message.
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), GetParam().elements, kEnd}))) << m.GetErrorCode();
    GetParam().check(m);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DecodeDerivation,
                         ::testing::Values(TDecodePair{"SourceV1GivesV3",
                                                       Frame(14, Cat({U16(4), Str("carol"), B({1})})),
                                                       [](const auto& m) {
                                                           // V1 fills V3 directly. The source flag and the tag,
                                                           // which V1 lacks, become false and 0, and V2 is not
                                                           // marked present, so a reader should go by V3.
                                                           ASSERT_TRUE(m.IsPresent(EIe::SourceV3));
                                                           EXPECT_EQ(m.m_SourceV3.partyType, 4);
                                                           EXPECT_STREQ(m.m_SourceV3.number, "carol");
                                                           EXPECT_TRUE(m.m_SourceV3.numberHidden);
                                                           EXPECT_FALSE(m.m_SourceV3.sourceFlag);
                                                           EXPECT_EQ(m.m_SourceV3.sourceTag, 0);
                                                           EXPECT_FALSE(m.IsPresent(EIe::SourceV2));
                                                       }},
                                           TDecodePair{
                                               "SourceV2WinsOverV1",
                                               Cat({Frame(14, Cat({U16(1), Str("one"), B({0})})),
                                                    Frame(29, Cat({U16(2), Str("two"), B({0}), U16(9)}))}),
                                               [](const auto& m) {
                                                   // Both older forms arrive and V3 takes its values
                                                   // from V2, including tag 9, which V1 could not have
                                                   // supplied.
                                                   EXPECT_STREQ(m.m_SourceV3.number, "two");
                                                   EXPECT_EQ(m.m_SourceV3.sourceTag, 9);
                                               }},
                                           TDecodePair{"ReceivedSourceV3Stays",
                                                       Cat({Frame(112, Cat({U16(1), B({1}),
                                                                            Str("three"), B({0}), U16(3)})),
                                                            Frame(14, Cat({U16(1), Str("one"), B({0})}))}),
                                                       [](const auto& m) {
                                                           // The V1 frame comes after V3 here and still changes
                                                           // nothing: a received V3 is not overwritten by a
                                                           // derived one.
                                                           EXPECT_STREQ(m.m_SourceV3.number, "three");
                                                           EXPECT_TRUE(m.m_SourceV3.sourceFlag);
                                                       }},
                                           TDecodePair{"CallerIdV1ThenV2KeepsV2",
                                                       Cat({Frame(102, Str("111")),
                                                            Frame(133, Cat({B({1}), Str("222")}))}),
                                                       [](const auto& m) {
                                                           // V1 has already filled V2 when the real V2 arrives,
                                                           // and the received text and flag replace the derived
                                                           // ones.
                                                           EXPECT_STREQ(m.m_CallerIdV2.text, "222");
                                                           EXPECT_TRUE(m.m_CallerIdV2.flag);
                                                       }},
                                           TDecodePair{"CallerIdV1AloneGivesV2", Frame(102, Str("111")),
                                                       [](const auto& m) {
                                                           ASSERT_TRUE(m.IsPresent(EIe::CallerIdV2));
                                                           EXPECT_STREQ(m.m_CallerIdV2.text, "111");
                                                           // V1 has no flag byte, so the derived V2 gets false.
                                                           EXPECT_FALSE(m.m_CallerIdV2.flag);
                                                       }},
                                           TDecodePair{
                                               "EmailV1GivesV2ButLaterV2Wins",
                                               Cat({Frame(28, Str("old@x")), Frame(126, Str("new@x"))}),
                                               [](const auto& m) {
                                                   // "old@x" is placed in V2 first, then the received
                                                   // V2 frame replaces it.
                                                   EXPECT_STREQ(m.m_EmailAddressV2, "new@x");
                                               }},
                                           TDecodePair{
                                               "BalanceV2GivesV3AndV4",
                                               Frame(32, Cat({B({3}), U32(0xFFFFFFFF), U32(0xFFFF0000),
                                                              U16(1), U16(0xFFFE), U16(3), Str("USD")})),
                                               [](const auto& m) {
                                                   ASSERT_TRUE(m.IsPresent(EIe::BalanceV3));
                                                   ASSERT_TRUE(m.IsPresent(EIe::BalanceV4));
                                                   // Unlike the source forms, one older balance fills
                                                   // two newer ones. V3 also needs a date and validity,
                                                   // which V2 does not carry, so it gets the zero date
                                                   // and -1.
                                                   EXPECT_EQ(m.m_BalanceV3.validUntil, TDate(0, 0, 0));
                                                   EXPECT_EQ(m.m_BalanceV3.validity, -1);
                                                   EXPECT_EQ(m.m_BalanceV4.balanceKind, 3);
                                                   // The amount is 64 bits wide and sent high half
                                                   // first: FFFFFFFF FFFF0000 is -65536. In the same
                                                   // way the 16-bit FFFE becomes -2.
                                                   EXPECT_EQ(m.m_BalanceV4.amount, -65536);
                                                   EXPECT_EQ(m.m_BalanceV4.value2, -2);
                                                   EXPECT_STREQ(m.m_BalanceV4.currency, "USD");
                                               }},
                                           TDecodePair{"ClientStatsV1GivesV2WithZeros",
                                                       [] {
                                                           // Six 16-bit fields, 2011-05-06 07:08:09, then ten
                                                           // 32-bit counters holding 1 to 10, which is the
                                                           // 52-byte V1 body.
                                                           Bytes b = Cat({U16(2011), U16(5), U16(6), U16(7),
                                                                          U16(8), U16(9)});
                                                           for (int i = 0; i < 10; ++i)
                                                               Append(b,
                                                                      U32(static_cast<std::uint32_t>(i + 1)));
                                                           return Frame(39, b);
                                                       }(),
                                                       [](const auto& m) {
                                                           ASSERT_TRUE(m.IsPresent(EIe::ClientStatsV2));
                                                           EXPECT_EQ(m.m_ClientStatsV2.counters[9], 10);
                                                           // Counters 10 to 21 do not exist in V1 and have to
                                                           // read as zero, not as leftovers.
                                                           for (int i = 10; i < 22; ++i)
                                                               EXPECT_EQ(m.m_ClientStatsV2.counters[i], 0);
                                                           EXPECT_EQ(m.m_ClientStatsV2.date,
                                                                     TDate(2011, 5, 6));
                                                       }},
                                           TDecodePair{
                                               "SmsBillingV1GivesV2",
                                               Frame(117, Cat({U32(1), U32(0), U32(2), U32(3), U32(4)})),
                                               [](const auto& m) {
                                                   ASSERT_TRUE(m.IsPresent(EIe::SmsBillingStatisticsInfoV2));
                                                   EXPECT_EQ(m.m_SmsBillingStatisticsInfoV2.value4, 4u);
                                                   // The filler for the missing value5 is all ones, not
                                                   // zero, so code reading V2 has to tell it from a
                                                   // real value.
                                                   EXPECT_EQ(m.m_SmsBillingStatisticsInfoV2.value5,
                                                             0xFFFFFFFFu);
                                               }},
                                           TDecodePair{"MediaInfoV1GivesV2",
                                                       Frame(16, Cat({U16(5), Bytes(30, 0), B({2}),
                                                                      Bytes(10, 0), B({1})})),
                                                       [](const auto& m) {
                                                           ASSERT_TRUE(m.IsPresent(EIe::MediaInfoV2));
                                                           EXPECT_EQ(m.m_MediaInfoV2.natType, 5);
                                                           EXPECT_EQ(m.m_MediaInfoV2.codecCount, 2u);
                                                           // The only option byte in the V1 body is its last
                                                           // one. option2 nevertheless comes out true while
                                                           // options 3 to 5 are false, so the fillers are not
                                                           // simply zero.
                                                           EXPECT_TRUE(m.m_MediaInfoV2.option1);
                                                           EXPECT_TRUE(m.m_MediaInfoV2.option2);
                                                           EXPECT_FALSE(m.m_MediaInfoV2.option3 ||
                                                                        m.m_MediaInfoV2.option4 ||
                                                                        m.m_MediaInfoV2.option5);
                                                       }},
                                           TDecodePair{"UserstatusV1GivesV2", Frame(4, U16(5)),
                                                       [](const auto& m) {
                                                           EXPECT_EQ(m.m_UserstatusV2.status, 5);
                                                           // The silent flag is not in V1 and defaults to
                                                           // false.
                                                           EXPECT_FALSE(m.m_UserstatusV2.silent);
                                                       }},
                                           TDecodePair{"SearchInfoV1GivesV2", Frame(11, Str("dave")),
                                                       [](const auto& m) {
                                                           EXPECT_STREQ(m.m_SearchInfoV2.searchText, "dave");
                                                           // The search fields that V1 lacks do not share one
                                                           // filler: ageTo becomes -1, ageFrom 0.
                                                           EXPECT_EQ(m.m_SearchInfoV2.ageTo, -1);
                                                           EXPECT_EQ(m.m_SearchInfoV2.ageFrom, 0);
                                                       }},
                                           TDecodePair{
                                               "QueuedMessageV1GivesV2",
                                               Frame(88, Cat({U32(4), U16(2012), U16(1), U16(2), U16(3),
                                                              U16(4), U16(5), U16(1), Str("hello")})),
                                               [](const auto& m) {
                                                   ASSERT_TRUE(m.IsPresent(EIe::QueuedMessageV2));
                                                   // V1 carries no sender, so the field is empty. The
                                                   // number, the time 2012-01-02 03:04:05 and the text
                                                   // come across.
                                                   EXPECT_STREQ(m.m_QueuedMessageV2.sender, "");
                                                   EXPECT_EQ(m.m_QueuedMessageV2.number, 4u);
                                                   EXPECT_EQ(m.m_QueuedMessageV2.time.time.second, 5);
                                                   EXPECT_STREQ(m.m_QueuedMessageV2.text, "hello");
                                               }},
                                           TDecodePair{"ChargeAndBonusV1AreNotCarriedUp",
                                                       Cat({Frame(35, Bytes(20, 1)), Frame(269, B({1, 1}))}),
                                                       [](const auto& m) {
                                                           // These two pairs are the exception: the V1 forms
                                                           // stay as received and no V2 is made. Code that
                                                           // reads only the V2 forms would miss them and has to
                                                           // look at both flags.
                                                           EXPECT_TRUE(m.IsPresent(EIe::ChargeInfoV1));
                                                           EXPECT_TRUE(m.IsPresent(EIe::BonusV1));
                                                           EXPECT_TRUE(m.m_BonusV1.bonus2);
                                                           EXPECT_FALSE(m.IsPresent(EIe::ChargeInfoV2));
                                                           EXPECT_FALSE(m.IsPresent(EIe::BonusV2));
                                                       }}),
                         [](const ::testing::TestParamInfo<TDecodePair>& info) {
                             // The test framework accepts only letters, digits and underscores
                             // here and wants each name once.
                             return std::string(info.param.name);
                         });
