// Calls between two clients in two Wine processes (Bob in calls_test_peer.exe),
// each a kernel on a real P2PItf logged on to the connection-server double,
// each call a live call on its own voice engine over the device doubles:
// Alice's microphone plays 500 Hz, Bob's 1100 Hz, and what each speaker
// plays is analysed. Signalling goes through the double; the media go over
// the direct link between the two, or, when the double keeps that link from
// forming, through its P2P proxy after the caller's 2-second guard.
#include "calls/tests/CallClient.h"
#include "p2p/tests/PeerProcess.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/ServiceDouble.h"
#include "kernel/tests/HistoryCount.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 20000;
constexpr double kAliceHz = 500.0;
constexpr double kBobHz = 1100.0;
constexpr double kCarolHz = 1500.0;

bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Number(const std::string& answer)
{
    const size_t space = answer.find(' ');
    return space == std::string::npos ? -9999 : std::atoi(answer.c_str() + space + 1);
}

double JsonReal(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? 0.0 : std::atof(json.c_str() + at + key.size() + 4);
}

// The numbers of a list value ("key": [a, b, ...]).
std::vector<double> JsonReals(const std::string& json, const std::string& key)
{
    std::vector<double> out;
    size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos)
        return out;
    at += key.size() + 5;
    const size_t end = json.find(']', at);
    std::istringstream in(json.substr(at, end - at));
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::atof(item.c_str()));
    return out;
}

class TwoClientCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& e : JsonList(m_double.Command(R"({"cmd": "events"})"), "events"))
                fprintf(stderr, "server: %s\n", e.c_str());
            for (const std::string& t : alice.Traces())
                fprintf(stderr, "alice: %s\n", t.c_str());
            int port = -1;
            alice.client.engine->GetLocalUdpPort(port);
            fprintf(stderr, "alice's port %d\n", port);
            for (const std::string& t : alice.client.shell.allTraces)
                if (t.find("P2P") != std::string::npos || t.find("robe") != std::string::npos)
                    fprintf(stderr, "alice kernel: %s\n", t.c_str());
            if (!bob.Lines().empty()) {
                bob.Ask("traces");
                for (const std::string& l : bob.Lines())
                    fprintf(stderr, "bob: %s\n", l.c_str());
            }
        }
        alice.Stop();
        m_double.Stop();
        m_nat.Stop();
        WSACleanup();
    }

    // The doubles and Alice logged on (with Bob started and logged on after
    // her engine but before her log-on); script: the double's call script.
    void StartAlice(const std::string& script = "", bool withBob = false, CPeerProcess* carol = nullptr)
    {
        const std::string address = FreshLoopbackAddress();
        const std::string natAddress = FreshLoopbackAddress();
        ASSERT_TRUE(m_double.Start("connection_server.py", {"--address", address}));
        const int port = int(JsonNumber(m_double.Command(R"({"cmd": "info"})"), "udp_port"));
        ASSERT_GT(port, 0);
        if (!script.empty()) {
            ASSERT_EQ(m_double.Command(R"({"cmd": "script", )" + script + "}"), R"({"ok": true})");
        }
        ASSERT_TRUE(m_nat.Start("nat_server.py", {"--address", natAddress}));

        CEngineKernel::TOptions options;
        options.server = address;
        options.port = port;
        options.natServer = natAddress;
        options.transport = "udp";
        ASSERT_TRUE(alice.Start(options, kAliceHz));
        if (withBob) {
            // Bob's process before Alice's log-on: with Alice logged on first,
            // her engine's shutdown waits for ever on UDP receive threads that
            // closing their sockets does not wake under Wine.
            ASSERT_TRUE(bob.Start("calls_test_peer.exe"));
            ASSERT_EQ(bob.Ask("tone " + std::to_string(int(kBobHz))), "OK");
            ASSERT_EQ(bob.Ask("start " + address + " " + std::to_string(port) + " " + natAddress + " udp"),
                      "OK");
        }
        if (carol != nullptr) {
            ASSERT_TRUE(carol->Start("calls_test_peer.exe"));
            ASSERT_EQ(carol->Ask("tone " + std::to_string(int(kCarolHz))), "OK");
            ASSERT_EQ(carol->Ask("start " + address + " " + std::to_string(port) + " " + natAddress + " udp"),
                      "OK");
        }
        ASSERT_TRUE(alice.LogOn("alice"));
        if (withBob) {
            ASSERT_EQ(bob.Ask("logon bob"), "OK");
        }
        if (carol != nullptr) {
            ASSERT_EQ(carol->Ask("logon carol"), "OK");
        }
    }
    void StartBoth(const std::string& script = "") { StartAlice(script, true); }

    int Events(const std::string& part)
    {
        for (const std::string& e : JsonList(m_double.Command(R"({"cmd": "events"})"), "events"))
            m_events.push_back(e);
        return int(std::count_if(m_events.begin(), m_events.end(),
                                 [&](const std::string& e) { return e.find(part) != std::string::npos; }));
    }
    int BobState(int id) { return Number(bob.Ask("state " + std::to_string(id), {"STATE"})); }
    int BobPlayed(int id) { return Number(bob.Ask("played " + std::to_string(id), {"PLAYED"})); }
    double BobShare(double hz)
    {
        return Number(bob.Ask("tone-share " + std::to_string(int(hz)), {"SHARE"})) / 1000.0;
    }
    int BobRinging() { return Ringing(bob); }
    static int Ringing(CPeerProcess& peer)
    {
        for (const std::string& line : peer.Lines())
            if (line.rfind("RINGING ", 0) == 0)
                return Number(line);
        return -1;
    }

    // Each side hears the other's tone and not its own.
    void ExpectSpeechBothWays()
    {
        EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kBobHz) > 0.5; }))
            << "Alice hears " << alice.ToneShare(kBobHz) << " of Bob's tone";
        EXPECT_LT(alice.ToneShare(kAliceHz), 0.05);
        EXPECT_TRUE(WaitUntil([&] { return BobShare(kAliceHz) > 0.5; }))
            << "Bob hears " << BobShare(kAliceHz) << " of Alice's tone";
        EXPECT_LT(BobShare(kBobHz), 0.05);
    }

    CCallClient alice;
    CPeerProcess bob;
    std::vector<std::string> m_events;
    ServiceDouble m_double;

private:
    ServiceDouble m_nat;
};

bool Has(const std::vector<std::pair<int, int>>& sounds, int slot, int sound)
{
    return std::find(sounds.begin(), sounds.end(), std::make_pair(slot, sound)) != sounds.end();
}

