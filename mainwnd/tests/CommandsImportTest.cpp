// The messenger import of the Tools menu against the messenger program of the
// import's tests, run as a real process: the window keeps the client, its
// import dialog reads the friends and invites them through it, and the window
// stops the client once the session is over.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/ShellServices.h"
#include "contacts/SkypeImport.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "framework/Handles.h"
#include "kernel/KernelTexts.h"
#include "kernel/Registry.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kMessengerKey[] = "SOFTWARE\\Skype";

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// The visible top-level window of this thread with that caption.
HWND FindOwnWindow(const std::string& caption)
{
    struct Search
    {
        std::string caption;
        HWND found = nullptr;
    } search{caption, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::IsWindowVisible(window) && testing_gui::WindowText(window) == s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

// A control of a page of the dialog, found by its id.
HWND FindControl(HWND dialog, int id)
{
    struct Search
    {
        int id;
        HWND found = nullptr;
    } search{id, nullptr};
    ::EnumChildWindows(
        dialog,
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(window) == s->id) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

// The messenger client's hidden window lives as long as its session.
bool ClientRunning()
{
    for (HWND window = ::FindWindowExA(nullptr, nullptr, "SkypeImportClass", nullptr); window != nullptr;
         window = ::FindWindowExA(nullptr, window, "SkypeImportClass", nullptr)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId())
            return true;
    }
    return false;
}

class CommandsImport : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Import" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::string m_log = ProgramFolder() + "main_import_messenger.log";
    CUniqueHandle m_messenger;
    std::vector<std::string> m_boxes;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
    }
    void TearDown() override
    {
        if (m_messenger.Get() != nullptr) {
            ::TerminateProcess(m_messenger.Get(), 0);
            ::WaitForSingleObject(m_messenger.Get(), 5000);
        }
        RegDeleteKeyTree(HKEY_CURRENT_USER, kMessengerKey);
        SetTranslatedTextLoader(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    // The messenger program with its script, named by the settings as the
    // one that may answer; its commands go to the log.
    void LaunchMessenger(const std::string& script)
    {
        ::DeleteFileA(m_log.c_str());
        RegDeleteKeyTree(HKEY_CURRENT_USER, kMessengerKey);
        RegWriteString(HKEY_CURRENT_USER, "SOFTWARE\\Skype\\Phone", "SkypePath",
                       (ProgramFolder() + "fake_messenger.exe").c_str());
        std::string command = std::string("\"").append(ProgramFolder()) + "fake_messenger.exe\" " + script +
                              " \"" + m_log + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process));
        m_messenger.Reset(process.hProcess);
        ::CloseHandle(process.hThread);
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return ::FindWindowA("FakeMessengerWindow", script.c_str()) != nullptr; }, 10000));
    }

    // The menu command opens the dialog on its information page; the friends
    // are not read before Next.
    HWND OpenFromMenu(CTalvaneDlg& window)
    {
        window.PostMessage(WM_COMMAND, IDM_TOOLS_IMPORT_SKYPE);
        HWND dialog = nullptr;
        testing_gui::PumpUntil([&] { return (dialog = FindOwnWindow("Skype contacts import")) != nullptr; },
                               10000);
        return dialog;
    }

    // The Tools menu's Outlook import: its dialog, null when none came up.
    static HWND OpenOutlookImport(CTalvaneDlg& window)
    {
        window.SendMessage(WM_COMMAND, IDM_TOOLS_IMPORT_OUTLOOK);
        return FindOwnWindow("Outlook contacts import");
    }

    static void ClickNext(HWND dialog)
    {
        testing_gui::BringToFront(dialog);
        testing_gui::ClickCentre(::GetDlgItem(dialog, IDC_IMPORT_NEXT));
    }

    // Answers the message boxes that open, keeping their texts.
    std::unique_ptr<testing_gui::WindowWatch> Boxes()
    {
        return std::make_unique<testing_gui::WindowWatch>("#32770", [this](HWND box) {
            testing_gui::PumpUntil([box] { return ::GetDlgItem(box, 0xFFFF) != nullptr; }, 2000);
            if (HWND text = ::GetDlgItem(box, 0xFFFF))
                m_boxes.push_back(testing_gui::WindowText(text));
            ::PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        });
    }
};

