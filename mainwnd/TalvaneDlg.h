#pragma once
// CTalvaneDlg: the program's one main window, a skinned dialog that carries
// the view tabs, the call buttons, the info box, the credit texts and the
// panes. The application shell creates it through IMainWindow; the kernel
// reads the stored account password through ITalvaneDlg. GUI thread only,
// except the password, which any thread may read.
#include "app/MainWindowLink.h"
#include "contacts/DastrelLoader.h"
#include "controls/TaskbarWnd.h"
#include "dialogs/account/RelogonDlg.h"
#include "framework/Sync.h"
#include "api/ApiCommandExecutor.h"
#include "api/VoipApi.h"
#include "kernel/ContactRecord.h"
#include "kernel/ITalvaneDlg.h"
#include "mainwnd/MainChat.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "panes/ChatDlg.h"
#include "voice/EndpointVolume.h"
#include "skin/SkinDialog.h"
#include "skin/SkinStatic.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CVoipSignalingMessageV2;
class CCall;
class IMessagesKernel;

class CTalvaneDlg : public CSkinDialog, public IMainWindow, public ITalvaneDlg
{
public:
    // The profile holds the settings and the window's place; the program's
    // is the application key.
    explicit CTalvaneDlg(CMainProfile profile = CMainProfile::ForApplication());
    ~CTalvaneDlg() override;

    // IMainWindow
    bool CreateMainWindow() override;
    HWND GetMainWindowHandle() const override { return m_hWnd; }

    // ITalvaneDlg
    CString DecipherStoredPassword() override { return m_password.Decipher(); }
    bool DecipherStoredPasswordTo(CString& password) { return m_password.DecipherTo(password); }
    bool EncipherPasswordForStorage(CString password);
    void ClearStoredPassword() { m_password.Clear(); }

    void LoadSettings();
    void SaveSettings();
    CMainSettings& Settings() { return m_settings; }

    // Loads the chosen skin (the built-in one unless skin editing is
    // switched on) and applies it to the window and its panes.
    bool ApplySkin(bool keepPlacement, bool reload);
    void SaveMainWindowPosition();
    void RestoreMainWindowPosition();

    // Shows the panes' view tab: 1050..1056 (beyond them it wraps round), 0
    // hides every pane and keeps the current view, -1 changes nothing. Logged
    // off no view can be chosen.
    void SelectViewTab(int tab);
    int CurrentViewTab() const { return m_currentViewTab; }
    bool PaneShown() const;
    // Control+Tab and Control+Shift+Tab: the next or previous visible tab.
    void SelectNextViewTab() { SelectNeighbourViewTab(+1); }
    void SelectPreviousViewTab() { SelectNeighbourViewTab(-1); }
    // Only the tray icon is left.
    void MinimizeAndHide();

    int InternalSkin() const { return m_internalSkin; }
    int SkinSourceType() const { return m_skinSourceType; }

    // The user's own presence (2 offline .. 7), as the kernel last reported it.
    void SetOwnStatus(int status) { m_ownStatus = status; }
    int OwnStatus() const { return m_ownStatus; }
    // Where the idle time and the presence requests of the automatic away
    // come from and go to: the system's last input and the kernel, unless a
    // test puts its own in.
    void SetIdleClock(std::function<bool(uint32_t&)> idleMs) { m_idleClock = std::move(idleMs); }
    void SetPresenceRequester(std::function<void(int)> request) { m_requestPresence = std::move(request); }
    // Where a log-on with the stored credentials goes: the kernel, unless a
    // test puts its own in.
    void SetLogonRequester(std::function<void(const char*, CString&)> logon) { m_logon = std::move(logon); }

