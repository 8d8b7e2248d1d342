// Two chat windows, each on a kernel of its own with its P2P engine in its
// own process, logged on to the connection-server double as alice (here) and
// bob (chat_test_peer.exe), with no direct link between them: the double
// relays the session. Alice opens the chat and types with the keyboard; bob's
// window opens with her text and shows her typing notice; bob answers the
// same way; both histories record the conversation.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <filesystem>

#include "p2p/tests/PeerProcess.h"
#include "panes/ChatRes.h"
#include "panes/tests/ChatClient.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kWaitMs = 20000;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ChatOnKernels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        root = fs::temp_directory_path() / ("chat-kernels-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("bob's input: %s\n", bob.Ask("input", {"INPUT"}).c_str());
            for (const std::string& s : alice->seen)
                printf("alice notice %s\n", s.c_str());
            for (const std::string& line : bob.Lines())
                printf("bob: %s\n", line.c_str());
            for (const std::string& e :
                 testing_support::JsonList(service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("server: %s\n", e.c_str());
        }
        alice.reset();
        service.Stop();
        fs::remove_all(root);
        WSACleanup();
    }

    void StartAll()
    {
        std::string why;
        ASSERT_TRUE(service.Start({}, why)) << why;
        CEngineKernel::TOptions options = CEngineKernel::OptionsFor(service);
        options.directLinksBlocked = true;
        ASSERT_TRUE(alice->Start(options, root / "alice"));
        ASSERT_TRUE(bob.Start("chat_test_peer.exe"));
        ASSERT_EQ(bob.Ask("start " + service.address + " " + std::to_string(service.udpPort) + " " +
                          service.natAddress + " udp " + (root / "bob").string() + " blocked"),
                  "OK");
        ASSERT_TRUE(alice->LogOn("alice", kWaitMs));
        ASSERT_EQ(bob.Ask("logon bob"), "OK");
    }

    // Asks bob until the answer satisfies the test, keeping alice's windows alive.
    bool BobAnswers(const std::string& command, const std::string& word,
                    const std::function<bool(const std::string&)>& good)
    {
        std::string last;
        const bool ok = chat_test::PumpDialogs(
            [&] {
                last = bob.Ask(command, {word});
                return good(last);
            },
            kWaitMs);
        if (!ok)
            printf("bob's last answer to %s: %s\n", command.c_str(), last.c_str());
        return ok;
    }

    testing_support::ServiceDoubles service;
    fs::path root;
    std::unique_ptr<chat_test::TChatClient> alice = std::make_unique<chat_test::TChatClient>();
    CPeerProcess bob;
};

TEST_F(ChatOnKernels, TwoWindowsTalkThroughTheRelay)
{
    ASSERT_NO_FATAL_FAILURE(StartAll());

    CChatDlg* window = alice->windows->OpenChatWindow("bob");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(chat_test::PumpDialogs([&] { return window->IsConnected(); }, kWaitMs))
        << "the session was not accepted";

    // The first text opens bob's window.
    ASSERT_TRUE(alice->Type(window, "Hello Bob, got a minute?"));
    ASSERT_TRUE(alice->PressEnter(window));
    ASSERT_TRUE(BobAnswers("conversation", "CONVERSATION",
                           [](const std::string& a) { return Contains(a, "Hello Bob, got a minute?"); }));
    EXPECT_TRUE(BobAnswers("conversation", "CONVERSATION",
                           [](const std::string& a) { return a.rfind("CONVERSATION Alice (", 0) == 0; }));

    // Her typing shows in his status bar, her text ends it. His new window
    // took the foreground; his process hands it back.
    bob.Ask("focus " + std::to_string(uintptr_t(window->m_hWnd)));
    ASSERT_TRUE(alice->Type(window, "one more thing"));
    EXPECT_TRUE(BobAnswers("status", "STATUS",
                           [](const std::string& a) { return a == "STATUS Alice is writing a message."; }));
    ASSERT_TRUE(alice->PressEnter(window));
    ASSERT_TRUE(chat_test::PumpDialogs(
        [&] { return Contains(window->GetConversation().GetString(), "one more thing"); }, 5000))
        << "not sent; the input holds "
        << testing_gui::WindowText(::GetDlgItem(window->m_hWnd, IDC_CHAT_INPUT));
    ASSERT_TRUE(BobAnswers("conversation", "CONVERSATION",
                           [](const std::string& a) { return Contains(a, "one more thing"); }));
    EXPECT_TRUE(BobAnswers("status", "STATUS",
                           [](const std::string& a) { return Contains(a, "Last message received at"); }));

    // He answers with his keyboard in his process.
    ASSERT_EQ(bob.Ask("type Sure, go ahead"), "OK");
    ASSERT_EQ(bob.Ask("enter"), "OK");
    ASSERT_TRUE(chat_test::PumpDialogs(
        [&] {
            return Contains(window->GetConversation().GetString(), "Bob (") &&
                   Contains(window->GetConversation().GetString(), "Sure, go ahead");
        },
        kWaitMs))
        << window->GetConversation().GetString();

    const auto rows = alice->History("alice", "bob");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "Hello Bob, got a minute?");
    EXPECT_EQ(rows[0].to, "Bob");
    EXPECT_EQ(rows[2].text, "Sure, go ahead");
    EXPECT_EQ(rows[2].from, "Bob");
    for (const auto& row : rows)
        EXPECT_EQ(row.historyId, 1);
    EXPECT_EQ(bob.Ask("history bob alice", {"HISTORY"}), "HISTORY 3");
    const std::vector<std::string> lines = bob.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ROW 1|Alice|Bob|Hello Bob, got a minute?"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ROW 1|Bob|Alice|Sure, go ahead"), lines.end());
}

} // namespace
