/*
 * Imports and stores pictures in a real temporary folder and reads the resulting files back as
 * bytes. ImportPicture is given a fixture photo and must write a 96 by 96 PNG;
 * StoreReceivedPicture is given bytes in memory and must keep them unchanged or refuse them with
 * an empty path. Both are also given names that try to climb out of the folder, and the places
 * outside are looked at afterwards.
 */
#include "dialogs/account/DisplayPictures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "controls/GdiImage.h"
#include "testing/HostPeer.h"

using namespace display_pictures;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PNG stores its numbers with the highest byte first: 00 00 00 60 reads as 96. The caller makes
// sure that four bytes are there from the given position on.
uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

class DisplayPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        // Wine reuses process ids: the folder is this test's alone, and gone
        // before the next test starts
        static int tests = 0;
        m_root = std::string(temp) + "account_pictures_" + std::to_string(::GetCurrentProcessId()) + "_" +
                 std::to_string(::GetTickCount64()) + "_" + std::to_string(++tests);
        // The picture folder lies one level below the test's own, so "..\\..\\evil" taken
        // literally would land beside m_root, where the import test looks for it.
        m_folder = m_root + "\\My Display Pictures";
        ::CreateDirectoryA(m_root.c_str(), nullptr);
        ::CreateDirectoryA(m_folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure there instead of throwing, so a leftover
        // file can't fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string m_root, m_folder;
};

} // namespace

TEST_F(DisplayPicturesTest, AnImportIsANinetySixPixelPngInItsFolder)
{
    const std::string photo =
        testing_support::WindowsPath(testing_support::SourcePath("controls/tests/fixtures/photo.png"));
    for (const char* name : {"holiday", "..\\..\\evil"}) {
        SCOPED_TRACE(name);
        const std::string saved = ImportPicture(photo.c_str(), m_folder, name);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(m_folder + "\\", saved.substr(0, m_folder.size() + 1));
        EXPECT_EQ(std::string::npos, saved.find("..")) << saved;
        // read as a PNG file by its own header, not by the library that wrote it
        const std::vector<uint8_t> bytes = ReadFile(saved);
        // The checks below read up to byte 23: 8 bytes of signature, 4 of chunk length, 4 of chunk
        // type, then width at 16 and height at 20.
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(0, std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(0, std::memcmp(bytes.data() + 12, "IHDR", 4));
        EXPECT_EQ(96u, BigEndian(bytes, 16));
        EXPECT_EQ(96u, BigEndian(bytes, 20));
        // The sum is worked out again from the bytes read here; both are 32 bits wide and would
        // wrap alike.
        uint32_t sum = 0, expected = 0;
        ASSERT_TRUE(FileByteSum(saved.c_str(), sum));
        for (uint8_t b : bytes)
            expected += b;
        EXPECT_EQ(expected, sum);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((m_root + "\\..\\evil.png").c_str()));
    EXPECT_TRUE(ImportPicture((m_folder + "\\missing.png").c_str(), m_folder, "x").empty());
}

TEST_F(DisplayPicturesTest, AReceivedPictureIsKeptOnlyWhenSmallAndDecodable)
{
    const std::string photo =
        testing_support::WindowsPath(testing_support::SourcePath("controls/tests/fixtures/photo.png"));
    const std::string own = ImportPicture(photo.c_str(), m_folder, "me");
    ASSERT_FALSE(own.empty());
    const std::vector<uint8_t> good = ReadFile(own);
    // Also makes sure that the picture fits into the 51200 byte buffer it is copied to below.
    ASSERT_LT(good.size(), 51200u);

    const std::string stored = StoreReceivedPicture(good.data(), good.size(), m_root, "..\\bob");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(m_root + "\\", stored.substr(0, m_root.size() + 1));
    EXPECT_EQ(good, ReadFile(stored));

    // A valid picture padded with zeros to the first size that is refused, so its length is what
    // rules it out and not its content.
    std::vector<uint8_t> big(51200, 0);
    std::copy(good.begin(), good.end(), big.begin());
    EXPECT_TRUE(StoreReceivedPicture(big.data(), big.size(), m_root, "carol").empty())
        << "51200 bytes is too many";
    // 40 bytes still hold the signature and the complete header chunk, which end at byte 33. A
    // check of the header alone would accept this; decoding the picture doesn't.
    std::vector<uint8_t> broken(good.begin(), good.begin() + 40);
    EXPECT_TRUE(StoreReceivedPicture(broken.data(), broken.size(), m_root, "dave").empty())
        << "does not decode";
    const char text[] = "not a picture at all";
    EXPECT_TRUE(StoreReceivedPicture(text, sizeof text, m_root, "eve").empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((m_root + "\\carol.png").c_str()));
}
