// The main window's answers to the end of the Windows session and to the power messages.
#include "mainwnd/TalvaneDlg.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlDraw.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/FileVersionST.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SystemRules.h"
#include "mainwnd/VersionNote.h"
#include "panes/StartPageRules.h"
#include "skin/SkinButton.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

namespace {

// The longest the end of the Windows session waits for the ordered shut-down:
// the system ends the process soon after the answer.
constexpr DWORD kSessionEndWaitMs = 4000;

// A kernel that has not started counts as having no calls, so callers need no check of their own.
int KernelActiveCalls()
{
    CKernel& kernel = CKernel::GetInstance();
    return kernel.IsStarted() ? kernel.GetActiveCalls(nullptr) : 0;
}

} // namespace

// --- the note of a special build (the suspend question asks the same of the program)

CVersionNote::CVersionNote(CWnd* window, const CString& specialBuild)
    : m_specialBuild(specialBuild), m_dialog(window, *this)
{
}

CVersionNote::~CVersionNote()
{
    // The dialog was given a reference to this object, so its window has to go before the object
    // does.
    if (m_dialog.m_hWnd)
        m_dialog.DestroyWindow();
}

std::unique_ptr<CVersionNote> CVersionNote::Make(CWnd* window, const CString& specialBuild)
{
    // A null result is the normal case: no special build, or a note that is not wanted.
    if (specialBuild.IsEmpty() || !CTestVersionDlg::IsWanted(specialBuild))
        return nullptr;
    std::unique_ptr<CVersionNote> note(new CVersionNote(window, specialBuild));
    // If the window cannot be created, the unique_ptr deletes the half-made note on the way out.
    if (!note->m_dialog.Create(IDD_TEST_VERSION, window))
        return nullptr;
    return note;
}

CString CVersionNote::LoadText(UINT id)
{
    return LoadTranslatedText(id);
}

CString CVersionNote::ProductName()
{
    return GetProductName();
}

int CVersionNote::GetActiveCalls()
{
    return KernelActiveCalls();
}

CString CVersionNote::ProductVersionText()
{
    return CFileVersionST::GetInstance().GetProductVersionText();
}

void CTalvaneDlg::MakeVersionNote()
{
    const CString special = m_systemHooks.specialBuild ? m_systemHooks.specialBuild()
                                                       : CFileVersionST::GetInstance().GetSpecialBuildText();
    // An existing note is kept. After a null result the next call tries again.
    if (!m_versionNote)
        m_versionNote = CVersionNote::Make(this, special);
}

CTestVersionDlg* CTalvaneDlg::VersionNote()
{
    // The pointer belongs to m_versionNote and is null as long as there is no note.
    return m_versionNote ? &m_versionNote->Dialog() : nullptr;
}

// --- the end of the Windows session and power

BOOL CTalvaneDlg::OnQueryEndSession()
{
    // the session may end also during a call: the system asks once
    const BOOL answer = BOOL(CSkinDialog::WindowProc(WM_QUERYENDSESSION, 0, 0));
    CString line;
    line.Format("OnQueryEndSession (%s)", answer ? "TRUE" : "FALSE");
    SystemTrace(line);
    return answer;
}

void CTalvaneDlg::OnEndSession(BOOL ending)
{
    CSkinDialog::WindowProc(WM_ENDSESSION, WPARAM(ending), 0);
    CString line;
    line.Format("OnEndSession (%s)", ending ? "TRUE" : "FALSE");
    SystemTrace(line);
    // The session goes on after all, for instance because another program refused, so nothing is
    // shut down.
    if (!ending)
        return;
    RequestExit(7, "The session for this windows user was ended", false);
    // The process ends soon after this answer: the steps that wait on timers
    // (the log-off, the settings) run here, within a bound.
    const DWORD start = GetTickCount();
    bool quit = false;
    // Steps 1 to 6 are the exit under way; the loop also ends when the window is gone. The
    // unsigned subtraction holds when the tick count wraps: from 0xFFFFFF00 to 0x100 it gives 512
    // ms.
    while (m_hWnd && m_exitStep >= 1 && m_exitStep < 7 && GetTickCount() - start < kSessionEndWaitMs) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Sleeps until a message comes, but 50 ms at most, so the time limit is checked even
            // when the queue stays empty.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        // PeekMessage has taken WM_QUIT out of the queue, so it is remembered here and posted
        // again after the loop; otherwise the program's own loop would not see it.
        if (msg.message == WM_QUIT) {
            quit = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // the loop of the program sees the end it was told of
    if (quit)
        PostQuitMessage(0);
}

LRESULT CTalvaneDlg::OnPower(WPARAM event, LPARAM /*data*/)
{
    SystemTrace("WM_POWER");
    return AnswerOldPowerMessage(event,
                                 m_systemHooks.listedCalls ? m_systemHooks.listedCalls() : ActiveCallCount());
}

LRESULT CTalvaneDlg::OnPowerBroadcast(WPARAM event, LPARAM data)
{
    SystemTrace(FormatPowerTrace(event, data));
    switch (DecidePowerAction(event)) {
    case EPowerAction::AskSuspend: {
        const int calls = m_systemHooks.kernelActiveCalls ? m_systemHooks.kernelActiveCalls()
                          : CKernel::GetInstance().IsStarted()
                              ? CKernel::GetInstance().GetActiveCalls(nullptr)
                              : 0;
        // With no call to lose, the suspend is granted without a question.
        if (calls <= 0)
            return TRUE;
        bool allow = true;
        if (m_systemHooks.allowSuspend) {
            allow = m_systemHooks.allowSuspend();
        } else {
            // Made directly, since Make returns null for an empty build text. It serves the
            // question as the source of texts and of the call count; its own dialog is not
            // created.
            CVersionNote owner(this, CString());
            CSuspendRequestDlg question(this, owner);
            // Only a plain No refuses the suspend; closing the question with Cancel lets it go
            // ahead.
            allow = question.DoModal() != IDNO;
        }
        return allow ? TRUE : BROADCAST_QUERY_DENY;
    }
    case EPowerAction::Logoff:
        if (m_logoff)
            m_logoff(11, "Windows was suspended, either automatic or manual.");
        return TRUE;
    case EPowerAction::Resume: {
        // The balance may be out of date after the pause, so the SMS limit holds until
        // UpdateBalanceDisplay sees a positive credit.
        m_smsLimit = true;
        if (m_systemHooks.applySmsLimit)
            m_systemHooks.applySmsLimit(true);
        const bool pending = m_systemHooks.isLogonPending ? m_systemHooks.isLogonPending()
                                                          : CKernel::GetInstance().IsStarted() &&
                                                                CKernel::GetInstance().IsLogonInProgress();
        // A log-on that is under way or already done must not be started a second time.
        if (pending || SystemLoggedOn())
            return TRUE;
        CString password;
        m_password.DecipherTo(password);
        // Logs on again with the stored name and password; if one of them is empty, the user stays
        // logged off.
        if (!m_settings.userName.IsEmpty() && !password.IsEmpty() && m_logon)
            m_logon(m_settings.userName, password);
        // Clears the readable password from this string's buffer before the string is released,
        // then sets its length to 0.
        SecureZeroMemory(password.GetBuffer(), password.GetLength());
        password.ReleaseBuffer(0);
        return TRUE;
    }
    case EPowerAction::None:
    default:
        return TRUE;
    }
}
