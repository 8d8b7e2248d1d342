/*
 * Checks how the log viewer's command line is built, then takes a real viewer process through
 * open, a refused second open, and close. The second test makes a scratch folder current and reads
 * the image path of the started process to see which program ran.
 */
#include "app/LogViewer.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <fstream>
#include <string>

#include "app/SystemHelpers.h"

namespace {

std::string ImageOf(DWORD processId)
{
    // An empty string comes back when the process can't be opened, so the search for notepad.exe
    // then fails.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return {};
    char name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    QueryFullProcessImageNameA(process, 0, name, &size);
    CloseHandle(process);
    std::string lower = name;
    // The cast matters because tolower is undefined for negative values, which a signed char gives
    // for bytes above 127.
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

TEST(LogViewer, CommandQuotesBothPaths)
{
    EXPECT_STREQ(LogViewerCommand("C:\\Program Files\\B\\kestro.exe", "C:\\logs\\a b.log"),
                 "\"C:\\Program Files\\B\\kestro.exe\" \"C:\\logs\\a b.log\"");
    EXPECT_STREQ(OwnViewerPath("Kestro.exe"), GetExecutableDirectory() + "Kestro.exe");
    // The backslash and "notepad.exe" make 12 characters.
    const CString notepad = SystemNotepadPath();
    EXPECT_EQ(notepad.Right(12).CompareNoCase("\\notepad.exe"), 0) << notepad.GetString();
}

// A "kestro.exe" in the current folder is not the program's own viewer: the
// system's Notepad opens the file instead, and closing ends it.
TEST(LogViewer, IgnoresAViewerPlantedInTheCurrentFolderAndClosesItsOwn)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const CString folder = CString(temp) + "viewer_plant\\";
    CreateDirectoryA(folder, nullptr);
    const CString planted = folder + "kestro.exe";
    ASSERT_TRUE(CopyFileA(GetExecutablePath(true), planted, FALSE));
    const CString log = folder + "trace.log";
    std::ofstream(log.GetString()) << "12:00:00 started\r\n";
    // The premise: no viewer lies beside the test program, only the planted copy.
    ASSERT_EQ(GetFileAttributesA(GetExecutableDirectory() + "kestro.exe"), INVALID_FILE_ATTRIBUTES);

    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(folder);
    {
        CLogViewerProcess viewer;
        ASSERT_TRUE(viewer.Open(log));
        EXPECT_TRUE(viewer.IsRunning());
        const DWORD id = viewer.GetProcessId();
        EXPECT_NE(ImageOf(id).find("notepad.exe"), std::string::npos) << ImageOf(id);
        EXPECT_FALSE(viewer.Open(log)); // one viewer at a time
        EXPECT_EQ(viewer.GetProcessId(), id);
        viewer.Close();
        EXPECT_FALSE(viewer.IsRunning());
        EXPECT_EQ(viewer.GetProcessId(), 0u);
    }
    // Windows won't remove a folder that is a process's current one, so going back comes before
    // RemoveDirectoryA.
    SetCurrentDirectoryA(previous);
    DeleteFileA(planted);
    DeleteFileA(log);
    RemoveDirectoryA(folder);
}
