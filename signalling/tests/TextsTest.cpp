// Element names, value names, the message dump and the balance text.

#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Checks the functions that turn codes and values into text: element names, value names, interval
// and balance formatting, and the message dump. Most tests go through a table or the edges of a
// range, since an unlisted value has to give a fallback text. A sweep over the element codes ties
// the name table to the set of codes the decoder accepts, so the two cannot drift apart unnoticed.
TEST(IeNames, NamedCodesAndTheRest)
{
    struct
    {
        unsigned code;
        const char* name;
    } const cases[] = {
        {1, "HeaderV1"},
        {46, "EndOfMessage"},
        {100, "AlternativeChargeInfoV1"},
        {20, "OruInfoV1"},
        {270, "DoNotCreateOruAccountV1"},
        {271, "OruUserPropertiesV1"},
        {148, "Service_ONumberV1"},
        {262, "ResellerName"},
        {266, "ChangeEmailWithoutVerification"},
        {267, "VerificationToOldMailAddressSent"},
        {279, "BonusV2"},
        {0, "unknown"},
        {6, "unknown"},
        {280, "unknown"},
        {65535, "unknown"},
        {149, "unknown"},
        {151, "unknown"},
        {152, "unknown"},
        {153, "unknown"},
        {261, "unknown"},
        {272, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetIeName(c.code), c.name) << c.code;
}

TEST(IeNames, TheDecoderKnowsTheNamedCodesButOneAndSixNamelessOnes)
{
    int named = 0, decodable = 0;
    // Runs past 65535 on purpose: if a lookup cut the code to 16 bits, 65537 would count as 1
    // again and the totals would be too high.
    for (unsigned code = 0; code < 70000; ++code) {
        const bool hasName = std::string(GetIeName(code)) != "unknown";
        named += hasName;
        decodable += IsDecodableIe(code);
        if (hasName && code != 100) {
            EXPECT_TRUE(IsDecodableIe(code)) << code;
        }
    }
    EXPECT_EQ(named, 164);
    // 164 named codes less code 100, plus the six nameless ones below, make 169. Adding an element
    // means adjusting these totals.
    EXPECT_EQ(decodable, 169);
    EXPECT_FALSE(IsDecodableIe(100));
    for (unsigned code : {149u, 151u, 152u, 153u, 261u, 272u})
        EXPECT_TRUE(IsDecodableIe(code)) << code;
}

TEST(ValueNames, Tables)
{
    EXPECT_STREQ(GetNumberKindName(0), "Unspecified");
    EXPECT_STREQ(GetNumberKindName(5), "Fax");
    // 5 is the last kind with a name, so 6 and -1 test both sides of the table.
    EXPECT_STREQ(GetNumberKindName(6), "Unknown");
    EXPECT_STREQ(GetNumberKindName(-1), "Unknown");
    EXPECT_STREQ(GetSexName(2), "Female");
    EXPECT_STREQ(GetSexName(3), "Unknown");
    EXPECT_STREQ(GetIntervalUnitName(1), "NanoSeconds");
    EXPECT_STREQ(GetIntervalUnitName(5), "Hours");
    EXPECT_STREQ(GetIntervalUnitName(6), "Unknown");
    EXPECT_STREQ(GetUserStatusName(3), "Unknown");
    EXPECT_STREQ(CVoipSignalingMessageV2::GetErrorName(2), "Unknown");
    EXPECT_STREQ(CVoipSignalingMessageV2::GetErrorName(0), "Unknown");
}

TEST(ValueNames, FormatIntervalValue)
{
    EXPECT_STREQ(FormatIntervalValue(3, 90, true), "90");
    EXPECT_STREQ(FormatIntervalValue(3, 90, false), "90 Seconds (3)");
    // An unlisted unit still shows its number in brackets, so the original value can be read from
    // the text.
    EXPECT_STREQ(FormatIntervalValue(9, 90, false), "90 Unknown (9)");
    EXPECT_STREQ(FormatIntervalValue(-1, -5, false), "-5 Unknown (-1)");
}

TEST(MessageDump, OneLinePerPresentSlotAndNothingOfTheValues)
{
    CVoipSignalingMessageV2 empty;
    EXPECT_STREQ(empty.Dump(), "");

    CVoipSignalingMessageV2 m;
    m.m_Header.userName = "user";
    ASSERT_TRUE(m.Encode()); // marks the header present
    m.m_UsernameV1 = "friend";
    m.SetPresent(EIe::UsernameV1);
    m.m_CallerIdV2.text = "+1555";
    m.SetPresent(EIe::CallerIdV2);
    m.m_Unknown.push_back(IEUnknown{6, 0, {}});
    m.m_Unknown.push_back(IEUnknown{280, 0, {}});
    // Header, user name, caller id and two unknown elements give five line ends.
    EXPECT_STREQ(m.Dump(), "\n\n\n\n\n");

    // A password never shows, and dumping changes nothing.
    m.m_PasswordV1 = "hunter2";
    m.SetPresent(EIe::PasswordV1);
    m.AddUsername("listed");
    const CString dump = m.Dump();
    // The password and the listed name add one line each to the five before.
    EXPECT_STREQ(dump, "\n\n\n\n\n\n\n");
    EXPECT_EQ(std::string(dump.GetString()).find("hunter2"), std::string::npos);
    EXPECT_STREQ(m.m_PasswordV1, "hunter2");
}

// The amount counts 1/100000 of a unit with the sign reversed, and surplus digits are cut, not
// rounded: -1234500 is 12.345 and shows as "12.34". The minus sign depends on the amount, not on
// the digits shown, so 1 gives "-0.00".
TEST(BalanceText, Table)
{
    struct
    {
        std::int64_t amount;
        const char* text;
    } const cases[] = {
        {-1234500, "12.34"},
        {250000, "-2.50"},
        {0, "0.00"},
        {-999, "0.00"},
        {1, "-0.00"},
        {999, "-0.00"},
        {-100000, "1.00"},
        {-5000000000000LL, "50000000.00"}, // above 2^31 whole units: shown in full
        {INT64_MIN, "92233720368547.75"},  // a credit: its negation does not fit 64 bits
        {INT64_MIN + 1, "92233720368547.75"},
        {INT64_MAX, "-92233720368547.75"},
    };
    for (const auto& c : cases) {
        IEBalanceV4 b;
        b.amount = c.amount;
        EXPECT_STREQ(FormatBalanceAmount(b, true), c.text) << c.amount;
        // With the second argument false the text is empty, whatever the amount.
        EXPECT_STREQ(FormatBalanceAmount(b, false), "");
    }
}
