/*
 * Runs a client program as a child process with its standard input and output on pipes. Start
 * creates the pipes and the process, then a reader thread cuts the output into lines, appends them
 * to one list under a mutex and wakes the waiters. Waits and queries work on that list, which is
 * never emptied, so counts run from the first line of the process. Start has to succeed before
 * commands or waits make sense.
 */
#include "api/tests/ClientProcess.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace api_test {

CClientProcess::~CClientProcess()
{
    if (m_input) {
        // A client told to hang has its window thread blocked and would not see "exit" until
        // resumed.
        Command("resume");
        Command("exit");
        CloseHandle(m_input);
    }
    if (m_process) {
        if (WaitForSingleObject(m_process, 10000) != WAIT_OBJECT_0)
            TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }
    // The reader ends when the pipe's last write handle is gone, so it is joined after the process
    // has ended, and the handle it reads from is closed after that.
    if (m_reader.joinable())
        m_reader.join();
    if (m_output)
        CloseHandle(m_output);
}

std::string CClientProcess::ClientPath()
{
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    // Without a separator the search gives npos, and npos + 1 is 0: the whole path goes and the
    // bare file name is left.
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + "api_test_client.exe";
}

bool CClientProcess::Start(const std::string& program, const std::string& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &m_input, &inherit, 0) || !CreatePipe(&m_output, &childOutput, &inherit, 0))
        return false;
    // The parent's ends must not be inherited: a child holding a copy of the write end of its own
    // input would never see that input end.
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + (program.empty() ? ClientPath() : program) + "\" " + arguments;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    // With the parent's copy of the child's output end left open, ReadFile would not fail when the
    // child exits, and the reader would never finish.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (!started)
        return false;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_reader = std::thread(&CClientProcess::Read, this);

    std::string ready;
    if (!WaitFor([&ready](const std::string& line) {
            if (line.rfind("READY ", 0) != 0)
                return false;
            ready = line;
            return true;
        }))
        return false;
    // Skips the six characters of "READY ". The number is read first and the rest of the line is
    // the path, so "READY 65 C:\a b\c.exe" keeps the blank in the path.
    std::istringstream in(ready.substr(6));
    long long window = 0;
    in >> window;
    std::getline(in >> std::ws, m_program);
    m_window = reinterpret_cast<HWND>(static_cast<INT_PTR>(window));
    return true;
}

void CClientProcess::Read()
{
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        // A read may stop in the middle of a line: "SY" followed by "NC\r\n" still gives the
        // single line "SYNC".
        pending.append(buffer, got);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending.erase(0, end + 1);
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(line);
            m_changed.notify_all();
        }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    // Lets waiters give up at once when the client is gone, instead of sitting out their deadline.
    m_ended = true;
    m_changed.notify_all();
}

void CClientProcess::Command(const std::string& line)
{
    const std::string data = line + "\n";
    DWORD written = 0;
    WriteFile(m_input, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
}

bool CClientProcess::WaitFor(const std::function<bool(const std::string&)>& accept, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::size_t checked = 0;
    // The index outlives each wake-up, so a line is offered to the predicate once per call, which
    // lets predicates count. The predicate runs under the mutex and must not call back into Lines
    // or Sync. The final comparison tells an accepted line from an ended process, where the index
    // has reached the size.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (; checked < m_lines.size(); ++checked)
            if (accept(m_lines[checked]))
                return true;
        return m_ended;
    }) && checked < m_lines.size();
}

bool CClientProcess::Sync()
{
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Earlier answers stay in the list, so the third call has to wait for the third "SYNC"
        // line. A "sync" sent directly through Command would upset this count.
        count = ++m_syncs;
    }
    Command("sync");
    int seen = 0;
    return WaitFor([&](const std::string& line) { return line == "SYNC" && ++seen == count; });
}

std::vector<std::string> CClientProcess::Lines()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

std::vector<TReceived> CClientProcess::Texts(HWND from)
{
    std::vector<TReceived> texts;
    for (const std::string& line : Lines()) {
        if (line.rfind("TEXT ", 0) != 0)
            continue;
        std::istringstream in(line.substr(5));
        TReceived r;
        std::string hex;
        in >> r.from >> r.number >> r.size >> hex;
        if (r.from != reinterpret_cast<INT_PTR>(from))
            continue;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            r.bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        texts.push_back(r);
    }
    return texts;
}

std::vector<std::string> CClientProcess::TextStrings(HWND from)
{
    std::vector<std::string> texts;
    for (const TReceived& r : Texts(from))
        texts.push_back(r.Text());
    return texts;
}

bool CClientProcess::WaitForTexts(HWND from, std::size_t count, unsigned timeoutMs)
{
    // The closing blank keeps window 12 from matching a line of window 123.
    const std::string prefix = "TEXT " + std::to_string(reinterpret_cast<INT_PTR>(from)) + " ";
    std::size_t seen = 0;
    return WaitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0 && ++seen == count; },
                   timeoutMs);
}

std::vector<std::pair<long long, long long>> CClientProcess::Attaches()
{
    std::vector<std::pair<long long, long long>> attaches;
    for (const std::string& line : Lines()) {
        if (line.rfind("ATTACH ", 0) != 0)
            continue;
        std::istringstream in(line.substr(7));
        long long w = 0, l = 0;
        in >> w >> l;
        attaches.emplace_back(w, l);
    }
    return attaches;
}

} // namespace api_test
