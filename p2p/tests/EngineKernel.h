#pragma once
// One client of the kernel-on-engine tests: a CKernel on a real P2PItf with
// the program's P2P sessions, the kernel tests' doubles of the layers above
// it (shell, owner, a window on its own thread) and a thread that runs the
// kernel's timers. Shared by the in-process tests and the second client's
// program.
#include "foundation/EventThread.h"
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "kernel/tests/NotifyWindow.h"
#include "p2p/KernelSessionHost.h"
#include "p2p/P2PItf.h"
#include "testing/ServiceDouble.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CEngineKernel
{
public:
    struct TOptions
    {
        std::string server;    // the connection-server double's address
        int port = 0;          // its UDP port
        std::string natServer; // the NAT-probing double's address
        // "udp" or "tcp" forces it; "" leaves the choice to the kernel's back-off.
        std::string transport;
        uint32_t (*ticks)(void*) = nullptr;
        void* tickContext = nullptr;
        CEventThread::Detector proxyDetector = nullptr;
        // No direct link between clients: sessions go through the server.
        bool directLinksBlocked = false;
        // Where the kernel's messages go instead of the recording window
        // (a program window under test, which then frees their payloads).
        HWND eventWindow = nullptr;
        // The kernel's timers looked at every 5 ms besides its own timer
        // thread, for a test's clock; a program that runs for hours leaves
        // them to the thread alone.
        bool pumpTimers = true;
    };
    // A client of the started service doubles, over UDP.
    static TOptions OptionsFor(const testing_support::ServiceDoubles& service)
    {
        TOptions options;
        options.server = service.address;
        options.port = service.udpPort;
        options.natServer = service.natAddress;
        options.transport = "udp";
        return options;
    }

    // The window's message for the sessions' notices: its record holds the
    // code in wParam, the call id in cell, and of a message that came with it
    // the type and the chat text.
    static constexpr UINT kSessionMessage = WM_APP + 7;

    CEngineKernel() = default;
    CEngineKernel(const CEngineKernel&) = delete;
    CEngineKernel& operator=(const CEngineKernel&) = delete;
    ~CEngineKernel() { Stop(); }

    // The window's message kinds are set before the kernel starts.
    bool Start(const TOptions& options, int32_t& stage, int32_t& code);
    void Stop();

    kernel_test::FakeShell shell;
    kernel_test::FakeOwner owner;
    std::unique_ptr<kernel_test::NotifyWindow> window = std::make_unique<kernel_test::NotifyWindow>(true);
    std::unique_ptr<CKernel> kernel;
    P2PItf* engine = nullptr; // the kernel's
    // The sessions on the kernel path, as the program has them.
    std::unique_ptr<CKernelSessionHost> sessionHost;
    // Also told of each session notice, on the window's thread (set before Start).
    std::function<void(const kernel_test::NotifyWindow::Record&)> onSessionNotice;

private:
    std::unique_ptr<CP2PSessionFactory> m_factory;
    std::thread m_pump;
    std::atomic<bool> m_stopPump{false};
};
