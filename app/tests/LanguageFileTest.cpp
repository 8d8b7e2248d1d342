/*
 * Checks the language file class from its file name to its contents: the ISO code derived from the
 * name, the parsing of ORIGINAL and TRANSLATION pairs, translation in place, saving, and the rule
 * that printf conversions must agree. The name tests only set m_filePath and need no file on disk.
 * The loading test writes small files to the temporary folder, reloads what Save wrote and
 * compares both sets of pairs. One test uses the shared active object and clears it again.
 */
#include "app/LanguageFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
        // Setting the path is enough, because the code comes from the file name alone; nothing is
        // loaded here.
        file.m_filePath = c.path;
        EXPECT_STREQ(file.GetIsoLanguageCode(), c.code) << c.path;
    }
}

TEST(LanguageFile, NameLookupAppendsAndReportsMisses)
{
    CString code = "x";
    // The code is appended to what the string holds, so "x" becomes "xzu". Case does not matter,
    // but a trailing blank does, and a miss adds nothing.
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
    // The object is shared by the whole process; clearing it also drops the path, which brings
    // back "en" for later tests.
    active.Clear();
    EXPECT_STREQ(GetActiveLanguageFile().GetIsoLanguageCode(), "en");
}

namespace {

std::string TempPath(const char* name)
{
#ifdef _WIN32
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
#else
    return std::string("/tmp/") + name;
#endif
}

// Binary mode keeps the line ends as given; in text mode Windows would turn each "\n" into "\r\n"
// and so change what the parser is tested with.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

TEST(LanguageFile, LoadsTranslatesAndSavesSorted)
{
    const std::string path = TempPath("Dutch.lang");
    // The file mixes "\n" with "\r\n" and lower case with upper case keys, and has its version in
    // the last line, so the version cannot be required before the pairs are read.
    WriteFile(path, "; comment\n"
                    "language=Nederlands\r\n"
                    "LangVersion=7\r\n"
                    "TRANSLATION=Bestand\r\n" // either order makes a pair
                    "ORIGINAL=File\r\n"
                    "ORIGINAL=two<CR><LF>lines\r\n"
                    "TRANSLATION=twee<CR><LF>regels\r\n"
                    "ORIGINAL=Call\r\nTRANSLATION=Bel\r\n"
                    "ORIGINAL=CALL\r\nTRANSLATION=Bellen\r\n" // the same text in capitals: later wins
                    "ORIGINAL=keep <BR> literal\r\nTRANSLATION=x<BR>y\r\n"
                    "ORIGINAL=%d calls%%\r\nTRANSLATION=%d%% gesprekken\r\n"
                    "ORIGINAL=Hello %s\r\nTRANSLATION=Hallo %d\r\n" // conversions differ: unused
                    "ORIGINAL=\r\nTRANSLATION=empty source\r\n"
                    " ORIGINAL=blank in front\r\nTRANSLATION=ignored\r\n"
                    "FILEVERSION=3\r\n"); // the last line still applies
    CLanguageFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    EXPECT_TRUE(file.m_loaded);
    EXPECT_STREQ(file.m_languageName, "Nederlands");
    EXPECT_EQ(file.m_languageVersion, 7);
    struct Case
    {
        const char* source;
        bool translated;
        const char* text;
    } cases[] = {
        {"File", true, "Bestand"},
        {"FILE", true, "Bestand"},
        {"two\r\nlines", true, "twee\r\nregels"},
        {"call", true, "Bellen"},
        {"keep <BR> literal", true, "x<BR>y"},
        {"%d calls%%", true, "%d%% gesprekken"},
        {"Hello %s", false, "Hello %s"},
        {"blank in front", false, "blank in front"},
        {"Unknown", false, "Unknown"},
    };
    for (const Case& c : cases) {
        CString text(c.source);
        // Translate replaces the text it is given. On a miss it returns false and the text must
        // stay as it was, which is why those cases expect their own source back.
        EXPECT_EQ(file.Translate(text), c.translated) << c.source;
        EXPECT_STREQ(text, c.text) << c.source;
    }
    // The cases above translate five different texts, so the count of 6 also takes in a pair they
    // do not show as usable.
    EXPECT_EQ(file.GetTranslationCount(), 6);

    const std::string saved = TempPath("Saved.lang");
    ASSERT_TRUE(file.Save(saved.c_str()));
    const std::string text = ReadFile(saved);
    // Save writes its own version 2, although the file read said 3, and upper case keys. The pairs
    // come out sorted, so the one beginning with "%" stands before those beginning with letters.
    EXPECT_EQ(
        text.rfind("FILEVERSION=2\r\nLANGUAGE=Nederlands\r\nLANGVERSION=7\r\nORIGINAL=%d calls%%\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("ORIGINAL=two<CR><LF>lines\r\nTRANSLATION=twee<CR><LF>regels\r\n"),
              std::string::npos);
    CLanguageFile again;
    ASSERT_TRUE(again.Load(saved.c_str()));
    // Joining the pairs into one string compares their order as well as their texts.
    std::string first, second;
    file.ForEachTranslation(
        [&](const CString& s, const CString& t) { first += std::string(s) + "=" + t.GetString() + ";"; });
    again.ForEachTranslation(
        [&](const CString& s, const CString& t) { second += std::string(s) + "=" + t.GetString() + ";"; });
    EXPECT_EQ(first, second);

    // Version 1 reads "<BR>"; a file without a version loads empty, and its header is refused.
    WriteFile(path, "FILEVERSION=1\r\nORIGINAL=a<BR>b\r\nTRANSLATION=c\r\n");
    ASSERT_TRUE(file.Load(path.c_str()));
    // Under version 1 "<BR>" stands for a line break, so the text to look up holds "\r\n"; in the
    // file above the same mark stayed literal.
    CString br("a\r\nb");
    EXPECT_TRUE(file.Translate(br));
    // The three bytes of a UTF-8 byte order mark stand before the first key, so that line is not
    // recognised and the file counts as having no version.
    WriteFile(path, "\xEF\xBB\xBF"
                    "FILEVERSION=2\r\nLANGUAGE=x\r\nLANGVERSION=1\r\nORIGINAL=a\r\nTRANSLATION=b\r\n");
    ASSERT_TRUE(file.Load(path.c_str()));
    EXPECT_EQ(file.GetTranslationCount(), 0);
    EXPECT_FALSE(file.LoadHeader(path.c_str()));
    // A failed load must also take back the loaded state left by the successful one before it.
    EXPECT_FALSE(file.Load(TempPath("missing.lang").c_str()));
    EXPECT_FALSE(file.m_loaded);
    EXPECT_FALSE(file.Load(""));

    CLanguageFile header;
    // The two header fields stand in the opposite order to the one Save uses; both must still be
    // found.
    WriteFile(path, "FILEVERSION=2\r\nLANGVERSION=12\r\nLANGUAGE=Deutsch\r\nORIGINAL=a\r\n");
    ASSERT_TRUE(header.LoadHeader(path.c_str()));
    EXPECT_STREQ(header.m_languageName, "Deutsch");
    EXPECT_EQ(header.m_languageVersion, 12);
}

// Conversions must agree in kind and order. The width may differ ("%-16s" and "%-8s"), but the "-"
// flag may not. "%%" is no conversion, so "%d%%" matches "%% %d", while a lone "%" fails even
// against the same text.
TEST(LanguageFile, ConversionsMustAgree)
{
    struct Case
    {
        const char* source;
        const char* translation;
        bool match;
    } cases[] = {
        {"%d of %s", "%d van %s", true}, {"%d of %s", "%s van %d", false},
        {"%-16s", "%-8s", true},         {"%-16s", "%8s", false},
        {"%I64d", "%I64d", true},        {"%I64d", "%Id", false},
        {"100%", "100%", false},         {"%d%%", "%% %d", true},
        {"none", "%d", false},           {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLanguageFile::FormatSpecifiersMatch(c.source, c.translation), c.match)
            << c.source << " / " << c.translation;
    CLanguageFile german;
    german.m_filePath = "C:\\x\\GERMAN.lang";
    // The two letters are packed with the first in the high byte: "de" is 0x64 and 0x65, giving
    // 0x6465.
    EXPECT_EQ(german.GetLanguageCode16(), 0x6465);
    EXPECT_STREQ(german.GetFileBaseName(), "german");
    german.m_filePath = "";
    // Without a path the base name falls back to "english", as the ISO code falls back to "en".
    EXPECT_STREQ(german.GetFileBaseName(), "english");
}
