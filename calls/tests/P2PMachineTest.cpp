/*
 * Drives the call machine as a P2P call, outbound and inbound, against a recording host. The
 * tables plant a state, feed one event through RunRow and compare state, messages, end cause,
 * notifications and timers. The tests after them build a Fixture by hand where several events, a
 * media trace or a field outside TRow matters. Host answers and call fields have to be set before
 * HandleEvent, because the machine uses them while it handles the event.
 */
#include "calls/CallMachine.h"

#include "calls/CodecChoice.h"
#include "calls/tests/CallHostRecorder.h"
#include "calls/tests/MachineTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace machine_table;

void P2POffer(Fixture& f)
{
    f.host.own = BuildCodecOffer(kCallTypeP2POut, kPartyUser, 0, 2000);
}
// An accepting answer that also carries a key. Only the flag is set, with no key bytes, so the
// host's keyOk decides whether the import works; false ends the call with cause 26.
void Key(Fixture& f)
{
    Answer(f);
    f.message.hasCryptoKey = true;
}
// An inbound request with media whose slot start gives the chosen result: 0 goes on to
// LocalAccepted, 2 waits in RemoteStarting for the public address, 3 ends the call with cause 25.
void Started(Fixture& f, uint32_t result)
{
    P2POffer(f);
    Media(f);
    f.host.startResult = result;
}

