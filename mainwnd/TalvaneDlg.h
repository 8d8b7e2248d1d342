#pragma once
// CTalvaneDlg: the program's one main window, a skinned dialog that carries
// the view tabs, the call buttons, the info box, the credit texts and the
// panes. The application shell creates it through IMainWindow; the kernel
// reads the stored account password through ITalvaneDlg. GUI thread only,
// except the password, which any thread may read.
#include "app/MainWindowLink.h"
#include "app/StartupSteps.h"
#include "app/TranslateDlg.h"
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
#include "mainwnd/CallsArea.h"
#include "mainwnd/CallSoundsArea.h"
#include "mainwnd/CommandsArea.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/LogonArea.h"
#include "mainwnd/ImportsArea.h"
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
#include "skin/SkinResources.h"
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
class CFollowTimers;
class CWanTestArea;
class CMessagesArea;
class CCallNoticePayload;
struct TAccountState;
struct TStatusChange;
// the panes and calls
class CChildDlgActiveCalls;
class CChildDlgContacts;
class CChildDlgDirectCall;
class CChildDlgHistory;
class CChildDlgNumpad;
class CChildDlgSms;
class CChildDlgStart;
class CCall;
class CAutoUpdateCheck;
class CContactRecord;
class CDashboard;
class CTestVersionDlg;
class CImportContactsDlg;
class CImportsArea;
class CMainPaneHosts;
class COutlookContacts;
class CMessageViewer;
class CCall;
class CWebConfig;
class CQuvAsyncSocket;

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
    // The call buttons', size button's, call quality's and credit texts' timers.
    CFollowTimers& FollowTimers() { return *m_follow; }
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
    // The log-on and log-off, what the kernel's log-on events show, the
    // reconnect countdown, the wizard's view of the log-on, the notices
    // beyond the connection.
    CLogonArea& Logon() { return *m_logonArea; }
    CProfileEditor& ProfileEditor() { return *m_profileEditor; }
    // Menus, keys, the info box and call buttons, options, languages, skin
    // choice, hand-over and sound devices.
    CCommandsArea& Commands() { return *m_commands; }

    // IMainWindow
    bool CreateMainWindow() override;
    // Why the last CreateMainWindow failed (also traced); empty after a success.
    const CString& CreateFailure() const { return m_createFailure; }
    // What the start asks for a recording driver known to break calls (a test's own).
    void SetRecordingDriverDetector(RecordingDriverDetector detector)
    {
        m_recordingDriverDetector = detector;
    }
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
    // When no skin loads, not even the built-in one, the user is told and the
    // process ends (0); tests name a missing built-in skin and end otherwise.
    void SetBuiltinSkinResource(UINT id) { m_builtinSkin = id; }
    void SetSkinFailureExit(std::function<void()> exit) { m_skinFailureExit = std::move(exit); }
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
    void SetSkinChoice(const CString& path, int source, int internalSkin)
    {
        m_skinSource = path;
        m_skinSourceType = source;
        m_internalSkin = internalSkin;
    }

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

    // The TCP engine started with the window, which the bandwidth tests open
    // their connections on; null while it does not run.
    CQuvAsyncSocket* SocketEngine();

    // The ordered shut-down: every way out of the program comes through
    // RequestExit, which the exit area runs.
    void RequestExit(int32_t reason, const char* text, bool ask) override
    {
        m_exit->RequestExit(reason, text, ask);
    }
    CExitArea& Exit() { return *m_exit; }

    // The kernel's event message (code in wParam, heap payload in lParam).
    // Posted at creation: the start's log-on once the window is up.

    // Starting, answering and ending calls, and what the kernel tells of them.
    CCallsArea& Calls() { return *m_calls; }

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

public:
    // Small helpers the panes and other areas call.
    const CContactRecord& OwnProfile() const { return m_ownProfile; }
    // The Size button: the skin's small and large size in turn.
    void ToggleWindowSize();
    // The active-calls tab of a skin that hides it while no call is listed.
    void ShowActiveCallsTab();
    void HideActiveCallsTab();

