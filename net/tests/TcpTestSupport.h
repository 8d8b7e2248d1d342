#pragma once
// Shared by the TCP engine's Windows tests: an event recorder and the
// scripted Python peer (testing/peers/tcp_peer.py).
#include "net/QuvAsyncSocket.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tcp_test {

using THandle = CQuvAsyncSocket::THandle;

struct Event
{
    int event;
    THandle handle;
    std::string data; // payload, or the text without its terminator
    int result;
    int error;
    int tag;
};

// Declare it (and whatever onEvent reaches) before the engine: the engine's
// destructor still delivers the last events of open connections.
class Recorder
{
public:
    // Called on the engine's threads before an event is recorded.
    std::function<void(CQuvAsyncSocket*, const Event&)> onEvent;

    static void Short(void* self, CQuvAsyncSocket* engine, int event, int, THandle handle, const void*, int,
                      const void*, int, const void* data, int length, int tag)
    {
        static_cast<Recorder*>(self)->Add(engine, event, handle, data, length, tag, -1, -1);
    }
    static void Full(void* self, CQuvAsyncSocket* engine, int event, int, THandle handle, const void*, int,
                     const void*, int, const void* data, int length, int tag, int result, int error)
    {
        static_cast<Recorder*>(self)->Add(engine, event, handle, data, length, tag, result, error);
    }

    void Add(CQuvAsyncSocket* engine, int event, THandle handle, const void* data, int length, int tag,
             int result, int error)
    {
        Event e{event, handle, "", result, error, tag};
        if (data && length > 0) {
            const bool text = event != CQuvAsyncSocket::eData;
            e.data.assign(static_cast<const char*>(data), static_cast<size_t>(length - (text ? 1 : 0)));
        } else if (event == CQuvAsyncSocket::eSendBufferNotification) {
            e.data = std::to_string(length);
        }
        if (onEvent)
            onEvent(engine, e);
        std::scoped_lock lock(m_lock);
        m_events.push_back(e);
        m_changed.notify_all();
    }

    // Waits until the connection has had `count` events.
    std::vector<Event> WaitFor(THandle handle, size_t count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return ForLocked(handle).size() >= count; });
        return ForLocked(handle);
    }
    // Waits for an event of the kind on the connection.
    bool WaitEvent(THandle handle, int event, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& e : m_events)
                if (e.handle == handle && e.event == event)
                    return true;
            return false;
        });
    }
    // Waits until the events recorded so far satisfy the condition.
    bool WaitUntil(const std::function<bool(const std::vector<Event>&)>& done, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_events); });
    }
    std::vector<Event> For(THandle handle)
    {
        std::scoped_lock lock(m_lock);
        return ForLocked(handle);
    }
    std::vector<Event> All()
    {
        std::scoped_lock lock(m_lock);
        return m_events;
    }

private:
    std::vector<Event> ForLocked(THandle handle)
    {
        std::vector<Event> out;
        for (const auto& e : m_events)
            if (e.handle == handle)
                out.push_back(e);
        return out;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

inline std::vector<int> Codes(const std::vector<Event>& events)
{
    std::vector<int> out;
    for (const auto& e : events)
        out.push_back(e.event);
    return out;
}

// Starts tcp_peer.py with the script; extra arguments go before it.
inline bool StartPeer(testing_support::HostPeer& peer, const std::string& script,
                      std::vector<std::string> extra = {})
{
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testing_support::SourcePath("testing/peers/tcp_peer.py")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(script);
    testing_support::HostPeer::Options options;
    options.portFromStdout = true;
    return peer.Start(argv, options);
}

// Waits until the engine has freed the handle: its last event has been
// delivered and its last operation released, so no event can follow.
inline bool WaitGone(CQuvAsyncSocket& engine, THandle handle, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int result = -1;
        engine.GetPeerAddress(handle, nullptr, &result);
        if (result == CQuvAsyncSocket::InvalidHandle)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The engine's clock for tests that move time on by hand.
struct FakeClock
{
    std::atomic<uint32_t> now{0xFFFF0000u}; // the tick count wraps during a test
    static uint32_t Read(void* self) { return static_cast<FakeClock*>(self)->now.load(); }
    void Advance(uint32_t ms) { now += ms; }
};

// A peer that accepts one connection and reads nothing until told to, so the
// engine's writes stay out: its receive buffer is small, and the engine
// writes without a send buffer of its own.
class HoldingPeer
{
public:
    HoldingPeer()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const int small = 4096;
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int size = sizeof local;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &size);
        m_port = ntohs(local.sin_port);
        listen(m_listener, 1);
    }
    ~HoldingPeer()
    {
        if (m_reader.joinable()) {
            shutdown(m_conn, SD_BOTH);
            m_reader.join();
        }
        closesocket(m_conn);
        closesocket(m_listener);
        WSACleanup();
    }
    int Port() const { return m_port; }
    bool Accept()
    {
        m_conn = accept(m_listener, nullptr, nullptr);
        return m_conn != INVALID_SOCKET;
    }
    // From now on everything is read and dropped.
    void Drain()
    {
        m_reader = std::thread([this] {
            char buffer[65536];
            while (recv(m_conn, buffer, sizeof buffer, 0) > 0) {
            }
        });
    }

private:
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_conn = INVALID_SOCKET;
    int m_port = 0;
    std::thread m_reader;
};

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string Mode1(const std::string& payload)
{
    std::string out(4, '\0');
    const auto n = static_cast<uint32_t>(payload.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + '\x03' + payload;
}

} // namespace tcp_test
