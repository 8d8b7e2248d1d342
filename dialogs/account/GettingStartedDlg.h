#pragma once
// CGettingStarted: the modal "Getting Started" wizard. It shows the pages its
// creator hands it, one per step (a page may serve several steps), inside its
// page frame and lets CWizardNavigator decide where each button and each
// polled outcome leads. The introduction and final pages are its own.
// GUI thread. Windows only.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "controls/ChildDialog.h"
#include "controls/HtmlDraw.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/account/LogonPages.h"
#include "dialogs/account/RegistrationProgressPage.h"
#include "dialogs/account/WizardSteps.h"

// What the wizard reads of the main window while it runs.
class IGettingStartedOwner
{
public:
    virtual bool IsLoggedOn() = 0;
    virtual bool RegisteredThisRun() = 0;
    // 1 logged on, 17 log-on failed, else nothing yet.
    virtual int LastConnectionEvent() = 0;
    virtual void ShowStoredFailure(HWND wizard) = 0;
    virtual void FillSuggestions() = 0;

protected:
    ~IGettingStartedOwner() = default;
};

class CGettingStartedIntroductionDlg : public CChildDialog
{
public:
    // wizard: whose page area paints under the page's radio buttons
    CGettingStartedIntroductionDlg(IAccountShell* shell, IThemedControlHost* wizard);
    // -1 before the page exists, 0 a new user, 1 an existing user
    int m_choice = -1;
    void HideChoice();

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnChoice(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    IAccountShell* m_shell;
    IThemedControlHost* m_wizard;
    CMyRadioButton m_newUser, m_existingUser;
};

class CGettingStartedFinished : public CChildDialog
{
public:
    explicit CGettingStartedFinished(IAccountShell* shell);
    // What its text drew (for the tests).
    CHtmlDraw& Text() { return m_html; }

protected:
    afx_msg void OnPaint();
    // a link of the text: the hand over it, released over it opens it
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    IAccountShell* m_shell;
    CHtmlDraw m_html;
};

class CGettingStarted : public CDialog, private wizard_steps::IWizardHost, public ILogonPageHost
{
public:
    struct TPage
    {
        CChildDialog* page = nullptr;
        UINT templateId = 0;
    };
    // pages: the steps' pages other than the introduction and the final page
    CGettingStarted(CWnd* parent, IAccountShell* shell, IGettingStartedOwner* owner,
                    const std::array<TPage, wizard_steps::kStepCount>& pages);
    ~CGettingStarted() override;

    // 0 from the menu, 1 at the first start (a task-bar button of its own).
    INT_PTR ShowModal(int startMode)
    {
        m_startMode = startMode;
        return DoModal();
    }
    void SetStartMode(int startMode) { m_startMode = startMode; }

    // Before Create: the wizard's own account pages (log-on, registration,
    // suggestions and the step that sends them) replace the given ones.
    void UseAccountPages(const TAccountLinks& links);

    // The audio pages among the given ones and the devices they start from.
    // Each page takes what the one before chose; keep stores the three names
    // (microphone, speaker, ring) as the test call is reached from the last
    // audio page, so that the test call talks through them. The last page
    // tells the user that Next goes on.
    struct TAudioPages
    {
        CAudioWizardSpeakerSetupDlg* speakers = nullptr;
        CAudioWizardMicrophoneSetupDlg* microphone = nullptr;
        CAudioWizardVerifySetupDlg* verify = nullptr;
        CAudioWizardFinishDlg* finish = nullptr;
        std::string input, output, ring;
        std::function<void(const std::string& input, const std::string& output, const std::string& ring)>
            keep;
    };
    void UseAudioPages(TAudioPages pages) { m_audio = std::move(pages); }
    const std::string& InputName() const { return m_audio.input; }
    const std::string& OutputName() const { return m_audio.output; }
    const std::string& RingName() const { return m_audio.ring; }
    std::unique_ptr<CLogonDlgV2Existing> m_existing;
    std::unique_ptr<CLogonDlgV2New> m_new;
    std::unique_ptr<CLogonDlgV2Suggestions> m_suggestions;
    std::unique_ptr<CChildBusyDlg> m_busy;