// clang-format off
TEST(P2PMachine, OutboundTable)
{
    // The from state is written straight into the call, so nothing done on the way into it shows
    // in a row. What handling and leaving it does is listed: rows from RemoteRinging have
    // notification 13, even the media row, which stays there. Lists are compared whole and in
    // order, so an extra message or timer fails the row. A row that enters Final from another
    // state starts timer 2 for 8000 ms.
    const TRow rows[] = {
        {"start", S::Null, E::LocalStart, P2POffer, S::LocalStarting, {"301"}, 0, 0, {}, {"+1 30000", "+9 2000"}},
        {"start, NAT detection first", S::Null, E::LocalStart, [](Fixture& f) { f.host.startResult = 2; },
         S::LocalStarting, {}, 0, 0, {}, {}},
        {"no free slot", S::Null, E::LocalStart, [](Fixture& f) { f.host.startResult = 9; }, S::Null, {}, 25, 4, {5},
         {}, "No free call id's available"},
        {"start fails", S::Null, E::LocalStart, [](Fixture& f) { f.host.startResult = 3; }, S::Null, {}, 25, 4, {5}, {},
         "Unable to start outbound P2P session"},
        {"public address found", S::LocalStarting, E::PublicAddressOk, [](Fixture& f) { Media(f); }, S::LocalStarting,
         {"301"}, 0, 0, {}, {"+1 30000", "+9 2000"}},
        {"no public address", S::LocalStarting, E::PublicAddressTimeout, nullptr, S::Final, {}, 4, 4, {9},
         {"+2 8000"}, "Public address could not be retrieved"},
        {"user ends before the answer", S::LocalStarting, E::LocalEnd, nullptr, S::Final, {}, 1, 4, {9}, {"+2 8000"}},
        {"accepted with the key", S::LocalStarting, E::Accept, Key, S::RemoteAccepted, {}, 0, 0, {}, {"+10 40000"}},
        {"key cannot be imported", S::LocalStarting, E::Accept, [](Fixture& f) { Key(f), f.host.keyOk = false; },
         S::Final, {}, 26, 4, {9}, {"+2 8000"}},
        {"answer without key", S::LocalStarting, E::Accept, Answer, S::Final, {"305 rr 26 'Missing encryption key'"},
         26, 4, {9, 14}, {"+2 8000"}},
        {"no direct link in 2 s", S::RemoteAccepted, E::P2PConnectionTimeout, nullptr, S::LocalStarting,
         {"305 32 'P2P communication is not possible'", "301"}, 0, 0, {}, {"+1 30000"}},
        {"other side rings", S::RemoteAccepted, E::Ringing, nullptr, S::RemoteRinging, {}, 0, 0, {12}, {"+6 120000"}},
        // before the ringing is known, the user's hang-up is an ordinary end
        {"user ends before the ringing", S::RemoteAccepted, E::LocalEnd, nullptr, S::LocalEnding, {"305 rr 1"}, 1, 4,
         {}, {"+1 30000"}},
        {"answered", S::RemoteRinging, E::RemoteConnect, [](Fixture& f) { f.call.m_nCodec = 2; }, S::Connected, {}, 0,
         0, {13, 7}, {"+4 500 repeat"}},
        {"answered, voice path fails", S::RemoteRinging, E::RemoteConnect, [](Fixture& f) { f.host.voiceOk = false; },
         S::LocalEnding, {"305 rr 21"}, 21, 4, {13, 5}, {"+1 30000"}},
        {"callee rejects", S::RemoteRinging, E::RemoteEnd, [](Fixture& f) { EndCause(f, 1, "x"); }, S::Final, {}, 24,
         5, {9, 13, 5}, {"+2 8000"}},
        {"callee busy", S::RemoteRinging, E::RemoteEnd, [](Fixture& f) { EndCause(f, 2, "busy"); }, S::Final, {}, 2, 5,
         {9, 13, 5}, {"+2 8000"}, "busy"},
        {"media while ringing", S::RemoteRinging, E::LocalData, nullptr, S::RemoteRinging, {}, 0, 0, {13}, {}},
        {"user gives up", S::RemoteRinging, E::LocalEnd, nullptr, S::LocalEnding, {"305 rr 1"}, 3, 4, {13},
         {"+1 30000"}},
        {"local hold", S::Connected, E::LocalHold, nullptr, S::LocalHeld, {"307"}, 0, 0, {15}, {}},
        {"remote hold", S::Connected, E::RemoteHold, nullptr, S::RemoteHeld, {}, 0, 0, {23}, {}},
        {"both hold", S::LocalHeld, E::RemoteHold, nullptr, S::LocalAndRemoteHeld, {}, 0, 0, {}, {}},
        {"held too", S::RemoteHeld, E::LocalHold, nullptr, S::LocalAndRemoteHeld, {"307"}, 0, 0, {}, {}},
        {"resume of both", S::LocalAndRemoteHeld, E::LocalResume, nullptr, S::RemoteHeld, {"308"}, 0, 0, {23}, {}},
        {"peer resumes of both", S::LocalAndRemoteHeld, E::RemoteResume, nullptr, S::LocalHeld, {}, 0, 0, {15}, {}},
        {"local resume", S::LocalHeld, E::LocalResume, nullptr, S::Connected, {"308"}, 0, 0, {7}, {"+4 500 repeat"}},
        {"peer resumes", S::RemoteHeld, E::RemoteResume, nullptr, S::Connected, {}, 0, 0, {7}, {"+4 500 repeat"}},
        {"media ends the peer's hold", S::RemoteHeld, E::RemoteData, nullptr, S::Connected, {}, 0, 0, {7},
         {"+4 500 repeat"}},
        {"local data while held", S::LocalHeld, E::LocalData, nullptr, S::LocalHeld, {}, 0, 0, {}, {}},
        {"peer hangs up", S::Connected, E::RemoteEnd, AskConfirm, S::Final, {"306"}, 1, 5, {9}, {"+2 8000"}},
        {"peer hangs up while held", S::LocalAndRemoteHeld, E::RemoteEnd, nullptr, S::Final, {}, 1, 5, {9},
         {"+2 8000"}},
        {"final ignores a local end", S::Final, E::LocalEnd, nullptr, S::Final, {}, 0, 0, {}, {}},
        {"released", S::Final, E::Cleanup, nullptr, S::Null, {}, 0, 0, {6}, {}},
        {"forwarded to the phone", S::LocalStarting, E::Forwarded, [](Fixture& f) { f.withMessage = true, f.message.forwardToPhone = true; },
         S::LocalStarting, {"309"}, 0, 0, {1, 0}, {}},
        {"forwarded, no key for the service link", S::LocalStarting, E::Forwarded,
         [](Fixture& f) { f.withMessage = true, f.message.forwardToPhone = true, f.host.rekey = 2; }, S::Final, {}, 26,
         4, {1, 0, 9}, {"+2 8000"}, "Failed to set the session key"},
        {"forwarded, no service link", S::LocalStarting, E::Forwarded,
         [](Fixture& f) { f.withMessage = true, f.message.forwardToPhone = true, f.host.switchOk = false; },
         S::LocalStarting, {}, 25, 4, {}, {}, "Unable to convert outbound P2P session to PSTN"},
        {"forwarded to other users", S::LocalStarting, E::Forwarded, [](Fixture& f) { f.withMessage = true; }, S::Final,
         {}, 25, 5, {9, 1}, {"+2 8000"}},
    };
    // Each row runs on a fresh Fixture. The recorded cause may differ from the one that arrives or
    // is sent: the callee's cause 1 with text "x" while ringing becomes 24 without text, and cause
    // 2 keeps its number and text. RunRow presets the local end cause to 1, so a user who gives up
    // while it rings sends "305 rr 1" although 3 is recorded.
    for (const TRow& row : rows)
        RunRow(kCallTypeP2POut, row);
}

