// The API server against real outside applications: api_test_client.exe runs
// as a process of its own in the same Wine session, discovers the server,
// attaches, sends commands and reports every message it receives. The server's
// timers run on a clock the test moves; the user's consent is answered through
// the question seam (and once through the real message box).
//
// Every test is in one suite, so that no two servers of these tests ever share
// the desktop.
#include "api/tests/VoipApiServerFixture.h"

#include <cstdio>

#include <psapi.h>

using namespace api_test;

namespace {

TEST_F(VoipApiServer, AttachRepliesAndTheMainWindowAfterClose)
{
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(m_window, FindWindowA("TalvaneWindowClass", nullptr));
    CClientProcess client;
    ASSERT_TRUE(client.Start());

    // A broadcast reaches the hidden window; the first Discover gets one reply.
    client.Command("broadcast");
    const std::string fromServer = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == fromServer; }));
    ASSERT_TRUE(client.Sync());
    auto mine = [&] {
        std::vector<std::pair<long long, long long>> attaches;
        for (const auto& a : client.Attaches())
            if (a.first == reinterpret_cast<INT_PTR>(m_window) ||
                a.first == reinterpret_cast<INT_PTR>(kMainWindow))
                attaches.push_back(a);
        return attaches;
    };
    const long long api = reinterpret_cast<INT_PTR>(m_window), main = reinterpret_cast<INT_PTR>(kMainWindow);
    EXPECT_EQ((std::vector<std::pair<long long, long long>>{{api, 0}}), mine());
    EXPECT_TRUE(Traced("HWND=" + std::to_string(client.WindowNumber()) + " ==> Discovered"));

    // WM_CLOSE leaves the window; the next Discover also names the main window, once.
    client.Command("close " + Number(m_window));
    ASSERT_TRUE(client.WaitFor([](const std::string& l) { return l == "CLOSED 1"; }));
    EXPECT_TRUE(IsWindow(m_window));
    ASSERT_TRUE(Discover(client));
    ASSERT_TRUE(Discover(client));
    ASSERT_TRUE(client.Sync());
    EXPECT_EQ((std::vector<std::pair<long long, long long>>{{api, 0}, {api, 0}, {main, 4}, {api, 0}}),
              mine());
}

TEST_F(VoipApiServer, CommandsAreAnsweredWithTheirNumbers)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));

    Send(client, 7, "PING");
    Send(client, 8, "GET USER alice FULLNAME");
    Send(client, 9, "NAME My Tool");
    Send(client, 10, "GET USER xPINGx HANDLE");
    ASSERT_TRUE(client.WaitForTexts(m_window, 4));
    const auto texts = client.Texts(m_window);
    ASSERT_EQ(4u, texts.size());
    const std::vector<std::pair<unsigned long long, std::string>> expected = {
        {7, "PONG"}, {8, "EXEC 27 alice|1|"}, {9, "NAME My Tool"}, {10, "EXEC 27 xPINGx|0|"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, texts[i].number);
        EXPECT_EQ(expected[i].second, texts[i].Text());
        // the zero travels with the text
        EXPECT_EQ(expected[i].second.size() + 1, texts[i].size);
        EXPECT_EQ(expected[i].second + '\0', texts[i].bytes);
    }

    const std::string who = "HWND=" + std::to_string(client.WindowNumber()) + " ==> ";
    EXPECT_TRUE(Traced(who + "Message = 8, GET USER alice FULLNAME"));
    EXPECT_TRUE(Traced(who + "Message = 7, PING DEFAULT RETURN PONG"));
    EXPECT_TRUE(Traced(who + "Message = 9, NAME My Tool DEFAULT RETURN NAME My Tool"));
    EXPECT_TRUE(Traced(who + "Transmitted Message = 7, PONG"));
    // A text with PING in capitals anywhere is not traced on arrival.
    EXPECT_FALSE(Traced(who + "Message = 7, PING"));
    EXPECT_FALSE(Traced(who + "Message = 10, GET USER xPINGx HANDLE"));
}

