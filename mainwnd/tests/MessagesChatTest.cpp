// The main window's chat windows: opened by a peer's first message or by the
// user, one per peer, with the window's names and privacy rule; captured as
// the user sees one.
#include <gtest/gtest.h>

#include "framework/WinThread.h"
#include "mainwnd/tests/MessagesDoubles.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/TalvaneDlg.h"
#include "p2p/P2PSessionHost.h"
#include "panes/ChatDlg.h"
#include "panes/ChatRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactListCtrl.h"
#include "panes/tests/ChatDoubles.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <ctime>
#include <string>

using chat_test::FakeChatKernel;

namespace {

bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 5000)
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done()) {
        if (::GetTickCount64() >= deadline)
            return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
    }
    return true;
}

class MessagesChat : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Chat" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    messages_test::CKernelDouble m_contacts;
    FakeChatKernel m_kernel;
    CTalvaneDlg m_window{m_profile};
    std::time_t m_now = 0;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        // ten o'clock wherever the machine is: the stamps are the same everywhere
        std::tm ten{};
        ten.tm_year = 126;
        ten.tm_mon = 11;
        ten.tm_mday = 13;
        ten.tm_hour = 10;
        ten.tm_isdst = -1;
        m_now = std::mktime(&ten);
        CChatDlg::SetClock([this] { return m_now; });
        CChatDlg::SetAlertHook([](HWND) {});
        m_window.Messages().SetMessagesKernel(&m_contacts);
        m_window.Messages().SetChatKernel(&m_kernel);
        ASSERT_TRUE(m_window.CreateMainWindow()) << m_window.CreateFailure();
        m_window.Settings().userName = "alice";
        CContactRecord own;
        own.m_userName = "alice";
        own.m_displayName = "Alice <b>A.</b>";
        m_window.Messages().SetOwnRecord(own);
        // the start's posted log-on raises the main window: let it run now, not
        // while a test types into a chat window
        Pump([] { return false; }, 100);
    }
    void TearDown() override
    {
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
        m_window.Messages().SetChatKernel(nullptr);
        Pump([] { return false; }, 100);
        CChatDlg::SetAlertHook(nullptr);
        CChatDlg::SetClock(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }

    // The kernel's notice of a chat session, as the session message handler routes it.
    bool Notice(int code, int slot, std::unique_ptr<CVoipSignalingMessageV2> message = nullptr)
    {
        TP2PSessionNotice notice;
        notice.callId = slot;
        notice.sessionType = CChatDlg::kKindChat;
        notice.message = message.release();
        return m_window.Messages().ChatWindows()->OnSessionNotice(code, notice);
    }
    void PeerSession(int slot, const char* peer, const char* display)
    {
        m_kernel.slots[slot] = FakeChatKernel::TSlot{peer, display, true};
    }
    static HWND Input(CChatDlg* w) { return ::GetDlgItem(w->m_hWnd, IDC_CHAT_INPUT); }
};

TEST_F(MessagesChat, IncomingMessagesAndTheUserOpenOneWindowPerPeer)
{
    ASSERT_NE(nullptr, m_window.Messages().ChatWindows());
    PeerSession(9, "bob", "Bob Baker");
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("Hi Alice")));
    ASSERT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    CChatDlg* bob = m_window.Messages().ChatWindows()->GetAt(0);
    EXPECT_TRUE(bob->IsWindowVisible());
    EXPECT_EQ(nullptr, ::GetParent(bob->m_hWnd)) << "a top-level window of its own";
    EXPECT_TRUE(Notice(101, 9, chat_test::ChatText("still there?")));
    EXPECT_EQ(1, m_window.Messages().ChatWindows()->GetSize());

    // the user's chat with the same peer brings that window back
    bob->ShowWindow(SW_MINIMIZE);
    m_window.Messages().OpenChatWindow("bob", false);
    EXPECT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    EXPECT_FALSE(bob->IsIconic());
    m_window.Messages().OpenChatWindow("carol", false);
    ASSERT_EQ(2, m_window.Messages().ChatWindows()->GetSize());
    EXPECT_EQ(m_window.Messages().ChatWindows()->FindByPeer("carol"),
              m_window.Messages().ChatWindows()->GetAt(1));
    m_window.Messages().OpenChatWindow("", false);
    EXPECT_EQ(2, m_window.Messages().ChatWindows()->GetSize());

    // the own lines carry the display name, else the user name
    EXPECT_STREQ("Alice <b>A.</b>", m_window.Messages().GetUserDisplayName());
    m_window.Messages().SetOwnRecord(CContactRecord());
    EXPECT_STREQ("alice", m_window.Messages().GetUserDisplayName());
}

