// Two users of the demo service, each in a Brivora.exe of their own, as
// they meet the program: log-on through the dialog, the contact list, the
// presence menu, chat, a call from one to the other; every step pictured
// (build/win/captures/e2e_*.png) and the steady pictures compared with the
// committed references.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "mainwnd/MainWindowRes.h"
#include "panes/ChatRes.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <pugixml.hpp>
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using e2e::kAway;
using e2e::kCallMasks;
using e2e::kMenuAway;
using e2e::kMenuOnline;
using e2e::kOnline;
using e2e::kSeenMs;

class TwoUsers : public e2e::TwoClients
{
protected:
    void BeforeStart() override
    {
        e2e::WriteProgramInt("Privacy", "KeepChatHistory", 1);
        ::DeleteFileA(ChatHistoryPath("alice", "bob").c_str());
        ::DeleteFileA(ChatHistoryPath("bob", "alice").c_str());
    }

    // The texts of a chat history file, in order; empty when it does not parse.
    static std::string HistoryTexts(const std::string& path)
    {
        pugi::xml_document document;
        const std::string bytes = e2e::ReadSharedFile(path);
        if (!document.load_buffer(bytes.data(), bytes.size()))
            return "unreadable";
        std::string texts;
        for (pugi::xpath_node row : document.select_nodes("//*[@Text] | //Text"))
            texts += std::string(row.node().attribute("Text") ? row.node().attribute("Text").value()
                                                              : row.node().child_value()) +
                     "\n";
        return texts;
    }
    // The window with a call as the committed picture shows it; false, with
    // a failure, when it did not come in time.
    bool ExpectCallPicture(e2e::CClient& client, const std::string& name, unsigned timeoutMs = kSeenMs)
    {
        std::string why;
        // no tool tip of the button the pointer was left on
        testing_gui::ParkPointer();
        const bool shown = client.WaitForPicture(name, kCallMasks, timeoutMs, why);
        if (!shown && why.rfind("no reference", 0) == 0) {
            // a new picture: taken once the window had time to show the step
            testing_gui::PumpUntil([] { return false; }, 4000);
            client.Capture(name, kCallMasks);
            ADD_FAILURE() << name << ": " << why;
            return true;
        }
        if (!shown && timeoutMs >= kSeenMs)
            ADD_FAILURE() << name << ": " << why;
        return shown;
    }
    // The user ends the program with Exit (the tray menu's command) and
    // confirms; the process has ended cleanly when this returns.
    static void ExitWithMenu(e2e::CClient& client)
    {
        ::PostMessageA(client.Main(), WM_COMMAND, ID_MAIN_EXIT, 0);
        HWND sure = client.WaitForWindow("Brivora - Exit application", kSeenMs);
        ASSERT_NE(nullptr, sure) << "no exit question";
        // a click that only brought the question to the front is given again
        for (int attempt = 0; attempt < 3 && client.Running(); ++attempt) {
            testing_gui::BringToFront(sure);
            testing_gui::ClickCentre(::GetDlgItem(sure, IDOK));
            testing_gui::PumpUntil([&] { return !client.Running(); }, 5000);
        }
        ASSERT_EQ(0, client.WaitForExit(30000)) << "the program did not end cleanly";
    }
    // Alice opens her chat with Bob from the contact list: a click that
    // only brought her window to the front is given again.
    HWND OpenChatWithBob()
    {
        if (!m_alice.ShowContacts() || !m_alice.OpenGroup(0)) {
            ADD_FAILURE() << "Alice's contact list did not open";
            return nullptr;
        }
        HWND chat = nullptr;
        for (int attempt = 0; attempt < 3 && !chat && m_alice.ClickChatIcon(1); ++attempt)
            chat = m_alice.WaitForWindow("Chat - bob", 5000);
        EXPECT_NE(nullptr, chat) << "no chat window at Alice's";
        return chat;
    }
    // Types a text into the chat window's input and sends it with Enter.
    static void Write(HWND chat, const char* text)
    {
        ASSERT_TRUE(testing_gui::BringToFront(chat));
        ASSERT_TRUE(testing_gui::TypeIntoField(::GetDlgItem(chat, IDC_CHAT_INPUT), text));
        testing_gui::PressKey(VK_RETURN);
    }
    // Waits until the chat history file holds these texts and no others.
    static bool Kept(const char* user, const char* peer, const std::string& texts)
    {
        return testing_gui::PumpUntil([&] { return HistoryTexts(ChatHistoryPath(user, peer)) == texts; },
                                      kSeenMs);
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    void ExpectPicture(e2e::CClient& client, const std::string& name)
    {
        std::string why;
        // the first group's arrow is drawn in the focus colour while the list has the focus
        EXPECT_TRUE(client.WaitForPicture(name, {e2e::kFirstGroupArrow}, kSeenMs, why))
            << name << ": " << why;
    }
};

TEST_F(TwoUsers, EachSeesTheOthersPresenceChange)
{
    ASSERT_TRUE(m_alice.ShowContacts());
    ASSERT_TRUE(m_bob.ShowContacts());
    ASSERT_TRUE(m_alice.OpenGroup(0));
    ASSERT_TRUE(m_bob.OpenGroup(0));
    ExpectPicture(m_alice, "alice_contacts");
    ExpectPicture(m_bob, "bob_contacts");

    ASSERT_TRUE(m_alice.ChoosePresence(kMenuAway));
    ASSERT_TRUE(ServiceSees("alice", kAway)) << "the service never heard of Alice's new presence";
    ExpectPicture(m_alice, "alice_away");
    ExpectPicture(m_bob, "bob_sees_alice_away");

    ASSERT_TRUE(m_alice.ChoosePresence(kMenuOnline));
    ASSERT_TRUE(ServiceSees("alice", kOnline));
    ExpectPicture(m_bob, "bob_contacts");

    // Bob goes away and Alice sees it
    ASSERT_TRUE(m_bob.ChoosePresence(kMenuAway));
    ASSERT_TRUE(ServiceSees("bob", kAway));
    ExpectPicture(m_alice, "alice_sees_bob_away");
}

// Alice opens a chat with Bob from her contact list and writes; Bob's
// program opens his window with her text; he answers; both keep the
// conversation in their chat history files. Bob's program ends and starts
// again: what Alice writes on in her window reaches it and is kept too.
TEST_F(TwoUsers, ChatBothWaysKeptInBothHistories)
{
    HWND aliceChat = OpenChatWithBob();
    ASSERT_NE(nullptr, aliceChat);
    ::SetWindowPos(aliceChat, nullptr, 8, 380, 400, 380, SWP_NOZORDER);
    ASSERT_NO_FATAL_FAILURE(Write(aliceChat, "Hello Bob, lunch at one?"));

    HWND bobChat = m_bob.WaitForWindow("Chat - alice", kSeenMs);
    ASSERT_NE(nullptr, bobChat) << "Alice's text opened no window at Bob's";
    ::SetWindowPos(bobChat, nullptr, 416, 380, 400, 380, SWP_NOZORDER);
    // what a chat window shows is written to the history as it comes
    const std::string first = "Hello Bob, lunch at one?\n", both = first + "Yes, see you there\n";
    EXPECT_TRUE(Kept("bob", "alice", first)) << HistoryTexts(ChatHistoryPath("bob", "alice"));
    ASSERT_NO_FATAL_FAILURE(Write(bobChat, "Yes, see you there"));
    // both texts in each history, in the order written, the files whole
    EXPECT_TRUE(Kept("alice", "bob", both)) << HistoryTexts(ChatHistoryPath("alice", "bob"));
    EXPECT_TRUE(Kept("bob", "alice", both)) << HistoryTexts(ChatHistoryPath("bob", "alice"));
    // the conversation's times change from run to run: pictures without references
    testing_gui::CaptureWindow(aliceChat, "e2e_alice_chat");
    testing_gui::CaptureWindow(bobChat, "e2e_bob_chat");

    // Bob ends his program with Exit and starts it again; Alice writes on in
    // the window she has: every text reaches Bob's new program, and both keep it
    ASSERT_NO_FATAL_FAILURE(ExitWithMenu(m_bob));
    ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
    std::string why;
    ASSERT_TRUE(m_bob.StartAgain(m_service.address, m_service.udpPort, why)) << why;
    ASSERT_TRUE(m_bob.LogOn("bob", "secret", why)) << why;
    HWND aliceInput = ::GetDlgItem(aliceChat, IDC_CHAT_INPUT);
    // the window follows Bob's presence: usable again once he is back
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowEnabled(aliceInput) != FALSE; }, kSeenMs));
    std::string later = both;
    bobChat = nullptr;
    for (const char* text : {"Are you back?", "The table is booked", "See you at one"}) {
        ASSERT_NO_FATAL_FAILURE(Write(aliceChat, text));
        later += std::string(text) + "\n";
        if (bobChat)
            continue;
        // the first text opens Bob's window, which takes the keyboard: the
        // next are typed once it is there
        bobChat = m_bob.WaitForWindow("Chat - alice", kSeenMs);
        ASSERT_NE(nullptr, bobChat) << "nothing reached Bob's new program";
        ::SetWindowPos(bobChat, nullptr, 416, 380, 400, 380, SWP_NOZORDER);
    }
    EXPECT_TRUE(Kept("alice", "bob", later)) << HistoryTexts(ChatHistoryPath("alice", "bob"));
    EXPECT_TRUE(Kept("bob", "alice", later)) << HistoryTexts(ChatHistoryPath("bob", "alice"));
}

