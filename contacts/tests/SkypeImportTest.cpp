// The messenger import against a messenger program of our own
// (FakeMessenger.cpp) run as a real process; the settings name the program
// that may answer.
#include "contacts/SkypeImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/Handles.h"
#include "kernel/Registry.h"
#include "testing/gui/GuiHarness.h"

namespace {

constexpr UINT kDone = WM_APP + 11;
// The two messages of the window that receives results: kDone carries a status in wParam and a
// pointer to the friend lines in lParam, kSent carries the invitation outcome in wParam. The
// numbers must differ, since one window takes both.
constexpr UINT kSent = WM_APP + 5;
const char kSettings[] = "SOFTWARE\\Skype\\Phone";

// The folder of the test program, with its trailing backslash: C:\t\a.exe gives C:\t\. The
// messenger programs and the logs are looked for there. A path without a backslash gives an empty
// string, since npos + 1 wraps to 0.
std::string Folder()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// A message-only window that records what the import posts or sends to it. The window keeps a raw
// pointer to this object, so a Receiver must stay where it was built until its destructor has
// destroyed the window.
struct Receiver
{
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Null for messages that arrive during creation, before the constructor has stored the
        // pointer; those go to the default handler.
        auto* self = reinterpret_cast<Receiver*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == kDone && self != nullptr) {
            ++self->notices;
            self->status = static_cast<int>(wParam);
            // The lines are copied while the message is handled, so the tests can read them later
            // without relying on the sender's vector.
            self->lines = *reinterpret_cast<const std::vector<CString>*>(lParam);
            return 0;
        }
        if (message == kSent && self != nullptr) {
            self->invited = static_cast<int>(wParam);
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    Receiver()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        // A second Receiver registers the same name again. That call fails and its result is
        // ignored, because the class of the first one still serves.
        wc.lpszClassName = "SkypeImportReceiver";
        ::RegisterClassA(&wc);
        window = ::CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() { ::DestroyWindow(window); }
    // True once a first notice has come, false after ms without one. The count is never reset, so
    // a later notice must be awaited by comparing with a saved count.
    bool Wait(unsigned ms = 20000)
    {
        return testing_gui::PumpUntil([this] { return notices > 0; }, ms);
    }
    HWND window = nullptr;
    // The -1 means nothing received yet; the invitation test waits for invited >= 0, so an outcome
    // of 0 still counts as an answer.
    int notices = 0, status = -1, invited = -1;
    // The lines as std::string, so that a whole list can be compared and printed by one EXPECT_EQ.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const CString& line : lines)
            out.push_back(line.GetString());
        return out;
    }
    std::vector<CString> lines;
};

// Each test starts with settings that name fake_messenger.exe and ends with its messenger process
// gone. Tests that need several messengers in turn run TearDown, reset the handle and run SetUp
// themselves.
class SkypeImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\Skype");
        RegWriteString(HKEY_CURRENT_USER, kSettings, "SkypePath", (Folder() + "fake_messenger.exe").c_str());
    }
    void TearDown() override
    {
        // The wait matters: Launch finds a messenger by its window, and a process still dying
        // could be taken for the new one.
        if (m_process.Get() != nullptr) {
            ::TerminateProcess(m_process.Get(), 0);
            ::WaitForSingleObject(m_process.Get(), 5000);
        }
        RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\Skype");
    }
    // Starts the messenger program and waits for its window.
    void Launch(const std::string& program, const std::string& script, const std::string& log = "")
    {
        // The program path is quoted because the folder may contain spaces. The script word
        // follows it, and Launch then looks for a window with that word as its title.
        std::string command = std::string("\"").append(Folder()).append(program) + "\" " + script;
        if (!log.empty())
            command += " \"" + log + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process));
        m_process.Reset(process.hProcess);
        ::CloseHandle(process.hThread);
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return ::FindWindowA("FakeMessengerWindow", script.c_str()) != nullptr; }, 10000));
    }
    CUniqueHandle m_process;
};

TEST_F(SkypeImport, FriendsWithStatesAndFullNames)
{
    Launch("fake_messenger.exe", "protocol8");
    Receiver done;
    CSkypeImport import;
    import.Start(done.window, kDone);
    ASSERT_TRUE(done.Wait());
    // The names are expected in a single-byte code page: \xE9 is one byte for the accented e, not
    // the two of UTF-8.
    EXPECT_EQ(CSkypeImport::resSuccess, done.status) << CSkypeImport::GetResultName(done.status).GetString();
    // by state: SkypeOut, not available, away, online, offline; the unknown state is left out
    EXPECT_EQ((std::vector<std::string>{"??? <bob_out><#SKYPEOUT#>", "Nina <nina><#NA#>",
                                        "Anna B\xE9la <anna.b><#ONLINE#>", "Zed (z) <zed><#OFFLINE#>"}),
              done.Lines());
    EXPECT_TRUE(import.Stop());
}

