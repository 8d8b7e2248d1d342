// What the shell hands the layers below it, on the program's own objects: the
// network layers trace through the object the start-up switches on, so that
// why a link dropped is among the lines a problem report carries. A real
// kernel on the real P2P engine, logged on to the connection-server double.
#include "app/ShellServices.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>

#include "app/LineRing.h"
#include "app/TalvaneApp.h"
#include "app/tests/TraceRingWatch.h"
#include "foundation/QuvBase.h"
#include "kernel/IApplicationShell.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 20000;
// Four retransmissions of the server link's reliable layer, 4 s apart, and
// room for a heartbeat that is still to come.
constexpr unsigned kLinkDropMs = 60000;

TEST(ShellServices, ALinkThatDropsIsTracedWhereAProblemReportReadsIt)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    ServiceDoubles service;
    std::string why;
    ASSERT_TRUE(service.Start({"--account", "alice:secret:Alice"}, why)) << why;

    CTalvaneApp app;
    app.StartTracing();
    InstallShellServices(app);
    CQuvBase* trace = GetApplicationShell().GetNetworkTrace();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->IsTraceEnabled());

    app_test::TraceRingWatch ring;
    {
        CEngineKernel client;
        client.shell.networkTrace = trace; // as the kernel takes it from the shell
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(client.Start(CEngineKernel::OptionsFor(service), stage, code)) << stage << " " << code;
        CString password("secret");
        client.kernel->Logon("alice", password);
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] {
                ring.Collect();
                return client.kernel->IsLoggedOn();
            },
            kWaitMs));
        EXPECT_TRUE(ring.Seen("P2PDet: Stepchange: old=")) << ring.All();
        EXPECT_TRUE(ring.Seen("[SAR 64] My role for this connection is being a client (V2)")) << ring.All();

        // The service hears nothing more: the next message is retransmitted
        // until the reliable layer gives the link up.
        service.server.Command(R"({"cmd": "script", "drop": 1000000})");
        client.kernel->SendMessage16(4);
        EXPECT_TRUE(ring.WaitFor("[SAR 64] ConnectionDown() Too many retransmissions", kLinkDropMs))
            << ring.All();
        EXPECT_TRUE(ring.WaitFor("[SAR 64] Role closed", kWaitMs)) << ring.All();
        EXPECT_TRUE(client.shell.Traced("SERVER_TIMEOUT: CSarLayer::ECloseReasons::eTooManyRetransmissions"));
    }
    SetQuvOutputCallbacks(nullptr, nullptr);
}

} // namespace
