// The TCP engine's refusals and rarer paths: the write limit, send-buffer
// notifications, the connect thread's slots, StopListen and Disconnect misused,
// the accept slots refilled, an engine without call-backs, the bounded
// Shutdown and the trace of connection states.
#include "foundation/QuvBase.h"
#include "net/tests/TcpTestSupport.h"

#include <algorithm>
#include <future>

using namespace tcp_test;
using testing_support::HostPeer;
using E = CQuvAsyncSocket;

namespace {

// Only starts the attempt; callers wait for eConnected before they rely on the connection. A
// refusal is recorded as a failure but does not stop the caller. The engine is given the
// recorder's address, so the tests declare the recorder before the engine and it is destroyed
// after it.
THandle ConnectTo(E& engine, Recorder& rec, int port, int mode = 1)
{
    THandle h = 0;
    int result = -1;
    int error = -1;
    EXPECT_TRUE(engine.Connect("127.0.0.1", port, nullptr, 0, mode, &h, nullptr, &result, &error,
                               &Recorder::Full, &rec))
        << result << " " << error;
    return h;
}

// Counts for one handle only, since a recorder collects the events of every connection that was
// given to it.
size_t Notifications(const std::vector<Event>& events, THandle h)
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
        return e.handle == h && e.event == E::eSendBufferNotification;
    }));
}

} // namespace

// A limit of 3: a write is taken while 3 are out, refused with 24 while 4 are.
TEST(TcpEngineErrors, WriteLimitAtTheLimitAndOnePast)
{
    HoldingPeer peer;
    Recorder rec;
    E engine;
    // One worker, a limit of 3 open writes, and send-buffer notifications switched on; the
    // notifications later show when the writes have completed.
    ASSERT_TRUE(engine.Init(nullptr, nullptr, 0, 1, 3, true));
    const THandle h = ConnectTo(engine, rec, peer.Port(), 2);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
    const std::string big(1 << 20, 'b'); // stays out while the peer holds
    int result = -1;
    int error = -1;
    // The limit is compared with the writes already out, not counting the new one: write 4 finds 3
    // out and is taken, so four are out when the fifth is tried and refused.
    for (int tag = 1; tag <= 4; ++tag) {
        const std::string& data = tag == 1 ? big : std::string("w");
        ASSERT_TRUE(engine.Send(h, data.data(), static_cast<int>(data.size()), &tag, &result, &error))
            << "write " << tag << ": " << result;
    }
    EXPECT_FALSE(engine.Send(h, "x", 1, nullptr, &result, &error));
    EXPECT_EQ(E::MaxOpenSendBuffer, result);
    EXPECT_EQ(3, error) << "the limit";
    // The single event is eConnected: no notification has come yet, so all four writes are still
    // out, and the refusal has raised no event of its own.
    EXPECT_EQ(1u, rec.For(h).size()) << "a refused write leaves the connection open";

    // Once the peer reads, each of the four tagged writes reports back. Waiting for all four makes
    // sure that the next Send is tried with the earlier writes completed, and so is under the
    // limit again.
    peer.Drain();
    ASSERT_TRUE(rec.WaitUntil([&](const std::vector<Event>& all) { return Notifications(all, h) == 4; }));
    EXPECT_TRUE(engine.Send(h, "y", 1, nullptr, &result)) << result;
}

TEST(TcpEngineErrors, SendBufferNotificationsForTaggedWritesOnly)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    // The same traffic runs twice against one peer, each time with a new engine and recorder, so
    // that events of the first pass cannot be counted in the second.
    for (bool notifications : {true, false}) {
        SCOPED_TRACE(notifications ? "on" : "off");
        Recorder rec;
        E engine;
        // One worker: completions come in the order the writes went out.
        ASSERT_TRUE(engine.Init(nullptr, nullptr, 0, 1, -1, notifications));
        const THandle h = ConnectTo(engine, rec, peer.Port());
        ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
        ASSERT_TRUE(engine.Send(h, "untagged", 8));
        const int tag = 0x7EADBEEF;
        ASSERT_TRUE(engine.Send(h, "tagged", 6, &tag));
        ASSERT_TRUE(rec.WaitUntil([&](const std::vector<Event>& all) {
            return std::count_if(all.begin(), all.end(),
                                 [&](const Event& e) { return e.handle == h && e.event == E::eData; }) == 2;
        })) << "both echoed";
        // The events are read only after the connection is gone. A late notification would then
        // already be recorded, which gives the empty list in the "off" pass its meaning.
        ASSERT_TRUE(engine.Close(h));
        ASSERT_TRUE(WaitGone(engine, h));
        std::vector<Event> sent;
        for (const Event& e : rec.For(h))
            if (e.event == E::eSendBufferNotification)
                sent.push_back(e);
        if (!notifications) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(tag, sent[0].tag);
        EXPECT_EQ("11", sent[0].data) << "the frame's bytes: 6 and its 5-byte header";
    }
}

