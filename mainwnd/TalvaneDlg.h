#pragma once
// CTalvaneDlg: the program's one main window, a skinned dialog that carries
// the view tabs, the call buttons, the info box, the credit texts and the
// panes. The application shell creates it through IMainWindow; the kernel
// reads the stored account password through ITalvaneDlg. GUI thread only,
// except the password, which any thread may read.
#include "app/LanguageList.h"
#include "app/MainWindowLink.h"
#include "app/StartupSteps.h"
#include "app/TranslateDlg.h"
#include "framework/StringArray.h"
#include "audio/SoundPlayer.h"
#include "audio/WaveFile.h"
#include "calls/HistoryObjects.h"
#include "controls/BusyDialogs.h"
#include "controls/TaskbarWnd.h"
#include "dialogs/account/RelogonDlg.h"
#include "framework/Sync.h"
#include "kernel/ContactRecord.h"
#include "kernel/WebConfigValues.h"
#include "kernel/ITalvaneDlg.h"
#include "mainwnd/AccountArea.h"
#include "mainwnd/CallStartRules.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/ExitArea.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainRoutes.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/NoticesArea.h"
#include "mainwnd/SystemArea.h"
#include "mainwnd/TrayArea.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/PanesArea.h"
#include "mainwnd/PicturesArea.h"
#include "mainwnd/ProfileEditor.h"
#include "mainwnd/PresenceView.h"
#include "panes/ContactsPaneRules.h"
#include "skin/SkinDialog.h"
#include "skin/SkinStatic.h"
#include "signalling/IeRecords.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVoipSignalingMessageV2;
class CKernelEventPayload;
class CUpdatesArea;
class CCallTimers;
class CWanTestArea;
class CMessagesArea;
class CCallNoticePayload;
class CLanguageList;
struct TAccountState;
struct TStatusChange;
class IOptionsSystem;
struct TOptionsValues;
// the panes and calls
class CChildDlgActiveCalls;
class CChildDlgContacts;
class CChildDlgDirectCall;
class CChildDlgHistory;
class CChildDlgNumpad;
class CChildDlgSms;
class CChildDlgStart;
class CCall;
struct TOutboundCall;
class CAutoUpdateCheck;
class CContactRecord;
class CDashboard;
class CTestVersionDlg;
class CImportContactsDlg;
class CLiveClick2Call;
class CLiveConference;
class CMainContactLinks;
class CMainPaneHosts;
class CMainOutlook;
class COutlookContacts;
class CMessageViewer;
class CCall;
class CWebConfig;

class CTalvaneDlg : public CSkinDialog, public IMainWindow, public ITalvaneDlg, private IMainSite
{
public:
    // The profile holds the settings and the window's place; the program's
    // is the application key.
    explicit CTalvaneDlg(CMainProfile profile = CMainProfile::ForApplication());
    ~CTalvaneDlg() override;

    // The window's areas.
    CTrayArea& Tray() { return *m_tray; }
    // Where the log-on stands and the own presence; what the tray, the status
    // bar, the blink and the skin's controls show follows it.
    CPresenceView& PresenceView() { return m_presence; }
    CUpdatesArea& Updates() { return *m_updates; }
    CSystemArea& System() { return *m_system; }
    CCallTimers& CallTimers() { return *m_callTimers; }
    CWanTestArea& WanTest() { return *m_wanTest; }
    // The balance and banner, the account page, the verification, the echo
    // test call, the presence and password commands.
    CAccountArea& Account() { return *m_account; }
    // Chat windows, SMS, contact requests' answers, charges and the speaker
    // volume sliders.
    CMessagesArea& Messages() { return *m_messages; }
    CCallSoundsArea& CallSounds() { return *m_callSounds; }
    CNoticesArea& Notices() { return *m_notices; }
    // The display pictures: the own one chosen, contacts' asked for and shown.
    CPicturesArea& Pictures() { return *m_pictures; }
    CProfileEditor& ProfileEditor() { return *m_profileEditor; }

