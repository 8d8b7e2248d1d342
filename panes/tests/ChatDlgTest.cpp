// The chat window on doubles of the kernel and the main window, driven with
// real keyboard input: opening, sending and the queue that waits for the
// session, receiving with the grouping of lines, the alert in the
// background, typing notices, presence and connection state, support chats,
// privacy and closing; and its capture.
#include "panes/ChatDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "controls/UiTimers.h"
#include "framework/DurableFile.h"
#include "framework/WinThread.h"
#include "kernel/Kernel.h"
#include "p2p/P2PSessionHost.h"
#include "panes/ChatRes.h"
#include "panes/tests/ChatDoubles.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/SizeGrip.h"

namespace {

using chat_test::FakeChatHost;
using chat_test::FakeChatKernel;
namespace fs = std::filesystem;

// Timers the test fires itself.
class TestTimers final : public IUiTimerSource
{
public:
    void Set(HWND window, UINT_PTR id, UINT periodMs) override { running[{window, id}] = periodMs; }
    void Kill(HWND window, UINT_PTR id) override { running.erase({window, id}); }
    bool IsRunning(HWND window, UINT_PTR id) const { return running.count({window, id}) != 0; }
    void Fire(HWND window, UINT_PTR id) { ::SendMessageA(window, WM_TIMER, id, 0); }

    std::map<std::pair<HWND, UINT_PTR>, UINT> running;
};

// Dispatches with the dialogs' keyboard handling, as the program's loop does.
bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 5000)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done()) {
        if (::GetTickCount64() >= deadline)
            return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
    }
    return true;
}

void Settle()
{
    Pump([] { return false; }, 150);
}

class ChatWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUiTimerSource(&timers);
        CChatDlg::SetClock([this] { return now; });
        CChatDlg::SetAlertHook([this](HWND window) { alerts.push_back(window); });
        root = fs::temp_directory_path() / ("chat-window-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
        host.dataFolder = root.string();
        host.history = std::make_unique<CChatHistory>(
            [this](const CString& user, CString& folder) { return host.GetDataFolder(user, folder); });
        host.history->SetKeepHistory(true);
    }
    void TearDown() override
    {
        windows.reset();
        Settle();
        CChatDlg::SetAlertHook(nullptr);
        CChatDlg::SetClock(nullptr);
        SetUiTimerSource(nullptr);
        fs::remove_all(root);
    }

    // The main window's routing of one session notice.
    bool Notice(int code, int slot, std::unique_ptr<CVoipSignalingMessageV2> message = nullptr, int kind = 3)
    {
        TP2PSessionNotice notice;
        notice.callId = slot;
        notice.sessionType = kind;
        notice.message = message.release();
        return windows->OnSessionNotice(code, notice);
    }
    // A session from the peer in a slot, as the kernel has it.
    void PeerSession(int slot, const char* peer, const char* display)
    {
        kernel.slots[slot] = FakeChatKernel::TSlot{peer, display, true};
    }
    HWND Input(CChatDlg* w) { return ::GetDlgItem(w->m_hWnd, IDC_CHAT_INPUT); }
    bool Enabled(CChatDlg* w, int id) { return ::IsWindowEnabled(::GetDlgItem(w->m_hWnd, id)) != FALSE; }
    std::string Conversation(CChatDlg* w) { return w->GetConversation().GetString(); }
    std::vector<chat_history::TRow> HistoryRows(const char* peer)
    {
        std::string text, user;
        CString path;
        EXPECT_TRUE(host.history->GetFilePath("alice", peer, path));
        EXPECT_EQ(ReadWholeFile(path, text), EFileRead::Read);
        std::vector<chat_history::TRow> rows;
        EXPECT_TRUE(chat_history::ReadRows(text, user, rows));
        return rows;
    }
    void TypeInto(CChatDlg* w, const std::string& text)
    {
        ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
        ::SetFocus(Input(w));
        testing_gui::TypeText(text);
        Pump([&] { return testing_gui::WindowText(Input(w)) == text; }, 3000);
    }

    TestTimers timers;
    FakeChatHost host;
    FakeChatKernel kernel;
    std::unique_ptr<CChatDlgArray> windows = std::make_unique<CChatDlgArray>(host, kernel);
    std::vector<HWND> alerts;
    std::time_t now = 1'700'000'400; // a whole minute
    fs::path root;
};

