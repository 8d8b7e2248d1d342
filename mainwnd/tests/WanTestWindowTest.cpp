// The main window's WAN quality test against real peers (a name server with
// the WANs' TXT records, UDP reflectors): a run half a minute (here a moment)
// after the log-on and again after the last call, its best WAN kept in the
// user's settings and carried by a telephone call's set-up, the runs the
// service's configuration or the log-on state forbid, a call starting while
// the configuration is on its way, and the exit stopping the test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "calls/LiveCall.h"
#include "dialogs/options/TestCallDlg.h"
#include "kernel/UserSettings.h"
#include "kernel/WebConfigValues.h"
#include "kernel/tests/TempFolder.h"
#include "kernel/UserFiles.h"
#include "mainwnd/MainLogon.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/WanTestArea.h"
#include "nettest/NetTestServers.h"
#include "nettest/WanTesting.h"
#include "nettest/tests/NetTestPeers.h"
#include "panes/ChildDlgActiveCalls.h"
#include "testing/HostPeer.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::HostPeer;

// Zone "first.test": WAN 3 never echoes, WAN 7 does, so 7 is best. Zone
// "second.test" names the same two reflectors the other way round.
class WanPeers
{
public:
    bool Start()
    {
        m_good = nettest_support::RandomLoopback(57);
        m_dead = nettest_support::RandomLoopback(58);
        if (!nettest_support::StartReflectors(m_reflectors, {m_good + ",delay=5", m_dead + ",drop=all"}))
            return false;
        auto host = [](const std::string& name, const std::string& address) {
            return "--host-record=" + name + "," + address;
        };
        return nettest_support::StartNameServer(
            m_names, m_nameServer,
            {"--local=/test/", host("3-0.first.test", m_dead), host("7-0.first.test", m_good),
             host("3-0.second.test", m_good), host("7-0.second.test", m_dead),
             "--txt-record=wan.first.test,3-0.first.test", "--txt-record=wan.first.test,7-0.first.test",
             "--txt-record=wan.second.test,3-0.second.test", "--txt-record=wan.second.test,7-0.second.test"});
    }
    TNetTestServers Servers(const char* zone) const
    {
        TNetTestServers servers;
        servers.systemNameServer = m_nameServer.c_str();
        servers.nameServer = m_nameServer.c_str();
        servers.wanZone = zone;
        return servers;
    }
    std::string Log() const { return m_names.Log() + m_reflectors.Log(); }

private:
    HostPeer m_names, m_reflectors;
    std::string m_nameServer, m_good, m_dead;
};

bool WaitForState(CWanTesting& test, CWanTesting::EState state)
{
    return testing_gui::PumpUntil([&] { return test.GetState() == state; }, 20000);
}

// --- on the program's kernel, logged on as alice at the service double

class MainWanTestOnKernel : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peers.Start()) << m_peers.Log();
        mainwnd_test::InstallSessionSoundDevices();
        SetUserDataDirectoryProvider(m_data.Provider());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        SetUserDataDirectoryProvider(nullptr);
    }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Calls().SetCallErrorReporter(
            [this](const CString& text) { m_callErrors += text.GetString(); });
        window.WanTest().Hooks().logonDelayMs = 300;
        window.WanTest().StartThread(m_peers.Servers("first.test"));
    }
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        m_window->Calls().SetCallMaker([calls](HWND owner, UINT message, int32_t callType) -> CCall* {
            return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType,
                                 CLiveCall::TSetup());
        });
    }
    int32_t KeptBestWan() { return CKernel::GetInstance().GetUserSettings().GetCashedBestWanNumber(); }
    bool WaitForKeptBestWan(int32_t wan)
    {
        return testing_gui::PumpUntil([&] { return KeptBestWan() == wan; }, 30000);
    }
    // The best WAN of every telephone call set-up the service received, oldest first.
    std::vector<std::string> SetUpWans()
    {
        return testing_support::JsonList(
            m_server.Command(R"({"cmd": "elements", "type": 301, "names": ["WanSpecifierV2"]})"), "messages");
    }

    WanPeers m_peers;
    TempFolder m_data;
    std::string m_callErrors;
};

TEST_F(MainWanTestOnKernel, RunsAfterLogonAndAfterTheLastCallAndItsBestWanGoesWithACall)
{
    CKernel& kernel = CKernel::GetInstance();
    // The log-on's run: WAN 7 echoes, WAN 3 does not.
    ASSERT_TRUE(WaitForKeptBestWan(7)) << KeptBestWan() << "\n" << m_peers.Log();

    // A telephone call carries the latest run's best WAN, not an older one kept.
    kernel.GetUserSettings().SetCashedBestWanNumber(9);
    const size_t before = SetUpWans().size();
    int32_t slot = -1;
    TCallRequest request = TCallRequest::ToNumber("+3582222222");
    request.skipSetupCheck = true;
    ASSERT_TRUE(m_window->Calls().StartCall(request, &slot)) << m_callErrors;
    std::vector<std::string> wans;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return (wans = SetUpWans()).size() > before; }, kWaitMs));
    EXPECT_EQ("WanSpecifierV2=0,7", wans.back());

    // The reflectors swap roles; the end of the last call runs the test again.
    m_window->WanTest().Test().SetServers(m_peers.Servers("second.test"));
    kernel.EndSession(slot, "test", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
    EXPECT_TRUE(WaitForKeptBestWan(3)) << KeptBestWan() << "\n" << m_peers.Log();

    // A log-on whose configuration forbids the test forgets the best WAN kept.
    m_window->Contacts().Hooks().webConfig = [] {
        TWebConfigValues values;
        values.wanTestingEnabled = false;
        return values;
    };
    m_window->SendMessage(WM_TIMER, main_ids::kTimerWanTest, 0);
    EXPECT_EQ(-1, KeptBestWan());
    EXPECT_EQ(CWanTesting::ResultAvailable, m_window->WanTest().Test().GetState()) << "no run started";
}

