/*
 * Runs the picture dialog modally on a fresh folder, presses its buttons from a window watch, and
 * compares the names listed, the files left behind and the choice it ends with. The folder has two
 * spellings of one path: the Linux one goes to ImageMagick, the Windows one to the dialog. DoModal
 * returns once the dialog is ended, so the watch callbacks finish by posting IDOK. The adoption
 * checks need no window: they call AdoptDisplayPicture with a recording double and compare the
 * message boxes in the fake shell with what the double took down.
 */
#include "dialogs/account/DisplayPictureDlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/DisplayPictures.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "foundation/ProductInfo.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;

namespace {

// ImageMagick's identify, run on the Linux side, on a file under /tmp.
std::string Identify(const std::string& linuxPath, const std::string& format)
{
    const std::string out = linuxPath + ".identify";
    // An answer left by an earlier call on the same picture is deleted first, or the poll below
    // would return it at once.
    const std::string outWin = testing_support::WindowsPath(out);
    ::DeleteFileA(outWin.c_str());
    // The output goes to a .part file that is renamed when identify is done. The poll takes the
    // existence of the file as the answer, so writing to the final name directly could hand back
    // half a line. Errors are redirected into the same file and so turn up in the failure text of
    // the comparison.
    std::string cmd = "/bin/sh -c \"/usr/bin/identify -format '" + format + "' '" + linuxPath + "' > '" +
                      out + ".part' 2>&1; mv '" + out + ".part' '" + out + "'\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a writable buffer ending in a null, hence the copy.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "cannot start identify";
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // 1500 rounds of 20 ms give identify about 30 seconds; after that the caller gets a text that
    // matches no expected value.
    for (int i = 0; i < 1500; ++i) {
        std::ifstream in(outWin);
        if (in) {
            std::stringstream all;
            all << in.rdbuf();
            return all.str();
        }
        ::Sleep(20);
    }
    return "no answer from identify";
}

class RecordingAdopter : public IPictureAdopter
{
public:
    bool IsLoggedOn() override { return loggedOn; }
    void SetMyDisplayPicture(const char* name) override { stored = name; }
    void NotifyChatWindows() override { ++chats; }
    void SendPictureChecksum(uint32_t sum) override { sums.push_back(sum); }

    bool loggedOn = true;
    // Starts as a name that no test adopts, so an untouched value can be told from one that was
    // set, even set to an empty name.
    std::string stored = "-";
    int chats = 0;
    std::vector<uint32_t> sums;
};

class DisplayPictureDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int s_run = 0; // the folder of the test before may still be going
        // The process id keeps two runs apart and the counter two tests of one run: the second
        // test of process 4242 gets a path ending in 4242-2. TearDown starts the removal without
        // waiting for it, so a reused name could meet a folder that is just being deleted.
        m_linux = "/tmp/brivora-pictures-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(++s_run);
        m_folder = testing_support::WindowsPath(m_linux);
        ::CreateDirectoryA(m_folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        ::WinExec(("cmd /c rmdir /s /q \"" + m_folder + "\"").c_str(), SW_HIDE);
        CWnd::DeleteTempMaps();
    }
    // Fills the file with the letter x, which is no PNG. That is enough for adoption, where the
    // tests look at the size and the byte sum, and it makes the sum easy to work out.
    void WriteFile(const std::string& name, size_t size)
    {
        std::ofstream out(m_folder + "\\" + name, std::ios::binary);
        out << std::string(size, 'x');
    }

    std::string m_linux, m_folder;
    FakeShell m_shell;
};

} // namespace

TEST_F(DisplayPictureDlgTest, ImportsCropToTheMiddleSquareAndListOnce)
{
    // stored under a name that stays in its folder
    const std::string product = display_pictures::SafeFileTitle(std::string(GetProductName()));
    const std::string wide =
        testing_support::WindowsPath(testing_support::SourcePath("dialogs/account/tests/fixtures/wide.png"));
    // The last argument takes the place of the file selection: each press of Browse gets the same
    // picture without a dialog of its own.
    CDisplayPictureDlg dlg(m_folder, &m_shell, [&](HWND) { return wide; });
    std::vector<std::string> first, afterImports, afterRemove;
    CString selectedAtStart;
    // The watch acts on the dialog while DoModal below is running. Results are copied into locals
    // here and compared after the dialog has ended.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        first = dlg.GetNames();
        selectedAtStart = dlg.m_selectedName;
        ::SetWindowPos(h, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // A pointer resting on a button would give it its hot look and spoil the comparison; focus
        // marks and accelerator underlines are hidden for the same reason.
        testing_gui::ParkPointer();
        ::SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const auto result =
            testing_gui::CompareWithReference(testing_gui::CaptureWindow(h, "display_picture"),
                                              "dialogs/account/tests/references/display_picture.png", 10.0);
        // Two separate outcomes: whether the comparison could be made at all, and how many pixels
        // were off. Up to 60 are tolerated.
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_LE(result.differentPixels, 60) << result.message;
        // The same file is imported twice on purpose; the list must still hold one "wide"
        // afterwards.
        for (int i = 0; i < 2; ++i)
            ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PICTURE_BROWSE, BN_CLICKED), 0);
        afterImports = dlg.GetNames();
        EXPECT_EQ(CString("wide"), dlg.m_selectedName);
        // the imported picture chosen, in the list and the preview
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const auto chosen = testing_gui::CompareWithReference(
            testing_gui::CaptureWindow(h, "display_picture_chosen"),
            "dialogs/account/tests/references/display_picture_chosen.png", 10.0);
        EXPECT_TRUE(chosen.ran) << chosen.message;
        EXPECT_LE(chosen.differentPixels, 60) << chosen.message;
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, IDC_PICTURE_REMOVE)));
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PICTURE_BROWSE, BN_CLICKED), 0);
        ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(std::vector<std::string>{product}, first) << "with no pictures, the default one";
    EXPECT_EQ(CString(product.c_str()), selectedAtStart);
    EXPECT_EQ((std::vector<std::string>{"wide", product}), afterImports)
        << "the same file twice is one picture";
    EXPECT_EQ(CString("wide"), dlg.m_selectedName);
    // the middle (green) third, scaled: read by ImageMagick, not by the library that wrote it
    const std::string facts = Identify(m_linux + "/wide.png", "%w %h %m %[pixel:p{2,48}] %[pixel:p{93,48}]");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // size and format are checked apart from the pixels to make a failure easier to read.
    EXPECT_EQ(0u, facts.rfind("96 96 PNG ", 0)) << facts;
    // Columns 2 and 93 lie two pixels inside the left and right edges of the 96 pixel picture. Had
    // the whole width been squeezed in, the outer thirds would show there instead of green.
    EXPECT_EQ("96 96 PNG srgba(0,255,0,1) srgba(0,255,0,1)", facts) << "the green middle, edge to edge";
    // The default picture offered at the start is a real file in the folder too, in the same size
    // and format.
    EXPECT_EQ(0u, Identify(m_linux + "/" + product + ".png", "%w %h %m").rfind("96 96 PNG", 0));
}

