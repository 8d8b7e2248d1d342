// Every element body: its size against each element's length rule, a round
// trip through encode and strict decode, and byte-exact bodies for chosen
// values.

#include "signalling/IeBodies.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "signalling/tests/SigTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace sigtest;

namespace {

// Fills a record with varied values that its wire form can carry: 16-bit
// fields get 16-bit values, signed ones negative values too, every text two
// characters. Unsigned 32-bit fields stay below 20 (they include sample counts).
class CFillPass
{
public:
    // The bodies receive this pass as a template argument. It presents itself as Measure although
    // it writes into the record, so a body that branches on kPass takes its measuring side while
    // being filled.
    static constexpr sig::EPass kPass = sig::EPass::Measure;
    explicit CFillPass(unsigned seed) : m_k(seed * 7919u + 17u) {}

    // Filling cannot fail: Ok stays true and Fail drops its error.
    bool Ok() const { return true; }
    void Fail(ESigError) {}
    void U8(std::uint8_t& v) { v = static_cast<std::uint8_t>(Next()); }
    // The field is 32 bits wide but a single byte travels, so the value stays within 0 to 255; a
    // larger one would lose its upper bits on the way.
    void Byte(std::int32_t& v) { v = static_cast<std::uint8_t>(Next()); }
    void Byte(std::uint32_t& v) { v = static_cast<std::uint8_t>(Next()); }
    void Bool(bool& v) { v = (Next() & 1) != 0; }
    void U16(std::int32_t& v) { v = static_cast<std::uint16_t>(Next()); }
    void U16(std::uint16_t& v) { v = static_cast<std::uint16_t>(Next()); }
    // The cast extends the sign: low bits 0xFFC4 give -60, where U16 would store 65476.
    void I16(std::int32_t& v) { v = static_cast<std::int16_t>(Next()); }
    // BandwidthStatsV1 stops at 20 samples on the wire, while ExpectedLength multiplies the count
    // in the record by 24. A count above 20 would make the expected length too long.
    void U32(std::uint32_t& v) { v = Next() % 20; }
    // Next gives at most 24 bits. The unsigned product wraps modulo 2 to the power 32 and spreads
    // them over the whole word, so negative values turn up as well.
    void U32(std::int32_t& v) { v = static_cast<std::int32_t>(Next() * 2654435761u); }
    void I32(std::int32_t& v) { v = static_cast<std::int32_t>(Next() * 2246822519u); }
    // Going through int32_t leaves a 64-bit intptr_t with a sign-extended 32-bit value, which
    // survives being sent as 32 bits.
    void I32(std::intptr_t& v) { v = static_cast<std::int32_t>(Next() * 3266489917u); }
    // The shift binds tighter than the exclusive or: one draw fills bits 40 to 63, the other bits
    // 0 to 23, and bits 24 to 39 stay zero. A single 24-bit draw would leave the upper half of the
    // field untested.
    void U64(std::uint64_t& v) { v = std::uint64_t(Next()) << 40 ^ Next(); }
    // Shifting by 41 drops the top bit of the draw and puts its bit 22 on the sign bit, so
    // negative values occur too.
    void U64(std::int64_t& v) { v = static_cast<std::int64_t>(std::uint64_t(Next()) << 41 ^ Next()); }
    void Date(TDate& d)
    {
        // The first two parts take any 16-bit number, with no regard for the calendar, so a reader
        // that corrected dates would change the body in the round trip.
        d = TDate(static_cast<std::uint16_t>(Next()), static_cast<std::uint16_t>(Next()), 9);
    }
    void Time(TTime& t)
    {
        t = TTime{static_cast<std::uint16_t>(Next()), 59, static_cast<std::uint16_t>(Next())};
    }
    void DateTime(TDateTime& dt)
    {
        Date(dt.date);
        Time(dt.time);
    }
    void Addr(IEAddress& a)
    {
        // Both parts use the full 32 bits. The port may do so because it is sent as four bytes, as
        // U32(5060) shows in the MediaInfoV2 example.
        a.ip = Next() * 2654435761u;
        a.port = Next() * 40503u;
    }
    void Block(std::uint8_t* p, std::size_t n)
    {
        // BinaryDataV1 walks its buffer with a size of its own: set apart.
        if (!p)
            return;
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(Next());
    }
    void Str(CString& s, const sig::TStr&)
    {
        // A letter and a digit, such as "k7": no blank that the trimming of generic texts could
        // remove, and short enough for the text limits tested below. ExpectedLength relies on
        // exactly two characters.
        const char text[3] = {static_cast<char>('a' + Next() % 26), static_cast<char>('0' + Next() % 10), 0};
        s = text;
    }

private:
    std::uint32_t Next()
    {
        // A linear congruential step modulo 2 to the power 32. The lowest bits of such a generator
        // repeat quickly (bit 0 just alternates), so eight are dropped; Bool looks at bit 0 of the
        // result alone.
        m_k = m_k * 1103515245u + 12345u;
        return m_k >> 8;
    }
    std::uint32_t m_k;
};

using Filler = std::function<void(CVoipSignalingMessageV2&, unsigned)>;

// Runs the element's own field layout with the filling pass, so the fields get their values in the
// order in which the layout visits them. The layout is picked by the code in IeTag as well as by
// the record, so elements may share a record type and still have separate layouts.
template <EIe C, class R> void FillRecord(R& record, unsigned seed)
{
    CFillPass pass(seed);
    sig::Body(pass, sig::IeTag<C>{}, record);
}

// Maps each code to its filler by including IeList.h with both macros defined, so that a line of
// the list becomes a map entry. A SIG_IE name must therefore match an EIe enumerator and a message
// member with the m_ prefix. An element added to the list enters the round-trip test by itself and
// fails there until kLengthRules has a row for it.
const std::map<unsigned, Filler>& Fillers()
{
    static const std::map<unsigned, Filler> fillers = {
#define SIG_IE(Name, Record)                                                                                 \
    {static_cast<unsigned>(EIe::Name),                                                                       \
     [](CVoipSignalingMessageV2& m, unsigned seed) { FillRecord<EIe::Name>(m.m_##Name, seed); }},
#define SIG_IE_EMPTY(Name) {static_cast<unsigned>(EIe::Name), [](CVoipSignalingMessageV2&, unsigned) {}},
#include "signalling/IeList.h"
#undef SIG_IE
#undef SIG_IE_EMPTY
    };
    return fillers;
}

// Each element's length rule: fixed bytes and number of texts (each text of
// the fill adds its two characters). Counted by hand from each element's
// field layout, not taken from the bodies under test.
struct TLength
{
    // Body size with every text empty, so the three bytes an empty text takes are counted here.
    // Element 150 consists of twelve texts: 12 * 3 = 36 fixed bytes, and 36 + 2 * 12 = 60 once
    // each has its two characters.
    unsigned fixed;
    unsigned texts;
};

// The rows hold for the values that Build sets, so a different block size there needs a different
// row here. Element 156 is listed without its samples, which ExpectedLength adds.
const std::map<unsigned, TLength> kLengthRules = {
    {2, {3, 1}},    {3, {3, 1}},     {4, {2, 0}},    {5, {4, 0}},   {9, {6, 0}},     {10, {9, 1}},
    {11, {3, 1}},   {12, {5, 0}},    {13, {2, 0}},   {14, {6, 1}},  {15, {5, 1}},    {16, {44, 0}},
    {17, {8, 0}},   {18, {5, 1}},    {19, {70, 13}}, {20, {6, 0}},  {22, {9, 0}},    {23, {2, 0}},
    {24, {0, 0}},   {25, {65, 0}},   {26, {6, 0}},   {27, {0, 0}},  {28, {3, 1}},    {29, {8, 1}},
    {30, {12, 0}},  {31, {3, 0}},    {32, {18, 1}},  {33, {2, 0}},  {34, {4, 0}},    {35, {20, 0}},
    {36, {8, 0}},   {38, {2, 0}},    {39, {52, 0}},  {43, {14, 0}}, {44, {8, 0}},    {45, {4, 1}},
    {47, {3, 1}},   {48, {18, 3}},   {49, {100, 0}}, {50, {48, 0}}, {51, {16, 4}},   {52, {15, 0}},
    {53, {14, 3}},  {54, {4, 0}},    {55, {0, 0}},   {56, {4, 0}},  {57, {0, 0}},    {58, {81, 7}},
    {59, {3, 1}},   {60, {7, 1}},    {61, {3, 1}},   {62, {2, 0}},  {63, {4, 0}},    {64, {0, 0}},
    {65, {0, 0}},   {66, {3, 1}},    {67, {11, 3}},  {68, {10, 2}}, {69, {12, 0}},   {70, {0, 0}},
    {72, {3, 1}},   {73, {23, 3}},   {74, {21, 0}},  {75, {0, 0}},  {76, {0, 0}},    {77, {28, 1}},
    {78, {4, 0}},   {79, {4, 0}},    {81, {7, 1}},   {82, {3, 0}},  {84, {3, 0}},    {85, {18, 1}},
    {87, {16, 0}},  {88, {21, 1}},   {89, {40, 0}},  {90, {12, 0}}, {91, {24, 2}},   {92, {2, 0}},
    {93, {0, 0}},   {94, {3, 1}},    {95, {8, 0}},   {96, {25, 5}}, {97, {2, 0}},    {98, {8, 0}},
    {99, {2, 0}},   {101, {35, 1}},  {102, {3, 1}},  {103, {2, 0}}, {104, {5, 0}},   {105, {10, 0}},
    {106, {8, 0}},  {107, {2, 0}},   {108, {4, 0}},  {109, {3, 1}}, {110, {0, 0}},   {111, {8, 0}},
    {112, {9, 1}},  {113, {2, 0}},   {114, {12, 0}}, {115, {3, 1}}, {116, {4, 0}},   {117, {20, 0}},
    {118, {4, 0}},  {119, {32, 0}},  {120, {5, 0}},  {121, {5, 1}}, {122, {6, 0}},   {123, {21, 0}},
    {124, {1, 0}},  {125, {24, 0}},  {126, {3, 1}},  {127, {3, 1}}, {128, {3, 1}},   {129, {3, 1}},
    {130, {3, 1}},  {131, {3, 1}},   {132, {3, 1}},  {133, {4, 1}}, {134, {20, 0}},  {135, {40, 0}},
    {136, {8, 0}},  {137, {2, 0}},   {138, {5, 0}},  {139, {0, 0}}, {140, {8, 0}},   {141, {4, 0}},
    {142, {3, 1}},  {144, {4, 0}},   {145, {5, 0}},  {146, {8, 0}}, {147, {4, 0}},   {148, {3, 1}},
    {149, {12, 0}}, {150, {36, 12}}, {151, {4, 0}},  {152, {0, 0}}, {153, {53, 11}}, {154, {3, 1}},
    {155, {2, 0}},  {156, {42, 2}},  {157, {2, 0}},  {158, {6, 0}}, {159, {12, 0}},  {256, {24, 0}},
    {257, {4, 0}},  {258, {8, 0}},   {259, {8, 0}},  {261, {0, 0}}, {262, {3, 1}},   {263, {11, 1}},
    {264, {3, 1}},  {265, {0, 0}},   {266, {0, 0}},  {267, {0, 0}}, {268, {3, 1}},   {269, {2, 0}},
    {270, {0, 0}},  {271, {1, 0}},   {272, {0, 0}},  {273, {6, 0}}, {274, {3, 1}},   {275, {3, 1}},
    {276, {3, 1}},  {277, {2, 0}},   {278, {8, 0}},  {279, {3, 0}},
};

// Fills one element (or, for the two written only after their newer form,
// that newer form) with the seed and the counts the fill cannot choose.
void Build(CVoipSignalingMessageV2& m, unsigned code, unsigned seed)
{
    unsigned target = code;
    // The caller still looks for the code it asked for: with 16, element 50 is filled and marked,
    // and the encoder has to produce 16 from it.
    if (code == 16)
        target = 50;
    if (code == 39)
        target = 49;
    Fillers().at(target)(m, seed);
    // These assignments must follow the filler, which may have written arbitrary values to the
    // same fields. They are made for any target; that adds no element, since only the target is
    // marked present below.
    m.m_LogonMediaInfoV1.codecCount = 3;
    m.m_MediaInfoV2.codecCount = 4;
    m.m_RtpPayLoadTypeV1.count = 2;
    m.m_MediaFrameInfoV1.count = 5;
    m.m_CryptoKeyV1.length = 64;
    for (int i = 0; i < 64; ++i)
        m.m_CryptoKeyV1.data[i] = static_cast<std::uint8_t>(i * 3 + seed);
    const std::uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    // Ten bytes of data and the two size bytes give the 12 in the length rule of element 90.
    m.m_BinaryDataV1.SetData(block, sizeof block);
    // All five entries have to be in use. Texts beyond the count are sent empty, so a count of 2
    // would empty six of them and make the body 12 bytes shorter than its rule.
    m.m_Ie153.count = 5;
    m.SetPresent(static_cast<EIe>(target));
}

// A sample adds six 32-bit values, 24 bytes, so three samples give 42 + 2 * 2 + 3 * 24 = 118. The
// count is read from the message, which must already have been through Build. A code without a
// rule makes at() throw.
unsigned ExpectedLength(const CVoipSignalingMessageV2& m, unsigned code)
{
    const TLength rule = kLengthRules.at(code);
    unsigned length = rule.fixed + 2 * rule.texts;
    if (code == 156)
        length += 24 * m.m_BandwidthStatsV1.count;
    return length;
}

} // namespace

TEST(ElementBodies, EveryElementHasItsWireLengthAndRoundTrips)
{
    for (const auto& [code, fill] : Fillers()) {
        SCOPED_TRACE(std::string(GetIeName(code)) + " (" + std::to_string(code) + ")");
        // Stands before the BonusV1 exception, so that element needs a rule too. A failing ASSERT
        // ends the whole test and leaves the higher codes unchecked, while the EXPECT lines let
        // the loop go on.
        ASSERT_TRUE(kLengthRules.count(code)) << "no length rule";
        if (code == static_cast<unsigned>(EIe::BonusV1))
            continue; // derived but never written: see VersionPairs
        for (unsigned seed : {1u, 2u, 3u}) {
            CVoipSignalingMessageV2 m;
            m.m_Header.userName = "u";
            Build(m, code, seed);
            const auto frames = EncodeFrames(m);
            ASSERT_FALSE(frames.empty()) << "encode failed, error " << m.GetErrorCode();
            // Some elements have an empty body by rule, so size alone cannot tell a sent element
            // from a missing one.
            bool found = false;
            const Bytes body = BodyOf(frames, code, &found);
            ASSERT_TRUE(found);
            EXPECT_EQ(body.size(), ExpectedLength(m, code));

            CVoipSignalingMessageV2 decoded;
            ASSERT_TRUE(decoded.Decode(Encoded(m).data(), m.GetBufferLength())) << decoded.GetErrorCode();
            // A received element may land in its single slot or in its list; either counts as
            // arrived.
            EXPECT_TRUE(decoded.IsPresent(static_cast<EIe>(code)) ||
                        decoded.IsListPresent(static_cast<EIe>(code)));
            // A received BalanceV3 is carried up to V4, and sending it again
            // derives V3 anew from V4 (validity date 0-0-0): compare V4 there.
            const auto again = EncodeFrames(decoded);
            // Under the fill element 77 has 28 + 2 = 30 bytes and element 85 has 18 + 2 = 20, so
            // the sent V3 without its last 10 bytes is what V4 must hold.
            if (code != 77)
                EXPECT_EQ(BodyOf(again, code), body);
            else
                EXPECT_EQ(BodyOf(again, 85), Bytes(body.begin(), body.end() - 10));
        }
    }
}

TEST(ElementBodies, GenericTextRecordsCarryTheirOwnCode)
{
    // The message is neither filled nor decoded, so these codes can only come from its
    // construction.
    CVoipSignalingMessageV2 m;
    EXPECT_EQ(m.m_FirstNameV1.code, 127);
    EXPECT_EQ(m.m_SpecifierV1.code, 276);
    EXPECT_EQ(m.m_FilenameV1.code, 142);
    EXPECT_EQ(m.m_FileSizeV1.code, 144);
}

// --- chosen values, byte for byte -------------------------------------------------

struct TGolden
{
    // Becomes part of the test name, so it must be unique in the table and consist of letters,
    // digits and underscores.
    const char* name;
    unsigned code;
    // Sets fields only; the test marks the element present. A setter that does nothing therefore
    // shows the values a new message starts with.
    std::function<void(CVoipSignalingMessageV2&)> set;
    Bytes body;
};

class ElementGolden : public ::testing::TestWithParam<TGolden>
{
};

TEST_P(ElementGolden, Body)
{
    const TGolden& g = GetParam();
    CVoipSignalingMessageV2 m;
    g.set(m);
    m.SetPresent(static_cast<EIe>(g.code));
    const auto frames = EncodeFrames(m);
    ASSERT_FALSE(frames.empty()) << m.GetErrorCode();
    bool found = false;
    EXPECT_EQ(BodyOf(frames, g.code, &found), g.body);
    EXPECT_TRUE(found);
}

// An empty text still takes bytes on the wire, so this is not an empty sequence: it is the whole
// body expected for element 131 below.
const Bytes kEmpty = Str("");

INSTANTIATE_TEST_SUITE_P(
    Examples, ElementGolden,
    ::testing::Values(
        TGolden{"CallIdByPosition", 12,
                [](auto& m) {
                    // The flag takes one byte and the id four, highest byte first, hence the 7 at
                    // the end.
                    m.m_CallIdV1.byPosition = true;
                    m.m_CallIdV1.id = 7;
                },
                B({1, 0, 0, 0, 7})},
        TGolden{"PrivateAddress", 36,
                [](auto& m) {
                    // The address lies in memory in its wire order, so the bytes are copied in.
                    // Assigning a number instead would make the result depend on the byte order of
                    // the machine.
                    const std::uint8_t ip[4] = {10, 1, 2, 3};
                    std::memcpy(&m.m_PrivateAddressV1.ip, ip, 4);
                },
                B({0x0A, 1, 2, 3, 0, 0, 0, 0})},
        TGolden{"BonusV2", 279,
                [](auto& m) {
                    m.m_BonusV2 = {true, false, true};
                },
                B({1, 0, 1})},
        TGolden{"TimezoneNegative", 13, [](auto& m) { m.m_TimezoneV1 = -60; }, B({0xFF, 0xC4})},
        TGolden{"FreshUserInfo", 19, [](auto&) {},
                Cat({U16(0), B({1}), kEmpty, kEmpty, U16(0), U16(0), kEmpty, U16(0), kEmpty, U16(0), kEmpty, U16(0),
                     kEmpty, U16(0), kEmpty, U16(1980), U16(1), U16(1), B({0}), U32(0), kEmpty, kEmpty, kEmpty,
                     U16(0), B({0xFF, 0xFF}), kEmpty, kEmpty, kEmpty, B({0})})},
        TGolden{"CryptoKey64", 25,
                [](auto& m) {
                    m.m_CryptoKeyV1.length = 64;
                    for (int i = 0; i < 64; ++i)
                        m.m_CryptoKeyV1.data[i] = static_cast<std::uint8_t>(i);
                },
                [] {
                    Bytes b = B({64});
                    for (int i = 0; i < 64; ++i)
                        b.push_back(static_cast<std::uint8_t>(i));
                    return b;
                }()},
        TGolden{"LogonMediaCountCapped", 52,
                [](auto& m) {
                    // The count of 9 goes out as 5, the number of codec slots, and all slots are
                    // sent: 1 + 5 * 2 + 4 flags = 15 bytes. Codec -2 becomes 0xFFFE in 16 bits.
                    m.m_LogonMediaInfoV1.codecCount = 9;
                    m.m_LogonMediaInfoV1.codecs[0] = -2;
                    m.m_LogonMediaInfoV1.flag2 = true;
                },
                B({5, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0})},
        TGolden{"MediaInfoV2ThreeCodecs", 50,
                [](auto& m) {
                    // The body has a fixed 48 bytes: 32 ahead of the count, the count itself, five
                    // codecs of two bytes and five flags, the last of which is left at 0 here.
                    IEMediaInfo& r = m.m_MediaInfoV2;
                    r.natType = 3;
                    r.localAddress.port = 5060;
                    r.portKind = 2;
                    r.natKnown = 1;
                    r.portProphecy = 4;
                    r.connection = 0x41;
                    r.codecCount = 3;
                    r.codecs[0] = 6;
                    r.codecs[1] = 10;
                    r.codecs[2] = 2;
                    r.codecs[3] = 77; // beyond the count: sent as it is
                    r.option1 = r.option2 = r.option3 = r.option4 = true;
                },
                Cat({U16(3), U32(0), U32(5060), U32(0), U32(0), U16(2), U32(1), U32(4), U32(0x41), B({3}), U16(6),
                     U16(10), U16(2), U16(77), U16(0), B({1, 1, 1, 1, 0})})},
        TGolden{"ClientStatsV2WireOrder", 49,
                [](auto& m) {
                    m.m_ClientStatsV2.date = TDate(2010, 2, 3);
                    m.m_ClientStatsV2.time = TTime{4, 5, 6};
                    // Each counter holds its own index, so the expected body spells out the order
                    // of sending.
                    for (int i = 0; i < 22; ++i)
                        m.m_ClientStatsV2.counters[i] = i;
                },
                [] {
                    Bytes b = Cat({U16(2010), U16(2), U16(3), U16(4), U16(5), U16(6)});
                    // Counters 19 to 21 travel between 12 and 13; the others keep their array
                    // order. With 12 bytes of date and time, 22 * 4 bytes of counters make the 100
                    // of the length rule.
                    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 13, 14, 15, 16, 17, 18})
                        Append(b, U32(static_cast<std::uint32_t>(i)));
                    return b;
                }()},
        TGolden{"BandwidthEmpty", 156, [](auto&) {},
                Cat({U16(1980), U16(1), U16(1), U16(0), U16(0), U16(0), U16(0), U32(0), U16(0), kEmpty, kEmpty,
                     U32(0), U32(0), U32(0), U32(0)})},
        TGolden{"BandwidthThreeSamples", 156,
                [](auto& m) {
                    IEBandwidthStatsV1& r = m.m_BandwidthStatsV1;
                    r.count = 3;
                    r.rate1Kbps = -1;
                    // A value names its place: 10 * i + k belongs to sample i of array k.
                    for (std::uint32_t i = 0; i < 3; ++i) {
                        r.array1[i] = 10 * i + 1;
                        r.array2[i] = 10 * i + 2;
                        r.array3[i] = 10 * i + 3;
                        r.array4[i] = 10 * i + 4;
                        r.array5[i] = 10 * i + 5;
                        r.array6[i] = 10 * i + 6;
                    }
                },
                [] {
                    Bytes b = Cat({U16(1980), U16(1), U16(1), U16(0), U16(0), U16(0), U16(0), U32(0), U16(0), kEmpty,
                                   kEmpty, U32(0), U32(0xFFFFFFFF), U32(0), U32(3)});
                    // The arrays are interleaved, one value from each per sample: 1 to 6, then 11
                    // to 16, then 21 to 26. Sending array after array would give the same length,
                    // so only the order of the values can reveal it.
                    for (std::uint32_t i = 0; i < 3; ++i)
                        for (std::uint32_t k = 1; k <= 6; ++k)
                            Append(b, U32(10 * i + k));
                    return b;
                }()},
        TGolden{"BandwidthNeverSendsMoreThanTwentySamples", 156,
                [](auto& m) { m.m_BandwidthStatsV1.count = 25; },
                Cat({U16(1980), U16(1), U16(1), U16(0), U16(0), U16(0), U16(0), U32(0), U16(0), kEmpty, kEmpty,
                     U32(0), U32(0), U32(0), U32(20), Bytes(20 * 24, 0)})},
        TGolden{"Ie153CountTwo", 153,
                [](auto& m) {
                    IE153& r = m.m_Ie153;
                    r.value = 1;
                    r.name = "n";
                    r.count = 2;
                    // All five entries are filled although the count is 2. Numbers and flags
                    // travel in full, but texts from the third entry on are sent empty, and the
                    // last flag, 0x104, goes out as 4.
                    for (int i = 0; i < 5; ++i) {
                        r.numbers[i] = i;
                        r.textsA[i] = "A";
                        r.textsB[i] = "B";
                        r.flags[i] = 0x100 + i; // low byte travels
                    }
                },
                Cat({U32(1), Str("n"), B({2}), U16(0), U16(1), U16(2), U16(3), U16(4), Str("A"), Str("A"), kEmpty,
                     kEmpty, kEmpty, Str("B"), Str("B"), kEmpty, kEmpty, kEmpty, B({0, 1, 2, 3, 4})})},
        TGolden{"PhoneNrInfoEmpty", 96, [](auto&) {},
                Cat({U16(0), kEmpty, U16(0), kEmpty, U16(0), kEmpty, U16(0), kEmpty, U16(0), kEmpty})},
        TGolden{"SmsVcardEmpty", 150, [](auto&) {}, [] {
                    Bytes b;
                    for (int i = 0; i < 12; ++i)
                        Append(b, Str(""));
                    return b;
                }()},
        TGolden{"ClickToCallChargeForty", 89,
                [](auto& m) {
                    // Four of the six values take eight bytes, high half first: -1 becomes two
                    // words of 0xFFFFFFFF, and 2 becomes 0 and 2. The third and sixth take one
                    // word each, so 4 * 8 + 2 * 4 = 40 bytes.
                    m.m_ClickToCallChargeInfoV1 = {-1, 2, 3, 4, 5, 6};
                },
                Cat({U32(0xFFFFFFFF), U32(0xFFFFFFFF), U32(0), U32(2), U32(3), U32(0), U32(4), U32(0), U32(5),
                     U32(6)})},
        TGolden{"SearchInfoV2OneCharacter", 48,
                [](auto& m) {
                    m.m_SearchInfoV2.searchText = "x";
                    m.m_SearchInfoV2.ageTo = -1;
                },
                Cat({Str("x"), U16(0), kEmpty, kEmpty, U16(0), B({0}), U16(0), U16(0xFFFF)})},
        TGolden{"RtpPayloadCountCapped", 74, [](auto& m) { m.m_RtpPayLoadTypeV1.count = 7; },
                Cat({B({5}), U32(0), U32(0), U32(0), U32(0), U32(0)})},
        TGolden{"UsernameCutTo39", 2, [](auto& m) { m.m_UsernameV1 = std::string(45, 'n').c_str(); },
                Str(std::string(39, 'n'))},
        TGolden{"ChatTextCut", 66, [](auto& m) { m.m_ChatTextV1 = std::string(40000, 'c').c_str(); },
                Str(std::string(32767, 'c'))},
        TGolden{"SmsText1500Cut", 72, [](auto& m) { m.m_GenericTextV1 = std::string(1500, 's').c_str(); },
                Str(std::string(1499, 's'))},
        TGolden{"SmsText1499Whole", 72, [](auto& m) { m.m_GenericTextV1 = std::string(1499, 's').c_str(); },
                Str(std::string(1499, 's'))},
        TGolden{"GuidCut", 94, [](auto& m) { m.m_GuidV1 = std::string(300, 'g').c_str(); },
                Str(std::string(254, 'g'))},
        TGolden{"VerificationCodeCut", 115, [](auto& m) { m.m_VerificationCodeV1 = "123456789012"; },
                Str("123456789")},
        TGolden{"CallerIdV1Cut", 102, [](auto& m) { m.m_CallerIdV1 = std::string(45, '5').c_str(); },
                Str(std::string(39, '5'))},
        TGolden{"QueuedSenderCut", 91,
                [](auto& m) {
                    // The sender is cut at 39 characters. The date and time between number and
                    // text are left unset and go out as 1 January 1980, midnight.
                    m.m_QueuedMessageV2.sender = std::string(50, 'q').c_str();
                    m.m_QueuedMessageV2.number = 8;
                    m.m_QueuedMessageV2.text = "hi";
                },
                Cat({Str(std::string(39, 'q')), U32(8), U16(1980), U16(1), U16(1), U16(0), U16(0), U16(0), U16(0),
                     Str("hi")})},
        TGolden{"SixEmptyNamesStillTravel", 131, [](auto&) {}, kEmpty},
        TGolden{"ResultTextCut", 10,
                [](auto& m) {
                    m.m_ResultV1.code = 30;
                    m.m_ResultV1.text = std::string(300, 'r').c_str();
                },
                Cat({U16(30), U32(0), Str(std::string(255, 'r'))})},
        TGolden{"WindowMsgLongText", 263,
                [](auto& m) {
                    // The window -2 goes out in four bytes as 0xFFFFFFFE. The 600 characters pass
                    // whole, where the text of ResultV1 is cut at 255.
                    m.m_WindowMsgV1.window = -2;
                    m.m_WindowMsgV1.message = 0x8001;
                    m.m_WindowMsgV1.text = std::string(600, 'w').c_str();
                },
                Cat({U32(0xFFFFFFFE), U32(0x8001), Str(std::string(600, 'w'))})},
        TGolden{"BinaryDataBlock", 90,
                [](auto& m) {
                    // The block is counted and not ended by a NUL, so the zeros at both ends have
                    // to travel.
                    const std::uint8_t bytes[3] = {0, 'a', 0};
                    m.m_BinaryDataV1.SetData(bytes, 3);
                },
                B({0, 3, 0, 'a', 0})}),
    [](const ::testing::TestParamInfo<TGolden>& info) { return std::string(info.param.name); });

// --- what readers do with received values ---------------------------------------------

TEST(ElementRead, ReceivedValuesAreHeldAsTheirElementsDefine)
{
    // Each call decodes into a new message, so no value can be left over from the check before.
    // The lambda returns a value and therefore uses EXPECT; the fatal ASSERT forms need a function
    // that returns void.
    auto decode = [](const Bytes& frames) {
        CVoipSignalingMessageV2 m;
        EXPECT_TRUE(Decode(m, Cat({MessageStart(2), frames}))) << m.GetErrorCode();
        return m;
    };
    // Sign extension where the element reads signed, zero extension elsewhere.
    auto m = decode(Frame(13, B({0xFF, 0xC4})));
    EXPECT_EQ(m.m_TimezoneV1, -60);
    m = decode(Frame(33, B({0xFF, 0xC4})));
    EXPECT_EQ(m.m_CountryV1, 0xFFC4);

    // UserInfoV2: sex 7 is held as 7, reservedValue 0x8000 as -32768.
    CVoipSignalingMessageV2 build;
    // The encoder supplies the long body, so only the two values under test are written here.
    // 0x8000 goes in as 32768 and its 16 bits come back with the sign extended.
    build.m_UserInfoV2.sex = 7;
    build.m_UserInfoV2.reservedValue = 0x8000;
    build.SetPresent(EIe::UserInfoV2);
    m = decode(Frame(19, BodyOf(EncodeFrames(build), 19)));
    EXPECT_EQ(m.m_UserInfoV2.sex, 7);
    EXPECT_EQ(m.m_UserInfoV2.reservedValue, -32768);

    // Texts read without a limit, and generic texts trimmed.
    m = decode(Frame(59, Str(std::string(200, 'd'))));
    EXPECT_EQ(m.m_DisplayNameV1.GetLength(), 200);
    m = decode(Frame(127, Str("  Anna\t")));
    EXPECT_STREQ(m.m_FirstNameV1.text, "Anna");
    EXPECT_EQ(m.m_FirstNameV1.code, 127);
    // Put together by hand to match the length rule: 2 + 24 + 12 + 6 + 16 bytes and seven texts of
    // three bytes make 81, with the 150 characters on top.
    m = decode(Frame(58, Cat({U16(1), Str(std::string(150, 'p')), kEmpty, kEmpty, kEmpty, Bytes(24, 0),
                              Bytes(12, 0), Bytes(6, 0), kEmpty, kEmpty, kEmpty, Bytes(16, 0)})));
    EXPECT_EQ(m.m_CallStatsV3.callingParty.GetLength(), 150);

    // A string value ends at its first NUL; the cursor still moves past all bytes.
    m = decode(Cat({Frame(3, B({0, 5, 'a', 'b', 0, 'c', 0})), Frame(54, U32(9))}));
    EXPECT_STREQ(m.m_PasswordV1, "ab");
    // This fails if the reader stops at the inner NUL, because it would then look for the next
    // element at the 'c'.
    EXPECT_EQ(m.m_QueryIdV1, 9);

    // Counts: LogonMediaInfo and RtpPayLoadType clamp to 5, MediaInfo keeps it.
    m = decode(Frame(52, Cat({B({200}), Bytes(14, 0)})));
    EXPECT_EQ(m.m_LogonMediaInfoV1.codecCount, 5u);
    m = decode(Frame(74, Cat({B({200}), Bytes(20, 0)})));
    EXPECT_EQ(m.m_RtpPayLoadTypeV1.count, 5u);
    m = decode(Frame(50, Cat({Bytes(32, 0), B({9}), Bytes(15, 0)})));
    // The record has five codec slots, so codecCount may exceed them after a decode; a loop over
    // codecs needs a limit of its own.
    EXPECT_EQ(m.m_MediaInfoV2.codecCount, 9u);

    // Binary data: size 0 and 51200 are valid.
    m = decode(Frame(90, U16(0)));
    // A block of size 0 still counts as received: presence, not size, tells whether the element
    // came.
    EXPECT_TRUE(m.IsPresent(EIe::BinaryDataV1));
    EXPECT_EQ(m.m_BinaryDataV1.GetSize(), 0);
    m = decode(Frame(90, Cat({U16(51200), Bytes(51200, 0x33)})));
    EXPECT_EQ(m.m_BinaryDataV1.GetSize(), 51200);
}

TEST(ElementRead, FailedBinaryDataKeepsThePreviousBlock)
{
    CVoipSignalingMessageV2 m;
    ASSERT_TRUE(Decode(m, Cat({MessageStart(2), Frame(90, Cat({U16(2), B({7, 8})}))})));
    // Decodes into the same object again, now with a size one above the largest accepted. Both
    // size and content of the first block must survive, so the reader may replace the block only
    // after accepting the new one.
    EXPECT_FALSE(Decode(m, Cat({MessageStart(2), Frame(90, U16(51201))})));
    ASSERT_EQ(m.m_BinaryDataV1.GetSize(), 2);
    EXPECT_EQ(m.m_BinaryDataV1.GetData()[1], 8);
}

TEST(ElementOrder, EveryElementInTheSystemsWritingOrder)
{
    // Each element present (BonusV1 too, which is never written), each list
    // with one entry, one unknown element.
    CVoipSignalingMessageV2 m;
    // The fillers run in rising code order, while the expected list is not sorted, so the order
    // has to come from the encoder and not from the order of marking. The bodies are not compared
    // here, so the fixed counts of Build are not needed.
    for (const auto& [code, fill] : Fillers()) {
        fill(m, code);
        m.SetPresent(static_cast<EIe>(code));
    }
    m.m_BandwidthStatsV1.count = 1;
    m.AddUsername("u");
    m.AddUserInfo(IEUserInfoV2());
    m.AddContactGroup(IEContactGroupV1());
    m.AddSmsCarrierExclude(IESmsCarrierExcludeV1());
    // An unknown element is written after the known ones, just ahead of the closing 46.
    m.m_Unknown.push_back(IEUnknown{200, 1, {0}});
    const auto frames = EncodeFrames(m);
    ASSERT_FALSE(frames.empty()) << m.GetErrorCode();

    // The order as the system writes it; a list's entries follow its single
    // slot, ChargeInfoV1 comes in its own place and again after ChargeInfoV2.
    const std::vector<unsigned> expected = {
        37,  1,   2,   2,   3,   264, 126, 268, 28,  59,  262, 127, 128, 129, 130, 131, 132, 142, 144, 31,
        4,   33,  38,  5,   52,  43,  20,  258, 19,  19,  9,   158, 10,  48,  73,  11,  12,  145, 13,  112,
        29,  14,  15,  23,  50,  16,  17,  18,  81,  279, 85,  77,  32,  22,  82,  24,  25,  26,  44,  36,
        27,  55,  139, 30,  114, 45,  34,  35,  256, 35,  49,  39,  58,  68,  69,  47,  51,  53,  54,  263,
        56,  57,  70,  60,  60,  106, 146, 61,  62,  67,  63,  64,  65,  66,  72,  74,  75,  76,  78,  79,
        138, 84,  105, 87,  91,  88,  89,  90,  92,  93,  265, 266, 272, 267, 94,  95,  96,  97,  98,  99,
        101, 133, 102, 103, 277, 104, 107, 108, 109, 110, 111, 113, 155, 115, 118, 116, 125, 117, 150, 119,
        120, 121, 122, 123, 124, 156, 259, 134, 135, 136, 137, 140, 141, 147, 148, 149, 151, 152, 153, 154,
        157, 159, 257, 257, 261, 270, 271, 273, 274, 275, 276, 278, 200, 46};
    EXPECT_EQ(Codes(frames), expected);
    // Both totals cover the whole message, so a disagreement over the size of one element is
    // enough to separate them.
    EXPECT_EQ(m.GetBufferLength(), m.GetEncodedLength());
}
