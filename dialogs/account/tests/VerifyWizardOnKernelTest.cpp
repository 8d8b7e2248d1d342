// The verification wizard on the real kernel (on the real P2P engine) against
// the connection-server double: each request leaves the kernel, the double's
// answers come back to the pages' windows, and the wizard ends verified or not.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "kernel/ContactRecord.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;
using namespace verify_rules;

namespace {

// Upper limit for each wait on the service. The waits end as soon as their condition holds, so a
// large value costs time in failing runs only.
constexpr unsigned kWaitMs = 20000;

// Gives the wizard a known code for the call path, so that the service's event list can be
// searched for code=4321 at the end.
class FixedCode : public IVerifyCodeOwner
{
public:
    CString ComputeVerificationCode(const char*, const char*, int) override { return "4321"; }
};

class VerifyWizardOnKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        std::string why;
        // The service starts before the client because the client's options are taken from the
        // running service.
        ASSERT_TRUE(m_service.Start({"--account", "alice:secret:Alice"}, why)) << why;
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(m_client.Start(CEngineKernel::OptionsFor(m_service), stage, code))
            << stage << " " << code;
        CString password("secret");
        m_client.kernel->Logon("alice", password);
        // The log-on is answered later through messages, so the test pumps until it has happened;
        // the wizard's requests need a logged-on kernel.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_client.kernel->IsLoggedOn(); }, kWaitMs));
        // Made last because it takes the kernel that m_client.Start created.
        m_link = std::make_unique<CKernelVerifyLink>(*m_client.kernel, nullptr);
    }
    void TearDown() override
    {
        // Comes before the two Stop calls, since Events still has to ask the running service.
        if (HasFailure()) {
            printf("server events:\n%s\n", Events().c_str());
            for (const std::string& line : m_client.shell.allTraces)
                printf("trace: %s\n", line.c_str());
        }
        m_client.Stop();
        m_service.Stop();
        CWnd::DeleteTempMaps();
        WSACleanup();
    }
    std::string Events()
    {
        // Adds to a member list because a failing test calls this twice, in its body and in
        // TearDown: what the first call read is still printed by the second.
        for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
            m_events.push_back(e);
        std::string all;
        for (const std::string& e : m_events)
            all += e + "\n";
        return all;
    }

    account_test::FakeShell m_shell;
    CEngineKernel m_client;
    std::unique_ptr<CKernelVerifyLink> m_link;
    ServiceDoubles m_service;
    std::vector<std::string> m_events;
};

} // namespace

TEST_F(VerifyWizardOnKernelTest, EveryPathThroughTheKernelToTheService)
{
    struct Row
    {
        const char* title;
        const char* script; // the double's verification script
        int mode;
        const char* typed; // the code the user types, "" for the call path
        const char* verdict;
        bool verified;
    } rows[] = {
        {"SMS, accepted first", R"({"cmd": "verify", "order": "accepted_first", "sms_code": "K7Q2"})",
         kSendSms, "K7Q2", "Phone number +447700900123 was successfully verified.", true},
        {"SMS, delivered first, wrong code",
         R"({"cmd": "verify", "order": "delivered_first", "sms_code": "K7Q2"})", kSendSms, "QQQQ",
         "The code you entered is incorrect.", false},
        {"call", R"({"cmd": "verify", "order": "accepted_first"})", kCallWithCode, "",
         "Phone number +447700900123 was successfully verified.", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Sets the order of the SMS messages and the code expected, before the wizard sends
        // anything.
        m_service.server.Command(row.script);
        // A new profile for each row, so that a verified mark from the first row cannot satisfy a
        // later one.
        CContactRecord profile;
        profile.m_userName = "alice";
        profile.m_numbers[0] = "+447700900123";
        profile.m_numberKinds[0] = kKindMobile;
        FixedCode owner;
        std::string verdict;
        TVerifyData data;
        // The callback runs inside the wizard's modal loop, while RunVerifyWizard below has not
        // yet returned. Results are therefore handed out through verdict.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            // whatever fails, the wizard ends
            struct Ender
            {
                HWND h;
                // Runs on every way out of the callback, also when an ASSERT leaves it early.
                // Without it the modal loop would go on and RunVerifyWizard would not return.
                ~Ender() { ::PostMessageA(h, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }
            } ender{h};
            // FromHandlePermanent gives the sheet object attached to the window, or null.
            // FromHandle could hand back a temporary CWnd, which must not be cast to CVerifySheet.
            CVerifySheet* sheet = static_cast<CVerifySheet*>(CWnd::FromHandlePermanent(h));
            ASSERT_NE(nullptr, sheet);
            ::SendMessageA(h, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
            if (*row.typed) {
                // Read only after Next was pressed: a property page gets its window when it is
                // first shown.
                HWND page = sheet->GetPage(1)->m_hWnd;
                HWND field = ::GetDlgItem(page, IDC_VERIFY_CODE);
                ASSERT_TRUE(
                    testing_gui::PumpUntil([&] { return ::IsWindowEnabled(field) != FALSE; }, kWaitMs))
                    << "the code field opens once the SMS is accepted and delivered: "
                    << testing_gui::WindowText(::GetDlgItem(page, IDC_VERIFY_MAIN));
                ::SetWindowTextA(field, row.typed);
                // The sheet's buttons change by posted message, so Next is enabled only after the
                // queue has been worked through.
                testing_gui::PumpPending();
                ::SendMessageA(h, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
            }
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return sheet->GetActiveIndex() == 2; }, kWaitMs));
            HWND result = ::GetDlgItem(sheet->GetPage(2)->m_hWnd, IDC_VERIFY_RESULT);
            // Waits until the interim text is replaced. The wait itself is not asserted; if it
            // runs out, the verdict still reads "Verifying" and fails below.
            testing_gui::PumpUntil([&] { return testing_gui::WindowText(result).rfind("Verifying", 0) != 0; },
                                   kWaitMs);
            verdict = testing_gui::WindowText(result);
            // Posted before Ender posts Cancel, so Finish is handled first and decides the result
            // of the run.
            if (row.verified)
                ::PostMessageA(h, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
        });
        const INT_PTR run = RunVerifyWizard(m_link.get(), &m_shell, nullptr, row.mode, &owner, &profile,
                                            "+447700900123", kKindMobile, false, &data);
        // rfind with position 0 compares the beginning only; the page's text goes on after the
        // part in the table.
        EXPECT_EQ(0u, verdict.rfind(row.verdict, 0)) << verdict;
        EXPECT_EQ(row.verified ? kVerifyFinished : INT_PTR(IDCANCEL), run);
        // The call path also ends verified, but it leaves this mark in the profile unset; the SMS
        // path sets it.
        EXPECT_EQ(row.verified && row.mode == kSendSms, profile.m_verified[0]);
    }
    const std::string events = Events();
    // The code check has the same type, 30, as the SMS request. They differ in what they carry:
    // the request has mac, the check has the typed code as guid.
    EXPECT_NE(std::string::npos, events.find("VERIFY type=30 kind=3 number=+447700900123 mac=1"))
        << "the SMS request as the service reads it";
    EXPECT_NE(std::string::npos, events.find("VERIFY type=30 kind=3 number=+447700900123 guid=K7Q2"));
    EXPECT_NE(std::string::npos, events.find("VERIFY type=32 kind=3 number=+447700900123 code=4321"));
    EXPECT_NE(std::string::npos, events.find("RECV type=9 ")) << "the profile goes first";
}
