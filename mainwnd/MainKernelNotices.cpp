// What the window makes of the kernel's notices beyond the connection's
// status: a contact coming online or authorizing the user, the service's
// figures of the user's server, the own number taken as caller id after a
// log-on, and the update offered when the service refuses the version.
#include "mainwnd/TalvaneDlg.h"

#include <cstring>
#include <string>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/HtmlMarkup.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactDispatch.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"
#include "mainwnd/UpdatesArea.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/PopupSkin.h"

using namespace main_ids;

namespace {

enum : unsigned
{
    kTextAuthorizedYou = 810,
    kTextIsOnline = 811,
    kTextUpdateNow = 161,
    kTextClose = 163,
    kTextPresentationRestricted = 885,
};

constexpr int kStatusOffline = 2;
constexpr int kStatusOnline = 3;
constexpr int kStatusAppearOffline = 7;
constexpr int kStatusNotAuthorized = 100;

bool IsOfflineStatus(int status)
{
    return status == kStatusOffline || status == kStatusAppearOffline;
}

// A contact's name comes from the service: the pop-up shows it as written.
CString NoticeText(unsigned textId, const CString& name)
{
    CString text;
    text.Format(LoadTranslatedText(textId), EscapeHtmlText(std::string_view(name.GetString())).c_str());
    return text;
}

} // namespace

void CTalvaneDlg::OnContactPresence(const TStatusChange& change)
{
    CKernel& kernel = CKernel::GetInstance();
    if (!kernel.IsStarted())
        return;
    CContactList& contacts = kernel.GetContactList();
    int type = change.contactType;
    CTaskbarWnd::TNewPopup popup;
    CTaskbarWnd::TButton callBack;
    if (change.oldStatus == kStatusNotAuthorized && m_settings.authorizesMe != 0) {
        popup.text = NoticeText(kTextAuthorizedYou, change.userName);
    } else if (!change.silent && change.newStatus == kStatusOnline && IsOfflineStatus(change.oldStatus) &&
               m_settings.comesOnline != 0 && contacts.IsOfflineTimeElapsed(change.userName, type)) {
        // a contact back after a short break is not news
        CString name;
        int nameType = change.contactType;
        if (!contacts.GetDisplayName(change.userName, nameType, name) || name.IsEmpty())
            name = change.userName;
        popup.text = NoticeText(kTextIsOnline, name);
        callBack.identifier = 2;
        std::strcpy(callBack.caption, "C");
        callBack.bitmap = CPopupSkin::Program().Button(CPopupSkin::kCall);
        callBack.data = change.userName;
        popup.ownerWindow = m_hWnd;
        popup.ownerMessage = kTaskbarButtonMessage;
        popup.buttonCount = 1;
        popup.buttons = &callBack;
    }
    if (!popup.text.IsEmpty()) {
        if (m_presenceNoticeWatch)
            m_presenceNoticeWatch(popup);
        CTaskbarWnd::ShowNew(popup);
    }
    if (IsOfflineStatus(change.newStatus)) {
        type = change.contactType;
        contacts.MarkWentOffline(change.userName, type);
    }
}

void CTalvaneDlg::TakeServerStatistics(const CVoipSignalingMessageV2* answer)
{
    if (!answer || !answer->IsPresent(EIe::ResultV1) || answer->m_ResultV1.code != 1)
        return;
    m_serverStatsPresent = answer->IsPresent(EIe::UserServerStatsV1);
    m_serverStats = answer->m_UserServerStatsV1;
    m_tray->SetStatusBarText(nullptr);
}

void CTalvaneDlg::AfterLogon()
{
    CKernel& kernel = CKernel::GetInstance();
    if (kernel.IsStarted())
        kernel.SetConnectionSpeed(m_settings.speed);
    AdoptOwnCallerId();
}

void CTalvaneDlg::AdoptOwnCallerId()
{
    // a user who has logged on, never opened his profile and chose no caller
    // id calls with the number the service gave him rather than with none
    CKernel& kernel = CKernel::GetInstance();
    const CString own = m_ownProfile.m_voipInNumber;
    if (own.IsEmpty() || m_profile.GetInt("Stats", "LogonOk", 0) < 1 ||
        m_profile.GetInt("Settings", "ProfileDialogShowAtLeastOnce", 0) != 0 ||
        !ContactsWebConfig().allowCustomCallerId)
        return;
    CUserSettings& settings = kernel.GetUserSettings();
    const CString chosen = settings.GetCallerIdForCalls();
    if (!chosen.IsEmpty() && chosen != LoadTranslatedText(kTextPresentationRestricted))
        return;
    settings.SetCallerIdForCalls(own);
    settings.Save();
    CContactRecord shown;
    shown.CopyFrom(m_ownProfile);
    shown.m_userInfoFlag = false;
    kernel.UpdateProfile(shown);
}

void CTalvaneDlg::UpdateTitle()
{
    // a log-on answer without the user's own information still names him
    const CString user = m_ownProfile.m_userName.IsEmpty() ? m_settings.userName : m_ownProfile.m_userName;
    CString caption;
    caption.Format("%s - %s", GetProductName().GetString(), user.GetString());
    const CString restricted = LoadTranslatedText(kTextPresentationRestricted);
    CString callerId = CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    // a caller id that is no longer the user's own is not what the calls present
    if (!m_ownProfile.HasNumber(callerId))
        callerId = callerId == restricted ? CString() : m_ownProfile.m_voipInNumber;
    if (!callerId.IsEmpty() && callerId != restricted)
        caption.AppendFormat(callerId[0] == '+' ? " (%s)" : " (+%s)", callerId.GetString());
    CString current;
    GetWindowText(current);
    if (caption != current)
        SetWindowText(caption);
}

void CTalvaneDlg::OfferVersionUpdate(const CString& text)
{
    MessageBoxParams params;
    CString buttons;
    buttons.Format("%s\n%s", LoadTranslatedText(kTextUpdateNow).GetString(),
                   LoadTranslatedText(kTextClose).GetString());
    std::strncpy(params.customButtons, buttons, sizeof(params.customButtons) - 1);
    const int answer = ShowMessageBoxMemory(m_hWnd, "", text, "", MB_ICONINFORMATION, &params);
    if ((answer & 0xFFFF) != kIdCustom1 || !m_hWnd)
        return;
    CKernel& kernel = CKernel::GetInstance();
    m_updates->StartVersionCheck(kernel.IsStarted() ? kernel.GetUserName() : m_settings.userName);
}
