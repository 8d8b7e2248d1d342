// The contact list backed up and restored through the window's commands on
// the program's kernel: the back-up holds alice's contacts as the service
// gave them, a restore asks the service to add only those she lacks, a
// messenger list's addresses go to the import dialog's restore run, and a
// cut-off file adds nothing and says so in its box.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "mainwnd/MainWindowRes.h"

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Card(const std::string& user)
{
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:" + user + "\r\nX-VOIP-USERNAME:" + user + "\r\nEND:VCARD\r\n";
}

class MainBackup : public mainwnd_test::KernelWindowFixture
{
protected:
    std::string m_folder;
    std::vector<std::pair<bool, std::string>> m_asked; // save?, proposed name
    std::string m_chosen;

    void PrepareWindow(CTalvaneDlg& window) override
    {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        m_folder = std::string(temp) + "brivora_backup_" + std::to_string(GetCurrentProcessId());
        ::CreateDirectoryA(m_folder.c_str(), nullptr);
        window.Contacts().BackupHooks().chooseFile = [this](bool save, const CString& proposed,
                                                            CString& path) {
            m_asked.emplace_back(save, proposed.GetString());
            path = m_chosen.c_str();
            return !m_chosen.empty();
        };
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        for (const char* name : {"alice.vcf", "alice.tlk", "more.vcf", "list.ctt", "cut.vcf"})
            ::DeleteFileA((m_folder + "\\" + name).c_str());
        ::RemoveDirectoryA(m_folder.c_str());
    }
    void Command(UINT id) { m_window->SendMessage(WM_COMMAND, id, 0); }
};

} // namespace

TEST_F(MainBackup, TheListGoesToAFileAndComesBackWithoutDoublesOrDamage)
{
    // the list as the service gave it (four contacts, the phone contact Office among them)
    ASSERT_TRUE(testing_gui::PumpUntil(
        [] {
            CContactRecord contact;
            return CKernel::GetInstance().GetContactList().Exists("Office", 2, &contact);
        },
        kWaitMs));

    // a cancelled dialog does nothing
    m_chosen.clear();
    Command(IDM_TOOLS_BACKUP);
    ASSERT_EQ(1u, m_asked.size());
    EXPECT_TRUE(m_asked[0].first);
    EXPECT_EQ("alice", m_asked[0].second) << "the user's name is proposed";

    const std::string backup = m_folder + "\\alice.vcf";
    m_chosen = backup;
    Command(IDM_TOOLS_BACKUP);
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return ReadFile(backup).find("END:VCARD") != std::string::npos &&
                   ReadFile(backup).find("+31201234567") != std::string::npos;
        },
        kWaitMs));
    testing_gui::PumpUntil([] { return false; }, 300);
    // her own card first, then one per contact
    const std::string written = ReadFile(backup);
    const size_t at = written.find("X-VOIP-USERNAME:alice");
    EXPECT_LT(at, written.find("X-VOIP-USERNAME:bob")) << written;
    for (const char* user : {"X-VOIP-USERNAME:bob", "X-VOIP-USERNAME:carol", "X-VOIP-USERNAME:echo123"})
        EXPECT_NE(std::string::npos, written.find(user)) << written;

    // restoring the back-up asks only for her own card: every contact is there
    const int addsBefore = Events("RECV type=5 ");
    m_chosen = backup;
    Command(IDM_TOOLS_RESTORE);
    EXPECT_FALSE(m_asked.back().first) << "an open dialog";
    EXPECT_TRUE(WaitForEvents("RECV type=5 ", addsBefore + 1));
    testing_gui::PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(addsBefore + 1, Events("RECV type=5 "));

    // a file with two people she lacks and one she has: two requests
    const std::string more = m_folder + "\\more.vcf";
    WriteFile(more, Card("dora") + Card("bob") + Card("anna.smith"));
    m_chosen = more;
    Command(IDM_TOOLS_RESTORE);
    EXPECT_TRUE(WaitForEvents("RECV type=5 ", addsBefore + 3));
    testing_gui::PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(addsBefore + 3, Events("RECV type=5 "));

    // a messenger list: its addresses go to the restore run, which asks the service for them
    const std::string list = m_folder + "\\list.ctt";
    WriteFile(list,
              "<?xml version=\"1.0\"?>\r\n<messenger>\r\n  <service name=\".NET Messenger Service\">\r\n"
              "    <contactlist>\r\n      <contact type=\"1\">smithy@example.net</contact>\r\n"
              "    </contactlist>\r\n  </service>\r\n</messenger>\r\n");
    const int searches = Events("RECV type=8 ");
    m_chosen = list;
    Command(IDM_TOOLS_RESTORE);
    EXPECT_TRUE(WaitForEvents("RECV type=8 ", searches + 1)) << "the address is searched for";
}

