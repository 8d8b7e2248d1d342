#include "mainwnd/NoticesArea.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include "app/ShellServices.h"
#include "calls/CallRecord.h"
#include "controls/HtmlMarkup.h"
#include "kernel/QueuedMessage.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/PopupSkin.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// kinds of the service's queued notices
constexpr int32_t kQueuedText = 1;
constexpr int32_t kQueuedMissedCall = 6;
// a burst of notices at log-on gives one pop-up, this long after the last
constexpr UINT kMissedBurstMs = 5000;
// the call-back button of the one-call pop-up (its click reaches the window)
constexpr int kCallBackButton = 3;
// what the small notice takes of a text: its sender on the top line, a few
// lines of its words below, all the notice shows (more would only cost its
// layout and run into the sender's line)
constexpr size_t kNoticeSenderChars = 32;
constexpr size_t kNoticeTextChars = 120;

CString Escaped(const CString& text)
{
    return CString(EscapeHtmlText(std::string_view(text.GetString())).c_str());
}

// The service writes line breaks of offline texts as "<BR>" in any case.
CString WithLineBreaks(CString text)
{
    for (int at = 0; (at = text.Find('<', at)) >= 0;) {
        if (at + 4 <= text.GetLength() && text.Mid(at, 4).CompareNoCase("<BR>") == 0) {
            text = text.Left(at) + "\r\n" + text.Mid(at + 4);
            at += 2;
        } else {
            ++at;
        }
    }
    return text;
}

} // namespace

CNoticesArea::CNoticesArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
}

CNoticesArea::~CNoticesArea() = default;

CString CNoticesArea::MissedCallsSection()
{
    // a key path that ends in its separator is not read back reliably
    const CString user = m_kernel.CurrentUserName();
    return user.IsEmpty() ? CString("CallHistory") : "CallHistory\\" + user;
}

int CNoticesArea::MissedCalls()
{
    return m_site.Profile().GetInt(MissedCallsSection(), "Missed Calls", 0);
}

void CNoticesArea::CountMissedCall()
{
    const CString section = MissedCallsSection();
    const int missed = m_site.Profile().GetInt(section, "Missed Calls", 0) + 1;
    m_site.Profile().WriteInt(section, "Missed Calls", missed);
    ShowMissedCallsNotice(missed);
}

void CNoticesArea::OnMissedCallsNoticeClicked(bool left)
{
    m_countHeldBack = false;
    if (!left)
        return;
    m_site.Profile().WriteInt(MissedCallsSection(), "Missed Calls", 0);
    if (m_links.showHistory)
        m_links.showHistory();
}

std::unique_ptr<CTaskbarWnd> CNoticesArea::MakeNotice(CSkinDialog& window, bool keepInCorner)
{
    auto notice = std::make_unique<CTaskbarWnd>();
    if (!notice->Create(&window))
        return nullptr;
    // what it tells waits for the user: it stays until clicked or put away,
    // so the counts do not stay stacked where another pop-up pushed them
    notice->DisableAutoHide();
    notice->SetKeepInCorner(keepInCorner);
    return notice;
}

bool CNoticesArea::Visible(const std::unique_ptr<CTaskbarWnd>& notice)
{
    return notice && notice->m_hWnd && notice->IsWindowVisible();
}

void CNoticesArea::ShowMissedCallsNotice(int missed)
{
    CSkinDialog& window = m_site.Window();
    if (missed <= 0 || !window.m_hWnd)
        return;
    // the newest text stays in front; the count waits for it
    if (Visible(m_historyNotice)) {
        m_countHeldBack = true;
        return;
    }
    if (!m_missedCallNotice) {
        m_missedCallNotice = MakeNotice(window, true);
        if (!m_missedCallNotice)
            return;
        m_missedCallNotice->SetBodyClickHandler([this](bool left) { OnMissedCallsNoticeClicked(left); });
        // a text that waited behind the count is told once the count is seen
        m_missedCallNotice->SetParentServices(this);
    }
    CString title;
    if (missed == 1)
        title = LoadTranslatedText(768);
    else
        title.Format(LoadTranslatedText(451), missed);
    m_missedCallNotice->Show(title, LoadTranslatedText(457));
}

void CNoticesArea::ShowOfflineText(const CString& sender, const CString& text)
{
    CSkinDialog& window = m_site.Window();
    if (!window.m_hWnd)
        return;
    if (!m_historyNotice) {
        m_historyNotice = MakeNotice(window, true);
        if (!m_historyNotice)
            return;
        m_historyNotice->SetParentServices(this);
    }
    // both are the sender's own words: plain text in the pop-up
    m_historyNotice->Show(Escaped(sender), Escaped(text));
}