    // The log-on command: the dialog when a user name or password is
    // missing, else a log-on with the stored ones.
    void OnLogon();
    // The log-off command: without automatic log-on the stored password goes.
    void OnLogoff();
    void SetLogoffRequester(std::function<void(int32_t, const char*)> logoff)
    {
        m_logoff = std::move(logoff);
    }
    // Starts the kernel on this window (its events come as kKernelEventMessage);
    // false with the failing stage and code ends the program. The program's
    // start-up installs the real kernel's; a window without one starts none.
    using KernelStarter = std::function<bool(CTalvaneDlg&, int32_t& stage, int32_t& code)>;
    void SetKernelStarter(KernelStarter start) { m_startKernel = std::move(start); }
    // What a failed kernel start does once the user has answered: restart
    // (true) or not, then end the process. Tests put their own in.
    void SetFatalExit(std::function<void(bool restart)> exit) { m_fatalExit = std::move(exit); }

    // The ordered shut-down. Every way out of the program comes through
    // RequestExit: it may ask the user (a remembered "Exit" answer counts), arms
    // the exit watchdog and runs the exit steps 1..7; steps that wait for the
    // contacts library or the kernel's log-off resume from the window's timers.
    void RequestExit(int32_t reason, const char* text, bool ask);
    void ExitApplication(int step);
    int ExitStep() const { return m_exitStep; }
    // What the shut-down does outside the window; the program's are the
    // kernel's and the process's, tests put their own in.
    struct TExitHooks
    {
        std::function<bool()> kernelIdle;
        std::function<void()> saveUserSettings;
        std::function<void(int32_t, const char*)> shutdownKernel;
        std::function<void(DWORD ms)> startWatchdog;
        std::function<void()> quit;
        // False while the library refuses to go (its worker still busy).
        std::function<bool(bool force)> unloadContactsLibrary;
        // The usage counters (stops, log-ons) the service's statistics report.
        std::function<void(unsigned counter)> countUsage;
    };
    TExitHooks& ExitHooks() { return m_exitHooks; }
    // The program's: the kernel, the usage counters, the process.
    void InstallProgramExitHooks();
    static constexpr UINT kCommandExit = 32772;
    static constexpr DWORD kExitWatchdogMs = 15000;

    // The notification-area icon: added at creation, removed by the last
    // exit step, added again when the shell restarts.
    bool AddTrayIcon(bool modify);
    void RemoveTrayIcon();
    bool HasTrayIcon() const { return m_trayIconShown; }
    HICON TrayIconPicture() const { return m_trayIcon; }
    // The presence in the status bar (statuses 2..7) and on the tray icon.
    void ShowStatus(int status);
    void SetTrayStatus(int status);
    HICON StatusIcon(int status) const
    {
        return status >= 2 && status <= 7 ? m_statusIcons[size_t(status - 2)] : nullptr;
    }
    // The tray menu as it is shown (the caller destroys it); the window's
    // own context menu likewise.
    HMENU BuildTrayMenu();
    HMENU BuildContextMenu();
    // The presence menu of the status bar's icon; its choice goes to the window.
    HMENU BuildStatusMenu();
    void ShowStatusMenu();
    static constexpr UINT kTrayMessage = WM_APP + 0;

    // The status bar's text part; null shows the kept text again.
    void SetStatusBarText(const char* text);
    const CString& StatusBarText() const { return m_statusBarText; }
    // Whether kernel events are to be handled (the kernel runs); the
    // program's asks the kernel, without one every event is handled.
    void SetKernelStartedProbe(std::function<bool()> probe) { m_kernelStarted = std::move(probe); }
    // Where the reconnect countdown's "Retry now" goes.
    void SetAccountKernel(IAccountKernel* kernel) { m_accountKernel = kernel; }
    bool CountdownOpen() const { return m_countdown != nullptr; }
    // The notice near the tray that offers to log on again.
    CTaskbarWndV2& LogonNotice() { return m_logonNotice; }
    static constexpr UINT kLogonNoticeMessage = WM_APP + 22;

    static constexpr UINT kCommandLogon = 32790;
    static constexpr UINT kCommandLogoff = 32789;
    // The kernel's event message (code in wParam, heap payload in lParam).
    static constexpr UINT kKernelEventMessage = WM_APP + 5;
    // Posted at creation: the start's log-on once the window is up.
    static constexpr UINT kStartLogonMessage = WM_APP + 40;

