#pragma once
// CLogonArea: the main window's log-on. The log-on and log-off commands, the
// start's log-on, what the kernel's log-on events show (the status, the title,
// the refusals, the reconnect countdown, the notice near the tray that offers
// to log on again), the getting-started wizard's view of them, and the
// notices beyond the connection: a contact's presence, the server's figures,
// the own number taken as caller id, the update offered to a refused
// version. The account area forwards the commands and events here; the
// stored password stays the window's, reached through the links. GUI thread
// only.
#include <windows.h>

#include <cstdint>
#include <functional>

#include "controls/TaskbarWnd.h"
#include "framework/String.h"
#include "kernel/KernelEvents.h"
#include "kernel/WebConfigValues.h"
#include "mainwnd/PresenceView.h"
#include "signalling/IeRecords.h"

class CContactRecord;
class CKernelEventPayload;
class CRelogonDlg;
class CVoipSignalingMessageV2;
class IAccountKernel;
class IMainSite;
struct TStatusChange;

class CLogonArea
{
public:
    // What the area asks of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual bool Started() = 0;
        // the default requesters; a kernel that never started ignores them
        virtual void Logon(const char* userName, CString& password) = 0;
        virtual void Logoff(int32_t code, const char* text) = 0;
        virtual CString UserName() = 0;
        virtual void SetConnectionSpeed(int speed) = 0;
        // the caller id the calls present, as the user's settings keep it
        virtual CString CallerIdForCalls() = 0;
        virtual void KeepCallerIdForCalls(const CString& callerId) = 0;
        virtual void UpdateProfile(CContactRecord& own) = 0;
        // the contact list: how long a contact was away, its name, the mark
        virtual bool OfflineTimeElapsed(const CString& userName, int& type) = 0;
        virtual bool DisplayName(const CString& userName, int& type, CString& name) = 0;
        virtual void MarkWentOffline(const CString& userName, int& type) = 0;
        // the kernel's count of its connection attempts, which the reconnect countdown shows
        virtual unsigned ConnectAttempts() = 0;
        // a failed kernel start: the process restarted (or not) and ended
        virtual void EndProcess(bool restart) = 0;
    };

    // What the area asks of the window and its other areas.
    struct TLinks
    {
        // the stored password: read into the string (false without one), kept, cleared
        std::function<bool(CString& password)> storedPassword;
        std::function<void(const CString& password)> keepPassword;
        std::function<void()> clearPassword;
        // with calls in progress the user confirms a log-off; true to go on
        std::function<bool()> confirmLogoff;
        std::function<void(ELogon logon, UINT offText)> setLogon;
        std::function<void(int status)> setOwnStatus;
        std::function<void(int tab)> selectViewTab;
        std::function<void(const char* text)> statusBarText;
        // the own record: taken from a log-on reply (afresh) or a profile answer, read, reset
        std::function<void(const CVoipSignalingMessageV2& message, bool logon)> takeOwnProfile;
        std::function<const CContactRecord&()> ownProfile;
        std::function<void()> resetOwnProfile;
        std::function<void(unsigned counter)> countUsage;
        std::function<void()> resumeTellAFriend;
        std::function<bool()> allowCustomCallerId;
        std::function<void(const CString& userName)> startVersionCheck;
        // the service's configuration (its credit-display switches)
        std::function<TWebConfigValues()> webConfig;
        // the own-profile command
        std::function<void()> editProfile;
        // Every log-on the window starts, and a log-on elsewhere, counts the
        // account as a free trial's until its balance shows credit: the SMS
        // pane keeps the trial's limit till then.
        std::function<void()> raiseFreeTrial;
        // The panes' lists of the user's own numbers filled again.
        std::function<void()> refillOwnNumbers;
    };

    CLogonArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CLogonArea();
    CLogonArea(const CLogonArea&) = delete;
    CLogonArea& operator=(const CLogonArea&) = delete;

    // Where a log-on with the stored credentials and a log-off go: the
    // kernel, unless a test puts its own in.
    void SetLogonRequester(std::function<void(const char*, CString&)> logon) { m_logon = std::move(logon); }
    void SetLogoffRequester(std::function<void(int32_t, const char*)> logoff)
    {
        m_logoff = std::move(logoff);
    }
    void RequestLogon(const char* userName, CString& password);
    void RequestLogoff(int32_t reason, const char* text);
    // A log-on with the stored credentials when both are there; nothing else.
    void LogonAgain();

    // The log-on command: the dialog when a user name or password is
    // missing, else a log-on with the stored ones.
    void OnLogon();
    // The log-off command: without automatic log-on the stored password goes.
    void OnLogoff();
    // The start's log-on once the window is up (the command line's account
    // first; without a user name the wizard opens).
    void OnStartLogon();
    // The notice near the tray: a click on its body logs on, its close box closes it.
    void OnLogonNoticeClicked(WPARAM closed);
    void OnKernelEvent(const CKernelEventPayload& event);

    // Starts the window's TCP engine, before the kernel; false with the
    // engine's result code and system error ends the program. The window
    // installs its own engine's start; without one none starts.
    using SocketEngineStarter = std::function<bool(int& result, int& systemError)>;
    void SetSocketEngineStarter(SocketEngineStarter start) { m_startSockets = std::move(start); }
    // False when the engine failed to start (the user was asked and the
    // fatal exit ran).
    bool StartSocketEngine();
    // Starts the kernel on the window (its events come as the kernel's
    // message); false with the failing stage and code ends the program. The
    // program's start-up installs the real kernel's; without one none starts.
    using KernelStarter = std::function<bool(int32_t& stage, int32_t& code)>;
    void SetKernelStarter(KernelStarter start) { m_startKernel = std::move(start); }
    // What a failed kernel start does once the user has answered: restart
    // (true) or not, then end the process. Tests put their own in.
    void SetFatalExit(std::function<void(bool restart)> exit) { m_fatalExit = std::move(exit); }
    // Starts the name-resolution service once the kernel runs; false ends
    // the program. The program's start-up installs the real one; without
    // one none starts.
    using DnsStarter = std::function<bool()>;
    void SetDnsStarter(DnsStarter start) { m_startDns = std::move(start); }
    // False when the kernel or the name-resolution service failed to start
    // (the user was asked and the fatal exit ran).
    bool StartKernel();
    // Whether kernel events are to be handled (the kernel runs); the
    // program's asks the kernel, without one every event is handled.
    void SetKernelStartedProbe(std::function<bool()> probe) { m_kernelStarted = std::move(probe); }
    bool KernelEventsWanted() const { return !m_kernelStarted || m_kernelStarted(); }

    // Where the reconnect countdown's "Retry now" goes.
    void SetAccountKernel(IAccountKernel* kernel) { m_accountKernel = kernel; }
    IAccountKernel* AccountKernel() const { return m_accountKernel; }
    bool CountdownOpen() const { return m_countdown != nullptr; }
    // The notice near the tray that offers to log on again: made with the
    // window, gone before it.
    CTaskbarWndV2& LogonNotice() { return m_logonNotice; }
    void CreateLogonNotice(UINT message);
    void DestroyLogonNotice();

    // "<product> - <user>", with the caller id the calls will present
    void UpdateTitle();

    // The wizard runs modally through the runner with the wizard flag up (0
    // from the Help menu, 1 at the first start); without a runner none opens.
    using GettingStartedRunner = std::function<void(int startMode)>;
    void SetGettingStartedRunner(GettingStartedRunner run) { m_gettingStarted = std::move(run); }
    void RunGettingStarted(int startMode);
    bool WizardRunning() const { return m_wizardRunning; }
    // What the wizard reads of the log-on while it runs: the last connection
    // event (3 until one came) and the box of the latest refusal.
    struct TWizardLogonResult
    {
        int lastCode = 3;
        CString text, caption;
        UINT style = 0;
    };
    const TWizardLogonResult& WizardLogonResult() const { return m_wizardLogon; }
    void SetWizardConnectionCode(int code) { m_wizardLogon.lastCode = code; }

    // A contact's presence: the notices near the tray, the went-offline mark.
    void OnContactPresence(const TStatusChange& change);
    // Told of every notice a contact's presence brings, as it is shown (tests).
    void SetPresenceNoticeWatch(std::function<void(const CTaskbarWnd::TNewPopup&)> watch)
    {
        m_presenceNoticeWatch = std::move(watch);
    }
    // The service's own figures of the user's server, as its last statistics
    // answer gave them; absent until one came and again from a log-off.
    bool HasServerStatistics() const { return m_serverStatsPresent; }
    const IEUserServerStatsV1& ServerStatistics() const { return m_serverStats; }