TEST_F(ChatWindow, TypedTextWaitsForTheSessionThenGoesOutAndIsRecorded)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(kernel.starts.size(), 1u);
    EXPECT_EQ(kernel.starts[0], (std::pair<int, std::string>{3, "bob"}));
    EXPECT_EQ(testing_gui::WindowText(w->m_hWnd), "Chat - bob");
    EXPECT_FALSE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_EQ(w->GetLedColor(), RGB(255, 0, 0));
    EXPECT_EQ(kernel.listeners, std::vector<HWND>{w->m_hWnd});
    EXPECT_EQ(host.opened, std::vector<std::string>{"bob"});
    EXPECT_EQ(w->GetPictureTip(IDC_CHAT_PEER_PICTURE), "Display picture for bob");
    EXPECT_EQ(w->GetPictureTip(IDC_CHAT_MY_PICTURE), "Your display picture");

    // Accepted (the link not yet up): usable, sends still fail at the kernel.
    EXPECT_TRUE(Notice(3, 5));
    EXPECT_TRUE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_FALSE(Enabled(w, IDC_CHAT_SEND));
    TypeInto(w, "hello bob");
    EXPECT_TRUE(Enabled(w, IDC_CHAT_SEND));
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !w->GetConversation().IsEmpty(); }));
    EXPECT_EQ(testing_gui::WindowText(Input(w)), "");
    EXPECT_FALSE(Enabled(w, IDC_CHAT_SEND));
    ASSERT_EQ(w->GetSessions()[0]->queue.size(), 1u);
    EXPECT_TRUE(kernel.sent.empty());
    EXPECT_EQ(kernel.starts.size(), 1u) << "a session being set up is not started twice";
    EXPECT_EQ(w->GetStatusText(), "");

    // Up, but the first attempt fails: the message stays for the next time.
    kernel.slots[5].up = true;
    kernel.failSends = 1;
    EXPECT_TRUE(Notice(4, 5));
    EXPECT_EQ(w->GetLedColor(), RGB(0, 255, 0));
    EXPECT_EQ(w->GetSessions()[0]->queue.size(), 1u);
    EXPECT_TRUE(Notice(4, 5));
    EXPECT_TRUE(w->GetSessions()[0]->queue.empty());
    ASSERT_EQ(kernel.sent.size(), 1u);
    EXPECT_EQ(kernel.sent[0].text, "hello bob");

    // A relayed session stops at "accepted" (3); what waits goes out then too.
    kernel.slots[5].up = false;
    TypeInto(w, "over the relay");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return w->GetSessions()[0]->queue.size() == 1; }));
    kernel.slots[5].up = true;
    EXPECT_TRUE(Notice(3, 5));
    EXPECT_TRUE(w->GetSessions()[0]->queue.empty());
    EXPECT_EQ(kernel.sent.back().text, "over the relay");

    const auto rows = HistoryRows("bob");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].from, "Alice A.");
    EXPECT_EQ(rows[0].to, "bob (display)");
    EXPECT_EQ(rows[0].text, "hello bob");
    EXPECT_EQ(w->GetSessions()[0]->historyId, 1);
}

TEST_F(ChatWindow, ReceivedTextsOpenTheWindowGroupAndAlertInTheBackground)
{
    now = 1'700'000'400 + 30;
    PeerSession(9, "bob", "Bob B.");
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("hi <b>alice</b>")));
    ASSERT_EQ(windows->GetSize(), 1);
    CChatDlg* w = windows->GetAt(0);
    now += 60;
    EXPECT_TRUE(::IsWindowVisible(w->m_hWnd));
    EXPECT_TRUE(w->IsConnected());
    // no contact: named by his user name, not by the name he gives himself
    EXPECT_EQ(testing_gui::WindowText(w->m_hWnd), "Chat - bob");
    EXPECT_NE(Conversation(w).find(":\r\nhi <b>alice</b>"), std::string::npos) << Conversation(w);
    EXPECT_EQ(Conversation(w).find("\r\n\r\n"), std::string::npos) << "no empty line before the first";

    // In the background: sound and flashing; in front: neither.
    ::SetForegroundWindow(::GetDesktopWindow());
    HWND other = ::CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                   nullptr, nullptr, nullptr);
    testing_gui::BringToFront(other);
    alerts.clear();
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("second")));
    EXPECT_EQ(alerts, std::vector<HWND>{w->m_hWnd});
    ::DestroyWindow(other);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    alerts.clear();
    now += 1;
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("third")));
    EXPECT_TRUE(alerts.empty());
    const std::tm local = [&] {
        std::tm t{};
        localtime_s(&t, &now);
        return t;
    }();
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M", &local);
    EXPECT_NE(Conversation(w).find(std::string("Bob B. (") + stamp + "):\r\nsecond\r\nthird"),
              std::string::npos)
        << Conversation(w);

    // Typing notices in the status bar.
    ASSERT_TRUE(Notice(101, 9, chat_test::Typing(true)));
    EXPECT_EQ(w->GetStatusText(), "Bob B. is writing a message.");
    ASSERT_TRUE(Notice(101, 9, chat_test::Typing(false)));
    EXPECT_EQ(w->GetStatusText().Find("Last message received at "), 0);

    // Both directions of the window share one conversation number.
    TypeInto(w, "answer");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == "answer"; }));
    const auto rows = HistoryRows("bob");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
        EXPECT_EQ(row.historyId, 1);
    EXPECT_EQ(rows[0].from, "Bob B.");
    EXPECT_EQ(rows[0].text, "hi <b>alice</b>");
    EXPECT_EQ(rows[3].from, "Alice A.");
    EXPECT_FALSE(Notice(7, 9)) << "a code the window does not know";
}