    // Every place that starts a call comes here (mode 0 resolves what was
    // typed, 1 a user, 2 a telephone number, 3 a user through a contact of
    // kind 8); AnswerCall answers a ringing call, EndCall ends the calls.
    bool StartCall(int32_t mode, CString number, bool knownContact = false, bool popupErrors = false,
                   int32_t* outSlot = nullptr, bool skipSetupCheck = false, bool clickToCall = false,
                   const CString* clickToCallFrom = nullptr, bool pstnFlag = false);
    void AnswerCall(int32_t slot);
    bool EndCall(const char* reason, int32_t cause);

    BOOL OnInitDialog() override;
    // Control+Tab and Control+Shift+Tab anywhere in the window cycle the views.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnKernelEvent(WPARAM code, LPARAM payload);
    afx_msg LRESULT OnStartLogon(WPARAM, LPARAM);
    afx_msg LRESULT OnTrayNotify(WPARAM, LPARAM mouseMessage);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg void OnClose();
    afx_msg LRESULT OnLogonNoticeClicked(WPARAM closed, LPARAM);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    // Each area of the window (its own source file) answers the commands,
    // timers, window messages and kernel events it owns; false passes them on.
    // Kernel payloads stay owned by OnKernelEvent.
    // the panes and calls: starting, answering and their events (MainCalls.cpp)
    bool CallsCommand(UINT id, UINT notify);
    bool CallsTimer(UINT_PTR id);
    bool CallsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool CallsKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* text);
    // outside programs (API), chat windows, SMS, volume sliders, contact requests (MainMessages.cpp)
    bool MessagesCommand(UINT id, UINT notify);
    bool MessagesTimer(UINT_PTR id);
    bool MessagesMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool MessagesKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* text);
    // menus, keys and hot keys, options, audio devices, hand-over, updates, account/contact/language commands
    // (MainCommands.cpp)
    bool CommandsCommand(UINT id, UINT notify);
    bool CommandsTimer(UINT_PTR id);
    bool CommandsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool CommandsKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* text);
    // tool tips, power and session end, balance and banner, echo test, further commands (MainSystem.cpp)
    bool SystemCommand(UINT id, UINT notify);
    bool SystemTimer(UINT_PTR id);
    bool SystemMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool SystemKernelEvent(int code, const CVoipSignalingMessageV2* message, const CString* text);

    void BindSkin();
    void ChooseSkin();
    void ApplyViewSkinProperties();
    void ShowLoggedOff(UINT statusText);
    void PromptForLogon();
    void ShowStatusText(UINT id);
    void OnLogonRefused(const CVoipSignalingMessageV2* message);
    void OnReconnectScheduled(uint32_t delayMs);
    void BroadcastLoggedOff();
    void CountUsage(unsigned counter)
    {
        if (m_exitHooks.countUsage)
            m_exitHooks.countUsage(counter);
    }
    void OnExitTimer(UINT_PTR id);
    void SelectNeighbourViewTab(int step);
    void ShowTrayMenu();
    void OnStatusCommand(UINT id);
    void BringToFront();
    int ActiveCallCount();

    enum : UINT_PTR
    {
        kTimerTrayClick = 3,
        kTimerConnectingBlink = 4,
        kTimerLoggingOffBlink = 5,
        kTimerTrayRetry = 29,
        kTimerExitLogoff = 100,
        kTimerExitUnload = 102,
    };

    CMainProfile m_profile;
    CMainSettings m_settings;
    CStoredAccountPassword m_password;
    std::array<std::unique_ptr<CSkinDialog>, 7> m_panes;
    CSkinText m_credits, m_freedays;
    HICON m_icon = nullptr;
    CString m_skinSource;
    int m_skinSourceType = 0;
    int m_internalSkin = 2;
    int m_currentViewTab = 0;
    bool m_sizeAutoHide = false;
    int m_smallWidth = -1, m_smallHeight = -1, m_largeWidth = -1, m_largeHeight = -1;
    bool m_activeCallsAutoHide = false;
    int m_ownStatus = 2;
    std::function<bool(uint32_t&)> m_idleClock;
    std::function<void(int)> m_requestPresence;
    std::function<void(const char*, CString&)> m_logon;
    std::function<void(int32_t, const char*)> m_logoff;
    KernelStarter m_startKernel;
    TExitHooks m_exitHooks;
    int m_exitStep = -1;
    int32_t m_exitReason = 0;
    CString m_exitText;
    int m_dastrelUnloadTries = 0;
    bool m_trayIconShown = false;
    HICON m_trayIcon = nullptr;
    POINT m_trayClickPoint{};
    CDastrelLoader m_dastrel;
    CString m_statusBarText;
    std::array<HICON, 6> m_statusIcons{};
    std::function<bool()> m_kernelStarted;
    IAccountKernel* m_accountKernel = nullptr;
    CRelogonDlg* m_countdown = nullptr;
    unsigned m_reconnectAttempt = 0;
    CTaskbarWndV2 m_logonNotice;
    int m_blinkTicks = 0;
    std::function<void(bool)> m_fatalExit;

    // --- the panes and calls: starting, answering and their events (MainCalls.cpp)

    // --- outside programs (API), chat windows, SMS, volume sliders, contact requests (MainMessages.cpp)