private:
    // The log-on dialog: the start's in the task bar; after a refusal with
    // the stored password and again while a field is left empty.
    void PromptForLogon(bool atStart = false);
    void PromptAfterRefusal();
    // The credit, free-days and buy controls as the service's switches say.
    void ShowCreditDisplays();
    void ShowLoggedOff(UINT statusText);
    void ShowStatusText(UINT id);
    void OnLogonRefused(const CVoipSignalingMessageV2* message);
    void OnReconnectScheduled(uint32_t delayMs);
    void BroadcastLoggedOff();
    void RecordWizardEvent(KernelEvent code);
    // True when the wizard runs: the refusal is kept for it, nothing shows.
    bool WizardTakesLogonFailure(const CString& text, const CString& caption, UINT style);
    void TakeServerStatistics(const CVoipSignalingMessageV2* answer);
    // the log-on's follow-ups: the connection speed, the own number as caller id
    void AfterLogon();
    void AdoptOwnCallerId();
    // A user who logs on again and again without a display name is shown his profile.
    void OfferOwnProfile();
    // a refused version: the offer to update, which starts the version check
    void OfferVersionUpdate(const CString& text);
    CString StoredPassword();
    // The log-on with the user's credentials, the free trial raised first.
    void LogonWith(const char* userName, CString& password);
    // A registration's answer: the new account's own number is the user's
    // side of phone-to-phone calls.
    void KeepRegisteredNumber(const CVoipSignalingMessageV2& answer);
    // The box of a start that cannot go on (Yes restarts), then the fatal exit.
    void FatalStartFailure(const char* text, const char* caption);
    void SetLogon(ELogon logon, UINT offText = 0);
    void CountUsage(unsigned counter);

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    std::function<void(const char*, CString&)> m_logon;
    std::function<void(int32_t, const char*)> m_logoff;
    SocketEngineStarter m_startSockets;
    KernelStarter m_startKernel;
    DnsStarter m_startDns;
    std::function<void(bool)> m_fatalExit;
    std::function<bool()> m_kernelStarted;
    IAccountKernel* m_accountKernel = nullptr;
    CRelogonDlg* m_countdown = nullptr;
    CTaskbarWndV2 m_logonNotice;
    bool m_wizardRunning = false;
    TWizardLogonResult m_wizardLogon;
    GettingStartedRunner m_gettingStarted;
    bool m_serverStatsPresent = false;
    IEUserServerStatsV1 m_serverStats{};
    std::function<void(const CTaskbarWnd::TNewPopup&)> m_presenceNoticeWatch;
};
