// The API server against real outside applications: api_test_client.exe runs
// as a process of its own in the same Wine session, discovers the server,
// attaches, sends commands and reports every message it receives. The server's
// timers run on a clock the test moves; the user's consent is answered through
// the question seam (and once through the real message box).
//
// Every test is in one suite, so that no two servers of these tests ever share
// the desktop.
#include "api/ApiCommandExecutor.h"
#include "api/ApiExecutor.h"
#include "api/VoipApi.h"
#include "api/tests/ApiRecordsDouble.h"
#include "api/tests/ClientProcess.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using api_test::CClientProcess;

namespace {

constexpr const char* kCompany = "Brivora Api Tests";
const HWND kMainWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));

std::string Number(HWND window)
{
    return std::to_string(reinterpret_cast<INT_PTR>(window));
}

std::string BaseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Polls a condition that no event announces, up to a deadline.
template <typename F> bool Eventually(F condition, unsigned timeoutMs = 15000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The user, as the question seam sees them: answers by program file name
// (allowed unless listed), optionally holding every answer back.
struct TUser
{
    static int Ask(uintptr_t context, const char* program)
    {
        auto* user = reinterpret_cast<TUser*>(context);
        std::unique_lock<std::mutex> lock(user->mutex);
        user->asked.push_back(program);
        user->changed.notify_all();
        user->changed.wait(lock, [user] { return !user->hold; });
        auto found = user->answers.find(BaseName(program));
        return found == user->answers.end() ? 1 : found->second;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        hold = false;
        changed.notify_all();
    }
    std::string Asked(std::size_t i)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return i < asked.size() ? asked[i] : std::string();
    }
    std::size_t AskedCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return asked.size();
    }
    bool WaitAsked(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return asked.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> asked;
    std::map<std::string, int> answers;
    bool hold = false;
};

// Answers every command the server leaves to the executor with its parse, and
// "ORDER" with a notification, a reply and a notification.
struct TExecutor : IApiExecutor
{
    void Execute(CVoipApi& api, HWND client, ULONG_PTR number, const CString& text,
                 const TApiCommand& command) override
    {
        if (text == CString("ORDER")) {
            api.QueueText(0, "n1");
            api.ReplyToClient(client, number, "r1");
            api.QueueText(0, "n2");
            return;
        }
        CString reply;
        reply.Format("EXEC %d %s|%d|%s", command.code, command.object, command.property, command.argument);
        api.ReplyToClient(client, number, reply);
    }
};

class VoipApiServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\") + kCompany).c_str());
        m_app.SetRegistryKey(kCompany);
        NewServer();
    }
    void TearDown() override
    {
        m_user.Release();
        m_api.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\") + kCompany).c_str());
    }

    void NewServer()
    {
        m_api.reset();
        m_api = std::make_unique<CVoipApi>();
        m_api->SetTickSource([](void* self) { return static_cast<VoipApiServer*>(self)->m_ticks.load(); },
                             this);
        m_api->SetConsentQuestion(&TUser::Ask, reinterpret_cast<uintptr_t>(&m_user));
        m_api->SetExecutor(&m_executor);
    }

    bool StartServer(bool alternativeNames = false, bool withContacts = true)
    {
        if (!m_api->Start(alternativeNames, &VoipApiServer::Log,
                          withContacts ? &VoipApiServer::GetContacts : nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, reinterpret_cast<uintptr_t>(this), kMainWindow))
            return false;
        if (!Eventually([this] { return m_api->GetApiWindow() != nullptr; }))
            return false;
        m_window = m_api->GetApiWindow();
        return true;
    }

    static void Log(uintptr_t self, const char* line)
    {
        auto* test = reinterpret_cast<VoipApiServer*>(self);
        std::lock_guard<std::mutex> guard(test->m_traceMutex);
        test->m_trace.push_back(line);
    }
    static bool GetContacts(uintptr_t self, int kind, CContactRecord** records, int* count, const char*)
    {
        auto* test = reinterpret_cast<VoipApiServer*>(self);
        if (kind != 0 || test->m_ownStatus < 0)
            return false;
        *records = new CContactRecord[1];
        (*records)[0].status = test->m_ownStatus;
        *count = 1;
        return true;
    }

    std::vector<std::string> Trace()
    {
        std::lock_guard<std::mutex> guard(m_traceMutex);
        return m_trace;
    }
    bool Traced(const std::string& line)
    {
        const auto lines = Trace();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t TraceCount(const std::string& part)
    {
        const auto lines = Trace();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // Moves the server's clock, lets every timer then due fire and waits for
    // the texts they queued to go out; the number of timers fired.
    int Advance(uint32_t ms)
    {
        m_ticks += ms;
        int fired = 0;
        while (m_api->OnTimer())
            ++fired;
        Drain();
        return fired;
    }
    // Waits until the sender is through with every text queued so far.
    void Drain()
    {
        ASSERT_TRUE(Eventually([&] { return m_api->GetFinishedTextCount() == m_api->GetQueuedTextCount(); }));
    }
    // Queues a notification and waits until the sender is through with it.
    void Notify(const char* text)
    {
        m_api->QueueText(0, text);
        Drain();
    }

    // Waits for as many texts from the server as expected, then compares them.
    void ExpectTexts(CClientProcess& client, const std::vector<std::string>& expected)
    {
        EXPECT_TRUE(client.WaitForTexts(m_window, expected.size())) << Dump(client);
        EXPECT_TRUE(client.Sync());
        EXPECT_EQ(expected, client.TextStrings(m_window));
    }
    // What the server traced and the client reported, for failure messages.
    std::string Dump(CClientProcess& client)
    {
        std::string out = "server trace:\n";
        for (const auto& line : Trace())
            out += "  " + line.substr(0, 200) + "\n";
        out += "client:\n";
        for (const auto& line : client.Lines())
            out += "  " + line.substr(0, 200) + "\n";
        return out;
    }
    // The user allowed the program in an earlier run.
    void Allow(const CClientProcess& client)
    {
        m_app.WriteProfileInt("ApiPrograms", client.ProgramPath().c_str(), 1);
    }

    bool Discover(CClientProcess& client)
    {
        const std::size_t before = client.Attaches().size();
        client.Command("discover " + Number(m_window));
        // Attached once in the table: its lifetime and the status push are armed then.
        return client.WaitFor([](const std::string& l) { return l.rfind("DISCOVERED", 0) == 0; }) &&
               Eventually([&] { return client.Attaches().size() > before; }) &&
               Eventually([&] { return m_api->IsClientAttached(client.Window()); });
    }
    void Send(CClientProcess& client, unsigned number, const std::string& text)
    {
        const std::string sent = "SENT " + std::to_string(number) + " ";
        std::size_t seen = 0, before = 0;
        for (const auto& line : client.Lines())
            before += line.rfind(sent, 0) == 0;
        client.Command("send " + Number(m_window) + " " + std::to_string(number) + " " + text);
        ASSERT_TRUE(client.WaitFor([&](const std::string& l) {
            return l.rfind(sent, 0) == 0 && ++seen > before;
        })) << Dump(client);
    }
    std::string CopyClient(const std::string& name)
    {
        char folder[MAX_PATH] = {};
        GetTempPathA(sizeof folder, folder);
        std::string dir = std::string(folder) + "brivora-api-tests";
        CreateDirectoryA(dir.c_str(), nullptr);
        const std::string path = dir + "\\" + name;
        CopyFileA(CClientProcess::ClientPath().c_str(), path.c_str(), FALSE);
        return path;
    }
    int StoredAnswer(const std::string& program)
    {
        return static_cast<int>(m_app.GetProfileInt("ApiPrograms", program.c_str(), -1));
    }

    CWinApp m_app{"api_tests"};
    TUser m_user;
    TExecutor m_executor;
    std::atomic<uint32_t> m_ticks{5000};
    std::unique_ptr<CVoipApi> m_api;
    HWND m_window = nullptr;
    int m_ownStatus = 3;
    std::mutex m_traceMutex;
    std::vector<std::string> m_trace;
};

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

TEST_F(VoipApiServer, ADeniedProgramGetsNothingAndTheAnswersAreRemembered)
{
    const std::string deniedPath = CopyClient("api_denied_client.exe");
    m_user.answers["api_denied_client.exe"] = 0;
    ASSERT_TRUE(StartServer());
    CClientProcess denied, allowed;
    ASSERT_TRUE(denied.Start(deniedPath));
    ASSERT_TRUE(allowed.Start());
    denied.Command("discover " + Number(m_window));
    Send(denied, 1, "PING");
    ASSERT_TRUE(Discover(allowed));
    ASSERT_TRUE(m_user.WaitAsked(2));
    Send(denied, 2, "PING"); // answered by now: refused without a question
    denied.Command("discover " + Number(m_window));
    Notify("N");
    ASSERT_TRUE(allowed.WaitForTexts(m_window, 1));
    ASSERT_TRUE(denied.Sync());
    for (const std::string& line : denied.Lines())
        EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
    EXPECT_FALSE(m_api->IsClientAttached(denied.Window()));
    EXPECT_EQ(2u, m_user.AskedCount());
    EXPECT_TRUE(Traced("HWND=" + std::to_string(denied.WindowNumber()) + " ==> Not served: program " +
                       denied.ProgramPath() + " not allowed"));
    EXPECT_EQ(0, StoredAnswer(denied.ProgramPath()));
    EXPECT_EQ(1, StoredAnswer(allowed.ProgramPath()));

    // A new server reads the answers back and asks nobody.
    NewServer();
    ASSERT_TRUE(StartServer());
    denied.Command("discover " + Number(m_window));
    ASSERT_TRUE(Discover(allowed));
    Send(denied, 3, "PING");
    Notify("again");
    ASSERT_TRUE(allowed.WaitForTexts(m_window, 1));
    ASSERT_TRUE(denied.Sync());
    for (const std::string& line : denied.Lines())
        EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
    EXPECT_EQ(2u, m_user.AskedCount());
}

TEST_F(VoipApiServer, AProgramWaitingForItsAnswerIsServedOnlyOnceAllowed)
{
    m_user.hold = true;
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    client.Command("discover " + Number(m_window));
    ASSERT_TRUE(m_user.WaitAsked(1));
    Send(client, 1, "PING"); // dropped: no answer yet
    // A forged "answer ready" changes nothing: the answer is not in the message.
    const std::string waiting =
        "HWND=" + std::to_string(client.WindowNumber()) + " ==> Waiting for the user's answer";
    const std::size_t waitingBefore = TraceCount(waiting);
    client.Command("post " + Number(m_window) + " " + std::to_string(WM_APP + 1) + " 0 0");
    client.Command("post " + Number(m_window) + " " +
                   std::to_string(RegisterWindowMessageA("VoipAPIDiscover")) + " self 0");
    ASSERT_TRUE(Eventually([&] { return TraceCount(waiting) > waitingBefore; }));
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
    EXPECT_EQ(1u, m_user.AskedCount());

    m_user.Release();
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_TRUE(Eventually([&] { return m_api->IsClientAttached(client.Window()); }));
    Notify("welcome");
    ExpectTexts(client, {"welcome"});
    EXPECT_EQ(1u, m_user.AskedCount());
    EXPECT_EQ(1, StoredAnswer(client.ProgramPath()));
}

TEST_F(VoipApiServer, AnUnansweredQuestionIsNotAskedAgainNorRemembered)
{
    const std::string path = CopyClient("api_silent_client.exe");
    m_user.answers["api_silent_client.exe"] = -1;
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start(path));
    const std::string refused = "HWND=" + std::to_string(client.WindowNumber()) + " ==> Not served";
    // Discover until the answer has come back; the question is asked once.
    int discovered = 0;
    for (int i = 0; i < 200 && TraceCount(refused) == 0; ++i) {
        client.Command("discover " + Number(m_window));
        ASSERT_TRUE(client.WaitFor([&, seen = 0](const std::string& l) mutable {
            return l.rfind("DISCOVERED", 0) == 0 && ++seen > discovered;
        }));
        ++discovered;
        if (TraceCount(refused) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(TraceCount(refused), 0u);
    const std::size_t refusedBefore = TraceCount(refused);
    Send(client, 1, "PING");
    EXPECT_EQ(refusedBefore + 1, TraceCount(refused));
    EXPECT_EQ(1u, m_user.AskedCount());
    EXPECT_EQ(-1, StoredAnswer(client.ProgramPath()));
    EXPECT_FALSE(m_api->IsClientAttached(client.Window()));
}

// The message boxes of this process that are on screen.
std::vector<HWND> MessageBoxes()
{
    std::vector<HWND> boxes;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            char name[16] = {};
            GetClassNameA(window, name, sizeof name);
            if (pid == GetCurrentProcessId() && std::string(name) == "#32770" && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

std::string AllText(HWND window)
{
    std::string text;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM all) -> BOOL {
            char part[1024] = {};
            GetWindowTextA(child, part, sizeof part);
            *reinterpret_cast<std::string*>(all) += std::string(part) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

TEST_F(VoipApiServer, WithoutASeamTheUserIsAskedInAMessageBox)
{
    m_api->SetConsentQuestion(nullptr, 0);
    ASSERT_TRUE(StartServer());
    CClientProcess client;
    ASSERT_TRUE(client.Start());
    client.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    const HWND box = MessageBoxes().front();
    EXPECT_NE(std::string::npos, AllText(box).find(client.ProgramPath()));
    PostMessageA(box, WM_COMMAND, IDYES, 0);
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(client.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_EQ(1, StoredAnswer(client.ProgramPath()));

    // A question left unanswered for its time is closed, and nothing is kept.
    CClientProcess late;
    ASSERT_TRUE(late.Start(CopyClient("api_late_client.exe")));
    late.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    Advance(CApiConsent::kQuestionTimeoutMs);
    EXPECT_TRUE(Eventually([] { return MessageBoxes().empty(); }));
    EXPECT_EQ(-1, StoredAnswer(late.ProgramPath()));

    // A question still open when the server stops is closed, and nothing is kept.
    CClientProcess other;
    ASSERT_TRUE(other.Start(CopyClient("api_other_client.exe")));
    other.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([] { return MessageBoxes().size() == 1; }));
    m_api->Stop();
    EXPECT_TRUE(Eventually([] { return MessageBoxes().empty(); }));
    EXPECT_EQ(-1, StoredAnswer(other.ProgramPath()));
}

// One question left open does not hold up the programs queued behind it: its
// time runs out, it counts as unanswered, and the next is asked.
TEST_F(VoipApiServer, AnUnansweredQuestionGivesWayToTheNextAfterItsTime)
{
    m_user.hold = true;
    ASSERT_TRUE(StartServer());
    CClientProcess first, second;
    ASSERT_TRUE(first.Start(CopyClient("api_first_client.exe")));
    ASSERT_TRUE(second.Start());
    first.Command("discover " + Number(m_window));
    ASSERT_TRUE(m_user.WaitAsked(1));
    second.Command("discover " + Number(m_window));
    const std::string waiting =
        "HWND=" + std::to_string(second.WindowNumber()) + " ==> Waiting for the user's answer";
    ASSERT_TRUE(Eventually([&] { return TraceCount(waiting) > 0; }));

    Advance(CApiConsent::kQuestionTimeoutMs - 1);
    EXPECT_EQ(1u, m_user.AskedCount());
    Advance(1);
    ASSERT_TRUE(m_user.WaitAsked(2));
    EXPECT_EQ(BaseName(second.ProgramPath()), BaseName(m_user.Asked(1)));

    // The first question's late answer goes nowhere; the second's counts.
    m_user.Release();
    const std::string attach = "ATTACH " + Number(m_window) + " 0";
    ASSERT_TRUE(second.WaitFor([&](const std::string& l) { return l == attach; }));
    EXPECT_EQ(1, StoredAnswer(second.ProgramPath()));
    EXPECT_EQ(-1, StoredAnswer(first.ProgramPath()));
    // Unanswered: not asked again in this run.
    const std::string refused = "HWND=" + std::to_string(first.WindowNumber()) + " ==> Not served";
    first.Command("discover " + Number(m_window));
    ASSERT_TRUE(Eventually([&] { return TraceCount(refused) > 0; }));
    EXPECT_EQ(2u, m_user.AskedCount());
    EXPECT_FALSE(m_api->IsClientAttached(first.Window()));
}

// Windows of the system are never clients, and nobody is asked about them:
// any program may name them as its sender.
TEST_F(VoipApiServer, WindowsOfTheSystemAreNeverAskedAbout)
{
    ASSERT_TRUE(StartServer());
    const UINT discover = RegisterWindowMessageA("VoipAPIDiscover");
    char text[] = "PING";
    COPYDATASTRUCT block{1, sizeof text, text};
    std::vector<HWND> named = {GetDesktopWindow()};
    if (HWND shell = GetShellWindow())
        named.push_back(shell);
    for (HWND window : named) {
        SendMessageA(m_window, discover, reinterpret_cast<WPARAM>(window), 0);
        SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                     reinterpret_cast<LPARAM>(&block));
        EXPECT_EQ(2u, TraceCount("HWND=" + Number(window) + " ==> Not served")) << Number(window);
        EXPECT_FALSE(m_api->IsClientAttached(window));
    }

    // A program of the Windows folder.
    char folder[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemWindowsDirectoryA(folder, sizeof folder));
    const std::string path = std::string(folder) + "\\brivora_api_test_client.exe";
    ASSERT_TRUE(CopyFileA(CClientProcess::ClientPath().c_str(), path.c_str(), FALSE));
    {
        CClientProcess system;
        ASSERT_TRUE(system.Start(path));
        system.Command("discover " + Number(m_window));
        Send(system, 2, "PING");
        Notify("N");
        ASSERT_TRUE(system.Sync());
        for (const std::string& line : system.Lines())
            EXPECT_TRUE(line.rfind("ATTACH", 0) != 0 && line.rfind("TEXT", 0) != 0) << line;
        EXPECT_EQ(2u, TraceCount("HWND=" + std::to_string(system.WindowNumber()) + " ==> Not served"));
        EXPECT_EQ(-1, StoredAnswer(system.ProgramPath()));
    }
    EXPECT_EQ(0u, m_user.AskedCount());
    EXPECT_TRUE(Eventually([&] { return DeleteFileA(path.c_str()) != 0; }));
}

// A window of this process: what it receives.
struct TOwnWindow
{
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA || message == RegisterWindowMessageA("VoipAPIAttach"))
            ++received;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    static inline std::atomic<int> received{0};
};

TEST_F(VoipApiServer, WindowsOfTheProgramItselfAreNeverClients)
{
    ASSERT_TRUE(StartServer());
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &TOwnWindow::Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ApiTestOwnWindow";
    RegisterClassA(&windowClass);
    HWND own = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, own);
    SendMessageA(m_window, RegisterWindowMessageA("VoipAPIDiscover"), reinterpret_cast<WPARAM>(own), 0);
    char text[] = "PING";
    COPYDATASTRUCT block{1, sizeof text, text};
    SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(own), reinterpret_cast<LPARAM>(&block));
    // The server's own window named as a client is refused too.
    SendMessageA(m_window, WM_COPYDATA, reinterpret_cast<WPARAM>(m_window), reinterpret_cast<LPARAM>(&block));
    Notify("nobody");
    MSG msg;
    while (PeekMessageA(&msg, own, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(0, TOwnWindow::received.load());
    EXPECT_FALSE(m_api->IsClientAttached(own));
    EXPECT_FALSE(m_api->IsClientAttached(m_window));
    EXPECT_EQ(0u, m_user.AskedCount());
    EXPECT_EQ(2u, TraceCount("HWND=" + Number(own) + " ==> Not served"));
    DestroyWindow(own);
    UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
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
// window thread's stack (ending that thread, or the whole process).
TEST_F(VoipApiServer, AHugeCopyDataFromAnotherProgramIsServedLikeAnyOther)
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
    ExpectTexts(client, {"EXEC 47 |52|", "EXEC 47 |52|", "PONG"});
    EXPECT_EQ(m_window, m_api->GetApiWindow());
    EXPECT_EQ(0u, TraceCount("API window thread ended"));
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
    api.MuteOutput();
    api.Stop();
}

// The executor's guard: a handset's confirm key or a resume that arrives twice
// within a second is passed on once; the guard is shared by both.
TEST_F(VoipApiServer, ConfirmsWithinASecondArePassedOnOnce)
{
    static std::vector<std::string> asked;
    asked.clear();
    auto ui = [](uintptr_t, int request, const char*, CString&) {
        asked.push_back("ui " + std::to_string(request));
        return true;
    };
    auto calls = [](uintptr_t, WPARAM id, LPARAM request) {
        asked.push_back("call " + std::to_string(id) + " " + std::to_string(request));
        return true;
    };
    ASSERT_TRUE(m_api->Start(false, &VoipApiServer::Log, nullptr, nullptr, nullptr, nullptr, calls, ui,
                             reinterpret_cast<uintptr_t>(this), kMainWindow));
    CApiCommandExecutor executor;
    executor.SetTickSource([](void* ticks) { return static_cast<std::atomic<uint32_t>*>(ticks)->load(); },
                           &m_ticks);
    EXPECT_STREQ("BTN_PRESSED YES", executor.ExecuteUiCommand(*m_api, 14, ""));
    m_ticks += 999;
    EXPECT_STREQ("", executor.ExecuteUiCommand(*m_api, 21, "")) << "dropped without a reply";
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusInProgress);
    m_ticks += 1;
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusInProgress);
    m_ticks += 500;
    EXPECT_STREQ("", executor.ExecuteUiCommand(*m_api, 14, ""));
    m_ticks += 500;
    EXPECT_STREQ("BTN_RELEASED YES", executor.ExecuteUiCommand(*m_api, 21, ""));
    executor.ExecuteCallRequest(*m_api, "5", eApiPropStatusOnHold);
    executor.ExecuteCallRequest(*m_api, "x5", eApiPropStatusOnHold);
    EXPECT_EQ((std::vector<std::string>{"ui 14", "call 5 2", "ui 21", "call 5 1"}), asked);
}

} // namespace