// The request is answered with a 302, the caller's test message makes the call ring with a 303,
// and the user's answer sends a 304. A refusal over a second call, the kind or the cipher is a 302
// as well; a start that fails with 3 sends a 305 instead.
TEST(P2PMachine, InboundTable)
{
    // Kind 12 has two outcomes: from a user it is taken, from a SIP party it ends the call with
    // cause 25. In the setups Started has to come first, because Media inside it writes codec 2
    // and would overwrite the 12. Rows from LocalRinging list notification 11 once when they stay
    // there and twice when they leave.
    const TRow rows[] = {
        {"request", S::Null, E::RemoteStart, [](Fixture& f) { Started(f, 0); }, S::LocalAccepted,
         {"302 codecs 1 first 2"}, 0, 0, {}, {}},
        {"another call in progress", S::Null, E::RemoteStart,
         [](Fixture& f) { Started(f, 0), f.call.m_nRejectCause = 2; }, S::Final, {"302 refuse 2"}, 2, 4, {9},
         {"+2 8000"}, "Multicalls not allowed"},
        {"none of the usual kinds: the last offered", S::Null, E::RemoteStart,
         [](Fixture& f) { Started(f, 0), f.message.media.Codec = 12; }, S::LocalAccepted, {"302 codecs 1 first 12"}, 0,
         0, {}, {}},
        {"a SIP party's kind a call in clear does not take", S::Null, E::RemoteStart,
         [](Fixture& f) { Started(f, 0), f.message.media.Codec = 12, f.call.m_nOtherPartyType = kPartySip; },
         S::Final, {"302 refuse 25"}, 25, 4, {9, 5}, {"+2 8000"}, "No common codec"},
        {"cipher refused", S::Null, E::RemoteStart, [](Fixture& f) { Started(f, 0), f.host.cipherOk = false; },
         S::Final, {"302 refuse 25"}, 25, 4, {9}, {"+2 8000"}, "Unable to connect inbound P2P session (1)"},
        {"NAT detection first", S::Null, E::RemoteStart, [](Fixture& f) { Started(f, 2); }, S::RemoteStarting, {}, 0,
         0, {}, {}},
        {"start fails", S::Null, E::RemoteStart, [](Fixture& f) { Started(f, 3); }, S::Final,
         {"305 rr 25 'Unable to start inbound P2P session'"}, 25, 4, {5, 9}, {"+2 8000"},
         "Unable to connect inbound P2P session (2)"},
        {"public address found", S::RemoteStarting, E::PublicAddressOk,
         [](Fixture& f) { Media(f), f.call.m_nCodec = 6; }, S::LocalAccepted, {"302 codecs 1 first 6"}, 0, 0, {}, {}},
        {"caller's test message", S::LocalAccepted, E::TestMessage, nullptr, S::LocalRinging, {"303"}, 0, 0, {10},
         {}},
        {"303 from a user", S::LocalAccepted, E::Ringing, nullptr, S::LocalAccepted, {}, 0, 0, {}, {}},
        {"303 from a SIP party", S::LocalAccepted, E::Ringing, [](Fixture& f) { f.call.m_nOtherPartyType = kPartySip; },
         S::LocalRinging, {"303"}, 0, 0, {10}, {}},
        {"caller goes through the proxy", S::LocalAccepted, E::RemoteEnd, [](Fixture& f) { EndCause(f, 32, "p"); },
         S::Final, {}, 32, 5, {9, 5}, {"+2 8000"}, "p"},
        {"user answers", S::LocalRinging, E::LocalConnect, nullptr, S::Connected, {"304"}, 0, 0, {11, 11, 7},
         {"+4 500 repeat"}},
        {"caller gives up", S::LocalRinging, E::RemoteEnd, [](Fixture& f) { EndCause(f, 1, "gone"); }, S::Final, {}, 3,
         5, {11, 11, 9}, {"+2 8000"}},
        {"unhandled while ringing", S::LocalRinging, E::PlayComplete, nullptr, S::LocalRinging, {}, 0, 0, {11}, {}},
    };
    for (const TRow& row : rows)
        RunRow(kCallTypeP2PIn, row);
}

