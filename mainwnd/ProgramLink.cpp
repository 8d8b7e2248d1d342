#include "mainwnd/ProgramLink.h"

#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"
#include "audio/AudioDeviceFactory.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "contacts/PhoneNumbers.h"
#include "kernel/ContactRecord.h"
#include "kernel/IApplicationShell.h"
#include "kernel/KernelDns.h"
#include "kernel/KernelResolver.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "kernel/WebConfig.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/AreaKernelLinks.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainLogon.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/WanTestArea.h"
#include "nettest/NetTestServers.h"
#include "p2p/KernelSessionHost.h"
#include "p2p/P2PItf.h"
#include "p2p/SipProbe.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChatServices.h"
#include "panes/ContactListCtrl.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "skin/SkinShell.h"
#include "skin/WebBrowserEngine.h"

using namespace main_ids;

namespace {

// The skin engine's view of the application shell.
class CSkinShellLink : public ISkinShell
{
public:
    void Trace(const char* text) override { GetApplicationShell().Trace(text); }
    bool HasCommandLineOption(const char* name) override { return ::HasCommandLineOption(name); }
    void ReportProblemToServer(bool inBackground, bool withTraceAndLog, const char* sender,
                               const char* subject, const char* text) override
    {
        ReportProblemText(inBackground, withTraceAndLog, withTraceAndLog, sender, subject, text);
    }
};

// The own pictures' folder of a user.
CString OwnPicturesFolder(const CString& userName)
{
    CString folder; // empty when it cannot be made
    PrepareOwnPicturesFolderOf(userName, folder);
    return folder;
}

// The service's configuration, kept by the kernel for the whole run. The
// switch "webconfig" names the web server that answers "/config.aspx" (the
// demo service's); without it the service's own.
CWebConfig& ProgramWebConfig()
{
    static CWebConfig* config = [] {
        auto* made = new CWebConfig;
        CString base;
        if (GetCommandLineOptionValue("webconfig", base) && !base.IsEmpty())
            made->SetBaseUrl(base);
        return made;
    }();
    return *config;
}

// The application's usage counters, which the calls and click-to-call
// sessions raise as they connect, on their own threads.
void CountProgramUsage(int32_t counter)
{
    if (CTalvaneApp* app = TryGetTalvaneApp())
        app->GetUsageStatistics().Increment(unsigned(counter));
}

} // namespace

CLiveCall::TSetup ProgramCallSetup(CTalvaneDlg& window)
{
    const bool handsFree = window.Commands().SpeakerphoneOn();
    CLiveCall::TSetup setup;
    setup.inputDevice = handsFree ? window.Settings().inputSpeakerphone : window.Settings().input;
    setup.outputDevice = handsFree ? window.Settings().outputSpeakerphone : window.Settings().output;
    // "Enable automated volume control": the engine steers the microphone's level
    setup.registerEngine = window.Settings().autoVolumeControl != 0;
    setup.connectionSpeed = window.Settings().speed;
    // VoiceEngine.xml carries what one call learned of the devices to the next
    if (!GetUserDataDirectory(setup.dataFolder))
        setup.dataFolder.Empty();
    setup.reportProblem = [](const CString& title, const CString& detail) {
        ReportProblemText(true, false, false, "", title, detail);
    };
    setup.countUsage = &CountProgramUsage;
    return setup;
}

