// The contact dialogs on the real kernel (on the real P2P engine) against the
// connection-server double: the phone contact's add request and the user
// search leave the kernel, and the double's answers come back to the dialog's
// window through the kernel's pending requests; contacts go to a second
// client (p2p_kernel_peer.exe) on a real contacts session.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ApproveContactDlgs.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "p2p/tests/EngineKernel.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;
using namespace contactdlg_test;

namespace {

// Limit for a single wait, in milliseconds. It is meant for waits that end early on success, so
// only a failing step takes the full 20 seconds.
constexpr unsigned kWaitMs = 20000;

} // namespace

// Gives each test its own server double and a real kernel already logged on as alice. The dialogs
// reach that kernel through m_link, while message boxes and calls to the main window end in the
// two fakes, where a test reads them back.
class AddContactOnKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Winsock has to be up before the server double and the engine open their sockets; the
        // WSACleanup at the end of TearDown pairs with this call.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
        int32_t stage = 0, code = 0;
        // The service must be running by now, because the kernel's options are made from it.
        ASSERT_TRUE(m_client.Start(CEngineKernel::OptionsFor(m_service), stage, code))
            << stage << " " << code;
        CString password("secret");
        m_client.kernel->Logon("alice", password);
        // Logon returns before the log-on is complete, so the state is polled while window
        // messages keep being pumped.
        const bool on = testing_gui::PumpUntil([&] { return m_client.kernel->IsLoggedOn(); }, kWaitMs);
        // The ASSERT below leaves SetUp at once, so the traces have to be printed before it.
        if (!on)
            for (const std::string& line : m_client.shell.allTraces)
                printf("trace: %s\n", line.c_str());
        ASSERT_TRUE(on);
        m_link = std::make_unique<CKernelContactLink>(*m_client.kernel);
        // Only addresses of fixture members go in here, so a dialog that uses m_links must not
        // outlive the fixture.
        m_links = TContactLinks{m_link.get(), &m_shell, &m_owner};
    }
    void TearDown() override
    {
        // The server can answer only while it runs, so the last events are fetched before
        // m_service.Stop(). They join those that ServerSaw kept in m_events, and the print then
        // shows both.
        if (HasFailure()) {
            for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                m_events.push_back(e);
            for (const std::string& e : m_events)
                printf("server: %s\n", e.c_str());
            for (const std::string& line : m_client.shell.allTraces)
                printf("trace: %s\n", line.c_str());
        }
        // The order matters: the dialog holds links to the kernel and goes first, then the client
        // that talks to the service, then the service.
        m_dlg.reset();
        m_client.Stop();
        m_service.Stop();
        CWnd::DeleteTempMaps();
        WSACleanup();
    }
    // Polls the server until one event contains the text, or gives up after kWaitMs. It searches
    // all events kept since the start of the test, so a match may stem from an earlier step and
    // does not prove that the latest one caused it.
    bool ServerSaw(const std::string& text)
    {
        return testing_gui::PumpUntil(
            [&] {
                for (const std::string& e :
                     JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                    m_events.push_back(e);
                for (const std::string& e : m_events)
                    if (e.find(text) != std::string::npos)
                        return true;
                return false;
            },
            kWaitMs);
    }

    FakeShell m_shell;
    FakeOwner m_owner;
    CEngineKernel m_client;
    std::unique_ptr<CKernelContactLink> m_link;
    TContactLinks m_links;
    ServiceDoubles m_service;
    std::vector<std::string> m_events;
    std::unique_ptr<CAddContactV4Dlg> m_dlg;
};