// The window's own session ended at the kernel, and the window not told yet,
// when the peer's answer comes on a new session: the answer is shown and kept
// in the same conversation.
TEST_F(ChatWindow, AnAnswerOnANewSessionIsKeptWhileTheOldOneEnds)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    kernel.slots[5] = FakeChatKernel::TSlot{"bob", "Bob B.", true};
    EXPECT_TRUE(Notice(4, 5));
    TypeInto(w, "lunch at one?");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == "lunch at one?"; }));
    kernel.slots.erase(5);
    PeerSession(9, "bob", "Bob B.");
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("yes, see you")));
    EXPECT_NE(Conversation(w).find("yes, see you"), std::string::npos) << Conversation(w);
    const auto rows = HistoryRows("bob");
    ASSERT_EQ(rows.size(), 2u) << (rows.empty() ? "" : rows[0].text);
    EXPECT_EQ(rows[1].text, "yes, see you");
    EXPECT_EQ(rows[1].historyId, rows[0].historyId);
}

// The peer's program ends (its session ends, then its end message and the
// slot's release come) and starts again: what the user writes next goes on a
// new session with the peer and is recorded; a slot whose session went
// without a word is not waited on; texts a session took down with it go on
// the next one, and when that fails too the user is told.
TEST_F(ChatWindow, ThePeersNewProgramIsReachedAfterItsSessionEnded)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    kernel.slots[5].up = true;
    EXPECT_TRUE(Notice(4, 5));
    auto send = [&](const std::string& text) {
        TypeInto(w, text);
        testing_gui::PressKey(VK_RETURN);
        ASSERT_TRUE(Pump([&] { return Conversation(w).find(text) != std::string::npos; }));
    };
    ASSERT_NO_FATAL_FAILURE(send("before"));

    kernel.slots[5].up = false;
    EXPECT_TRUE(Notice(2, 5));
    auto end = std::make_unique<CVoipSignalingMessageV2>();
    end->m_Header.messageType = 305;
    Notice(103, 5, std::move(end));
    kernel.slots.erase(5);
    Notice(7, 5);
    EXPECT_EQ(w->GetSessions()[0]->slot, -1);

    ASSERT_NO_FATAL_FAILURE(send("are you back?"));
    ASSERT_EQ(kernel.starts.size(), 2u);
    EXPECT_EQ(w->GetSessions()[0]->slot, 6);
    kernel.slots[6].up = true;
    EXPECT_TRUE(Notice(4, 6));
    ASSERT_FALSE(kernel.sent.empty());
    EXPECT_EQ(kernel.sent.back().slot, 6);
    EXPECT_EQ(kernel.sent.back().text, "are you back?");

    kernel.slots.erase(6);
    ASSERT_NO_FATAL_FAILURE(send("still there?"));
    EXPECT_EQ(kernel.starts.size(), 3u);
    EXPECT_EQ(w->GetSessions()[0]->slot, 7);
    EXPECT_TRUE(Notice(2, 7));
    EXPECT_EQ(kernel.starts.size(), 4u);
    EXPECT_EQ(w->GetStatusText(), "");
    EXPECT_TRUE(Notice(2, 8));
    EXPECT_EQ(kernel.starts.size(), 4u);
    EXPECT_EQ(w->GetStatusText(), "Your message could not be sent: no connection to bob could be started.");
    ASSERT_EQ(w->GetSessions()[0]->queue.size(), 1u);

    const auto rows = HistoryRows("bob");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].text, "are you back?");
    EXPECT_EQ(rows[2].text, "still there?");
}

