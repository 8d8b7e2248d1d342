#pragma once
// The API server's test fixture: a server on a clock the test moves, the
// user's consent answered through the question seam, and real outside
// applications (api_test_client.exe) as its clients.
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

namespace api_test {

inline constexpr const char* kCompany = "Brivora Api Tests";
inline const HWND kMainWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));

inline std::string Number(HWND window)
{
    return std::to_string(reinterpret_cast<INT_PTR>(window));
}

inline std::string BaseName(const std::string& path)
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

} // namespace api_test