TEST_F(AddContactOnKernelTest, APhoneContactIsAddedAtTheServiceAndASearchListsItsAnswers)
{
    m_dlg = std::make_unique<CAddContactV4Dlg>(nullptr, m_links);
    CAddContactV4Dlg& dlg = *m_dlg;
    dlg.Open("+31 20 1234567", "Jan", 1, 0);
    HWND pstn = dlg.m_pstn.m_hWnd;
    ::SetDlgItemTextA(pstn, IDC_PSTN_LAST_NAME, "Jansen");
    dlg.m_pstn.AddContact();
    ASSERT_TRUE(ServerSaw("RECV type=5 "));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_owner.answers.empty(); }, kWaitMs))
        << "the service's answer reaches the main window's handler";
    // FakeOwner stores 0 when an answer has no result element, so 1 also proves that a result was
    // present.
    EXPECT_EQ(1, m_owner.answers[0].second);
    EXPECT_FALSE(dlg.IsWindowVisible());

    dlg.Open("", "smith", 1, 0);
    dlg.m_p2p.Search();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsSearching(); }, kWaitMs));
    // Three rows out of two answers mean that one answer carried more than one user.
    ASSERT_EQ(3, dlg.m_results.GetResultCount()) << "two answers of users, then the end";
    EXPECT_EQ(std::string("anna.smith"), std::string(dlg.m_results.GetRowText(0, 0)));
    EXPECT_EQ(std::string("Anna Smith"), std::string(dlg.m_results.GetRowText(0, 1)));
    EXPECT_EQ(std::string("Netherlands"), std::string(dlg.m_results.GetRowText(0, 2)));
    EXPECT_EQ(std::string("Berlin"), std::string(dlg.m_results.GetRowText(2, 3)));
    EXPECT_FALSE(m_link->IsRequestPending(dlg.GetPendingTransaction())) << "the end closes the request";
    // This also prepares the limit step below, which waits for the first box and reads boxes[0].
    EXPECT_TRUE(m_shell.boxes.empty());

    // an address nobody has: the invitation
    m_service.server.Command(R"({"cmd": "script", "search_limit": 1})");
    dlg.m_p2p.SetSearchText("nobody@example.com");
    dlg.m_p2p.Search();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsSearching(); }, kWaitMs));
    // The search limit of 1 is already set here but is not reached, since nobody matches. Without
    // rows, and with an address as the search text, the search ends in an invitation.
    EXPECT_EQ(std::vector<std::string>{"nobody@example.com"}, m_owner.invitations);
    dlg.m_p2p.SetSearchText("smith");
    dlg.m_p2p.Search();
    // Now the limit is reached: one row stays in the list and the box shows the limit text,
    // compared through the same string resource.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_shell.boxes.empty(); }, kWaitMs));
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_SEARCH_LIMIT)), m_shell.boxes[0].text);
    EXPECT_EQ(1, dlg.m_results.GetResultCount());
}

TEST_F(AddContactOnKernelTest, ContactsReachASecondClientOnARealSession)
{
    CPeerProcess bob;
    ASSERT_TRUE(bob.Start("p2p_kernel_peer.exe"));
    ASSERT_EQ(bob.Ask("start " + m_service.address + " " + std::to_string(m_service.udpPort) + " " +
                      m_service.natAddress + " udp"),
              "OK");
    ASSERT_EQ(bob.Ask("logon bob"), "OK");
    // The OK to the logon command does not mean that bob is logged on yet, so his state is polled.
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return bob.Ask("state", {"STATE"}) == "STATE " + std::to_string(CKernel::eStateLoggedOn); },
        kWaitMs));
    ASSERT_EQ(bob.Ask("accept"), "OK");
    // alice's list came with her log-on
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_client.kernel->GetContactList().CountContacts() >= 4; },
                                       kWaitMs));

    // Declared before the dialog, so that it is destroyed after the dialog that refers to it.
    CKernelContactSessions sessions(*m_client.kernel, *m_client.sessionHost);
    CSendContactsDlg dlg(nullptr, m_links, sessions);
    dlg.Open("bob");
    HWND all = ::GetDlgItem(dlg.m_hWnd, IDC_SEND_ALL);
    for (const char* text : {"Carol (carol)", "Echo test (echo123)"}) {
        // The index -1 makes the list box search from its top. A missing text gives LB_ERR, which
        // is -1 and fails the check below.
        const LRESULT index = ::SendMessageA(all, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(text));
        ASSERT_GE(index, 0) << text;
        ::SendMessageA(all, LB_SETSEL, TRUE, index);
    }
    // Both clicks are sent and not posted, so their handlers have run by the time Sessions() is
    // read.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_ADD, BN_CLICKED), 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEND_SEND, BN_CLICKED), 0);
    ASSERT_EQ(1u, dlg.Sessions().size());
    ASSERT_GE(dlg.Sessions()[0].slot, 0) << "the session started";

    // Counts the lines that begin with the notice; rfind with position 0 tests the start only, and
    // the blank after 102 keeps longer numbers out.
    auto received = [&] {
        size_t count = 0;
        for (const std::string& line : bob.Lines())
            if (line.rfind("NOTICE 102 ", 0) == 0)
                ++count;
        return count;
    };
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return received() >= 2; }, kWaitMs)) << "both contacts arrive";
    EXPECT_FALSE(dlg.IsWindowVisible()) << "the connected session hid the dialog";
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return dlg.Sessions()[0].slot == -1; }, kWaitMs))
        << "the session ended after the last contact";
    // Counted again after the session ended, so a contact sent twice would show up here.
    EXPECT_EQ(2u, received());
    EXPECT_TRUE(m_shell.boxes.empty());
    bob.Ask("quit", {});
}

