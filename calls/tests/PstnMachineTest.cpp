/*
 * Drives the call machine as a PSTN call, outbound, plug-in and inbound, and then checks what a
 * call keeps across several events, such as its connect time and duration. The two tables feed one
 * event per row through RunRow. The other tests call HandleEvent, SetState, SetEndCause or
 * AnswerEvent directly and read the recorder's traces, media, notifications and counters. A test
 * moves time by writing the host's tick and now before the next event. The recorded lists grow
 * until a test clears them, so one expectation can cover a whole run of events.
 */
#include "calls/CallMachine.h"

#include "calls/tests/CallHostRecorder.h"
#include "calls/tests/MachineTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace machine_table;

// clang-format off
TEST(PstnMachine, OutboundTable)
{
    // An end from the other side is recorded with location 2, where the P2P rows have 5; a lost
    // link and the dialling timeout have 2 as well, while a local end has 4. A remote end without
    // a cause is filled in by state: 24 while starting, 1 once connected. A user who hangs up
    // while it rings sends cause 1 but is recorded with 3. In Final a LocalEnd releases the call
    // to Null, which a P2P call does not do.
    const TRow rows[] = {
        {"start",
         S::Null,
         E::LocalStart,
         nullptr,
         S::LocalStarting,
         {"301"},
         0,
         0,
         {4},
         {"+5 5000 repeat", "+1 30000"}},
        {"start without a slot",
         S::Null,
         E::LocalStart,
         [](Fixture& f) { f.host.slotOk = false; },
         S::Final,
         {},
         25,
         4,
         {5, 9},
         {"+2 8000"},
         "Unable to start outbound pstn session"},
        {"accepted", S::LocalStarting, E::Accept, Answer, S::RemoteAccepted, {}, 0, 0, {24}, {"+10 40000"}},
        {"gateway record refused",
         S::LocalStarting,
         E::Accept,
         [](Fixture& f) { Answer(f), f.host.peerMediaOk = false; },
         S::LocalEnding,
         {"305 rr 25"},
         25,
         4,
         {5},
         {"+1 30000"},
         "Unable to connect pstn session"},
        {"gateway answers a kind never offered",
         S::LocalStarting,
         E::Accept,
         [](Fixture& f) { Answer(f), f.message.media.Codec = 16; },
         S::RemoteAccepted,
         {},
         0,
         0,
         {24},
         {"+10 40000"}},
        {"voice path fails",
         S::LocalStarting,
         E::Accept,
         [](Fixture& f) { Answer(f), f.host.voiceOk = false; },
         S::LocalEnding,
         {"305 rr 21"},
         21,
         4,
         {5, 24},
         {"+1 30000"}},
        {"answer without result",
         S::LocalStarting,
         E::Accept,
         [](Fixture& f) { Media(f); },
         S::Final,
         {},
         25,
         4,
         {9},
         {"+2 8000"},
         "Some mandatory IE's are missing in the message"},
        {"refused with cause",
         S::LocalStarting,
         E::RemoteEnd,
         [](Fixture& f) { AskConfirm(f), EndCause(f, 9, "bad"); },
         S::Final,
         {"306"},
         9,
         2,
         {9, 5},
         {"+2 8000"},
         "bad"},
        {"refused without cause",
         S::LocalStarting,
         E::RemoteEnd,
         nullptr,
         S::Final,
         {},
         24,
         2,
         {9, 5},
         {"+2 8000"}},
        {"no answer from the service",
         S::LocalStarting,
         E::ResponseTimeout,
         nullptr,
         S::Final,
         {},
         4,
         4,
         {9, 5},
         {"+2 8000"}},
        {"user ends while starting",
         S::LocalStarting,
         E::LocalEnd,
         nullptr,
         S::LocalEnding,
         {"305 rr 1"},
         1,
         4,
         {},
         {"+1 30000"}},
        {"link lost while starting",
         S::LocalStarting,
         E::ServerTimeout,
         nullptr,
         S::Final,
         {},
         4,
         2,
         {9},
         {"+2 8000"}},
        {"other side rings",
         S::RemoteAccepted,
         E::Ringing,
         nullptr,
         S::RemoteRinging,
         {},
         0,
         0,
         {12},
         {"+6 120000"}},
        {"dialling too long",
         S::RemoteAccepted,
         E::DialingTimeout,
         nullptr,
         S::Final,
         {},
         4,
         2,
         {9},
         {"+2 8000"}},
        {"answered while dialling",
         S::RemoteAccepted,
         E::RemoteConnect,
         nullptr,
         S::Connected,
         {},
         0,
         0,
         {7},
         {"+4 500 repeat"}},
        {"user ends while it rings",
         S::RemoteRinging,
         E::LocalEnd,
         nullptr,
         S::LocalEnding,
         {"305 rr 1"},
         3,
         4,
         {13},
         {"+1 30000"}},
        {"no answer in 120 s",
         S::RemoteRinging,
         E::RingTimeout,
         nullptr,
         S::LocalEnding,
         {"305 rr 3"},
         3,
         4,
         {13},
         {"+1 30000"}},
        {"busy",
         S::RemoteRinging,
         E::RemoteEnd,
         [](Fixture& f) { EndCause(f, 2); },
         S::Final,
         {},
         2,
         2,
         {9, 5, 13},
         {"+2 8000"}},
        {"answered",
         S::RemoteRinging,
         E::RemoteConnect,
         nullptr,
         S::Connected,
         {},
         0,
         0,
         {7, 13},
         {"+4 500 repeat"}},
        {"unhandled while ringing",
         S::RemoteRinging,
         E::PlayComplete,
         nullptr,
         S::RemoteRinging,
         {},
         0,
         0,
         {13},
         {}},
        {"user hangs up",
         S::Connected,
         E::LocalEnd,
         nullptr,
         S::LocalEnding,
         {"305 rr 1"},
         1,
         4,
         {},
         {"+1 30000"}},
        {"other side hangs up",
         S::Connected,
         E::RemoteEnd,
         AskConfirm,
         S::Final,
         {"306"},
         1,
         2,
         {9},
         {"+2 8000"}},
        {"logged off",
         S::Connected,
         E::Duration,
         [](Fixture& f) { f.host.loggedOn = false; },
         S::Final,
         {},
         22,
         4,
         {9},
         {"+2 8000"}},
        {"duration tick", S::Connected, E::Duration, nullptr, S::Connected, {}, 0, 0, {}, {}},
        {"link lost while talking",
         S::Connected,
         E::ServerTimeout,
         nullptr,
         S::Final,
         {},
         4,
         2,
         {9},
         {"+2 8000"}},
        {"hold", S::Connected, E::LocalHold, nullptr, S::LocalHeld, {}, 0, 0, {15}, {}},
        {"resume", S::LocalHeld, E::LocalResume, nullptr, S::Connected, {}, 0, 0, {7}, {"+4 500 repeat"}},
        {"end confirmed", S::LocalEnding, E::EndOk, nullptr, S::Final, {}, 0, 0, {9}, {"+2 8000"}},
        {"end not confirmed",
         S::LocalEnding,
         E::ResponseTimeout,
         nullptr,
         S::Final,
         {},
         0,
         0,
         {9},
         {"+2 8000"}},
        {"released", S::Final, E::Cleanup, nullptr, S::Null, {}, 0, 0, {6}, {}},
        {"ended again", S::Final, E::LocalEnd, nullptr, S::Null, {}, 0, 0, {6}, {}},
        {"remote states unused", S::RemoteHeld, E::LocalEnd, nullptr, S::RemoteHeld, {}, 0, 0, {}, {}},
    };
    // Both outbound types have to pass the same rows, so a change meant for one of them must leave
    // the other's half of this table intact.
    for (const TRow& row : rows) {
        RunRow(kCallTypePstnOut, row);
        RunRow(kCallTypePstnPlugin, row);
    }
}