TEST_F(VoipApiServer, IncomingBlocksAreReadWithinTheirSize)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    auto hex = [](const std::string& bytes) {
        std::string out;
        char part[4];
        for (unsigned char c : bytes) {
            std::snprintf(part, sizeof part, "%02x", c);
            out += part;
        }
        return out;
    };
    struct Row
    {
        std::string bytes;
        std::size_t size;
        std::string reply;
    } rows[] = {
        {"PING", 4, "PONG"},                             // no terminator in the block
        {"NAME abcdef", 7, "NAME ab"},                   // cbData shorter than the text
        {std::string("NAME x\0junk", 11), 11, "NAME x"}, // cbData longer than the text
        {"", 0, "EXEC 47 |52|"},                         // an empty block
        {"NAME " + std::string(64 * 1024, 'y'), 5 + 64 * 1024, "NAME " + std::string(64 * 1024, 'y')},
    };
    unsigned number = 20;
    for (const Row& row : rows)
        client.Command("sendhex " + Number(m_window) + " " + std::to_string(number++) + " " +
                       std::to_string(row.size) + " " + hex(row.bytes));
    ASSERT_TRUE(client.WaitForTexts(m_window, std::size(rows)));
    const auto texts = client.TextStrings(m_window);
    ASSERT_EQ(std::size(rows), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rows[i].reply, texts[i]) << i;
}

TEST_F(VoipApiServer, ACommandWithoutDiscoverAttachesAndArmsTheStatusPush)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    Allow(client);
    Send(client, 1, "PING");
    EXPECT_TRUE(Traced("HWND=" + std::to_string(client.WindowNumber()) + " ==> Not found in connection dbs"));
    EXPECT_TRUE(m_api->IsClientAttached(client.Window()));
    EXPECT_EQ(0, Advance(999));
    EXPECT_EQ(1, Advance(1));
    Notify("later");
    ExpectTexts(client, {"PONG", "USERSTATUS ONLINE", "later"});
}

TEST_F(VoipApiServer, StatusPushOnceAfterTheFirstDiscoverAndAfterEveryNewSender)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    ASSERT_TRUE(Discover(client)); // does not arm another push
    EXPECT_EQ(1, Advance(1000));
    m_ownStatus = 4;
    EXPECT_EQ(0, Advance(1000));
    // Detached by its lifetime; its next text attaches it again and always arms a push.
    EXPECT_EQ(1, Advance(58000));
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
    m_ownStatus = -1; // the own account cannot be read
    Send(client, 2, "PING");
    EXPECT_EQ(1, Advance(1000));
    m_ownStatus = 0;
    Send(client, 3, "NAME again"); // known now: no new push
    EXPECT_EQ(0, Advance(1000));
    Notify("end");
    ExpectTexts(client, {"USERSTATUS ONLINE", "PONG", "USERSTATUS OFFLINE", "NAME again", "end"});
}

TEST_F(VoipApiServer, ClientLifetimeOnTheInjectedClock)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    Advance(1000);  // status push
    Advance(58999); // 59999 ms after the Discover
    Notify("N1");
    EXPECT_TRUE(m_api->IsClientAttached(client.Window()));
    Advance(1); // silent for 60000 ms: detached
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
    Notify("N2"); // reaches nobody
    Send(client, 3, "PING");
    Advance(59999); // the text re-armed the lifetime (and a status push)
    Notify("N3");
    EXPECT_TRUE(m_api->IsClientAttached(client.Window()));
    Advance(1);
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
    ExpectTexts(client, {"USERSTATUS ONLINE", "N1", "PONG", "USERSTATUS ONLINE", "N3"});
}