namespace {

// The main window's add-result handler as a window: the result code of each
// answer, the payload deleted.
class AnswerWindow
{
public:
    static constexpr UINT kMessage = WM_APP + 15;
    AnswerWindow()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "ContactDlgAnswerWindow";
        ::RegisterClassA(&wc);
        // A message-only window: it receives messages but is never shown.
        window = ::CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~AnswerWindow() { ::DestroyWindow(window); }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        // The pointer is stored only after CreateWindowA has returned, so it is still null for
        // messages sent during creation; these go to DefWindowProcA.
        auto* self = reinterpret_cast<AnswerWindow*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self != nullptr && m == kMessage) {
            // Takes ownership at once, so the payload is deleted whatever the checks below find.
            std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lp));
            // An error in the low word of wParam, a null payload or a missing result all become
            // -1, which none of the expected codes 1 to 3 can match.
            self->codes.push_back((wp & 0xFFFF) != 0 || !message || !message->IsPresent(EIe::ResultV1)
                                      ? -1
                                      : message->m_ResultV1.code);
            return 0;
        }
        return ::DefWindowProcA(w, m, wp, lp);
    }
    HWND window = nullptr;
    std::vector<int> codes;
};

} // namespace

TEST_F(AddContactOnKernelTest, AContactRequestWithItsGreetingIsAnsweredByTheService)
{
    AnswerWindow answers;
    struct Row
    {
        const char* user;
        const char* typed; // null: the proposed greeting left as it is
        int code;
    } rows[] = {
        {"dora", "Hi Dora", 1},
        {"bob", nullptr, 2},
        {"nobody", nullptr, 3},
    };
    for (const Row& r : rows) {
        // The watch must exist before the request is made, because the greeting dialog appears
        // during that call and something has to press its OK button.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            if (r.typed != nullptr)
                ::SetDlgItemTextA(h, IDC_HELLO_MESSAGE, r.typed);
            ::SendMessageA(h, WM_COMMAND, IDOK, 0);
        });
        uint16_t transaction = 0;
        ASSERT_TRUE(SendContactRequestWithGreeting(nullptr, m_links, MakeUser(r.user), answers.window,
                                                   AnswerWindow::kMessage, &transaction));
        // The codes pile up over the loop, so the row's index plus one is the number of answers
        // due: for bob, index 1, that is 2.
        const size_t expected = &r - rows + 1;
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return answers.codes.size() == expected; }, kWaitMs))
            << r.user;
        EXPECT_EQ(r.code, answers.codes.back()) << r.user;
    }
    EXPECT_TRUE(ServerSaw("RECV type=5 "));
}