TEST_F(SkypeImport, OlderProtocolAsksAtMostEighteenFullNames)
{
    Launch("fake_messenger.exe", "protocol3");
    Receiver done;
    CSkypeImport import;
    import.Start(done.window, kDone);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(CSkypeImport::resSuccess, done.status);
    // Checking the count together with the first and last line pins the order too: friend0 to
    // friend17 make 18.
    ASSERT_EQ(18u, done.lines.size());
    EXPECT_STREQ("Name of friend0 <friend0><#OFFLINE#>", done.lines[0].GetString());
    EXPECT_STREQ("Name of friend17 <friend17><#OFFLINE#>", done.lines[17].GetString());
}

TEST_F(SkypeImport, AnUnknownUserStatusIsSetOnlineFirst)
{
    Launch("fake_messenger.exe", "oddstatus");
    Receiver done;
    CSkypeImport import;
    import.Start(done.window, kDone);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(CSkypeImport::resSuccess, done.status) << "the friends come only after SET USERSTATUS ONLINE";
    // As many friends as the protocol8 script gives, so setting the status has lost none.
    EXPECT_EQ(4u, done.lines.size());
}

TEST_F(SkypeImport, RefusalNobodyAndAnImpostor)
{
    {
        Launch("fake_messenger.exe", "refuse");
        Receiver done;
        CSkypeImport import;
        import.Start(done.window, kDone);
        ASSERT_TRUE(done.Wait());
        EXPECT_EQ(CSkypeImport::resRefused, done.status);
        // Ends the refusing messenger in mid-test. The reset leaves an empty handle, so the
        // fixture's own TearDown later does not terminate the same process again.
        TearDown();
        m_process.Reset();
        SetUp();
    }
    {
        Receiver done;
        CSkypeImport import;
        const DWORD before = ::GetTickCount();
        import.Start(done.window, kDone, 1500);
        ASSERT_TRUE(done.Wait());
        EXPECT_EQ(CSkypeImport::resNotOnline, done.status) << "no messenger answers";
        // With a time limit of 1500 ms the import must not give up early; the 100 ms of slack
        // allow for the coarse tick counter. The unsigned difference also holds when the counter
        // wraps.
        EXPECT_GE(::GetTickCount() - before, 1400u);
    }
    // another program answers in the messenger's place: it is not heard
    Launch("impostor_messenger.exe", "protocol8");
    // The impostor runs the same protocol8 script that succeeds elsewhere, so the program's file
    // name is what differs from the settings.
    Receiver done;
    CSkypeImport import;
    import.Start(done.window, kDone, 1500);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(CSkypeImport::resNotOnline, done.status);
    EXPECT_TRUE(done.lines.empty());
}

// The commands the messenger received, one a line.
std::vector<std::string> ReadLog(const std::string& path)
{
    // A log that does not exist yet gives an empty list, so the count taken from it is 0. The file
    // is read in binary, hence both line-end characters are stripped. A command over 4095
    // characters would come back in pieces.
    std::vector<std::string> lines;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char line[4096];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            lines.push_back(text);
        }
        std::fclose(file);
    }
    return lines;
}