// A back-up cut off inside its card adds nothing, and the box says the file
// is corrupt.
class MainBackupCutOff : public MainBackup
{
};

TEST_F(MainBackupCutOff, AddsNothingPastTheCutAndSaysSo)
{
    const std::string cut = m_folder + "\\cut.vcf";
    const std::string whole = Card("dora");
    WriteFile(cut, whole.substr(0, whole.size() / 2));
    m_chosen = cut;
    std::string caption, text;
    HWND shown = nullptr;
    std::string capture;
    testing_gui::WindowWatch watch("#32770", [&](HWND box) {
        testing_gui::PumpUntil([box] { return ::GetDlgItem(box, 0xFFFF) != nullptr; }, 2000);
        shown = box;
        caption = testing_gui::WindowText(box);
        text = testing_gui::WindowText(::GetDlgItem(box, 0xFFFF));
        ::SetWindowPos(box, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        testing_gui::BringToFront(box);
        testing_gui::PumpUntil([] { return false; }, 300);
        capture = testing_gui::CaptureWindow(box, "mainwnd_backup_file_corrupt");
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    const int adds = Events("RECV type=5 ");
    Command(IDM_TOOLS_RESTORE);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return shown != nullptr; }, kWaitMs)) << "no box";
    EXPECT_EQ("File open error", caption);
    EXPECT_EQ("Failed opening file, error:File corrupt", text);
    testing_gui::PumpUntil([] { return false; }, 500);
    EXPECT_EQ(adds, Events("RECV type=5 ")) << "nothing was sent";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/mainwnd_backup_file_corrupt.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// Once through the system's own save dialog: it proposes the user's name and
// the chosen file gets the back-up in the form of its extension.
class MainBackupDialog : public MainBackup
{
};

TEST_F(MainBackupDialog, TheSaveDialogProposesTheUserAndWritesTheChosenFile)
{
    m_window->Contacts().BackupHooks().chooseFile = nullptr;
    const std::string chosen = m_folder + "\\alice.tlk";
    std::string proposed, caption;
    testing_gui::WindowWatch watch("#32770", [&](HWND dialog) {
        constexpr int kFileName = 0x47c; // the dialog's file-name box
        testing_gui::PumpUntil([dialog] { return ::GetDlgItem(dialog, kFileName) != nullptr; }, 5000);
        caption = testing_gui::WindowText(dialog);
        char text[MAX_PATH] = {};
        ::GetDlgItemTextA(dialog, kFileName, text, MAX_PATH);
        proposed = text;
        ::SetDlgItemTextA(dialog, kFileName, chosen.c_str());
        ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    Command(IDM_TOOLS_BACKUP);
    EXPECT_TRUE(watch.Fired());
    EXPECT_EQ("alice", proposed);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ReadFile(chosen).find("</voip>") != std::string::npos; },
                                       kWaitMs))
        << caption;
    const std::string written = ReadFile(chosen);
    EXPECT_EQ(0u, written.find("<?xml version=\"1.0\"?>\r\n<voip>\r\n")) << written;
    EXPECT_NE(std::string::npos, written.find("carol")) << written;
}