    // IMainWindow
    bool CreateMainWindow() override;
    // What the start asks for a recording driver known to break calls (a test's own).
    void SetRecordingDriverDetector(RecordingDriverDetector detector)
    {
        m_recordingDriverDetector = detector;
    }
    // The contact list's Outlook and most-used groups.
    COutlookContacts& OutlookGroups();
    HWND GetMainWindowHandle() const override { return m_hWnd; }

    // ITalvaneDlg
    CString DecipherStoredPassword() override { return m_password.Decipher(); }
    bool DecipherStoredPasswordTo(CString& password) { return m_password.DecipherTo(password); }
    bool EncipherPasswordForStorage(CString password);
    void ClearStoredPassword() { m_password.Clear(); }

    void LoadSettings();
    void SaveSettings() override;
    CMainSettings& Settings() override { return m_settings; }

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
    const CString& SkinSource() const { return m_skinSource; }
    // Source path, kind (0 built-in, 1 archive, 2 folder) and built-in index;
    // applied by the next ApplySkin.
    void SetSkinChoice(const CString& path, int source, int internalSkin);

    // The user's own presence (2 offline .. 7), as the kernel last reported it.
    void SetOwnStatus(int status) { m_presence.Set(WithPresence(m_presence.State(), status)); }
    int OwnStatus() const { return m_presence.Presence(); }
    // Where the idle time and the presence requests of the automatic away
    // come from and go to: the system's last input and the kernel, unless a
    // test puts its own in.
    void SetIdleClock(std::function<bool(uint32_t&)> idleMs)
    {
        m_account->Hooks().idleClock = std::move(idleMs);
    }
    void SetPresenceRequester(std::function<void(int)> request)
    {
        m_account->Hooks().requestPresence = std::move(request);
    }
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

    // The ordered shut-down: every way out of the program comes through
    // RequestExit, which the exit area runs.
    void RequestExit(int32_t reason, const char* text, bool ask) override
    {
        m_exit->RequestExit(reason, text, ask);
    }
    CExitArea& Exit() { return *m_exit; }

    // Whether kernel events are to be handled (the kernel runs); the
    // program's asks the kernel, without one every event is handled.
    void SetKernelStartedProbe(std::function<bool()> probe) { m_kernelStarted = std::move(probe); }
    // Where the reconnect countdown's "Retry now" goes.
    void SetAccountKernel(IAccountKernel* kernel) { m_accountKernel = kernel; }
    bool CountdownOpen() const { return m_countdown != nullptr; }
    // The notice near the tray that offers to log on again.
    CTaskbarWndV2& LogonNotice() { return m_logonNotice; }

    // The kernel's event message (code in wParam, heap payload in lParam).
    // Posted at creation: the start's log-on once the window is up.

    // Every place that starts a call comes here with its request; the slot
    // of the new call goes to outSlot (-1 without one). AnswerCall answers a
    // ringing call, EndCall ends the calls.
    bool StartCall(const TCallRequest& request, int32_t* outSlot = nullptr);
    void AnswerCall(int32_t slot);
    bool EndCall(const char* reason, int32_t cause);
    // The first ringing call the active-calls pane lists, or -1.
    int32_t FindRingingCall();

    // The controls the window binds to the skin's elements (buttons, links,
    // the info box and the sliders).
    static std::vector<UINT> SkinControlIds();

