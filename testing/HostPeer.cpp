/*
 * Launches programs on the Linux side for a Windows test under Wine and follows them through files
 * in /tmp. Start builds one command line for a Python launcher, then polls until the ready file
 * yields a process id and a port. Stop deletes that same file as its request to end and waits for
 * a ".stopped" file beside it. Both work on the path in m_ready, so a new Start ends the earlier
 * peer before replacing it.
 */
#include "testing/HostPeer.h"

#include <winsock2.h>
#include <windows.h>

#include "framework/Handles.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {

// Tells apart peers started by one process; atomic, so concurrent Starts still get different
// numbers.
std::atomic<unsigned> g_sequence{0};

bool Exists(const std::string& linuxPath)
{
    return GetFileAttributesA(WindowsPath(linuxPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An empty argument comes out as "" so that it still counts as an argument; a b becomes "a b".
std::string Quote(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string SourcePath(const std::string& relative)
{
    return std::string(BRIVORA_SOURCE_DIR) + "/" + relative;
}

std::string WindowsPath(const std::string& linuxPath)
{
    std::string out = "Z:";
    for (char c : linuxPath)
        out += c == '/' ? '\\' : c;
    return out;
}

// Binding to port 0 lets the system pick a port, which getsockname reads back. Returns 0 when
// either call fails.
int FreePort(bool udp)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    int port = 0;
    {
        // The inner block ends the socket's life before WSACleanup and leaves the port free for
        // the caller to bind.
        const CUniqueSocket s(socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        if (bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(s.Get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    WSACleanup();
    return port;
}

bool HostPeer::Start(const std::vector<std::string>& argv, const Options& options)
{
    // Must come before m_ready is overwritten, since Stop finds the running peer by that path.
    Stop();
    char name[96];
    // Wine process ids repeat across sessions on one machine: the counter
    // reading keeps two runs' peers apart.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::snprintf(name, sizeof name, "/tmp/brivora-peer-%lu-%llx-%u", GetCurrentProcessId(),
                  static_cast<unsigned long long>(now.QuadPart), ++g_sequence);
    m_ready = std::string(name) + ".ready";
    m_log = std::string(name) + ".log";
    // A leftover ready or failed file would be taken for this peer's answer at the first poll.
    for (const char* suffix : {"", ".stopped", ".failed"})
        DeleteFileA(WindowsPath(m_ready + suffix).c_str());

    std::string cmd = "/usr/bin/python3 " + SourcePath("testing/peers/launch.py") + " --ready " + m_ready +
                      " --log " + m_log + " --lifetime " + std::to_string(options.lifetimeSeconds) +
                      " --port " + (options.autoPort ? std::string("auto") : std::to_string(options.port));
    if (options.udp)
        cmd += " --udp";
    if (options.waitTcp)
        cmd += " --wait-tcp";
    if (options.portFromStdout)
        cmd += " --port-from-stdout";
    cmd += " --";
    for (const auto& arg : argv) {
        cmd += ' ';
        cmd += Quote(arg);
    }

    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a non-const pointer, hence the copy with a terminating zero of its own.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Wine hands back no handles for a Linux process: hProcess is null and
    // hThread is whatever was left behind, at times the value of one of the
    // caller's own handles. Neither is closed; the ready file tells the rest.

    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    while (GetTickCount64() < deadline) {
        std::ifstream in(WindowsPath(m_ready));
        // Both numbers must parse; a file that is absent or still empty just means another round.
        if (in >> m_pid >> m_port) {
            m_running = true;
            return true;
        }
        // A reported failure ends the wait early instead of using up timeoutMs.
        if (Exists(m_ready + ".failed"))
            break;
        Sleep(20);
    }
    return false;
}

void HostPeer::Stop()
{
    if (!m_running)
        return;
    m_running = false;
    DeleteFileA(WindowsPath(m_ready).c_str());
    // Waits at most ten seconds for the launcher's confirmation, then goes on without it.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (!Exists(m_ready + ".stopped") && GetTickCount64() < deadline)
        Sleep(20);
    DeleteFileA(WindowsPath(m_ready + ".stopped").c_str());
}

// Stop leaves the log file in place, so it can be read after the peer has ended. A file that
// cannot be opened gives an empty string.
std::string HostPeer::Log() const
{
    std::ifstream in(WindowsPath(m_log));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testing_support