// Connect-thread mode: 20 attempts may be under way; the 21st is refused with
// 18 and the slot count, until one of them has ended.
TEST(TcpEngineErrors, ConnectThreadSlotsRunOut)
{
    HostPeer stuck;
    ASSERT_TRUE(StartPeer(stuck, "noaccept")) << stuck.Log();
    // The switch is static and so not tied to one engine. It is on only around this Init and is
    // put back at once, so that engines made later are not affected; this engine keeps the mode it
    // was started with.
    E::ForceConnectThreadMode(true);
    Recorder rec;
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    E::ForceConnectThreadMode(false);
    // The peer's backlog lets a connection or two through, which frees their
    // slots; the rest stay pending.
    std::vector<THandle> attempts;
    int result = -1;
    int error = -1;
    bool refused = false;
    // Attempts that get through free their slots, so the refusal may come later than the 21st
    // call. The loop allows 60 attempts and stops at the first refusal, whose result and error are
    // checked below.
    for (int i = 0; i < 3 * E::kConnectSlots && !refused; ++i) {
        THandle h = 0;
        if (engine.Connect("127.0.0.1", stuck.Port(), nullptr, 0, 1, &h, nullptr, &result, &error,
                           &Recorder::Full, &rec))
            attempts.push_back(h);
        else
            refused = true;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(E::MaxOpenConnectsReached, result);
    EXPECT_EQ(E::kConnectSlots, error);
    EXPECT_GE(attempts.size(), static_cast<size_t>(E::kConnectSlots));

    // An attempt without any event has neither connected nor failed, so it still holds a slot.
    // Closing one that had already connected would free nothing and prove nothing.
    THandle pending = 0;
    for (THandle h : attempts)
        if (rec.For(h).empty())
            pending = h;
    ASSERT_NE(0u, pending);
    ASSERT_TRUE(engine.Close(pending));
    // The handle has to be gone before the next Connect, otherwise the attempt being closed could
    // still occupy its slot and the call could be refused again.
    ASSERT_TRUE(WaitGone(engine, pending));
    THandle again = 0;
    EXPECT_TRUE(engine.Connect("127.0.0.1", stuck.Port(), nullptr, 0, 1, &again, nullptr, &result))
        << "a slot is free again: " << result;
}

TEST(TcpEngineErrors, StopListenOnlyStopsAListener)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    Recorder rec;
    E engine;
    int result = -1;
    int error = -1;
    // Before Init the engine's own state is reported, whatever the handle; 5 was never given out.
    EXPECT_FALSE(engine.StopListen(5, &result));
    EXPECT_EQ(E::NotInitialized, result);
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    const THandle outgoing = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(rec.WaitEvent(outgoing, E::eConnected));
    EXPECT_FALSE(engine.StopListen(outgoing, &result, &error));
    EXPECT_EQ(E::NoListenSocketActive, result);
    EXPECT_EQ(peer.Port(), error) << "the connection's port";
    EXPECT_FALSE(engine.StopListen(0, &result));
    EXPECT_EQ(E::InvalidNullHandle, result);

    THandle listener = 0;
    ASSERT_TRUE(engine.Listen(0, nullptr, 0, &listener, 1, "127.0.0.1", nullptr, nullptr, nullptr,
                              &Recorder::Full, &rec));
    ASSERT_TRUE(engine.StopListen(listener, &result));
    EXPECT_FALSE(engine.StopListen(listener, &result)) << "a second stop";
    // The second call races with the listener's end. Depending on how far that has got, the
    // listener is still stopping, no longer listening or already gone, so three results are right.
    EXPECT_TRUE(result == E::ShutdownInProgress || result == E::NoListenSocketActive ||
                result == E::InvalidHandle)
        << result;
    ASSERT_TRUE(WaitGone(engine, listener));
    const auto events = rec.For(listener);
    // The whole list is compared: the listener reports its stop exactly once, and the refused
    // second stop adds no event.
    ASSERT_EQ((std::vector<int>{E::eListenStopped}), Codes(events));
    EXPECT_EQ(E::NoMoreAcceptsPosted, events[0].result) << "the posted accepts failed";
    EXPECT_EQ(1u, rec.For(outgoing).size()) << "the other connection goes on";
}

