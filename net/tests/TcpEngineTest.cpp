// The TCP engine against the scripted Python peer: connections, framing from
// the wire, listening, closing and shutdown.
#include "net/tests/TcpTestSupport.h"

#include <algorithm>
#include <random>

using namespace tcp_test;
using testing_support::HostPeer;
using E = CQuvAsyncSocket;

namespace {

// Byte i holds i * 7 cut to eight bits, so byte 37 is 259 - 256 = 3. As 7 is odd, the values
// repeat only after 256 bytes, and a lost or shifted piece shows up unless it is a multiple of
// that long. The peer's "big" payload is compared with this string too, so changing the formula
// here breaks that test.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 7);
    return s;
}

// A loopback address of this test alone: a port freed here cannot be taken
// meanwhile by a parallel test listening on 127.0.0.1.
std::string PrivateLoopback()
{
    // The second octet runs from 1 to 250, which keeps the result out of 127.0.x.x where the other
    // tests listen. The last runs from 2 to 251, so neither .0 nor .255 comes up.
    std::random_device rd;
    return "127." + std::to_string(1 + rd() % 250) + "." + std::to_string(rd() % 256) + "." +
           std::to_string(2 + rd() % 250);
}

// Starts an attempt and returns its handle at once. A true result says no more than that the
// attempt is under way; whether it connects arrives later in the recorder as eConnected or
// eConnectError, so callers wait for that event. The checks are EXPECTs because gtest's ASSERT
// macros cannot be used in a function that returns a value.
THandle ConnectTo(E& engine, Recorder& rec, int port, int mode = 1, const std::string& address = "127.0.0.1")
{
    THandle h = 0;
    int result = -1;
    int error = -1;
    EXPECT_TRUE(engine.Connect(address.c_str(), port, nullptr, 0, mode, &h, nullptr, &result, &error,
                               &Recorder::Full, &rec))
        << result << " " << error;
    EXPECT_NE(0u, h);
    return h;
}

// One engine with a mode-1 connection to the echo peer, standing.
class TcpEcho : public testing::Test
{
protected:
    // Waits for eConnected because a send on a connection still being made is refused. A failed
    // ASSERT in here makes gtest skip the test body, so the tests can take a standing connection
    // for granted.
    void SetUp() override
    {
        ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
        ASSERT_TRUE(engine.Init(nullptr, nullptr));
        h = ConnectTo(engine, rec, peer.Port());
        ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
    }

    HostPeer peer;
    Recorder rec; // before the engine, whose destructor still delivers events
    E engine;
    THandle h = 0;
};

} // namespace

TEST(TcpEngine, InitTwiceFailsAndInitAfterShutdownWorks)
{
    E engine;
    int result = -1;
    ASSERT_TRUE(engine.Init(nullptr, nullptr, &result));
    // The refused second Init must leave the running engine as it was, which the successful
    // Shutdown below confirms.
    EXPECT_FALSE(engine.Init(nullptr, nullptr, &result));
    EXPECT_EQ(E::InitAlreadyInitialized, result);
    EXPECT_TRUE(engine.Shutdown());
    EXPECT_FALSE(engine.IsInitialised());
    EXPECT_TRUE(engine.Init(nullptr, nullptr, &result)) << result;
}

TEST_F(TcpEcho, MessagesComeBackWholeAndInOrder)
{
    // 70000 is 0x11170, so the length fills three of the header's four bytes and the payload is
    // longer than 64 KiB.
    const std::string big = Pattern(70000);
    for (const std::string& m : {std::string("one"), std::string(), big})
        ASSERT_TRUE(engine.Send(h, m.data(), static_cast<int>(m.size())));
    // One eConnected and three echoes. The empty message counts as well: it must come back as an
    // eData of its own with no bytes, not be swallowed.
    const auto events = rec.WaitFor(h, 4);
    ASSERT_EQ((std::vector<int>{E::eConnected, E::eData, E::eData, E::eData}), Codes(events));
    EXPECT_EQ("one", events[1].data);
    EXPECT_EQ("", events[2].data);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 70000 bytes.
    EXPECT_TRUE(events[3].data == big);
}

