/*
 * Starts Python service doubles as host peers and drives them over a TCP control connection, one
 * line out and one line back. ServiceDoubles brings up the connection server, asks it for its UDP
 * port and only then starts the NAT server. The Json functions search the answer text instead of
 * parsing it, so they rely on exactly one space after the colon of a key.
 */
#include "testing/ServiceDouble.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

namespace testing_support {

namespace {

// Applies to each recv call, so the time starts anew with every byte of an answer.
constexpr unsigned kAnswerTimeoutMs = 15000;

} // namespace

ServiceDouble::~ServiceDouble()
{
    Stop();
}

bool ServiceDouble::Start(const std::string& script, const std::vector<std::string>& arguments)
{
    Stop();
    std::vector<std::string> argv{"/usr/bin/python3", SourcePath("testing/service/" + script)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    HostPeer::Options options;
    // The double picks its control port itself and prints it; m_peer.Port() then returns that
    // number.
    options.portFromStdout = true;
    if (!m_peer.Start(argv, options))
        return false;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(m_peer.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        closesocket(s);
        return false;
    }
    DWORD timeout = kAnswerTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // Stored only once connected, so after a failed Start, Command returns an empty string.
    m_socket = uintptr_t(s);
    return true;
}

void ServiceDouble::Stop()
{
    // All bits set means no connection. Resetting the value keeps a second Stop from closing the
    // socket or calling WSACleanup again.
    if (m_socket != ~uintptr_t(0)) {
        closesocket(SOCKET(m_socket));
        m_socket = ~uintptr_t(0);
        WSACleanup();
    }
    m_peer.Stop();
}

// An answer counts only once its newline has arrived; on a time-out or a closed connection the
// partial text is dropped.
std::string ServiceDouble::Command(const std::string& json)
{
    if (m_socket == ~uintptr_t(0))
        return std::string();
    const SOCKET s = SOCKET(m_socket);
    const std::string line = json + "\n";
    if (send(s, line.data(), int(line.size()), 0) != int(line.size()))
        return std::string();
    std::string answer;
    char c = 0;
    // Reading single bytes leaves whatever follows the newline in the socket for the next call.
    while (recv(s, &c, 1, 0) == 1) {
        if (c == '\n')
            return answer;
        answer += c;
    }
    return std::string();
}

// On failure a server that did start keeps running until Stop or destruction.
bool ServiceDoubles::Start(const std::vector<std::string>& serverArguments, std::string& why)
{
    address = FreshLoopbackAddress();
    natAddress = FreshLoopbackAddress();
    std::vector<std::string> arguments{"--address", address};
    arguments.insert(arguments.end(), serverArguments.begin(), serverArguments.end());
    if (!server.Start("connection_server.py", arguments)) {
        why = "the connection server did not start: " + server.Log();
        return false;
    }
    // The fallback of 0 makes a missing answer and a missing port fail the same check.
    udpPort = int(JsonNumber(server.Command(R"({"cmd": "info"})"), "udp_port", 0));
    if (udpPort <= 0) {
        why = "the connection server named no UDP port: " + server.Log();
        return false;
    }
    if (!nat.Start("nat_server.py", {"--address", natAddress})) {
        why = "the NAT server did not start: " + nat.Log();
        return false;
    }
    return true;
}

void ServiceDoubles::Stop()
{
    server.Stop();
    nat.Stop();
}

std::string FreshLoopbackAddress()
{
    static std::atomic<unsigned> sequence{0};
    // The sequence number gives two calls within one clock tick different seeds, and the process
    // id does so for parallel test programs.
    std::mt19937 random(unsigned(GetCurrentProcessId()) * 7919u + ++sequence +
                        unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    char text[32];
    std::snprintf(text, sizeof text, "127.%u.%u.%u", 16 + random() % 224, random() % 256, 1 + random() % 254);
    return text;
}

// A missing key and an empty text both give an empty string.
std::string JsonText(const std::string& json, const std::string& key)
{
    const auto texts = JsonTexts(json, key);
    return texts.empty() ? std::string() : texts.front();
}

// Texts are returned raw, with escapes left in place; JsonList is the one that resolves them.
std::vector<std::string> JsonTexts(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    const std::string marker = "\"" + key + "\": \"";
    for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at)) {
        at += marker.size();
        const size_t end = json.find('"', at);
        if (end == std::string::npos)
            break;
        out.push_back(json.substr(at, end - at));
        at = end;
    }
    return out;
}

std::vector<std::string> JsonList(const std::string& json, const std::string& key)
{
    std::vector<std::string> out;
    const std::string marker = "\"" + key + "\": [";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return out;
    at += marker.size();
    while (at < json.size() && json[at] != ']') {
        // Steps over commas, spaces and unquoted values. A ']' inside a text does not end the
        // list, because the inner loop consumes it.
        if (json[at] != '"') {
            ++at;
            continue;
        }
        std::string text;
        for (++at; at < json.size() && json[at] != '"'; ++at) {
            if (json[at] == '\\' && at + 1 < json.size()) {
                const char c = json[++at];
                text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'u' ? '?' : c;
                if (c == 'u')
                    at += 4;
            } else {
                text += json[at];
            }
        }
        out.push_back(text);
        ++at;
    }
    return out;
}

// The fallback is for a missing key only: "key": null gives 0. Parsing stops at the first
// non-digit, so 5060} gives 5060.
long long JsonNumber(const std::string& json, const std::string& key, long long fallback)
{
    const std::string marker = "\"" + key + "\": ";
    const size_t at = json.find(marker);
    if (at == std::string::npos)
        return fallback;
    return std::strtoll(json.c_str() + at + marker.size(), nullptr, 10);
}

std::string Hex(const void* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Reverses Hex: 0a1f gives the bytes 0x0A and 0x1F. An odd last digit is ignored, and std::stoi
// throws when a pair does not begin with a hex number.
std::vector<uint8_t> Unhex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace testing_support
