// What the log-on area makes of the kernel's notices beyond the connection's
// status: a contact coming online or authorizing the user, the service's
// figures of the user's server, the own number taken as caller id after a
// log-on, and the update offered when the service refuses the version.
#include "mainwnd/LogonArea.h"

#include <cstring>
#include <string>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/HtmlMarkup.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactDispatch.h"
#include "kernel/ContactRecord.h"
#include "kernel/MessageTypes.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/PopupSkin.h"
#include "skin/SkinDialog.h"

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
constexpr int32_t kMobileKind = 3;
// a user who has logged on this often and never named himself is shown his profile
constexpr int kLogonsBeforeProfileOffer = 3;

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

void CLogonArea::OnContactPresence(const TStatusChange& change)
{
    if (!m_kernel.Started())
        return;
    const CMainSettings& settings = m_site.Settings();
    int type = change.contactType;
    CTaskbarWnd::TNewPopup popup;
    CTaskbarWnd::TButton callBack;
    if (change.oldStatus == kStatusNotAuthorized && settings.authorizesMe != 0) {
        popup.text = NoticeText(kTextAuthorizedYou, change.userName);
    } else if (!change.silent && change.newStatus == kStatusOnline && IsOfflineStatus(change.oldStatus) &&
               settings.comesOnline != 0 && m_kernel.OfflineTimeElapsed(change.userName, type)) {
        // a contact back after a short break is not news
        CString name;
        int nameType = change.contactType;
        if (!m_kernel.DisplayName(change.userName, nameType, name) || name.IsEmpty())
            name = change.userName;
        popup.text = NoticeText(kTextIsOnline, name);
        callBack.identifier = 2;
        std::strcpy(callBack.caption, "C");
        callBack.bitmap = CPopupSkin::Program().Button(CPopupSkin::kCall);
        callBack.data = change.userName;
        popup.ownerWindow = m_site.Window().m_hWnd;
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
        m_kernel.MarkWentOffline(change.userName, type);
    }
}

void CLogonArea::TakeServerStatistics(const CVoipSignalingMessageV2* answer)
{
    if (!answer || !answer->IsPresent(EIe::ResultV1) || answer->m_ResultV1.code != 1)
        return;
    m_serverStatsPresent = answer->IsPresent(EIe::UserServerStatsV1);
    m_serverStats = answer->m_UserServerStatsV1;
    if (m_links.statusBarText)
        m_links.statusBarText(nullptr);
}

void CLogonArea::AfterLogon()
{
    if (m_kernel.Started())
        m_kernel.SetConnectionSpeed(m_site.Settings().speed);
    AdoptOwnCallerId();
    OfferOwnProfile();
}

void CLogonArea::KeepRegisteredNumber(const CVoipSignalingMessageV2& answer)
{
    if (answer.m_Header.messageType != kMsgRegisterAnswer || !answer.IsPresent(EIe::UserInfoV2))
        return;
    // the first number whatever its kind, a later one only as a mobile; the last one counts
    const IEUserInfoV2& info = answer.m_UserInfoV2;
    CString own;
    for (int i = 0; i < 5; ++i)
        if (!info.numbers[i].IsEmpty() && (i == 0 || info.numberKinds[i] == kMobileKind))
            own = info.numbers[i];
    if (own.IsEmpty())
        return;
    m_site.Profile().WriteText("Click2Call\\" + m_site.Settings().userName, "Cli", own);
    if (m_links.refillOwnNumbers)
        m_links.refillOwnNumbers();
}

void CLogonArea::OfferOwnProfile()
{
    if (!m_links.ownProfile || !m_links.editProfile)
        return;
    CMainProfile& profile = m_site.Profile();
    if (profile.GetInt("Stats", "LogonOk", 0) <= kLogonsBeforeProfileOffer ||
        profile.GetInt("Settings", "ProfileDialogShowAtLeastOnce", 0) != 0 ||
        !m_links.ownProfile().m_displayName.IsEmpty())
        return;
    m_links.editProfile();
}

void CLogonArea::AdoptOwnCallerId()
{
    // a user who has logged on, never opened his profile and chose no caller
    // id calls with the number the service gave him rather than with none
    if (!m_links.ownProfile)
        return;
    const CContactRecord& ownProfile = m_links.ownProfile();
    const CString own = ownProfile.m_voipInNumber;
    CMainProfile& profile = m_site.Profile();
    if (own.IsEmpty() || profile.GetInt("Stats", "LogonOk", 0) < 1 ||
        profile.GetInt("Settings", "ProfileDialogShowAtLeastOnce", 0) != 0 || !m_links.allowCustomCallerId ||
        !m_links.allowCustomCallerId())
        return;
    const CString chosen = m_kernel.CallerIdForCalls();
    if (!chosen.IsEmpty() && chosen != LoadTranslatedText(kTextPresentationRestricted))
        return;
    m_kernel.KeepCallerIdForCalls(own);
    CContactRecord shown;
    shown.CopyFrom(ownProfile);
    shown.m_userInfoFlag = false;
    m_kernel.UpdateProfile(shown);
}

void CLogonArea::UpdateTitle()
{
    static const CContactRecord kNoRecord;
    const CContactRecord& ownProfile = m_links.ownProfile ? m_links.ownProfile() : kNoRecord;
    // a log-on answer without the user's own information still names him
    const CString user = ownProfile.m_userName.IsEmpty() ? m_site.Settings().userName : ownProfile.m_userName;
    CString caption;
    caption.Format("%s - %s", GetProductName().GetString(), user.GetString());
    const CString restricted = LoadTranslatedText(kTextPresentationRestricted);
    CString callerId = m_kernel.CallerIdForCalls();
    // a caller id that is no longer the user's own is not what the calls present
    if (!ownProfile.HasNumber(callerId))
        callerId = callerId == restricted ? CString() : ownProfile.m_voipInNumber;
    if (!callerId.IsEmpty() && callerId != restricted)
        caption.AppendFormat(callerId[0] == '+' ? " (%s)" : " (+%s)", callerId.GetString());
    CSkinDialog& window = m_site.Window();
    CString current;
    window.GetWindowText(current);
    if (caption != current)
        window.SetWindowText(caption);
}

void CLogonArea::OfferVersionUpdate(const CString& text)
{
    MessageBoxParams params;
    CString buttons;
    buttons.Format("%s\n%s", LoadTranslatedText(kTextUpdateNow).GetString(),
                   LoadTranslatedText(kTextClose).GetString());
    std::strncpy(params.customButtons, buttons, sizeof(params.customButtons) - 1);
    CSkinDialog& window = m_site.Window();
    const int answer = ShowMessageBoxMemory(window.m_hWnd, "", text, "", MB_ICONINFORMATION, &params);
    if ((answer & 0xFFFF) != kIdCustom1 || !window.m_hWnd || !m_links.startVersionCheck)
        return;
    m_links.startVersionCheck(m_kernel.Started() ? m_kernel.UserName() : m_site.Settings().userName);
}
