// The main window's own record of the log-on and the profile answers, and
// small helpers of the window.
#include "mainwnd/TalvaneDlg.h"

#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgSms.h"
#include "skin/SkinButton.h"
#include "signalling/VoipSignalingMessageV2.h"

void CTalvaneDlg::TakeOwnProfile(const CVoipSignalingMessageV2& message, bool logon)
{
    if (logon)
        m_ownProfile.Reset();
    if (message.IsPresent(EIe::UserInfoV2))
        CContactRecord::FromMessage(message, &m_ownProfile);
    if (logon)
        m_ownProfile.m_contactType = 1;
    // the service's forwarding goes back with every profile the user changes
    if (message.IsPresent(EIe::ForwardInfoV1))
        m_ownProfile.SetForwarding(&message.m_ForwardInfoV1);
    // one flag for each of the five own numbers: the service verified it
    if (message.IsPresent(EIe::VerificationInfoV1)) {
        const IEVerificationInfoV1& marks = message.m_VerificationInfoV1;
        const bool verified[] = {marks.flag1, marks.flag2, marks.flag3, marks.flag4, marks.flag5};
        for (int i = 0; i < CContactRecord::kNumbers; ++i)
            m_ownProfile.m_verified[i] = verified[i];
    }
    ShareOwnProfile();
    // the log-on's own numbers reach the panes as they hear of the log-on
    if (!logon)
        RefillOwnNumbers();
}

void CTalvaneDlg::ShareOwnProfile()
{
    // the panes ask about the same record (the SMS pane's verified caller
    // ID), and the outside programs choose the SMS originator among its
    // verified mobile numbers
    if (CMainPaneHosts* hosts = PaneHosts())
        hosts->Own().CopyFrom(m_ownProfile);
    m_apiArea->SetOwnRecord(m_ownProfile);
}

void CTalvaneDlg::RefillOwnNumbers()
{
    if (!SystemLoggedOn())
        return;
    if (CChildDlgDirectCall* direct = DirectCallPane(); direct && direct->m_hWnd)
        direct->FillCallerIdCombo();
    if (CChildDlgSms* sms = SmsPane(); sms && sms->m_hWnd)
        sms->FillCallerIds();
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

void CTalvaneDlg::ShowActiveCallsTab()
{
    if (!m_activeCallsAutoHide)
        return;
    if (CWnd* tab = GetSkinControl("show.activecalls"))
        tab->ShowWindow(SW_SHOW);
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