TEST_F(TwoClientCall, RingAnswerSpeechHoldResumeAndHangUp)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth());

    // Alice calls; Bob's phone rings once the direct link is up, hers shows
    // the remote ringing.
    const int call = alice.Call("bob");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return BobRinging() >= 0; }));
    const int bobs = BobRinging();
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::RemoteRinging); }))
        << alice.State(call);

    // Bob answers: both connected on one narrowband codec, speech both ways
    // over the direct link.
    ASSERT_EQ(bob.Ask("answer " + std::to_string(bobs)), "OK");
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::Connected); }));
    EXPECT_EQ(alice.Codec(call), 6);
    // Bob's answer names his own socket, never the caller's (which would
    // have Alice probe, and then talk to, herself).
    const int bobPort = Number(bob.Ask("port", {"PORT"}));
    int alicePort = -1;
    alice.client.engine->GetLocalUdpPort(alicePort);
    bool answered = false;
    for (const std::string& body : JsonTexts(m_double.Command(R"({"cmd": "received"})"), "body")) {
        std::vector<uint8_t> bytes = Unhex("00" + body);
        CVoipSignalingMessageV2 message;
        if (!message.Decode(kSigModeReceived, bytes.data(), uint32_t(bytes.size()), true) ||
            message.m_Header.messageType != 302)
            continue;
        answered = true;
        EXPECT_EQ(int(message.m_MediaInfoV2.localAddress.port), bobPort);
        EXPECT_NE(int(message.m_MediaInfoV2.localAddress.port), alicePort);
    }
    EXPECT_TRUE(answered);
    ExpectSpeechBothWays();
    EXPECT_EQ(Events("RELAY type=301 "), 1);

    // Alice holds: her side stops sending, Bob's stops playing; both hear the
    // hold tone. She resumes and the speech comes back.
    alice.Hold(call, true);
    ASSERT_TRUE(WaitUntil([&] { return BobState(bobs) == int(CallState::RemoteHeld); }));
    EXPECT_EQ(alice.State(call), int(CallState::LocalHeld));
    Sleep(300);
    const int sentHeld = int(alice.FramesSent(call));
    const int playedHeld = BobPlayed(bobs);
    Sleep(1000);
    EXPECT_EQ(int(alice.FramesSent(call)), sentHeld);
    EXPECT_LE(BobPlayed(bobs) - playedHeld, 2);
    EXPECT_TRUE(Has(alice.Sounds(), 3, kSoundHold));
    EXPECT_NE(bob.Ask("sounds", {"SOUNDS"}).find("3:" + std::to_string(kSoundHold)), std::string::npos);

    alice.Hold(call, false);
    ASSERT_TRUE(WaitUntil([&] { return BobState(bobs) == int(CallState::Connected); }));
    EXPECT_EQ(alice.State(call), int(CallState::Connected));
    EXPECT_TRUE(Has(alice.Sounds(), 3, kSoundResume));
    EXPECT_TRUE(WaitUntil([&] { return BobPlayed(bobs) > playedHeld + 25; }));
    Sleep(1200);

    // Bob hangs up: Alice hears the call-ended tone; both calls end in the
    // history, connected for a couple of seconds; both slots are given back.
    ASSERT_EQ(bob.Ask("hangup " + std::to_string(bobs)), "OK");
    ASSERT_TRUE(WaitUntil([&] { return !alice.Ended().empty(); }));
    const CCallClient::TEnded ended = alice.Ended().front();
    EXPECT_EQ(ended.callType, 4);
    EXPECT_EQ(ended.endCause, 1);
    EXPECT_EQ(ended.endLocation, 5); // the other side
    EXPECT_TRUE(ended.connected);
    EXPECT_GE(ended.durationSeconds, 2u);
    EXPECT_EQ(ended.name, "bob");
    EXPECT_TRUE(Has(alice.Sounds(), 1, kSoundCallEnded));
    EXPECT_EQ(CountHistoryEntries(alice.client.kernel->GetHistoryStore(), CHistoryStore::kCall), 1);

    std::string bobEnded;
    ASSERT_TRUE(WaitUntil([&] { return (bobEnded = bob.Ask("ended", {"ENDED"})) != "ENDED -"; }));
    std::istringstream fields(bobEnded.substr(6));
    int type = 0, cause = 0, location = 0, connected = 0, seconds = 0;
    char colon = 0;
    fields >> type >> colon >> cause >> colon >> location >> colon >> connected >> colon >> seconds;
    EXPECT_EQ(type, 3);
    EXPECT_EQ(cause, 1);
    EXPECT_EQ(location, 4); // this side
    EXPECT_EQ(connected, 1);
    EXPECT_GE(seconds, 2);

    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
    // Media never went through the double.
    EXPECT_EQ(Events("RELAY type=301 "), 1);
}

// A contact online over SIP is called as such a party: the service's SIP
// gateway answers without a key and the call runs in clear on G.711 A-law,
// the gateway reading Alice's tone from her frames as they come and her
// speaker playing its tone. The same party called as a user answers through
// the service too, and that call runs in clear as well. A user whose program
// answers without a key ends the call with cause 26, and a SIP party that
// answers G.729 with cause 25; a user's keyed answer on G.729, which the call
// never offered, is taken.
TEST_F(TwoClientCall, ASipPartyTalksInClearWhileAnUnkeyedAnswerEndsTheCall)
{
    constexpr double kGatewayHz = 900.0;
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "callees", "callees": {"dora": {"key": false}, )"
                               R"("erin": {"codec": 16}}})"),
              R"({"ok": true})");
    for (const int32_t party : {int32_t(kPartySip), 0}) {
        SCOPED_TRACE(party);
        const int sip = alice.Call("sipdesk", party);
        ASSERT_GE(sip, 0);
        ASSERT_TRUE(WaitUntil([&] { return alice.State(sip) == int(CallState::Connected); }));
        EXPECT_EQ(alice.Codec(sip), 1);
        EXPECT_FALSE(alice.Enciphered(sip));
        const auto gatewayHears = [&] {
            return JsonReal(m_double.Command(R"({"cmd": "answered", "hz": 500, "ms": 1000})"), "share");
        };
        EXPECT_TRUE(WaitUntil([&] { return gatewayHears() > 0.5; }))
            << "the gateway hears " << gatewayHears();
        EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kGatewayHz) > 0.5; }))
            << "Alice hears " << alice.ToneShare(kGatewayHz) << " of the gateway";
        alice.HangUp(sip);
        ASSERT_TRUE(WaitUntil([&] { return Events("ANSWER released call=") == (party == 0 ? 2 : 1); }));
    }
    EXPECT_EQ(Events("ANSWER call=1 from=alice to=sipdesk kind=sip key=no"), 1) << "no key offered";
    EXPECT_EQ(Events("ANSWER call=2 from=alice to=sipdesk kind=sip key=yes"), 1) << "a user's set-up";

    ASSERT_EQ(m_double.Command(R"({"cmd": "callees", "callees": {"sipdesk": {"codec": 16}}})"),
              R"({"ok": true})");
    for (const auto& [user, party, cause] : {std::tuple{"dora", 0, 26}, {"sipdesk", int(kPartySip), 25}}) {
        SCOPED_TRACE(user);
        const size_t before = alice.Ended().size();
        const int call = alice.Call(user, party);
        ASSERT_GE(call, 0);
        ASSERT_TRUE(WaitUntil([&] { return alice.Ended().size() > before; }));
        EXPECT_EQ(alice.Ended().back().endCause, cause);
        EXPECT_EQ(alice.Ended().back().endLocation, 4);
        EXPECT_FALSE(alice.Ended().back().connected);
    }
    EXPECT_TRUE(WaitUntil([&] { return Events(" cause=25") == 1; })) << "the SIP gateway is told why";

    const int g729 = alice.Call("erin");
    ASSERT_GE(g729, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(g729) == int(CallState::Connected); }))
        << alice.State(g729);
    EXPECT_EQ(alice.Codec(g729), 16);
    EXPECT_TRUE(alice.Enciphered(g729));
    alice.HangUp(g729);
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