TEST_F(TcpEcho, PeerAddressAndItsText)
{
    sockaddr_in address{};
    EXPECT_TRUE(engine.GetPeerAddress(h, &address));
    EXPECT_EQ(peer.Port(), ntohs(address.sin_port));
    CString text;
    EXPECT_TRUE(engine.GetPeerAddressText(h, text));
    EXPECT_STREQ("127.0.0.1", text);
    int result = -1;
    char tiny[5];
    EXPECT_FALSE(engine.GetPeerAddressText(h, tiny, sizeof tiny, &result));
    EXPECT_EQ(E::BufferTooSmall, result);
    char exact[10];
    EXPECT_TRUE(engine.GetPeerAddressText(h, exact, sizeof exact, &result));
    EXPECT_STREQ("127.0.0.1", exact);
}

TEST_F(TcpEcho, CloseEndsOnceAndTheHandleIsNeverReused)
{
    int result = -1;
    ASSERT_TRUE(engine.Close(h));
    EXPECT_FALSE(engine.Close(h, &result)) << "a second close";
    // Which result comes depends on timing: the first close may still be running, or the handle
    // may already be gone.
    EXPECT_TRUE(result == E::ShutdownInProgress || result == E::InvalidHandle) << result;
    // The events are read after the handle has gone, so a second eClosed would be in the list and
    // fail the comparison.
    ASSERT_TRUE(WaitGone(engine, h));
    const auto events = rec.For(h);
    ASSERT_EQ((std::vector<int>{E::eConnected, E::eClosed}), Codes(events));
    EXPECT_EQ(E::ClosedByLocalParty, events[1].result) << "ended by its read, which the close ends";
    EXPECT_FALSE(engine.Send(h, "x", 1, nullptr, &result));
    EXPECT_EQ(E::InvalidHandle, result);
    THandle next = 0;
    ASSERT_TRUE(engine.Connect("127.0.0.1", peer.Port(), nullptr, 0, 1, &next));
    EXPECT_NE(h, next) << "a new connection gets a new handle";
}