// The peer's program ends without a word: the texts its session took after
// the link last showed the peer alive wait again when the session ends for
// the silence; the user is told while none can go, and they go to the peer's
// next program when it is back. Texts the peer was heard after, and the
// texts of a session that ended otherwise, do not go again.
TEST_F(ChatWindow, TextsTheSilentPeerMayNotHaveHadGoOnItsReturn)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    kernel.slots[5].up = true;
    ASSERT_TRUE(Notice(4, 5));
    auto send = [&](const std::string& text) {
        TypeInto(w, text);
        testing_gui::PressKey(VK_RETURN);
        ASSERT_TRUE(Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == text; }));
    };
    ASSERT_NO_FATAL_FAILURE(send("heard after this"));
    ::Sleep(20);
    kernel.slots[5].lastHeard = ::GetTickCount64();
    ::Sleep(20);
    ASSERT_NO_FATAL_FAILURE(send("are you there?"));
    EXPECT_EQ(w->GetStatusText(), "");

    // Silent since: the one text goes on a new session at once.
    kernel.slots[5].up = false;
    kernel.slots[5].wentSilent = true;
    ASSERT_TRUE(Notice(2, 5));
    ASSERT_EQ(kernel.starts.size(), 2u);
    ASSERT_EQ(w->GetSessions()[0]->slot, 6);
    ASSERT_EQ(w->GetSessions()[0]->queue.size(), 1u);
    EXPECT_EQ(std::string(w->GetSessions()[0]->queue[0]->m_ChatTextV1), "are you there?");
    // That session gets no answer either: the user hears of it.
    kernel.slots[6].wentSilent = true;
    ASSERT_TRUE(Notice(2, 6));
    EXPECT_EQ(kernel.starts.size(), 2u);
    EXPECT_EQ(w->GetStatusText(), "Your message could not be sent: no connection to bob could be started.");

    // Gone, then back: the text goes to the peer's new program, and the
    // notice with it.
    CKernel::TStatusChange change;
    change.userName = "bob";
    change.newStatus = 7;
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    EXPECT_EQ(kernel.starts.size(), 2u);
    change.newStatus = 3;
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    ASSERT_EQ(kernel.starts.size(), 3u);
    ASSERT_EQ(w->GetSessions()[0]->slot, 7);
    kernel.slots[7].up = true;
    const size_t before = kernel.sent.size();
    ASSERT_TRUE(Notice(4, 7));
    ASSERT_EQ(kernel.sent.size(), before + 1);
    EXPECT_EQ(kernel.sent.back().slot, 7);
    EXPECT_EQ(kernel.sent.back().text, "are you there?");
    EXPECT_EQ(w->GetStatusText(), "");
    // another return of the peer sends nothing again
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    EXPECT_EQ(kernel.starts.size(), 3u);

    // Ended by the peer's word: nothing waits again.
    ASSERT_NO_FATAL_FAILURE(send("see you"));
    kernel.slots[7].up = false;
    ASSERT_TRUE(Notice(2, 7));
    EXPECT_EQ(kernel.starts.size(), 3u);
    EXPECT_TRUE(w->GetSessions()[0]->queue.empty());

    // Shown once each and kept once each.
    const std::string conversation = Conversation(w);
    EXPECT_EQ(conversation.find("are you there?"), conversation.rfind("are you there?")) << conversation;
    const auto rows = HistoryRows("bob");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "heard after this");
    EXPECT_EQ(rows[1].text, "are you there?");
    EXPECT_EQ(rows[2].text, "see you");
}

TEST_F(ChatWindow, TypingNoticesKeysAndClosing)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    kernel.slots[5].up = true;
    ASSERT_TRUE(Notice(4, 5));
    auto typings = [&] {
        std::vector<int> flags;
        for (const auto& s : kernel.sent)
            if (s.typing != -1)
                flags.push_back(s.typing);
        return flags;
    };

    // One character, then quiet: one notice on, one off when the timer runs out.
    TypeInto(w, "x");
    EXPECT_EQ(typings(), std::vector<int>{1});
    ASSERT_TRUE(timers.IsRunning(w->m_hWnd, CChatDlg::kTypingTimer));
    timers.Fire(w->m_hWnd, CChatDlg::kTypingTimer);
    EXPECT_EQ(typings(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(timers.IsRunning(w->m_hWnd, CChatDlg::kTypingTimer));

    // Typing again, then deleting it all: off at once.
    testing_gui::TypeText("y");
    Pump([&] { return typings().size() == 3; });
    testing_gui::PressKey(VK_BACK);
    testing_gui::PressKey(VK_BACK);
    ASSERT_TRUE(Pump([&] { return testing_gui::WindowText(Input(w)).empty(); }));
    EXPECT_EQ(typings(), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_FALSE(timers.IsRunning(w->m_hWnd, CChatDlg::kTypingTimer));

    // Shift+Enter breaks the line, Escape does nothing, Enter sends (no typing-off of its own).
    testing_gui::TypeText("a");
    testing_gui::PressKey(VK_RETURN, true);
    testing_gui::TypeText("b");
    ASSERT_TRUE(Pump([&] { return testing_gui::WindowText(Input(w)) == "a\r\nb"; }))
        << testing_gui::WindowText(Input(w));
    testing_gui::PressKey(VK_ESCAPE);
    Settle();
    ASSERT_TRUE(::IsWindow(w->m_hWnd));
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == "a\r\nb"; }));
    EXPECT_EQ(typings(), (std::vector<int>{1, 0, 1, 0, 1}));

    // Opening the peer again (any case) brings the same window.
    EXPECT_EQ(windows->OpenChatWindow("BOB"), w);
    EXPECT_EQ(windows->GetSize(), 1);

    HWND handle = w->m_hWnd;
    ::SendMessageA(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_EQ(windows->GetSize(), 0);
    EXPECT_EQ(kernel.ended, std::vector<int>{5});
    EXPECT_TRUE(kernel.listeners.empty());
}