// A call from a telephone number rings with Alice's microphone muted: the
// caller hears nothing of her room, also after she changes the microphone
// while it rings; once she answers, the caller hears her.
TEST_F(TwoClientCall, APhoneCallRingingOnAChangedMicrophoneSendsNoRoomSound)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "ring", "to": "alice", "from": "+3587654321", "kind": "phone"})"),
              R"({"call": 1})");
    ASSERT_TRUE(WaitUntil([&] { return alice.Ringing() >= 0; }));
    const int call = alice.Ringing();
    const auto heard = [&] {
        return JsonReal(m_double.Command(R"({"cmd": "incoming", "hz": 500, "ms": 1000})"), "share");
    };
    alice.ChangeDevices(call, "Microphone 1", "Speaker 0");
    const auto traces = alice.Traces();
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const std::string& t) {
        return t.rfind("InputDevice   --> ", 0) == 0 && t.find("new=Microphone 1(1)") != std::string::npos &&
               t.find("FAILED") == std::string::npos;
    })) << "the microphone changed";
    const uint32_t changedAt = alice.FramesSent(call);
    EXPECT_TRUE(WaitUntil([&] { return alice.FramesSent(call) > changedAt + 75; }));
    EXPECT_EQ(alice.State(call), int(CallState::LocalRinging));
    EXPECT_LT(heard(), 0.05) << "the caller hears Alice's room";
    ASSERT_TRUE(alice.Answer(call));
    EXPECT_TRUE(WaitUntil([&] { return heard() > 0.5; })) << "the caller hears " << heard();
    alice.HangUp(call);
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

// Calls the service rings Alice with: a SIP party's, which runs in clear on
// G.711 A-law, each side hearing the other's tone; a user's that offers
// mu-law alone, which rings and talks on it. The SIP party's set-up sent over
// that user's peer link rings nothing.
TEST_F(TwoClientCall, ASipPartyAndAMuLawCallerRingAlice)
{
    constexpr double kGatewayHz = 900.0;
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip"})"),
              R"({"call": 1})");
    ASSERT_TRUE(WaitUntil([&] { return Events("RING ringing call=1") == 1; }));
    const int call = alice.Ringing();
    EXPECT_FALSE(alice.Enciphered(call));
    ASSERT_TRUE(alice.Answer(call));
    EXPECT_EQ(alice.Codec(call), 1);
    const auto heard = [&] {
        return JsonReal(m_double.Command(R"({"cmd": "incoming", "hz": 500, "ms": 1000})"), "share");
    };
    EXPECT_TRUE(WaitUntil([&] { return heard() > 0.5; })) << "the SIP party hears " << heard();
    EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kGatewayHz) > 0.5; }))
        << "Alice hears " << alice.ToneShare(kGatewayHz) << " of the SIP party";
    alice.HangUp(call);
    ASSERT_TRUE(WaitUntil([&] { return Events("RING released call=1 cause=1") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));

    ASSERT_EQ(m_double.Command(R"({"cmd": "ring", "to": "alice", "from": "dora", "codecs": [4]})"),
              R"({"call": 2})");
    ASSERT_TRUE(WaitUntil([&] { return Events("RING ringing call=2") == 1; }));
    const int muLaw = alice.Ringing();
    ASSERT_TRUE(alice.Answer(muLaw));
    EXPECT_EQ(alice.Codec(muLaw), 4);
    EXPECT_TRUE(alice.Enciphered(muLaw));
    EXPECT_TRUE(WaitUntil([&] { return Events("RING connected call=2") == 1; }));
    const auto framesOf = [&](const std::string& call) {
        const std::string calls = m_double.Command(R"({"cmd": "incoming"})");
        const size_t at = calls.find("\"call\": " + call + ",");
        return at == std::string::npos ? 0.0
                                       : JsonNumber(calls.substr(at, calls.find('}', at) - at), "media");
    };
    EXPECT_TRUE(WaitUntil([&] { return framesOf("2") > 25; })) << "the caller gets Alice's frames";

    ASSERT_EQ(
        m_double.Command(R"({"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip", "over": 2})"),
        R"({"call": 3})");
    EXPECT_TRUE(WaitUntil(
        [&] { return alice.client.shell.Traced("A call set-up that came on a peer link was dropped"); }));
    EXPECT_EQ(alice.Ringing(), muLaw);
    EXPECT_EQ(alice.State(muLaw), int(CallState::Connected));
    alice.HangUp(muLaw);
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

// The double keeps the direct link from forming: after two seconds without a
// sign of it the caller ends the set-up with cause 32 and makes it again
// through the double's P2P proxy. Bob's first leg ends without an end report
// (the call goes on in the second); the call then runs as one through the
// proxy, speech both ways.
TEST_F(TwoClientCall, WithoutADirectLinkTheCallGoesThroughTheProxy)
{
    ASSERT_NO_FATAL_FAILURE(StartBoth(R"("block_direct": true)"));
    const auto start = std::chrono::steady_clock::now();
    const int call = alice.Call("bob");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return Events("RELAY type=305 from=alice to=bob") == 1; }));
    const auto guard = std::chrono::steady_clock::now() - start;
    EXPECT_GE(guard, std::chrono::milliseconds(1900));
    ASSERT_TRUE(WaitUntil([&] { return Events("RELAY type=301 from=alice to=bob") == 2; }));
    EXPECT_EQ(Events("PROXY open alice-bob"), 1);

    ASSERT_TRUE(WaitUntil([&] { return BobRinging() >= 0; }));
    const int bobs = BobRinging();
    EXPECT_EQ(bob.Ask("ended", {"ENDED"}), "ENDED -");
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::RemoteRinging); }));
    ASSERT_EQ(bob.Ask("answer " + std::to_string(bobs)), "OK");
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::Connected); }));
    ExpectSpeechBothWays();
    // The speech goes through the proxy: 50 frames a second each way.
    std::string proxied;
    EXPECT_TRUE(WaitUntil([&] {
        proxied = m_double.Command(R"({"cmd": "proxied"})");
        return JsonNumber(proxied, "alice-bob") > 200;
    })) << proxied;

    // Alice hangs up; each history holds the one call.
    alice.HangUp(call);
    ASSERT_TRUE(WaitUntil([&] { return !alice.Ended().empty(); }));
    EXPECT_EQ(alice.Ended().size(), 1u);
    EXPECT_EQ(alice.Ended().front().endCause, 1);
    EXPECT_EQ(alice.Ended().front().endLocation, 4);
    std::string bobEnded;
    ASSERT_TRUE(WaitUntil([&] { return (bobEnded = bob.Ask("ended", {"ENDED"})) != "ENDED -"; }));
    EXPECT_EQ(bobEnded.rfind("ENDED 3:1:5:1:", 0), 0u) << bobEnded;
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
}

