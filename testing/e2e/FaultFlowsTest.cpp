// What the two programs must survive: the service's links dropped in the
// middle of a call, the other program killed in the middle of a call, and a
// hostile peer's file offer.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "calls/CallStates.h"
#include "mainwnd/MainWindowRes.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::kCallMasks;
using e2e::kOnline;
using e2e::kSeenMs;
// what moves in a window with a call, and the status bar's quality bars and
// presence light, which these flows do not test
const std::vector<RECT> kMasks{
    {215, 165, 300, 350}, {85, 355, 340, 420}, {15, 458, 335, 480}, {5, 582, 75, 600}};
// an ended call's card: its start time and duration, not its text
const std::vector<RECT> kEndMasks{
    {230, 213, 300, 240}, {85, 355, 340, 420}, {15, 458, 335, 480}, {5, 582, 75, 600}};

class FaultFlows : public e2e::TwoClients
{
protected:
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    // The log-on requests the service had from the user.
    size_t Logons(const std::string& user)
    {
        const std::string& events = Events();
        size_t count = 0;
        for (size_t at = events.find("RECV type=1 "); at != std::string::npos;
             at = events.find("RECV type=1 ", at + 1))
            count += events.substr(at, events.find('\n', at) - at).find(" user=" + user + " ") !=
                     std::string::npos;
        return count;
    }
    // The window as the committed picture shows it, within the time.
    bool ShowsPicture(e2e::CClient& client, const std::string& name, unsigned timeoutMs,
                      const std::vector<RECT>& masks = kCallMasks)
    {
        std::string why;
        testing_gui::ParkPointer();
        if (client.WaitForPicture(name, masks, timeoutMs, why))
            return true;
        if (why.rfind("no reference", 0) == 0) {
            // a new picture: taken once the window had time to show the step
            testing_gui::PumpUntil([] { return false; }, 1000);
            client.Capture(name, masks);
        }
        if (timeoutMs >= kSeenMs)
            ADD_FAILURE() << name << ": " << why;
        return false;
    }
    // Alice calls Bob and he answers with his Call button.
    void Connect()
    {
        // a click that only brought Alice's window to the front is given again
        bool dialled = false;
        for (int attempt = 0; attempt < 3 && !dialled; ++attempt) {
            if (attempt == 0)
                Dial(m_alice, "bob");
            else
                // greyed, an earlier press took and the call is being set up: the look below tells
                m_alice.ClickControl(IDC_MAIN_OFFHOOK);
            dialled = testing_gui::PumpUntil(
                [&] { return Events().find("RELAY type=301 from=alice to=bob") != std::string::npos; }, 5000);
        }
        ASSERT_TRUE(dialled) << m_events;
        ASSERT_TRUE(ShowsPicture(m_bob, "bob_rung", kSeenMs));
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
            // greyed, an earlier press answered and only the picture was late
            ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_OFFHOOK) || attempt > 0);
            answered = ShowsPicture(m_bob, "bob_in_call", attempt < 2 ? 5000 : kSeenMs);
        }
        ASSERT_TRUE(answered) << "Bob's Call button did not answer";
        ASSERT_TRUE(ShowsPicture(m_alice, "alice_connected", kSeenMs, kMasks));
    }
    // The names in a folder.
    static std::set<std::string> Files(const std::string& folder)
    {
        std::set<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do
            names.insert(found.cFileName);
        while (::FindNextFileA(search, &found));
        ::FindClose(search);
        return names;
    }
    static std::string Lines(CPeerProcess& peer)
    {
        std::string all;
        for (const std::string& line : peer.Lines())
            all += line + "\n";
        return all;
    }
    // The user's history file once it holds a call with the peer that ended.
    std::string EndedCall(const std::string& user, const std::string& peer, unsigned timeoutMs)
    {
        return HistoryOfCall(user, peer, "ENDCAUSE=", timeoutMs);
    }
};