TEST_F(VoipApiServer, MuteDiscardsTextsForFiveSecondsAndASecondMuteRestartsThem)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));

    m_api->MuteOutput();
    Notify("M1");
    Send(client, 5, "PING"); // replies are muted too
    Advance(4999);           // the status push, muted as well
    Notify("M2");
    m_api->MuteOutput();
    Advance(4999);
    Notify("M3");
    Advance(1);
    Notify("M4");
    ExpectTexts(client, {"M4"});
    EXPECT_EQ(0u, TraceCount("Transmitted Message = 0, M1"));
}

TEST_F(VoipApiServer, AClientsEndOfLifeEndsAMuteInForce)
{
    ASSERT_TRUE(StartServer());
    CClientProcess first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(Discover(first));
    Advance(30000);
    ASSERT_TRUE(Discover(second));
    Advance(28000);
    m_api->MuteOutput(); // would last until 63000
    Advance(1999);
    Notify("muted");
    Advance(1); // the first client's lifetime ends
    Notify("free");
    ExpectTexts(second, {"free"});
}

TEST_F(VoipApiServer, TextsReachEachClientInTheOrderQueued)
{
    ASSERT_TRUE(StartServer());
    CClientProcess first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(Discover(first));
    ASSERT_TRUE(Discover(second));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) { // beyond the queue's five pooled records
        expected.push_back("q" + std::to_string(i));
        m_api->QueueText(0, expected.back().c_str());
    }
    Send(first, 4, "ORDER");
    ASSERT_TRUE(first.WaitForTexts(m_window, 23));
    ASSERT_TRUE(second.WaitForTexts(m_window, 22));
    std::vector<std::string> forFirst = expected, forSecond = expected;
    forFirst.insert(forFirst.end(), {"n1", "r1", "n2"});
    forSecond.insert(forSecond.end(), {"n1", "n2"});
    EXPECT_EQ(forFirst, first.TextStrings(m_window));
    EXPECT_EQ(forSecond, second.TextStrings(m_window));
}

TEST_F(VoipApiServer, AHungClientIsDroppedAndHoldsUpNeitherOthersNorStop)
{
    m_api->SetDeliveryTimeout(300);
    ASSERT_TRUE(StartServer());
    CClientProcess hung, live;
    ASSERT_TRUE(hung.Start());
    ASSERT_TRUE(live.Start());
    ASSERT_TRUE(Discover(hung));
    ASSERT_TRUE(Discover(live));
    hung.Command("hang");
    ASSERT_TRUE(hung.WaitFor([](const std::string& l) { return l == "HANGING"; }));

    Notify("H1");
    EXPECT_FALSE(m_api->IsClientAttached(hung.Window()));
    EXPECT_TRUE(m_api->IsClientAttached(live.Window()));
    EXPECT_TRUE(
        Traced("HWND=" + std::to_string(hung.WindowNumber()) + " ==> Dropped: no answer within 300 ms"));
    Notify("H2");
    ExpectTexts(live, {"H1", "H2"});
    // The dropped client is not tried again.
    EXPECT_EQ(0u,
              TraceCount("HWND=" + std::to_string(hung.WindowNumber()) + " ==> Transmitted Message = 0, H2"));
    EXPECT_EQ(1u,
              TraceCount("HWND=" + std::to_string(live.WindowNumber()) + " ==> Transmitted Message = 0, H2"));

    // A reply to it while it still hangs: Stop waits at most one time-out.
    m_api->ReplyToClient(hung.Window(), 9, "late");
    m_api->Stop();
    EXPECT_EQ(nullptr, m_api->GetApiWindow());
}

TEST_F(VoipApiServer, AlternativeNames)
{
    ASSERT_TRUE(StartServer(true));
    EXPECT_EQ(m_window, FindWindowA("SkypeWindowClass", nullptr));
    CClientProcess client;
    ASSERT_TRUE(client.Start(std::string(), "-skype"));
    ASSERT_TRUE(Discover(client));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(m_window), client.Attaches().front().first);
    Send(client, 2, "PING");
    ExpectTexts(client, {"PONG"});
}

