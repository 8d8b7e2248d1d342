// The program itself logs on and off: Brivora.exe started as the run script
// starts it (pointed at the connection-server double with its demo accounts),
// a click on the logged-off window opens the log-on dialog, the user types the
// account with real keys, and the window shows the account logged on; Exit
// then logs off at the service, keeps the window's place and ends the process.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountIds.h"
#include "foundation/PassPhrase.h"
#include "foundation/ProductInfo.h"
#include "foundation/StoredPassword.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/tests/ProgramFixture.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 60000;

// The window's pixels as the screen shows them, without bringing anything to
// the front: an open drop-down list closes when another window takes it.
std::string GrabFromScreen(HWND window, const std::string& name)
{
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    const std::string path = testing_gui::CaptureFolder() + "\\" + name + ".png";
    const bool saved = testing_gui::SaveBitmapPng(bitmap, path);
    DeleteObject(bitmap);
    return saved ? path : std::string();
}

constexpr char kProduct[] = "Brivora"; // the program's own product name, its windows' captions

class ProgramLogon : public mainwnd_test::ProgramFixture
{
protected:
    void SetUp() override
    {
        m_program.DeleteValue("MessageBoxMemory", "Exit");
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Usernames");
        ProgramFixture::TearDown();
        m_program.DeleteValue("MessageBoxMemory", "Exit");
    }

    // Starts the program against the double with no account and clicks its
    // logged-off window (the banner asks for a click) for the log-on dialog.
    void OpenLogonDialog(HWND& main, HWND& logon)
    {
        ASSERT_NO_FATAL_FAILURE(StartLoggedOff(main));
        testing_gui::ClickCentre(main);
        logon = testing_gui::WaitForProcessWindow(m_process.dwProcessId, kProduct + std::string(" - Logon"),
                                                  kWaitMs);
        ASSERT_NE(nullptr, logon) << "no log-on dialog";
    }

    // The log-on dialog of a fresh start, alice's account typed: the window
    // shows her logged on (with automatic log-on, as the dialog offers it).
    void LogOnAlice(HWND& main)
    {
        HWND logon = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenLogonDialog(main, logon));
        ASSERT_NO_FATAL_FAILURE(TypeAccount(logon, "secret"));
        HWND online = testing_gui::WaitForProcessWindow(m_process.dwProcessId,
                                                        kProduct + std::string(" - alice"), kWaitMs);
        ASSERT_EQ(main, online) << "the window shows the account's name once logged on";
    }

    // A box of the program that says the text, once it shows.
    HWND WaitForBox(const std::string& text)
    {
        HWND found = nullptr;
        testing_gui::PumpUntil([&] { return (found = FindBox(text)) != nullptr; }, kWaitMs);
        return found;
    }

    // Exit through the main window, its question answered before.
    void ExitProgram(HWND main)
    {
        m_program.WriteInt("MessageBoxMemory", "Exit", int(IDOK | kMbDontAskAgain));
        PostMessageA(main, WM_COMMAND, 32772, 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_process.hProcess, 30000)) << "the program did not end";
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
        m_process = PROCESS_INFORMATION{};
    }
};

TEST_F(ProgramLogon, AUserLogsOnThroughTheDialogAgainstTheDemoService)
{
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(LogOnAlice(main));
    const std::string events = m_server.Command(R"({"cmd": "events"})");
    EXPECT_NE(std::string::npos, events.find("user=alice")) << events;

    testing_gui::PumpUntil([] { return false; }, 1500); // the start pane's first paint
    const std::string capture = testing_gui::CaptureWindow(main, "program_logged_on");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/program_logged_on.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // Exit, with the question answered OK once before
    m_program.WriteInt("MessageBoxMemory", "Exit", int(IDOK | kMbDontAskAgain));
    SetWindowPos(main, nullptr, 60, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const DWORD asked = GetTickCount();
    PostMessageA(main, WM_COMMAND, 32772, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_process.hProcess, 30000)) << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(m_process.hProcess, &code);
    EXPECT_EQ(0u, code);
    const DWORD took = GetTickCount() - asked;
    printf("exit after log-on took %lu ms\n", static_cast<unsigned long>(took));
    // no step waits on a fixed delay: well under a second here, generous for a loaded machine
    EXPECT_LT(took, 5000u) << "ended by its steps, not by the watchdog or a fixed wait";
    EXPECT_EQ(60, m_program.GetInt("WindowPositions", "MainWindowX", -1)) << "the last step keeps the place";
    EXPECT_EQ(45, m_program.GetInt("WindowPositions", "MainWindowY", -1));
    const std::string after = m_server.Command(R"({"cmd": "events"})");
    EXPECT_NE(std::string::npos, after.find("reason=8")) << "logged off at the service:\n" << after;
}