TEST_F(DisplayPictureDlgTest, RemoveDeletesTheFileAndAClearedChoiceIsEmpty)
{
    // A file of another kind in the folder: it must not turn up in the list, which is expected to
    // be empty after Remove.
    WriteFile("x.txt", 1);
    // An empty path from the selection means that the user cancelled.
    CDisplayPictureDlg dlg(m_folder, &m_shell, [](HWND) { return std::string(); });
    // Starts with a choice that matches no picture in the folder. The Remove below still has to
    // take away the default picture, as the file check after the dialog shows.
    dlg.m_selectedName = "nothing-like-this";
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PICTURE_BROWSE, BN_CLICKED), 0); // cancelled: nothing
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_PICTURE_REMOVE, BN_CLICKED), 0);
        EXPECT_TRUE(dlg.GetNames().empty());
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_PICTURE_REMOVE)));
        ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ASSERT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(CString(), dlg.m_selectedName);
    EXPECT_EQ(
        INVALID_FILE_ATTRIBUTES,
        ::GetFileAttributesA(display_pictures::PicturePath(m_folder, std::string(GetProductName())).c_str()));
    RecordingAdopter adopter;
    // The cleared choice is handed on as it came from the dialog: adoption refuses the empty name
    // with a single message box.
    EXPECT_FALSE(AdoptDisplayPicture(adopter, m_shell, nullptr, m_folder, dlg.m_selectedName));
    ASSERT_EQ(1u, m_shell.boxes.size());
    EXPECT_EQ(0u, m_shell.boxes[0].text.rfind("Failed to change your displaypicture.", 0));
}

TEST_F(DisplayPictureDlgTest, AdoptionChecksTheSessionTheFileAndItsSize)
{
    // 50 kByte is 50 * 1024 = 51200 bytes and the limit itself is already too much: 51199 is the
    // largest size adopted.
    WriteFile("small.png", 51199);
    WriteFile("big.png", 51200);
    struct Row
    {
        const char* name;
        bool loggedOn;
        bool adopted;
        // Compared as the beginning of the box's text, so a row may give just the first sentence,
        // as the last one does. Adopted rows leave it empty because no box is expected.
        const char* message;
    } rows[] = {
        {"small", true, true, ""},
        {"big", true, false,
         "The picture you selected is too big. Please select a displaypicture that is less than "
         "50 kByte in size."},
        {"missing", true, false,
         "Failed to change your displaypicture.\r\nThe file size could not be retrieved, "
         "please select another picture."},
        {"small", false, false,
         "Failed to change your picture.\r\nYou are not logged on anymore, please relogon "
         "first."},
        {"..\\..\\small", true, false, "Failed to change your displaypicture."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingAdopter adopter;
        adopter.loggedOn = row.loggedOn;
        // The shell is shared by the rows while the adopter is new for each, so the boxes of the
        // row before have to go first.
        m_shell.boxes.clear();
        EXPECT_EQ(row.adopted, AdoptDisplayPicture(adopter, m_shell, nullptr, m_folder, row.name));
        if (row.adopted) {
            EXPECT_TRUE(m_shell.boxes.empty());
            EXPECT_EQ(row.name, adopter.stored);
            EXPECT_EQ(1, adopter.chats);
            // The checksum is the plain sum of the bytes: 51199 times 120, the code of 'x', is
            // 6143880.
            EXPECT_EQ(std::vector<uint32_t>{51199u * uint32_t('x')}, adopter.sums);
        } else {
            ASSERT_EQ(1u, m_shell.boxes.size());
            EXPECT_EQ(0u, m_shell.boxes[0].text.rfind(row.message, 0)) << m_shell.boxes[0].text;
            EXPECT_EQ(UINT(MB_ICONERROR), m_shell.boxes[0].type);
            EXPECT_EQ("-", adopter.stored);
            EXPECT_TRUE(adopter.sums.empty());
        }
    }
}
