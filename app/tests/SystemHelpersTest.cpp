/*
 * Checks the helpers that tell where the program and its user data lie and what machine it runs
 * on. The path tests compare the helpers with each other and with the disk: a folder a helper
 * reports must exist, and differently written names must lead to the same place. The machine's own
 * figures are not known beforehand, so they are held only to ranges and allowed values.
 */
#include "app/SystemHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kernel/UserFiles.h"

namespace {

bool IsFolder(const CString& path)
{
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would make a missing
    // path look like a folder.
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

TEST(SystemHelpers, ProgramPaths)
{
    const CString folder = GetExecutableDirectory();
    const CString path = GetExecutablePath(true);
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.Right(1), "\\");
    EXPECT_STREQ(GetExecutablePath(false), "app_tests.exe");
    EXPECT_EQ(path, folder + "app_tests.exe");
}

TEST(SystemHelpers, UserDataFolders)
{
    CString root;
    ASSERT_TRUE(ResolveUserDataDirectory(root));
    ASSERT_TRUE(IsFolder(root)) << root.GetString();

    CString star;
    ASSERT_TRUE(CreateDataSubdirectory("jan*example", star));
    // Windows allows no asterisk in a file name, so the account's "*" becomes "@" in the folder's
    // name.
    EXPECT_EQ(star, root + "\\jan@example");
    EXPECT_TRUE(IsFolder(star));

    CString plain, slashed;
    ASSERT_TRUE(PrepareUserDataDirectory("jan*example", "History\\2026", plain));
    // Extra backslashes at the start and the end make no difference to the folder reached.
    ASSERT_TRUE(PrepareUserDataDirectory("jan*example", "\\\\History\\2026\\", slashed));
    EXPECT_EQ(plain, slashed);
    EXPECT_TRUE(IsFolder(plain));

    // A file where a folder should be is refused, not written through.
    const CString blocked = root + "\\blocked";
    std::ofstream(blocked.GetString()) << "x";
    // Filled beforehand, so that the check below shows that a refused call leaves the caller's
    // string alone.
    CString out("unchanged");
    EXPECT_FALSE(CreateDataSubdirectory("blocked", out));
    EXPECT_STREQ(out, "unchanged");
    DeleteFileA(blocked);
    std::filesystem::remove_all(star.GetString());
}

TEST(SystemHelpers, IdentityAndFigures)
{
    const CString name = GetComputerNameText();
    EXPECT_FALSE(name.IsEmpty());
    // A NetBIOS computer name has at most 15 characters.
    EXPECT_LE(name.GetLength(), 15);
    EXPECT_STRNE(GetUserNameText(), "Unknown");
    DWORD platform = 0, major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetOsVersion(platform, major, minor, build));
    EXPECT_EQ(platform, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(major, 5u);
    // The shell's browser library is there (Wine brings its own).
    DWORD browserMajor = 9, browserMinor = 9, browserBuild = 9;
    EXPECT_TRUE(GetBrowserVersion(browserMajor, browserMinor, browserBuild));
    EXPECT_GE(browserMajor, 1u);
    const int delay = GetKeyboardRepeatDelay();
    // Windows stores the delay as a step from 0 to 3, each step being 250 ms.
    EXPECT_TRUE(delay == 250 || delay == 500 || delay == 750 || delay == 1000) << delay;
}