// A call to a telephone number through the double's gateway: accepted,
// ringing and answered; Alice's speech reaches the gateway and the gateway's
// tone her speaker, over the call's own link to the gateway, enciphered with
// the key of her link to the service; the keys she presses are heard as DTMF
// by multimon-ng at the gateway; hold and resume put their tones into the
// sent audio, and a held call sends only the hold tone's half-second tail;
// her hang-up reaches the gateway and the history.
class PstnCallToTheDouble : public TwoClientCall
{
};

TEST_F(PstnCallToTheDouble, SpeechBothWaysDtmfHoldAndHangUp)
{
    constexpr double kGatewayHz = 700.0;
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    const int call = alice.CallNumber("+3581234567");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::Connected); }))
        << alice.State(call);
    EXPECT_EQ(alice.Codec(call), 1);
    // The trace names the gateway's media socket that the call was given.
    const std::string gateway = m_double.Command(R"({"cmd": "pstn_media"})");
    const std::string over = "Callid " + std::to_string(call) + " over gateway " +
                             JsonText(gateway, "address") + ":" + std::to_string(JsonNumber(gateway, "port"));
    const auto traces = alice.Traces();
    EXPECT_EQ(std::count(traces.begin(), traces.end(), over), 1) << over;

    std::string media;
    EXPECT_TRUE(WaitUntil([&] {
        media = m_double.Command(R"({"cmd": "pstn_media", "hz": 500, "ms": 1000})");
        return JsonNumber(media, "frames") > 50 && JsonReal(media, "share") > 0.5;
    })) << media;
    EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kGatewayHz) > 0.5; }))
        << "Alice hears " << alice.ToneShare(kGatewayHz) << " of the gateway's tone";
    EXPECT_LT(alice.ToneShare(kAliceHz), 0.05);

    for (char digit : {'1', '5', '#'}) {
        EXPECT_TRUE(alice.PlayDtmf(call, digit));
        Sleep(400);
    }
    // The gateway may read its socket late under load: its digits are awaited.
    EXPECT_TRUE(WaitUntil([&] {
        media = m_double.Command(R"({"cmd": "pstn_media", "dtmf": true})");
        return JsonText(media, "dtmf") == "15#";
    })) << media;

    // Held, the call sends half a second more (the hold tone's tail), then
    // nothing until it is resumed. Counted where it is sent: under load the
    // gateway reads its socket late, and frames sent before the hold would
    // count as tail there.
    const auto framesAtGateway = [&] {
        return JsonNumber(m_double.Command(R"({"cmd": "pstn_media", "hz": 500, "ms": 20})"), "frames");
    };
    const auto beforeHold = alice.FramesSent(call);
    alice.Hold(call, true);
    EXPECT_EQ(alice.State(call), int(CallState::LocalHeld));
    uint32_t afterTail = beforeHold;
    EXPECT_TRUE(WaitUntil([&] {
        const uint32_t sent = alice.FramesSent(call);
        const bool still = sent == afterTail;
        afterTail = sent;
        Sleep(1000);
        return still && alice.FramesSent(call) == sent;
    })) << "a held call keeps sending";
    EXPECT_GE(afterTail - beforeHold, 15u) << "the hold tone's tail";
    // Frames captured before the hold may still go out after it when the
    // machine is loaded (81 seen under six builds); the stop itself is
    // proven above.
    EXPECT_LE(afterTail - beforeHold, 100u);
    // ...and the gateway, once it has read what was sent, gets nothing more.
    long long atGateway = -1;
    EXPECT_TRUE(WaitUntil([&] {
        const auto frames = framesAtGateway();
        const bool still = frames == atGateway;
        atGateway = frames;
        Sleep(500);
        return still;
    }));
    alice.Hold(call, false);
    EXPECT_EQ(alice.State(call), int(CallState::Connected));
    EXPECT_TRUE(WaitUntil([&] { return framesAtGateway() > atGateway + 10; }));
    const auto sounds = alice.Sounds();
    EXPECT_TRUE(Has(sounds, -1, kSoundHold));
    EXPECT_TRUE(Has(sounds, 3, kSoundHold));
    EXPECT_TRUE(Has(sounds, -1, kSoundResume));

    alice.HangUp(call);
    ASSERT_TRUE(WaitUntil([&] { return Events("PSTN release call=") == 1; }));
    EXPECT_EQ(Events("cause=1"), 1);
    ASSERT_TRUE(WaitUntil([&] { return !alice.Ended().empty(); }));
    const CCallClient::TEnded ended = alice.Ended().front();
    EXPECT_EQ(ended.callType, 2);
    EXPECT_EQ(ended.endCause, 1);
    EXPECT_EQ(ended.endLocation, 4);
    EXPECT_TRUE(ended.connected);
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

// A gateway that speaks G.729 alone answers with it, though no call offers
// it: the call takes it and both sides hear each other in the RTP form, the
// gateway sending payload type 18 and the call 118. A gateway that answers a
// kind no engine plays gets the call ended as its voice path fails to start
// (cause 21), and the gateway is told so.
TEST_F(PstnCallToTheDouble, AGatewayAnsweringG729GivesSpeechBothWays)
{
    constexpr double kGatewayHz = 700.0;
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "pstn_codec": 16})"), R"({"ok": true})");
    const int call = alice.CallNumber("+3581234567");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::Connected); }))
        << alice.State(call);
    EXPECT_EQ(alice.Codec(call), 16);
    std::string media;
    EXPECT_TRUE(WaitUntil([&] {
        media = m_double.Command(R"({"cmd": "pstn_media", "hz": 500, "ms": 1000})");
        return JsonNumber(media, "frames") > 50 && JsonReal(media, "share") > 0.5;
    })) << media;
    EXPECT_EQ(JsonNumber(media, "codec"), 16);
    EXPECT_EQ(JsonReals(media, "payload_types"), std::vector<double>{118}) << media;
    EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kGatewayHz) > 0.5; }))
        << "Alice hears " << alice.ToneShare(kGatewayHz) << " of the gateway's tone";
    EXPECT_LT(alice.ToneShare(kAliceHz), 0.05);
    alice.HangUp(call);
    ASSERT_TRUE(WaitUntil([&] { return Events("PSTN release call=") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));

    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "pstn_codec": 8})"), R"({"ok": true})");
    const size_t before = alice.Ended().size();
    const int unplayable = alice.CallNumber("+3581234568");
    ASSERT_GE(unplayable, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.Ended().size() > before; }));
    const CCallClient::TEnded ended = alice.Ended().back();
    EXPECT_EQ(ended.endCause, 21);
    EXPECT_EQ(ended.endLocation, 4);
    EXPECT_FALSE(ended.connected);
    EXPECT_TRUE(WaitUntil([&] { return Events("cause=21") == 1; })) << "the gateway is told why";
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