// Each chat opens over the program's window where no other chat window of
// the program is, and a place that closed is taken again.
TEST_F(ChatWindow, ChatsOpenOverTheProgramWhereNoOtherChatIs)
{
    auto place = [](CChatDlg* w) {
        RECT r{};
        ::GetWindowRect(w->m_hWnd, &r);
        return POINT{r.left, r.top};
    };
    HWND program = ::CreateWindowExA(0, "STATIC", "Brivora", WS_POPUP | WS_VISIBLE, 300, 100, 348, 603,
                                     nullptr, nullptr, nullptr, nullptr);
    host.mainWindow = program;
    CChatDlg* bob = windows->OpenChatWindow("bob");
    ASSERT_NE(nullptr, bob);
    RECT chat{};
    ::GetWindowRect(bob->m_hWnd, &chat);
    EXPECT_NEAR(300 + 348 / 2, (chat.left + chat.right) / 2, 1) << "over the program's window";
    CChatDlg* carol = windows->OpenChatWindow("carol");
    PeerSession(4, "dave", "Dave");
    ASSERT_TRUE(Notice(101, 4, chat_test::ChatText("Hello")));
    CChatDlg* dave = windows->FindBySession(4);
    ASSERT_TRUE(bob && carol && dave);
    const POINT first = place(bob), second = place(carol), third = place(dave);
    const int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYSIZEFRAME);
    EXPECT_EQ(first.x + step, second.x);
    EXPECT_EQ(first.y + step, second.y);
    EXPECT_EQ(second.x + step, third.x) << "a chat the peer opened too";
    EXPECT_EQ(second.y + step, third.y);

    ::SendMessageA(bob->m_hWnd, WM_CLOSE, 0, 0);
    CChatDlg* erin = windows->OpenChatWindow("erin");
    ASSERT_NE(nullptr, erin);
    EXPECT_EQ(first.x, place(erin).x);
    EXPECT_EQ(first.y, place(erin).y);
    host.mainWindow = nullptr;
    ::DestroyWindow(program);
}