// Alice and Bob chat; Bob's program is killed, and what Alice writes a
// second later cannot reach it. Her window says so while Bob is away, and
// the text reaches Bob's next program once he is back: his new window shows
// it, both histories keep it once, and her window's notice goes.
TEST_F(TwoUsers, AChatTextToAKilledProgramReachesItsNextOne)
{
    HWND aliceChat = OpenChatWithBob();
    ASSERT_NE(nullptr, aliceChat);
    ::SetWindowPos(aliceChat, nullptr, 8, 380, 400, 380, SWP_NOZORDER);
    // what the window's status bar says
    auto status = [&] {
        char text[256] = {};
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(::FindWindowExA(aliceChat, nullptr, "msctls_statusbar32", nullptr), WM_GETTEXT,
                              sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &result);
        return std::string(text);
    };
    ASSERT_NO_FATAL_FAILURE(Write(aliceChat, "Hello Bob"));
    ASSERT_NE(nullptr, m_bob.WaitForWindow("Chat - alice", kSeenMs))
        << "Alice's text opened no window at Bob's";
    ASSERT_TRUE(Kept("bob", "alice", "Hello Bob\n")) << HistoryTexts(ChatHistoryPath("bob", "alice"));

    m_bob.Kill();
    testing_gui::PumpUntil([] { return false; }, 1000);
    ASSERT_NO_FATAL_FAILURE(Write(aliceChat, "Are you still there?"));
    const std::string notSent = "Your message could not be sent: no connection to bob could be started.";
    // the peer's silence, then a new session that gets no answer either
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return status() == notSent; }, 2 * kSeenMs)) << status();

    ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
    std::string why;
    ASSERT_TRUE(m_bob.StartAgain(m_service.address, m_service.udpPort, why)) << why;
    ASSERT_TRUE(m_bob.LogOn("bob", "secret", why)) << why;
    HWND bobChat = m_bob.WaitForWindow("Chat - alice", kSeenMs);
    ASSERT_NE(nullptr, bobChat) << "the text did not reach Bob's new program";
    const std::string later = "Are you still there?\n";
    // What Bob's program had taken just before the kill is sent again with
    // it, as nothing showed it arrived: there it may show twice, never not.
    const auto repeatedThenLater = [&] {
        std::string texts = HistoryTexts(ChatHistoryPath("bob", "alice"));
        if (texts.size() <= later.size() || !texts.ends_with(later))
            return false;
        texts.resize(texts.size() - later.size());
        const std::string hello = "Hello Bob\n";
        for (size_t at = 0; at < texts.size(); at += hello.size())
            if (texts.compare(at, hello.size(), hello) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(testing_gui::PumpUntil(repeatedThenLater, kSeenMs))
        << HistoryTexts(ChatHistoryPath("bob", "alice"));
    EXPECT_TRUE(Kept("alice", "bob", "Hello Bob\n" + later)) << HistoryTexts(ChatHistoryPath("alice", "bob"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return status() != notSent; }, kSeenMs)) << status();
    // the conversation's times change from run to run: pictures without references
    testing_gui::CaptureWindow(aliceChat, "e2e_alice_chat_after_kill");
    testing_gui::CaptureWindow(bobChat, "e2e_bob_chat_after_kill");
}