// The service drops Alice's link in the middle of her call with Bob, and
// then Bob's: each program logs on again from a new port and the service has
// it online. The call carries on: sound from a new address draws a
// challenge, and a peer link follows its peer there once the keyed answer
// came from it, so neither side is silent for as long as the calls allow;
// the card still shows the call, and Alice's hang-up ends it at both ends as
// ever, each history keeping it once.
// (Links dropped at the same moment may both move before either hears the
// other again: that call ends for want of sound, as a killed peer's does.)
TEST_F(FaultFlows, TheServiceDropsEachLinkMidCallAndTheCallCarriesOn)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    for (const std::string user : {"alice", "bob"}) {
        const size_t before = Logons(user);
        ASSERT_EQ(1, testing_support::JsonNumber(
                         m_service.server.Command(R"({"cmd": "disconnect", "user": ")" + user + R"("})"),
                         "dropped"));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return Logons(user) > before; }, 60000)) << user << "\n"
                                                                                          << m_events;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return ServicePresence(user) == kOnline; }, kSeenMs))
            << user;
    }
    // longer than a call lives without sound from its peer
    testing_gui::PumpUntil([] { return false; }, kPeerSilenceMs + 5000);
    for (const auto& [user, peer] : {std::pair{"alice", "bob"}, std::pair{"bob", "alice"}})
        ASSERT_EQ(std::string::npos, FileText(HistoryPath(user)).find(std::string("NAME=") + peer))
            << user << " ended the call:\n"
            << FileText(HistoryPath(user));
    // the log-on took each window back to its start page: the call's card is
    // one click away
    for (e2e::CClient* client : {&m_alice, &m_bob})
        for (int attempt = 0; attempt < 3 && !client->CallList(); ++attempt) {
            ASSERT_TRUE(client->ClickControl(IDC_MAIN_SHOW_ACTIVECALLS));
            testing_gui::PumpUntil([&] { return client->CallList() != nullptr; }, 3000);
        }
    EXPECT_TRUE(ShowsPicture(m_alice, "alice_link_dropped_call_kept", kSeenMs, kMasks));
    EXPECT_TRUE(ShowsPicture(m_bob, "bob_link_dropped_call_kept", kSeenMs, kMasks));

    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_ONHOOK));
    for (const auto& [user, peer] : {std::pair{"alice", "bob"}, std::pair{"bob", "alice"}}) {
        const std::string history = EndedCall(user, peer, kSeenMs);
        EXPECT_EQ(1u, Count(history, "TYPE=CALL")) << user << ":\n" << history;
        EXPECT_NE(std::string::npos, history.find("ENDCAUSE=1\r\n")) << user << ":\n" << history;
    }
    EXPECT_TRUE(m_alice.Running() && m_bob.Running());
    EXPECT_TRUE(m_alice.WaitForCaption("Brivora - alice", 1000) &&
                m_bob.WaitForCaption("Brivora - bob", 1000));
    // what the set-up chose is still the programs' setting
    EXPECT_EQ(0u, e2e::ReadProgramInt("Advanced", "OtherAssociate", 1));
}

// Bob's program is killed in the middle of the call: nothing more comes
// from it, and Alice's program ends the call as one whose peer went silent,
// within the calls' bound on that silence.
TEST_F(FaultFlows, TheOtherProgramKilledMidCall)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    m_bob.Kill();
    // the silence, the duration tick that sees it, the history written
    const std::string history = EndedCall("alice", "bob", kPeerSilenceMs + 10000);
    EXPECT_EQ(1u, Count(history, "TYPE=CALL")) << history;
    EXPECT_NE(std::string::npos,
              history.find("ENDCAUSE=27\r\nENDCAUSESIP=-1\r\nENDCAUSESTRING=\r\nENDLOCATION=4"))
        << history;
    // the ended card until it is let go, or the start page once it was
    std::string why, whyLetGo;
    testing_gui::ParkPointer();
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return m_alice.WaitForPicture("alice_peer_killed", kEndMasks, 0, why) ||
                   m_alice.WaitForPicture("alice_peer_killed_let_go", kEndMasks, 0, whyLetGo);
        },
        kSeenMs))
        << why << "\n"
        << whyLetGo;
    EXPECT_TRUE(m_alice.Running());
}

