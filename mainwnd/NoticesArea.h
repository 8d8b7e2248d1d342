#pragma once
// CNoticesArea: what the main window tells near the tray of the time the
// user was away: the calls missed (counted per user in the profile, the
// count told at log-on and after each missed call, one pop-up after a burst
// of the service's queued notices) and the texts other users left (kept in
// the history, the first unread one told in the second notice; a click on
// it marks it read and tells the next). Its notices stay in the corner until
// the user clicks them or the area puts them away.
// GUI thread only; the window owns the area, the parent of its notices,
// and hands it the timer it arms (kTimerMissedOffline). A call that could
// not start for someone who may not be at the window (an outside program, a
// chat window) is told in a notice of its own, never in a box that waits.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/TaskbarWnd.h"
#include "framework/String.h"

class CQueuedMessage;
class CSkinDialog;
class CVoipSignalingMessageV2;
class IMainSite;
struct TCallFields;

class CNoticesArea final : private ITaskbarWndParent
{
public:
    // What the area reads and marks in the kernel's user and history.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        virtual CString CurrentUserName() = 0;
        // The history's first unread text, sender and words cut to their
        // heads (HeadOfText); false when every text is read.
        virtual bool FirstUnreadText(int32_t& id, CString& sender, size_t senderChars, CString& text,
                                     size_t textChars) = 0;
        virtual void MarkTextRead(int32_t id) = 0;
    };
    // What the area hands the history pane, where it has one.
    struct TLinks
    {
        std::function<void(std::unique_ptr<CQueuedMessage> text)> keepText;
        std::function<void(const TCallFields& call)> keepMissedCall;
        // an entry's row again (a text read)
        std::function<void(int32_t entryId)> refreshEntry;
        // the call history shown in front (the missed-calls notice clicked)
        std::function<void()> showHistory;
    };

    CNoticesArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CNoticesArea();
    CNoticesArea(const CNoticesArea&) = delete;
    CNoticesArea& operator=(const CNoticesArea&) = delete;

    // The first notice (missed calls) and the second (the newest text);
    // null until first shown.
    CTaskbarWnd* MissedCallNotice() { return m_missedCallNotice.get(); }
    CTaskbarWnd* HistoryNotice() { return m_historyNotice.get(); }
    CTaskbarWnd* ErrorNotice() { return m_errorNotice.get(); }

    // A refused call start near the tray under "Error:"; a notice still shown
    // goes first, so the newest error slides in.
    void ShowCallError(const CString& text);

    // Where the user's missed calls are counted ("CallHistory\<user>").
    CString MissedCallsSection();
    // The incoming calls missed so far ("Missed Calls" there).
    int MissedCalls();
    // An incoming call missed: counted, and the count told.
    void CountMissedCall();

    // The first unread text of the history in the second notice; nothing
    // when every text is read.
    void ShowNewestHistoryEntry() override;
    // The second notice goes when it shows that entry (read elsewhere).
    void HideHistoryNoticeFor(int32_t entryId);
    // The history entry the second notice showed last; -1 before any.
    int32_t ShownHistoryEntry() const { return m_shownHistoryEntry; }

    // The kernel's events: the log-on tells the count; what the notices tell
    // is the user's, who has gone at the log-off.
    void OnLoggedOn();
    void OnLoggedOff();
    // A queued notice of the service: a text left or a call missed while offline.
    void OnQueuedNotice(const CVoipSignalingMessageV2& message);
    bool OnTimer(UINT_PTR id);
    void OnDestroy();

private:
    // ITaskbarWndParent: a click on the second notice
    void MarkLastShownMessageRead() override;
    void UpdateLastShownHistoryEntry() override;

    void ShowMissedCallsNotice(int missed);
    // The left button on the missed-calls notice: the calls are seen.
    void OnMissedCallsNoticeClicked(bool left);
    void ShowOfflineText(const CString& sender, const CString& text);
    void ShowCallBackPopup();
    static std::unique_ptr<CTaskbarWnd> MakeNotice(CSkinDialog& window, bool keepInCorner);
    static bool Visible(const std::unique_ptr<CTaskbarWnd>& notice);

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    std::unique_ptr<CTaskbarWnd> m_missedCallNotice, m_historyNotice, m_errorNotice;
    int32_t m_shownHistoryEntry = -1;
    // the count held back behind a text shown (nothing tells it later yet)
    bool m_countHeldBack = false;
    // the last call missed while offline, told once the burst is over
    CString m_missedOfflineNumber, m_missedOfflineText;
};