// While the number is dialled the gateway already sends its sound, which
// the call's speaker keeps silent (the call plays its own ring-back), also
// when the devices changed before the gateway's answer; from the moment it
// rings there, the speaker plays what the gateway sends.
TEST_F(PstnCallToTheDouble, DiallingKeepsTheSpeakerSilentUntilItRings)
{
    constexpr double kGatewayHz = 700.0;
    const std::string number = "+3583333333";
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "pstn": {")" + number +
                               R"(": ["wait:1", "accept", "wait:2", "ringing", "wait:2", "connect"]}})"),
              R"({"ok": true})");
    for (const bool devicesChange : {false, true}) {
        SCOPED_TRACE(devicesChange ? "other devices before the answer" : "the same devices");
        const int call = alice.CallNumber(number);
        ASSERT_GE(call, 0);
        if (devicesChange) {
            ASSERT_EQ(alice.State(call), int(CallState::LocalStarting));
            alice.ChangeDevices(call, "Microphone 1", "Speaker 0");
            const auto traces = alice.Traces();
            EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const std::string& t) {
                return t.rfind("InputDevice   --> ", 0) == 0 &&
                       t.find("new=Microphone 1(1)") != std::string::npos &&
                       t.find("FAILED") == std::string::npos;
            })) << "the microphone changed";
        }
        ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::RemoteAccepted); }));
        const size_t dialling = alice.Played();
        Sleep(1200);
        ASSERT_EQ(alice.State(call), int(CallState::RemoteAccepted)) << "still dialling";
        EXPECT_GT(alice.Played(), dialling + 4000) << "the speaker plays";
        EXPECT_LT(alice.ToneShare(kGatewayHz, 500), 0.05) << "but not the gateway";
        EXPECT_GT(
            JsonNumber(m_double.Command(R"({"cmd": "pstn_media", "number": ")" + number + R"("})"), "sent"),
            25)
            << "while the gateway sends";

        ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::RemoteRinging); }));
        EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kGatewayHz, 500) > 0.5; }))
            << "Alice hears " << alice.ToneShare(kGatewayHz, 500) << " of the gateway while it rings";
        alice.HangUp(call);
        ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    }
}

// Two calls to telephone numbers in Alice's conference (the first joined
// while it runs, the second placed to join it when it connects), mixed by
// the conference's own engine: each gateway hears Alice's microphone and
// the other gateway but never itself, Alice's speaker plays both gateways and
// not her microphone, and each call's frame counter runs on unbroken across
// the join. Holding one call takes it out (back on its own engine, held); the
// other goes on in a conference of one, and taken out without a hold it talks
// on on its own engine.
TEST_F(PstnCallToTheDouble, ConferenceOfTwoCallsMixesEveryParty)
{
    constexpr double kFirstHz = 700.0, kSecondHz = 1300.0;
    constexpr int kConferenceHz = 16000;
    const std::string first = "+3581111111", second = "+3582222222";
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "pstn_tones": {")" + first + R"(": 700, ")" + second +
                               R"(": 1300}})"),
              R"({"ok": true})");
    const int one = alice.CallNumber(first);
    ASSERT_GE(one, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(one) == int(CallState::Connected); }));
    // On its own engine first.
    ASSERT_TRUE(WaitUntil([&] { return alice.ToneShare(kFirstHz) > 0.5; }));
    alice.Confer(one);
    EXPECT_EQ(alice.ConferenceCount(), 1u);
    // The conference's speaker, made as it started (the second call's own
    // engine makes one more before it joins).
    const int mixer = alice.Recordings() - 1;
    // The second is placed to join the conference: it does when it connects.
    const int two = alice.CallNumber(second, true);
    ASSERT_GE(two, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(two) == int(CallState::Connected); }));
    EXPECT_EQ(alice.ConferenceCount(), 2u);
    EXPECT_TRUE(alice.ConferenceRunning());
    EXPECT_EQ(alice.State(one), int(CallState::Connected));
    EXPECT_EQ(alice.State(two), int(CallState::Connected));

    // What a gateway hears at 500 (Alice), 700 and 1300 Hz over the last second.
    const auto heard = [&](const std::string& number) {
        return JsonReals(m_double.Command(R"({"cmd": "pstn_media", "number": ")" + number +
                                          R"(", "hz": [500, 700, 1300], "ms": 1000})"),
                         "share");
    };
    std::vector<double> shares;
    EXPECT_TRUE(WaitUntil([&] {
        shares = heard(first);
        return shares.size() == 3 && shares[0] > 0.15 && shares[2] > 0.15 && shares[1] < 0.02;
    })) << first
        << " hears " << ::testing::PrintToString(shares);
    EXPECT_TRUE(WaitUntil([&] {
        shares = heard(second);
        return shares.size() == 3 && shares[0] > 0.15 && shares[1] > 0.15 && shares[2] < 0.02;
    })) << second
        << " hears " << ::testing::PrintToString(shares);
    // The conference's speaker plays at 16 kHz.
    const auto mixed = [&](double hz) { return alice.ToneShare(hz, 1000, kConferenceHz, mixer); };
    EXPECT_TRUE(WaitUntil([&] {
        return mixed(kFirstHz) > 0.15 && mixed(kSecondHz) > 0.15 && mixed(kAliceHz) < 0.02;
    })) << "Alice hears "
        << mixed(kFirstHz) << " and " << mixed(kSecondHz) << ", " << mixed(kAliceHz) << " of her own tone";
    for (const std::string& number : {first, second}) {
        const std::string media = m_double.Command(R"({"cmd": "pstn_media", "number": ")" + number + R"("})");
        EXPECT_EQ(JsonNumber(media, "gaps"), 0) << number << ": " << media;
    }

    // Held, the first call leaves: one hold, its own engine again; the second
    // hears Alice alone.
    alice.Hold(one, true);
    EXPECT_EQ(alice.State(one), int(CallState::LocalHeld));
    EXPECT_EQ(alice.ConferenceCount(), 1u);
    EXPECT_TRUE(alice.ConferenceRunning());
    const auto sounds = alice.Sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), std::make_pair(3, int(kSoundHold))), 1);
    EXPECT_TRUE(WaitUntil([&] {
        shares = heard(second);
        return shares.size() == 3 && shares[0] > 0.5 && shares[1] < 0.02;
    })) << second
        << " hears " << ::testing::PrintToString(shares);

    // Taken out without a hold, the second call talks on on its own engine:
    // its frames keep coming, and Alice's newest speaker plays its gateway.
    const auto frames = [&] {
        return JsonNumber(m_double.Command(R"({"cmd": "pstn_media", "number": ")" + second + R"("})"),
                          "frames");
    };
    alice.Leave(two, false);
    EXPECT_FALSE(alice.ConferenceRunning());
    EXPECT_EQ(alice.State(two), int(CallState::Connected));
    const long long left = frames();
    EXPECT_TRUE(WaitUntil([&] { return frames() > left + 50; })) << "no frames after the conference";
    EXPECT_TRUE(WaitUntil([&] { return alice.ToneShare(kSecondHz) > 0.5; }))
        << "Alice hears " << alice.ToneShare(kSecondHz) << " of the second gateway";

    alice.HangUp(two);
    ASSERT_TRUE(WaitUntil([&] { return alice.ConferenceCount() == 0; }));
    EXPECT_FALSE(alice.ConferenceRunning());
    alice.HangUp(one);
    ASSERT_TRUE(WaitUntil([&] { return Events("PSTN release call=") == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return alice.Ended().size() == 2; }));
    for (const CCallClient::TEnded& ended : alice.Ended()) {
        EXPECT_EQ(ended.endCause, 1);
        EXPECT_TRUE(ended.connected);
    }
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

} // namespace

