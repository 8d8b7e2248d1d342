// The send-contacts dialog against a double of the sessions: lists, the
// recipients, one session each, the contacts chosen at each Send sent when
// its session connects, and the failure texts.
#include <gtest/gtest.h>

#include <memory>

#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "p2p/P2PSession.h"
#include "p2p/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

using namespace contactdlg_test;

namespace {

// Tests how the send-contacts dialog turns a choice of contacts and a line of recipients into one
// session for each recipient. The double below records the sessions started, the contacts sent and
// the sessions ended, and hands out the slot numbers. Nothing connects by itself: a test first
// presses Send, then calls Notify with a slot to play the remote side. Contacts go out only after
// a session connects, and a timer spaces them, so the tests pump messages until the expected
// number has been recorded.
class FakeSessions : public IContactSessions
{
public:
    // The recipient is recorded before the check, so a failed start still counts as tried. The
    // name "broken" fails with slot -1 and uses up no number: "bob;broken;carol" gives 3, -1 and
    // 4.
    bool Start(HWND w, UINT m, const CString& recipient, int32_t* slot) override
    {
        window = w;
        message = m;
        started.push_back(std::string(recipient));
        if (recipient == "broken") {
            *slot = -1;
            return false;
        }
        *slot = nextSlot++;
        return true;
    }
    // Keeps the slot and user name alone, which is enough to see who was sent what.
    bool Send(int32_t slot, const CContactRecord& contact) override
    {
        sent.emplace_back(slot, std::string(contact.m_userName));
        return true;
    }
    void End(int32_t slot, int32_t reason) override { ended.emplace_back(slot, reason); }
    // One chosen slot reports a different cause and place from the rest. The dialog turns that
    // pair into the text about a recipient busy with another user.
    void GetEndInfo(int32_t slot, int32_t& cause, int32_t& location) override
    {
        cause = slot == busySlot ? 2 : 1;
        location = slot == busySlot ? 5 : 4;
    }

    HWND window = nullptr;
    UINT message = 0;
    int32_t nextSlot = 3;
    // No started session has slot -1, so nobody is busy until a test sets this.
    int32_t busySlot = -1;
    std::vector<std::string> started;
    std::vector<std::pair<int32_t, std::string>> sent;
    std::vector<std::pair<int32_t, int32_t>> ended;
};

} // namespace

