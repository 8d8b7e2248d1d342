// What the window's own owners trace lands in the program's trace, which the
// start-up switches on and whose last lines a problem report carries: the
// bandwidth test run from Help and from the getting-started wizard (its name
// resolution failing through every resolver, against a name server and an
// HTTP DNS page that know nothing), and an outside program's change of the
// sound devices.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "api/ApiRequests.h"
#include "dialogs/account/AccountIds.h"
#include "framework/Sync.h"
#include "mainwnd/MainLogon.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/LogonService.h"
#include "mainwnd/tests/ProgramTrace.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "net/DnsQuery.h"
#include "nettest/NetTestRes.h"
#include "nettest/NetTestServers.h"
#include "nettest/tests/NetTestPeers.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <memory>
#include <string>

namespace {

using mainwnd_test::TraceRingWatch;

class NoPrompt : public IMainLogonPrompt
{
public:
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override { return false; }
};

class ProgramTrace : public mainwnd_test::PromptedWindowTest<NoPrompt>
{
protected:
    ProgramTrace() : PromptedWindowTest("ProgramTrace") {}

    void SetUp() override
    {
        PromptedWindowTest::SetUp();
        mainwnd_test::TraceAsTheProgram();
    }
};

// The bandwidth test's name is known to none of its resolvers.
class ProgramTraceBandwidth : public ProgramTrace
{
protected:
    static constexpr unsigned kRunMs = 30000;

    void SetUp() override
    {
        ProgramTrace::SetUp();
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ASSERT_TRUE(nettest_support::StartNameServer(m_names, m_nameServer, {"--local=/test/"}))
            << m_names.Log();
        ASSERT_TRUE(nettest_support::StartHttpDns(m_page, {})) << m_page.Log();
        // as the program starts it, with the kernel's lock
        ASSERT_TRUE(Quv::Ng::Dns::CDnsQuery::GetInstance().Start(&m_dnsLock));
    }
    void TearDown() override
    {
        Quv::Ng::Dns::CDnsQuery::GetInstance().Stop();
        m_page.Stop();
        m_names.Stop();
        WSACleanup();
        ProgramTrace::TearDown();
    }
    TNetTestServers Servers() const
    {
        TNetTestServers servers;
        servers.bandwidthHost = "missing.bw.test";
        servers.systemNameServer = m_nameServer.c_str();
        servers.nameServer = m_nameServer.c_str();
        servers.httpDnsPage.Format("127.0.0.1:%d/dnsserver.aspx", m_page.Port());
        servers.wanZone = "bwwan.test";
        return servers;
    }
    // Waits for the run's last line and for the box that tells the failure,
    // which comes after it and is answered.
    bool WaitForTheFailedRun(TraceRingWatch& ring)
    {
        testing_gui::WindowWatch box("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDOK, 0); });
        const bool traced = ring.WaitFor("CBandwidthTest::Signal(1)", kRunMs);
        return testing_gui::PumpUntil([&] { return box.Fired(); }, kRunMs) && traced;
    }
    void ExpectTheRunsLines(TraceRingWatch& ring)
    {
        for (const char* line : {"CBandwidthTest::OnStart in state Null", "Destination:missing.bw.test",
                                 "StateChange from Null to WaitingForAddresses", "Dns a", "Dns b", "Dns c",
                                 "StateChange from WaitingForAddresses to Null"})
            EXPECT_TRUE(ring.Seen(line)) << line << "\n" << ring.All();
    }

    testing_support::HostPeer m_names, m_page;
    std::string m_nameServer;
    CCriticalSection m_dnsLock;
};

TEST_F(ProgramTraceBandwidth, TheRunFromHelpIsTraced)
{
    CTalvaneDlg window(m_profile);
    window.Commands().Hooks().bandwidthServers = [this] { return Servers(); };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    TraceRingWatch ring;
    bool ended = false;
    testing_gui::WindowWatch frame("#32770", [&](HWND h) {
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_BWT_START, BN_CLICKED), 0);
        ended = WaitForTheFailedRun(ring);
        // Start again once the frame has seen the end; then Close closes
        testing_gui::PumpUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_BWT_START)) != FALSE; },
                               kRunMs);
        ::PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    window.SendMessage(WM_COMMAND, IDM_HELP_BANDWIDTH);
    EXPECT_TRUE(frame.Fired());
    EXPECT_TRUE(ended) << ring.All();
    ExpectTheRunsLines(ring);
    window.DestroyWindow();
}

// The wizard's network step, reached past the log-on step.
TEST_F(ProgramTraceBandwidth, TheRunFromTheWizardIsTraced)
{
    CTalvaneDlg window(m_profile);
    window.Commands().Hooks().bandwidthServers = [this] { return Servers(); };
    window.Logon().SetLogonRequester([](const char*, CString&) {});
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    testing_gui::PumpPending();
    mainwnd_test::ProgramAccountLinks links(CKernel::GetInstance(), window);
    TraceRingWatch ring;
    std::string steps;
    bool ended = false;
    testing_gui::WindowWatch wizard("#32770", [&](HWND h) {
        HWND existing = testing_gui::FindShownDescendant(h, IDC_INTRO_EXISTING);
        if (!existing)
            steps += "no choice;";
        ::SendMessageA(existing, BM_CLICK, 0, 0);
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_SKIP, BN_CLICKED), 0);
        if (!testing_gui::FindShownDescendant(h, IDC_BWT_UPLOAD))
            steps += "no network step;";
        // "Start >"
        ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
        ended = WaitForTheFailedRun(ring);
        ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunProgramGettingStarted(window, 0, links.Links());
    EXPECT_TRUE(wizard.Fired());
    EXPECT_EQ("", steps);
    EXPECT_TRUE(ended) << ring.All();
    ExpectTheRunsLines(ring);
    window.DestroyWindow();
}

// An outside program's new devices reach the calls; the trace says so
// whether or not the API's own debug lines are asked for.
TEST_F(ProgramTrace, AnOutsideProgramsDeviceChangeIsTraced)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().input = "Microphone 2";
    window.Settings().output = "Speakers 2";
    TraceRingWatch ring;
    window.SendMessage(main_ids::kApiCallRequestMessage, 0, LPARAM(ApiCallRequest::ChangeDevices));
    EXPECT_TRUE(ring.Seen("VoipApi: Input=Microphone 2 Output=Speakers 2")) << ring.All();
    window.DestroyWindow();
}

} // namespace
