#pragma once
// Test support: the outside application (api_test_client.exe) as a process of
// its own in the same Wine session, driven through its stdin and read through
// its stdout. Lines are kept in arrival order; waits have deadlines.

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace api_test {

// One WM_COPYDATA the client received.
struct TReceived
{
    long long from = 0;
    unsigned long long number = 0;
    unsigned long size = 0;
    std::string bytes; // the cbData bytes
    std::string Text() const { return bytes.substr(0, bytes.find('\0')); }
};

class CClientProcess
{
public:
    CClientProcess() = default;
    CClientProcess(const CClientProcess&) = delete;
    CClientProcess& operator=(const CClientProcess&) = delete;
    ~CClientProcess();

    // Starts the program (default: api_test_client.exe beside the test) and
    // waits for its READY line.
    bool Start(const std::string& program = std::string(), const std::string& arguments = std::string());
    void Command(const std::string& line);

    HWND Window() const { return m_window; }
    long long WindowNumber() const { return reinterpret_cast<INT_PTR>(m_window); }
    const std::string& ProgramPath() const { return m_program; }

    // Waits for a line, from the first on, that the predicate accepts.
    bool WaitFor(const std::function<bool(const std::string&)>& accept, unsigned timeoutMs = 15000);
    // Sends "sync" and waits for its answer: every message delivered to the
    // client before has then been reported.
    bool Sync();
    std::vector<std::string> Lines();
    // Texts received from the given window, in order.
    std::vector<TReceived> Texts(HWND from);
    std::vector<std::string> TextStrings(HWND from);
    // Waits until `count` texts from that window have come.
    bool WaitForTexts(HWND from, std::size_t count, unsigned timeoutMs = 15000);
    // ATTACH lines as (wParam, lParam).
    std::vector<std::pair<long long, long long>> Attaches();

    static std::string ClientPath();

private:
    void Read();

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
    HWND m_window = nullptr;
    std::string m_program;
    int m_syncs = 0;
};

} // namespace api_test
