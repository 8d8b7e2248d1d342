/*
 * Joins call machines into a conference and takes them out again, with a host double that writes
 * down the engine work in order. The tests compare whole sequences, because the order in which a
 * call leaves its own engine and enters the shared one is what matters. Membership shows on the
 * machine itself, through its conference pointer and stream number. Frames are routed by party
 * number, while the media counter stays with the call.
 */
#include "calls/Conference.h"

#include "calls/CallMachine.h"
#include "calls/tests/CallHostRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The two flags make engine set-up or joining fail. Party numbers start at 100 so that they cannot
// be mistaken for the small call ids in the log.
struct Host : IConferenceHost
{
    int locks = 0;
    bool initOk = true;
    bool addOk = true;
    int32_t nextParty = 100;
    Strings done;
    Strings traces;

    static std::string Id(CCallMachine& call) { return std::to_string(call.m_callId); }
    // Counts depth and blocks nobody; a count back at 0 proves that locks and unlocks were paired.
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    void Trace(const CString& line) override { traces.push_back(static_cast<const char*>(line)); }
    bool InitConference(CCallMachine& first) override
    {
        done.push_back("init " + Id(first));
        return initOk;
    }
    bool ConferenceAdd(CCallMachine& call, int32_t& party) override
    {
        if (!addOk)
            return false;
        party = nextParty++;
        done.push_back("add " + Id(call) + " as " + std::to_string(party));
        return true;
    }
    void ConferenceActivate(int32_t) override {}
    void ConferenceRemove(int32_t party) override { done.push_back("remove " + std::to_string(party)); }
    void ConferenceWriteFrame(int32_t party, const uint8_t*, uint32_t, uint16_t sequence) override
    {
        done.push_back("write " + std::to_string(party) + " " + std::to_string(sequence));
    }
    void StopConference() override { done.push_back("stop"); }
    void SetLocalHold(CCallMachine& call, bool hold, bool) override
    {
        done.push_back((hold ? "hold " : "resume ") + Id(call));
    }
    void StopOwnEngine(CCallMachine& call) override { done.push_back("own stop " + Id(call)); }
    void StartVoicePath(CCallMachine& call) override { done.push_back("own start " + Id(call)); }
    void SendMediaFrame(CCallMachine& call, uint32_t counter, const uint8_t*, uint32_t) override
    {
        done.push_back("send " + Id(call) + " #" + std::to_string(counter));
    }
};

// The recorder must stay declared before the machine: members are built in that order, and the
// machine is handed a reference to it. The state is set directly, without playing the events that
// lead there.
struct Call
{
    CallHostRecorder recorder;
    CCallMachine machine{recorder};
    Call(int32_t id, CallState state)
    {
        machine.m_callId = id;
        machine.m_nState = state;
        machine.m_nCallType = kCallTypePstnOut;
    }
};

TEST(Conference, JoinAndLeave)
{
    Host host;
    CConference conference(host);
    Call a(1, CallState::Connected);
    Call b(2, CallState::LocalHeld);
    Call dialling(3, CallState::RemoteAccepted);

    // A call that is still being set up is turned away before the engine is touched.
    conference.AddCall(&dialling.machine);
    EXPECT_TRUE(host.done.empty());
    conference.AddCall(&a.machine);
    conference.AddCall(&b.machine);
    // Adding a member a second time changes nothing: no log entry, and the count stays at 2.
    conference.AddCall(&b.machine);
    // A call joins the shared engine before its own is stopped, and a failed join can therefore
    // leave it as it was. After a join all members are resumed, which is why 1 appears again once
    // 2 is in.
    EXPECT_EQ(host.done, (Strings{"init 1", "add 1 as 100", "resume 1", "own stop 1", "resume 1",
                                  "add 2 as 101", "resume 2", "own stop 2", "resume 1", "resume 2"}));
    EXPECT_EQ(conference.GetCallCount(), 2u);
    EXPECT_EQ(b.machine.m_nConferenceStream, 101);
    EXPECT_EQ(b.machine.m_pConference, &conference);

    host.done.clear();
    conference.RemoveCall(&b.machine);
    // Leaving runs the other way round: out of the conference, own engine started, then put on
    // hold. The conference goes on with the one call left.
    EXPECT_EQ(host.done, (Strings{"remove 101", "own start 2", "hold 2"}));
    EXPECT_TRUE(conference.IsRunning());
    EXPECT_EQ(b.machine.m_nConferenceStream, -1);
    EXPECT_EQ(b.machine.m_pConference, nullptr);

    // Without hold: a member that still talks gets its own engine back, one
    // that ended does not.
    Call c(4, CallState::Connected);
    conference.AddCall(&c.machine);
    host.done.clear();
    conference.RemoveCallNoHold(&c.machine);
    // The third join got party 102, although 101 had been freed by then.
    EXPECT_EQ(host.done, (Strings{"remove 102", "own start 4"}));
    a.machine.m_nState = CallState::Final;
    host.done.clear();
    conference.RemoveCallNoHold(&a.machine);
    // When the last member leaves, the shared engine stops. The call is in Final, so no engine of
    // its own is started.
    EXPECT_EQ(host.done, (Strings{"remove 100", "stop"}));
    EXPECT_FALSE(conference.IsRunning());

    // The next join sets the engine up again.
    host.done.clear();
    conference.AddCall(&b.machine);
    EXPECT_EQ(host.done.front(), "init 2");
    EXPECT_TRUE(conference.IsRunning());
    EXPECT_EQ(host.locks, 0);
}

// If adding the first call fails, the engine just set up is stopped again. If set-up itself fails
// there is nothing to stop. In neither case is "own stop" logged, so the call keeps its engine.
TEST(Conference, EngineFailuresLeaveTheCallOnItsOwnPath)
{
    Host host;
    host.addOk = false;
    CConference conference(host);
    Call a(1, CallState::Connected);
    conference.AddCall(&a.machine);
    EXPECT_EQ(host.done, (Strings{"init 1", "stop"}));
    EXPECT_FALSE(conference.IsRunning());
    EXPECT_EQ(a.machine.m_pConference, nullptr);

    Host noEngine;
    noEngine.initOk = false;
    CConference other(noEngine);
    other.AddCall(&a.machine);
    EXPECT_EQ(noEngine.done, (Strings{"init 1"}));
    // With no conference running, data is dropped with a trace line that names the state.
    other.RemoteData(100, nullptr, 0, 1);
    EXPECT_EQ(noEngine.traces.back(), "CONFERENCE: Event REMOTEDATA not handled in state NULL");
}

TEST(Conference, FramesKeepTheCallsOwnCounter)
{
    Host host;
    CConference conference(host);
    Call a(1, CallState::Connected);
    // Starts at the 16-bit limit to show that the counter handed to the host goes on to 65536 and
    // does not wrap to 0.
    a.machine.m_nMediaSequence = 65535;
    conference.AddCall(&a.machine);
    host.done.clear();
    const uint8_t frame[4] = {};
    conference.OnEncodedFrame(100, frame, 4);
    conference.OnEncodedFrame(100, frame, 4);
    conference.OnEncodedFrame(555, frame, 4); // no such party
    conference.RemoteData(100, frame, 4, 9);
    EXPECT_EQ(host.done, (Strings{"send 1 #65535", "send 1 #65536", "write 100 9"}));
    // Two frames were sent, 65535 + 2; the frame for unknown party 555 and the received one leave
    // the counter alone.
    EXPECT_EQ(a.machine.m_nMediaSequence, 65537u);
}

} // namespace