public:
    // The outside-application API: started at creation when enabled (the
    // program enables it unless "novoipapi" is given), stopped by the exit.
    void SetApiAutoStart(bool start) { m_apiAutoStart = start; }
    bool StartApi();
    void StopApi();
    bool ApiEnabled() const { return m_apiEnabled; }
    CVoipApi* Api() { return m_api.get(); }
    // Where the glue and the SMS sending reach the kernel; the program's
    // unless a test puts its own in.
    void SetMessagesKernel(IMessagesKernel* kernel) { m_messagesKernel = kernel; }
    // Where the glue's call starts and dial keys go: StartCall and the
    // window's dial-key message unless a test puts its own in.
    using ApiCallStarter = std::function<bool(int32_t mode, const CString& number, int32_t* outSlot,
                                              bool skipSetupCheck, bool clickToCall)>;
    void SetApiCallStarter(ApiCallStarter start) { m_apiCallStarter = std::move(start); }
    void SetDialKeyPoster(std::function<void(WPARAM key)> post) { m_dialKeyPoster = std::move(post); }
    // The four device names the API reads and sets (AUDIO_OUT_SP, AUDIO_IN_SP,
    // AUDIO_OUT, AUDIO_IN), as the window keeps them.
    CString ApiDevice(int which);
    const CString& DirectCallTarget() const { return m_directCallTarget; }
    const CString& DirectCallCaller() const { return m_directCallCaller; }
    const CString& ApiSmsText() const { return m_apiSmsText; }
    const CString& ApiSmsOriginator() const { return m_apiSmsOriginator; }
    void SetOwnRecord(const CContactRecord& own);
    // One SMS per recipient (numbers and names separated by the locale's list
    // separator); the start result of the last message, false when none.
    bool SendSms(const CString& recipients, const CString& names, const CString& originator,
                 const CString& text);
    // The chat windows, one per peer: where they reach the kernel's sessions
    // (the program's link to its P2P sessions; none, no chat window opens).
    void SetChatKernel(IChatKernel* kernel);
    CChatDlgArray* ChatWindows() { return m_chatWindows.get(); }
    // Brings up the chat window with the peer, made when there is none.
    void OpenChatWindow(const CString& peer, bool flag);
    // The own display name, else the user name: the own lines of chats.
    CString GetUserDisplayName();
    // The privacy rule of chat requests: only contacts may open one.
    bool RefusesChatFrom(const CString& peer);
    // Binds the speaker volume slider to the named output device (the
    // default one when it is gone; none: the slider at 0, disabled), and
    // applies the slider's position to it.
    void ChangeMixer(const CString& deviceName);
    void ApplyVolumeSlider();
    bool VolumeBound() const { return m_endpointVolume.IsHeld(); }
    static constexpr UINT kVolumeChangedMessage = WM_APP + 73;
    static constexpr UINT kVolumeBindMessage = WM_APP + 74;
    // The charge text of a product-information reply; empty without a charge.
    static CString FormatChargeText(const CVoipSignalingMessageV2& reply);
    // Where the answers to the user's contact requests are shown: a message
    // box unless a test puts its own in.
    void SetReplyNotice(std::function<void(const CString&)> show) { m_replyNotice = std::move(show); }
    static constexpr UINT kApiCallRequestMessage = WM_APP + 9;
    static constexpr UINT kDialKeyMessage = WM_APP + 14;
    static constexpr UINT kContactRequestReplyMessage = WM_APP + 15;
    static constexpr UINT kContactChangedMessage = WM_APP + 19;
    static constexpr UINT kChargeReplyMessage = WM_APP + 25;
    // Asks the service what a call to the number in the info box costs; the
    // answer becomes the call button's tool-tip text.
    void RequestChargeInfo();
    const CString& ChargeInfoText() const { return m_chargeInfoText; }
    // Work of the API's thread that must run on the window's: a posted timer
    // to arm or the minimising (posted), a request to run and wait for (sent).
    static constexpr UINT kApiActionMessage = WM_APP + 71;
    static constexpr UINT kApiRunMessage = WM_APP + 72;

