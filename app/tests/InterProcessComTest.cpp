/*
 * Runs an inter-process channel against a real second process, app_ipc_peer.exe, which sends each
 * message back with "echo:" in front and ends on "bye". Channel events go through OnChannel into a
 * TInbox, where the test thread waits for a total number of them. The inbox is never emptied, so
 * the expected counts and indexes keep growing through the first test. The second test holds both
 * ends of a channel and lets a third opener fail.
 */
#include "app/InterProcessCom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SystemHelpers.h"

namespace {

struct TInbox
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;

    // Waits until at least count events have come in since the start, not count new ones; false
    // means the time ran out. The predicate also covers events that arrived before the call.
    bool WaitFor(size_t count, int seconds = 20)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return events.size() >= count; });
    }
};

// Runs while the test thread is blocked in WaitFor, so the list is changed only under the lock.
// Arrival and departure are stored as marker texts in the same list, which lets the test check
// their order relative to the messages.
void OnChannel(void* user, int code, const uint8_t* data, uint32_t length)
{
    auto* inbox = static_cast<TInbox*>(user);
    std::lock_guard<std::mutex> hold(inbox->lock);
    if (code == CInterProcessCom::OtherArrived)
        inbox->events.push_back("<arrived>");
    else if (code == CInterProcessCom::OtherLeft)
        inbox->events.push_back("<left>");
    else
        inbox->events.emplace_back(reinterpret_cast<const char*>(data), length);
    inbox->changed.notify_all();
}

// Starts the echo process on the given channel. The caller owns the returned process handle and
// must close it; a failed start gives null. The quotes keep a program path with blanks in one
// piece.
HANDLE StartPeer(const char* channel)
{
    CString line = "\"" + GetExecutableDirectory() + "app_ipc_peer.exe\" " + channel;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

} // namespace

TEST(InterProcessCom, RoundTripsWithAnotherProcess)
{
    // Declared before the channel so that it is destroyed after it: a failed ASSERT returns early,
    // and the callback still holds this address until the channel is gone.
    TInbox inbox;
    CInterProcessCom channel;
    uint32_t size = 256;
    ASSERT_TRUE(channel.Open("BrivoraTestChannel", size, &OnChannel, &inbox));
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(channel.GetState(), 1);
    EXPECT_FALSE(channel.Send("early", 5)); // nobody there yet

    HANDLE peer = StartPeer("BrivoraTestChannel");
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_EQ(inbox.events[0], "<arrived>");

    // A burst faster than the other side reads: queued, delivered in order.
    for (int i = 0; i < 30; ++i) {
        const std::string text = "message " + std::to_string(i);
        ASSERT_TRUE(channel.Send(text.data(), static_cast<uint32_t>(text.size())));
    }
    // The largest message that fits, answered with one that fits exactly.
    const std::string big(251, 'x');
    // The echo adds five characters: 251 + 5 = 256, exactly the pool size.
    EXPECT_TRUE(channel.Send(big.data(), 251));
    EXPECT_FALSE(channel.Send(std::string(257, 'y').data(), 257)); // longer than the pool
    // One arrival, 30 echoes and the big echo make 32 events.
    ASSERT_TRUE(inbox.WaitFor(32)) << inbox.events.size();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(inbox.events[1 + i], "echo:message " + std::to_string(i));
    EXPECT_EQ(inbox.events[31], "echo:" + big);

    // The other side closes: its departure arrives and it ends well.
    ASSERT_TRUE(channel.Send("bye", 3));
    ASSERT_TRUE(inbox.WaitFor(33));
    EXPECT_EQ(inbox.events[32], "<left>");
    // The peer returns 0 only when it received "bye"; a failed open gives 1 and a timeout 3.
    EXPECT_EQ(WaitForSingleObject(peer, 20000), DWORD(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(peer, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(peer);
    EXPECT_EQ(channel.GetState(), 1);
    EXPECT_FALSE(channel.Send("x", 1));

    // A peer that dies without closing counts as gone too.
    peer = StartPeer("BrivoraTestChannel");
    ASSERT_TRUE(inbox.WaitFor(34));
    EXPECT_EQ(inbox.events[33], "<arrived>");
    // Ends the process without letting it run its own Close, so the departure has to be noticed
    // from this side.
    TerminateProcess(peer, 9);
    CloseHandle(peer);
    ASSERT_TRUE(inbox.WaitFor(35));
    EXPECT_EQ(inbox.events[34], "<left>");
    channel.Close();
    EXPECT_EQ(channel.GetState(), 0);
}

TEST(InterProcessCom, AThirdOpenerFindsBothSidesTaken)
{
    CInterProcessCom first;
    uint32_t size = 128;
    ASSERT_TRUE(first.Open("BrivoraThirdChannel", size, nullptr, nullptr));
    HANDLE peer = StartPeer("BrivoraThirdChannel"); // takes the other side
    ASSERT_NE(peer, nullptr);
    // State 2 means the other side is present; the wait gives it up to 200 * 50 ms = 10 seconds.
    for (int i = 0; i < 200 && first.GetState() != 2; ++i)
        Sleep(50);
    ASSERT_EQ(first.GetState(), 2);
    // Joined before "bye" is sent, so both sides are still taken while the third one tries.
    std::thread([] {
        CInterProcessCom third;
        uint32_t other = 512;
        EXPECT_FALSE(third.Open("BrivoraThirdChannel", other, nullptr, nullptr));
        EXPECT_EQ(other, 128u); // the pool's own size was adopted
    }).join();
    first.Send("bye", 3);
    EXPECT_EQ(WaitForSingleObject(peer, 20000), DWORD(WAIT_OBJECT_0));
    CloseHandle(peer);
}