TEST(TcpEngine, RefusedAndInvalidRequests)
{
    Recorder rec;
    E engine;
    int result = -1;
    int error = -1;
    THandle h = 1;
    EXPECT_FALSE(engine.Connect("127.0.0.1", 1, nullptr, 0, 1, &h, nullptr, &result));
    EXPECT_EQ(E::NotInitialized, result);
    ASSERT_TRUE(engine.Init(nullptr, nullptr));

    // Connect itself succeeds here; the refusal follows as an event. The port has just been found
    // free, and the private address keeps another test from listening on it before the attempt
    // arrives.
    const THandle refused = ConnectTo(engine, rec, testing_support::FreePort(), 1, PrivateLoopback());
    auto events = rec.WaitFor(refused, 1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(E::eConnectError, events[0].event);
    EXPECT_EQ(E::ConnextExFailed, events[0].result);
    EXPECT_NE(0, events[0].error);

    struct Case
    {
        const char* host;
        int mode;
        int result;
        // An unknown mode is handed back as the error, so mode 5 gives error 5. -1 means the value
        // is not compared, as for the failed name lookup. Mode 0 is refused for connecting
        // although Listen accepts it.
        int error;
    } cases[] = {
        {"127.0.0.1", 5, E::UnknownConnectionType, 5},
        {"127.0.0.1", 0, E::UnknownConnectionType, 0},
        {"no-such-host.invalid", 1, E::GetHostNameFailed, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // Set to a non-zero value before each call, so that the 0 found afterwards must have been
        // written by the failing Connect.
        h = 1;
        EXPECT_FALSE(engine.Connect(c.host, 9, nullptr, 0, c.mode, &h, nullptr, &result, &error,
                                    &Recorder::Full, &rec));
        EXPECT_EQ(c.result, result);
        if (c.error >= 0) {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(0u, h) << "no handle, so no event can follow";
    }
    EXPECT_FALSE(engine.Close(0, &result));
    EXPECT_EQ(E::InvalidNullHandle, result);
    EXPECT_FALSE(engine.Close(123456, &result));
    EXPECT_EQ(E::InvalidHandle, result);
    // This handle has already had its last event, yet the result names the bad mode and the error
    // carries the 9, not a complaint about the handle.
    EXPECT_FALSE(engine.SetFraming(refused, 9, &result, &error));
    EXPECT_EQ(E::UnknownConnectionType, result);
    EXPECT_EQ(9, error);
    // Counts over all handles: the refused attempt's eConnectError is the one event, so none of
    // the failing calls has delivered anything.
    EXPECT_EQ(1u, rec.All().size());
}

TEST(TcpEngine, EventAndResultNamesAndTexts)
{
    // Plain numbers instead of enumerators pin the values themselves: renumbering the enum would
    // fail here. 0 and 7 lie just outside the named events and must fall back to "Unknown".
    EXPECT_STREQ("eConnectError", E::GetEventName(2));
    EXPECT_STREQ("eSendBufferNotification", E::GetEventName(6));
    EXPECT_STREQ("Unknown", E::GetEventName(7));
    EXPECT_STREQ("Unknown", E::GetEventName(0));
    EXPECT_STREQ("ConnextExFailed", E::GetResultName(20));
    EXPECT_STREQ("UnknownError", E::GetResultName(33));
    // The second argument ends up in the text where that result's text has a place for it; result
    // 32 below has none. Numbers without a text of their own, such as 31 and 40, get the generic
    // sentence with both values.
    EXPECT_STREQ("ConnectEx failed with error 10061", E::GetErrorText(20, 10061));
    EXPECT_STREQ("Max open send buffers is reached 3", E::GetErrorText(24, 3));
    EXPECT_STREQ("Unknown Error 40 with code 3", E::GetErrorText(40, 3));
    EXPECT_STREQ("Unknown Error 31 with code 3", E::GetErrorText(31, 3));
    EXPECT_STREQ("Tcp write queue overrun or too slow", E::GetErrorText(32, 0));
}

// The peer dribbles a frame byte by byte, then sends several frames in one
// segment, a keep-alive request, a 1 MiB payload and one byte too many.
TEST(TcpEngine, FramesFromTheWireDeliveredOnceAndWhole)
{
    const std::string several = Mode1("a") + Mode1("") + Mode1("bc");
    // In the script "d" dribbles the bytes, "w" writes them in one go and "x" demands them from
    // the engine. The first "x" is the keep-alive request the engine opens its stream with; the
    // peer then sends its own request (control 1) and demands the answer (control 2). The last
    // payload, 1048577, is one byte over the limit of 1 MiB.
    const std::string script = "d" + Hex(Mode1("dribbled")) + ";w" + Hex(several) +
                               ";x0000000001;w0000000001;x0000000002;big1048576;big1048577";
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, script)) << peer.Log();
    Recorder rec;
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    const THandle h = ConnectTo(engine, rec, peer.Port());
    // Seven events: eConnected, one dribbled message, three from the shared segment, the 1 MiB
    // payload and the close. The keep-alive exchange must add none, and neither may the oversized
    // payload appear as data.
    auto events = rec.WaitFor(h, 7, 20000);
    ASSERT_EQ(7u, events.size()) << peer.Log();
    EXPECT_EQ((std::vector<int>{E::eConnected, E::eData, E::eData, E::eData, E::eData, E::eData, E::eClosed}),
              Codes(events));
    EXPECT_EQ("dribbled", events[1].data);
    EXPECT_EQ("a", events[2].data);
    EXPECT_EQ("", events[3].data);
    EXPECT_EQ("bc", events[4].data);
    EXPECT_TRUE(events[5].data == Pattern(1048576)) << "keep-alive answered, then the largest payload";
    EXPECT_EQ(E::eClosed, events[6].event) << "the payload over the limit closes";
}

// Two connections of one engine: a mode-0 listener decides by the first header.
TEST(TcpEngine, ListenAcceptAndDetectTheMode)
{
    Recorder rec;
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    THandle listener = 0;
    int port = 0;
    const std::string address = PrivateLoopback();
    // Port 0 lets the system choose, and the port it chose comes back through &port for the
    // clients below.
    ASSERT_TRUE(engine.Listen(0, "cd", 2, &listener, 0, address.c_str(), &port, nullptr, nullptr,
                              &Recorder::Full, &rec));
    ASSERT_NE(0, port);
    // Client and accepted ends share this recorder, so the handler sees both sides' events.
    // Answering "ping" alone matters: the client's "pong" passes through here too, and a reply to
    // every message would bounce for ever.
    rec.onEvent = [&](CQuvAsyncSocket* e, const Event& ev) {
        if (ev.event == E::eData && ev.data == "ping")
            e->Send(ev.handle, "pong", 4);
    };
    // This client's first header is 00 00 00 04, a real length, which selects mode 2. The mode-1
    // client below opens with the empty header of its keep-alive request, which selects mode 1.
    const THandle length = ConnectTo(engine, rec, port, 2, address);
    const THandle control = ConnectTo(engine, rec, port, 1, address);
    // A connection can send from its eConnected on: its keep-alive request
    // opens the mode-1 stream, and that is what the listener detects.
    ASSERT_TRUE(rec.WaitEvent(length, E::eConnected));
    ASSERT_TRUE(rec.WaitEvent(control, E::eConnected));
    ASSERT_TRUE(engine.Send(length, "ping", 4));
    ASSERT_TRUE(engine.Send(control, "ping", 4));
    auto a = rec.WaitFor(length, 2);
    auto b = rec.WaitFor(control, 2);
    ASSERT_EQ(2u, a.size());
    ASSERT_EQ(2u, b.size());
    EXPECT_EQ("pong", a[1].data) << "mode 2 both ways";
    EXPECT_EQ("pong", b[1].data) << "mode 1 both ways";

    int result = 0;
    ASSERT_TRUE(engine.StopListen(listener, &result));
    ASSERT_TRUE(rec.WaitEvent(listener, E::eListenStopped));
    // The listener's private address keeps the freed port from being taken by a parallel test, so
    // the failure shows that the listener has gone.
    const THandle late = ConnectTo(engine, rec, port, 1, address);
    ASSERT_TRUE(rec.WaitEvent(late, E::eConnectError)) << "nothing listens any more";
    ASSERT_TRUE(engine.Send(length, "ping", 4));
    EXPECT_EQ(3u, rec.WaitFor(length, 3).size()) << "accepted connections outlive the listener";
}

// Under Wine a write queued on a connecting socket would reach the peer before
// the mode-1 keep-alive request and make a mode-0 listener pick mode 2.
TEST(TcpEngine, SendBeforeConnectedIsRefusedAndTheAttemptStays)
{
    HostPeer stuck;
    ASSERT_TRUE(StartPeer(stuck, "noaccept")) << stuck.Log();
    // Closing an attempt ends it through its failing ConnectEx, or at once
    // where no operation is out.
    const struct
    {
        bool connectThread;
        int end;
    } cases[] = {{false, E::eConnectError}, {true, E::eClosed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectThread ? "connect thread" : "ConnectEx");
        // The switch is static and shared by all engines, so it is set just around Init. This
        // engine keeps the chosen way for its later connects, and engines created afterwards are
        // not affected.
        E::ForceConnectThreadMode(c.connectThread);
        Recorder rec;
        E engine;
        ASSERT_TRUE(engine.Init(nullptr, nullptr));
        E::ForceConnectThreadMode(false);
        // The peer's backlog takes a connection or two; the others stay pending.
        std::vector<THandle> attempts;
        for (int i = 0; i < 4; ++i)
            attempts.push_back(ConnectTo(engine, rec, stuck.Port()));
        int pending = 0;
        for (THandle h : attempts) {
            int result = -1;
            int error = -1;
            // Sorts the attempts: a send that works means the backlog took the connection, and an
            // error other than WSAENOTCONN means it has already ended. What remains is an attempt
            // still pending.
            if (engine.Send(h, "early", 5, nullptr, &result, &error))
                continue; // this one stands
            if (error != WSAENOTCONN)
                continue; // refused for another reason: it ended meanwhile
            ++pending;
            EXPECT_EQ(E::WSASendFailed, result);
            ASSERT_TRUE(engine.Close(h));
            ASSERT_TRUE(WaitGone(engine, h));
            const auto events = rec.For(h);
            // Its connect may have completed between the Send and the Close.
            ASSERT_FALSE(events.empty());
            // Such an attempt turned into a connection, so the single-event check below does not
            // fit it.
            if (events.front().event == E::eConnected)
                continue;
            // Exactly one event shows that the refused Send did not end the attempt itself;
            // otherwise an earlier ending would stand in the list or Close would have failed.
            EXPECT_EQ((std::vector<int>{c.end}), Codes(events)) << "ended by Close only";
        }
        // Without this the test would pass even if each attempt had connected and the refusal had
        // never been tried.
        EXPECT_GE(pending, 1) << "the peer accepts nothing beyond its backlog";
    }
}

TEST(TcpEngine, CloseInsideConnectedEndsAfterTheCallBack)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    Recorder rec;
    E engine;
    // Closes from within the engine's own callback. The call must succeed there, and eClosed must
    // follow as a separate event. It uses ev.handle because eConnected may arrive before ConnectTo
    // has returned the handle.
    rec.onEvent = [](CQuvAsyncSocket* e, const Event& ev) {
        if (ev.event == E::eConnected) {
            int result = -1;
            EXPECT_TRUE(e->Close(ev.handle, &result));
        }
    };
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    const THandle h = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(WaitGone(engine, h));
    const auto events = rec.For(h);
    ASSERT_EQ((std::vector<int>{E::eConnected, E::eClosed}), Codes(events));
    EXPECT_EQ(E::ClosedByLocalParty, events[1].result);
}

