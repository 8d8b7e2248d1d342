#pragma once
// The window on the program's own kernel (the process-wide one, started as
// the program starts it) logged on as alice at the connection-server double,
// and optionally with the service's configuration from the configuration
// page's double. The kernel is started once per process: each suite on this
// fixture holds one test.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "audio/AudioDeviceFactory.h"
#include "audio/DeviceConfiguration.h"
#include "framework/Internet.h"
#include "kernel/Kernel.h"
#include "kernel/WebConfig.h"
#include "kernel/tests/KernelDoubles.h"
#include "mainwnd/TalvaneDlg.h"
#include "p2p/KernelSessionHost.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChildDlgActiveCalls.h"
#include "p2p/P2PItf.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"
#include "voice/VoiceDevices.h"

#include <memory>
#include <string>
#include <vector>

namespace mainwnd_test {

// The requests a configuration page's double (testing/service/web_config.py)
// on the port received, one a line.
inline std::string PageRequests(int port)
{
    std::string lines;
    CInternetSession session("test");
    try {
        std::unique_ptr<CStdioFile> file(
            session.OpenURL(("http://127.0.0.1:" + std::to_string(port) + "/requests").c_str(), 1,
                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
        CString line;
        while (file->ReadString(line))
            lines += std::string(line.GetString()) + "\n";
    } catch (CInternetException* error) {
        error->Delete();
    }
    return lines;
}

// Calls made in a window test open the session's sound devices through the
// factory the program installs, with a device table of their own.
inline void InstallSessionSoundDevices()
{
    static CDeviceTable devices;
    static CDeviceConfiguration configuration(devices);
    static CAudioDeviceFactory factory(nullptr, CAudioDeviceFactory::EFamily::ByWindowsVersion,
                                       &configuration);
    SetVoiceDeviceFactory(&factory);
}

class KernelWindowFixture : public ::testing::Test
{
protected:
    static constexpr unsigned kWaitMs = 20000;

    std::string m_key = "Software\\BrivoraMainTests\\KernelWindow" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    testing_support::ServiceDouble m_server, m_nat;
    testing_support::HostPeer m_configPage;
    CWebConfig m_config;
    kernel_test::FakeShell m_shell;
    std::unique_ptr<CTalvaneDlg> m_window;
    std::unique_ptr<CKernelSessionHost> m_sessions;
    std::unique_ptr<CP2PSessionFactory> m_factory;

    // The configuration page's steps (testing/service/web_config.py); none:
    // the kernel has no configuration.
    virtual std::vector<std::string> ConfigSteps() { return {}; }
    // Hooks of the window set before it is made.
    virtual void PrepareWindow(CTalvaneDlg&) {}
    // The kernel's engine, made after the window and before the kernel starts.
    virtual void PrepareEngine(P2PItf&) {}
    P2PItf* m_engine = nullptr;

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        const std::string address = testing_support::FreshLoopbackAddress(),
                          natAddress = testing_support::FreshLoopbackAddress();
        ASSERT_TRUE(m_server.Start("connection_server.py", {"--address", address})) << m_server.Log();
        ASSERT_TRUE(m_nat.Start("nat_server.py", {"--address", natAddress})) << m_nat.Log();
        m_shell.values["server"] = address;
        m_shell.values["port"] = std::to_string(
            int(testing_support::JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port")));
        m_shell.values["natserver"] = natAddress;
        m_shell.switches["udp"] = true;
        const std::vector<std::string> steps = ConfigSteps();
        if (!steps.empty()) {
            testing_support::HostPeer::Options options;
            options.portFromStdout = true;
            std::vector<std::string> argv{"/usr/bin/python3",
                                          testing_support::SourcePath("testing/service/web_config.py")};
            argv.insert(argv.end(), steps.begin(), steps.end());
            ASSERT_TRUE(m_configPage.Start(argv, options)) << m_configPage.Log();
            m_config.SetBaseUrl(("http://127.0.0.1:" + std::to_string(m_configPage.Port())).c_str());
        }

        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        PrepareWindow(*m_window);
        ASSERT_TRUE(m_window->CreateMainWindow()) << m_window->CreateFailure();
        CKernel& kernel = CKernel::GetInstance();
        auto engine = std::make_unique<P2PItf>();
        engine->GetEngine().GetResolver().SetNameServer("127.0.0.1");
        engine->GetEngine().GetResolver().SetHttpDnsPage("127.0.0.1:9/dnsserver.aspx");
        m_engine = engine.get();
        PrepareEngine(*engine);
        m_sessions = std::make_unique<CKernelSessionHost>(kernel, *engine, nullptr);
        m_factory = std::make_unique<CP2PSessionFactory>(*m_sessions);
        CKernel::TLinks links;
        links.p2p = std::move(engine);
        links.shell = &m_shell;
        links.sessions = m_factory.get();
        if (!steps.empty()) {
            // as the program attaches its configuration
            links.webConfig = &m_config;
            m_window->AttachWebConfig(&m_config);
        }
        kernel.Attach(std::move(links));
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(kernel.Start(m_window.get(), m_window->m_hWnd, main_ids::kKernelEventMessage,
                                 main_ids::kCallEventMessage, main_ids::kSessionMessage,
                                 main_ids::kClickToCallMessage, stage, code))
            << stage << " " << code;
        m_window->Settings().userName = "alice";
        ASSERT_TRUE(m_window->EncipherPasswordForStorage("secret"));
        CString password("secret");
        kernel.Logon("alice", password);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->IsOnline() != FALSE; }, kWaitMs))
            << m_server.Log();
    }
    void TearDown() override
    {
        if (HasFailure())
            printf("service log:\n%s\n", m_server.Log().c_str());
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted())
            kernel.Shutdown(CKernel::TReason{0, "test over"});
        testing_gui::PumpPending();
        if (m_window && m_window->m_hWnd)
            m_window->DestroyWindow();
        m_window.reset();
        // the kernel is the process's: its links stay until the process ends
        m_factory.release();
        m_sessions.release();
        m_server.Stop();
        m_nat.Stop();
        m_configPage.Stop();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        CWnd::DeleteTempMaps();
        WSACleanup();
    }

