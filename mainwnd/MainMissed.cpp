// The main window's notices of what happened while the user was away: the
// calls missed (counted per user, told near the tray at log-on and after each
// notice of the service) and the texts other users left (kept in the history,
// the newest told near the tray).
#include "mainwnd/TalvaneDlg.h"
#include "skin/PopupSkin.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "calls/CallRecord.h"
#include "controls/HtmlMarkup.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "kernel/QueuedMessage.h"
#include "panes/ChildDlgHistory.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace main_ids;

namespace {

// kinds of the service's queued notices
constexpr int32_t kQueuedText = 1;
constexpr int32_t kQueuedMissedCall = 6;

// The pop-ups show markup, so characters such as < in a user's text have to be escaped before they
// get there.
CString Escaped(const CString& text)
{
    return CString(EscapeHtmlText(std::string_view(text.GetString())).c_str());
}

// The service writes line breaks of offline texts as "<BR>" in any case.
CString WithLineBreaks(CString text)
{
    // "a<br>b" is found at 1 and becomes an a, the line break and a b; the search goes on at 3,
    // behind the inserted characters. Any other < is stepped over by one, so the loop always moves
    // ahead.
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

CString CTalvaneDlg::MissedCallsSection()
{
    // a key path that ends in its separator is not read back reliably
    const CString user = CKernel::GetInstance().GetCurrentUserName();
    return user.IsEmpty() ? CString("CallHistory") : "CallHistory\\" + user;
}

bool CTalvaneDlg::NoticeVisible(const std::unique_ptr<CTaskbarWnd>& notice) const
{
    // A notice object is kept after its window is hidden, so its existence alone says nothing.
    return notice && notice->m_hWnd && notice->IsWindowVisible();
}

void CTalvaneDlg::ShowMissedCallsNotice(int missed)
{
    if (missed <= 0 || !m_hWnd)
        return;
    // the newest text stays in front; the count waits for it
    if (NoticeVisible(m_historyNotice)) {
        m_bMessagePending = true;
        return;
    }
    // Made at the first need and then reused. A failed creation drops the object, so the next
    // notice tries again.
    if (!m_missedCallNotice) {
        m_missedCallNotice = std::make_unique<CTaskbarWnd>();
        if (!m_missedCallNotice->Create(this)) {
            m_missedCallNotice.reset();
            return;
        }
    }
    CString title;
    // A single call has a text of its own; larger numbers are put into a format.
    if (missed == 1)
        title = LoadTranslatedText(768);
    else
        title.Format(LoadTranslatedText(451), missed);
    m_missedCallNotice->Show(title, LoadTranslatedText(457));
}

void CTalvaneDlg::ShowOfflineText(const CString& sender, const CString& text)
{
    if (!m_hWnd)
        return;
    if (!m_historyNotice) {
        m_historyNotice = std::make_unique<CTaskbarWnd>();
        if (!m_historyNotice->Create(this)) {
            m_historyNotice.reset();
            return;
        }
        // Done once, at creation. Through this object the pop-up reports back which entry was
        // read.
        m_historyNotice->SetParentServices(&m_historyNoticeParent);
    }
    // both are the sender's own words: plain text in the pop-up
    m_historyNotice->Show(Escaped(sender), Escaped(text));
}

void CTalvaneDlg::OnQueuedNotice(const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::QueuedMessageV2))
        return;
    const IEQueuedMessageV2& notice = message.m_QueuedMessageV2;
    if (notice.kind == kQueuedText && !notice.text.IsEmpty()) {
        auto text = std::make_unique<CQueuedMessage>();
        text->m_time = int64_t(std::time(nullptr));
        text->m_sender = notice.sender;
        text->m_message = WithLineBreaks(notice.text);
        // The pane takes over the message, hence the release. Without a pane the text is freed at
        // the end of the block.
        if (m_historyPane)
            m_historyPane->AddQueuedMessage(text.release());
        // A notice already on the screen is not replaced. What is shown comes from the history
        // store and not from this message, so the text has to be added first.
        if (!NoticeVisible(m_historyNotice) && !NoticeVisible(m_missedCallNotice))
            ShowNewestHistoryEntry();
    } else if (notice.kind == kQueuedMissedCall) {
        TCallFields fields;
        SetMissedCall(fields, notice.sender, notice.time);
        if (m_historyPane)
            m_historyPane->AddEntry(new CHistoryCall(fields));
        const CString section = MissedCallsSection();
        // The count is kept in the profile and grows with each notice, until it is set back to 0.
        m_profile.WriteInt(section, "Missed Calls", m_profile.GetInt(section, "Missed Calls", 0) + 1);
        // Only the latest caller is remembered. That is enough, as MissedTimer names a caller only
        // when the count is exactly 1.
        m_missedOfflineNumber = notice.sender;
        m_missedOfflineText.Format(LoadTranslatedText(307), notice.sender.GetString());
        m_missedOfflineText += "\r\n\r\n" + LoadTranslatedText(310);
        // a burst of notices at log-on gives one pop-up, after the last
        if (m_hWnd) {
            // Each notice starts the five seconds anew: notices at 0, 2 and 4 seconds lead to one
            // pop-up at 9.
            KillTimer(kTimerMissedOffline);
            SetTimer(kTimerMissedOffline, 5000, nullptr);
        }
    }
}