// A refused log-on: the service's answer to a wrong password is explained in
// a box, and the log-on dialog asks again; the right password then logs on.
TEST_F(ProgramLogon, AWrongPasswordIsExplainedAndTheDialogAsksAgain)
{
    HWND main = nullptr, logon = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenLogonDialog(main, logon));
    ASSERT_NO_FATAL_FAILURE(TypeAccount(logon, "wrong1"));

    HWND box =
        testing_gui::WaitForProcessWindow(m_process.dwProcessId, kProduct + std::string(" - (3)"), kWaitMs);
    ASSERT_NE(nullptr, box) << "the refusal's box";
    std::string text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string t = testing_gui::WindowText(child);
        if (t.size() > text.size())
            text = t;
    }
    EXPECT_EQ("The username/password is invalid.", text);
    ASSERT_TRUE(testing_gui::BringToFront(box));
    testing_gui::PressKey(VK_RETURN);

    // the dialog again, with the name kept; the right password this time
    HWND again =
        testing_gui::WaitForProcessWindow(m_process.dwProcessId, kProduct + std::string(" - Logon"), kWaitMs);
    ASSERT_NE(nullptr, again) << "the log-on dialog did not come back";
    HWND password = nullptr;
    for (HWND page = FindWindowExA(again, nullptr, "#32770", nullptr); page && !password;
         page = FindWindowExA(again, page, "#32770", nullptr))
        password = GetDlgItem(page, IDC_EXISTING_PASSWORD);
    ASSERT_NE(nullptr, password);
    SetWindowTextA(password, "secret");
    ASSERT_TRUE(testing_gui::BringToFront(again));
    testing_gui::PressKey(VK_RETURN);
    EXPECT_NE(nullptr, testing_gui::WaitForProcessWindow(m_process.dwProcessId,
                                                         kProduct + std::string(" - alice"), kWaitMs));
}

// An account given on the command line logs on at start, without a dialog;
// an SMS given there goes once the log-on is done, through the registry
// values another start would have written, which are emptied then.
TEST_F(ProgramLogon, AnAccountOnTheCommandLineLogsOnAtStartAndSendsTheSmsGivenThere)
{
    const long long port = JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
    ASSERT_GT(port, 0);
    ASSERT_TRUE(
        StartProgram("-server:" + m_address + " -port:" + std::to_string(port) +
                     " -Username:bob -Password:secret -sms:+358401234567 -smstext:\"See you at eight\""));
    EXPECT_NE(nullptr, testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - bob", kWaitMs));
    EXPECT_EQ(nullptr, testing_gui::FindProcessWindow(m_process.dwProcessId, "Brivora - Logon"))
        << "no log-on dialog";
    std::string events;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            events += m_server.Command(R"({"cmd": "events"})");
            return events.find("SMS guid=") != std::string::npos;
        },
        kWaitMs))
        << events;
    const std::string sms = m_server.Command(R"({"cmd": "sms"})");
    EXPECT_NE(std::string::npos, sms.find(R"("to": "+358401234567")")) << sms;
    EXPECT_NE(std::string::npos, sms.find(R"("text": "See you at eight")")) << sms;
    for (const char* value : {"TempSmsNumber", "TempSmsMessage"})
        EXPECT_TRUE(
            testing_gui::PumpUntil([&] { return m_program.GetText("", value, "?").IsEmpty(); }, kWaitMs))
            << value << " stays " << m_program.GetText("", value, "?").GetString();
}