private:
    // the own record of a log-on reply (afresh) or of a profile answer
    void TakeOwnProfile(const CVoipSignalingMessageV2& message, bool logon);
    // The own record changed: the panes' and the outside programs' copies
    // follow, and the panes' lists of the own numbers are filled again.
    void ShareOwnProfile();
    void RefillOwnNumbers();
    bool SystemLoggedOn() { return m_account->LoggedOn(); }

    void BindSkin();
    void ChooseSkin();
    void ApplyViewSkinProperties();
    // The tray icon, the status bar, the blink and the skin's logged-on
    // controls, each told of every change of the presence view.
    void ListenToPresence();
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

    CMainProfile m_profile;
    CMainSettings m_settings;
    // made with the window and ended last, after every area that lends it
    std::unique_ptr<CQuvAsyncSocket> m_socketEngine;
    std::unique_ptr<CTrayArea::ICalls> m_trayCalls;
    std::unique_ptr<CTrayArea> m_tray;
    std::unique_ptr<CSystemArea::IKernel> m_systemKernel;
    std::unique_ptr<CSystemArea> m_system;
    std::unique_ptr<CUpdatesArea> m_updates;
    std::unique_ptr<CCallTimers> m_callTimers;
    std::unique_ptr<CFollowTimers> m_follow;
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
    std::unique_ptr<CCallsArea::IKernel> m_callsKernel;
    std::unique_ptr<CCallsArea> m_calls;
    std::unique_ptr<CLogonArea::IKernel> m_logonKernel;
    std::unique_ptr<CLogonArea> m_logonArea;
    CStoredAccountPassword m_password;
    std::unique_ptr<CPanesArea::IKernel> m_panesKernel;
    std::unique_ptr<CPanesArea> m_panesArea;
    CSkinText m_credits, m_freedays;
    HICON m_icon = nullptr;
    CString m_skinSource;
    int m_skinSourceType = 0;
    int m_internalSkin = 2;
    UINT m_builtinSkin = kBuiltinSkinResource;
    std::function<void()> m_skinFailureExit;
    int m_currentViewTab = 0;
    // stores that could not write their files: retried while any is left
    bool m_savesPending = false;
    bool m_sizeAutoHide = false;
    int m_smallWidth = -1, m_smallHeight = -1, m_largeWidth = -1, m_largeHeight = -1;
    bool m_activeCallsAutoHide = false;
    CPresenceView m_presence;
    // the imports area uses the exit area's contacts library
    std::unique_ptr<CExitArea::IKernel> m_exitKernel;
    std::unique_ptr<CExitArea> m_exit;
    // the imports and the contact list's Outlook and most-used groups (ImportsArea.h)
    std::unique_ptr<CImportsArea::IKernel> m_importsKernel;
    std::unique_ptr<CImportsArea> m_imports;
    RecordingDriverDetector m_recordingDriverDetector = nullptr;
    CString m_createFailure;

    // --- the panes (MainCallPanes.cpp)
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

private:
    // --- the outside-application API (ApiArea.cpp)
public:
    CApiArea& ApiArea() { return *m_apiArea; }

private:
    // the API's threads call back into the members above and into the
    // messages area, which are destroyed after these
    std::unique_ptr<CApiArea::IKernel> m_apiKernel;
    std::unique_ptr<CApiArea> m_apiArea;

    // --- the menus, keys and commands (CommandsArea.cpp)
public:
    // Menu items ask the update handlers for their state; a command that no
    // area answers leaves its item disabled (MainRouting.cpp).
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

private:
    std::unique_ptr<CCommandsArea::IKernel> m_commandsKernel;
    std::unique_ptr<CCommandsArea> m_commands;

    CContactRecord m_ownProfile;
    bool LoggedOn() const { return IsOnline(); }

    // --- the getting-started wizard's test call
public:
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
    // The contact imports, the invitation and received-contacts dialogs, the
    // contact list's Outlook and most-used groups.
    CImportsArea& Imports() { return *m_imports; }

private:
    TWebConfigValues ContactsWebConfig() { return m_contacts->WebConfigValues(); }
    // Whether the service lets calls, SMS and the profile carry a caller ID
    // the user chose, as the calls read the service's configuration.
    bool AllowsCustomCallerId();
    std::unique_ptr<CContactsArea::IKernel> m_contactsKernel;
    std::unique_ptr<CContactsArea> m_contacts;
};

// Ends a dialog that still has its window, as Cancel would.
void EndChildDialog(CDialog* dialog);
