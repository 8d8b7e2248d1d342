/*
 * Checks the table of Win32 error names against the names in a system header, then the fallback
 * texts for codes outside it. ListedCodes repeats the expected codes, so a name missing from the
 * table fails as surely as one too many. The tests that use the thread's last error are built on
 * Windows alone.
 */
#include "foundation/Win32ErrorName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The codes the program names, as ranges.
std::set<uint32_t> ListedCodes()
{
    // Both ends are included: {36, 36} is one code, and 35 and 37 fall in the gaps that later
    // tests use.
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {0, 34},      {36, 36},     {38, 39},     {50, 72},     {80, 80},     {82, 89},     {100, 114},
        {117, 162},   {164, 164},   {167, 167},   {170, 170},   {173, 174},   {180, 180},   {182, 183},
        {186, 203},   {205, 210},   {212, 212},   {214, 216},   {230, 234},   {240, 240},   {254, 255},
        {259, 259},   {266, 267},   {275, 278},   {282, 282},   {288, 288},   {298, 301},   {317, 317},
        {487, 487},   {534, 536},   {994, 999},   {1001, 1022}, {1051, 1082}, {1100, 1132}, {1140, 1142},
        {1150, 1173}, {1200, 1250}, {2108, 2108}, {2202, 2202}, {2250, 2250}, {2401, 2402}, {2404, 2404},
        {8200, 8200}};
    std::set<uint32_t> codes;
    for (auto [first, last] : ranges)
        for (uint32_t c = first; c <= last; ++c)
            codes.insert(c);
    return codes;
}

} // namespace

// mingw-w64's own winerror.h is the independent list of names.
TEST(Win32ErrorName, NamesMatchTheSystemHeader)
{
    std::ifstream header(BRIVORA_WINERROR_H);
    ASSERT_TRUE(header) << BRIVORA_WINERROR_H;
    // Takes plain decimal defines such as ERROR_X 5L or ERROR_X __MSABI_LONG(5); a define whose
    // value is another name does not match.
    const std::regex define(R"(^#define\s+(ERROR_\w+)\s+(?:__MSABI_LONG\()?(\d+)L?\)?\s*$)");
    // A multimap keeps two names for one code side by side, so the count below can notice the
    // ambiguity.
    std::multimap<uint32_t, std::string> names;
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        if (std::regex_match(line, m, define))
            names.emplace(uint32_t(std::stoul(m[2])), m[1]);
    }
    // Without this, a header in another layout would show up as a confusing failure on a single
    // code.
    ASSERT_GT(names.size(), 1000u);

    const std::set<uint32_t> listed = ListedCodes();
    EXPECT_EQ(listed.size(), 371u);
    for (uint32_t code = 0; code <= 10000; ++code) {
        const char* name = FindWin32ErrorName(code);
        if (!listed.count(code)) {
            EXPECT_EQ(name, nullptr) << code;
            continue;
        }
        ASSERT_NE(name, nullptr) << code;
        // The table's texts for 0 and 3 are not ERROR_ names from the header, so they are checked
        // literally.
        if (code == 0) {
            EXPECT_STREQ(name, "NO_ERROR");
        } else if (code == 3) {
            EXPECT_STREQ(name, "The system cannot find the path specified");
        } else {
            auto [first, last] = names.equal_range(code);
            // Must stop the test here: with no match, first may be the end iterator and must not
            // be read.
            ASSERT_EQ(std::distance(first, last), 1) << "one ERROR_ name in the header for " << code;
            EXPECT_EQ(first->second, name) << code;
        }
    }
    EXPECT_STREQ(FindWin32ErrorName(194), "ERROR_ITERATED_DATA_EXCEEDS_64k");
    EXPECT_STREQ(FindWin32ErrorName(2404), "ERROR_DEVICE_IN_USE");
    EXPECT_EQ(FindWin32ErrorName(0xFFFFFFFFu), nullptr);
}

#ifdef _WIN32
TEST(Win32ErrorName, LastErrorAndUnlistedCodes)
{
    EXPECT_STREQ(GetWin32ErrorName(5), "ERROR_ACCESS_DENIED");
    EXPECT_STREQ(GetWin32ErrorName(3), "The system cannot find the path specified");
    EXPECT_STREQ(GetWin32ErrorName(35), "Not recognized error 35");
    // The fallback prints the code as a signed 32-bit number: 0x80004005 is 2147500037, less
    // 4294967296 gives -2147467259.
    EXPECT_STREQ(GetWin32ErrorName(0x80004005u), "Not recognized error -2147467259");
    // 0xFFFFFFFF asks for the calling thread's last error, so it is set directly before the call.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(GetWin32ErrorName(0xFFFFFFFFu), "ERROR_FILE_NOT_FOUND");
    SetLastError(12345);
    EXPECT_STREQ(GetWin32ErrorName(0xFFFFFFFFu), "Not recognized error 12345");
}

TEST(Win32ErrorName, UnlistedTextBelongsToItsThread)
{
    // The pointer is kept while another thread formats code 37; one buffer for all threads would
    // make it read 37. The other thread copies its text into a string before it ends.
    const char* mine = GetWin32ErrorName(35);
    std::string other;
    std::thread([&] { other = GetWin32ErrorName(37); }).join();
    EXPECT_STREQ(mine, "Not recognized error 35");
    EXPECT_EQ(other, "Not recognized error 37");
}
#endif