// While the engine's only worker is held in the owner's call-back, the first
// Disconnect's completion cannot be taken: a second Disconnect meets it.
TEST(TcpEngineErrors, RepeatedDisconnect)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Recorder rec;
    rec.onEvent = [&](CQuvAsyncSocket*, const Event& e) {
        // Only the echo of "hold" blocks the worker. The promise can be set only once, a second
        // set_value would throw, so the test sends that text a single time.
        if (e.event == E::eData && e.data == "hold") {
            entered.set_value();
            released.wait();
        }
    };
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr, 0, 1, -1, false));
    const THandle h = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
    ASSERT_TRUE(engine.Send(h, "hold", 4));
    // Disconnect must not be called before the worker is known to be held, or the first completion
    // could be taken before the second call. The 10 s bound turns a lost echo into a failure
    // instead of a hang.
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(10)));

    int result = -1;
    ASSERT_TRUE(engine.Disconnect(h, &result)) << result;
    EXPECT_FALSE(engine.Disconnect(h, &result));
    EXPECT_EQ(E::CloseAlreadyInProgress, result);
    // Frees the worker to take the completion. From here the answer for the same handle changes
    // from CloseAlreadyInProgress to InvalidHandle, because the connection no longer exists.
    release.set_value();
    ASSERT_TRUE(WaitGone(engine, h));
    EXPECT_EQ(E::eClosed, rec.For(h).back().event);
    EXPECT_FALSE(engine.Disconnect(h, &result));
    EXPECT_EQ(E::InvalidHandle, result);
    EXPECT_FALSE(engine.Disconnect(0, &result));
    EXPECT_EQ(E::InvalidNullHandle, result);
}

// A listener posts 15 accepts and refills its slots as they are used: many
// more connections than that are accepted one after the other.
TEST(TcpEngineErrors, AcceptSlotsAreRefilled)
{
    Recorder rec;
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    THandle listener = 0;
    int port = 0;
    ASSERT_TRUE(engine.Listen(0, nullptr, 0, &listener, 1, "127.0.0.1", &port, nullptr, nullptr,
                              &Recorder::Full, &rec));
    // With 15 slots this makes 45 connections. Each client is connected before the next one
    // starts, so the listener gets through them only if used slots are posted again.
    const int count = 3 * E::kAcceptSlots;
    std::vector<THandle> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(ConnectTo(engine, rec, port));
        ASSERT_TRUE(rec.WaitEvent(clients.back(), E::eConnected)) << "client " << i;
    }
    // Both ends report to the same recorder. An eConnected whose handle is not among the clients'
    // must be the accepted end, so the client list has to be complete before this is used.
    auto accepted = [&](const std::vector<Event>& all) {
        return std::count_if(all.begin(), all.end(), [&](const Event& e) {
            return e.event == E::eConnected &&
                   std::find(clients.begin(), clients.end(), e.handle) == clients.end();
        });
    };
    ASSERT_TRUE(rec.WaitUntil([&](const std::vector<Event>& all) { return accepted(all) == count; }))
        << accepted(rec.All());
    EXPECT_TRUE(rec.For(listener).empty()) << "the listener goes on";
}