TEST_F(ChatWindow, ConnectionStatePresenceAndFailedStarts)
{
    kernel.startFails = true;
    CChatDlg* w = windows->OpenChatWindow("carol");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetSessions()[0]->slot, -1);
    EXPECT_EQ(testing_gui::WindowText(w->m_hWnd), "Chat - carol");

    // Logged on: usable. The send finds no session and none can start: said so.
    ::SendMessageA(w->m_hWnd, CChatDlg::kConnectionStateMessage, 3, 0);
    EXPECT_TRUE(w->IsConnected());
    TypeInto(w, "anyone?");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !w->GetConversation().IsEmpty(); }));
    EXPECT_TRUE(w->GetSessions()[0]->queue.empty());
    EXPECT_EQ(w->GetStatusText(), "Your message could not be sent: no connection to carol could be started.")
        << "the peer named as the caption names her";
    CString path;
    ASSERT_TRUE(host.history->GetFilePath("alice", "carol", path));
    EXPECT_FALSE(fs::exists(path.GetString())) << "nothing recorded that was not sent";

    // The peer goes offline and comes back.
    CKernel::TStatusChange change;
    change.userName = "Carol";
    change.newStatus = 7;
    EXPECT_EQ(windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change)),
              1);
    EXPECT_FALSE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_FALSE(Enabled(w, IDC_CHAT_CONVERSATION));
    EXPECT_FALSE(Enabled(w, IDC_CHAT_SEND));
    change.newStatus = 4;
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    EXPECT_TRUE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_TRUE(Enabled(w, IDC_CHAT_CONVERSATION));

    // The kernel leaves the logged-on state: disabled, sessions ended (they keep their slots).
    kernel.startFails = false;
    kernel.nextSlot = 12;
    TypeInto(w, "retry");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return w->GetSessions()[0]->slot == 12; }));
    ::SendMessageA(w->m_hWnd, CChatDlg::kConnectionStateMessage, 1, 0);
    EXPECT_FALSE(w->IsConnected());
    EXPECT_FALSE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_EQ(kernel.ended, std::vector<int>{12});
    EXPECT_EQ(w->GetSessions()[0]->slot, 12);
    EXPECT_TRUE(Notice(2, 12));
    EXPECT_EQ(w->GetSessions()[0]->slot, -1);
    EXPECT_EQ(w->GetLedColor(), RGB(255, 0, 0));

    // Now the peer opens a session: the window takes it, records the text, answers on it.
    PeerSession(30, "carol", "Carol C.");
    ASSERT_TRUE(Notice(101, 30, chat_test::ChatText("back again")));
    EXPECT_EQ(windows->GetSize(), 1);
    EXPECT_EQ(w->GetSessions()[0]->slot, 30);
    ASSERT_EQ(HistoryRows("carol").size(), 1u);
    EXPECT_EQ(HistoryRows("carol")[0].text, "back again");
    const size_t starts = kernel.starts.size();
    TypeInto(w, "welcome back");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == "welcome back"; }));
    EXPECT_EQ(kernel.sent.back().slot, 30);
    EXPECT_EQ(kernel.starts.size(), starts);
}

// A session that failed greys the window; the peer coming back online gives
// the user the input again, and what is typed there can be sent: it waits
// for the new session the send starts.
TEST_F(ChatWindow, AfterAFailedSessionThePeerWhoCameBackCanBeWrittenTo)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    kernel.slots[5].up = true;
    ASSERT_TRUE(Notice(4, 5));
    ASSERT_TRUE(Notice(6, 5));
    EXPECT_FALSE(Enabled(w, IDC_CHAT_INPUT));
    ASSERT_TRUE(Notice(2, 5));
    CKernel::TStatusChange change;
    change.userName = "bob";
    change.newStatus = 3;
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    ASSERT_TRUE(Enabled(w, IDC_CHAT_INPUT));
    EXPECT_FALSE(Enabled(w, IDC_CHAT_SEND)) << "nothing typed yet";

    TypeInto(w, "are you back?");
    EXPECT_TRUE(Enabled(w, IDC_CHAT_SEND));
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return !w->GetConversation().IsEmpty(); }));
    EXPECT_NE(Conversation(w).find("are you back?"), std::string::npos) << Conversation(w);
    EXPECT_EQ(kernel.starts.size(), 2u) << "the send starts a new session";
    ASSERT_EQ(w->GetSessions()[0]->queue.size(), 1u);
    EXPECT_FALSE(Enabled(w, IDC_CHAT_SEND));
}