// The log-on dialog's user-name box keeps the names that logged on, newest
// first: with its list open the pointer picks a name and Delete forgets the
// highlighted one for good; the name that logs on goes to the top.
TEST_F(ProgramLogon, TheUserNameBoxOffersForgetsAndKeepsNames)
{
    m_program.WriteInt("Usernames", "Count", 3);
    m_program.WriteText("Usernames", "Name00", "bob");
    m_program.WriteText("Usernames", "Name01", "carol");
    m_program.WriteText("Usernames", "Name02", "dora");
    HWND main = nullptr, logon = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenLogonDialog(main, logon));
    HWND combo = nullptr;
    for (HWND page = FindWindowExA(logon, nullptr, "#32770", nullptr); page && !combo;
         page = FindWindowExA(logon, page, "#32770", nullptr))
        combo = GetDlgItem(page, IDC_EXISTING_USERNAME);
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ(3, SendMessageA(combo, CB_GETCOUNT, 0, 0));
    ASSERT_TRUE(testing_gui::BringToFront(logon));

    // the list opened from the keyboard, the pointer on its second name
    testing_gui::PressKey(VK_F4);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, kWaitMs));
    HWND list = nullptr;
    for (HWND w = FindWindowExA(nullptr, nullptr, "ComboLBox", nullptr); w && !list;
         w = FindWindowExA(nullptr, w, "ComboLBox", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == m_process.dwProcessId && IsWindowVisible(w))
            list = w;
    }
    ASSERT_NE(nullptr, list) << "the open list";
    const int height = int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(height, 0);
    // the pointer on the second name picks it
    auto pointAtSecond = [&] {
        testing_gui::MoveMouse(list, POINT{20, height + height / 2});
        testing_gui::MoveMouse(list, POINT{21, height + height / 2});
        return testing_gui::PumpUntil([&] { return SendMessageA(combo, CB_GETCURSEL, 0, 0) == 1; }, kWaitMs);
    };
    EXPECT_TRUE(pointAtSecond());
    // the program may put the picked row on the screen a moment after it
    // picked it: the picture is taken again until it shows it, for a while
    std::string capture;
    testing_gui::CompareResult result;
    testing_gui::PumpUntil(
        [&] {
            capture = GrabFromScreen(list, "program_logon_names");
            if (capture.empty())
                return true;
            result = testing_gui::CompareWithReference(
                capture, "mainwnd/tests/references/program_logon_names.png", 3.0);
            return result.ran && result.sameSize && result.differentPixels == 0;
        },
        10000);
    ASSERT_FALSE(capture.empty());
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;
    // the picture may have taken the front, which closes the list
    if (SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0) {
        ASSERT_TRUE(testing_gui::BringToFront(logon));
        testing_gui::PressKey(VK_F4);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; },
                                           kWaitMs));
        ASSERT_TRUE(pointAtSecond());
    }

    // Delete forgets it, in the list and in what the program keeps
    testing_gui::PressKey(VK_DELETE);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return SendMessageA(combo, CB_GETCOUNT, 0, 0) == 2; }, kWaitMs));
    EXPECT_EQ(2, m_program.GetInt("Usernames", "Count", -1));
    EXPECT_STREQ("bob", m_program.GetText("Usernames", "Name00", ""));
    EXPECT_STREQ("dora", m_program.GetText("Usernames", "Name01", ""));
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);

    // alice logs on: her name goes to the top
    SetWindowTextA(combo, "");
    ASSERT_NO_FATAL_FAILURE(TypeAccount(logon, "secret"));
    ASSERT_NE(nullptr, testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - alice", kWaitMs));
    EXPECT_EQ(3, m_program.GetInt("Usernames", "Count", -1));
    EXPECT_STREQ("alice", m_program.GetText("Usernames", "Name00", ""));
    EXPECT_STREQ("bob", m_program.GetText("Usernames", "Name01", ""));
    EXPECT_STREQ("dora", m_program.GetText("Usernames", "Name02", ""));
}

// A user who logs on automatically changes his password at the service: the
// next start logs on with the new one, which is stored sealed.
TEST_F(ProgramLogon, AChangedPasswordLogsOnAtTheNextStart)
{
    HWND main = nullptr;
    ASSERT_NO_FATAL_FAILURE(LogOnAlice(main));
    ASSERT_EQ(1, m_program.GetInt("Accounts", "AutoLogon", 0)) << "the dialog's automatic log-on";

    PostMessageA(main, WM_COMMAND, IDM_FILE_CHANGE_PASSWORD, 0);
    HWND change = testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Change password", kWaitMs);
    ASSERT_NE(nullptr, change) << "no change-password dialog";
    ASSERT_TRUE(testing_gui::BringToFront(change));
    testing_gui::TypeText("secret");
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("other-secret");
    testing_gui::PressKey(VK_TAB);
    testing_gui::TypeText("other-secret");
    testing_gui::PressKey(VK_RETURN);
    HWND done = WaitForBox("The password has been changed successfully");
    ASSERT_NE(nullptr, done) << m_server.Command(R"({"cmd": "events"})");
    ASSERT_TRUE(testing_gui::BringToFront(done));
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !IsWindow(change); }, kWaitMs));

    // the program stores the new password once its dialog has gone: wait for it
    std::vector<uint8_t> stored;
    CString opened;
    bool legacy = true;
    testing_gui::PumpUntil(
        [&] {
            stored.clear();
            return m_program.GetBytes("Accounts", "Password", stored) &&
                   UnprotectPassword(stored.data(), uint32_t(stored.size()), GetAccountPassPhrase(), opened,
                                     legacy) &&
                   opened == "other-secret";
        },
        kWaitMs);
    const std::string bytes(stored.begin(), stored.end());
    EXPECT_EQ(std::string::npos, bytes.find("other-secret")) << "never in clear";
    EXPECT_STREQ("other-secret", opened);
    EXPECT_FALSE(legacy) << "sealed";

    ASSERT_NO_FATAL_FAILURE(ExitProgram(main));
    m_server.Command(R"({"cmd": "events"})"); // what the first run sent
    const long long port = JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port");
    ASSERT_TRUE(StartProgram("-server:" + m_address + " -port:" + std::to_string(port)));
    EXPECT_NE(nullptr, testing_gui::WaitForProcessWindow(m_process.dwProcessId, "Brivora - alice", kWaitMs))
        << "the start did not log on";
    EXPECT_EQ(nullptr, testing_gui::FindProcessWindow(m_process.dwProcessId, "Brivora - Logon"))
        << "the start asked again";
    const std::string events = m_server.Command(R"({"cmd": "events"})");
    EXPECT_NE(std::string::npos, events.find("password=other-secret")) << events;
}

} // namespace
