#include "contacts/CountryTables.h"

#include "contacts/PhoneNumbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

TEST(CountryTables, Names)
{
    EXPECT_EQ(GetCountryName(276, "Unknown"), "Germany");
    EXPECT_EQ(GetCountryName(530, "Unknown"), "Netherlands Antilles");
    EXPECT_EQ(GetCountryName(384, "Unknown"), "Cote DIvoire");
    for (int none : {0, 999, -1, 531, 729})
        EXPECT_EQ(GetCountryName(none, "Unknown"), "Unknown") << none;
    EXPECT_EQ(GetCountryName(0, "invalid"), "invalid");
}

TEST(CountryTables, CodesFromTexts)
{
    struct Case
    {
        const char* text;
        int country;
    } cases[] = {
        {"de", 276},
        {"DE", 276},
        {"germany", 276},
        {"GERMANY", 276},
        {"uk", 826},
        {"United Kingdom", 826},
        {"gb", 0},
        {"hr", 191},
        {"Croatia", 191},
        {"ci", 384},
        {"Cote DIvoire", 384},
        {"", 0},
        {"Deutschland", 0},
        {" Germany", 0},
        {"Saint Martin (French Part)", 0},
        {"saint martin", 663},
        {"mf", 663},
        {"an", 530},
        {"Germany\xe9", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCountryCode(c.text), c.country) << c.text;

    // Every entry is found again by its alpha-2 code and its name.
    std::set<int> codes;
    for (int i = 0; i < GetCountryEntryCount(); ++i) {
        const TCountryEntry& entry = GetCountryEntry(i);
        codes.insert(entry.country);
        EXPECT_EQ(GetCountryCode(entry.alpha2), entry.country) << entry.alpha2;
        if (entry.country != 663) {
            EXPECT_EQ(GetCountryCode(entry.name), entry.country) << entry.name;
        }
        EXPECT_EQ(GetCountryName(entry.country, "Unknown"), entry.name);
    }
    EXPECT_EQ(codes.size(), 246u);
}

TEST(CountryTables, LanguageCodes)
{
    for (const char* english : {"EN", "en", "English", "ENGLISH", "eN"})
        EXPECT_EQ(GetLanguageCode(english), 0x656E) << english;
    EXPECT_EQ(GetLanguageCode("German"), 0x6465);
    EXPECT_EQ(GetLanguageCode("xx"), 0);
    EXPECT_EQ(GetLanguageCode("Klingon"), 0);
    EXPECT_EQ(GetLanguageCode(""), 0);
    EXPECT_EQ(GetLanguageCode("e"), 0);
    EXPECT_EQ(GetLanguageCode("\xc9N"), 0); // no locale folding of bytes above ASCII
}

// Every dialling plan belongs to a country of the table.
TEST(CountryTables, EveryPlanHasACountry)
{
    for (int i = 0; i < GetDialingPlanRowCount(); ++i)
        EXPECT_NE(GetCountryName(GetDialingPlanRow(i).country, "invalid"), "invalid")
            << GetDialingPlanRow(i).country;
}

#ifndef _WIN32
#include "contacts/tests/ReferenceData.h"

// The numeric and alpha-2 codes against the iso-codes tables. Every line
// listed differs on purpose; the reason is beside it.
TEST(CountryTables, CodesAgreeWithIsoCodes)
{
    const std::set<std::string> explained = {
        "530 withdrawn an AN", // Netherlands Antilles, withdrawn 2010, kept by the system
        "736 unknown sd -",    // Sudan's numeric code until 2011; iso-codes lists Sudan as 729
        "826 alpha-2 uk gb",   // the system's own choice for the United Kingdom
        "531 missing - cw",    // Curacao, Sint Maarten, Bonaire: from the Antilles in 2010
        "534 missing - sx",    "535 missing - bq",
        "728 missing - ss", // South Sudan (2011)
        "729 missing - sd", // Sudan's code since 2011 (the table keeps 736)
    };
    std::string lines;
    for (int i = 0; i < GetCountryEntryCount(); ++i)
        lines += std::to_string(GetCountryEntry(i).country) + " " + GetCountryEntry(i).alpha2 + "\n";
    EXPECT_EQ(ReferenceDifferences("countries", lines), explained);
}
#endif
