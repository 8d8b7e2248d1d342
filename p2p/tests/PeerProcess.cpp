/*
 * Runs a child program with its stdin and stdout on pipes and turns its output into a list of
 * lines that test code can wait on. Start launches the child and the reader thread; Read appends
 * to m_lines under m_mutex and signals m_changed for each line. Ask and WaitFor sleep on that
 * condition and search the list. Start has to succeed before Ask, which writes to the pipe Start
 * made.
 */
#include "p2p/tests/PeerProcess.h"

#include <cstdio>

#include <chrono>

// The child is told to quit and gets 10 seconds before it is killed. Its exit closes the write end
// of the output pipe, which ends the loop in Read, so the join comes after the process wait, and
// m_output stays open until the reader is done with it.
CPeerProcess::~CPeerProcess()
{
    if (m_input != nullptr) {
        DWORD written = 0;
        WriteFile(m_input, "quit\n", 5, &written, nullptr);
        CloseHandle(m_input);
    }
    if (m_process != nullptr) {
        if (WaitForSingleObject(m_process, 10000) != WAIT_OBJECT_0)
            TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_output != nullptr)
        CloseHandle(m_output);
}

bool CPeerProcess::Start(const char* name, const std::string& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &m_input, &inherit, 0) || !CreatePipe(&m_output, &childOutput, &inherit, 0))
        return false;
    // Our two ends must not be inherited: a child holding its own copy of the write end of its
    // stdin would never see that pipe close.
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path);
    program.erase(program.find_last_of("\\/") + 1);
    program += name;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &info);
    if (!started) {
        // Wine on a loaded machine now and then refuses a start that works a moment later.
        fprintf(stderr, "%s did not start (error %lu); starting it again\n", name, GetLastError());
        Sleep(500);
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &info);
    }
    // While this process still held the child's write end, ReadFile would not fail after the
    // child's exit and Read would block for good.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started)
        return false;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_reader = std::thread(&CPeerProcess::Read, this);
    std::string ready;
    if (!WaitFor([&](const std::string& line) {
            if (line.rfind("READY ", 0) != 0)
                return false;
            ready = line;
            return true;
        }))
        return false;
    m_port = std::stoi(ready.substr(6));
    std::lock_guard<std::mutex> hold(m_mutex);
    m_asked = m_lines.size();
    return true;
}

void CPeerProcess::Read()
{
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        // A read can end in mid-line: "OK\r\nREA" yields the line OK and leaves REA pending for
        // the next chunk.
        pending.append(buffer, got);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending.erase(0, end + 1);
            std::lock_guard<std::mutex> hold(m_mutex);
            m_lines.push_back(line);
            m_changed.notify_all();
        }
    }
}

std::string CPeerProcess::Ask(const std::string& command, const std::vector<std::string>& answers)
{
    // Taken before the command is written, so a quick answer is not missed and an older OK is not
    // mistaken for it: with 7 lines held, the search starts at index 7.
    size_t from = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        from = m_lines.size();
    }
    const std::string line = command + "\n";
    DWORD written = 0;
    if (!WriteFile(m_input, line.data(), DWORD(line.size()), &written, nullptr))
        return std::string();
    std::unique_lock<std::mutex> hold(m_mutex);
    std::string answer;
    m_changed.wait_for(hold, std::chrono::seconds(15), [&] {
        for (size_t i = from; i < m_lines.size(); ++i)
            for (const std::string& word : answers)
                if (m_lines[i].rfind(word, 0) == 0) {
                    answer = m_lines[i];
                    return true;
                }
        return false;
    });
    return answer;
}

// accept runs with m_mutex held, so it must not call Lines or Ask. Each wake-up searches from the
// first line again, so accept can see the same line more than once.
bool CPeerProcess::WaitFor(const std::function<bool(const std::string&)>& accept, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& line : m_lines)
            if (accept(line))
                return true;
        return false;
    });
}

std::vector<std::string> CPeerProcess::Lines()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_lines;
}