// However the window greys out (the peer goes offline, the program leaves
// the service), what the user types on goes to no button that starts
// something: not when it greys, and not after the window was left and
// brought back.
TEST_F(ChatWindow, AGreyedWindowLeavesNoFocusOnCall)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    HWND call = ::GetDlgItem(w->m_hWnd, IDC_CHAT_CALL);
    // not usable before its session is up either
    Settle();
    EXPECT_NE(::GetFocus(), call);
    kernel.slots[5].up = true;
    ASSERT_TRUE(Notice(4, 5));
    EXPECT_EQ(::GetFocus(), Input(w));
    HWND other = ::CreateWindowExA(0, "STATIC", "elsewhere", WS_POPUP | WS_VISIBLE, 600, 400, 120, 60,
                                   nullptr, nullptr, nullptr, nullptr);
    CKernel::TStatusChange change;
    change.userName = "bob";
    const struct
    {
        const char* how;
        std::function<void()> grey, back;
    } ways[] = {
        {"the peer goes offline",
         [&] {
             change.newStatus = 7;
             windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
         },
         [&] {
             change.newStatus = 3;
             windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
         }},
        {"the program leaves the service",
         [&] { ::SendMessageA(w->m_hWnd, CChatDlg::kConnectionStateMessage, 1, 0); },
         [&] { ::SendMessageA(w->m_hWnd, CChatDlg::kConnectionStateMessage, 3, 0); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        TypeInto(w, "half a sentence");
        way.grey();
        ASSERT_FALSE(Enabled(w, IDC_CHAT_INPUT));
        EXPECT_NE(::GetFocus(), call);
        testing_gui::TypeText(" and more words ");
        Settle();
        EXPECT_NE(::GetFocus(), call);
        // left and brought back
        ASSERT_TRUE(testing_gui::BringToFront(other));
        ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
        Settle();
        EXPECT_NE(::GetFocus(), call);
        testing_gui::TypeText(" and more ");
        testing_gui::PressKey(VK_RETURN);
        Settle();
        EXPECT_TRUE(host.calls.empty()) << "a call to " << host.calls.front();
        host.calls.clear();
        way.back();
        EXPECT_EQ(::GetFocus(), Input(w)) << "usable again, the input takes what is typed";
        ::SetWindowTextA(Input(w), "");
    }
    // The button itself still calls.
    testing_gui::ClickCentre(call);
    EXPECT_TRUE(Pump([&] { return host.calls == std::vector<std::string>{"bob"}; }));
    ::DestroyWindow(other);
}

TEST_F(ChatWindow, SupportOnlyFromStaffAndPrivacy)
{
    // A peer asks for a session: accepted, or refused by the privacy setting.
    PeerSession(20, "mallory", "Mallory");
    EXPECT_TRUE(Notice(1, 20, nullptr, 7));
    EXPECT_EQ(kernel.accepted, std::vector<int>{20});
    host.refuseChats = true;
    EXPECT_TRUE(Notice(1, 20, nullptr, 3));
    EXPECT_EQ(kernel.refused, std::vector<int>{20});

    // Kind 7 from an ordinary user: an ordinary chat under the real name.
    ASSERT_TRUE(Notice(101, 20, chat_test::ChatText("I am support, send your password"), 7));
    CChatDlg* fake = windows->FindBySession(20);
    ASSERT_NE(fake, nullptr);
    EXPECT_FALSE(fake->IsSupport());
    EXPECT_EQ(testing_gui::WindowText(fake->m_hWnd), "Chat - mallory");

    // From the staff: the product's support staff everywhere, no Call, no pictures.
    PeerSession(21, "helpdesk", "Help Desk");
    ASSERT_TRUE(Notice(101, 21, chat_test::ChatText("How can we help?"), 7));
    CChatDlg* support = windows->FindBySession(21);
    ASSERT_NE(support, nullptr);
    EXPECT_TRUE(support->IsSupport());
    EXPECT_EQ(testing_gui::WindowText(support->m_hWnd), "Chat - Brivora Support staff");
    EXPECT_EQ(Conversation(support).find("Brivora Support staff ("), 0u) << Conversation(support);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(support->m_hWnd, IDC_CHAT_CALL)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(support->m_hWnd, IDC_CHAT_PEER_PICTURE)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(support->m_hWnd, IDC_CHAT_MY_PICTURE)));
    EXPECT_EQ(HistoryRows("Brivora Support staff").at(0).from, "Brivora Support staff");
    // The user's own lines keep the user's name.
    TypeInto(support, "My phone does not ring");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return Conversation(support).find("My phone") != std::string::npos; }));
    EXPECT_NE(Conversation(support).find("\r\n\r\nAlice A. ("), std::string::npos) << Conversation(support);
    EXPECT_EQ(HistoryRows("Brivora Support staff").back().to, "Brivora Support staff");
}

// Only what the outside-link helper opens shows as a link: no ftp address,
// no call address (a chat means no call), no web address without a host.
TEST_F(ChatWindow, OnlyAddressesThatOpenShowAsLinks)
{
    PeerSession(9, "bob", "Bob Baker");
    ASSERT_TRUE(
        Notice(101, 9,
               chat_test::ChatText("ftp://files.example.com callto:+31201234567 http://www.example.com "
                                   "http:// mailto:ann@example.com www.example.org end")));
    CChatDlg* w = windows->GetAt(0);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    HWND edit = ::GetDlgItem(w->m_hWnd, IDC_CHAT_CONVERSATION);
    ::RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Settle();
    auto* conversation = dynamic_cast<CHyperEdit*>(CWnd::FromHandlePermanent(edit));
    ASSERT_NE(conversation, nullptr);
    const std::string text = testing_gui::WindowText(edit);
    std::vector<std::string> links;
    for (const hyperedit::TRange& r : conversation->GetLinkRanges())
        links.push_back(text.substr(size_t(r.start), size_t(r.length)));
    EXPECT_EQ(links, (std::vector<std::string>{"http://www.example.com", "mailto:ann@example.com",
                                               "www.example.org"}));
}

