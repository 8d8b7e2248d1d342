// The UDP engine on loopback, in both modes, against plain sockets.
#include "net/AsyncUdp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects what the engine's call-backs hand over, for the test thread to wait on and read. The
// vectors are guarded by lock; count is atomic, so WaitFor can poll it without taking the lock.
struct Received
{
    std::mutex lock;
    std::vector<std::string> datagrams;
    std::vector<std::string> errors;
    // Runs parallel to errors: OnError pushes to both under one lock, so the same index in each
    // belongs to one report.
    std::vector<int> errorPorts;
    std::atomic<int> count{0};

    static void OnData(void* owner, CAsyncUdp*, SOCKET, int, const sockaddr_in&, const char* data, int length)
    {
        auto* r = static_cast<Received*>(owner);
        std::scoped_lock guard(r->lock);
        // The length is passed on explicitly, so zero bytes in a datagram are kept and the data
        // needs no terminator.
        r->datagrams.emplace_back(data, static_cast<size_t>(length));
        // Raised only after the datagram is stored. A waiter that sees count reach n and then
        // takes the lock finds at least n datagrams.
        ++r->count;
    }
    static void OnError(void* owner, CAsyncUdp*, SOCKET, int port, const char* text)
    {
        auto* r = static_cast<Received*>(owner);
        std::scoped_lock guard(r->lock);
        r->errors.emplace_back(text);
        r->errorPorts.push_back(port);
    }
    // Polls every 5 ms until n datagrams have come or the limit has passed. True means at least n,
    // so tests that need an exact set compare the contents afterwards.
    bool WaitFor(int n, std::chrono::milliseconds limit = 5000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (count < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return count >= n;
    }
    // The error list has no atomic counter, so its size is read under the lock. The inner scope
    // gives the lock back before the sleep; held across it, OnError would be kept out for most of
    // the wait.
    bool WaitForErrors(size_t n, std::chrono::milliseconds limit = 5000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::scoped_lock guard(lock);
                if (errors.size() >= n)
                    return true;
            }
            // The deadline is tested after the look at the list, so even a zero limit looks once.
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }
    // Returns a sorted copy. The order in which UDP datagrams are delivered is not fixed, so tests
    // compare with a list written in alphabetical order.
    std::vector<std::string> Datagrams()
    {
        std::scoped_lock guard(lock);
        std::vector<std::string> sorted = datagrams;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

// A plain socket on the other side.
class Peer
{
public:
    // Each Peer starts Winsock for itself and its destructor gives that start back. Winsock counts
    // the starts, so a Peer can come and go while the engine or another Peer is using it.
    Peer()
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local = Loopback(0);
        bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        int size = sizeof local;
        // After a bind to port 0 only the system knows the number, so it is read back; local still
        // holds 0 until then.
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size);
        m_port = ntohs(local.sin_port);
        // A reply that never comes makes Receive give up after 3 seconds instead of blocking the
        // test run.
        const DWORD timeout = 3000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
        const int big = 1 << 20;
        setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&big), sizeof big);
    }
    // Closing the socket frees its port. Tests use a short-lived Peer in this way to get a port
    // number on which nobody listens any more.
    ~Peer()
    {
        closesocket(m_socket);
        WSACleanup();
    }
    int Port() const { return m_port; }
    // The result of sendto is not looked at; a lost send shows up as a datagram missing at the
    // receiver. An empty string goes out as a datagram of length 0.
    void Send(int port, const std::string& data)
    {
        const sockaddr_in to = Loopback(port);
        sendto(m_socket, data.data(), static_cast<int>(data.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // An error, a time-out and an empty datagram all come back as an empty string. The buffer is
    // larger than the longest reply sent here, "reply 19" and 5000 letters, which is 5008 bytes.
    std::string Receive()
    {
        char buffer[8192];
        const int n = recv(m_socket, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    SOCKET m_socket;
    int m_port = 0;
};

// Runs each of its tests once per engine mode, the mode being the test parameter. SetUp connects
// the engine to received, and TearDown shuts it down while received and peer still exist.
class UdpEngine : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an
        // engine that did not start. TearDown is called all the same.
        int result = -1;
        ASSERT_TRUE(engine.Init(GetParam(), &Received::OnData, &Received::OnError, &received, 2,
                                THREAD_PRIORITY_NORMAL, &result))
            << result;
    }
    void TearDown() override { engine.Shutdown(); }

    // port0 of 0 asks for a random port, and port receives the one taken. The check is an EXPECT
    // because an ASSERT can't be used in a function that returns a value; after a failure the
    // caller goes on with INVALID_SOCKET.
    SOCKET Open(int* port, int receiveBuffer = 65536, int port0 = 0)
    {
        SOCKET s = INVALID_SOCKET;
        int result = -1, error = 0;
        EXPECT_TRUE(
            engine.Open(port0, &s, receiveBuffer, 4, IPPROTO_UDP, false, nullptr, &result, &error, port))
            << CAsyncUdp::GetErrorText(result, error).GetString();
        return s;
    }

    // Declared before the engine and so destroyed after it: the engine's call-backs write through
    // a pointer to this object.
    Received received;
    CAsyncUdp engine;
    Peer peer;
};

// Gives the suffix googletest adds to the test name, which may hold only letters, digits and
// underscores. Without it the tests would be told apart by a bare index.
std::string ModeName(const testing::TestParamInfo<int>& info)
{
    return info.param == CAsyncUdp::eModeSync ? "Sync" : "Async";
}

TEST_P(UdpEngine, ReceivesAndSendsBurstsOnARandomPort)
{
    // A second Init must be refused and must leave the first in force. It passes null call-backs,
    // and the datagrams below still have to reach the ones given in SetUp.
    int result = -1;
    EXPECT_FALSE(engine.Init(GetParam(), nullptr, nullptr, nullptr, 0, 0, &result));
    EXPECT_EQ(CAsyncUdp::eAlreadyInitialized, result);

    int port = 0;
    SOCKET s = Open(&port, 1 << 20); // room for a burst whatever the workers' pace
    EXPECT_GE(port, 10000);
    EXPECT_LE(port, 65534);
    for (int i = 0; i < 300; ++i) {
        peer.Send(port, "datagram " + std::to_string(i) + std::string(static_cast<size_t>(i), 'x'));
        // Pauses after datagrams 99, 199 and 299, so the receiver can catch up between bursts of a
        // hundred.
        if (i % 100 == 99)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(received.WaitFor(300)) << received.count;
    {
        std::scoped_lock guard(received.lock);
        // A count of 300 could also be reached with one datagram lost and another delivered twice.
        // The marks show that each number from 0 to 299 really came.
        std::vector<bool> seen(300);
        for (const auto& d : received.datagrams) {
            // Skips the 9 characters of "datagram " and reads digits up to the first x. Number 12
            // has 9 + 2 + 12 = 23 bytes, so a datagram cut short or joined to another fails the
            // size check.
            const int i = std::stoi(d.substr(9));
            EXPECT_EQ(static_cast<size_t>(9 + std::to_string(i).size() + i), d.size());
            seen[static_cast<size_t>(i)] = true;
        }
        for (bool b : seen)
            EXPECT_TRUE(b);
    }
    const sockaddr_in to = Loopback(peer.Port());
    // Each reply is read before the next is sent, so the texts can be compared one by one with no
    // regard to order. They are 5007 bytes long up to number 9 and 5008 from number 10.
    for (int i = 0; i < 20; ++i) {
        const std::string text = "reply " + std::to_string(i) + std::string(5000, 'r');
        ASSERT_TRUE(engine.SendTo(s, to, text.data(), static_cast<int>(text.size()), &result)) << result;
        EXPECT_EQ(text, peer.Receive());
    }
    EXPECT_TRUE(received.errors.empty());
}

TEST_P(UdpEngine, DrawsAnotherPortWhenTheRandomOneIsTaken)
{
    Peer taken;
    // State for the port source: list holds the two ports to offer and next counts how often the
    // engine asked. The lambda captures nothing, as a plain function pointer requires, so the
    // state travels through the void pointer.
    struct Ports
    {
        int list[2];
        int next = 0;
    } ports{{taken.Port(), 0}};
    // The temporary Peer is destroyed at the end of this statement. Since taken is still open at
    // that moment, the two ports differ.
    ports.list[1] = Peer().Port(); // free again once that socket is gone
    engine.SetPortSource(
        [](void* c) {
            auto* p = static_cast<Ports*>(c);
            // The first call gives list[0], which is in use, and the second gives list[1], which
            // is free. A third call would offer the taken port again.
            return p->list[p->next++ % 2];
        },
        &ports);
    int port = 0;
    Open(&port);
    EXPECT_EQ(ports.list[1], port);
    // Two draws mean one failed bind and one that worked; the engine neither gave up after the
    // first nor drew more than it needed.
    EXPECT_EQ(2, ports.next);

    // A fixed port in use: no retry.
    SOCKET s = INVALID_SOCKET;
    int result = -1, error = 0;
    EXPECT_FALSE(engine.Open(taken.Port(), &s, 0, 1, IPPROTO_UDP, false, nullptr, &result, &error));
    EXPECT_EQ(CAsyncUdp::eBindFailed, result);
    // The engine's own code and the system's error come back through separate pointers:
    // eBindFailed says which step failed, WSAEADDRINUSE says why.
    EXPECT_EQ(WSAEADDRINUSE, error);
}

TEST_P(UdpEngine, PortUnreachableEmptyAndOversizedDatagramsDoNotStopReception)
{
    int port = 0;
    SOCKET s = Open(&port);
    // A send to a port nobody listens on draws an ICMP port-unreachable.
    int closedPort;
    {
        // Lives only in this block, so its port is closed by the time the sends go out.
        Peer gone;
        closedPort = gone.Port();
    }
    // Loopback reports the closed port within the send.
    const sockaddr_in nowhere = Loopback(closedPort);
    // On Windows a port-unreachable answer can make a later receive on the sending socket fail
    // with WSAECONNRESET. The engine has to treat that as passing and keep receiving, which the
    // datagrams sent next check.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(engine.SendTo(s, nowhere, "x", 1));
    peer.Send(port, "");
    peer.Send(port, std::string(7000, 'o'));
    peer.Send(port, "still here");
    peer.Send(port, "and here");
    ASSERT_TRUE(received.WaitFor(2));
    // Four datagrams were sent but only two are expected: neither the empty one nor the one of
    // 7000 bytes may reach OnData. The list is in sorted order, not in the order of sending.
    EXPECT_EQ((std::vector<std::string>{"and here", "still here"}), received.Datagrams());
    std::scoped_lock guard(received.lock);
    EXPECT_TRUE(received.errors.empty());
}

TEST_P(UdpEngine, ReceiveBufferIsSetAndReadBack)
{
    int port = 0;
    SOCKET s = Open(&port, 65536);
    int value = 0;
    int size = sizeof value;
    ASSERT_EQ(0, getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &size));
    // Winsock reports the size that is in force, so this shows that the size passed to Open
    // reached the socket.
    EXPECT_EQ(65536, value);
    SOCKET plain = Open(&port, 8192); // left at the system's default
    EXPECT_NE(INVALID_SOCKET, plain);
}

TEST_P(UdpEngine, ShutdownEndsWithReceivesPosted)
{
    // Four sockets with nothing sent to them leave their receives pending, which Shutdown then has
    // to end.
    for (int i = 0; i < 4; ++i) {
        int port = 0;
        Open(&port);
    }
    std::atomic<bool> done{false};
    // Shutdown runs in a thread of its own so that this one can time it. If done is not set within
    // 10 seconds, the test reports a hang instead of hanging too.
    std::thread stopper([&] {
        engine.Shutdown();
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done) << "Shutdown hangs";
    stopper.join();
    int result = -1;
    // Between Shutdown and the next Init, Open must be refused with eNotInitialized.
    EXPECT_FALSE(engine.Open(0, nullptr, 0, 1, IPPROTO_UDP, false, nullptr, &result));
    EXPECT_EQ(CAsyncUdp::eNotInitialized, result);
    // Started again, it works again.
    ASSERT_TRUE(engine.Init(GetParam(), &Received::OnData, &Received::OnError, &received, 1, 0, &result));
    int port = 0;
    Open(&port);
    peer.Send(port, "again");
    // Nothing was sent earlier in this test, so count is still 0 and the first datagram after the
    // restart satisfies the wait.
    EXPECT_TRUE(received.WaitFor(1));
}

TEST_P(UdpEngine, ClosedSocketStopsDeliveringAndOthersGoOn)
{
    int portA = 0, portB = 0;
    SOCKET a = Open(&portA);
    Open(&portB);
    ASSERT_TRUE(engine.CloseSocket(a));
    // Sent after CloseSocket has returned, so it must never reach OnData, while the other socket
    // goes on receiving.
    peer.Send(portA, "lost");
    peer.Send(portB, "kept");
    peer.Send(portB, "kept too");
    ASSERT_TRUE(received.WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"kept", "kept too"}), received.Datagrams());
    std::scoped_lock guard(received.lock);
    // Closing a socket through the engine is no failure and must not be reported as one.
    EXPECT_TRUE(received.errors.empty());
}

TEST_P(UdpEngine, HostNameIsTakenOnceForEachStart)
{
    // Copied into a string of its own, so the name can still be compared after Shutdown and the
    // second Init.
    const std::string first = engine.GetHostName().GetString();
    ASSERT_FALSE(first.empty());
    engine.Shutdown();
    ASSERT_TRUE(engine.Init(GetParam(), &Received::OnData, &Received::OnError, &received, 1, 0));
    EXPECT_EQ(first, engine.GetHostName().GetString());
}

// The TEST_P bodies run only through this line, once for each mode listed.
INSTANTIATE_TEST_SUITE_P(Modes, UdpEngine, testing::Values(CAsyncUdp::eModeAsync, CAsyncUdp::eModeSync),
                         ModeName);

// A socket closed while its receive thread is busy in the data call-back: the
// system may give its handle value to the next socket at once (under load the
// old thread has not left yet). The new socket gets a thread of its own that
// Shutdown waits for, and the old thread never reads the new socket.
struct HeldReceiver
{
    std::mutex lock;
    std::vector<std::pair<int, std::string>> datagrams; // (port, data)
    // Runs parallel to datagrams: entry i is the thread that delivered datagram i.
    std::vector<DWORD> threads;
    // Both events are manual-reset and stay set once signalled, so a wait that begins after
    // SetEvent still passes.
    CEvent entered{FALSE, TRUE};
    CEvent release{FALSE, TRUE};
    std::atomic<bool> hold{true};

    static void OnData(void* owner, CAsyncUdp*, SOCKET, int port, const sockaddr_in&, const char* data,
                       int length)
    {
        auto* r = static_cast<HeldReceiver*>(owner);
        {
            // The lock is given back before the wait below. Held across it, the new socket's
            // thread would block here as long as the first call-back is held.
            std::scoped_lock guard(r->lock);
            r->datagrams.emplace_back(port, std::string(data, static_cast<size_t>(length)));
            r->threads.push_back(GetCurrentThreadId());
        }
        // exchange returns true to one caller only, so just the first datagram is held. Later ones
        // pass straight through.
        if (r->hold.exchange(false)) {
            r->entered.SetEvent();
            // The limit of 10 seconds frees the thread even when the test ends early without
            // setting release.
            r->release.Lock(10000);
        }
    }
};

TEST(UdpReceiveThreads, AHandleValueReusedAfterACloseGetsItsOwnThread)
{
    HeldReceiver held;
    CAsyncUdp engine;
    Peer peer;
    ASSERT_TRUE(engine.Init(CAsyncUdp::eModeSync, &HeldReceiver::OnData, nullptr, &held, 1, 0));
    const auto open = [&](int& port) {
        SOCKET s = INVALID_SOCKET;
        EXPECT_TRUE(engine.Open(0, &s, 0, 1, IPPROTO_UDP, false, nullptr, nullptr, nullptr, &port));
        return s;
    };
    int portA = 0;
    const SOCKET a = open(portA);
    peer.Send(portA, "held");
    // Makes sure the receive thread is inside the call-back before its socket is closed. Without
    // this wait the close could find the thread still in its receive.
    ASSERT_TRUE(held.entered.Lock(5000));
    ASSERT_TRUE(engine.CloseSocket(a));
    // Sockets until one has the closed one's handle value.
    std::vector<std::pair<SOCKET, int>> opened;
    SOCKET b = INVALID_SOCKET;
    int portB = 0;
    for (int i = 0; i < 32 && b == INVALID_SOCKET; ++i) {
        int port = 0;
        const SOCKET s = open(port);
        // Sockets that did not get the wanted handle value stay open and are counted too, because
        // the thread counts below are compared with opened.size().
        opened.emplace_back(s, port);
        if (s == a) {
            b = s;
            portB = port;
        }
    }
    if (b == INVALID_SOCKET) {
        // The held thread must be let go before Shutdown, which waits for receive threads.
        held.release.SetEvent();
        engine.Shutdown();
        GTEST_SKIP() << "the system gave no socket the closed one's handle value";
    }
    // If the second socket opened gets the old handle value, opened has 2 entries and the count
    // must be 3. A count of 2 would mean the new socket was given no thread of its own.
    EXPECT_EQ(engine.GetReceiveThreadCount(), opened.size() + 1) << "each open socket and the held thread";
    held.release.SetEvent();
    for (int i = 0; i < 5; ++i)
        peer.Send(portB, "to b " + std::to_string(i));
    DWORD threadB = 0;
    for (int wait = 0; wait < 500; ++wait) {
        {
            std::scoped_lock guard(held.lock);
            // Six are the held datagram and the five sent to b. The last one was delivered by the
            // thread that serves b.
            if (held.datagrams.size() == 6) {
                threadB = held.threads.back();
                break;
            }
        }
        Sleep(10);
    }
    {
        std::scoped_lock guard(held.lock);
        ASSERT_EQ(held.datagrams.size(), 6u);
        // Starts at 1 because entry 0 is the held datagram from the first socket. All later ones
        // must carry the new socket's port.
        for (size_t i = 1; i < held.datagrams.size(); ++i)
            EXPECT_EQ(held.datagrams[i].first, portB) << held.datagrams[i].second;
    }
    // The released thread leaves on its own time after its call-back returns.
    for (int wait = 0; wait < 500 && engine.GetReceiveThreadCount() != opened.size(); ++wait)
        Sleep(10);
    EXPECT_EQ(engine.GetReceiveThreadCount(), opened.size());
    engine.Shutdown();
    // Shutdown waited for the new socket's thread too.
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadB);
    // A null handle means the thread no longer exists, which is fine. Otherwise a wait of 0 ms
    // succeeds only if the thread has already ended, so Shutdown can't have returned before it.
    if (thread != nullptr) {
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    EXPECT_EQ(engine.GetReceiveThreadCount(), 0u);
}

// The error call-backs: each failure that ends reception on a socket is
// reported once, with its socket and text.
class UdpErrors : public testing::Test
{
protected:
    void Start(int mode)
    {
        ASSERT_TRUE(
            engine.Init(mode, &Received::OnData, &Received::OnError, &received, 1, THREAD_PRIORITY_NORMAL));
    }
    // The tests ask for a single receive, so one failure can lead to only one report.
    SOCKET Open(int receives, int* port)
    {
        SOCKET s = INVALID_SOCKET;
        EXPECT_TRUE(engine.Open(0, &s, 0, receives, IPPROTO_UDP, false, nullptr, nullptr, nullptr, port));
        return s;
    }

    Received received;
    CAsyncUdp engine;
    Peer peer;
};

TEST_F(UdpErrors, ReceiveThreadEndsOnASocketError)
{
    Start(CAsyncUdp::eModeSync);
    int port = 0;
    const SOCKET s = Open(1, &port);
    // Closed beneath the engine: its blocking receive fails.
    closesocket(s);
    ASSERT_TRUE(received.WaitForErrors(1));
    {
        std::scoped_lock guard(received.lock);
        EXPECT_EQ(std::vector<std::string>{""}, received.errors);
        // The receive thread reports -1 in place of the port, unlike the posted receives in the
        // tests below.
        EXPECT_EQ(std::vector<int>{-1}, received.errorPorts);
    }
    EXPECT_TRUE(engine.CloseSocket(s)) << "the ended thread's record goes with its socket";
    engine.Shutdown();
}

// Wine completes the receives of a UDP socket connected to a closed port with
// WSAECONNREFUSED, which is none of the errors a receive shrugs off.
TEST_F(UdpErrors, EndOfAPostedReceive)
{
    Start(CAsyncUdp::eModeAsync);
    int port = 0;
    const SOCKET s = Open(1, &port);
    int closedPort;
    {
        Peer gone;
        closedPort = gone.Port();
    }
    const sockaddr_in nowhere = Loopback(closedPort);
    // For a UDP socket connect sends nothing and only fixes the peer's address, so it succeeds
    // although nobody listens there.
    ASSERT_EQ(0, connect(s, reinterpret_cast<const sockaddr*>(&nowhere), sizeof nowhere));
    ASSERT_TRUE(engine.SendTo(s, nowhere, "x", 1));
    ASSERT_TRUE(received.WaitForErrors(1));
    std::scoped_lock guard(received.lock);
    ASSERT_EQ(1u, received.errors.size());
    // Only the start of the text is compared; the error number after it is left open.
    EXPECT_EQ(0u, received.errors[0].find("Socket Closed(End Of Post) with error ")) << received.errors[0];
    EXPECT_EQ(std::vector<int>{port}, received.errorPorts);
}

// A receive that cannot be posted again after its datagram ends reception on
// the socket, which the engine then closes.
TEST_F(UdpErrors, FailedRepost)
{
    // Calls Init directly instead of Start, because this test needs a data call-back of its own.
    ASSERT_TRUE(engine.Init(
        CAsyncUdp::eModeAsync,
        [](void* owner, CAsyncUdp* e, SOCKET s, int port, const sockaddr_in& from, const char* data,
           int length) {
            // Runs inside the call-back, that is, after the datagram has arrived and before the
            // engine posts the receive again.
            shutdown(s, SD_RECEIVE); // the next post fails with WSAESHUTDOWN
            Received::OnData(owner, e, s, port, from, data, length);
        },
        &Received::OnError, &received, 1, THREAD_PRIORITY_NORMAL));
    int port = 0;
    Open(1, &port);
    peer.Send(port, "last one");
    ASSERT_TRUE(received.WaitForErrors(1));
    std::scoped_lock guard(received.lock);
    EXPECT_EQ(std::vector<std::string>{"last one"}, received.datagrams);
    // 10058 is WSAESHUTDOWN, the result of the shutdown in the call-back.
    EXPECT_EQ(std::vector<std::string>{"Socket Closed(ReadSignal) with error 10058 [addr=127.0.0.1]"},
              received.errors);
    EXPECT_EQ(std::vector<int>{port}, received.errorPorts);
}

TEST(UdpAddress, MakesAndPrintsAddresses)
{
    WSADATA wsa;
    // MakeSockAddr looks up host names, which needs Winsock started, and this test has no engine
    // or Peer that would do so.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    sockaddr_in a{};
    ASSERT_TRUE(MakeSockAddr("127.0.0.1", 5060, a));
    int port = 0;
    CString text = "at ";
    ASSERT_TRUE(SockAddrToText(a, port, text));
    EXPECT_EQ(5060, port);
    // The address is appended to what text already holds, so "at " is kept.
    EXPECT_EQ("at 127.0.0.1", text);
    ASSERT_TRUE(MakeSockAddr("localhost", 80, a));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr);
    int result = 0, error = 0;
    // Names under .invalid are reserved and never resolve, so the lookup fails on any network.
    EXPECT_FALSE(MakeSockAddr("no-such-host.invalid", 80, a, &result, &error));
    EXPECT_EQ(CAsyncUdp::eHostNameFailed, result);
    EXPECT_NE(0, error);
    EXPECT_EQ("Binding of socket failed with error 10048", CAsyncUdp::GetErrorText(9, 10048));
    // A code without a text of its own is still reported, with both numbers.
    EXPECT_EQ("Unknown error 15 with code 3", CAsyncUdp::GetErrorText(15, 3));
    WSACleanup();
}

TEST(UdpAddress, EngineKnowsItsHostAndAddresses)
{
    CAsyncUdp engine;
    // Before Init there is no port to draw, and the answer is 0.
    EXPECT_EQ(0, engine.GetRandomPort());
    ASSERT_TRUE(engine.Init(CAsyncUdp::eModeSync, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(engine.GetHostName().IsEmpty());
    const MIB_IPADDRTABLE* table = engine.GetLocalAddressTable();
    ASSERT_NE(nullptr, table);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // The table must leave out unset addresses and the loopback address. dwAddr is in network
        // byte order, hence the htonl in the next check.
        EXPECT_NE(0u, table->table[i].dwAddr);
        EXPECT_NE(htonl(INADDR_LOOPBACK), table->table[i].dwAddr);
    }
    engine.Shutdown();
}

} // namespace