// A connected call whose peer has gone silent (its program killed, its link
// gone without a word) ends on the duration tick; a held call sends no
// media and is left alone.
TEST(P2PMachine, APeerSilentTooLongEndsTheConnectedCall)
{
    // Silence is the host's tick less m_nPeerHeardTick, and the bound itself is already too long:
    // kPeerSilenceMs - 1 keeps the call, kPeerSilenceMs ends it with cause 27. The wrap row needs
    // the difference taken in 32 unsigned bits: 0x100 - 0xFFFFFF00 is 0x200, so 512 ms. The held
    // rows put 90000 ms between the two ticks and expect nothing to happen.
    const TRow rows[] = {
        {"silent just under the bound", S::Connected, E::Duration,
         [](Fixture& f) { f.host.tick = 50000; f.call.m_nPeerHeardTick = 50000 - (kPeerSilenceMs - 1); },
         S::Connected, {}, 0, 0, {}, {}},
        {"silent for the bound", S::Connected, E::Duration,
         [](Fixture& f) { f.host.tick = 50000; f.call.m_nPeerHeardTick = 50000 - kPeerSilenceMs; },
         S::Final, {"305 27"}, 27, 4, {9}, {"+2 8000"}},
        {"heard across the tick count's wrap", S::Connected, E::Duration,
         [](Fixture& f) { f.host.tick = 0x100; f.call.m_nPeerHeardTick = 0xFFFFFF00u; },
         S::Connected, {}, 0, 0, {}, {}},
        {"held by the user", S::LocalHeld, E::Duration,
         [](Fixture& f) { f.host.tick = 90000; f.call.m_nPeerHeardTick = 0; },
         S::LocalHeld, {}, 0, 0, {}, {}},
        {"held by the peer", S::RemoteHeld, E::Duration,
         [](Fixture& f) { f.host.tick = 90000; f.call.m_nPeerHeardTick = 0; },
         S::RemoteHeld, {}, 0, 0, {}, {}},
    };
    for (const TRow& row : rows)
        RunRow(kCallTypeP2POut, row);
}
// clang-format on

// What the peer sends and a resume count as hearing it.
TEST(P2PMachine, MediaAndAResumeRestartThePeerSilence)
{
    // LocalResume comes from this side, but a held call may have had no media for long. Without a
    // restart the first duration tick after the resume would end it.
    for (const E heard : {E::RemoteData, E::TestMessage, E::LocalResume}) {
        Fixture f;
        f.call.m_nCallType = kCallTypeP2PIn;
        f.call.m_callId = 5;
        f.call.m_nState = heard == E::LocalResume ? S::LocalHeld : S::Connected;
        // More than one bound past zero: with a heard tick still at 0 the first Duration below
        // would end the call, so the event itself has to store the tick.
        f.host.tick = kPeerSilenceMs + 1000;
        f.call.HandleEvent(heard, nullptr, &f.frame);
        // One millisecond short of the bound, counted from the event above; the single millisecond
        // added later completes it.
        f.host.tick += kPeerSilenceMs - 1;
        f.call.HandleEvent(E::Duration, nullptr, nullptr);
        EXPECT_EQ(S::Connected, f.call.GetState()) << GetCallEventName(int32_t(heard));
        f.host.tick += 1;
        f.call.HandleEvent(E::Duration, nullptr, nullptr);
        EXPECT_EQ(S::Final, f.call.GetState()) << GetCallEventName(int32_t(heard));
        EXPECT_EQ(27, f.call.m_nEndCause);
    }
}

