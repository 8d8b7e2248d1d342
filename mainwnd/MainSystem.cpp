// The main window's account commands (presence, password, log-on), the account's figures of the
// kernel's events, and small helpers of the window.
#include "mainwnd/TalvaneDlg.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "app/UsageReport.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlDraw.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/UserFiles.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SystemRules.h"
#include "panes/StartPageRules.h"
#include "skin/SkinButton.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

using namespace main_ids;

namespace {

bool IsSystemStatusCommand(UINT id)
{
    return id >= ID_STATUS_ONLINE && id <= ID_STATUS_APPEAR_OFFLINE;
}

} // namespace

bool CTalvaneDlg::AccountCommand(UINT id, UINT notify)
{
    if (notify != 0)
        return false;
    if (IsSystemStatusCommand(id)) {
        OnChangeStatus(id);
        return true;
    }
    switch (id) {
    case ID_MAIN_LOGON:
        OnLogon();
        return true;
    case ID_MAIN_LOGOFF:
        OnLogoff();
        return true;
    case IDM_FILE_PROFILE:
    case IDC_MAIN_PROFILE:
        m_profileEditor->Edit();
        return true;
    case IDM_FILE_CHANGE_PASSWORD:
        OnChangePassword();
        return true;
    case IDM_FILE_LOGON_OTHER:
        OnLogonAsAnotherUser();
        return true;
    case IDM_FILE_LOGON_NEW:
        OnLogonAsNewUser();
        return true;
    case IDM_HELP_GETTING_STARTED:
        RunGettingStarted(0);
        return true;
    case ID_MAIN_ACCOUNT_PAGE:
        RequestAccountPage();
        return true;
    case IDM_HELP_VERIFICATION_CODE:
        PostMessage(kVerificationRequestMessage, 4, 3);
        return true;
    case IDC_MAIN_BUY:
        if (m_systemHooks.openBuyPage)
            m_systemHooks.openBuyPage();
        return true;
    default:
        return false;
    }
}

