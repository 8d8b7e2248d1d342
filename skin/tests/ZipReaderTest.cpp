// Archives made with the zip tool: where skin.xml is, what is refused and why.
#include "skin/SkinManager.h"
#include "skin/ZipReader.h"
#include "skin/tests/SkinFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads in binary mode so the zip bytes arrive untranslated. A file that can't be opened gives an
// empty vector, not a failure here, so the caller has to check for empty before using the bytes.
std::vector<char> FileBytes(const std::string& path)
{
    std::vector<char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char chunk[4096];
    size_t got;
    // The last chunk is usually short, so only the `got` bytes just read are appended. A count of
    // zero ends the loop, at end of file or on a read error alike.
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// Each archive with what opening it and reading its skin.xml gives.
TEST(ZipReaderTest, EachArchiveHasItsOutcome)
{
    const struct
    {
        const char* archive;
        bool opens;
        bool readsSkin;
        const char* prefix; // after a successful read
        // Looked for as a substring of the error, and only in rows where the skin isn't read.
        const char* errorPart;
    } cases[] = {
        {"top.zip", true, true, "", ""},
        {"sub.zip", true, true, "MySkin/", ""},
        {"noskin.zip", true, false, nullptr, "no skin.xml"},
        {"truncated.zip", false, false, nullptr, "not a readable zip"},
        {"bomb.zip", false, false, nullptr, "declares 67108864 bytes"},
        {"many.zip", false, false, nullptr, "add up to more than"},
        {"badcrc.zip", true, false, nullptr, "bad checksum"},
        {"traversal.zip", true, false, nullptr, "no skin.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        CZipReader zip;
        // A mismatch here ends the whole test, so the rows after it don't run.
        ASSERT_EQ(c.opens, zip.OpenFile(SkinFixture(c.archive).c_str())) << zip.LastError().GetString();
        // The marker text shows whether a failed read touched the folder; success must replace it,
        // even with the empty prefix of top.zip.
        CString error, folder("unchanged");
        std::vector<char> text;
        // An archive that didn't open is never read. Its message comes from the reader itself
        // instead.
        const bool read = c.opens ? ReadSkinDocumentFromArchive(zip, &text, &folder, &error) : false;
        if (!c.opens)
            error = zip.LastError();
        EXPECT_EQ(c.readsSkin, read) << error.GetString();
        if (c.readsSkin) {
            EXPECT_EQ(CString(c.prefix), folder);
            ASSERT_FALSE(text.empty());
            // The closing zero is part of the returned text, and the strstr below depends on it to
            // stop.
            EXPECT_EQ('\0', text.back());
            EXPECT_NE(nullptr, std::strstr(text.data(), "MainView"));
        } else {
            EXPECT_EQ(CString("unchanged"), folder);
            EXPECT_NE(-1, error.Find(c.errorPart)) << error.GetString();
        }
    }
}

TEST(ZipReaderTest, MemoryAndFileReadTheSame)
{
    const std::vector<char> block = FileBytes(SkinFixture("sub.zip"));
    ASSERT_FALSE(block.empty());
    CZipReader memory, file;
    ASSERT_TRUE(memory.OpenMemory(block.data(), block.size()));
    ASSERT_TRUE(file.OpenFile(SkinFixture("sub.zip").c_str()));
    std::vector<char> a, b;
    ASSERT_TRUE(memory.ReadItem("myskin/skin.xml", &a)) << "names match without regard to case";
    ASSERT_TRUE(file.ReadItem("MYSKIN/SKIN.XML", &b));
    EXPECT_EQ(a, b);
    // The list keeps each name's stored case, although the lookups above matched in other cases.
    EXPECT_EQ((std::vector<CString>{"readme.txt", "MySkin/SKIN.XML", "MySkin/call.png"}), memory.ItemNames());

    CZipReader copy;
    ASSERT_TRUE(copy.CopyFrom(memory));
    uint64_t size = 0;
    EXPECT_TRUE(copy.GetItemSize("MySkin/call.png", &size));
    EXPECT_GT(size, 0u);
    copy.Close();
    EXPECT_FALSE(copy.CopyFrom(copy)) << "a closed reader has nothing to copy";
}

TEST(ZipReaderTest, ExtractNeedsRoomForTheWholeItem)
{
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFile(SkinFixture("top.zip").c_str()));
    uint64_t size = 0;
    ASSERT_TRUE(zip.GetItemSize("skin.xml", &size));
    // Eight spare bytes filled with 'x' sit behind the item, to reveal a write past its end.
    std::vector<char> buffer(static_cast<size_t>(size) + 8, 'x');
    uint64_t given = size - 1;
    EXPECT_FALSE(zip.Extract("skin.xml", buffer.data(), &given));
    EXPECT_EQ(size - 1, given) << "the size stays as given";
    // The size argument goes in as the room available and comes back as the item's length: size +
    // 8 in, size out.
    given = buffer.size();
    EXPECT_TRUE(zip.Extract("skin.xml", buffer.data(), &given));
    EXPECT_EQ(size, given);
    EXPECT_EQ('x', buffer[static_cast<size_t>(size)]) << "nothing written past the item";
}

TEST(ZipReaderTest, NamesThatLeaveTheFolderAreNeverMatched)
{
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFile(SkinFixture("traversal.zip").c_str()));
    std::vector<char> bytes;
    EXPECT_FALSE(zip.ReadItem("../skin.xml", &bytes));
    EXPECT_FALSE(zip.ReadItem("/abs.png", &bytes));
    EXPECT_FALSE(zip.ReadItem("c:/evil.png", &bytes));
    EXPECT_TRUE(zip.ItemNames().empty());

    // Dots count only as a whole path segment, so "a..b.png" passes while "img/../../a" fails. A
    // backslash separates segments just as a slash does, and a drive prefix, an empty name or a
    // tab is refused.
    const struct
    {
        const char* name;
        bool safe;
    } names[] = {
        {"a.png", true},     {"img/a.png", true},    {"a..b.png", true},    {"..", false},
        {"../a.png", false}, {"img/../../a", false}, {"img\\..\\a", false}, {"/a.png", false},
        {"\\a.png", false},  {"c:a.png", false},     {"", false},           {"a\tb", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.safe, IsSafeSkinItemName(n.name)) << n.name;
}

TEST(ZipReaderTest, ClosedAndEmptySourcesFailCleanly)
{
    CZipReader zip;
    uint64_t size = 5;
    char buffer[8];
    EXPECT_FALSE(zip.GetItemSize("skin.xml", &size));
    EXPECT_FALSE(zip.Extract("skin.xml", buffer, &size));
    EXPECT_EQ(5u, size);
    EXPECT_FALSE(zip.OpenMemory(nullptr, 0));
    // The 16 bytes are the 15 characters and the closing zero. They begin with a zip entry's
    // signature, so the signature alone must not be enough to open.
    EXPECT_FALSE(zip.OpenMemory("PK\3\4 not really", 16));
    EXPECT_FALSE(zip.OpenFile(SkinFixture("does-not-exist.zip").c_str()));
    EXPECT_FALSE(zip.IsOpen());
}

} // namespace