    BOOL OnInitDialog() override;
    // Control+Tab and Control+Shift+Tab anywhere in the window cycle the views.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void OnOK() override {}     // Enter never ends the window: Close hides it, Exit ends the program
    void OnCancel() override {} // nor does Escape
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnContextMenu(CWnd* window, CPoint point);
    afx_msg void OnClose();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    // The areas made and linked (MainAreas.cpp).
    void MakeAreas();
    // The routing (MainRouting.cpp): each id goes to the area the routing
    // tables (MainRoutes.h) name, after the areas that follow it. A command or
    // message handler's false leaves the id to the dialog's default handling.
    // Kernel and call payloads stay owned by the router.
    void CheckRoutes();
    bool AreaCommand(EMainArea area, UINT id, UINT notify);
    void AreaTimer(EMainArea area, UINT_PTR id);
    bool AreaMessage(EMainArea area, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void AreaKernelEvent(EMainArea area, const CKernelEventPayload& event);
    void AreaCallNotice(EMainArea area, const CCallNoticePayload& notice);
    LRESULT OnKernelEvent(WPARAM code, LPARAM payload);
    void OnCallEvent(WPARAM code, LPARAM payload);
    // the window's own: views, its buttons, the second start (TalvaneDlg.cpp)
    bool WindowCommand(UINT id, UINT notify);
    void WindowTimer(UINT_PTR id);
    bool WindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // the panes and calls (MainCalls.cpp)
    bool CallsCommand(UINT id, UINT notify);
    bool CallsTimer(UINT_PTR id);
    bool CallsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool CallsKernelEvent(const CKernelEventPayload& event);
    void CallsCallNotice(const CCallNoticePayload& notice);
    // the call, direct-call and hang-up buttons follow the calls (MainCallButtons.cpp)
    void UpdateCallButtons();
    bool CallButtonAllowed();
    bool HangUpAllowed();
    // what the service said of a call's end, its destination and voicemail (MainCallOutcomes.cpp)
    void CallOutcomeNotice(const CCallNoticePayload& notice);
    // a refused or cut call's notice on the start pane (its text, with the seconds of a
    // time limit); the text shown
    CString ShowStartNotice(unsigned textId, const CString* seconds, int kind);
    void ShowDestinationBanner(int slot);
    // menus, keys, options, languages, skins, hand-over (MainCommands.cpp)
    bool CommandsCommand(UINT id, UINT notify);
    void CommandsTimer(UINT_PTR id);
    bool CommandsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool CommandsKernelEvent(const CKernelEventPayload& event);
    // the log-on the account area leaves to the window: what its kernel
    // events show, the start's log-on (MainKernelEvents.cpp)
    void LogonKernelEvent(const CKernelEventPayload& event);
    LRESULT OnStartLogon(WPARAM, LPARAM);
    LRESULT OnLogonNoticeClicked(WPARAM closed, LPARAM);

public:
    // Small helpers the panes and other areas call.
    const CContactRecord& OwnProfile() const { return m_ownProfile; }
    // The Size button: the skin's small and large size in turn.
    void ToggleWindowSize();
    void HideActiveCallsTab();
    void AddKeyExcludedWindow(HWND window) { m_keyExcludedWindows.push_back(window); }
    const std::vector<HWND>& KeyExcludedWindows() const { return m_keyExcludedWindows; }

private:
    // the own record of a log-on reply (afresh) or of a profile answer
    void TakeOwnProfile(const CVoipSignalingMessageV2& message, bool logon);
    bool SystemLoggedOn() { return m_account->LoggedOn(); }

    void BindSkin();
    void ChooseSkin();
    void ApplyViewSkinProperties();
    void ShowLoggedOff(UINT statusText);
    // The tray icon, the status bar, the blink and the skin's logged-on
    // controls, each told of every change of the presence view.
    void ListenToPresence();
    void SetLogon(ELogon logon, UINT offText = 0)
    {
        m_presence.Set(WithLogon(m_presence.State(), logon, offText));
    }
    void PromptForLogon();
    void ShowStatusText(UINT id);
    void OnLogonRefused(const CVoipSignalingMessageV2* message);
    void OnReconnectScheduled(uint32_t delayMs);
    void BroadcastLoggedOff();
    void CountUsage(unsigned counter)
    {
        if (m_exit->Hooks().countUsage)
            m_exit->Hooks().countUsage(counter);
    }
    void SelectNeighbourViewTab(int step);
    void BringToFront() override;
    // IMainSite
    CSkinDialog& Window() override { return *this; }
    bool ShowsLoggedOn() override { return IsOnline(); }
    int ActiveCallCount();
    // The active-calls pane's calls that the kernel reports active, in its order.
    std::vector<CTrayArea::TCallItem> ListedRunningCalls();

    CMainProfile m_profile;
    CMainSettings m_settings;
    std::unique_ptr<CTrayArea::ICalls> m_trayCalls;
    std::unique_ptr<CTrayArea> m_tray;
    std::unique_ptr<CSystemArea::IKernel> m_systemKernel;
    std::unique_ptr<CSystemArea> m_system;
    std::unique_ptr<CUpdatesArea> m_updates;
    std::unique_ptr<CCallTimers> m_callTimers;
    std::unique_ptr<CWanTestArea> m_wanTest;
    std::unique_ptr<CAccountArea::IKernel> m_accountLinks;
    std::unique_ptr<CAccountArea> m_account;
    std::unique_ptr<CMessagesArea> m_messages;
    std::unique_ptr<CCallSoundsArea> m_callSounds;
    std::unique_ptr<CNoticesArea::IKernel> m_noticesKernel;
    std::unique_ptr<CNoticesArea> m_notices;
    std::unique_ptr<CPicturesArea::IKernel> m_picturesKernel;
    std::unique_ptr<CPicturesArea> m_pictures;
    std::unique_ptr<CProfileEditor::IKernel> m_profileKernel;
    std::unique_ptr<CProfileEditor> m_profileEditor;
    CStoredAccountPassword m_password;
    std::unique_ptr<CPanesArea::IKernel> m_panesKernel;
    std::unique_ptr<CPanesArea> m_panesArea;
    CSkinText m_credits, m_freedays;
    HICON m_icon = nullptr;
    CString m_skinSource;
    int m_skinSourceType = 0;
    int m_internalSkin = 2;
    int m_currentViewTab = 0;
    bool m_sizeAutoHide = false;
    int m_smallWidth = -1, m_smallHeight = -1, m_largeWidth = -1, m_largeHeight = -1;
    bool m_activeCallsAutoHide = false;
    CPresenceView m_presence;
    std::function<void(const char*, CString&)> m_logon;
    std::function<void(int32_t, const char*)> m_logoff;
    KernelStarter m_startKernel;
    // the Outlook group below uses the exit area's contacts library
    std::unique_ptr<CExitArea::IKernel> m_exitKernel;
    std::unique_ptr<CExitArea> m_exit;
    // the contact list's Outlook and most-used groups (MainOutlook.cpp)
    std::unique_ptr<CMainOutlook> m_outlook;
    RecordingDriverDetector m_recordingDriverDetector = nullptr;
    friend class CMainOutlook;
    bool OutlookCommand(UINT id, UINT notify);
    void UpdateOutlookMenu(HMENU menu);
    void OutlookKernelEvent(KernelEvent code);
    bool OutlookMessage(UINT message, LPARAM lParam, LRESULT& result);
    bool OutlookTimer(UINT_PTR id);
    std::function<bool()> m_kernelStarted;
    IAccountKernel* m_accountKernel = nullptr;
    CRelogonDlg* m_countdown = nullptr;
    unsigned m_reconnectAttempt = 0;
    CTaskbarWndV2 m_logonNotice;
    std::function<void(bool)> m_fatalExit;

    // --- the panes and calls: starting, answering and their events (MainCalls.cpp)
    friend class CMainPaneHosts;

public:
    CMainProfile& Profile() override { return m_profile; }
    // The panes, their host, the info box's text, the key tones.
    CPanesArea& Panes() { return *m_panesArea; }
    CChildDlgStart* StartPane() { return m_panesArea->StartPane(); }
    CChildDlgContacts* ContactsPane() { return m_panesArea->ContactsPane(); }
    CChildDlgNumpad* NumpadPane() { return m_panesArea->NumpadPane(); }
    CChildDlgActiveCalls* ActiveCallsPane() { return m_panesArea->ActiveCallsPane(); }
    CChildDlgHistory* HistoryPane() { return m_panesArea->HistoryPane(); }
    CChildDlgSms* SmsPane() { return m_panesArea->SmsPane(); }
    CChildDlgDirectCall* DirectCallPane() { return m_panesArea->DirectCallPane(); }

    // Makes the call object of a call type (the program's: a live call on
    // the P2P engine); tests put their own in.
    using CallMaker = std::function<CCall*(HWND owner, UINT message, int32_t callType)>;
    void SetCallMaker(CallMaker maker) { m_callMaker = std::move(maker); }
    // Where refusals of a call start go instead of a message box (tests).
    void SetCallErrorReporter(std::function<void(const CString&)> report)
    {
        m_callErrorReporter = std::move(report);
    }
    // The answer to "answer the incoming call and end the outgoing?" (tests).
    void SetAnswerQuestion(std::function<bool()> ask) { m_answerQuestion = std::move(ask); }
    // Makes a click-to-call session (the program's: a live one on the P2P
    // engine); without one no such session starts.
    using ClickToCallMaker = std::function<CLiveClick2Call*(HWND owner, UINT message)>;
    void SetClickToCallMaker(ClickToCallMaker maker) { m_clickToCallMaker = std::move(maker); }
    // The answers to "start a conference?" and to the own-number dialog of a
    // first click-to-call (tests; false: No, not confirmed).
    void SetConferenceQuestion(std::function<bool()> ask) { m_conferenceQuestion = std::move(ask); }
    void SetOwnNumberQuestion(std::function<bool(CString& number)> ask)
    {
        m_ownNumberQuestion = std::move(ask);
    }
    // The kernel's conference of calls, made once the kernel runs; null before.
    CLiveConference* Conference();
    // Where the answers to peers' session requests go instead of the kernel
    // (tests): accept, or reject with the reason.
    void SetSessionAnswerer(std::function<void(int slot, bool accept, int reason)> answer)
    {
        m_sessionAnswerer = std::move(answer);
    }

private:
    bool OnSessionUiMessage(int code, LPARAM payload);
    void OnClickToCallEvent(int code, LPARAM payload);
    void RemoveListedCall(int id);
    std::function<void(int, bool, int)> m_sessionAnswerer;
    CCall* MakeCall(int32_t callType);
    // The request's one target, from the user's contacts and speed dial.
    call_start::TResolvedCall ResolveCallRequest(const TCallRequest& request);
    // What an outbound call to a number or a user carries besides its destination.
    TOutboundCall OutboundCallOptions(ECallTarget target, const CString& destination, bool hideOwnNumber,
                                      bool knownContact);
    // The caller ID the user chose, when the service lets users choose one.
    CString CallerIdForCalls();
    // A connected telephone call offers its number as a contact later.
    void ArmAutoAddTimer(int32_t slot);
    bool StartInboundCall(const CVoipSignalingMessageV2& request);
    void ReportCallError(const CString& text, bool popupErrors, UINT icon);
    CallMaker m_callMaker;
    std::function<void(const CString&)> m_callErrorReporter;
    std::function<bool()> m_answerQuestion;
    ClickToCallMaker m_clickToCallMaker;
    std::function<bool()> m_conferenceQuestion;
    std::function<bool(CString&)> m_ownNumberQuestion;
    std::unique_ptr<CLiveConference> m_conference;
    // calls started to join the conference once they connect
    std::vector<int32_t> m_conferenceJoiners;
    bool AskForConference();
    void OnClickToCallFinal(int slot);
    void ShowIncomingCallPopup(int slot);
    void OnTaskbarButton(const CTaskbarWnd::TButton* button);
    int m_tabBeforeCalls = -1;

    // --- contact cards sent as an SMS (MainVcard.cpp)
public:
    // The contacts pane's "Send as vCard...": the recipient asked in the card
    // dialog, then the card sent as an SMS; false when cancelled or not sent.
    bool SendContactCard(const CString (&texts)[12]);
    // The answer of the card dialog (tests; false: cancelled).
    void SetCardRecipientQuestion(std::function<bool(CString& number)> ask)
    {
        m_cardRecipientQuestion = std::move(ask);
    }

private:
    std::function<bool(CString&)> m_cardRecipientQuestion;

    // --- the outside-application API (ApiArea.cpp)
public:
    CApiArea& ApiArea() { return *m_apiArea; }

private:
    // the API's threads call back into the members above and into the
    // messages area, which are destroyed after these
    std::unique_ptr<CApiArea::IKernel> m_apiKernel;
    std::unique_ptr<CApiArea> m_apiArea;

    // --- menus, keys and hot keys, options, audio devices, hand-over, updates, account/contact/language
    // commands (MainCommands.cpp)
public:
    // What the creation does for the menus, the language and the keys: the
    // chosen language loaded, the menu bar (menu 214) with its languages, the
    // system menu's About.
    bool InitCommands();
    void FillLanguageMenu();
    // The window and its menus in the active language again.
    void ApplyLanguage();
    // The language commands: English (33000), a listed file (33001..), a file
    // the user picks.
    void SelectLanguage(UINT id);
    void LoadCustomLanguageFile();
    // Where the language files are looked for: the program's folder unless a
    // test names one (ending with a backslash).
    void SetLanguageFolder(const CString& folder) { m_languageFolder = folder; }
    const CLanguageList& Languages() const { return m_languages; }
    // The account commands beside log-on and log-off.
    void OnLogonAsAnotherUser();
    void OnLogonAsNewUser();
    // "<product> - <user>", with the caller id the calls will present
    void UpdateTitle();
    // With calls in progress the user confirms a log-off; true to go on.
    bool ConfirmLogoff();
    // The hands-free device pair in turn with the normal one.
    void OnSpeakerButton();
    bool SpeakerphoneOn() const { return m_bSpeakerphone; }
    // What the commands do outside the window; the program's are the kernel's
    // and the system's, tests put their own in.
    struct TCommandHooks
    {
        std::function<int()> connectedCalls;
        std::function<void(const char* input, const char* output)> changeAudioDevices;
        // The file-open dialog for a language file; false when cancelled.
        std::function<bool(CString& path)> chooseLanguageFile;
        // Where a started call, an answered and an ended call go (the calls
        // area's StartCall, AnswerCall, EndCall unless a test puts its own in).
        std::function<void(const TCallRequest& request)> startCall;
        std::function<void(int32_t slot)> answerCall;
        std::function<void(const char* reason, int32_t cause)> endCall;
        // The first ringing call's slot, or -1.
        std::function<int32_t()> ringingCall;
        // A key's tone ('0'..'9', '*', '#', '-').
        std::function<void(char tone)> playKeyTone;
        // The options dialog run over the values; true on OK. Unset: the real one.
        std::function<bool(TOptionsValues& values, int page)> runOptions;
        // Where the options' "callto" protocol and autostart go; null: the system.
        IOptionsSystem* optionsSystem = nullptr;
        std::function<void(int port)> setUdpPort;
        std::function<void(int speed)> setConnectionSpeed;
        // The tick count the call buttons' guard reads.
        std::function<uint32_t()> tickCount;
        // The text of the clipboard after the copy keystroke; false when it cannot be opened.
        std::function<bool(CString& text)> copySelection;
        // An SMS handed over by another program; unset, it waits in the registry.
        std::function<void(const CString& recipients, const CString& text)> sendSms;
        // The price of the number in the info box.
        std::function<void()> requestChargeInfo;
        // The sound devices present now.
        std::function<void(CStringArray& inputs, CStringArray& outputs)> listDevices;
        // A value of the program's command line.
        std::function<bool(const char* name, CString& value)> commandLineValue;
    };
    TCommandHooks& CommandHooks() { return m_commandHooks; }

    // The options dialog (page -1: the one used last) and, after OK, its
    // values applied to the window, the kernel and the system.
    void ShowOptions(int page);
    // The five hot keys as the settings give them (all off with the switch).
    void RegisterHotKeys();
    // The info box: the number or user name to call.
    CString GetInfoComboText();
    void SetInfoComboText(CString text);
    void AppendInfoComboChar(char character) { AppendInfoComboText(CString(character, 1)); }
    void AppendInfoComboText(const CString& text);
    void DeleteLastInfoComboChar();
    void ClearInfoComboText();
    // The call, direct-call and hang-up buttons.
    void OnCallButton();
    void OnDirectCallButton();
    void OnHangUpButton();
    // Keys of the window and keys relayed by outside programs (kDialKeyMessage)
    // as a telephone key pad; true when the key was taken.
    bool HandleDialKeyDown(const MSG& msg);
    bool HandleDialChar(const MSG& msg);

    // A call or SMS handed over through the registry by another start of the
    // program ("talvane protocol"), a "voipto:" number ("... v2"); the own
    // command line's once after the first log-on of the process.
    void OnRegisteredCallto();
    void OnRegisteredVoipto();
    void HandOverCommandLine();
    // The sound devices changed: the configured names follow the present ones.
    void OnAudioDevicesChanged();
    // The tool dialogs of the Help menu: the bandwidth test and the audio
    // wizard (its choice kept and handed to the calls).
    void OnBandwidthTest();
    void OnAudioWizard();
    // The import commands: each opens the import dialog of its source and
    // starts its reader (the messenger's from the dialog's first page), whose
    // result comes back as the source's message.
    void OnImportContacts(UINT id);
    bool OnImportResult(UINT message, WPARAM code);
    // The messenger client's notices: its friends go to the dialog; the end
    // of its session, or a failure, stops it shortly after (timer 16).
    void OnSkypeImportResult(WPARAM code);
    bool ImportTimer(UINT_PTR id);
    // After a log-on: the friend whose invitation brought the user (profile
    // TellAFriend/Username) goes to the hidden invitation dialog, which finds
    // and adds him; the remembered name is used once.
    void ResumeTellAFriend();
    CImportContactsDlg* InvitationDialog() const { return m_invitationDialog.get(); }
    // Contacts another user sent: a second sender waits while the dialog shows
    // the first one's; the new ones among them are offered in the dialog.
    CImportContactsDlg& ReceivedContactsDialog();
    bool ReceivedContactsDialogFree();
    void ShowReceivedContacts(int slot, const CVoipSignalingMessageV2& message);
    // Menu items ask the update handlers for their state; a command that no
    // area answers leaves its item disabled.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

private:
    friend class CMainOptionsLink;
    bool CommandsUpdate(CCmdUI& item);
    bool CommandsPreTranslate(MSG* msg);
    void OnHotKey(int id);
    void InstallCommandDefaults();
    HWND InfoComboEdit();
    // A live update that brought only language files: a newer file of the chosen language is loaded.
    void ReloadNewerLanguage();
    static void ListSoundDevices(CStringArray& inputs, CStringArray& outputs);
    // the import dialogs of the three sources, made at their first command
    std::array<std::shared_ptr<CImportContactsDlg>, 3> m_importDialogs;
    std::shared_ptr<CMainContactLinks> m_contactLinks;
    std::shared_ptr<CImportContactsDlg> m_invitationDialog;
    std::shared_ptr<CImportContactsDlg> m_receivedContactsDialog;
    // The one invitation dialog (a friend's invitation after log-on, an
    // address nobody owns), made hidden at its first use.
    CImportContactsDlg& MakeInvitationDialog();
    // the readers and the links of the import dialogs, made at first use
    CMainContactLinks& ImportLinks();
    uint32_t m_lastCallButtonTick = 0;
    bool m_bChargeInfoPending = false;
    CContactRecord m_ownProfile;
    bool LoggedOn() const { return IsOnline(); }
    CLanguageList m_languages;
    CString m_languageFolder;
    bool m_bSpeakerphone = false;
    TCommandHooks m_commandHooks;

    // the notice of the last refused or cut call, for the account page that follows it
    CString m_callCreditNotice;
    std::vector<HWND> m_keyExcludedWindows;

    // --- the getting-started wizard and the log-on it follows (MainLogon.cpp)
public:
    // The wizard runs modally through the runner with the wizard flag up (0
    // from the Help menu, 1 at the first start); without a runner none opens.
    using GettingStartedRunner = std::function<void(CTalvaneDlg&, int startMode)>;
    void SetGettingStartedRunner(GettingStartedRunner run) { m_gettingStarted = std::move(run); }
    void RunGettingStarted(int startMode);
    bool WizardRunning() const { return m_bWizardRunning; }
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
    // A call whose events go to another window (the wizard's test call).
    CCall* MakeCallFor(HWND owner, UINT message, int32_t callType)
    {
        return m_callMaker ? m_callMaker(owner, message, callType) : nullptr;
    }

private:
    void RecordWizardEvent(KernelEvent code);
    // True when the wizard runs: the refusal is kept for it, nothing shows.
    bool WizardTakesLogonFailure(const CString& text, const CString& caption, UINT style);
    bool m_bWizardRunning = false;
    TWizardLogonResult m_wizardLogon;
    GettingStartedRunner m_gettingStarted;

    // --- contact commands and dialogs, requests, offers, back-up, the service's
    // configuration and the profile card (ContactsArea.cpp)
public:
    CContactsArea& Contacts() { return *m_contacts; }
    // The service's configuration at the program's kernel: the contacts area
    // reads it, and the display pictures, the echo test's caller id and the
    // low-balance threshold follow it.
    void AttachWebConfig(CWebConfig* config);
    // What the panes ask of the window (their call sessions read the kernel's
    // configuration); null before the window is made.
    CMainPaneHosts* PaneHosts() { return m_panesArea->PaneHosts(); }
    // An e-mail address that belongs to nobody of the service: the invitation
    // dialog offers to invite its owner.
    void InviteByAddress(const CString& address);

private:
    TWebConfigValues ContactsWebConfig() { return m_contacts->WebConfigValues(); }
    // the parts of the contacts route the window keeps: the Outlook and
    // most-used groups, the imports, the display pictures
    bool ContactsOtherCommand(UINT id, UINT notify);
    bool ContactsOtherMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool ContactsOtherTimer(UINT_PTR id);
    void ContactsOtherKernelEvent(const CKernelEventPayload& event);
    // The automatic import of the messenger's contacts (no dialog until its result).
    void StartAutomaticMsnImport();
    std::unique_ptr<CContactsArea::IKernel> m_contactsKernel;
    std::unique_ptr<CContactsArea> m_contacts;
    // the skin's source chosen by the user, the skin applied again (MainSkinChoice.cpp)
    bool SkinChoiceCommand(UINT id);
    void OnSelectSkin();

public:
    // --- the kernel's notices beyond the log-on's status (MainKernelNotices.cpp)
    // The service's own figures of the user's server, as its last statistics
    // answer gave them; absent until one came and again from a log-off.
    bool HasServerStatistics() const { return m_serverStatsPresent; }
    const IEUserServerStatsV1& ServerStatistics() const { return m_serverStats; }
    // Told of every notice a contact's presence brings, as it is shown (tests).
    void SetPresenceNoticeWatch(std::function<void(const CTaskbarWnd::TNewPopup&)> watch)
    {
        m_presenceNoticeWatch = std::move(watch);
    }

private:
    // a contact's presence: the notices near the tray, the went-offline mark
    void OnContactPresence(const TStatusChange& change);
    void TakeServerStatistics(const CVoipSignalingMessageV2* answer);
    void ForgetServerStatistics() { m_serverStatsPresent = false; }
    // the log-on's follow-ups: the own number as caller id, the connection speed
    void AfterLogon();
    void AdoptOwnCallerId();
    // a refused version: the offer to update, which starts the version check
    void OfferVersionUpdate(const CString& text);
    bool m_serverStatsPresent = false;
    IEUserServerStatsV1 m_serverStats{};
    std::function<void(const CTaskbarWnd::TNewPopup&)> m_presenceNoticeWatch;

    // --- a call connected and a call's end: the window's place, the remaining
    // call resumed, the offer to verify the caller id (MainCallEnds.cpp)
    void OnCallConnectedWindow();
    void OnCallFinalFollowUps(int slot);
};

// Ends a dialog that still has its window, as Cancel would.
void EndChildDialog(CDialog* dialog);