void CTalvaneDlg::AccountFiguresKernelEvent(const CKernelEventPayload& event)
{
    const CVoipSignalingMessageV2* message = event.Message();
    switch (event.Code()) {
    case KernelEvent::LoggedOn: { // the reply carries the account's figures
        // a verification relay of an earlier log-on waits for nothing now
        m_verificationTransaction = 0;
        m_verificationDone = false;
        m_verificationText.Empty();
        m_verificationWaiting = nullptr;
        CString user = m_settings.userName;
        if (message && message->IsPresent(EIe::UserInfoV2) && !message->m_UserInfoV2.userName.IsEmpty())
            user = message->m_UserInfoV2.userName;
        if (message)
            TakeOwnProfile(*message, true);
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        ShowBanner(user, &language, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(user);
        if (message && message->IsPresent(EIe::BalanceV4))
            UpdateBalanceDisplay(message);
        break;
    }
    case KernelEvent::OwnProfile:
        if (message)
            TakeOwnProfile(*message, false);
        UpdateTitle();
        break;
    case KernelEvent::CallRefused:
        OnCallRefused(message);
        break;
    case KernelEvent::LoggedOff:
        m_ownProfile.Reset();
        m_freeDaysShown = m_voucherShown = m_balanceShown = m_bonusShown = false;
        UpdateBalanceDisplay(nullptr);
        ShowBanner(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        UpdateAddCreditsLink(nullptr);
        break;
    case KernelEvent::Balance:
        UpdateBalanceDisplay(message);
        break;
    default:
        break;
    }
}

void CTalvaneDlg::TakeOwnProfile(const CVoipSignalingMessageV2& message, bool logon)
{
    if (logon)
        m_ownProfile.Reset();
    if (message.IsPresent(EIe::UserInfoV2))
        CContactRecord::FromMessage(message, &m_ownProfile);
    if (logon)
        m_ownProfile.m_contactType = 1;
    // one flag for each of the five own numbers: the service verified it
    if (message.IsPresent(EIe::VerificationInfoV1)) {
        const IEVerificationInfoV1& marks = message.m_VerificationInfoV1;
        const bool verified[] = {marks.flag1, marks.flag2, marks.flag3, marks.flag4, marks.flag5};
        for (int i = 0; i < CContactRecord::kNumbers; ++i)
            m_ownProfile.m_verified[i] = verified[i];
    }
}

bool CTalvaneDlg::SystemLoggedOn()
{
    if (m_systemHooks.isLoggedOn)
        return m_systemHooks.isLoggedOn();
    // a window without a kernel follows the log-on it was shown
    CKernel& kernel = CKernel::GetInstance();
    return kernel.IsStarted() ? kernel.IsLoggedOn() : IsOnline();
}

// --- presence and password commands

void CTalvaneDlg::OnChangeStatus(UINT id)
{
    auto apiStatus = [this](int status) {
        if (m_systemHooks.apiUserStatus)
            m_systemHooks.apiUserStatus(status);
    };
    auto request = [this](int status) {
        if (m_requestPresence)
            m_requestPresence(status);
    };
    switch (id) {
    case ID_STATUS_ONLINE:
        if (SystemLoggedOn()) {
            request(3);
            SetTimer(kTimerAutoAway, 1000, nullptr);
        } else {
            OnLogon();
        }
        apiStatus(3);
        return;
    case ID_STATUS_CANCEL_LOGON:
    case ID_STATUS_OFFLINE:
        OnLogoff();
        KillTimer(kTimerAutoAway);
        apiStatus(2);
        return;
    default: {
        const int status = int(id - ID_STATUS_AWAY) + 4;
        // a presence means nothing to a client that is not logged on
        if (SystemLoggedOn())
            request(status);
        KillTimer(kTimerAutoAway);
        apiStatus(status);
        return;
    }
    }
}

void CTalvaneDlg::OnChangePassword()
{
    if (!SystemLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    for (;;) {
        CString entered;
        bool confirmed = false;
        if (m_systemHooks.changePassword) {
            confirmed = m_systemHooks.changePassword(entered);
        } else {
            CKernelAccountLink kernel(CKernel::GetInstance(), nullptr);
            CMainAccountShell shell;
            CMainAccountOwner owner(*this);
            CChangePasswordDlg dialog(this, TAccountLinks{&kernel, &shell, &owner});
            confirmed = dialog.DoModal() == IDOK;
            entered = dialog.m_newPassword;
            SecureZeroMemory(dialog.m_newPassword.GetBuffer(), dialog.m_newPassword.GetLength());
            dialog.m_newPassword.ReleaseBuffer(0);
        }
        if (!confirmed)
            return;
        EncipherPasswordForStorage(entered);
        CString held;
        const bool readable = m_password.DecipherTo(held) && !held.IsEmpty();
        SecureZeroMemory(held.GetBuffer(), held.GetLength());
        held.ReleaseBuffer(0);
        if (readable) {
            SaveSettings();
            return;
        }
        AppMessageBox(m_hWnd, LoadTranslatedText(441), nullptr, MB_ICONINFORMATION);
    }
}

// --- further commands and helpers

void CTalvaneDlg::ToggleWindowSize()
{
    auto* button = dynamic_cast<CSkinButton2*>(GetSkinControl("button.size"));
    CRect window;
    GetWindowRect(&window);
    const bool pressed = button && button->IsPressed();
    const int width = pressed ? m_smallWidth : m_largeWidth;
    const int height = pressed ? m_smallHeight : m_largeHeight;
    if (button)
        button->SetPressed(!pressed && !m_sizeAutoHide);
    // -1 keeps what the window has
    SetWindowPos(nullptr, 0, 0, width == -1 ? window.Width() : width, height == -1 ? window.Height() : height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutSkinControls();
}

void CTalvaneDlg::HideActiveCallsTab()
{
    if (!m_activeCallsAutoHide)
        return;
    if (CWnd* tab = GetSkinControl("show.activecalls"))
        tab->ShowWindow(SW_HIDE);
    if (m_currentViewTab == IDC_MAIN_SHOW_ACTIVECALLS)
        SelectViewTab(IDC_MAIN_SHOW_START);
}

void EndChildDialog(CDialog* dialog)
{
    if (dialog && dialog->m_hWnd && ::IsWindow(dialog->m_hWnd))
        dialog->EndDialog(IDCANCEL);
}
