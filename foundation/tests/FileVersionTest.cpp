/*
 * Checks CFileVersion against fixture files beside the test program and against the program's own
 * version resource. Constructing the object reads the resource; later lookups work on that data,
 * or find nothing if the read failed. A failed step leaves its name and an error code behind,
 * which GetStoredInfo hands out, so the tests check both the empty results and the recorded cause.
 */
#include "foundation/FileVersion.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "foundation/tests/FailingAllocation.h"

namespace {

// A file next to the test program.
std::string Beside(const char* name)
{
    // The path is cut after its last backslash. Without one, rfind gives npos, npos + 1 is 0, and
    // the bare name is left.
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + name;
}

} // namespace

TEST(FileVersion, ReadsTheStringTableOfAFile)
{
    CFileVersion version(Beside("fnd_version_fixture.dll").c_str());
    ASSERT_TRUE(version.HasVersionData());
    // The same eight hex digits name the string table in the last query path of this test.
    EXPECT_EQ(version.GetTranslation(), 0x040904e4u);
    EXPECT_STREQ(version.GetValue("CompanyName"), "Fixture Company");
    EXPECT_STREQ(version.GetValue("ProductName"), "Fixture Product");
    EXPECT_STREQ(version.GetValue("SpecialBuild"), "");
    CString text;
    ASSERT_TRUE(version.GetProductVersionString(text));
    EXPECT_STREQ(text, "2.1 Build 7");
    int32_t major = 0, minor = 0, build = 0;
    ASSERT_TRUE(version.GetProductVersion(major, minor, build));
    // One comparison covers three parts: 2 * 10000 + 1 * 100 + 7 is 20107.
    EXPECT_EQ(major * 10000 + minor * 100 + build, 20107);
    CVersionNumber number;
    ASSERT_TRUE(version.GetProductVersionNumber(number));
    // The text "2.1 Build 7" holds three numbers, so the fourth part is expected as -1.
    EXPECT_EQ(number, CVersionNumber(2, 1, 7, -1));

    // A name the table lacks, and a table the resource lacks.
    EXPECT_FALSE(version.QueryValue(text, "Missing"));
    // The failed lookup gives an empty text, not null, and records the query path that is checked
    // next.
    EXPECT_STREQ(version.GetValue("ProductName", 0x040904b0), "");
    uint32_t code = 0;
    version.GetStoredInfo(text, code);
    EXPECT_STREQ(text, "VerQueryValue - \\StringFileInfo\\040904b0\\ProductName");
    version.QueryValue(text, "Missing");
    version.GetStoredInfo(text, code);
    EXPECT_STREQ(text, "VerQueryValue - \\StringFileInfo\\040904e4\\Missing");
}

TEST(FileVersion, RunningProgramAndFourPartVersions)
{
    CFileVersion own;
    ASSERT_TRUE(own.HasVersionData());
    EXPECT_STREQ(own.GetValue("ProductName"), BRIVORA_TEST_PRODUCT);
    // The kernel encodes its log-on from this: the resource must parse.
    int32_t major = -5, minor = -5, build = -5;
    // The start values of -5 would show up in the formatted text if a part were left unfilled.
    ASSERT_TRUE(own.GetProductVersion(major, minor, build));
    CString text;
    // Minor is padded to two digits and build to three, so 2, 1, 7 would read "2.01 build 007".
    text.Format("%d.%02d build %03d", major, minor, build);
    EXPECT_STREQ(text, BRIVORA_TEST_VERSION);
    CVersionNumber number;
    ASSERT_TRUE(own.GetProductVersionNumber(number));
    EXPECT_STREQ(number.Format(), BRIVORA_TEST_VERSION);
}

TEST(FileVersion, FilesWithoutVersionData)
{
    // The step tells how far the read got: the first file exists but has no version data, the
    // second cannot be opened.
    struct Case
    {
        std::string path;
        const char* step;
    } cases[] = {
        {Beside("fnd_plain_fixture.dll"), "GetFileVersionInfoSize"},
        {Beside("no_such_file.dll"), "OpenFile"},
    };
    for (const Case& c : cases) {
        CFileVersion version(c.path.c_str());
        EXPECT_FALSE(version.HasVersionData());
        CString text;
        uint32_t code = 0;
        version.GetStoredInfo(text, code);
        EXPECT_STREQ(text, c.step);
        EXPECT_NE(code, 0u) << c.step;
        EXPECT_FALSE(version.QueryValue(text, "ProductName"));
        EXPECT_STREQ(version.GetValue("ProductName"), "");
        CVersionNumber number;
        EXPECT_FALSE(version.GetProductVersionNumber(number));
        version.GetStoredInfo(text, code);
        EXPECT_STREQ(text, c.step); // lookups without data record nothing
    }
}

TEST(FileVersion, AMemoryShortageIsAFailedReadNotAnEnd)
{
    const std::string path = Beside("fnd_version_fixture.dll");
    // The path is built beforehand, so its own allocation cannot use up the one failure.
    CFailingAllocation shortage(0, 1); // the resource's buffer
    CFileVersion version(path.c_str());
    // The single failure is spent by now, so the strings below allocate normally.
    EXPECT_EQ(shortage.Failed(), 1);
    EXPECT_FALSE(version.HasVersionData());
    EXPECT_STREQ(version.GetValue("CompanyName"), "");
    CString step;
    uint32_t code = 0;
    version.GetStoredInfo(step, code);
    EXPECT_STREQ(step, "GetFileVersionInfo");
    EXPECT_EQ(code, uint32_t(ERROR_NOT_ENOUGH_MEMORY));
}
