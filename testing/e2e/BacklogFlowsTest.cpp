// What the service held for a user while they were away reaches the program
// at its log-on, all at once: every offline message is stored once in the
// history, acknowledged once, at every log-on and reconnect and after a
// kill, and the program stays logged on through a long backlog over either
// link.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "testing/ServiceDouble.h"
#include "testing/e2e/ClientWindow.h"
#include "testing/gui/GuiHarness.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr unsigned kSeenMs = 60000;
// A reconnect: the link's loss noticed at the next heartbeat, then the
// reconnect's own delay.
constexpr unsigned kReconnectMs = 90000;
constexpr int kOnline = 3;

class BacklogFlows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        e2e::WriteProgramInt("Advanced", "OtherAssociate", 0);
        e2e::WriteProgramInt("Advanced", "StartupOnWindows", 0);
        ::DeleteFileA(HistoryPath().c_str());
        ::DeleteFileA((HistoryPath() + ".new").c_str());
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("service log:\n%s\n", m_service.server.Log().c_str());
            // what the service heard and said, less the backlog's own messages
            for (const std::string& event :
                 testing_support::JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                if (event.find("type=602") == std::string::npos &&
                    event.find("type=603") == std::string::npos)
                    printf("service event: %s\n", event.c_str());
        }
        m_alice.Kill();
        m_service.Stop();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        WSACleanup();
    }

    static std::string HistoryPath()
    {
        char folder[MAX_PATH] = {};
        ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        return std::string(folder) + "\\Brivora\\History_alice.dat";
    }
    // How often each offline text is in the history file.
    static std::map<std::string, int> StoredTexts()
    {
        const std::string text = e2e::ReadSharedFile(HistoryPath());
        std::map<std::string, int> texts;
        for (size_t at = text.find("\r\nMESSAGE="); at != std::string::npos;
             at = text.find("\r\nMESSAGE=", at + 1)) {
            const size_t from = at + 10;
            ++texts[text.substr(from, text.find("\r\n", from) - from)];
        }
        return texts;
    }
    static size_t Stored(const std::map<std::string, int>& texts)
    {
        size_t count = 0;
        for (const auto& [text, times] : texts)
            count += size_t(times);
        return count;
    }
    long long Offline(const char* what)
    {
        return testing_support::JsonNumber(
            m_service.server.Command(R"({"cmd": "offline_state", "user": "alice"})"), what);
    }
    void Queue(int count, const char* text)
    {
        m_service.server.Command(
            std::string(R"({"cmd": "offline", "user": "alice", "sender": "bob", "count": )") +
            std::to_string(count) + R"(, "text": ")" + text + "\"}");
    }
    int Presence()
    {
        const std::string accounts = m_service.server.Command(R"({"cmd": "accounts"})");
        const size_t at = accounts.find("\"alice\": {");
        const size_t status = at == std::string::npos ? at : accounts.find("\"status\": ", at);
        return status == std::string::npos ? -1 : std::atoi(accounts.c_str() + status + 10);
    }
    void StartAndLogOn(const std::string& arguments)
    {
        std::string why;
        m_alice.SetExtraArguments(arguments);
        ASSERT_TRUE(m_alice.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
    }

    testing_support::ServiceDoubles m_service;
    e2e::CClient m_alice;
};

// The window reads the history at every log-on; a reconnect is one. What it
// read before must not come back a second time, on screen or on disk.
TEST_F(BacklogFlows, OfflineMessagesAreStoredOnceAtEveryLogOn)
{
    Queue(5, "early %d");
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(""));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Offline("acknowledged") == 5; }, kSeenMs));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Stored(StoredTexts()) == 5; }, kSeenMs));

    for (int reconnect = 1; reconnect <= 2; ++reconnect) {
        SCOPED_TRACE(reconnect);
        if (reconnect == 2)
            Queue(1, "later");
        m_service.server.Command(R"({"cmd": "disconnect"})");
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return Offline("logons") == 1 + reconnect; }, kReconnectMs));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return Presence() == kOnline; }, kSeenMs));
    }
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Offline("acknowledged") == 6; }, kSeenMs));
    // the new message's save writes whatever the store holds by then
    testing_gui::PumpUntil([&] { return StoredTexts().count("later") != 0; }, kSeenMs);
    const std::map<std::string, int> texts = StoredTexts();
    EXPECT_EQ(Stored(texts), 6u);
    for (const auto& [text, times] : texts)
        EXPECT_EQ(times, 1) << text;
    EXPECT_EQ(Offline("repeated_acks"), 0);
}