    // ILogonPageHost
    HWND GetThemedBackground() override { return ::GetDlgItem(m_hWnd, IDC_WIZARD_FRAME); }
    HWND GetDrivenButton() override { return ::GetDlgItem(m_hWnd, 1601); }
    bool IsWizardHost() override { return true; } // the log-on page runs inside this wizard
    const account_rules::TRejection& GetHostRejection() override { return m_noRejection; }

    const wizard_steps::CWizardNavigator& Navigator() const { return m_navigator; }
    int EndResult() const { return m_endResult; }
    CGettingStartedIntroductionDlg m_introduction;
    CGettingStartedFinished m_finished;

    // A key of the dialog manager on its way to the wizard or one of its
    // pages: true when the wizard took it.
    bool TakeDialogKey(const MSG& msg);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { m_navigator.RequestClose(); }
    void OnCancel() override { m_navigator.RequestClose(); }
    afx_msg void OnNext() { m_navigator.Next(); }
    afx_msg void OnPrevious() { m_navigator.Previous(); }
    afx_msg void OnSkip() { m_navigator.Skip(); }
    afx_msg void OnAbort() { m_navigator.Abort(); }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    // Answers for a page in the navigator's terms.
    struct PageLink : wizard_steps::IWizardPage
    {
        CChildDialog* page = nullptr;
        bool CanLeave(wizard_steps::Leave how) override;
        void Start() override { page->OnPageStart(); }
        void Back() override { page->OnPageBack(); }
        void Abort() override { page->OnPageAbort(); }
        bool Succeeded() override { return page->IsPageSucceeded(); }
        bool Failed() override { return page->IsPageFailed(); }
        bool Alternative() override { return page->IsPageAlternative(); }
        bool Busy() override { return page->IsPageBusy(); }
    };

    wizard_steps::IWizardPage& Page(int step) override { return m_links[step]; }
    bool IsLoggedOn() override { return m_owner->IsLoggedOn(); }
    bool RegisteredThisRun() override { return m_owner->RegisteredThisRun(); }
    bool IntroductionChoosesExisting() override { return m_introduction.m_choice == 1; }
    int LastConnectionEvent() override { return m_owner->LastConnectionEvent(); }
    void ShowStep(int from, int to, const wizard_steps::TStep& step, bool existingUser) override;
    void IntroductionRebuilt() override { m_introduction.HideChoice(); }
    void FillSuggestions() override;
    void ShowOwnerFailure() override { m_owner->ShowStoredFailure(m_hWnd); }
    void SetPollTimer(bool on) override;
    void SetCloseTimer(bool on) override;
    void End(int result) override
    {
        m_endResult = result;
        EndDialog(result);
    }

    CRect FrameRect();
    // The focus to the control after (or before) the focused one, through
    // the shown page's controls and then the wizard's buttons.
    void MoveFocus(bool backwards);
    // The focus to the step's page: to its first control, or to Next when it
    // has none to take it.
    void FocusStep(CChildDialog* page, const wizard_steps::TStep& step);
    CChildDialog* ShownPage();
    void StopTakingKeys();
    // The step's buttons under the pointer drop their hover look.
    void EndHoverLook();
    void CarryToAccountPages(int from, int to, bool existingUser);
    void CarryToAudioPages(int from, int to);
    TAudioPages m_audio;
    account_rules::TRejection m_noRejection;
    IAccountOwner* m_accountOwner = nullptr;

    IAccountShell* m_shell;
    IGettingStartedOwner* m_owner;
    std::array<TPage, wizard_steps::kStepCount> m_pages;
    std::array<PageLink, wizard_steps::kStepCount> m_links;
    wizard_steps::CWizardNavigator m_navigator;
    CString m_caption;
    int m_endResult = 0;
    int m_startMode = 0;
    bool m_takesKeys = false; // the dialog manager's keys pass the wizard first
};