// A caller's answer goes on without a key only from a SIP party (the one
// this program called over SIP, or whichever the answer names), and only
// when it came on the service's link; then in clear, on a kind a SIP party
// speaks (another ends it with cause 25). Every other answer without the
// key, and every answer on a peer link naming a SIP party, ends the call with
// cause 26. A keyed answer's kind is the call's, offered or not.
TEST(P2PMachine, AnAnswerGoesOnInClearOnlyFromASipPartyThroughTheService)
{
    // Each case is one Accept in LocalStarting. Kind 16 shows how the party decides: a user's
    // keyed answer goes on with "connect cipher 1", while the called SIP party's answer in clear
    // ends with cause 25.
    struct
    {
        const char* title;
        bool chosen;        // this program called a SIP party
        int32_t sourceType; // 0: no SourceV3
        bool key;
        // Without the service's link a SIP party's answer ends with cause 26, whether it has a key
        // or not.
        bool viaService;
        uint32_t codec;
        S to;
        const char* link; // the slot's connection, "" none
        Strings sent;
        int cause;
    } const cases[] = {
        // clang-format off
        {"a user's keyed answer", false, kPartyUser, true, false, 2, S::RemoteAccepted, "connect cipher 1", {}, 0},
        {"a user's answer without a key", false, kPartyUser, false, true, 2, S::Final, "",
         {"305 rr 26 'Missing encryption key'"}, 26},
        {"a SIP party through the service", false, kPartySip, false, true, 2, S::RemoteAccepted, "connect clear 3",
         {}, 0},
        {"a SIP party's key is no matter", false, kPartySip, true, true, 1, S::RemoteAccepted, "connect clear 3",
         {}, 0},
        {"a SIP party over a peer link", false, kPartySip, false, false, 2, S::Final, "",
         {"305 rr 26 'Missing encryption key'"}, 26},
        {"a keyed SIP party over a peer link", false, kPartySip, true, false, 2, S::Final, "",
         {"305 rr 26 'Missing encryption key'"}, 26},
        {"the SIP party called", true, 0, false, true, 1, S::RemoteAccepted, "connect clear 3", {}, 0},
        {"the SIP party called, over a peer link", true, kPartySip, false, false, 1, S::Final, "",
         {"305 rr 26 'Missing encryption key'"}, 26},
        {"a SIP party on a kind offered to a user", false, kPartySip, false, true, 6, S::Final, "",
         {"305 rr 25 'Codec not offered'"}, 25},
        {"the SIP party called, on G.729", true, 0, false, true, 16, S::Final, "",
         {"305 rr 25 'Codec not offered'"}, 25},
        {"a callee forces G.729", false, kPartyUser, true, true, 16, S::RemoteAccepted, "connect cipher 1", {}, 0},
        {"a callee names a kind no engine plays", false, kPartyUser, true, true, 8, S::RemoteAccepted,
         "connect cipher 1", {}, 0},
        {"no kind named yet", false, kPartyUser, true, true, 0, S::RemoteAccepted, "connect cipher 1", {}, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Fixture f;
        f.host.own = BuildCodecOffer(kCallTypeP2POut, c.chosen ? kPartySip : kPartyUser, 0, 2000);
        f.call.m_nCallType = kCallTypeP2POut;
        f.call.m_nState = S::LocalStarting;
        f.call.m_bSipByChoice = c.chosen;
        // Left at 0 for a call to a user, so a SIP party can become known only from the answer's
        // source.
        f.call.m_nOtherPartyType = c.chosen ? kPartySip : 0;
        // Key runs Answer itself, so both branches set result 1 and a media record with codec 2.
        // The case's own kind has to be written after this.
        c.key ? Key(f) : Answer(f);
        f.message.media.Codec = c.codec;
        f.message.hasSource = c.sourceType != 0;
        f.message.sourceType = c.sourceType;
        f.message.viaServiceLink = c.viaService;
        f.call.HandleEvent(E::Accept, &f.message);
        EXPECT_EQ(f.call.GetState(), c.to);
        EXPECT_EQ(f.host.sent, c.sent);
        EXPECT_EQ(f.call.m_nEndCause, c.cause);
        // Checked for refused answers too: the G.729 answer of the called SIP party ends the call
        // with cause 25 and still leaves kind 16 in the call.
        EXPECT_EQ(f.call.m_nCodec, int32_t(c.codec));
        const bool linked = std::find(f.host.media.begin(), f.host.media.end(), c.link) != f.host.media.end();
        EXPECT_EQ(linked, *c.link != '\0') << testing::PrintToString(f.host.media);
        const bool clear = std::string(c.link) == "connect clear 3";
        if (c.to == S::RemoteAccepted) {
            EXPECT_EQ(f.call.m_bEncryptedMedia, !clear);
        }
        if (clear) {
            // For a SIP party named only by the answer this was 0 before the event, so the machine
            // has to take the type over from the message.
            EXPECT_EQ(f.call.m_nOtherPartyType, kPartySip);
            // Timer 9 is the 2000 ms guard started with the first 301. A call through the service
            // has no direct link, so the guard has to be stopped or its timeout would set the call
            // up a second time.
            EXPECT_NE(std::find(f.host.timers.begin(), f.host.timers.end(), "-9"), f.host.timers.end())
                << "no direct link to wait for";
        }
    }
}

TEST(P2PMachine, LinksCiphersAndLegs)
{
    // The second set-up after the direct-link guard goes through the proxy.
    Fixture proxy;
    proxy.call.m_nCallType = kCallTypeP2POut;
    proxy.call.m_nState = S::RemoteAccepted;
    proxy.call.HandleEvent(E::P2PConnectionTimeout);
    // In the outbound table the same event sends a 305 with cause 32 and then a new 301, this time
    // without starting guard timer 9 again.
    EXPECT_TRUE(proxy.call.m_bUseP2PProxy);

    // The callee's first leg ends without an end report of its own.
    Fixture leg;
    leg.call.m_nCallType = kCallTypeP2PIn;
    leg.call.m_nState = S::LocalAccepted;
    // Cause 32 is what the caller sends when it sets the call up again through the proxy, so the
    // end of this leg is not the end of the call.
    EndCause(leg, 32);
    leg.call.HandleEvent(E::RemoteEnd, &leg.message);
    EXPECT_TRUE(leg.call.m_bContinued);

    // A forward to the phone goes on as an outbound PSTN call.
    Fixture phone;
    phone.call.m_nCallType = kCallTypeP2POut;
    phone.call.m_nState = S::LocalStarting;
    phone.withMessage = true;
    phone.message.forwardToPhone = true;
    phone.call.HandleEvent(E::Forwarded, &phone.message);
    EXPECT_EQ(phone.call.m_nCallType, kCallTypePstnOut);
    EXPECT_TRUE(phone.call.m_bOverruleForwarding);
    // The order is part of the check: the service link comes before the group is joined, the key
    // renewed and the legs handled, and "finish group" closes the sequence.
    EXPECT_EQ(phone.host.media,
              (Strings{"group", "service link", "join group", "rekey", "legs", "finish group"}));

    // No service link: no legs either.
    Fixture stuck;
    stuck.call.m_nCallType = kCallTypeP2POut;
    stuck.call.m_nState = S::LocalStarting;
    stuck.withMessage = true;
    stuck.message.forwardToPhone = true;
    stuck.host.switchOk = false;
    stuck.call.HandleEvent(E::Forwarded, &stuck.message);
    // The group is finished even when the switch fails; joining, rekey and legs are left out, and
    // the call keeps its P2P type.
    EXPECT_EQ(stuck.host.media, (Strings{"group", "service link", "finish group"}));
    EXPECT_EQ(stuck.call.m_nCallType, kCallTypeP2POut);
}

// No kind is set in the call beforehand, so the RemoteConnect has to settle it: the answer's kinds
// are tried on the slot one by one and the first it takes is kept.
TEST(P2PMachine, AnswerWithoutAgreedCodecTakesTheFirstTheSlotAccepts)
{
    Fixture f;
    P2POffer(f);
    f.call.m_nCallType = kCallTypeP2POut;
    f.call.m_nState = S::RemoteRinging;
    // MediaFlag counts the kinds in the record: 4 is Codec plus the first three of MoreCodecs,
    // which makes the list 12, 7, 6, 2.
    Media(f, 4, 12);
    f.message.media.MoreCodecs[0] = 7;
    f.message.media.MoreCodecs[1] = 6;
    f.message.media.MoreCodecs[2] = 2;
    f.host.slotCodecOk = false;
    f.call.HandleEvent(E::RemoteConnect, &f.message);
    // The slot refuses every kind, in the answer's order: none is kept.
    EXPECT_EQ(f.host.media, (Strings{"not running", "slot codec 12", "slot codec 7", "slot codec 6",
                                     "slot codec 2", "voice start", "join"}));
    // 0 means that no kind was kept; the trace above shows that the voice start and the join are
    // still done.
    EXPECT_EQ(f.call.m_nCodec, 0);

    // The first kind the slot takes, whether the call offered it or not.
    Fixture g;
    P2POffer(g);
    g.call.m_nCallType = kCallTypeP2POut;
    g.call.m_nState = S::RemoteRinging;
    Media(g, 2, 16);
    g.message.media.MoreCodecs[0] = 6;
    g.call.HandleEvent(E::RemoteConnect, &g.message);
    EXPECT_EQ(g.call.m_nCodec, 16);
    EXPECT_EQ(g.call.GetState(), S::Connected);

    // a call in clear with a SIP party: only a kind a SIP party speaks
    Fixture sip;
    P2POffer(sip);
    sip.call.m_nCallType = kCallTypeP2POut;
    sip.call.m_nState = S::RemoteRinging;
    // The slot is left as in the case before, where it took the first kind. In clear the machine
    // still has to pass over 6 and 10 in the list 6, 10, 2.
    sip.call.m_bEncryptedMedia = false;
    Media(sip, 3, 6);
    sip.message.media.MoreCodecs[0] = 10;
    sip.message.media.MoreCodecs[1] = 2;
    sip.call.HandleEvent(E::RemoteConnect, &sip.message);
    EXPECT_EQ(sip.call.m_nCodec, 2);
}

// The slot layer's answer to an outbound start, named in the trace as the
// layer names its results.
TEST(P2PMachine, TheOutboundStartsResultIsTracedByItsName)
{
    // Pairs of a start result and the text the trace has to hold. 0 has an empty name, so only the
    // number in brackets follows, and 11 shows as <UNDEFINED>.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "returned: (0)"},
        {1, "returned: OK_SWITCH_SOCKET(1)"},
        {3, "returned: ERROR(3)"},
        {8, "returned: CLOSED(8)"},
        {9, "returned: NO_FREE_CALLID(9)"},
        {10, "returned: TIMEOUT(10)"},
        {11, "returned: <UNDEFINED>(11)"},
    };
    for (const auto& [result, name] : cases) {
        const std::string named = std::string("StartOutboundP2PSession ") + name;
        machine_table::Fixture f;
        P2POffer(f);
        f.host.startResult = result;
        f.call.m_nCallType = kCallTypeP2POut;
        f.call.HandleEvent(CallEvent::LocalStart, nullptr);
        // Looks for the text anywhere in a line, since what stands in front of it is not part of
        // this check.
        const auto traced =
            std::find_if(f.host.traces.begin(), f.host.traces.end(),
                         [&](const std::string& line) { return line.find(named) != std::string::npos; });
        EXPECT_NE(traced, f.host.traces.end()) << testing::PrintToString(f.host.traces);
    }
}

} // namespace
