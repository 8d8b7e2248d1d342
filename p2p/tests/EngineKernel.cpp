/*
 * Assembles a kernel on a real engine and dismantles it again. Start puts the server settings into
 * the fake shell, configures the engine and links both to the kernel before starting it; session
 * notices then reach the window as records. Stop also cleans up after a Start that returned false,
 * but it destroys the window, so each object serves one Start.
 */
#include "p2p/tests/EngineKernel.h"

#include "signalling/VoipSignalingMessageV2.h"

#include <chrono>

bool CEngineKernel::Start(const TOptions& options, int32_t& stage, int32_t& code)
{
    shell.values["server"] = options.server;
    shell.values["port"] = std::to_string(options.port);
    shell.values["natserver"] = options.natServer;
    if (options.transport == "tcp")
        shell.switches["https"] = true;
    else if (options.transport == "udp")
        shell.switches["udp"] = true;

    window->SetTaker(
        kSessionMessage, [this](WPARAM, LPARAM lParam, kernel_test::NotifyWindow::Record& record) {
            // The message carries ownership of the notice, which is freed when this handler
            // returns; the record keeps only copies.
            std::unique_ptr<TP2PSessionNotice> notice(reinterpret_cast<TP2PSessionNotice*>(lParam));
            record.cell = uint32_t(notice->callId);
            if (notice->message != nullptr) {
                record.type = notice->message->m_Header.messageType;
                if (notice->message->IsPresent(EIe::ChatTextV1))
                    record.text = notice->message->m_ChatTextV1.GetString();
            }
            if (onSessionNotice)
                onSessionNotice(record);
        });
    kernel = std::make_unique<CKernel>();
    auto itf = std::make_unique<P2PItf>();
    // The kernel takes ownership of the engine at Attach, so this raw pointer is valid only until
    // Stop resets the kernel.
    engine = itf.get();
    // No service name server here: the engine's look-ups answer nothing at once.
    engine->GetEngine().GetResolver().SetNameServer("127.0.0.1");
    engine->GetEngine().GetResolver().SetHttpDnsPage("127.0.0.1:9/dnsserver.aspx");
    if (options.proxyDetector != nullptr)
        engine->GetEngine().SetProxyDetector(options.proxyDetector);
    engine->SetDirectLinksBlocked(options.directLinksBlocked);
    sessionHost = std::make_unique<CKernelSessionHost>(*kernel, *engine, nullptr);
    m_factory = std::make_unique<CP2PSessionFactory>(*sessionHost);
    CKernel::TLinks links;
    links.p2p = std::move(itf);
    links.shell = &shell;
    links.sessions = m_factory.get();
    kernel->Attach(std::move(links));
    if (options.ticks != nullptr)
        kernel->SetTickSource(options.ticks, options.tickContext);
    HWND events = options.eventWindow != nullptr ? options.eventWindow : window->Handle();
    // WM_APP + 7 has the value of kSessionMessage, which the taker above handles.
    if (!kernel->Start(&owner, events, WM_APP + 5, WM_APP + 6, WM_APP + 7, WM_APP + 18, stage, code))
        return false;
    if (!options.pumpTimers)
        return true;
    m_pump = std::thread([this] {
        while (!m_stopPump) {
            while (kernel->OnTimer()) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    return true;
}

void CEngineKernel::Stop()
{
    if (kernel)
        kernel->Shutdown(CKernel::TReason{0, "test over"});
    // The pump thread dereferences the kernel, so it must be joined before the reset below.
    m_stopPump = true;
    if (m_pump.joinable())
        m_pump.join();
    // The kernel goes before the factory it points to, and the factory before the session host it
    // refers to.
    kernel.reset();
    m_factory.reset();
    sessionHost.reset();
    // A synchronous send returns only once the window's thread has answered, so a handler still
    // running there finishes first.
    if (window)
        SendMessageA(window->Handle(), WM_NULL, 0, 0);
    window.reset();
}