// Here the first RemoteData in LocalAccepted makes the call ring and sends the 303, not a test
// message as for P2P. The media record may come with the request or later: without it the 302
// lists three kinds instead of one, and the call waits in RemoteStarting.
TEST(PstnMachine, InboundTable)
{
    // How a failure ends depends on how far the answer got. A taken slot, a refused record or a
    // missing kind sends "305 25" without a 302 and goes straight to Final. The voice path fails
    // after the 302 is out, so there "305 21" follows and the call waits in LocalEnding. MediaFlag
    // 1 with kind 0 is refused, while MediaFlag 0 only means that the kinds come later. The
    // caller's cause 1 while ringing is recorded as 3, cause 27 as it came.
    const TRow rows[] = {
        {"request",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f); },
         S::LocalAccepted,
         {"302 codecs 1 first 2"},
         0,
         0,
         {},
         {}},
        // a kind this program never offers itself, the engine plays all the same
        {"a line offering mu-law alone",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f, 1, 4); },
         S::LocalAccepted,
         {"302 codecs 1 first 4"},
         0,
         0,
         {},
         {}},
        {"another call in progress",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f), f.call.m_nRejectCause = 2; },
         S::Final,
         {"302 refuse 2"},
         2,
         4,
         {9},
         {"+2 8000"},
         "Multicalls not allowed"},
        {"slot taken",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f), f.host.slotOk = false; },
         S::Final,
         {"305 25 'StartInboundPSTN failed'"},
         25,
         4,
         {5, 9},
         {"+2 8000"},
         "Unable to start inbound pstn session"},
        // none of the usual set: the last kind offered, which the voice path
        // plays or refuses as it starts
        {"a line offering video and G.729",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f, 2, 8), f.message.media.MoreCodecs[0] = 16; },
         S::LocalAccepted,
         {"302 codecs 1 first 16"},
         0,
         0,
         {},
         {}},
        {"an offer naming no kind",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f, 1, 0); },
         S::Final,
         {"305 25 'StartInboundPSTN failed'"},
         25,
         4,
         {9},
         {"+2 8000"},
         "No common codec"},
        {"request without codecs",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f, 0); },
         S::RemoteStarting,
         {"302 codecs 3 first 1"},
         0,
         0,
         {},
         {}},
        {"gateway record refused",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f), f.host.peerMediaOk = false; },
         S::Final,
         {"305 25 'StartInboundPSTN failed'"},
         25,
         4,
         {9},
         {"+2 8000"},
         "Unable to connect pstn session"},
        {"voice path fails",
         S::Null,
         E::RemoteStart,
         [](Fixture& f) { Media(f), f.host.voiceOk = false; },
         S::LocalEnding,
         {"302 codecs 1 first 2", "305 21"},
         21,
         4,
         {5},
         {"+1 30000"}},
        {"media arrives",
         S::RemoteStarting,
         E::AdditionalSessionInfo,
         [](Fixture& f) { Media(f); },
         S::LocalAccepted,
         {},
         0,
         0,
         {},
         {}},
        {"caller gives up before media",
         S::RemoteStarting,
         E::RemoteEnd,
         nullptr,
         S::Final,
         {},
         1,
         2,
         {9, 5},
         {"+2 8000"}},
        {"first media: ring",
         S::LocalAccepted,
         E::RemoteData,
         nullptr,
         S::LocalRinging,
         {"303"},
         0,
         0,
         {10},
         {}},
        {"user answers",
         S::LocalRinging,
         E::LocalConnect,
         nullptr,
         S::Connected,
         {"304"},
         0,
         0,
         {11, 7, 11},
         {"+4 500 repeat"}},
        {"user rejects",
         S::LocalRinging,
         E::LocalEnd,
         nullptr,
         S::LocalEnding,
         {"305 rr 24"},
         24,
         4,
         {11, 11},
         {"+1 30000"}},
        {"caller hangs up",
         S::LocalRinging,
         E::RemoteEnd,
         [](Fixture& f) { AskConfirm(f), EndCause(f, 1, "gone"); },
         S::Final,
         {"306"},
         3,
         2,
         {11, 11, 9, 5},
         {"+2 8000"},
         "gone"},
        {"caller hangs up, no cause",
         S::LocalRinging,
         E::RemoteEnd,
         nullptr,
         S::Final,
         {},
         3,
         2,
         {11, 11, 9, 5},
         {"+2 8000"}},
        {"ended by the service",
         S::LocalRinging,
         E::RemoteEnd,
         [](Fixture& f) { EndCause(f, 27, "x"); },
         S::Final,
         {},
         27,
         2,
         {11, 11, 9, 5},
         {"+2 8000"}},
        {"link lost while ringing",
         S::LocalRinging,
         E::ServerTimeout,
         nullptr,
         S::Final,
         {},
         4,
         2,
         {11, 11, 9},
         {"+2 8000"}},
    };
    for (const TRow& row : rows)
        RunRow(kCallTypePstnIn, row);
}