namespace {

// A conference with a leg to another client (Bob, in his own process, on a
// direct link) and a leg to a telephone number: Bob hears Alice and the
// gateway, the gateway hears Alice and Bob, Alice hears both; the two legs
// keep their own codecs.
TEST_F(TwoClientCall, ConferenceOfAUserAndATelephoneNumber)
{
    constexpr double kGatewayHz = 700.0;
    constexpr int kConferenceHz = 16000;
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    const int toBob = alice.Call("bob");
    ASSERT_GE(toBob, 0);
    ASSERT_TRUE(WaitUntil([&] { return BobRinging() >= 0; }));
    ASSERT_EQ(bob.Ask("answer " + std::to_string(BobRinging())), "OK");
    ASSERT_TRUE(WaitUntil([&] { return alice.State(toBob) == int(CallState::Connected); }));
    const int toPhone = alice.CallNumber("+3581234567");
    ASSERT_GE(toPhone, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(toPhone) == int(CallState::Connected); }));
    EXPECT_NE(alice.Codec(toBob), alice.Codec(toPhone));

    alice.Confer(toBob);
    alice.Confer(toPhone);
    ASSERT_EQ(alice.ConferenceCount(), 2u);

    EXPECT_TRUE(WaitUntil([&] { return BobShare(kAliceHz) > 0.15 && BobShare(kGatewayHz) > 0.15; }))
        << "Bob hears " << BobShare(kAliceHz) << " of Alice and " << BobShare(kGatewayHz)
        << " of the gateway";
    EXPECT_LT(BobShare(kBobHz), 0.02);
    std::vector<double> shares;
    EXPECT_TRUE(WaitUntil([&] {
        shares = JsonReals(m_double.Command(R"({"cmd": "pstn_media", "hz": [500, 700, 1100], "ms": 1000})"),
                           "share");
        return shares.size() == 3 && shares[0] > 0.15 && shares[2] > 0.15 && shares[1] < 0.02;
    })) << "the gateway hears "
        << ::testing::PrintToString(shares);
    const auto mixed = [&](double hz) { return alice.ToneShare(hz, 1000, kConferenceHz); };
    EXPECT_TRUE(WaitUntil([&] { return mixed(kBobHz) > 0.15 && mixed(kGatewayHz) > 0.15; }))
        << "Alice hears " << mixed(kBobHz) << " of Bob and " << mixed(kGatewayHz) << " of the gateway";

    alice.HangUp(toPhone);
    alice.HangUp(toBob);
    ASSERT_TRUE(WaitUntil([&] { return alice.ConferenceCount() == 0 && alice.Ended().size() == 2; }));
    EXPECT_FALSE(alice.ConferenceRunning());
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return bob.Ask("slots", {"SLOTS"}) == "SLOTS 0"; }));
}

} // namespace

namespace {

// On fast processors a call between two clients runs on Speex wideband. A
// conference begun with it, which a call to a telephone number (G.711, 8 kHz)
// joined, goes on with the telephone leg alone when the first call ends:
// the gateway still hears Alice, and Alice the gateway.
TEST_F(TwoClientCall, ATelephoneLegCarriesOnAWidebandConference)
{
    constexpr double kGatewayHz = 700.0;
    constexpr int kConferenceHz = 16000;
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    alice.cpuMhz = 2000;
    ASSERT_EQ(bob.Ask("cpu 2000"), "OK");
    const int toBob = alice.Call("bob");
    ASSERT_GE(toBob, 0);
    ASSERT_TRUE(WaitUntil([&] { return BobRinging() >= 0; }));
    ASSERT_EQ(bob.Ask("answer " + std::to_string(BobRinging())), "OK");
    ASSERT_TRUE(WaitUntil([&] { return alice.State(toBob) == int(CallState::Connected); }));
    EXPECT_EQ(alice.Codec(toBob), 7);
    const int toPhone = alice.CallNumber("+3581234567");
    ASSERT_GE(toPhone, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.State(toPhone) == int(CallState::Connected); }));
    EXPECT_EQ(alice.Codec(toPhone), 1);
    alice.Confer(toBob);
    const int mixer = alice.Recordings() - 1;
    alice.Confer(toPhone);
    ASSERT_EQ(alice.ConferenceCount(), 2u);

    alice.HangUp(toBob);
    ASSERT_TRUE(WaitUntil([&] { return alice.ConferenceCount() == 1; }));
    EXPECT_TRUE(alice.ConferenceRunning());
    std::vector<double> shares;
    EXPECT_TRUE(WaitUntil([&] {
        shares = JsonReals(m_double.Command(R"({"cmd": "pstn_media", "hz": [500], "ms": 1000})"), "share");
        return shares.size() == 1 && shares[0] > 0.5;
    })) << "the gateway hears "
        << ::testing::PrintToString(shares) << " of Alice";
    const auto mixed = [&](double hz) { return alice.ToneShare(hz, 1000, kConferenceHz, mixer); };
    EXPECT_TRUE(WaitUntil([&] { return mixed(kGatewayHz) > 0.5; }))
        << "Alice hears " << mixed(kGatewayHz) << " of the gateway";

    alice.HangUp(toPhone);
    ASSERT_TRUE(WaitUntil([&] { return alice.ConferenceCount() == 0 && alice.Ended().size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
}

} // namespace

namespace {

// Messages to a telephone number through the double's SMS centre, sent as the
// main window sends them: the request carries the number and the text; the
// service's answer and its queued delivery report reach the message through
// the history store by its GUID, as the main window hands them on. A report
// that is malformed, has no status, or declares a document type (here with
// an external entity) is refused and leaves the message waiting.
class SmsToTheDouble : public TwoClientCall
{
protected:
    int Refused()
    {
        const auto traces = alice.Traces();
        return int(std::count(traces.begin(), traces.end(), std::string("SMS report left")));
    }
};

TEST_F(SmsToTheDouble, AnswersAndDeliveryReportsReachTheMessage)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    struct Row
    {
        const char* why;
        const char* script;
        SmsState state;
        int32_t cause;
    };
    const Row rows[] = {
        {"delivered at once", R"("sms_result": 1)", SmsState::Delivered, 0},
        {"no route", R"("sms_result": 2, "sms_text": "No route found for this destination")",
         SmsState::Failed, 41},
        {"refused with a cause", R"("sms_result": 2, "sms_end_cause": 9)", SmsState::Failed, 9},
        {"delivered by the report", R"("sms_result": null, "sms_report": 8)", SmsState::Delivered, 1},
        {"failed by the report", R"("sms_result": null, "sms_report": 3)", SmsState::Failed, 4},
        {"malformed report",
         R"("sms_result": null, "sms_report_xml": "<smsdc-notify><notification><Status>8")",
         SmsState::Requesting, 0},
        {"report without a status",
         R"("sms_result": null, "sms_report_xml": "<smsdc-notify><notification/></smsdc-notify>")",
         SmsState::Requesting, 0},
        {"report with an external entity",
         R"("sms_result": null, "sms_report_xml": "<?xml version=\"1.0\"?><!DOCTYPE smsdc-notify [<!ENTITY s SYSTEM \"file:///C:/windows/win.ini\">]><smsdc-notify><notification><Status>8&s;</Status></notification></smsdc-notify>")",
         SmsState::Requesting, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "reset": true})"), R"({"ok": true})");
        ASSERT_EQ(m_double.Command(R"({"cmd": "calls", )" + std::string(row.script) + "}"),
                  R"({"ok": true})");
        const int refusedBefore = Refused();
        CSms* sms = alice.SendSms("+3581234567", "Hello there");
        ASSERT_NE(sms, nullptr);
        const std::string guid = sms->GetGuid().GetString();
        ASSERT_TRUE(WaitUntil([&] { return Events("SMS guid=" + guid) == 1; }));
        EXPECT_EQ(Events("SMS guid=" + guid + " to=+3581234567 text=Hello there scheduled=no tag=0 vcard=-"),
                  1);
        if (row.state == SmsState::Requesting) {
            ASSERT_TRUE(WaitUntil([&] { return Refused() == refusedBefore + 1; }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return alice.StateOf(sms) != SmsState::Requesting; }));
        }
        EXPECT_EQ(alice.StateOf(sms), row.state);
        EXPECT_EQ(alice.EndCauseOf(sms), row.cause);
    }
}

