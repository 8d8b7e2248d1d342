/*
 * Fills a temporary folder with more language files than the list accepts, adds a custom file
 * elsewhere, and checks which entries come out and in what order. Names, paths and versions are
 * then read back from the list, and a second enumeration has to replace the first.
 */
#include "app/LanguageList.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "app/tests/EmptyFolder.h"

TEST(LanguageList, ListsReadableHeadersUpToTheLimitAndTheCustomFile)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const CString folder = CString(temp) + "brivora_langs\\";
    MakeEmptyFolder(folder);
    for (int i = 0; i < 120; ++i) {
        std::ofstream(std::string(folder) + "lang" + std::to_string(i) + ".lang", std::ios::binary)
            << "FILEVERSION=2\r\nLANGUAGE=Language " << i << "\r\nLANGVERSION=" << i << "\r\n";
    }
    // The name sorts before "lang...", so in a folder listed by name it is met before the limit is
    // reached.
    std::ofstream(std::string(folder) + "aaa_noversion.lang", std::ios::binary)
        << "FILEVERSION=2\r\nLANGUAGE=No version\r\n";
    const CString custom = CString(temp) + "brivora_custom.lang";
    std::ofstream(custom.GetString(), std::ios::binary)
        << "FILEVERSION=2\r\nLANGUAGE=Mine\r\nLANGVERSION=4\r\n";

    CLanguageList list;
    list.EnumerateLanguageFiles(custom, folder);
    // The custom file does not count towards the folder limit and takes the last place.
    ASSERT_EQ(list.GetCount(), CLanguageList::kMaxFolderFiles + 1);
    CString name, path;
    for (int i = 0; i < CLanguageList::kMaxFolderFiles; ++i) {
        ASSERT_TRUE(list.GetName(i, name));
        EXPECT_STRNE(name, "No version"); // without LANGVERSION= it is not listed
    }
    ASSERT_TRUE(list.GetName(CLanguageList::kMaxFolderFiles, name));
    EXPECT_STREQ(name, "Custom language file (Mine)");
    EXPECT_FALSE(list.GetName(CLanguageList::kMaxFolderFiles + 1, name));

    ASSERT_TRUE(list.GetFilePath(0, path));
    CString upper(path);
    upper.MakeUpper();
    int version = -1, expected = -2;
    ASSERT_TRUE(list.GetLanguageVersion(upper, version)); // another case finds it
    list.GetName(0, name);
    // "Language " is nine characters long, so Mid(9) leaves the number, which was also written as
    // that file's version: "Language 17" has version 17.
    expected = std::atoi(name.Mid(9));
    EXPECT_EQ(version, expected);

    list.EnumerateLanguageFiles("", CString(temp) + "brivora_nothing_here\\");
    EXPECT_EQ(list.GetCount(), 0);
    std::filesystem::remove_all(folder.GetString());
    DeleteFileA(custom);
}