// A contact whose display name carries markup, line breaks and a path
// climb comes from the service: the list shows it as plain text on one row
// and the program lives on.
TEST_F(TwoUsers, AHostileDisplayNameIsShownAsPlainText)
{
    const std::string pushed = m_service.server.Command(
        R"({"cmd": "push", "to": "alice", "type": 107, "contact": {"user": "mallory", )"
        R"("display": "<b>Mal</b>\r\nlory ..\\..\\x", "status": 3, "group": 0}})");
    ASSERT_NE(std::string::npos, pushed.find("\"ok\"")) << pushed;
    ASSERT_TRUE(m_alice.ShowContacts());
    ExpectPicture(m_alice, "alice_hostile_name");
    EXPECT_TRUE(m_alice.Running());
}

// Messages that do not decode reach a program (the one that spoke last):
// both programs live on, logged on, and the service still hears them.
TEST_F(TwoUsers, MalformedMessagesChangeNothing)
{
    // empty, a stray byte, a header cut short, an element longer than the message
    for (const char* body : {"", "ff", "00250015", "0025001500010000000000000000ffff7fffffff00"})
        for (int flags : {0, 1}) {
            const std::string answer = m_service.server.Command(
                R"({"cmd": "send", "flags": )" + std::to_string(flags) + R"(, "body": ")" + body + "\"}");
            EXPECT_NE(std::string::npos, answer.find("\"ok\"")) << answer;
        }
    ASSERT_TRUE(m_alice.ChoosePresence(kMenuAway));
    EXPECT_TRUE(ServiceSees("alice", kAway));
    ASSERT_TRUE(m_bob.ChoosePresence(kMenuAway));
    EXPECT_TRUE(ServiceSees("bob", kAway));
    EXPECT_TRUE(m_alice.Running() && m_alice.WaitForCaption("Brivora - alice", 1000));
    EXPECT_TRUE(m_bob.Running() && m_bob.WaitForCaption("Brivora - bob", 1000));
}