TEST_F(CommandsImport, TheMenusMessengerImportInvitesTheFriendsThroughTheWindowsClient)
{
    LaunchMessenger("protocol8");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HWND dialog = OpenFromMenu(window);
    ASSERT_NE(nullptr, dialog);
    HWND list = FindControl(dialog, IDC_IMPORT_LIST);
    ASSERT_NE(nullptr, list);
    EXPECT_FALSE(::IsWindowVisible(list)) << "the information page comes first";
    EXPECT_FALSE(ClientRunning()) << "nothing is read before Next";

    ClickNext(dialog);
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::IsWindowVisible(list) && ListView_GetItemCount(list) == 4; }, 20000));
    EXPECT_TRUE(ClientRunning()) << "the client stays attached for the invitations";
    dialog = FindOwnWindow("Skype contacts import");
    ASSERT_NE(nullptr, dialog);
    ::SetWindowPos(dialog, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    testing_gui::BringToFront(dialog);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(dialog, "main_import_messenger_friends");

    // every friend stays ticked: the SkypeOut friend is for the contact list
    // (no one is logged on here), the others are messaged
    ClickNext(dialog);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(dialog) && !ClientRunning(); }, 20000))
        << "the dialog closes once the messages are sent and the window then stops the client";
    const std::string sent = ReadFile(m_log);
    for (const char* invited : {"CHAT CREATE anna.b", "CHAT CREATE nina", "CHAT CREATE zed"})
        EXPECT_NE(std::string::npos, sent.find(invited)) << invited << "\n" << sent;
    EXPECT_EQ(std::string::npos, sent.find("CHAT CREATE bob_out")) << "a SkypeOut friend is not messaged";
    EXPECT_NE(std::string::npos, sent.find("CHATMESSAGE #me/$nina;1 Hi! Have you heard about ")) << sent;
    EXPECT_NE(std::string::npos, sent.find("ALTER CHAT #me/$nina;1 LEAVE")) << sent;
    window.DestroyWindow();

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/main_import_messenger_friends.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// A messenger that refuses the attach: the window says so with the code,
// shows the dialog and stops the client.
TEST_F(CommandsImport, ARefusingMessengerIsReportedAndTheClientStopped)
{
    LaunchMessenger("refuse");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HWND dialog = OpenFromMenu(window);
    ASSERT_NE(nullptr, dialog);
    {
        auto boxes = Boxes();
        ClickNext(dialog);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_boxes.empty() && !ClientRunning(); }, 20000));
    }
    EXPECT_EQ(
        (std::vector<std::string>{
            "Error 8: Could not connect with Skype.\r\nPlease (re)start Skype before using this option."}),
        m_boxes);
    EXPECT_TRUE(::IsWindowVisible(dialog));
    window.DestroyWindow();
}

// The mail program's contacts are read from the dialog's first page, not
// before: its Next starts the reader, whose answer comes back to the window
// (a failure box here, or the list where a test server answers).
TEST_F(CommandsImport, TheMailProgramsContactsAreReadOnlyOnNext)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HWND dialog = OpenOutlookImport(window);
    ASSERT_NE(nullptr, dialog);
    HWND list = FindControl(dialog, IDC_IMPORT_LIST);
    {
        auto boxes = Boxes();
        testing_gui::PumpUntil([&] { return !m_boxes.empty() || ::IsWindowVisible(list); }, 1000);
        EXPECT_TRUE(m_boxes.empty()) << "nothing is read before Next";
        EXPECT_FALSE(::IsWindowVisible(list));
    }
    auto boxes = Boxes();
    ClickNext(dialog);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_boxes.empty() || ::IsWindowVisible(list); }, 20000));
    window.DestroyWindow();
}

// The Outlook import dialog's owner is the window: a contact's profile asked
// for from it shows in the window's one profile card.
TEST_F(CommandsImport, TheOutlookImportShowsProfilesInTheWindowsCard)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    HWND handle = OpenOutlookImport(window);
    ASSERT_NE(nullptr, handle);
    auto* dialog = dynamic_cast<CImportContactsDlg*>(CWnd::FromHandlePermanent(handle));
    ASSERT_NE(nullptr, dialog);
    IContactOwner* owner = dialog->Links().owner;
    ASSERT_NE(nullptr, owner);
    EXPECT_FALSE(owner->IsProfileVisible());

    CContactRecord anna;
    anna.m_userName = "anna";
    anna.m_displayName = "Anna Smith";
    anna.m_contactType = 1;
    anna.m_status = 3;
    anna.m_city = "Delft";
    owner->ShowProfile(dialog, &anna, false);
    CProfileDlg* card = window.Contacts().ProfileCard();
    ASSERT_NE(nullptr, card);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return window.Contacts().ProfileCardVisible(); }, 5000));
    EXPECT_TRUE(owner->IsProfileVisible());
    EXPECT_EQ("anna", std::string(card->GetContact().m_userName));
    ::SetWindowPos(card->m_hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(testing_gui::BringToFront(card->m_hWnd));
    testing_gui::PumpUntil([] { return false; }, 300);
    const std::string capture = testing_gui::CaptureWindow(card->m_hWnd, "mainwnd_outlook_import_profile");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/mainwnd_outlook_import_profile.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// The invitation that brought the user is taken up after a log-on, once:
// the friend's name goes to the hidden invitation dialog and the remembered
// name is deleted. No name opens nothing.
TEST_F(CommandsImport, AFriendsInvitationIsTakenUpOnceAfterALogon)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_EQ(nullptr, window.Imports().InvitationDialog());

    m_profile.WriteText("TellAFriend", "Username", "frank");
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CImportContactsDlg* dialog = window.Imports().InvitationDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(CImportContactsDlg::TellAFriendHidden, dialog->GetMode());
    EXPECT_FALSE(dialog->IsWindowVisible());
    CString left;
    EXPECT_FALSE(m_profile.QueryText("TellAFriend", "Username", left)) << left.GetString();
    window.DestroyWindow();
}

} // namespace