    // alice logs off and on again: the log-on answer brings her own record anew
    void LogOnAgain()
    {
        CKernel& kernel = CKernel::GetInstance();
        kernel.Logoff(CKernel::TReason{0, "test"});
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_window->IsOnline(); }, kWaitMs));
        CString password("secret");
        kernel.Logon("alice", password);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->IsOnline() != FALSE; }, kWaitMs));
    }

    int Events(const std::string& wanted)
    {
        const std::string events = m_server.Command(R"({"cmd": "events"})");
        m_events += events;
        int count = 0;
        for (size_t at = m_events.find(wanted); at != std::string::npos; at = m_events.find(wanted, at + 1))
            ++count;
        return count;
    }
    bool WaitForEvents(const std::string& wanted, int count = 1)
    {
        return testing_gui::PumpUntil([&] { return Events(wanted) >= count; }, kWaitMs);
    }
    // The configuration requests the page received, one a line.
    std::string ConfigRequests() { return PageRequests(m_configPage.Port()); }
    // The pane as the screen shows it, with what moves by itself painted over:
    // the card's clock and duration and the level meters.
    void CaptureCallsPane(const char* name)
    {
        CChildDlgActiveCalls* pane = m_window->ActiveCallsPane();
        CActiveCallListCtrl* list = pane->GetList();
        ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
        testing_gui::ParkPointer();
        testing_gui::PumpUntil([] { return false; }, 1500); // the card's next refresh
        std::vector<RECT> moving;
        CActiveCallListCtrl::TRects rects;
        ASSERT_TRUE(list->GetItemRects(list->GetItemAt(0), &rects));
        for (CRect part : {rects.time, rects.duration}) {
            ::MapWindowPoints(list->m_hWnd, pane->m_hWnd, reinterpret_cast<POINT*>(&part), 2);
            moving.push_back(part);
        }
        for (int meter : {1268, 1269}) {
            RECT bar{};
            HWND control = ::GetDlgItem(pane->m_hWnd, meter);
            if (control && ::GetWindowRect(control, &bar)) {
                ::MapWindowPoints(nullptr, pane->m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
                moving.push_back(bar);
            }
        }
        const std::string capture = testing_gui::CaptureScreenOf(pane->m_hWnd, name, moving);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }

private:
    // the server's events so far (its command hands each out once)
    std::string m_events;
};

} // namespace mainwnd_test