// The kernel gets its contacts before the dialog exists, because Open fills the list from them.
// There are three kinds: a user with a display name, one without, and a phone contact. The doubles
// are declared ahead of the dialog and so outlive it.
class SendContactsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::SetCursorPos(2, 2);
        CContactRecord bob = MakeUser("bob");
        bob.m_displayName = "Bobby";
        CContactRecord phone;
        phone.m_contactType = 2;
        phone.m_userName = "Jan Jansen";
        phone.m_firstName = "Jan";
        phone.m_lastName = "Jansen";
        m_kernel.contacts = {bob, MakeUser("carol"), phone};
        m_dlg = std::make_unique<CSendContactsDlg>(nullptr, m_links, m_sessions);
    }
    void TearDown() override
    {
        m_dlg.reset();
        CWnd::DeleteTempMaps();
    }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
    // Reads a list box in the order shown. The buffer holds 255 characters and the closing zero,
    // and LB_GETTEXT checks no length, so contacts added to the tests must stay below that.
    std::vector<std::string> Items(int id)
    {
        std::vector<std::string> out;
        const int count = static_cast<int>(::SendMessageA(Item(id), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[256] = {};
            ::SendMessageA(Item(id), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
    void Choose(const char* text)
    {
        const LRESULT index =
            ::SendMessageA(Item(IDC_SEND_ALL), LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(text));
        // A failed ASSERT leaves only this helper. The calling test goes on, with nothing
        // selected.
        ASSERT_GE(index, 0) << text;
        ::SendMessageA(Item(IDC_SEND_ALL), LB_SETSEL, TRUE, index);
    }
    // Plays one event of a session. The notice is made on the heap and released into the message,
    // so the dialog owns it from then on. SendMessage returns after the dialog has handled it, but
    // sends paced by the timer still need pumping.
    void Notify(int code, int32_t slot, CVoipSignalingMessageV2* message = nullptr)
    {
        auto notice = std::make_unique<TP2PSessionNotice>();
        notice->callId = slot;
        notice->sessionType = 2;
        notice->message = message;
        ::SendMessageA(m_dlg->m_hWnd, CSendContactsDlg::kSessionMessage, code,
                       reinterpret_cast<LPARAM>(notice.release()));
    }
    // Waits for at least this many, so a test that wants no more must check the exact count
    // afterwards.
    bool SentAll(size_t count)
    {
        return testing_gui::PumpUntil([&] { return m_sessions.sent.size() >= count; }, 3000);
    }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    FakeSessions m_sessions;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CSendContactsDlg> m_dlg;
};

TEST_F(SendContactsDlgTest, EachRecipientGetsTheContactsChosenAtItsSendWhenItsSessionConnects)
{
    m_dlg->Open("");
    m_dlg->SetWindowPos(nullptr, 120, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ((std::vector<std::string>{"Bobby (bob)", "carol", "Jan Jansen"}), Items(IDC_SEND_ALL));
    Choose("Bobby (bob)");
    Choose("Jan Jansen");
    testing_gui::ClickCentre(Item(IDC_SEND_ADD));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Items(IDC_SEND_CHOSEN).size() == 2; }, 3000));
    // A chosen contact moves from one list to the other instead of being copied.
    EXPECT_EQ((std::vector<std::string>{"carol"}), Items(IDC_SEND_ALL));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_SEND_SEND))) << "no recipient yet";
    testing_gui::ClickCentre(Item(IDC_SEND_RECIPIENTS));
    testing_gui::PumpUntil([&] { return ::GetFocus() == Item(IDC_SEND_RECIPIENTS); }, 2000);
    // Spaces around a name are dropped and empty parts between semicolons are skipped, so this
    // text makes two recipients.
    testing_gui::TypeText("alice;  dave ;;");
    // real keys arrive in their own time: the whole text, then the picture
    testing_gui::PumpUntil(
        [&] { return testing_gui::WindowText(Item(IDC_SEND_RECIPIENTS)) == "alice;  dave ;;"; }, 5000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return ::IsWindowEnabled(Item(IDC_SEND_SEND)) != FALSE; }, 3000));
    ExpectLooksAsReference(m_dlg->m_hWnd, "send_contacts");
    // IDOK is what the Enter key sends in a dialog. It must not count as the Send button.
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(m_dlg->IsWindowVisible()) << "Enter neither sends nor closes";
    EXPECT_TRUE(m_sessions.started.empty());

    // Sessions start in the order the recipients were typed, so alice gets slot 3 and dave slot 4.
    testing_gui::ClickCentre(Item(IDC_SEND_SEND));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_sessions.started.size() == 2; }, 3000));
    EXPECT_EQ((std::vector<std::string>{"alice", "dave"}), m_sessions.started);

    // alice answers: her contacts go, 100 ms apart, and the dialog hides
    Notify(CP2PSession::kNoticeAccepted, 3);
    Notify(CP2PSession::kNoticeConnected, 3); // connected twice: sent once
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    ASSERT_TRUE(SentAll(2));
    EXPECT_EQ((std::vector<std::pair<int32_t, std::string>>{{3, "bob"}, {3, "Jan Jansen"}}), m_sessions.sent);
    // Two notices arrived for the session, yet it is ended once, with reason 1, after its last
    // contact.
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{3, 1}}), m_sessions.ended);

    // reopened and refilled before dave answers: he still gets the first choice
    m_dlg->Open("erin");
    // The new choice must not leak into the session still waiting on slot 4, which keeps what was
    // chosen when its Send was pressed.
    Choose("carol");
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_ADD, BN_CLICKED), 0);
    // The session remembers whom to send, but the contact must still be in the kernel's list when
    // its turn comes.
    m_kernel.contacts.erase(m_kernel.contacts.begin()); // bob left the list meanwhile
    Notify(CP2PSession::kNoticeConnected, 4);
    ASSERT_TRUE(SentAll(3));
    testing_gui::PumpUntil([&] { return m_sessions.ended.size() == 2; }, 3000);
    EXPECT_EQ((std::pair<int32_t, std::string>{4, "Jan Jansen"}), m_sessions.sent[2]) << "bob is skipped";
    // The wait accepts three or more; this makes sure that the later choice of carol did not
    // follow.
    EXPECT_EQ(3u, m_sessions.sent.size());
    EXPECT_EQ(2u, m_sessions.ended.size());
}