// clang-format on

TEST(PstnMachine, TracesEventsAndWhatNoStateHandles)
{
    Fixture f;
    f.call.m_nCallType = kCallTypePstnIn;
    f.call.m_callId = 3;
    f.call.m_nState = S::LocalRinging;
    f.frame.key = '*';
    f.call.HandleEvent(E::Dtmf, nullptr, &f.frame);
    f.frame.key = '1';
    f.call.HandleEvent(E::Dtmf, nullptr, &f.frame);
    f.call.HandleEvent(E::LocalData, nullptr, &f.frame);
    // Written directly, because SetState would add a statechange line to the traces compared
    // below.
    f.call.m_nState = S::Connected;
    f.call.HandleEvent(E::PlayComplete);
    // The "*" leaves its event line and nothing more, and LocalData has no event line at all.
    // Although the text says "Previous event", the line for evtPlayComplete is there after the
    // last HandleEvent, so it is written during the call that did not handle the event.
    EXPECT_EQ(f.host.traces, (Strings{"CALL[3] PSTN: event=evtDtmf state=LocalRinging",
                                      "CALL[3] PSTN: event=evtDtmf state=LocalRinging",
                                      "Previous event evtDtmf not handled in state LocalRinging",
                                      "CALL[3] PSTN: event=evtPlayComplete state=Connected",
                                      "Previous event evtPlayComplete not handled in state Connected"}));

    // A history entry (no call type) takes no event at all.
    Fixture history;
    history.call.HandleEvent(E::LocalEnd);
    EXPECT_TRUE(history.host.traces.empty());
    EXPECT_EQ(history.call.GetState(), S::Null);
}