// With no call-back anywhere the engine still runs and ends its connections.
TEST(TcpEngineErrors, EngineWithoutCallBacks)
{
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    THandle listener = 0;
    int port = 0;
    ASSERT_TRUE(engine.Listen(0, nullptr, 0, &listener, 0, "127.0.0.1", &port));
    THandle h = 0;
    ASSERT_TRUE(engine.Connect("127.0.0.1", port, "data", 4, 1, &h));
    int result = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No call-back announces the connection, so Send itself is polled. WSASendFailed is taken as
    // "not connected yet" and tried again every 5 ms for up to 10 s; any other failure ends the
    // loop at once and shows in the check below.
    while (!engine.Send(h, "x", 1, nullptr, &result) && result == E::WSASendFailed &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(E::NoError, result) << "connected";
    ASSERT_TRUE(engine.Close(h));
    ASSERT_TRUE(WaitGone(engine, h));
    ASSERT_TRUE(engine.StopListen(listener));
    ASSERT_TRUE(WaitGone(engine, listener));
    EXPECT_TRUE(engine.Shutdown());
}

// An owner held in its call-back keeps its connection from draining: Shutdown
// gives up after its bound and says so, and succeeds once the owner returns.
TEST(TcpEngineErrors, ShutdownWaitsForTheDrainWithABound)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Recorder rec;
    // Any data blocks here, but the test sends one message and so gets one echo; a second would
    // set the promise twice, which throws.
    rec.onEvent = [&](CQuvAsyncSocket*, const Event& e) {
        if (e.event == E::eData) {
            entered.set_value();
            released.wait();
        }
    };
    E engine;
    ASSERT_TRUE(engine.Init(nullptr, nullptr));
    const THandle h = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
    ASSERT_TRUE(engine.Send(h, "hold", 4));
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(10)));

    // The connection cannot drain while its call-back is held, so this call has to fail. The
    // engine is left stopping, not running: new connections are refused, and a later Shutdown can
    // finish the work.
    EXPECT_FALSE(engine.Shutdown(200));
    EXPECT_TRUE(engine.IsStopping());
    int result = -1;
    THandle other = 0;
    EXPECT_FALSE(engine.Connect("127.0.0.1", peer.Port(), nullptr, 0, 1, &other, nullptr, &result));
    EXPECT_EQ(E::ShutdownInProgress, result);
    release.set_value();
    EXPECT_TRUE(engine.Shutdown());
    // Turns false only with the Shutdown that succeeded; the failed one left the engine stopping.
    EXPECT_FALSE(engine.IsInitialised());
    EXPECT_EQ(E::eClosed, rec.For(h).back().event);
}

namespace {

// The call-back runs on whichever thread writes a trace line, so the list is guarded both when it
// is filled and when it is read.
std::mutex g_traceLock;
std::vector<std::string> g_traceLines;

void CaptureTrace(CQuvBase*, const char*, int, int, const char* text)
{
    std::scoped_lock lock(g_traceLock);
    g_traceLines.emplace_back(text ? text : "");
}

} // namespace

TEST(TcpEngineErrors, StateChangesAreTraced)
{
    HostPeer peer;
    ASSERT_TRUE(StartPeer(peer, "echo")) << peer.Log();
    SetQuvTraceCallback(&CaptureTrace);
    THandle h = 0;
    {
        // The order of declaration matters: the engine holds the trace object's address and is
        // destroyed before it. Both are gone before the call-back is removed.
        CQuvBase trace("tcp");
        trace.SetTrace(true);
        Recorder rec;
        E engine;
        engine.SetTrace(&trace);
        ASSERT_TRUE(engine.Init(nullptr, nullptr));
        h = ConnectTo(engine, rec, peer.Port());
        ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));
        ASSERT_TRUE(engine.Close(h));
        ASSERT_TRUE(WaitGone(engine, h));
    }
    SetQuvTraceCallback(nullptr);
    // The closing bracket is part of the prefix, so handle 1 does not match lines of handle 12.
    // With handle 7, "[TCP 7] Open -> Closing" is kept as "Open -> Closing".
    const std::string prefix = "[TCP " + std::to_string(h) + "] ";
    std::vector<std::string> mine;
    {
        std::scoped_lock lock(g_traceLock);
        for (const auto& line : g_traceLines)
            if (line.rfind(prefix, 0) == 0)
                mine.push_back(line.substr(prefix.size()));
    }
    // Closed with its read out: the read's end ends it.
    EXPECT_EQ((std::vector<std::string>{"Connecting -> Open", "Open -> Closing", "Closing -> Ended"}), mine);
}