// The program keeps the texts, then ends before the service hears of it (the
// acknowledgements lost, the program killed); the service sends them all
// again at the next start: each stays in the history once, and is
// acknowledged.
TEST_F(BacklogFlows, TextsKeptBeforeAKillAreNotKeptAgain)
{
    constexpr int kTexts = 40;
    m_service.server.Command(R"({"cmd": "script", "lose_acks": true})");
    Queue(kTexts, "kept before the kill %d");
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(""));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Offline("lost_acks") == kTexts; }, kSeenMs))
        << Offline("lost_acks") << " acknowledgements";
    EXPECT_EQ(Stored(StoredTexts()), size_t(kTexts)) << "acknowledged before they were kept";
    m_alice.Kill();
    m_service.server.Command(R"({"cmd": "script", "lose_acks": false})");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(""));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Offline("acknowledged") == kTexts; }, kSeenMs))
        << Offline("acknowledged") << " acknowledged";
    EXPECT_EQ(Offline("delivered"), 2 * kTexts);
    const std::map<std::string, int> texts = StoredTexts();
    EXPECT_EQ(texts.size(), size_t(kTexts));
    for (const auto& [text, times] : texts)
        EXPECT_EQ(times, 1) << text;
}

// The history begins with unread texts of 1 MB and 64 MB (a file written by
// hand, or by a service that sent them): the window shows the first unread
// text in its notice and answers all along, a text that comes meanwhile is
// written, and the long texts stay whole in the file.
TEST_F(BacklogFlows, HugeUnreadTextsLeaveTheWindowAnswering)
{
    constexpr size_t kMegabyte = 1024 * 1024;
    {
        std::ofstream file(HistoryPath(), std::ios::binary);
        file << "FILEVERSION=2\r\n----------\r\n";
        for (const size_t size : {kMegabyte, 64 * kMegabyte})
            file << "TYPE=QUEUEDMESSAGE\r\nTIME=2024-5-6 7:8:9\r\nSENDER=mallory\r\nMESSAGE="
                 << std::string(size, size == kMegabyte ? 'a' : 'b') << "\r\nREAD=NO\r\n----------\r\n";
    }
    Queue(1, "written meanwhile");
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn(""));
    // the notice near the tray slides in and the history fills meanwhile;
    // the slowest answer is a write of the whole history (65 MB, flushed to
    // the disk), as after every new entry: the window's usual time with
    // such a file
    DWORD slowest = 0;
    const ULONGLONG until = ::GetTickCount64() + 20000;
    while (::GetTickCount64() < until) {
        const DWORD start = ::GetTickCount();
        DWORD_PTR answer = 0;
        ASSERT_NE(0, ::SendMessageTimeoutA(m_alice.Main(), WM_NULL, 0, 0, SMTO_NORMAL, 30000, &answer))
            << "the window did not answer within 30 s";
        slowest = std::max(slowest, DWORD(::GetTickCount() - start));
        testing_gui::PumpUntil([] { return false; }, 200);
    }
    printf("the window answered within %lu ms at the slowest\n", static_cast<unsigned long>(slowest));
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return StoredTexts().count("written meanwhile") == 1; }, kSeenMs));
    EXPECT_EQ(Offline("acknowledged"), 1);
    const std::map<std::string, int> texts = StoredTexts();
    EXPECT_EQ(texts.count(std::string(kMegabyte, 'a')), 1u);
    EXPECT_EQ(texts.count(std::string(64 * kMegabyte, 'b')), 1u);
}

// 2,000 offline messages at once, over each kind of link: every one stored
// once and acknowledged once, and the program still logged on with the one
// log-on it made. The window answers meanwhile.
TEST_F(BacklogFlows, ABacklogOfTwoThousandIsStoredOnceAndAcknowledged)
{
    constexpr int kBacklog = 2000;
    for (const char* link : {" -udp", " -https"}) {
        SCOPED_TRACE(link);
        m_alice.Kill();
        // a fresh start that asks for the log-on again, with no history
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        ::DeleteFileA(HistoryPath().c_str());
        m_service.server.Command(R"({"cmd": "restart"})");
        const long long logonsBefore = Offline("logons");
        const long long acknowledgedBefore = Offline("acknowledged");
        Queue(kBacklog, "note %d");
        ASSERT_NO_FATAL_FAILURE(StartAndLogOn(link));
        DWORD slowest = 0;
        const bool all = testing_gui::PumpUntil(
            [&] {
                const DWORD start = ::GetTickCount();
                DWORD_PTR answer = 0;
                ::SendMessageTimeoutA(m_alice.Main(), WM_NULL, 0, 0, SMTO_NORMAL, 30000, &answer);
                slowest = std::max(slowest, DWORD(::GetTickCount() - start));
                return Offline("acknowledged") - acknowledgedBefore == kBacklog;
            },
            240000);
        printf("%s: the window answered within %lu ms at the slowest\n", link,
               static_cast<unsigned long>(slowest));
        EXPECT_TRUE(all) << Offline("acknowledged") - acknowledgedBefore << " acknowledged";
        EXPECT_EQ(Offline("repeated_acks"), 0);
        EXPECT_EQ(Offline("queued"), 0);
        EXPECT_EQ(Offline("logons") - logonsBefore, 1) << "logged on again meanwhile";
        EXPECT_EQ(Presence(), kOnline);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return Stored(StoredTexts()) >= size_t(kBacklog); }, kSeenMs));
        const std::map<std::string, int> texts = StoredTexts();
        EXPECT_EQ(texts.size(), size_t(kBacklog));
        EXPECT_EQ(Stored(texts), size_t(kBacklog));
    }
}

} // namespace