// Alice calls Bob by name; his window rings and he answers with the Call
// button; he holds the call with a double click on its card and takes it
// back; Alice hangs up with her button. Both keep the connected call, with
// its duration, in their history files.
TEST_F(TwoUsers, ACallFromOneToTheOtherInBothHistories)
{
    Dial(m_alice, "bob");
    ASSERT_TRUE(ServiceSaw("RELAY type=301 from=alice to=bob")) << m_events;
    // the set-up's answer (302) only says that Bob's program took the call: it rings there
    ASSERT_TRUE(ExpectCallPicture(m_bob, "bob_rung"));
    ExpectCallPicture(m_alice, "alice_ringing");

    // a click that only brought Bob's window to the front is given again
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        // greyed, an earlier press answered and only the picture was late
        ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_OFFHOOK) || attempt > 0);
        answered = ExpectCallPicture(m_bob, "bob_in_call", attempt < 2 ? 5000 : kSeenMs);
    }
    ASSERT_TRUE(answered) << "Bob's Call button did not answer";
    ASSERT_TRUE(ExpectCallPicture(m_alice, "alice_in_call"));

    // Bob holds the call and takes it back; Alice's card shows both
    bool held = false;
    for (int attempt = 0; attempt < 3 && !held; ++attempt) {
        ASSERT_TRUE(m_bob.DoubleClickCallCard(0));
        held = ExpectCallPicture(m_bob, "bob_held", attempt < 2 ? 5000 : kSeenMs);
    }
    ASSERT_TRUE(held) << "Bob's double click did not hold the call";
    ExpectCallPicture(m_alice, "alice_held_by_bob");
    bool resumed = false;
    for (int attempt = 0; attempt < 3 && !resumed; ++attempt) {
        ASSERT_TRUE(m_bob.DoubleClickCallCard(0));
        resumed = ExpectCallPicture(m_bob, "bob_resumed", attempt < 2 ? 5000 : kSeenMs);
    }
    ASSERT_TRUE(resumed) << "Bob's double click did not take the call back";
    ExpectCallPicture(m_alice, "alice_in_call");

    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_ONHOOK));
    for (const auto& [user, peer] : {std::pair{"alice", "bob"}, std::pair{"bob", "alice"}}) {
        const std::string history = HistoryOfCall(user, peer, "DURATION=");
        EXPECT_NE(std::string::npos, history.find("DURATION=")) << user << ":\n" << history;
        // one call, connected, ended by Alice's hang-up (cause 1)
        EXPECT_EQ(1u, Count(history, "TYPE=CALL")) << history;
        EXPECT_EQ(std::string::npos, history.find("CONNSTARTTIME=1970")) << history;
        EXPECT_NE(std::string::npos, history.find("ENDCAUSE=1\r\n")) << history;
    }
    EXPECT_EQ(0u, e2e::ReadProgramInt("CallHistory\\bob", "Missed Calls", 0))
        << "an answered call is not missed";
}