void CNoticesArea::OnQueuedNotice(const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::QueuedMessageV2))
        return;
    const IEQueuedMessageV2& notice = message.m_QueuedMessageV2;
    if (notice.kind == kQueuedText && !notice.text.IsEmpty()) {
        auto text = std::make_unique<CQueuedMessage>();
        text->m_time = int64_t(std::time(nullptr));
        text->m_sender = notice.sender;
        text->m_message = WithLineBreaks(notice.text);
        // what names the text at the service, which sends it until it hears it was kept
        text->m_numbered = true;
        text->m_number = notice.number;
        text->m_sentAt.Format("%u-%u-%u %u:%u:%u", unsigned(notice.time.date.year),
                              unsigned(notice.time.date.month), unsigned(notice.time.date.day),
                              unsigned(notice.time.time.hour), unsigned(notice.time.time.minute),
                              unsigned(notice.time.time.second));
        if (m_links.keepText)
            m_links.keepText(std::move(text));
        if (!Visible(m_historyNotice) && !Visible(m_missedCallNotice))
            ShowNewestHistoryEntry();
    } else if (notice.kind == kQueuedMissedCall) {
        TCallFields fields;
        SetMissedCall(fields, notice.sender, notice.time);
        if (m_links.keepMissedCall)
            m_links.keepMissedCall(fields);
        const CString section = MissedCallsSection();
        CMainProfile& profile = m_site.Profile();
        profile.WriteInt(section, "Missed Calls", profile.GetInt(section, "Missed Calls", 0) + 1);
        m_missedOfflineNumber = notice.sender;
        m_missedOfflineText.Format(LoadTranslatedText(307), notice.sender.GetString());
        m_missedOfflineText += "\r\n\r\n" + LoadTranslatedText(310);
        if (CSkinDialog& window = m_site.Window(); window.m_hWnd) {
            window.KillTimer(kTimerMissedOffline);
            window.SetTimer(kTimerMissedOffline, kMissedBurstMs, nullptr);
        }
    }
}

void CNoticesArea::ShowNewestHistoryEntry()
{
    int32_t id = -1;
    CString sender, text;
    if (!m_kernel.FirstUnreadText(id, sender, kNoticeSenderChars, text, kNoticeTextChars))
        return;
    m_shownHistoryEntry = id;
    ShowOfflineText(sender, text);
}

void CNoticesArea::HideHistoryNoticeFor(int32_t entryId)
{
    if (entryId == m_shownHistoryEntry && Visible(m_historyNotice))
        m_historyNotice->Hide();
}

void CNoticesArea::MarkLastShownMessageRead()
{
    if (m_shownHistoryEntry >= 0)
        m_kernel.MarkTextRead(m_shownHistoryEntry);
}

void CNoticesArea::UpdateLastShownHistoryEntry()
{
    if (m_shownHistoryEntry >= 0 && m_links.refreshEntry)
        m_links.refreshEntry(m_shownHistoryEntry);
}

void CNoticesArea::ShowCallError(const CString& text)
{
    CSkinDialog& window = m_site.Window();
    if (!window.m_hWnd)
        return;
    if (!m_errorNotice) {
        m_errorNotice = MakeNotice(window, false);
        if (!m_errorNotice)
            return;
    }
    m_errorNotice->Hide();
    // the texts may carry a user's name or number: plain text in the pop-up
    m_errorNotice->Show("Error:", Escaped(text));
}

void CNoticesArea::OnLoggedOn()
{
    ShowMissedCallsNotice(MissedCalls());
}

void CNoticesArea::OnLoggedOff()
{
    for (CTaskbarWnd* notice : {m_missedCallNotice.get(), m_historyNotice.get(), m_errorNotice.get()})
        if (notice && notice->m_hWnd)
            notice->Hide();
}

void CNoticesArea::OnDestroy()
{
    for (CTaskbarWnd* notice : {m_missedCallNotice.get(), m_historyNotice.get(), m_errorNotice.get()})
        if (notice && notice->m_hWnd)
            notice->DestroyWindow();
}

void CNoticesArea::ShowCallBackPopup()
{
    CTaskbarWnd::TButton callBack;
    callBack.identifier = kCallBackButton;
    std::strcpy(callBack.caption, "C");
    callBack.bitmap = CPopupSkin::Program().Button(CPopupSkin::kCall);
    callBack.value = 0;
    callBack.data = m_missedOfflineNumber;
    CTaskbarWnd::TNewPopup popup;
    popup.ownerWindow = m_site.Window().m_hWnd;
    popup.ownerMessage = kTaskbarButtonMessage;
    popup.buttonCount = 1;
    popup.buttons = &callBack;
    popup.text = Escaped(m_missedOfflineText);
    popup.autoHide = true;
    CTaskbarWnd::ShowNew(popup);
}

bool CNoticesArea::OnTimer(UINT_PTR id)
{
    if (id != kTimerMissedOffline)
        return false;
    m_site.Window().KillTimer(id);
    if (!Visible(m_historyNotice) && !Visible(m_missedCallNotice)) {
        const CString section = MissedCallsSection();
        CMainProfile& profile = m_site.Profile();
        const int missed = profile.GetInt(section, "Missed Calls", 0);
        if (missed == 1) {
            // the pop-up offers the call back, and so the call is told
            profile.WriteInt(section, "Missed Calls", 0);
            ShowCallBackPopup();
        } else if (missed > 1) {
            ShowMissedCallsNotice(missed);
        }
    }
    m_missedOfflineNumber.Empty();
    m_missedOfflineText.Empty();
    return true;
}