// A contact card goes in the card element, without a text.
TEST_F(SmsToTheDouble, AContactCardIsSentInItsElement)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    CSms* sms = alice.SendSms("+3581234567", "", false, "Carol Card");
    ASSERT_NE(sms, nullptr);
    const std::string guid = sms->GetGuid().GetString();
    ASSERT_TRUE(WaitUntil([&] { return alice.StateOf(sms) == SmsState::Delivered; }));
    EXPECT_EQ(Events("SMS guid=" + guid + " to=+3581234567 text=- scheduled=no tag=0 vcard=Carol Card"), 1);
}

// A scheduled message stays with the service; cancelling it sends the cancel
// request with its GUID, and the service's yes cancels it.
TEST_F(SmsToTheDouble, AScheduledMessageIsCancelled)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "sms_result": 46})"), R"({"ok": true})");
    CSms* sms = alice.SendSms("+3581234567", "Later", true);
    ASSERT_NE(sms, nullptr);
    const std::string guid = sms->GetGuid().GetString();
    ASSERT_TRUE(WaitUntil([&] { return alice.StateOf(sms) == SmsState::Scheduled; }));
    EXPECT_EQ(Events("SMS guid=" + guid + " to=+3581234567 text=Later scheduled=yes tag=0 vcard=-"), 1);
    alice.CancelSms(sms);
    ASSERT_TRUE(WaitUntil([&] { return Events("SMS cancel guid=" + guid) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return alice.StateOf(sms) == SmsState::Cancelled; }));
}

} // namespace

namespace {

// Click-to-call sessions against the double's exchange, as the main window
// runs them: the request goes to the service from the session's slot, the
// exchange's progress (312 to 317) and ends reach the session through the
// kernel, and after the clean-up the slot is free again.
class Click2CallAtTheDouble : public TwoClientCall
{
protected:
    std::vector<int> Codes(int id)
    {
        std::vector<int> codes;
        for (const auto& [code, text] : alice.Click2CallNotes(id))
            codes.push_back(code);
        return codes;
    }
    bool HasNote(int id, int code, const std::string& text = "")
    {
        for (const auto& [c, t] : alice.Click2CallNotes(id))
            if (c == code && (text.empty() || t == text))
                return true;
        return false;
    }
};

TEST_F(Click2CallAtTheDouble, BothPhonesRingConnectAndTheUserEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "click2call_charge": [0, 0, 0, 0, 0, 0]})"),
              R"({"ok": true})");
    const int id = alice.Click2Call("+3581111111", "+3582222222");
    ASSERT_GE(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return alice.Click2CallView(id).state == 8; }));
    EXPECT_EQ(Events("CLICK2CALL a=yes b=+3582222222"), 1);
    // Requested, the A side answered with its number, connected.
    ASSERT_TRUE(WaitUntil([&] { return HasNote(id, 5); }));
    EXPECT_TRUE(HasNote(id, 0));
    EXPECT_TRUE(HasNote(id, 3));
    EXPECT_TRUE(HasNote(id, 4, "+3581111111"));
    EXPECT_TRUE(HasNote(id, 5));
    const CCallClient::TClick2CallView view = alice.Click2CallView(id);
    EXPECT_TRUE(view.hasCharge);
    EXPECT_EQ(view.charge, "A-side: This call is FREE!, B-side: This call is FREE!");

    alice.EndClick2Call(id, 1);
    ASSERT_TRUE(WaitUntil([&] { return Events("PSTN release call=") == 1; }));
    EXPECT_EQ(Events("cause=1"), 1);
    const CCallClient::TClick2CallView ended = alice.Click2CallView(id);
    EXPECT_EQ(ended.state, 1);
    EXPECT_EQ(ended.endCause, 1);
    EXPECT_EQ(ended.endLocation, 4);
    ASSERT_TRUE(WaitUntil([&] { return HasNote(id, 9); }));
    EXPECT_TRUE(HasNote(id, 2));
    EXPECT_TRUE(HasNote(id, 9));
    // The clean-up 8 s later lets the session go with its slot.
    ASSERT_TRUE(WaitUntil([&] { return HasNote(id, 7); }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    EXPECT_EQ(alice.Click2CallView(id).state, -1);
}

// The service's ends and the missing answer, as a table: where the session
// ends, with what cause and location, and whether it told the service.
TEST_F(Click2CallAtTheDouble, EndsByTheServiceAndByTheClock)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    struct Row
    {
        const char* why;
        const char* steps;
        int32_t cause;
        int32_t location;
        bool serverEnded; // notification 6
    };
    const Row rows[] = {
        {"the A side missed it", R"([312, 313, "end:3:6"])", 3, 6, true},
        {"the B side was busy", R"([312, 313, 314, 315, "end:2:7"])", 2, 7, true},
        {"no answer within 5 s", R"([])", 4, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(m_double.Command(R"({"cmd": "calls", "click2call": )" + std::string(row.steps) + "}"),
                  R"({"ok": true})");
        const int id = alice.Click2Call("+3581111111", "+3582222222");
        ASSERT_GE(id, 0);
        ASSERT_TRUE(WaitUntil([&] { return alice.Click2CallView(id).state == 1; }, 10000));
        const CCallClient::TClick2CallView view = alice.Click2CallView(id);
        EXPECT_EQ(view.endCause, row.cause);
        EXPECT_EQ(view.endLocation, row.location);
        // The notes come through the window: all of them once the clean-up came.
        ASSERT_TRUE(WaitUntil([&] { return HasNote(id, 7); }, 15000));
        EXPECT_EQ(HasNote(id, 6), row.serverEnded);
        ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    }
    // The service's ends need no end from the client.
    EXPECT_EQ(Events("PSTN release call="), 0);
}

} // namespace