TEST_F(VoipApiServer, WithoutTheContactsCallBackTextsAreOnlyTraced)
{
    ASSERT_TRUE(StartServer(false, false));
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    Allow(client);
    Send(client, 4, "NAME silent");
    EXPECT_TRUE(Traced("HWND=" + std::to_string(client.WindowNumber()) + " ==> Message = 4, NAME silent"));
    Advance(1000); // no push without the call-back
    Notify("marker");
    ExpectTexts(client, {"marker"});
}

TEST_F(VoipApiServer, OnlyStopEndsTheServer)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    // What any program can post to the window does not end it.
    client.Command("post " + Number(m_window) + " " + std::to_string(WM_DESTROY) + " 0 0");
    client.Command("post " + Number(m_window) + " " + std::to_string(WM_QUIT) + " 0 0");
    client.Command("post " + Number(m_window) + " " + std::to_string(WM_DESTROY) + " 0 0");
    Send(client, 6, "PING");
    ExpectTexts(client, {"PONG"});

    const HWND window = m_window;
    m_api->Stop();
    EXPECT_EQ(nullptr, m_api->GetApiWindow());
    EXPECT_FALSE(IsWindow(window));
    const uint64_t finished = m_api->GetFinishedTextCount();
    m_api->QueueText(0, "after stop"); // refused and freed
    m_api->Stop();
    EXPECT_EQ(finished, m_api->GetFinishedTextCount());
    Advance(60000); // the timers run on; no call-back is left to push a status
}

// Under Wine a sent message is copied onto the receiving thread's stack as it
// is: a WM_COPYDATA of a few megabytes from any program used to run over the
// window thread's stack (ending that thread, or the whole process). Such a
// block is no command: it is not served, and the server goes on.
TEST_F(VoipApiServer, AHugeCopyDataFromAnotherProgramIsRefusedAndTheServerGoesOn)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    unsigned number = 2;
    for (const unsigned megabytes : {2u, 16u}) {
        client.Command("sendbig " + Number(m_window) + " " + std::to_string(number) + " " +
                       std::to_string(megabytes << 20));
        const std::string sent = "SENT " + std::to_string(number) + " 1";
        ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == sent; }, 60000)) << megabytes;
        ++number;
    }
    Send(client, 9, "PING");
    ExpectTexts(client, {"PONG"});
    EXPECT_EQ(m_window, m_api->GetApiWindow());
    EXPECT_EQ(0u, TraceCount("API window thread ended"));
    EXPECT_EQ(2u, TraceCount("more than a command may have"));
}

// The program's memory after a 64 MB NAME is what it was before: the name is
// neither kept nor sent back, and the stack pages its copy took are given
// back.
TEST_F(VoipApiServer, AHugeNameLeavesNoMemoryBehind)
{
    const auto workingSet = [] {
        PROCESS_MEMORY_COUNTERS counters{};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        return long(counters.WorkingSetSize / 1024);
    };
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    Send(client, 2, "PING");
    ExpectTexts(client, {"PONG"});
    const long before = workingSet();
    client.Command("sendbig " + Number(m_window) + " 3 " + std::to_string(64u << 20) + " NAME");
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == "SENT 3 1"; }, 60000));
    Send(client, 4, "PING");
    ExpectTexts(client, {"PONG", "PONG"}); // nothing sent back for the name
    const long after = workingSet();
    EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
}