namespace {

// The engine of the program's kernel once it runs.
P2PItf* g_programEngine = nullptr;

// The kernel on the real P2P engine with the program's sessions. The engine
// and the session host stay until the process ends: the kernel is a
// process-wide object whose own end may still reach them.
bool StartProgramKernel(CTalvaneDlg& window, int32_t& stage, int32_t& code)
{
    CKernel& kernel = CKernel::GetInstance();
    // the contact list finds a contact's number in any form the dialling plans read
    SetContactNumberComparer([](const CString& first, const CString& second, int country) {
        return NormalizePhoneNumbers(first, second, country, true, false);
    });
    auto engine = std::make_unique<P2PItf>();
    P2PItf* udp = engine.get();
    g_programEngine = udp;
    auto* host = new CKernelSessionHost(kernel, *engine, nullptr);
    auto* factory = new CP2PSessionFactory(*host);
    window.Contacts().Hooks().sessions = new CKernelContactSessions(kernel, *host);
    // the window's calls: live calls on this engine with the devices in use
    // (the hands-free pair while the speaker button is down)
    P2PItf* calls = engine.get();
    window.Calls().SetCallMaker([calls, &window](HWND owner, UINT message, int32_t callType) -> CCall* {
        return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType,
                             ProgramCallSetup(window));
    });
    window.Calls().SetClickToCallMaker([calls](HWND owner, UINT message) {
        auto* session = new CLiveClick2Call(CKernel::GetInstance(), *calls, owner, message);
        session->countUsage = &CountProgramUsage;
        return session;
    });
    CKernel::TLinks links;
    links.p2p = std::move(engine);
    links.shell = &GetApplicationShell();
    links.sessions = factory;
    links.webConfig = &ProgramWebConfig();
    window.AttachWebConfig(&ProgramWebConfig());
    kernel.Attach(std::move(links));
    GetApplicationShell().Trace("Initializing Kernel - Start");
    if (!kernel.Start(&window, window.m_hWnd, main_ids::kKernelEventMessage, main_ids::kCallEventMessage,
                      main_ids::kSessionMessage, main_ids::kClickToCallMessage, stage, code))
        return false;
    // the options' own UDP port, at start and after every change
    window.Commands().Hooks().setUdpPort = [udp](int port) { udp->SetUdpPort(port); };
    window.Commands().Hooks().setConnectionSpeed = [](int speed) {
        CKernel::GetInstance().SetConnectionSpeed(speed);
    };
    if (window.Settings().usePortSetting)
        udp->SetUdpPort(window.Settings().useOwnerPort);
    kernel.SetConnectionSpeed(window.Settings().speed);
    // the chat windows' sessions, told to the window with the session messages
    window.Messages().SetChatKernel(
        new CKernelChatLink(kernel, *host, window.m_hWnd, main_ids::kSessionMessage));
    // display pictures asked of contacts and sent to them, on the same sessions
    window.Pictures().Hooks().links =
        new CKernelPictureLinks(kernel, *host, &ProgramWebConfig(), &OwnPicturesFolder);
    // the contacts file type is registered as the program starts
    window.Contacts().PrepareContactsBackup();
    return true;
}

// The voice engine's sound devices for every call of this run: one audio
// session, the microphones' timings kept in the device configuration, the
// volume sliders in the same session.
void InstallProgramAudio()
{
    InstallVoiceDevices();
}

IMainWindow& TheMainWindow()
{
    static CSkinShellLink shell;
    SetSkinShell(&shell);
    InstallWebBrowserBannerFactory();
    CContactListCtrl::InstallSkinMaker();
    CActiveCallListCtrl::InstallSkinMaker();
    InstallProgramAudio();
    static CTalvaneDlg window;
    static CKernelAccountLink kernelLink(CKernel::GetInstance(), &ProgramWebConfig());
    static CMainAccountShell accountShell;
    static CMainAccountOwner accountOwner(window);
    static CLogonDlgPrompt prompt(TAccountLinks{&kernelLink, &accountShell, &accountOwner});
    SetMainLogonPrompt(&prompt);
    CLogonArea& logon = window.Logon();
    logon.SetGettingStartedRunner([](int startMode) {
        RunProgramGettingStarted(window, startMode, TAccountLinks{&kernelLink, &accountShell, &accountOwner});
    });
    logon.SetKernelStarter(
        [](int32_t& stage, int32_t& code) { return StartProgramKernel(window, stage, code); });
    logon.SetDnsStarter(
        [] { return StartProgramDns(CKernel::GetInstance().GetLockPointer(), &ProgramWebConfig()); });
    InstallKernelExitHooks(window.Exit());
    logon.SetKernelStartedProbe([] { return CKernel::GetInstance().IsStarted(); });
    logon.SetAccountKernel(&kernelLink);
    window.ApiArea().SetAutoStart(true);
    window.WanTest().StartThread(DefaultNetTestServers());
    // the service's name server may be named by its configuration after the start
    window.WanTest().Hooks().servers = &DefaultNetTestServers;
    return window;
}

} // namespace

bool StartProgramDns(CSyncObject* kernelLock, CWebConfig* webConfig)
{
    Quv::Ng::Dns::CDnsQuery& dns = Quv::Ng::Dns::CDnsQuery::GetInstance();
    dns.SetServiceDns([webConfig] { return KernelDnsSettings(webConfig); });
    if (!dns.Start(kernelLock))
        return false;
    GetApplicationShell().Trace("Initializing Kernel - Done");
    return true;
}

bool GetProgramProxyAddress(CString& address)
{
    if (!g_programEngine)
        return false;
    // the engine's proxy detection writes it under the kernel's lock
    CSingleLock lock(CKernel::GetInstance().GetLockPointer(), TRUE);
    // the engine knows a proxy only for its TCP link
    sockaddr_in proxy{};
    if (g_programEngine->GetTransportMode() != kP2PTransportTcp ||
        !g_programEngine->GetEngine().GetProxyAddress(proxy))
        return false;
    address = DottedAddress(proxy.sin_addr.s_addr).c_str();
    return true;
}

void LinkMainWindow()
{
    SetMainWindowProvider(&TheMainWindow);
}
