// The shell's steps of the program's start: clean-ups of what older versions
// left, the skin's splash picture, the recording-driver warning (captured),
// the firewall step and the live update a restart asks for.
#include "app/StartupSteps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/Registration.h"
#include "app/tests/EmptyFolder.h"
#include "skin/SkinManager.h"
#include "testing/gui/GuiHarness.h"

namespace {

// GetTempPathA ends its result with a backslash, so the name is joined directly and one more
// backslash closes the path. Callers append bare file names, and where a path without the last
// backslash is wanted they cut it with Left.
CString TempFolder(const char* name)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const CString folder = CString(temp) + name + "\\";
    MakeEmptyFolder(folder);
    return folder;
}

// A folder counts as well as a file, and every failure to read the attributes counts as absent.
bool Exists(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode keeps the bitmap's bytes unchanged, since text mode would turn each 0x0A into two
// bytes. The stream is a temporary that closes at the end of the statement, so the file is not
// held open when the code under test deletes or reads it.
void Write(const CString& path, const std::string& text)
{
    std::ofstream(path.GetString(), std::ios::binary) << text;
}

// Handed to WarnAboutRecordingDriver as its check for the driver, so that the result does not
// depend on what is installed on the machine.
bool Present()
{
    return true;
}

bool Absent()
{
    return false;
}

TEST(StartupSteps, APrivateGdiPlusGoesAndOneInUseGoesAtTheNextStart)
{
    const CString folder = TempFolder("brivora_gdiplus");
    Write(folder + "gdiplus.dll", "old library");
    Write(folder + "gdiplus.old", "left by the last start");
    RemovePrivateGdiPlus(folder);
    EXPECT_FALSE(Exists(folder + "gdiplus.dll"));
    EXPECT_FALSE(Exists(folder + "gdiplus.old"));

    // in use (open without sharing its deletion): renamed, then gone next time
    Write(folder + "gdiplus.dll", "library in use");
    // FILE_SHARE_READ without FILE_SHARE_DELETE makes a DeleteFile on the same path fail for as
    // long as this handle is open.
    HANDLE held = CreateFileA(folder + "gdiplus.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RemovePrivateGdiPlus(folder.Left(folder.GetLength() - 1)); // without the last backslash too
    // Read before the handle closes, because it decides which of two outcomes is checked below:
    // the library moved aside to gdiplus.old, or left under its own name.
    const bool renamed = Exists(folder + "gdiplus.old");
    CloseHandle(held);
    if (renamed) {
        EXPECT_FALSE(Exists(folder + "gdiplus.dll"));
        // With the handle closed this call plays the next start, which finds only gdiplus.old and
        // must delete it.
        RemovePrivateGdiPlus(folder);
        EXPECT_FALSE(Exists(folder + "gdiplus.old"));
    } else {
        // a file that can be neither deleted nor renamed stays for the next start
        EXPECT_TRUE(Exists(folder + "gdiplus.dll"));
        RemovePrivateGdiPlus(folder);
        EXPECT_FALSE(Exists(folder + "gdiplus.dll"));
    }
}

TEST(StartupSteps, TheRootVoiceEngineFileOfOlderVersionsGoes)
{
    // A path with a leading backslash and no drive lies in the root of the current drive, so the
    // file is written and looked for on whichever drive the test runs from.
    Write("\\VoiceEngine.xml", "<VoiceEngine/>");
    ASSERT_TRUE(Exists("\\VoiceEngine.xml"));
    DeleteRootVoiceEngineFile();
    EXPECT_FALSE(Exists("\\VoiceEngine.xml"));
    DeleteRootVoiceEngineFile(); // nothing there: nothing happens
}

TEST(StartupSteps, TheSplashPictureComesFromTheActiveSkin)
{
    const CString folder = TempFolder("brivora_splash_skin");
    // a 4 x 3 picture of the skin's own, 24 bits a pixel
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = 4;
    header.biHeight = 3;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // A bitmap row is padded to a multiple of four bytes. Four pixels of three bytes make 12, so
    // no padding is needed and three rows take 36 bytes.
    const std::string pixels(4 * 3 * 3, '\x80');
    file.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers directly: 14 + 40 = 54 bytes, and with the 36 bytes of
    // pixels the file size becomes 90.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    // The headers contain zero bytes, so each string is built from a pointer and a length; built
    // from the pointer alone it would end at the first zero.
    Write(folder + "Splash.bmp", std::string(reinterpret_cast<const char*>(&file), sizeof(file)) +
                                     std::string(reinterpret_cast<const char*>(&header), sizeof(header)) +
                                     pixels);
    const char* skin = "<skin version=\"2\"><view id=\"MainView\"/></skin>";
    Write(folder + "skin.xml", skin);
    CSkinManager& manager = CSkinManager::GetInstance();
    ASSERT_TRUE(manager.LoadFromFolder(folder.Left(folder.GetLength() - 1), skin));
    HBITMAP splash = LoadSkinSplashPicture();
    ASSERT_NE(splash, nullptr);
    BITMAP info{};
    // The 4 x 3 size identifies the picture as the one written above and not the program's own.
    GetObjectA(splash, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    DeleteObject(splash);

    DeleteFileA(folder + "Splash.bmp");
    // The skin is loaded again after the file is gone, so that the answer below is about a skin
    // without a picture and not about the earlier load.
    ASSERT_TRUE(manager.LoadFromFolder(folder.Left(folder.GetLength() - 1), skin));
    EXPECT_EQ(LoadSkinSplashPicture(), nullptr) << "the program's own picture is shown then";
    // The manager is one object for the whole process; without the reset the tests that follow
    // would run with this skin.
    manager.Reset();
}

TEST(StartupSteps, ARecordingDriverIsWarnedAbout)
{
    WarnAboutRecordingDriver(nullptr, &Absent); // no box: the test would wait for it

    std::string text, capture;
    // The call below returns only once its box is closed, so the watch has to be in place first.
    // "#32770" is the window class Windows gives to dialogs and message boxes.
    testing_gui::WindowWatch watch("#32770", [&](HWND box) {
        // Lets the box work off its waiting messages, painting among them, before it is captured.
        testing_gui::PumpPending();
        char caption[100] = {};
        GetWindowTextA(box, caption, sizeof caption);
        text = caption;
        capture = testing_gui::CaptureClient(box, "totalrecorder_warning");
        // Posted and not sent, so that the callback can return before the box acts on it. The
        // message is the one a click on OK produces, and it ends the box.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    WarnAboutRecordingDriver(nullptr, &Present);
    EXPECT_TRUE(watch.Fired());
    EXPECT_EQ(text, "app_tests - TotalRecorder detected") << "the program's name before the title";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "app/tests/references/totalrecorder_warning.png", 3.0);
    // Checked before the pixel count, which says something only when the comparison took place.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(result.differentPixels, 0) << result.message;
}

TEST(StartupSteps, TheLiveUpdateOfARestartIsReadFromTheCommandLine)
{
    // Only the successful call is followed by a check of this value; after the refused ones the
    // return value alone counts.
    unsigned kind = 0;
    SetProgramCommandLine("\"C:\\x\\Brivora.exe\" -DoLiveUpdate:2 -pid:77");
    EXPECT_TRUE(GetStartLiveUpdateKind(kind));
    EXPECT_EQ(kind, 2u);
    SetProgramCommandLine("\"C:\\x\\Brivora.exe\" -nosplash");
    EXPECT_FALSE(GetStartLiveUpdateKind(kind));
    SetProgramCommandLine("\"C:\\x\\Brivora.exe\" -DoLiveUpdate:x");
    EXPECT_FALSE(GetStartLiveUpdateKind(kind)) << "no number, no update";
    // The command line is shared by the process, so it is emptied for the tests that follow.
    SetProgramCommandLine("");
}

// The account named on the command line takes the stored one's place and is
// the process-wide current user from then on, an empty name too; without the
// switch both stay.
TEST(StartupSteps, TheCommandLinesAccountBecomesTheCurrentUser)
{
    // The switch is found in either case and with a colon or an equals sign before its value,
    // while the value keeps its case: "-username=Dave" gives "Dave". A colon with nothing after it
    // still counts as a name given, so the third row is taken and empties both names.
    const struct
    {
        const char* commandLine;
        // The expected return value of TakeCommandLineUserName: whether the switch was there, not
        // whether the name has any characters.
        bool taken;
        const char* name; // the name afterwards
        const char* current;
    } rows[] = {
        {"\"C:\\x\\Brivora.exe\" -Username:dave -Password:pw1234", true, "dave", "dave"},
        {"\"C:\\x\\Brivora.exe\" -username=Dave", true, "Dave", "Dave"},
        {"\"C:\\x\\Brivora.exe\" -Username: -nosplash", true, "", ""},
        {"\"C:\\x\\Brivora.exe\" -nosplash", false, "carol", "carol"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.commandLine);
        // Each row starts again from "carol", so the last row proves that nothing is changed
        // without the switch and does not merely see what the row before it left.
        ASSERT_TRUE(TrySetCurrentUserName("carol", 100));
        SetProgramCommandLine(row.commandLine);
        CString name("carol");
        EXPECT_EQ(row.taken, TakeCommandLineUserName(name));
        EXPECT_STREQ(row.name, name.GetString());
        CString current;
        ASSERT_TRUE(TryGetCurrentUserName(current, 100));
        EXPECT_STREQ(row.current, current.GetString());
    }
    SetProgramCommandLine("");
    // The current user outlives the test, so it goes back to empty.
    TrySetCurrentUserName("", 100);
}

} // namespace