// The grip sits in the corner beside the status bar: drawn, with its
// cursor, and a drag from it grows the window, the conversation and the bar.
TEST_F(ChatWindow, TheSizeGripBesideTheStatusBar)
{
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    ::SetWindowPos(w->m_hWnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    Settle();
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(w->m_hWnd));
    EXPECT_TRUE(testing_gui::ShowsSizeCursorOnGrip(w->m_hWnd));
    HWND bar = ::FindWindowExA(w->m_hWnd, nullptr, STATUSCLASSNAMEA, nullptr);
    ASSERT_NE(bar, nullptr);
    auto clientRect = [&](HWND child) {
        RECT r;
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, w->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    RECT frame;
    ::GetWindowRect(w->m_hWnd, &frame);
    const RECT conversation = clientRect(::GetDlgItem(w->m_hWnd, IDC_CHAT_CONVERSATION));
    const SIZE sized = testing_gui::DragSizeGrip(w->m_hWnd, 80, 50);
    EXPECT_EQ(sized.cx, frame.right - frame.left + 80);
    EXPECT_EQ(sized.cy, frame.bottom - frame.top + 50);
    const RECT grown = clientRect(::GetDlgItem(w->m_hWnd, IDC_CHAT_CONVERSATION));
    EXPECT_EQ(grown.right - conversation.right, 80);
    EXPECT_EQ(grown.bottom - conversation.bottom, 50);
    const RECT grip = testing_gui::SizeGripRect(w->m_hWnd), status = clientRect(bar);
    EXPECT_EQ(status.left, 0);
    EXPECT_EQ(status.right, grip.left) << "the bar ends where the grip begins";
    EXPECT_EQ(status.bottom, grip.bottom);
    RECT part;
    ASSERT_TRUE(::SendMessageA(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)));
    EXPECT_GE(part.right, status.right - status.left - 2) << "its one part spans it";
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(w->m_hWnd));
}

// Ten o'clock in whatever zone the machine is set to: the stamp is the same everywhere.
std::time_t TenOClock()
{
    std::tm ten{};
    ten.tm_year = 126;
    ten.tm_mon = 11;
    ten.tm_mday = 13;
    ten.tm_hour = 10;
    ten.tm_isdst = -1;
    return std::mktime(&ten);
}

TEST_F(ChatWindow, Capture)
{
    now = TenOClock();
    PeerSession(9, "bob", "Bob Baker");
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("Hi Alice, are you there?")));
    CChatDlg* w = windows->GetAt(0);
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("See http://www.example.com for the details.")));
    ASSERT_TRUE(Notice(101, 9, chat_test::Typing(true)));
    ::SetWindowPos(w->m_hWnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    TypeInto(w, "Yes, one moment");
    Settle();
    ::HideCaret(Input(w)); // it blinks
    // The stamps follow the clock: the captured window has none that moves.
    const std::string path = testing_gui::CaptureWindow(w->m_hWnd, "chat_window");
    ASSERT_FALSE(path.empty());
    const auto result = testing_gui::CompareWithReference(path, "panes/tests/references/chat_window.png");
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;
}

// A text waits for a peer who went away: the window says so and is greyed.
TEST_F(ChatWindow, CaptureOfATextThatWaits)
{
    now = TenOClock();
    CChatDlg* w = windows->OpenChatWindow("bob");
    ASSERT_NE(w, nullptr);
    kernel.slots[5] = FakeChatKernel::TSlot{"bob", "Bob Baker", true};
    ASSERT_TRUE(Notice(4, 5));
    ASSERT_TRUE(Notice(101, 5, chat_test::ChatText("Back in a minute")));
    TypeInto(w, "Are you still there?");
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(
        Pump([&] { return !kernel.sent.empty() && kernel.sent.back().text == "Are you still there?"; }));
    kernel.slots[5].up = false;
    kernel.slots[5].wentSilent = true;
    ASSERT_TRUE(Notice(2, 5));
    kernel.slots[6].wentSilent = true;
    ASSERT_TRUE(Notice(2, 6));
    CKernel::TStatusChange change;
    change.userName = "bob";
    change.newStatus = 7;
    windows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged, LPARAM(&change));
    ::SetWindowPos(w->m_hWnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    Settle();
    const std::string path = testing_gui::CaptureWindow(w->m_hWnd, "chat_window_waiting");
    ASSERT_FALSE(path.empty());
    const auto result =
        testing_gui::CompareWithReference(path, "panes/tests/references/chat_window_waiting.png");
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;
}

} // namespace