TEST_F(SkypeImport, InvitationsGoAsChatsOrAsMessagesByProtocol)
{
    struct Case
    {
        const char* script;
        int outcome;
        // In the expected text the line break stands as the characters \r\n, so one command stays
        // one log line.
        std::vector<std::string> commands; // the invitation's commands, sorted (replies interleave)
    };
    const Case cases[] = {
        {"protocol8",
         CSkypeImport::kInvitationsSent,
         {"#1296_create_chat^ CHAT CREATE anna.b", "#1296_create_chat^ CHAT CREATE nina",
          "#1296_leave_chat^ ALTER CHAT #me/$anna.b;1 LEAVE",
          "#1296_leave_chat^ ALTER CHAT #me/$nina;1 LEAVE",
          "#1296_message_chat^#me/$anna.b;1 CHATMESSAGE #me/$anna.b;1 Hi\\r\\nthere",
          "#1296_message_chat^#me/$nina;1 CHATMESSAGE #me/$nina;1 Hi\\r\\nthere"}},
        {"protocol3",
         CSkypeImport::resMessageSuccess,
         {"MESSAGE anna.b Hi\\r\\nthere", "MESSAGE nina Hi\\r\\nthere"}},
        // the status this import set online is set offline again at the end
        {"oddstatus", CSkypeImport::kInvitationsSent, {}},
    };
    for (const Case& c : cases) {
        // One log for each script, deleted first so that commands of an earlier run are not
        // counted.
        const std::string log = Folder() + "messenger_" + c.script + ".log";
        ::DeleteFileA(log.c_str());
        Launch("fake_messenger.exe", c.script, log);
        Receiver done;
        CSkypeImport import;
        import.Start(done.window, kDone);
        ASSERT_TRUE(done.Wait()) << c.script;
        ASSERT_EQ(CSkypeImport::resSuccess, done.status) << c.script;
        // The friend import has logged commands of its own. Their number is kept so that they can
        // be cut off below, leaving what the invitations and Finish sent.
        const size_t before = ReadLog(log).size();
        EXPECT_EQ(0, import.SendInvitations({"anna.b"})) << "no text set: no invitation run";
        import.SetMessageText("Hi\r\nthere");
        import.SetMessageTarget(done.window, kSent);
        // Three handles go in and two are accepted: "x LEAVE" holds a space and would otherwise
        // add a word to the command.
        EXPECT_EQ(2, import.SendInvitations({"anna.b", "x LEAVE", "nina"})) << "a handle is one word";
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return done.invited >= 0; }, 10000)) << c.script;
        EXPECT_EQ(c.outcome, done.invited) << c.script;
        // Taken before Finish, so that a notice caused by the session's end shows as a higher
        // count.
        const int notices = done.notices;
        import.Finish();
        // The condition is never true: this just handles messages for 300 ms, giving the last
        // commands and answers time to arrive.
        testing_gui::PumpUntil([] { return false; }, 300);
        std::vector<std::string> sent = ReadLog(log);
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        if (std::string(c.script) == "oddstatus") {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ("SET USERSTATUS OFFLINE", sent.back());
            EXPECT_EQ(notices, done.notices) << "the messenger's answer to going offline ends it";
        } else {
            // the session's end reaches the import's receiver, with the friends still there
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return done.notices > notices; }, 5000)) << c.script;
            EXPECT_EQ(CSkypeImport::resStopRequest, done.status) << c.script;
            EXPECT_EQ(CSkypeImport::resStopRequest, import.GetStatus()) << c.script;
            EXPECT_FALSE(done.lines.empty()) << c.script;
            // Replies for the two friends may come in either order, so both lists are compared
            // sorted.
            std::sort(sent.begin(), sent.end());
            EXPECT_EQ(c.commands, sent) << c.script;
        }
        EXPECT_TRUE(import.Stop());
        TearDown();
        m_process.Reset();
        SetUp();
    }
}

TEST(SkypeImportReplies, ProtocolAndNameRepair)
{
    EXPECT_EQ(8, CSkypeImport::ParseProtocol("PROTOCOL 8"));
    EXPECT_EQ(10, CSkypeImport::ParseProtocol("PROTOCOL 10"));
    EXPECT_EQ(0, CSkypeImport::ParseProtocol("PROTOCOL x"));
    EXPECT_EQ(0, CSkypeImport::ParseProtocol("USERSTATUS ONLINE"));
    // Traced by bytes: C3 A9 becomes E9, C6 92 becomes 83 and C2 A3 becomes A3, while C3 B0 is not
    // in the list and passes through unchanged.
    EXPECT_STREQ("Ren\xE9 \x83 \xC3\xB0 \xA3",
                 CSkypeImport::RepairFullName("Ren\xC3\xA9 \xC6\x92 \xC3\xB0 \xC2\xA3").GetString())
        << "the listed characters only (eth stays UTF-8)";
    EXPECT_STREQ("resRefused", CSkypeImport::GetResultName(8).GetString());
    // Results and messages are numbered apart: 13 is no result but is the last message name.
    // Inserting a value into either enumeration shifts these numbers and fails here.
    EXPECT_STREQ("Unhandled EResult (13)", CSkypeImport::GetResultName(13).GetString());
    EXPECT_STREQ("mesUndefined", CSkypeImport::GetMessageName(0).GetString());
    EXPECT_STREQ("mesFullnameResult", CSkypeImport::GetMessageName(9).GetString());
    EXPECT_STREQ("mesApiAvailable", CSkypeImport::GetMessageName(13).GetString());
    EXPECT_STREQ("Unhandled EMessage (14)", CSkypeImport::GetMessageName(14).GetString());
    EXPECT_STREQ("Unhandled EMessage (-1)", CSkypeImport::GetMessageName(-1).GetString());
}

} // namespace