// However the window thread ends while the server runs, the server says so
// and makes a new window; clients find it again.
TEST_F(VoipApiServer, AnEndedWindowThreadIsNoticedAndTheWindowMadeAnew)
{
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(Discover(client));
    Send(client, 1, "PING");
    ExpectTexts(client, {"PONG"});

    const HWND old = m_window;
    CUniqueHandle thread(
        OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, GetWindowThreadProcessId(old, nullptr)));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(TerminateThread(thread.Get(), 1));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 15000));
    // a thread object still held open can keep its windows alive
    thread.Reset();

    ASSERT_TRUE(Eventually([&] {
        const HWND now = m_api->GetApiWindow();
        return now != nullptr && now != old;
    }));
    m_window = m_api->GetApiWindow();
    EXPECT_TRUE(Traced("HWND=" + Number(old) + " ==> API window thread ended; a new API window is made"));
    // The system takes a killed thread's windows away on its own time (under
    // load Wine took longer than 45 s): the new window is ours whatever is left.
    char cls[64] = {};
    ::GetClassNameA(m_window, cls, sizeof cls);
    EXPECT_STREQ("TalvaneWindowClass", cls);
    EXPECT_NE(GetWindowThreadProcessId(old, nullptr), GetWindowThreadProcessId(m_window, nullptr));

    ASSERT_TRUE(Discover(client));
    Send(client, 2, "PING");
    ExpectTexts(client, {"PONG"});
    // Stop ends the new window as it ended the first.
    m_api->Stop();
    EXPECT_EQ(nullptr, m_api->GetApiWindow());
    EXPECT_FALSE(IsWindow(m_window));
}

TEST(VoipApiLifetime, AServerNeverStartedEndsQuietly)
{
    CVoipApi api;
    api.QueueText(0, "never sent");
    EXPECT_EQ(0u, api.GetQueuedTextCount()) << "refused and freed, not kept for a sender that never runs";
    api.MuteOutput();
    api.Stop();
    api.Stop();
    EXPECT_EQ(nullptr, api.GetApiWindow());
    EXPECT_EQ(0u, api.GetFinishedTextCount());
    api.QueueText(0, "after stop");
    EXPECT_EQ(0u, api.GetQueuedTextCount());
}

// The executor's guard: a handset's confirm key or a resume that arrives twice
// within a second is passed on once; the guard is shared by both.
TEST_F(VoipApiServer, ConfirmsWithinASecondArePassedOnOnce)
{
    static std::vector<std::string> asked;
    asked.clear();
    auto ui = [](uintptr_t, ApiUiRequest request, const char*, CString&) {
        asked.push_back("ui " + std::to_string(int(request)));
        return true;
    };
    auto calls = [](uintptr_t, WPARAM id, ApiCallRequest request) {
        asked.push_back("call " + std::to_string(id) + " " + std::to_string(int(request)));
        return true;
    };
    ASSERT_TRUE(m_api->Start(false, &VoipApiServer::Log, nullptr, nullptr, nullptr, nullptr, calls, ui,
                             reinterpret_cast<uintptr_t>(this), kMainWindow));
    CApiCommandExecutor executor;
    executor.SetTickSource([](void* ticks) { return static_cast<std::atomic<uint32_t>*>(ticks)->load(); },
                           &m_ticks);
    EXPECT_STREQ("BTN_PRESSED YES", executor.ExecuteUiCommand(*m_api, ApiUiRequest::PressedYes, ""));
    m_ticks += 999;
    EXPECT_STREQ("", executor.ExecuteUiCommand(*m_api, ApiUiRequest::ReleasedYes, ""))
        << "dropped without a reply";
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusInProgress);
    m_ticks += 1;
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusInProgress);
    m_ticks += 500;
    EXPECT_STREQ("", executor.ExecuteUiCommand(*m_api, ApiUiRequest::PressedYes, ""));
    m_ticks += 500;
    EXPECT_STREQ("BTN_RELEASED YES", executor.ExecuteUiCommand(*m_api, ApiUiRequest::ReleasedYes, ""));
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusOnHold);
    executor.ExecuteCallRequest(*m_api, "x5", eApiPropStatusOnHold);
    EXPECT_EQ((std::vector<std::string>{"ui 14", "call 5 2", "ui 21", "call 5 1"}), asked);
}

} // namespace
