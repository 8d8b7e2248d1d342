/*
 * Checks how user names turn into file names and URL values, where display pictures are kept, what
 * the file helpers report, and how kernel texts fall back to their own wording. The file tests
 * work on real files inside a TempFolder. The data folder provider and the text loader stay set
 * between calls, so a test that installs one sets it back to null before it ends.
 */
#include "kernel/UserFiles.h"

#include "kernel/ContactRecord.h"
#include "kernel/KernelTexts.h"
#include "kernel/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

TEST(UserFiles, UserNamesAsFileNames)
{
    struct Row
    {
        const char* user;
        const char* file;
    };
    // An escape is a percent sign and the byte in two upper-case hex digits, so a backslash (0x5C)
    // gives %5C. The percent sign is itself escaped, which keeps a literal "%5C" apart from an
    // escaped backslash. Names that Windows reserves for devices, with or without an extension,
    // lose only their first letter to an escape: "CON" gives %43ON, while "com0" and "console"
    // pass unchanged.
    const Row rows[] = {
        {"alice", "alice"},
        {"john.doe-99_x", "john.doe-99_x"},
        {"a*b", "a@b"}, // as earlier versions named the files
        {"..", "%2E."},
        {".", "%2E"},
        {"...", "..."}, // three dots name no folder
        {"..\\..\\boot", "..%5C..%5Cboot"},
        {"../etc/passwd", "..%2Fetc%2Fpasswd"},
        {"C:\\evil", "C%3A%5Cevil"},
        {"a|b<c>d\"e?f", "a%7Cb%3Cc%3Ed%22e%3Ff"},
        {"line\r\nbreak", "line%0D%0Abreak"},
        {"100%", "100%25"},
        {"CON", "%43ON"},
        {"nul.txt", "%6Eul.txt"},
        {"com7", "%63om7"},
        {"com0", "com0"},
        {"console", "console"},
        {"\xe4rger", "\xe4rger"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(MakeUserFileName(row.user), row.file) << row.user;
}

TEST(UserFiles, UrlValues)
{
    EXPECT_STREQ(EscapeUrlValue("plain.Name_1-~"), "plain.Name_1-~");
    // A space becomes %20 and not a plus sign; a real plus is escaped below, as form decoders
    // would read it as a space.
    EXPECT_STREQ(EscapeUrlValue("a&b=c d"), "a%26b%3Dc%20d");
    EXPECT_STREQ(EscapeUrlValue("x#y?z/%+"), "x%23y%3Fz%2F%25%2B");
    // The byte 0xE4 is negative where char is signed, so it has to be widened as unsigned to give
    // exactly two digits.
    EXPECT_STREQ(EscapeUrlValue("\xe4\r\n"), "%E4%0D%0A");
}

TEST(UserFiles, DisplayPicturesStayInTheirFolder)
{
    // With no provider the result is an empty path, not a bare "alice.png" relative to the working
    // directory.
    SetUserDataDirectoryProvider(nullptr);
    EXPECT_STREQ(GetDisplayPicturePath("alice"), "") << "no data folder";

    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    const CString folder = data.Path() + kPathSeparator + "Display Pictures";
    EXPECT_STREQ(GetDisplayPicturePath("a*b"), folder + kPathSeparator + "a@b.png");
    EXPECT_TRUE(data.IsFolder("Display Pictures")) << "made on the way";
    // With its separators escaped, the name is one path component and cannot climb out of the
    // folder.
    const CString escaped = GetDisplayPicturePath("..\\..\\x");
    EXPECT_STREQ(escaped, folder + kPathSeparator + "..%5C..%5Cx.png");

    // A picture written there is found again by the record.
    struct Image
    {
        CString loaded;
        // Keeps the path it was handed, so the test can compare it, and succeeds only when a file
        // is really there.
        bool LoadFromFile(const char* path)
        {
            loaded = path;
            return FileExists(path);
        }
    } image;
    CContactRecord record;
    record.m_userName = "bob";
    EXPECT_FALSE(record.LoadDisplayPicture(image));
    // The folder already exists here, because asking for a path above created it; fopen would not
    // make it.
    std::FILE* file = std::fopen(GetDisplayPicturePath("bob"), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("png", file);
    std::fclose(file);
    EXPECT_TRUE(record.LoadDisplayPicture(image));
    EXPECT_STREQ(image.loaded, folder + kPathSeparator + "bob.png");
    uint32_t sum = 0;
    EXPECT_TRUE(ComputeFileByteSum(image.loaded, sum));
    // 112 + 110 + 103 = 325, the plain sum of the three bytes.
    EXPECT_EQ(sum, uint32_t('p' + 'n' + 'g'));
    // The provider belongs to the temporary folder, which goes away at the end of this test, so it
    // is taken out first.
    SetUserDataDirectoryProvider(nullptr);
}

TEST(UserFiles, FileOperations)
{
    TempFolder data;
    const CString deep = data.Path() + kPathSeparator + "a" + kPathSeparator + "b";
    // Neither level exists yet, so both have to be made in one call.
    EXPECT_TRUE(CreateDirectoryPath(deep));
    EXPECT_TRUE(data.IsFolder("a"));
    const CString first = deep + kPathSeparator + "one";
    const CString second = deep + kPathSeparator + "two";
    EXPECT_FALSE(FileExists(first));
    // Starts at 7 to prove that a failed sum sets the result to 0 and does not leave the old
    // value.
    uint32_t sum = 7;
    EXPECT_FALSE(ComputeFileByteSum(first, sum));
    EXPECT_EQ(sum, 0u);
    for (const CString& path : {first, second}) {
        std::FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        // A single 0xFF must count as 255; added as a signed char it would count as -1.
        std::fputc(0xFF, file);
        std::fclose(file);
    }
    EXPECT_TRUE(ComputeFileByteSum(first, sum));
    EXPECT_EQ(sum, 255u);
    // A rename never replaces an existing file: the source stays in place, and the same call works
    // once the target is removed.
    EXPECT_FALSE(RenameFile(first, second)) << "the target exists";
    EXPECT_TRUE(FileExists(first));
    EXPECT_TRUE(RemoveFile(second));
    EXPECT_TRUE(RenameFile(first, second));
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_FALSE(FileExists(deep)) << "a folder is no file";
}

// A file taken over from an earlier version is read only when it is a plain
// file with one name, and removed only through what was read.
TEST(UserFiles, TakenOverFilesArePlainFilesOfTheirOwn)
{
    TempFolder data;
    const CString folder = data.Path() + kPathSeparator;
    // The lambda returns nothing because ASSERT_NE needs a void function; a failure there leaves
    // only the lambda.
    const auto write = [](const CString& path, const char* text) {
        std::FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    };
    write(folder + "plain", "history");
    write(folder + "target", "another file");
    // "target" and "hard" are now two names of one file, which is why "hard" is refused below.
    std::filesystem::create_hard_link(std::string(folder + "target"), std::string(folder + "hard"));
    std::filesystem::create_directory(std::string(folder + "folder"));
#ifndef _WIN32
    // Wine makes no symbolic links of its own and shows the host's as the
    // file they point to; on Windows a link is a reparse point, refused
    // with the other kinds.
    std::filesystem::create_symlink(std::string(folder + "target"), std::string(folder + "link"));
#endif

    std::string content;
    CTakenOverFile plain;
    EXPECT_EQ(plain.Read(folder + "plain", content), EFileRead::Read);
    EXPECT_EQ(content, "history");
    // Remove takes no path: it acts on the file that Read accepted, and only once.
    EXPECT_TRUE(plain.Remove());
    EXPECT_FALSE(FileExists(folder + "plain"));
    EXPECT_FALSE(plain.Remove()) << "removed once";

    const struct
    {
        const char* name;
        EFileRead result;
    } refused[] = {
        {"missing", EFileRead::Missing},
        {"folder", EFileRead::Unreadable},
        {"hard", EFileRead::Unreadable},
#ifndef _WIN32
        {"link", EFileRead::Unreadable},
#endif
    };
    // In the first round content still holds "history" from the read above, so the check for empty
    // shows that a refused read clears it. After a refusal Remove has nothing to act on and must
    // fail.
    for (const auto& row : refused) {
        CTakenOverFile file;
        EXPECT_EQ(file.Read(folder + row.name, content), row.result) << row.name;
        EXPECT_TRUE(content.empty()) << row.name;
        EXPECT_FALSE(file.Remove()) << row.name;
    }
    EXPECT_TRUE(data.IsFolder("folder"));
    EXPECT_TRUE(FileExists(folder + "hard"));
    EXPECT_TRUE(FileExists(folder + "target"));
}

// A loader that knows a single text. Returning false for any other id makes the caller use its own
// wording.
bool GermanKinds(unsigned id, CString& text)
{
    if (id != 203)
        return false;
    text = "Handy";
    return true;
}

TEST(KernelTexts, TranslatedOrOwnText)
{
    EXPECT_STREQ(GetNumberKindText(1), "Home");
    EXPECT_STREQ(GetNumberKindText(2), "Office");
    EXPECT_STREQ(GetNumberKindText(3), "Mobile");
    EXPECT_STREQ(GetNumberKindText(4), "Voip");
    EXPECT_STREQ(GetNumberKindText(5), "Fax");
    // Kinds outside 1 to 5 share the general word.
    EXPECT_STREQ(GetNumberKindText(0), "Phone");
    EXPECT_STREQ(GetNumberKindText(77), "Phone");
    SetTranslatedTextLoader(GermanKinds);
    // Kind 3 asks the loader for id 203 and gets its text; kind 1 is declined and stays "Home".
    EXPECT_STREQ(GetNumberKindText(3), "Handy");
    EXPECT_STREQ(GetNumberKindText(1), "Home");
    SetTranslatedTextLoader(nullptr);
    EXPECT_STREQ(FormatTranslatedString(643, 9, "(busy)"),
                 "Unable to modify this contact.\r\nError 9 (busy)");
}

} // namespace
