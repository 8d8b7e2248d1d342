#pragma once
// CSystemArea: what the main window answers the system and its small system
// commands: the end of the Windows session, the power messages, the change
// of settings, another program activated, F1, the controls' tool tips, the
// Exit, Help, sort, dashboard, clear-history and translation-editor
// commands with their menu states, the usage report's timer and the note of
// a special build. GUI thread only.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/LanguageList.h"
#include "framework/String.h"

class CDashboard;
class CMainPaneHosts;
class CTestVersionDlg;
class CTranslateDlg;
class CVersionNote;
class IMainSite;

class CSystemArea
{
public:
    // What the area reads of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual bool Started() = 0;
        virtual bool LogonInProgress() = 0;
        // The calls between set-up and end.
        virtual int ActiveCalls() = 0;
        // The computer woke up: the connection lost while it slept is no
        // server time-out to report.
        virtual void ResumedFromStandby() = 0;
    };
    // What the area does outside the window and asks of the panes; the
    // program's unless a test puts its own in (the window gives the panes').
    struct THooks
    {
        std::function<void(const char*)> trace;
        std::function<bool()> isLogonPending;
        // the calls the active-calls pane lists, and the kernel's calls between set-up and end
        std::function<int()> listedCalls;
        std::function<int()> kernelActiveCalls;
        // the question whether Windows may suspend during calls: true lets it
        std::function<bool()> allowSuspend;
        // the version resource's special-build text
        std::function<CString()> specialBuild;
        std::function<void(const char*)> openUrl;
        std::function<void()> relayContactList;
        // the history pane's clear, with the recordings or without
        std::function<void(bool withRecordings)> clearHistory;
        // another program is active: the contact list ends a rename that is open,
        // keeping what the user typed
        std::function<void()> closeContactInfo;
        // the dashboard (template 1055) as a window of its own, and whether it has one
        std::function<void()> openDashboard;
        std::function<bool()> dashboardOpen;
    };
    // What the area asks of the window's other areas.
    struct TLinks
    {
        std::function<bool()> loggedOn;
        // the own presence (2 offline .. 7)
        std::function<int()> ownStatus;
        // the step the shut-down is at, -1 before it began
        std::function<int()> exitStep;
        // a log-on with the stored credentials (nothing without them)
        std::function<void()> logonAgain;
        std::function<void(int32_t reason, const char* text)> logoff;
        // the SMS pane's 160-character limit again
        std::function<void()> restoreSmsLimit;
        // the speaker slider's tip: its line, control and mixer
        std::function<CString()> volumeTipText;
        std::function<void()> changeDisplayPicture;
        std::function<CMainPaneHosts*()> paneHosts;
        // the translation editor's "Activate Current Translation": every
        // window in it, and the editor's file (else its caption) as the choice
        std::function<void(const CString& chosen)> activateTranslation;
        // the main window's language list, which the translation editor offers
        std::function<CLanguageList()> languageList;
        // the dialog's own handling of a message, which some answers start with
        std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)> defaultProc;
    };

    CSystemArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CSystemArea();
    CSystemArea(const CSystemArea&) = delete;
    CSystemArea& operator=(const CSystemArea&) = delete;

    THooks& Hooks() { return m_hooks; }

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // At the window's creation: every control asks the area for its tip, and
    // the note of a special build is made.
    void Create();
    // The version note of a special build; null for an ordinary build.
    CTestVersionDlg* VersionNote();

    // WM_QUERYENDSESSION, WM_ENDSESSION, WM_POWER, WM_POWERBROADCAST.
    BOOL OnQueryEndSession();
    void OnEndSession(BOOL ending);
    LRESULT OnPower(WPARAM event, LPARAM data);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);

    void OnHelpPage(UINT id);
    // The tool tip of a control as it is shown now.
    CString ToolTipText(UINT control);
    // The Call button's tip (the typed number's price; empty: its own text),
    // shown from the next time the tip opens.
    void SetCallButtonHint(const CString& hint);
    const CString& CallButtonHint() const { return m_callButtonHint; }
    // The clear-history question (remembered answer); on Yes the history goes
    // with its recordings.
    bool ConfirmClearHistory();
    // The question alone, for the history pane that clears by itself.
    bool AskClearHistory();
    // The translation editor, shown and hidden in turn.
    void OnEditLanguageFile();
    bool TranslationEditorShown() const;
    CTranslateDlg& TranslationEditor();
    // After a change of language: the editor's list of languages and texts, once it exists.
    void RetranslateEditor();

private:
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    void Trace(const char* line);
    bool LoggedOn();
    bool LogonPending();
    void UpdateMenu(HMENU menu);
    bool ToolTipNeedText(NMHDR* header);
    void OnSortContacts(int method);
    void ShowElevationState();

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    HWND m_toolTips = nullptr;
    CString m_toolTipText;
    std::wstring m_toolTipWide;
    CString m_callButtonHint;
    std::unique_ptr<CVersionNote> m_versionNote;
    std::unique_ptr<CTranslateDlg> m_translateDlg;
    std::shared_ptr<CDashboard> m_dashboard;
};
