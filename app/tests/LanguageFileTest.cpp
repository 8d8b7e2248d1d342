#include "app/LanguageFile.h"

#include <gtest/gtest.h>

TEST(LanguageFile, IsoCodeFromFileName)
{
    struct Case
    {
        const char* path;
        const char* code;
    } cases[] = {
        {"", "en"}, // no file loaded
        {"German.lang", "de"},
        {"C:\\Program Files\\Brivora\\DUTCH.LANG", "nl"},
        {"c:\\x.lang\\french.lang", "fr"},  // only the part after the last backslash
        {"C:\\langs\\Italiano.lang", "it"}, // two names share a code
        {"C:\\langs\\Latvian, Lettish.lang", "lv"},
        {"C:\\langs\\Hebrew.lang", "iw"},     // the 1988 codes
        {"C:\\langs\\Klingon.lang", "en"},    // not in the table
        {"C:\\langs\\german.lang.bak", "de"}, // cut at the first ".lang"
        {"C:\\langs\\german", "de"},
        {"C:\\langs\\Tegulu.lang", "te"}, // the table's own spelling
        {"C:\\langs\\Telugu.lang", "en"},
    };
    for (const Case& c : cases) {
        CLanguageFile file;
        file.m_filePath = c.path;
        EXPECT_STREQ(file.GetIsoLanguageCode(), c.code) << c.path;
    }
}

TEST(LanguageFile, NameLookupAppendsAndReportsMisses)
{
    CString code = "x";
    EXPECT_TRUE(LanguageNameToIsoCode("zULU", code));
    EXPECT_STREQ(code, "xzu");
    EXPECT_FALSE(LanguageNameToIsoCode("Zulu ", code));
    EXPECT_FALSE(LanguageNameToIsoCode(nullptr, code));
    EXPECT_STREQ(code, "xzu");
}

TEST(LanguageFile, ActiveFileIsOneObject)
{
    CLanguageFile& active = GetActiveLanguageFile();
    EXPECT_EQ(&active, &GetActiveLanguageFile());
    active.m_filePath = "Spanish.lang";
    EXPECT_STREQ(GetActiveLanguageFile().GetIsoLanguageCode(), "es");
    active.Clear();
    EXPECT_STREQ(GetActiveLanguageFile().GetIsoLanguageCode(), "en");
}