// The gateway that carries an accepted call is traced once its address is
// known; an unknown or empty address, or a refused record, traces nothing.
TEST(PstnMachine, AcceptedCallTracesItsGateway)
{
    struct Row
    {
        const char* title;
        bool known;
        // The most significant byte comes first in the text: 0x0A010203 is 10.1.2.3.
        uint32_t address;
        bool peerMediaOk;
        const char* line; // "" for none
    } rows[] = {
        {"known", true, 0x0A010203, true, "Callid 5 over gateway 10.1.2.3:40000"},
        {"unknown", false, 0x0A010203, true, ""},
        {"empty address", true, 0, true, ""},
        {"record refused", true, 0x0A010203, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        Fixture f;
        f.call.m_nCallType = kCallTypePstnOut;
        f.call.m_callId = 5;
        f.call.m_nState = S::LocalStarting;
        Answer(f);
        f.host.peerKnown = row.known;
        f.host.peerAddress = row.address;
        f.host.peerPort = 40000;
        // A refused record has to keep the gateway out of the trace even though its address is
        // known.
        f.host.peerMediaOk = row.peerMediaOk;
        f.call.HandleEvent(E::Accept, &f.message);
        // rfind from position 0 can match only at the start, so this finds a line that begins with
        // "Callid "; the event traces begin with "CALL[".
        const auto gateway = std::find_if(f.host.traces.begin(), f.host.traces.end(),
                                          [](const std::string& t) { return t.rfind("Callid ", 0) == 0; });
        // A missing line counts as the empty string, which is what the rows without a trace
        // expect.
        EXPECT_EQ(gateway == f.host.traces.end() ? std::string() : *gateway, row.line);
    }
}

// The gateway's kind is the call's whether the call offered it or not (a
// gateway may answer G.729): in its answer, in the 311 that brings the media
// of an inbound call, and in a 311 while dialling, which switches the engine.
TEST(PstnMachine, TheGatewaysKindIsTakenOfferedOrNot)
{
    // Three set-ups per kind, none of which gives the call an offer of its own to compare with.
    // Kind 8 is one the P2P cases describe as played by no engine; the machine takes it all the
    // same.
    for (const uint32_t kind : {1u, 16u, 8u}) {
        SCOPED_TRACE(kind);
        Fixture answer;
        answer.call.m_nCallType = kCallTypePstnOut;
        answer.call.m_nState = S::LocalStarting;
        Answer(answer);
        answer.message.media.Codec = kind;
        answer.call.HandleEvent(E::Accept, &answer.message);
        EXPECT_EQ(answer.call.m_nCodec, int32_t(kind));
        EXPECT_EQ(answer.host.media, (Strings{"peer codec " + std::to_string(kind) + " enc", "voice start"}));
        EXPECT_EQ(answer.call.GetState(), S::RemoteAccepted);

        // RemoteStarting is where a request without codecs leaves an inbound call, waiting for
        // this record.
        Fixture media;
        media.call.m_nCallType = kCallTypePstnIn;
        media.call.m_nState = S::RemoteStarting;
        Media(media, 1, kind);
        media.call.HandleEvent(E::AdditionalSessionInfo, &media.message);
        EXPECT_EQ(media.call.m_nCodec, int32_t(kind));
        EXPECT_EQ(media.call.GetState(), S::LocalAccepted);

        // The voice path was started by the answer that led to this state, so no "voice start" is
        // expected: the cipher is reset and the peer updated before the codec is switched.
        Fixture dialling;
        dialling.call.m_nCallType = kCallTypePstnOut;
        dialling.call.m_nState = S::RemoteAccepted;
        Media(dialling, 1, kind);
        dialling.call.HandleEvent(E::AdditionalSessionInfo, &dialling.message);
        EXPECT_EQ(dialling.host.media,
                  (Strings{"reset cipher", "update peer", "codec " + std::to_string(kind)}));
    }
}

// Sound still goes out for 500 ms after the hold, then the microphone is muted once. With the hold
// at 1000, the frames at 1000 and 1499 are sent, the one at 1500 mutes, and the one at 1520 adds
// nothing, nor does a frame from the other side.
TEST(PstnMachine, HoldSendsTheToneTailThenMutes)
{
    Fixture f;
    f.call.m_nCallType = kCallTypePstnOut;
    f.call.m_nState = S::Connected;
    f.host.tick = 1000;
    f.call.HandleEvent(E::LocalHold);
    // Drops what the hold itself recorded, so that only the frames after it are compared.
    f.host.media.clear();
    for (uint32_t tick : {1000u, 1499u, 1500u, 1520u}) {
        f.host.tick = tick;
        f.call.HandleEvent(E::LocalData, nullptr, &f.frame);
    }
    f.call.HandleEvent(E::RemoteData, nullptr, &f.frame);
    EXPECT_EQ(f.host.media, (Strings{"send", "send", "mic mute"}));
    f.host.media.clear();
    f.call.HandleEvent(E::LocalResume);
    // This frame is sent again, and only after the microphone is open and the sound has been
    // inserted.
    f.call.HandleEvent(E::LocalData, nullptr, &f.frame);
    EXPECT_EQ(f.host.media, (Strings{"mic unmute", "sound 3 834", "insert 834", "send"}));
}

TEST(CallState, SetStateEntryAndExit)
{
    Fixture f;
    f.call.m_nCallType = kCallTypePstnOut;
    f.call.m_nState = S::RemoteRinging;
    // Setting the state the call already has is no change, so there is neither a trace nor the
    // notification 13 of leaving RemoteRinging.
    f.call.SetState(S::RemoteRinging);
    EXPECT_TRUE(f.host.traces.empty());
    EXPECT_TRUE(f.host.notes.empty());

    // Connected twice (after a hold): the first connect is kept, counted once.
    f.host.now = 1000;
    f.host.tick = 5000;
    f.call.SetState(S::Connected);
    f.call.SetState(S::LocalHeld);
    // A later clock for the second connect: had it been stored, the checks below would see 2000
    // and 9000.
    f.host.now = 2000;
    f.host.tick = 9000;
    f.call.SetState(S::Connected);
    EXPECT_EQ(f.call.m_connectTime, 1000);
    EXPECT_EQ(f.call.m_nConnectTick, 5000u);
    EXPECT_EQ(f.host.usage, (Codes{8}));
    EXPECT_EQ(f.host.traces.front(), "CALL[-1]: statechange old=RemoteRinging new=Connected");

    // the duration ticks of the hour, every half second
    for (uint32_t tick = 9000 + kDurationTickMs; tick <= 3725000 + 5000; tick += kDurationTickMs) {
        // The ticks have to be played out one by one, as a single long jump would be taken for
        // sleep and not counted. The loop ends at 3730000, which is 3725 s after the first connect
        // at 5000. The 4 s between the two connects, which had no tick, count as well.
        f.host.tick = tick;
        f.call.HandleEvent(E::Duration);
    }
    f.call.SetState(S::Final);
    // The second call must not count the end again: one statistics record and one end are
    // expected.
    f.call.SetState(S::Final);
    EXPECT_EQ(f.call.m_nDurationSeconds, 3725u);
    EXPECT_EQ(f.host.statistics, 1);
    EXPECT_EQ(f.host.ended, 1);
}

// The machine asleep (or the program stopped) during a call: the time it
// slept through is no call time, whether a duration tick or the end comes
// first as it wakes, connected or held; a tick that is only late counts.
TEST(CallDuration, TimeTheMachineSleptThroughIsNotCounted)
{
    // In the first row the regular ticks make 10000 + 4500 ms, so for 15 s the tick that ends the
    // sleep still has to add at least 500 of the 60000 ms. The late row counts its gap in full:
    // 5000 + 9900 + 4500 is 19400, so 19. The limit between late and asleep therefore lies
    // somewhere between 9900 and 60000 ms.
    const struct
    {
        const char* what;
        // The wrap row connects 3001 ms before the 32-bit count returns to 0, so the wrap falls
        // among the ticks before the sleep.
        uint32_t connectTick;
        uint32_t beforeMs, asleepMs, afterMs; // ticks every half second before and after
        bool held;
        uint32_t seconds;
    } rows[] = {
        {"a minute asleep between two ticks", 100000, 10000, 60000, 5000, false, 15},
        {"the end comes first as it wakes", 100000, 10000, 60000, 0, false, 10},
        {"a late tick is call time", 100000, 5000, 9900, 5000, false, 19},
        {"asleep while held", 100000, 10000, 60000, 5000, true, 15},
        {"across the tick count's wrap", 0xFFFFFFFFu - 3000, 10000, 60000, 5000, false, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        f.call.m_nCallType = kCallTypePstnOut;
        f.call.m_nState = S::RemoteRinging;
        f.host.tick = row.connectTick;
        f.call.SetState(S::Connected);
        // Time on hold is call time too, so this row expects the same 15 s as the first.
        if (row.held)
            f.call.SetState(S::LocalHeld);
        // Moves the clock before each tick, so the last Duration is handled at the full ms.
        auto ticks = [&](uint32_t ms) {
            for (uint32_t t = 0; t < ms; t += kDurationTickMs) {
                f.host.tick += kDurationTickMs;
                f.call.HandleEvent(E::Duration);
            }
        };
        ticks(row.beforeMs);
        // Sleep is a jump of the clock with no Duration event during it.
        f.host.tick += row.asleepMs;
        // With 0 the end is the first thing to happen after the sleep. The condition also keeps
        // the unsigned subtraction below from wrapping to a huge number of ticks.
        if (row.afterMs > 0) {
            // This tick ends the sleep and stands for the first of afterMs, so one tick fewer
            // follows.
            f.call.HandleEvent(E::Duration);
            ticks(row.afterMs - kDurationTickMs);
            EXPECT_EQ(f.call.ConnectedMs(f.host.tick) / 1000, row.seconds) << "the duration shown";
        }
        f.call.SetState(S::Final);
        EXPECT_EQ(f.call.m_nDurationSeconds, row.seconds);
    }
}

// Entering Final plays a sound that depends on the cause: 2 gives "sound 1 182", 24 and 3 give
// "sound 1 183", 31 gives none. An inbound call plays none, nor does one whose other leg is still
// ringing.
TEST(CallState, SoundOfAnOutboundCallThatNeverConnected)
{
    struct
    {
        int32_t type;
        int32_t cause;
        bool legRinging;
        const char* sound;
    } const cases[] = {
        {kCallTypePstnOut, 2, false, "sound 1 182"}, {kCallTypePstnOut, 24, false, "sound 1 183"},
        {kCallTypeP2POut, 3, false, "sound 1 183"},  {kCallTypePstnOut, 31, false, nullptr},
        {kCallTypePstnOut, 2, true, nullptr},        {kCallTypePstnIn, 2, false, nullptr},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.call.m_nCallType = c.type;
        f.call.m_nEndCause = c.cause;
        f.host.inGroup = true;
        f.host.otherLegRinging = c.legRinging;
        f.call.SetState(S::Final);
        const bool played = !f.host.media.empty() && f.host.media.front().rfind("sound", 0) == 0;
        EXPECT_EQ(played, c.sound != nullptr) << c.type << " " << c.cause;
        // The second condition matters when a sound is played that the case does not expect: the
        // string would otherwise be compared with a null pointer.
        if (played && c.sound != nullptr) {
            EXPECT_EQ(f.host.media.front(), c.sound);
        }
    }
}

// Timer 13 is set for one minute before the credit runs out: 100000 at 10000 a minute lasts 600 s,
// and 600 less 60 is 540 s, so 540000 ms. The second connect, after the hold, restarts only the
// duration tick.
TEST(CallState, CreditWarningIsComputedOncePerCall)
{
    Fixture f;
    f.call.m_nCallType = kCallTypePstnOut;
    f.call.m_bChargeInfoValid = true;
    f.call.m_chargeInfo = {0, 10000, 6, 0};
    f.call.m_nBalance = -100000; // 1.00 of credit: 600 s at this rate
    f.call.SetState(S::Connected);
    f.call.SetState(S::LocalHeld);
    f.call.SetState(S::Connected);
    EXPECT_EQ(f.host.Started(), (Strings{"+4 500 repeat", "+13 540000", "+4 500 repeat"}));
}

// AnswerEvent turns the answer's result into an event and, for an end, writes the cause into the
// message. Results 3 and 7 bring their own causes, 29 and 28, without text, and 7 replaces even a
// given cause 17. With result 5 a given cause stays; without one the cause is 0 and the text comes
// from resultText. An answer with no result is handled the same way.
TEST(CallMessages, AnswerResults)
{
    struct
    {
        bool hasResult;
        int32_t result;
        bool hasEndCause;
        E event;
        int32_t cause;
        const char* text;
    } const cases[] = {
        {true, 1, false, E::Accept, 0, ""},        {true, 3, false, E::RemoteEnd, 29, ""},
        {true, 7, true, E::RemoteEnd, 28, ""},     {true, 31, false, E::Forwarded, 0, ""},
        {true, 5, false, E::RemoteEnd, 0, "why"},  {true, 5, true, E::RemoteEnd, 17, "given"},
        {false, 0, false, E::RemoteEnd, 0, "why"},
    };
    for (const auto& c : cases) {
        TCallMessage m;
        m.hasResult = c.hasResult;
        m.result = c.result;
        // The same in each case, so "why" is expected only where the text falls back to it.
        m.resultText = "why";
        if (c.hasEndCause)
            m.hasEndCause = true, m.endCause = 17, m.endCauseText = "given";
        EXPECT_EQ(CCallMachine::AnswerEvent(m), c.event) << c.result;
        if (c.event == E::RemoteEnd) {
            // Has to hold even if the answer came without a cause, since the RemoteEnd that
            // follows takes its cause from the same message.
            EXPECT_TRUE(m.hasEndCause);
            EXPECT_EQ(m.endCause, c.cause) << c.result;
            EXPECT_EQ(m.endCauseText, c.text) << c.result;
        }
    }
}

// Causes 19, 5 and 6 give a notification of their own and then a second one: 27 if the call was
// ever connected, 26 if not. So cause 19 gives 19 and 27, or 19 and 26. Causes 29 and 30 give a
// single one, and 3 gives none.
TEST(CallMessages, EndCauseNotifications)
{
    struct
    {
        int32_t cause;
        bool connected;
        Codes notes;
        Strings texts;
    } const cases[] = {
        {19, true, {19, 27}, {"text limit"}},
        {19, false, {19, 26}, {"text limit"}},
        {5, false, {18, 26}, {}},
        {6, true, {17, 27}, {}},
        {29, false, {21}, {"text Ann"}},
        {30, false, {22}, {}},
        {3, false, {}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.call.m_strName = "Ann";
        f.call.m_bEverConnected = c.connected;
        // The text "limit" goes in with each cause, but only 19 shows it; 29 shows the call's
        // m_strName instead.
        f.call.SetEndCause(c.cause, kEndRemote, "limit");
        EXPECT_EQ(f.host.notes, c.notes) << c.cause;
        EXPECT_EQ(f.host.media, c.texts) << c.cause;
    }
}

} // namespace