// Carol's program is a hostile peer. The service tells Alice that Carol
// has a new picture, and Alice's program asks Carol for it; Carol offers
// files too large for a picture and files whose names carry markup, line
// breaks and a climb out of the folder. Each offer is refused, nothing is
// written, and Alice's program lives on.
TEST_F(FaultFlows, AHostilePeersFileOffersAreRefused)
{
    CPeerProcess carol;
    ASSERT_TRUE(carol.Start("e2e_hostile_peer.exe"));
    ASSERT_EQ("OK", carol.Ask("start " + m_service.address + " " + std::to_string(m_service.udpPort) + " " +
                              m_service.natAddress + " udp"));
    ASSERT_EQ("OK", carol.Ask("logon carol"));
    ASSERT_EQ("OK", carol.Ask("accept"));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ServicePresence("carol") == kOnline; }, kSeenMs));
    // a contact in view is the one whose picture is asked for
    ASSERT_TRUE(m_alice.ShowContacts());

    const std::string pictures = AppDataFolder() + "Display Pictures\\";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(pictures.c_str())) << pictures;
    const std::set<std::string> picturesBefore = Files(pictures), dataBefore = Files(AppDataFolder());
    struct TOffer
    {
        uint32_t size;
        std::string name;
    };
    const TOffer offers[] = {
        {51200, "carol.png"},                  // the first size a picture may not have
        {0x7FFFFFFFu, "carol.png"},            // 2 GiB
        {0xFFFFFFFFu, "carol.png"},            // negative as a signed number
        {100, "<b>x</b>\r\nlory.png"},         // markup and line breaks
        {100, "..\\..\\..\\evil.png"},         // out of the folder
        {100, "C:\\evil.png"},                 // a drive
        {100, std::string(400, 'a') + ".png"}, // longer than a path
    };
    int made = 0, picture = 1000;
    for (const TOffer& offer : offers) {
        SCOPED_TRACE(offer.name.substr(0, 40) + " of " + std::to_string(offer.size));
        const std::string id = std::to_string(made + 1);
        const auto connections = [&] {
            size_t count = 0;
            for (const std::string& line : carol.Lines())
                count += line.rfind("NOTICE 4 ", 0) == 0;
            return count;
        };
        const size_t connected = connections();
        // the service tells Alice that Carol has a new picture; a request that
        // could not start (the last session's slot not yet free) waits for the
        // next announcement
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] {
                const std::string pushed = m_service.server.Command(
                    R"({"cmd": "push", "to": "alice", "type": 35, "user": "carol", "picture": )" +
                    std::to_string(++picture) + "}");
                EXPECT_NE(std::string::npos, pushed.find("\"ok\"")) << pushed;
                return testing_gui::PumpUntil([&] { return connections() > connected; }, 4000);
            },
            kSeenMs))
            << "no request for Carol's picture:\n"
            << Lines(carol);
        std::string hex;
        for (unsigned char c : offer.name) {
            char two[3];
            snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        ASSERT_EQ("OK", carol.Ask("offer " + std::to_string(offer.size) + " " + hex));
        ++made;
        // refused: the answer's result 45
        EXPECT_TRUE(
            carol.WaitFor([&](const std::string& line) { return line == "ANSWER " + id + " 45"; }, kSeenMs));
    }
    // no file came of it, in the folder or out of it
    EXPECT_EQ(picturesBefore, Files(pictures));
    EXPECT_EQ(dataBefore, Files(AppDataFolder()));
    for (const std::string& path : {AppDataFolder() + "..\\evil.png", std::string("C:\\evil.png")})
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(path.c_str())) << path;
    EXPECT_TRUE(m_alice.Running() && m_alice.WaitForCaption("Brivora - alice", 1000));
}

} // namespace
