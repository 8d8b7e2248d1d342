// The API's text encoding against iconv as the oracle for every character of
// the code page, the double-encoding repair, lenient decoding, and the reading
// of incoming blocks.
#include "api/ApiText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#ifdef _WIN32
#include "testing/HostPeer.h"
#include <windows.h>
#endif

namespace {

std::string Bytes(const CString& s)
{
    return s.str();
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char part[4];
    for (unsigned char c : bytes) {
        std::snprintf(part, sizeof part, "%02x", c);
        out += part;
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Byte -> its UTF-8 bytes per iconv; bytes iconv has no character for are absent.
std::map<int, std::string> LoadOracle()
{
    std::string path = API_CODEPAGE_ORACLE;
#ifdef _WIN32
    path = testing_support::WindowsPath(path);
#endif
    std::map<int, std::string> oracle;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return oracle;
    unsigned byte = 0;
    char utf8[32];
    while (std::fscanf(file, "%x %31s", &byte, utf8) == 2)
        if (std::string(utf8) != "-")
            oracle[static_cast<int>(byte)] = Unhex(utf8);
    std::fclose(file);
    return oracle;
}

class ApiTextOracle : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef _WIN32
        if (GetACP() != 1252)
            GTEST_SKIP() << "the oracle is Windows-1252; this system's code page is " << GetACP();
#endif
        oracle = LoadOracle();
        ASSERT_GT(oracle.size(), 200u) << "oracle file " << API_CODEPAGE_ORACLE;
    }
    std::map<int, std::string> oracle;
};

TEST_F(ApiTextOracle, EveryCharacterEncodesAsIconvDoes)
{
    for (int b = 1; b < 256; ++b) {
        const auto found = oracle.find(b);
        CString text(static_cast<char>(b));
        Latin1ToUtf8(text);
        CString encoded(static_cast<char>(b));
        EncodeApiText(encoded);
        CString back = text;
        Utf8ToLatin1(back);
        EXPECT_EQ(std::string(1, static_cast<char>(b)), Bytes(back)) << "byte " << b;
        if (found == oracle.end())
            continue; // no character in iconv's table: only the round trip holds
        EXPECT_EQ(Hex(found->second), Hex(Bytes(text))) << "byte " << b;
        EXPECT_EQ(b == ' ' ? "&" : found->second, Bytes(encoded)) << "byte " << b;

        CString decoded(std::string_view(found->second));
        DecodeApiText(decoded);
        EXPECT_EQ(b == '&' ? " " : std::string(1, static_cast<char>(b)), Bytes(decoded)) << "byte " << b;
    }
}

TEST_F(ApiTextOracle, TwiceEncodedLettersWithLeadC3AreRepaired)
{
    int repaired = 0;
    for (const auto& [b, utf8] : oracle) {
        if (static_cast<unsigned char>(utf8[0]) != 0xC3)
            continue;
        // The client took the UTF-8 bytes for Latin-1 characters and encoded them again.
        std::string again;
        for (unsigned char c : utf8) {
            again += static_cast<char>(0xC0 | (c >> 6));
            again += static_cast<char>(0x80 | (c & 0x3F));
        }
        CString twice{std::string_view(again)};
        DecodeApiText(twice);
        EXPECT_EQ(std::string(1, static_cast<char>(b)), Bytes(twice)) << "byte " << b;
        ++repaired;
    }
    EXPECT_EQ(64, repaired); // U+00C0 to U+00FF
}

TEST(ApiText, HandlesAndTheirBlanks)
{
    CString handle("Caf\xE9 Bar");
    EncodeApiText(handle);
    EXPECT_EQ("Caf\xC3\xA9&Bar", Bytes(handle));
    DecodeApiText(handle);
    EXPECT_EQ("Caf\xE9 Bar", Bytes(handle));

    CString twice("\xC3\x83\xC2\xA9");
    DecodeApiText(twice);
    EXPECT_EQ("\xE9", Bytes(twice));
}

TEST(ApiText, DecodingKeepsWhatIsNotUtf8AndNeverGuesses)
{
    struct Row
    {
        const char* in;
        const char* out;
    } rows[] = {
        {"caf\xE9", "caf\xE9"},                   // code-page text as it stands
        {"\xC3", "\xC3"},                         // cut sequence at the end
        {"\xC3(", "\xC3("},                       // lead byte without continuation
        {"\xC0\xAF", "\xC0\xAF"},                 // over-long form of '/'
        {"\xE0\x80\xAF", "\xE0\x80\xAF"},         // over-long, three bytes
        {"\xED\xA0\x80", "\xED\xA0\x80"},         // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"}, // above U+10FFFF
        {"\xE2\x82\xAC 5", "\x80 5"},             // the euro sign
        {"\xE4\xB8\xAD", "?"},                    // not in the code page
        {"\xC4\x80", "?"},                        // A with macron: no best-fit 'A'
        {"\xEF\xBC\x86", "?"},                    // fullwidth ampersand: never '&', so never a blank
        {"\xF0\x9F\x98\x80!", "?!"},              // outside the basic plane
        {"a&b&&c", "a b  c"},
        {"\xC3\x83\xC2\x83\xC2\xA9", "\xC3\xA9"}, // one repair pass: thrice encoded stays twice encoded
    };
    for (const Row& row : rows) {
        CString text(row.in);
        DecodeApiText(text);
        EXPECT_EQ(Hex(row.out), Hex(Bytes(text))) << Hex(row.in);
    }
}

TEST(ApiText, IncomingBlocksAreReadWithinTheirSize)
{
    // Heap blocks of exactly the given size, so a read past one is caught.
    auto block = [](const std::string& bytes) {
        std::unique_ptr<char[]> b(new char[bytes.size()]);
        bytes.copy(b.get(), bytes.size());
        return b;
    };
    const std::string noZero = "PING";
    auto a = block(noZero);
    EXPECT_STREQ("PING", ReadApiText(a.get(), noZero.size()));
    EXPECT_STREQ("PI", ReadApiText(a.get(), 2));
    const std::string withZero("NAME x\0junk", 11);
    auto b = block(withZero);
    EXPECT_STREQ("NAME x", ReadApiText(b.get(), withZero.size()));
    EXPECT_EQ(6, ReadApiText(b.get(), withZero.size()).GetLength());
    EXPECT_TRUE(ReadApiText(b.get(), 0).IsEmpty());
    EXPECT_TRUE(ReadApiText(nullptr, 100).IsEmpty());
    const std::string big(64 * 1024, 'z');
    auto c = block(big);
    EXPECT_EQ(64 * 1024, ReadApiText(c.get(), big.size()).GetLength());
}

} // namespace

// What leaves for a client is bounded (a WM_COPYDATA larger than a client's
// stack does not reach it under Wine): a list loses its last items whole.
TEST(ApiText, TextsForClientsAreBounded)
{
    EXPECT_STREQ(BoundApiText("PONG", 5), "PONG");
    EXPECT_STREQ(BoundApiText("PONG", 4), "PON");
    EXPECT_STREQ(BoundApiText(nullptr, 5), "");
    const std::string name = "NAME " + std::string(200, 'x');
    EXPECT_EQ(std::string(BoundApiText(name.c_str(), 101)), name.substr(0, 100));
    EXPECT_STREQ(BoundApiText("USERS alice, bob, carol", 20), "USERS alice, bob");
    EXPECT_STREQ(BoundApiText("USERS alice, bob, carol", 24), "USERS alice, bob, carol");
    EXPECT_STREQ(BoundApiText("USERS alice, bob, carol", 23), "USERS alice, bob");
}