private:
    static void ApiTraceCallback(uintptr_t self, const char* line);
    static bool ApiContactsCallback(uintptr_t self, int kind, CContactRecord** records, int* count,
                                    const char* name);
    static bool ApiHistoryCallback(uintptr_t self, CCall** calls, int* count);
    static bool ApiDeviceCallback(uintptr_t self, int selector, CString& name);
    static bool ApiStartCallCallback(uintptr_t self, bool contact, const char* target, int* callId, int flag,
                                     bool directCall, const char* contactUser, int contactType);
    static bool ApiCallRequestCallback(uintptr_t self, WPARAM callId, LPARAM code);
    static bool ApiUiCallback(uintptr_t self, int code, const char* argument, CString& reply);
    void ApiTrace(const char* line);
    bool ApiGetContacts(int kind, CContactRecord** records, int* count, const char* name);
    bool ApiAudioDevice(int selector, CString& name);
    bool ApiStartCall(bool contact, const char* target, int* callId, int flag, bool directCall);
    bool ApiUiCommand(int code, const CString& argument, CString& reply);
    bool ApiSetStatus(const CString& word, CString& reply);
    void OnApiCallRequest(WPARAM callId, LPARAM code);
    // Runs the work on the window's thread and waits for it; false when the
    // window did not take it in time.
    bool RunOnWindowThread(const std::function<void()>& work);
    void PostApiTimer(UINT_PTR timer);
    IMessagesKernel& MessagesKernel();
    void OnContactRequestReply(WPARAM wParam, const CVoipSignalingMessageV2* reply);
    void RunHandedWork(LPARAM handed);
    void OnChargeInfoReply(WPARAM wParam, const CVoipSignalingMessageV2* reply);
    bool OnApiTimer(UINT_PTR timer);

    bool m_apiAutoStart = false;
    std::atomic<bool> m_apiEnabled{false};
    IMessagesKernel* m_messagesKernel = nullptr;
    ApiCallStarter m_apiCallStarter;
    std::function<void(WPARAM)> m_dialKeyPoster;
    CCriticalSection m_apiLock; // the texts the API thread sets and the window reads
    CString m_directCallTarget, m_directCallCaller, m_apiSmsText, m_apiSmsOriginator;
    CContactRecord m_apiOwnRecord;
    std::function<void(const CString&)> m_replyNotice;
    static void OnEndpointVolume(void* self, float level, bool muted);
    void SetVolumeSlider(int position, bool enable);
    CEndpointVolume m_endpointVolume;
    uint16_t m_chargeTransaction = 0;
    CString m_chargeInfoText;
    std::unique_ptr<CMainChatHost> m_chatHost;
    std::unique_ptr<CChatDlgArray> m_chatWindows;
    // last of the block: the API's threads call back into the members above
    std::unique_ptr<CApiCommandExecutor> m_apiExecutor;
    std::unique_ptr<CVoipApi> m_api;

    // --- menus, keys and hot keys, options, audio devices, hand-over, updates, account/contact/language
    // commands (MainCommands.cpp)

    // --- tool tips, power and session end, balance and banner, echo test, further commands (MainSystem.cpp)
};
