#pragma once
// A started CKernel of the test's own, wired to the doubles, on a clock the
// test moves. The notification window lives on the test's thread, so what the
// kernel tells it from this thread is recorded at once. The "server" side
// wraps session keys for the kernel's public key with an engine of its own.
#include "foundation/CryptSession.h"
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "kernel/tests/NotifyWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kernel_test {

class KernelFixture : public ::testing::Test
{
public:
    static constexpr uint32_t kSessionId = 0x1234;
    static constexpr UINT kSessionMessage = WM_APP + 7;

    void SetUp() override;
    void TearDown() override;

    // Builds and starts the kernel (SetUp does it; a test may change the
    // doubles first by calling it again after ResetKernel).
    void StartKernel();
    void ResetKernel();

    // --- clock -------------------------------------------------------------------
    // Moves the clock and runs every timer that fell due.
    void Advance(uint32_t ms);
    int RunTimers();
    bool TimerSet(int id) { return kernel->GetTimerService().IsTimerSet(uintptr_t(id), 0, 0, 0); }

    // --- the ways to each state ----------------------------------------------------
    void ToConnecting();  // log-on given, the web configuration not yet loaded
    void ToKeyExchange(); // connect message sent on UDP
    void ToLoggingOn();
    void ToLoggedOn();
    void ToRegistering();
    void ToLoggingOff(); // logged on, a session in a slot, a new log-on asked for
    void ClearRecords();

    // --- the server's side -------------------------------------------------------------
    CVoipSignalingMessageV2 ServerMessage(int32_t type, int32_t result = 0);
    CVoipSignalingMessageV2 ConnectAnswer(int32_t result, int major = 1, int minor = 0, int build = 1);
    CVoipSignalingMessageV2 LogonAnswer(int32_t result, int32_t unit = 3, int32_t value = 10);
    void FromServer(const CVoipSignalingMessageV2& message) { p2p->Receive(message); }
    std::vector<int32_t> SentTypes();
    // The last message of the type sent, or null.
    std::shared_ptr<CVoipSignalingMessageV2> LastSent(int32_t type);
    int State() { return kernel->GetState(); }

    ActionLog log;
    FakeShell shell;
    FakeOwner owner;
    FakeSettings settings{log};
    FakeContacts contacts{log};
    FakeWebConfig web{log};
    FakeSessionFactory factory{log};
    FakeP2P* p2p = nullptr;
    FakeResolver* resolver = nullptr;
    std::unique_ptr<NotifyWindow> window;
    std::unique_ptr<CKernel> kernel;
    std::atomic<uint32_t> ticks{100000};
    uint32_t draw = 1234;
    bool controlKey = false;
    bool attachWebConfig = true;
    CCryptSession server;
    std::vector<SentMessage> sent; // everything sent so far, kept by SentTypes and LastSent
};

} // namespace kernel_test
