#pragma once
// Test support: p2p_test_peer.exe, the second client, as a process of its own
// in the same Wine session: commands on its stdin, lines from its stdout kept
// in arrival order, waits with deadlines.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPeerProcess
{
public:
    CPeerProcess() = default;
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;
    ~CPeerProcess();

    // Starts the peer (a program beside the test program) and waits for its
    // READY line. arguments: the rest of its command line.
    bool Start(const char* program = "p2p_test_peer.exe", const std::string& arguments = "");
    int Port() const { return m_port; }
    // Sends a command and waits for the first new line that begins with one of
    // the answer words; empty when none came in time.
    std::string Ask(const std::string& command, const std::vector<std::string>& answers = {"OK", "FAILED"});
    // Waits for a line that the predicate accepts, from the first on.
    bool WaitFor(const std::function<bool(const std::string&)>& accept, unsigned timeoutMs = 15000);
    std::vector<std::string> Lines();

private:
    void Read();

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    size_t m_asked = 0;
    int m_port = 0;
};