TEST_F(TcpEcho, GracefulDisconnect)
{
    int result = -1;
    // Either side may see the end first, so the result varies, but there must still be a single
    // eClosed.
    ASSERT_TRUE(engine.Disconnect(h, &result)) << result;
    ASSERT_TRUE(WaitGone(engine, h));
    const auto events = rec.For(h);
    ASSERT_EQ((std::vector<int>{E::eConnected, E::eClosed}), Codes(events));
    // The disconnect's completion, or the peer's close seen first by the read.
    EXPECT_TRUE(events[1].result == E::ClosedByLocalParty ||
                events[1].result == E::ClosedByLocalOrRemoteParty)
        << events[1].data;
}

// Shutdown ends every kind of connection, each with exactly one last event.
TEST(TcpEngine, ShutdownWithOpenListeningAndConnecting)
{
    HostPeer echo;
    HostPeer stuck;
    ASSERT_TRUE(StartPeer(echo, "echo")) << echo.Log();
    ASSERT_TRUE(StartPeer(stuck, "noaccept")) << stuck.Log();
    for (bool connectThread : {false, true}) {
        SCOPED_TRACE(connectThread ? "connect thread" : "ConnectEx");
        E::ForceConnectThreadMode(connectThread);
        Recorder rec;
        E engine;
        ASSERT_TRUE(engine.Init(nullptr, nullptr));
        E::ForceConnectThreadMode(false);
        const THandle open = ConnectTo(engine, rec, echo.Port());
        ASSERT_TRUE(rec.WaitEvent(open, E::eConnected));
        ASSERT_TRUE(engine.Send(open, "hi", 2));
        ASSERT_TRUE(rec.WaitEvent(open, E::eData));
        THandle listener = 0;
        ASSERT_TRUE(engine.Listen(0, nullptr, 0, &listener, 1, "127.0.0.1", nullptr, nullptr, nullptr,
                                  &Recorder::Full, &rec));
        std::vector<THandle> pending;
        // Six attempts overfill the backlog, so some stand as connections while others are pending
        // when Shutdown comes. That is why eClosed and eConnectError are both accepted below.
        for (int i = 0; i < 6; ++i)
            pending.push_back(ConnectTo(engine, rec, stuck.Port()));
        // The events are read right after this call without waiting, so the test holds Shutdown to
        // having delivered each last event before it returns.
        ASSERT_TRUE(engine.Shutdown());
        EXPECT_EQ(E::eClosed, rec.For(open).back().event);
        EXPECT_EQ((std::vector<int>{E::eListenStopped}), Codes(rec.For(listener)));
        for (THandle h : pending) {
            const auto events = rec.For(h);
            ASSERT_FALSE(events.empty());
            const int last = events.back().event;
            EXPECT_TRUE(last == E::eConnectError || last == E::eClosed) << last;
            // Counts endings only, because an attempt taken by the backlog has an eConnected in
            // front of its eClosed.
            EXPECT_EQ(1, std::count_if(events.begin(), events.end(), [](const Event& e) {
                          return e.event == E::eConnectError || e.event == E::eClosed;
                      }));
        }
        ASSERT_TRUE(engine.Init(nullptr, nullptr)) << "the engine starts again";
    }
}

TEST(TcpEngine, ConnectThreadModeConnectsAndRefuses)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    E::ForceConnectThreadMode(true);
    Recorder rec;
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    E::ForceConnectThreadMode(false);
    const THandle h = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
    ASSERT_TRUE(engine.Send(h, "thread", 6));
    const auto events = rec.WaitFor(h, 2);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("thread", events[1].data);
    const THandle refused = ConnectTo(engine, rec, testing_support::FreePort());
    const auto failed = rec.WaitFor(refused, 1);
    ASSERT_EQ(1u, failed.size());
    EXPECT_EQ(E::eConnectError, failed[0].event);
    // The connect thread reports a refusal with the same result as the ConnectEx path, so callers
    // need not know which one was used.
    EXPECT_EQ(E::ConnextExFailed, failed[0].result);
}
