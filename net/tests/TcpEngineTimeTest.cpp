// The TCP engine's keep-alive watchdog and write pacing on the engine's own
// clock, moved on by the test: the default 10 s interval and the pacing's
// seconds take no wall-clock time.
#include "net/tests/TcpTestSupport.h"

#include <algorithm>

using namespace tcp_test;
using testing_support::HostPeer;
using E = CQuvAsyncSocket;

namespace {

THandle ConnectTo(E& engine, Recorder& rec, int port)
{
    THandle h = 0;
    int result = -1;
    EXPECT_TRUE(engine.Connect("127.0.0.1", port, nullptr, 0, 1, &h, nullptr, &result, nullptr,
                               &Recorder::Full, &rec))
        << result;
    return h;
}

// A message through the echo peer and back: what the peer sent before its
// echo (a keep-alive answer) has been read by then.
void RoundTrip(E& engine, Recorder& rec, THandle h, const std::string& text)
{
    const size_t before = rec.For(h).size();
    ASSERT_TRUE(engine.Send(h, text.data(), static_cast<int>(text.size())));
    const auto events = rec.WaitFor(h, before + 1);
    ASSERT_EQ(before + 1, events.size());
    EXPECT_EQ(text, events.back().data);
}

size_t Notifications(const std::vector<Event>& events, THandle h)
{
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
        return e.handle == h && e.event == E::eSendBufferNotification;
    }));
}

} // namespace

TEST(TcpEngineTime, WatchdogClosesASilentPeerAtTheSecondTick)
{
    HostPeer silent;
    HostPeer answering;
    ASSERT_TRUE(StartPeer(silent, "silent")) << silent.Log();
    ASSERT_TRUE(StartPeer(answering, "echo")) << answering.Log();
    FakeClock clock;
    Recorder rec;
    E engine;
    engine.SetClock(&FakeClock::Read, &clock);
    ASSERT_TRUE(engine.Init(nullptr, nullptr)); // the default interval of 10 s
    const THandle quiet = ConnectTo(engine, rec, silent.Port());
    const THandle alive = ConnectTo(engine, rec, answering.Port());
    ASSERT_TRUE(rec.WaitEvent(quiet, E::eConnected));
    ASSERT_TRUE(rec.WaitEvent(alive, E::eConnected));
    // eConnected goes out before the connect's completion arms the keep-alive
    // timer; a message read back shows that completion over (the read path
    // waits for the connection lock it holds meanwhile).
    RoundTrip(engine, rec, quiet, "armed");
    RoundTrip(engine, rec, alive, "armed");

    // First tick: a request to each.
    clock.Advance(E::kDefaultKeepAliveMs);
    engine.RunDueTimers();
    RoundTrip(engine, rec, alive, "one");
    RoundTrip(engine, rec, quiet, "data is no answer");
    EXPECT_EQ(3u, rec.For(quiet).size()) << "one interval unanswered is not yet too long";

    // Second tick: the silent peer's request is still unanswered.
    clock.Advance(E::kDefaultKeepAliveMs);
    engine.RunDueTimers();
    ASSERT_TRUE(WaitGone(engine, quiet));
    const auto events = rec.For(quiet);
    ASSERT_EQ((std::vector<int>{E::eConnected, E::eData, E::eData, E::eClosed}), Codes(events));
    EXPECT_EQ(E::EndByWatchdog, events.back().result) << events.back().data;

    for (int tick = 0; tick < 3; ++tick) {
        RoundTrip(engine, rec, alive, "still here");
        clock.Advance(E::kDefaultKeepAliveMs);
        engine.RunDueTimers();
    }
    RoundTrip(engine, rec, alive, "last");
    for (const Event& e : rec.For(alive))
        EXPECT_NE(E::eClosed, e.event) << "an answering peer stays";
}

TEST(TcpEngineTime, PacingRefusesAnOverrunConnectionUntilThePeerDrains)
{
    HoldingPeer peer;
    FakeClock clock;
    Recorder rec;
    E engine;
    engine.SetClock(&FakeClock::Read, &clock);
    ASSERT_TRUE(engine.Init(nullptr, nullptr, 0, 1, -1, true));
    const THandle h = ConnectTo(engine, rec, peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(rec.WaitEvent(h, E::eConnected));

    // Far more than the peer takes in: this write stays out.
    const std::string big(1 << 20, 'b');
    int tag = 1;
    ASSERT_TRUE(engine.Send(h, big.data(), static_cast<int>(big.size()), &tag));
    int result = -1;
    clock.Advance(1501); // the oldest write out for longer than 1.5 s: slow
    tag = 2;
    ASSERT_TRUE(engine.Send(h, "s", 1, &tag, &result)) << result;
    clock.Advance(2000); // slow for 2 s, not more
    tag = 3;
    ASSERT_TRUE(engine.Send(h, "t", 1, &tag, &result)) << result;
    clock.Advance(1);
    EXPECT_FALSE(engine.Send(h, "u", 1, nullptr, &result));
    EXPECT_EQ(E::TcpWriteQueueOverrun, result);
    EXPECT_EQ(0u, Notifications(rec.All(), h)) << "nothing came back while the peer held";

    // The peer drains: the completions take the connection out of overrun.
    peer.Drain();
    ASSERT_TRUE(rec.WaitUntil([&](const std::vector<Event>& all) { return Notifications(all, h) == 3; }));
    EXPECT_TRUE(engine.Send(h, "v", 1, nullptr, &result)) << result;
    const auto events = rec.For(h);
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(std::to_string(big.size() + 5), events[1].data) << "bytes of the whole frame";
    EXPECT_EQ((std::vector<int>{1, 2, 3}), (std::vector<int>{events[1].tag, events[2].tag, events[3].tag}));
}