// The skin's Chat button: a chat with the user selected in the contact list,
// only while the list is the view shown; a phone contact has nobody to chat with.
TEST_F(MessagesChat, TheChatButtonChatsWithTheSelectedUser)
{
    // the views are chosen only while logged on
    m_window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CContactListCtrl& list = m_window.ContactsPane()->List();
    CContactListModel::TItem* bob = list.AddContactItem("bob", 1, "bob", "Bob", "", "", "");
    CContactListModel::TItem* piet = list.AddContactItem("piet", 2, "piet", "Piet", "", "", "");
    const auto click = [&] { m_window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_CHAT, BN_CLICKED), 0); };
    const struct
    {
        int view;
        CContactListModel::TItem* selected;
        const char* what;
    } nothing[] = {
        {IDC_MAIN_SHOW_DIALPAD, bob, "the list is not shown"},
        {IDC_MAIN_SHOW_CONTACTS, piet, "a phone contact"},
        {IDC_MAIN_SHOW_CONTACTS, nullptr, "nobody selected"},
    };
    for (const auto& row : nothing) {
        m_window.SelectViewTab(row.view);
        list.ClearSelection();
        if (row.selected)
            list.SelectItem(row.selected, true, false);
        click();
        EXPECT_EQ(0, m_window.Messages().ChatWindows()->GetSize()) << row.what;
    }
    list.SelectItem(bob, true, false);
    click();
    ASSERT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    EXPECT_EQ(m_window.Messages().ChatWindows()->FindByPeer("bob"),
              m_window.Messages().ChatWindows()->GetAt(0));
    EXPECT_TRUE(m_window.Messages().ChatWindows()->GetAt(0)->IsWindowVisible());
}

// The own picture in a chat window opens the choice of the own display picture.
TEST_F(MessagesChat, TheOwnPictureOpensItsChoice)
{
    int asked = 0;
    m_window.Pictures().Hooks().chooseDisplayPicture = [&](CString&) {
        ++asked;
        return false;
    };
    m_window.Messages().OpenChatWindow("bob", false);
    ASSERT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    ::SendMessageA(m_window.Messages().ChatWindows()->GetAt(0)->m_hWnd, WM_COMMAND,
                   MAKEWPARAM(IDC_CHAT_MY_PICTURE, BN_CLICKED), 0);
    EXPECT_EQ(1, asked);
}

TEST_F(MessagesChat, TheKernelsSessionNoticesReachTheChatWindows)
{
    // as the kernel posts them: the window owns each notice once it arrives
    const auto post = [&](int code, int slot, std::unique_ptr<CVoipSignalingMessageV2> message) {
        auto* notice = new TP2PSessionNotice;
        notice->callId = slot;
        notice->sessionType = CChatDlg::kKindChat;
        notice->message = message.release();
        m_window.SendMessage(main_ids::kSessionMessage, WPARAM(code), LPARAM(notice));
    };
    PeerSession(9, "bob", "Bob Baker");
    post(101, 9, chat_test::ChatText("Hi Alice"));
    ASSERT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    CChatDlg* bob = m_window.Messages().ChatWindows()->GetAt(0);
    EXPECT_GE(bob->GetConversation().Find("Hi Alice"), 0);
    post(4, 9, nullptr);
    EXPECT_TRUE(bob->HasSession(9));
    // the session ends: the window stays, its session goes
    post(2, 9, nullptr);
    EXPECT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
    EXPECT_FALSE(bob->HasSession(9));
    // a notice of a session nobody knows opens nothing
    post(4, 12, nullptr);
    EXPECT_EQ(1, m_window.Messages().ChatWindows()->GetSize());
}

TEST_F(MessagesChat, OnlyContactsMayOpenAChatWhenThePrivacyRuleSaysSo)
{
    PeerSession(3, "bob", "Bob");
    PeerSession(4, "mallory", "Mallory");
    m_window.Settings().allowChats = 1;
    EXPECT_TRUE(Notice(1, 3));
    EXPECT_TRUE(Notice(1, 4));
    EXPECT_EQ(std::vector<int>{3}, m_kernel.accepted);
    EXPECT_EQ(std::vector<int>{4}, m_kernel.refused);
    m_window.Settings().allowChats = 0;
    EXPECT_TRUE(Notice(1, 5));
    EXPECT_EQ((std::vector<int>{3, 5}), m_kernel.accepted);
}

TEST_F(MessagesChat, Capture)
{
    PeerSession(9, "bob", "Bob Baker");
    ASSERT_TRUE(Notice(101, 9, chat_test::ChatText("Hi Alice, <b>lunch</b> at one? & bring the notes")));
    CChatDlg* w = m_window.Messages().ChatWindows()->GetAt(0);
    ::SetWindowPos(w->m_hWnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(w->m_hWnd));
    ::SetFocus(Input(w));
    testing_gui::TypeText("Yes, see you there");
    ASSERT_TRUE(Pump([&] { return testing_gui::WindowText(Input(w)) == "Yes, see you there"; }, 3000));
    testing_gui::PressKey(VK_RETURN);
    ASSERT_TRUE(Pump([&] { return w->GetConversation().Find("see you") >= 0; }));
    EXPECT_GE(w->GetConversation().Find("Alice <b>A.</b>"), 0) << "peer and own names shown as plain text";
    Pump([] { return false; }, 150);
    ::HideCaret(Input(w));
    const std::string path = testing_gui::CaptureWindow(w->m_hWnd, "main_chat_window");
    ASSERT_FALSE(path.empty());
    const auto result =
        testing_gui::CompareWithReference(path, "mainwnd/tests/references/main_chat_window.png");
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;
}

} // namespace