void CTalvaneDlg::ShowNewestHistoryEntry()
{
    int32_t id = -1;
    const CQueuedMessage* text = CKernel::GetInstance().GetHistoryStore().FindUnreadMessage(id);
    if (!text)
        return;
    // Remembered for HideHistoryNoticeFor and for the pop-up's parent, which act on this entry
    // later. With no unread text the old value stays.
    m_shownHistoryEntry = id;
    ShowOfflineText(text->m_sender, text->m_message);
}

void CTalvaneDlg::HideHistoryNoticeFor(int32_t entryId)
{
    // Another entry's change must not take away the text the user is reading.
    if (entryId == m_shownHistoryEntry && NoticeVisible(m_historyNotice))
        m_historyNotice->Hide();
}

void CTalvaneDlg::CHistoryNoticeParent::MarkLastShownMessageRead()
{
    // A negative id stands for no entry shown yet.
    if (m_window.m_shownHistoryEntry >= 0)
        CKernel::GetInstance().GetHistoryStore().MarkMessageRead(&m_window.m_shownHistoryEntry);
}

void CTalvaneDlg::CHistoryNoticeParent::UpdateLastShownHistoryEntry()
{
    if (m_window.m_historyPane && m_window.m_shownHistoryEntry >= 0)
        m_window.m_historyPane->UpdateEntry(m_window.m_shownHistoryEntry);
}

// False for a foreign timer, so that the caller can offer it elsewhere.
bool CTalvaneDlg::MissedTimer(UINT_PTR id)
{
    if (id != kTimerMissedOffline)
        return false;
    // Windows timers repeat until they are killed; this one is meant to fire once.
    KillTimer(id);
    // While either notice is up nothing is told now, and the count stays in the profile.
    if (!NoticeVisible(m_historyNotice) && !NoticeVisible(m_missedCallNotice)) {
        const CString section = MissedCallsSection();
        const int missed = m_profile.GetInt(section, "Missed Calls", 0);
        if (missed == 1) {
            // The one call is about to be told in full, so it must not be counted again with the
            // next. A larger count is left as it is here.
            m_profile.WriteInt(section, "Missed Calls", 0);
            CTaskbarWnd::TButton callBack;
            callBack.identifier = 3;
            std::strcpy(callBack.caption, "C");
            callBack.bitmap = CPopupSkin::Program().Button(CPopupSkin::kCall);
            callBack.value = 0;
            // The button carries the number to call back, and its press comes to this window as
            // kTaskbarButtonMessage.
            callBack.data = m_missedOfflineNumber;
            CTaskbarWnd::TNewPopup popup;
            popup.ownerWindow = m_hWnd;
            popup.ownerMessage = kTaskbarButtonMessage;
            popup.buttonCount = 1;
            popup.buttons = &callBack;
            popup.text = Escaped(m_missedOfflineText);
            popup.autoHide = true;
            CTaskbarWnd::ShowNew(popup);
        } else if (missed > 1) {
            ShowMissedCallsNotice(missed);
        }
    }
    // Cleared whether or not a pop-up was shown, so the next burst starts without an old caller.
    m_missedOfflineNumber.Empty();
    m_missedOfflineText.Empty();
    return true;
}