// Bob calls Alice and gives up while her window rings: the call counts as
// missed at Alice's, not at Bob's.
TEST_F(TwoUsers, ACallGivenUpWhileRingingIsMissedAtTheCallee)
{
    Dial(m_bob, "alice");
    ASSERT_TRUE(ServiceSaw("RELAY type=302 from=alice to=bob")) << m_events;
    ASSERT_TRUE(ExpectCallPicture(m_alice, "alice_rung"));
    ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_ONHOOK));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return e2e::ReadProgramInt("CallHistory\\alice", "Missed Calls", 0) == 1; }, kSeenMs))
        << "Alice's missed calls: " << e2e::ReadProgramInt("CallHistory\\alice", "Missed Calls", 0) << "\n"
        << FileText(HistoryPath("alice"));
    EXPECT_EQ(0u, e2e::ReadProgramInt("CallHistory\\bob", "Missed Calls", 0));
}

// The echo test: Alice dials echo123; the demo's answerer (echo_answerer.exe,
// as scripts/run.sh starts it) answers, plays back what it heard and hangs
// up; the call is in Alice's history. She writes to Bob and ends the program
// with Exit and OK: its shut-down runs to its last step instead of being cut
// short by the exit watchdog.
TEST_F(TwoUsers, TheEchoTestThenAChatThenExit)
{
    CPeerProcess answerer;
    ASSERT_TRUE(answerer.Start("echo_answerer.exe", "--server " + m_service.address + " --port " +
                                                        std::to_string(m_service.udpPort) + " --natserver " +
                                                        m_service.natAddress +
                                                        " --password echo-answerer --record-seconds 8"));
    const auto said = [&](const std::string& start) {
        return answerer.WaitFor([&](const std::string& l) { return l.rfind(start, 0) == 0; }, kSeenMs);
    };
    ASSERT_TRUE(said("LOGGED ON echo123"));
    ::DeleteFileA(HistoryPath("alice").c_str());
    Dial(m_alice, "echo123");
    ASSERT_TRUE(ServiceSaw("RELAY type=301 from=alice to=ECHO123")) << m_events;
    ASSERT_TRUE(said("ANSWERED "));
    std::string why;
    EXPECT_TRUE(m_alice.WaitForPicture("alice_echo_call", kCallMasks, 8000, why)) << why;
    ASSERT_TRUE(said("PLAYBACK "));
    ASSERT_TRUE(said("HANGUP "));
    std::string history;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            history = FileText(HistoryPath("alice"));
            return history.find("TYPE=CALL") != std::string::npos &&
                   history.find("ECHO123") != std::string::npos;
        },
        kSeenMs))
        << history;

    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_alice.CallList() == nullptr; }, kSeenMs));
    HWND chat = OpenChatWithBob();
    ASSERT_NE(nullptr, chat);
    ASSERT_NO_FATAL_FAILURE(Write(chat, "Off home now"));
    ASSERT_NE(nullptr, m_bob.WaitForWindow("Chat - alice", kSeenMs)) << "the text did not reach Bob";

    // the place the last step keeps, where the start put none
    RECT place{};
    ::GetWindowRect(m_alice.Main(), &place);
    ::SetWindowPos(m_alice.Main(), nullptr, place.left + 24, place.top + 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::PostMessageA(m_alice.Main(), WM_COMMAND, ID_MAIN_EXIT, 0);
    HWND sure = m_alice.WaitForWindow("Brivora - Exit application", kSeenMs);
    ASSERT_NE(nullptr, sure) << "Alice was not asked whether to end the program";
    // a click that only brought the question to the front is given again
    for (int attempt = 0; attempt < 3 && ::IsWindow(sure); ++attempt) {
        testing_gui::BringToFront(sure);
        testing_gui::ClickCentre(::GetDlgItem(sure, IDOK));
        testing_gui::PumpUntil([&] { return !::IsWindow(sure); }, 2000);
    }
    const ULONGLONG answered = ::GetTickCount64();
    ASSERT_EQ(0, m_alice.WaitForExit(30000)) << "the program did not end cleanly";
    const ULONGLONG ended = ::GetTickCount64();
    RecordProperty("exit_ms", std::to_string(ended - answered));
    printf("exit: %llu ms from OK to the process gone\n", ended - answered);
    EXPECT_EQ(DWORD(place.left + 24), e2e::ReadProgramInt("WindowPositions", "MainWindowX", 0))
        << "the shut-down did not reach its last step";
}

} // namespace