namespace {

// What the gateway says a call costs reaches the call's charge texts, and the
// credit warning is armed only when the credit runs out between one minute
// and four hours from the connection: at 0.06 a minute a credit of 0.18
// leaves three minutes (armed, two minutes ahead), 0.06 only one (the
// warning would be due at once: not armed). Amounts are printed without a
// currency (no formatter installed).
TEST_F(PstnCallToTheDouble, ChargesAndTheCreditWarning)
{
    ASSERT_NO_FATAL_FAILURE(StartAlice());
    // One line: the double's control reads a command a line.
    ASSERT_EQ(m_double.Command(
                  std::string(R"({"cmd": "calls", )") +
                  R"("pstn_charge": {"+3580000001": [0, 0, 60, 0], "+3580000002": [0, 60000, 60, 0], )" +
                  R"("+3580000003": [0, 60000, 60, 0], "+3580000005": [100000, 60000, 60, 0]}, )" +
                  R"("pstn_alt_charge": {"+3580000005": ["Telco", 0, 120000]}, )" +
                  R"("pstn_fair_use": ["+3580000001"]})"),
              R"({"ok": true})");
    struct Row
    {
        const char* number;
        int64_t balance;
        const char* charge;
        const char* alternative;
        bool warning;
    };
    const Row rows[] = {
        {"+3580000001", -18000, "This call is FREE! (fair use policy exceeded)", "-", false},
        {"+3580000002", -18000, "0.06 / Minute", "-", true},
        {"+3580000003", -6000, "0.06 / Minute", "-", false},
        {"+3580000002", 0, "0.06 / Minute", "-", false},
        {"+3580000004", -18000, "-", "-", false},
        {"+3580000005", kBalanceUnknown, "0.06 / Minute (connection fee: 0.10)",
         "Telco would have charged 0.12 / Minute", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.number) + " with balance " + std::to_string(row.balance));
        alice.balance = row.balance;
        const int call = alice.CallNumber(row.number);
        ASSERT_GE(call, 0);
        // Before the gateway's answer there is nothing to show.
        ASSERT_TRUE(WaitUntil([&] { return alice.State(call) == int(CallState::Connected); }));
        EXPECT_EQ(alice.ChargeText(call), row.charge);
        EXPECT_EQ(alice.AlternativeChargeText(call), row.alternative);
        EXPECT_EQ(alice.CreditWarningArmed(call), row.warning);
        alice.HangUp(call);
        ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    }
}

} // namespace

namespace {

// Dave forwards his calls to Bob and Carol, each a client in a process of its
// own. Alice's call to Dave ends as forwarded (cause 25, location 5) and goes
// on as a leg to each, bound into one group that the kernel keeps under an
// id above the slots; Bob answers first, and the group ends Carol's leg with
// cause 31; Alice and Bob talk; when the last leg is let go the group goes.
TEST_F(TwoClientCall, ForwardedToTwoUsersTheFirstToAnswerEndsTheOther)
{
    CPeerProcess carol;
    ASSERT_NO_FATAL_FAILURE(StartAlice(R"("forward": {"dave": ["bob", "carol"]})", true, &carol));
    const int call = alice.Call("dave");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(WaitUntil([&] { return Events("FORWARD from=alice to=dave legs=bob,carol") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return BobRinging() >= 0 && Ringing(carol) >= 0; }));

    ASSERT_TRUE(WaitUntil([&] { return !alice.Ended().empty(); }));
    EXPECT_EQ(alice.Ended().front().endCause, 25);
    EXPECT_EQ(alice.Ended().front().endLocation, 5);
    std::vector<int> legs = alice.Calls();
    legs.erase(std::remove(legs.begin(), legs.end(), call), legs.end());
    ASSERT_EQ(legs.size(), 2u);
    const uint32_t group = alice.GroupOf(legs[0]);
    EXPECT_GE(group, 65u);
    EXPECT_EQ(alice.GroupOf(legs[1]), group);
    // The kernel's queries take the group id where they take a slot.
    EXPECT_TRUE(WaitUntil([&] { return alice.SessionRinging(int(group)); }));

    ASSERT_EQ(bob.Ask("answer " + std::to_string(BobRinging())), "OK");
    const auto connected = [&](int leg) { return alice.State(leg) == int(CallState::Connected); };
    ASSERT_TRUE(WaitUntil([&] { return connected(legs[0]) || connected(legs[1]); }));
    const int toBob = connected(legs[0]) ? legs[0] : legs[1];
    const int toCarol = toBob == legs[0] ? legs[1] : legs[0];
    EXPECT_EQ(alice.EndCause(toCarol), 31);
    std::string carolEnded;
    ASSERT_TRUE(WaitUntil([&] { return (carolEnded = carol.Ask("ended", {"ENDED"})) != "ENDED -"; }));
    EXPECT_EQ(carolEnded.rfind("ENDED 3:31:", 0), 0u) << carolEnded;
    ExpectSpeechBothWays();

    alice.HangUp(toBob);
    ASSERT_TRUE(WaitUntil([&] { return alice.UsedSlots() == 0; }));
    EXPECT_FALSE(alice.HasGroup(group));
    // The forwarded call and the answered leg are in the history; the leg that
    // never connected left its report to the group.
    ASSERT_EQ(alice.Ended().size(), 2u);
    EXPECT_EQ(alice.Ended().back().endCause, 1);
    EXPECT_TRUE(alice.Ended().back().connected);
}

} // namespace