// --- on a window of its own, the log-on and the kernel's settings stood in for

class MainWanTest : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\WanTest" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    WanPeers m_peers;
    std::unique_ptr<CTalvaneDlg> m_window;
    bool m_loggedOn = true, m_enabled = true;
    std::vector<int32_t> m_kept;

    void SetUp() override
    {
        ASSERT_TRUE(m_peers.Start()) << m_peers.Log();
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        ASSERT_TRUE(m_window->CreateMainWindow()) << m_window->CreateFailure();
        CWanTestArea::THooks& hooks = m_window->WanTest().Hooks();
        hooks.loggedOn = [this] { return m_loggedOn; };
        hooks.testingEnabled = [this] { return m_enabled; };
        hooks.keptBestWan = [this] { return m_kept.empty() ? -1 : m_kept.back(); };
        hooks.keepBestWan = [this](int32_t wan) { m_kept.push_back(wan); };
        m_window->WanTest().StartThread(m_peers.Servers("first.test"));
    }
    void TearDown() override
    {
        if (m_window && m_window->m_hWnd)
            m_window->DestroyWindow();
        m_window.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }
    CWanTesting& Test() { return m_window->WanTest().Test(); }
    void FireLogonTimer() { m_window->SendMessage(WM_TIMER, main_ids::kTimerWanTest, 0); }
};

TEST_F(MainWanTest, TheLogonTimerRunsTheTestOnlyLoggedOnAndAllowed)
{
    const struct
    {
        bool loggedOn, enabled;
    } forbidden[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : forbidden) {
        SCOPED_TRACE(std::to_string(c.loggedOn) + " " + std::to_string(c.enabled));
        m_loggedOn = c.loggedOn;
        m_enabled = c.enabled;
        m_kept = {5};
        FireLogonTimer();
        EXPECT_EQ((std::vector<int32_t>{5, -1}), m_kept) << "the kept best WAN is forgotten";
        EXPECT_EQ(CWanTesting::Idle, Test().GetState());
    }
    m_loggedOn = m_enabled = true;
    m_kept.clear();
    EXPECT_EQ(-1, m_window->WanTest().BestWan()) << "no run, nothing kept";
    FireLogonTimer();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kept.empty(); }, 30000)) << m_peers.Log();
    EXPECT_EQ(std::vector<int32_t>{7}, m_kept);
    EXPECT_EQ(7, m_window->WanTest().BestWan());
}

TEST_F(MainWanTest, ACallStartingWhileTheConfigurationComesLetsALaterRunStart)
{
    HostPeer silent;
    const std::string silentAddress = nettest_support::RandomLoopback(56);
    HostPeer::Options options;
    options.portFromStdout = true;
    ASSERT_TRUE(silent.Start({"/usr/bin/python3", testing_support::SourcePath("testing/peers/dns_peer.py"),
                              silentAddress, "--silent"},
                             options))
        << silent.Log();
    TNetTestServers servers = m_peers.Servers("first.test");
    servers.systemNameServer = silentAddress.c_str();
    Test().SetServers(servers);
    FireLogonTimer();
    ASSERT_TRUE(WaitForState(Test(), CWanTesting::RetrievingConfigFromLocalDns));
    m_window->WanTest().OnCallStarting();
    ASSERT_TRUE(WaitForState(Test(), CWanTesting::Idle));

    // the wizard's test call calls the test off the same way
    FireLogonTimer();
    ASSERT_TRUE(WaitForState(Test(), CWanTesting::RetrievingConfigFromLocalDns));
    MakeTestCallOwner(*m_window)->CancelNetworkCheck();
    ASSERT_TRUE(WaitForState(Test(), CWanTesting::Idle));

    // the next end of the calls runs the test afresh
    Test().SetServers(m_peers.Servers("first.test"));
    m_window->WanTest().OnCallsOver();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kept.empty(); }, 60000)) << m_peers.Log();
    EXPECT_EQ(std::vector<int32_t>{7}, m_kept);
}

TEST_F(MainWanTest, TheExitStopsARunningTest)
{
    auto& exit = m_window->Exit().Hooks();
    exit.kernelIdle = [] { return true; };
    exit.unloadContactsLibrary = [](bool) { return true; };
    exit.startWatchdog = [](DWORD) {};
    exit.quit = [] {};
    FireLogonTimer();
    ASSERT_TRUE(WaitForState(Test(), CWanTesting::Sending)) << m_peers.Log();
    m_window->RequestExit(8, "The user exited the client", false);
    EXPECT_FALSE(m_window->WanTest().ThreadRunning());
    EXPECT_EQ(CWanTesting::Idle, Test().GetState());
    EXPECT_FALSE(Test().StartTest([](void*, int, uintptr_t, uintptr_t) {}, nullptr)) << "the thread is gone";
    testing_gui::PumpPending();
    EXPECT_TRUE(m_kept.empty()) << "the stopped run kept nothing";
}

} // namespace