TEST_F(SendContactsDlgTest, FailuresNameTheRecipientAndNothingStartsLoggedOff)
{
    m_dlg->Open("bob;broken;carol");
    Choose("carol");
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_ADD, BN_CLICKED), 0);
    m_kernel.loggedOn = false;
    // Being logged off is caught before any session is started, with a single box for all three
    // recipients.
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_SEND, BN_CLICKED), 0);
    ASSERT_EQ(1u, m_shell.boxes.size());
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_CLIENT_NOT_LOGGED_ON)), m_shell.boxes[0].text);
    EXPECT_TRUE(m_sessions.started.empty());

    m_kernel.loggedOn = true;
    m_shell.boxes.clear();
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_SEND, BN_CLICKED), 0);
    ASSERT_EQ(3u, m_sessions.started.size());
    // The failed start keeps its place with slot -1, so the index still matches the order of the
    // recipients.
    ASSERT_EQ(3u, m_dlg->Sessions().size());
    EXPECT_EQ(-1, m_dlg->Sessions()[1].slot) << "a session that did not start is dropped silently";
    EXPECT_TRUE(m_shell.boxes.empty());

    // Builds a refusal with the given result code and marks that element as present. The message
    // is passed on through Notify and not freed here.
    auto refused = [](int32_t code) {
        auto* message = new CVoipSignalingMessageV2();
        message->m_ResultV1.code = code;
        message->SetPresent(EIe::ResultV1);
        return message;
    };
    Notify(CP2PSession::kNoticeRefused, 3, refused(3));
    // Slot 4 takes several refusals in a row: a refusal shows its text but leaves the session
    // known. Codes 3, 7 and 13 have texts of their own. Code 99 and a refusal without a message
    // show nothing, so these five notices give three boxes.
    Notify(CP2PSession::kNoticeRefused, 4, refused(7));
    Notify(CP2PSession::kNoticeRefused, 4, refused(13));
    Notify(CP2PSession::kNoticeRefused, 4, refused(99));
    Notify(CP2PSession::kNoticeRefused, 4);
    // Has to be set before the end is announced, as the dialog asks for the cause while handling
    // that notice.
    m_sessions.busySlot = 4;
    Notify(CP2PSession::kNoticeEnded, 4);
    std::vector<std::string> texts;
    for (const ShownBox& box : m_shell.boxes)
        texts.push_back(box.text);
    EXPECT_EQ((std::vector<std::string>{
                  "User 'bob' does not exist.", "User 'carol' is not logged on.",
                  std::string(m_shell.LoadText(IDS_PEER_TOO_OLD)),
                  "User carol is currently receiving contacts from another user; please try again later."}),
              texts);
    // Unlike a refusal, the end clears the slot. The entry itself stays, so index 2 is still
    // carol.
    EXPECT_EQ(-1, m_dlg->Sessions()[2].slot) << "an ended session is forgotten";
    Notify(CP2PSession::kNoticeConnected, 4);
    EXPECT_TRUE(m_sessions.sent.empty()) << "nothing goes on a forgotten slot";

    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_SEND_RECIPIENTS, "");
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_SEND_SEND))) << "no recipient, no Send";
}
