// What the window tells of the time the user was away, as the kernel's
// events bring it: texts other users left (kept in the history, the newest
// shown near the tray, the sender's words as plain text), calls missed while
// offline (history entries, the per-user counter, one notice after a burst),
// the count of missed calls at log-on, notices that wait for the user's click;
// and a contact sent as a card by SMS through the card dialog.
#include <gtest/gtest.h>

#include "calls/HistoryObjects.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ProductInfo.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "kernel/KernelResolver.h"
#include "kernel/KernelStores.h"
#include "kernel/QueuedMessage.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/MessagesDoubles.h"
#include "mainwnd/tests/TrayPopups.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryMenu.h"
#include "panes/HistoryRowText.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"
#include "kernel/tests/HistoryCount.h"

#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using mainwnd_test::PopupsWithButton;

class MainNotices : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Notices" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        CKernel::GetInstance().GetHistoryStore().Clear(false);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    static CVoipSignalingMessageV2* Queued(int32_t kind, const char* sender, const char* text)
    {
        auto* message = new CVoipSignalingMessageV2;
        message->m_QueuedMessageV2.kind = kind;
        message->m_QueuedMessageV2.sender = sender;
        message->m_QueuedMessageV2.text = text;
        message->m_QueuedMessageV2.number = 77;
        message->m_QueuedMessageV2.time.date = {2026, 12, 13};
        message->m_QueuedMessageV2.time.time.hour = 21;
        message->SetPresent(EIe::QueuedMessageV2);
        return message;
    }
    static void LogOn(CTalvaneDlg& window)
    {
        window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    }
    // A notice once it has slid in to its place, painted whole.
    static std::string CaptureNotice(CTaskbarWnd* notice, const char* name)
    {
        const auto inPlace = [&] {
            RECT r{};
            ::GetWindowRect(notice->m_hWnd, &r);
            return r.top == notice->GetShownRect().top && notice->GetAlpha() == 255;
        };
        if (!testing_gui::PumpUntil(inPlace, 15000))
            return {};
        return testing_gui::CaptureWindow(notice->m_hWnd, name);
    }
    static bool Shown(CTaskbarWnd* notice) { return notice && notice->m_hWnd && notice->IsWindowVisible(); }
    // The entries of the history, in its order.
    static std::vector<int32_t> HistoryIds()
    {
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        std::vector<int32_t> ids;
        int32_t id = 0;
        for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id))
            ids.push_back(id);
        return ids;
    }
    // The missed calls the history holds, by number.
    static std::vector<std::string> MissedInHistory()
    {
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        std::vector<std::string> numbers;
        for (const int32_t id : HistoryIds())
            if (auto* call = dynamic_cast<CHistoryCall*>(store.GetCall(id)); call && call->m_nEndCause == 3)
                numbers.emplace_back(call->m_strNumber.GetString());
        return numbers;
    }
};

// A text left while the user was offline: kept in the history with its line
// breaks, its sender's words shown as they are written (markup included)
// in the second notice; the notice already up keeps its place.
TEST_F(MainNotices, AnOfflineTextIsKeptAndShownAsPlainText)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    LogOn(window);
    window.SendMessage(main_ids::kKernelEventMessage, 24,
                       LPARAM(Queued(1, "carol<b>", "See you at <i>8</i><bR>at the station")));
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    int32_t id = -1;
    CQueuedMessage* kept = store.FindUnreadMessage(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_sender, "carol<b>");
    EXPECT_EQ(kept->m_message, "See you at <i>8</i>\r\nat the station");
    ASSERT_TRUE(Shown(window.Notices().HistoryNotice()));
    const std::string capture = CaptureNotice(window.Notices().HistoryNotice(), "offline_text_notice");

    // an empty text is no message; a second one while the first is shown waits in the history
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "dave", "")));
    EXPECT_EQ(CountHistoryEntries(store, store.GetKind(id)), 1);
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "dave", "later")));
    EXPECT_EQ(CountHistoryEntries(store, store.GetKind(id)), 2);

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/offline_text_notice.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// A text of any length (a service may send one, the history file may hold
// one): the history keeps it whole, the notice tells its head.
TEST_F(MainNotices, ALongTextIsKeptWholeAndToldByItsHead)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    LogOn(window);
    std::string words;
    while (words.size() < (1u << 20))
        words += "Are we still on for lunch tomorrow? ";
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "mallory", words.c_str())));
    int32_t id = -1;
    const CQueuedMessage* kept = CKernel::GetInstance().GetHistoryStore().FindUnreadMessage(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(size_t(kept->m_message.GetLength()), words.size());
    ASSERT_TRUE(Shown(window.Notices().HistoryNotice()));
    const std::string capture = CaptureNotice(window.Notices().HistoryNotice(), "offline_long_text_notice");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/offline_long_text_notice.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// Several texts left: the notice tells the first unread one; a click on it
// marks that one read and tells the next; the history's View of a text the
// notice does not show leaves the notice, the View of the one it shows takes
// it away, and with every text read nothing is told again.
TEST_F(MainNotices, TheNoticeTellsTheUnreadTextsOneAfterAnother)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    LogOn(window);
    // the log-on's reload of the history now, not amid the clicks
    window.SendMessage(WM_TIMER, main_ids::kTimerHistoryReload, 0);
    ASSERT_NE(nullptr, window.PaneHosts()->GetMessageViewer())
        << "View shows the text in the window's viewer";
    for (const char* sender : {"anna", "bob", "carol"})
        window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, sender, "hello")));
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    const std::vector<int32_t> ids = HistoryIds();
    ASSERT_EQ(3u, ids.size());
    const auto read = [&](size_t i) { return store.GetQueuedMessage(ids[i])->m_read; };
    CTaskbarWnd* notice = window.Notices().HistoryNotice();
    ASSERT_TRUE(Shown(notice));
    EXPECT_EQ(ids[0], window.Notices().ShownHistoryEntry());

    ::SendMessageA(notice->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    ::SendMessageA(notice->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_TRUE(read(0));
    EXPECT_FALSE(read(1));
    EXPECT_TRUE(Shown(notice)) << "the next text is told";
    EXPECT_EQ(ids[1], window.Notices().ShownHistoryEntry());

    CChildDlgHistory* pane = window.HistoryPane();
    const auto view = [&](size_t i) {
        CHistoryListCtrl& list = pane->List();
        list.SelectItem(list.FindItemByData(ids[i]), true, false);
        pane->SendMessage(WM_COMMAND, kHistoryCmdView, 0);
    };
    view(2);
    EXPECT_TRUE(read(2));
    EXPECT_TRUE(Shown(notice)) << "it shows another text";
    EXPECT_EQ(ids[1], window.Notices().ShownHistoryEntry());
    view(1);
    EXPECT_TRUE(read(1));
    EXPECT_FALSE(Shown(notice));

    // nothing unread: a reload of the history tells nothing
    window.SendMessage(WM_TIMER, main_ids::kTimerHistoryReload, 0);
    EXPECT_FALSE(Shown(notice));

    // a text told goes with the log-off
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "dave", "bye")));
    ASSERT_TRUE(Shown(notice));
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    EXPECT_FALSE(Shown(notice));
    window.DestroyWindow();
}

// A call that failed links its row to the service's page on failures, with
// the user, the call type, the cause and where the call ended in the address.
TEST_F(MainNotices, AFailedCallsRowLinksToTheErrorPage)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    LogOn(window);
    TCallFields failed;
    failed.m_strNumber = "+441632960999";
    failed.m_nCallType = 2;
    failed.m_nEndCause = 9;
    failed.m_nEndLocation = 2;
    failed.m_startTime = int64_t(std::time(nullptr));
    window.HistoryPane()->AddEntry(new CHistoryCall(failed));
    CHistoryListCtrl& rows = window.HistoryPane()->List();
    const CHistoryListCtrl::TItem* row = rows.GetItem(0);
    ASSERT_NE(nullptr, row);
    const std::string lines =
        std::string(row->subtitle) + "|" + row->line1.GetString() + "|" + row->line2.GetString();
    const std::string page = std::string("<a href=") + GetErrorReportUrl().GetString() + "?username=";
    EXPECT_NE(std::string::npos, lines.find(page)) << lines;
    EXPECT_NE(std::string::npos, lines.find("&calltype=2&cause=9&endlocation=2>")) << lines;
    window.DestroyWindow();
}

// Calls missed while offline arrive as a burst at log-on: each is a missed
// call in the history and raises the counter; one notice follows the last
// (none before): with one missed call a pop-up offering to call back, which
// resets the counter; with more the first notice with the count.
TEST_F(MainNotices, CallsMissedWhileOfflineGiveOneNoticeAfterTheBurst)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    std::vector<std::string> calledBack;
    window.Calls().SetCallMaker([&](HWND, UINT, int32_t) -> CCall* { return nullptr; });
    window.Calls().SetCallErrorReporter(
        [&](const CString& text) { calledBack.emplace_back(text.GetString()); });
    LogOn(window);
    EXPECT_FALSE(Shown(window.Notices().MissedCallNotice())) << "nothing missed yet";

    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(6, "+31205550100", "")));
    EXPECT_EQ(window.Notices().MissedCalls(), 1);
    EXPECT_EQ(MissedInHistory(), std::vector<std::string>{"+31205550100"});
    EXPECT_TRUE(PopupsWithButton("C").empty()) << "the notice waits for the burst's end";
    window.SendMessage(WM_TIMER, 49, 0);
    const std::vector<HWND> popups = PopupsWithButton("C");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(window.Notices().MissedCalls(), 0) << "told, and so no longer counted";
    // its button calls the number back
    ::SendMessageA(popups[0], WM_COMMAND, MAKEWPARAM(CTaskbarWnd::kFirstButtonId, BN_CLICKED), 0);
    testing_gui::PumpPending();
    EXPECT_EQ(calledBack.size(), 1u) << "a call to the number was started (the test makes none)";

    for (const char* number : {"+3120111", "+3120222", "+3120333"})
        window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(6, number, "")));
    EXPECT_EQ(window.Notices().MissedCalls(), 3);
    EXPECT_EQ(MissedInHistory().size(), 4u);
    window.SendMessage(WM_TIMER, 49, 0);
    EXPECT_TRUE(Shown(window.Notices().MissedCallNotice()));
    EXPECT_EQ(window.Notices().MissedCalls(), 3) << "the count stays until the history is looked at";
    window.DestroyWindow();
}

// The count of calls missed before is told at each log-on; nothing when none.
TEST_F(MainNotices, TheMissedCallsCountIsToldAtLogOn)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    m_profile.WriteInt(window.Notices().MissedCallsSection(), "Missed Calls", 4);
    LogOn(window);
    ASSERT_TRUE(Shown(window.Notices().MissedCallNotice()));
    const std::string capture = CaptureNotice(window.Notices().MissedCallNotice(), "missed_calls_notice");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/missed_calls_notice.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();

    m_profile.WriteInt(window.Notices().MissedCallsSection(), "Missed Calls", 0);
    CTalvaneDlg second(m_profile);
    ASSERT_TRUE(second.CreateMainWindow()) << second.CreateFailure();
    LogOn(second);
    EXPECT_FALSE(Shown(second.Notices().MissedCallNotice()));
    second.DestroyWindow();
}

// The counts wait for the user, so they keep to the corner: one that comes
// while another pop-up stands there does not stay stacked above it after
// that one has gone.
TEST_F(MainNotices, TheMissedCallsCountKeepsToTheCorner)
{
    CTaskbarWnd online;
    ASSERT_TRUE(online.Create(nullptr));
    online.ShowText("Bob is online");
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    m_profile.WriteInt(window.Notices().MissedCallsSection(), "Missed Calls", 2);
    LogOn(window);
    CTaskbarWnd* notice = window.Notices().MissedCallNotice();
    ASSERT_TRUE(Shown(notice));
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT placed{};
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return notice->GetWindowRect(&placed), placed.bottom == work.bottom; }, 5000))
        << "stands at " << placed.bottom << " of " << work.bottom;
    online.DestroyWindow();
    window.DestroyWindow();
}

// A click on the missed-calls notice: the right button only puts it away;
// the left one also takes the calls as seen and shows the call history.
TEST_F(MainNotices, TheMissedCallsNoticeClickedShowsTheHistory)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CNoticesArea& notices = window.Notices();
    m_profile.WriteInt(notices.MissedCallsSection(), "Missed Calls", 2);
    LogOn(window);
    window.SelectViewTab(IDC_MAIN_SHOW_START);
    ASSERT_TRUE(Shown(notices.MissedCallNotice()));
    notices.MissedCallNotice()->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(40, 40));
    EXPECT_FALSE(Shown(notices.MissedCallNotice()));
    EXPECT_EQ(notices.MissedCalls(), 2);
    EXPECT_EQ(window.CurrentViewTab(), IDC_MAIN_SHOW_START);

    notices.CountMissedCall();
    ASSERT_TRUE(Shown(notices.MissedCallNotice()));
    notices.MissedCallNotice()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
    EXPECT_FALSE(Shown(notices.MissedCallNotice()));
    EXPECT_EQ(notices.MissedCalls(), 0);
    EXPECT_EQ(window.CurrentViewTab(), IDC_MAIN_SHOW_CALLLIST);
    window.DestroyWindow();
}

// A click of either button on the missed-calls notice also takes the text
// its neighbour last told as read, redraws that text's row and tells the
// next unread text, which waited while the count was up.
TEST_F(MainNotices, TheMissedCallsNoticeClickedTellsTheNextText)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CNoticesArea& notices = window.Notices();
    LogOn(window);
    window.SendMessage(WM_TIMER, main_ids::kTimerHistoryReload, 0);
    notices.CountMissedCall();
    CTaskbarWnd* missed = notices.MissedCallNotice();
    ASSERT_TRUE(Shown(missed));
    for (const char* sender : {"anna", "bob"})
        window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, sender, "hello")));
    ASSERT_FALSE(Shown(notices.HistoryNotice())) << "the texts wait behind the count";
    const std::vector<int32_t> ids = HistoryIds();
    ASSERT_EQ(2u, ids.size());
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    const auto read = [&](size_t i) { return store.GetQueuedMessage(ids[i])->m_read; };
    const auto inPlace = [&] {
        RECT r{};
        ::GetWindowRect(missed->m_hWnd, &r);
        return r.top == missed->GetShownRect().top;
    };

    // the left button: the calls are seen, the history shows, the first text is told
    ASSERT_TRUE(testing_gui::PumpUntil(inPlace, 15000));
    testing_gui::Click(missed->m_hWnd, POINT{40, 40});
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Shown(notices.HistoryNotice()); }));
    EXPECT_EQ(ids[0], notices.ShownHistoryEntry());
    EXPECT_FALSE(Shown(missed));
    EXPECT_EQ(0, notices.MissedCalls());
    EXPECT_EQ(IDC_MAIN_SHOW_CALLLIST, window.CurrentViewTab());

    // the first text is told again when a log-on reloads the history, the
    // count beside it; the right button on the count takes that text as read
    // and tells the next (a log-off would take the history away: the window
    // has no user's file here to bring it back from)
    notices.HistoryNotice()->Hide();
    LogOn(window);
    notices.CountMissedCall();
    ASSERT_TRUE(Shown(missed));
    window.SendMessage(WM_TIMER, main_ids::kTimerHistoryReload, 0);
    ASSERT_TRUE(Shown(notices.HistoryNotice()));
    ASSERT_EQ(ids[0], notices.ShownHistoryEntry());
    CHistoryListCtrl::TItem* row = window.HistoryPane()->List().FindItemByData(ids[0]);
    ASSERT_NE(nullptr, row);
    ASSERT_EQ(kHistoryIconMessageUnread, row->image);
    ASSERT_TRUE(testing_gui::PumpUntil(inPlace, 15000));
    testing_gui::RightClick(missed->m_hWnd, POINT{40, 40});
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return notices.ShownHistoryEntry() == ids[1]; }));
    EXPECT_TRUE(read(0));
    EXPECT_FALSE(read(1));
    EXPECT_TRUE(Shown(notices.HistoryNotice()));
    EXPECT_EQ(kHistoryIconMessageRead, row->image) << "the row shows the text read";
    EXPECT_EQ(1, notices.MissedCalls()) << "the right button leaves the count";
    window.DestroyWindow();
}

// The two notices do not cover each other: while a text is told the count
// of missed calls waits (counted all the same, the burst's pop-up too), and
// while the count is told a new text waits in the history.
TEST_F(MainNotices, OneNoticeWaitsWhileTheOtherIsShown)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CNoticesArea& notices = window.Notices();
    LogOn(window);
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "anna", "hello")));
    ASSERT_TRUE(Shown(notices.HistoryNotice()));

    notices.CountMissedCall();
    EXPECT_EQ(notices.MissedCalls(), 1);
    EXPECT_FALSE(Shown(notices.MissedCallNotice())) << "the text stays in front";
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(6, "+3120444", "")));
    window.SendMessage(WM_TIMER, main_ids::kTimerMissedOffline, 0);
    EXPECT_EQ(notices.MissedCalls(), 2);
    EXPECT_FALSE(Shown(notices.MissedCallNotice())) << "the burst's end while the text is told";
    EXPECT_TRUE(Shown(notices.HistoryNotice()));

    // the text put away, the count is told and a new text waits behind it
    notices.HistoryNotice()->Hide();
    ASSERT_FALSE(Shown(notices.HistoryNotice()));
    notices.CountMissedCall();
    ASSERT_TRUE(Shown(notices.MissedCallNotice()));
    const int32_t told = notices.ShownHistoryEntry();
    window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, "bob", "later")));
    EXPECT_FALSE(Shown(notices.HistoryNotice()));
    EXPECT_EQ(told, notices.ShownHistoryEntry());
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    int32_t first = -1;
    ASSERT_NE(nullptr, store.FindUnreadMessage(first));
    EXPECT_EQ(CountHistoryEntries(store, store.GetKind(first)), 2) << "kept in the history";
    window.DestroyWindow();
}

// What the notices tell waits for the user: past the seconds a passing notice
// shows, the unread text, a call's error and the count of missed calls stay
// in their places; a real click on the text's notice marks that text read
// and the next unread one follows in the same place, until none is left.
TEST_F(MainNotices, TheNoticesWaitForAClickAndTheNextTextFollowsIt)
{
    CFakeUiTimers clock; // the notices' own timers, stepped here
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CNoticesArea& notices = window.Notices();
    LogOn(window);
    for (const char* sender : {"anna", "bob"})
        window.SendMessage(main_ids::kKernelEventMessage, 24, LPARAM(Queued(1, sender, "hello")));
    notices.ShowCallError("The number is not in service");
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    const std::vector<int32_t> ids = HistoryIds();
    ASSERT_EQ(2u, ids.size());
    CTaskbarWnd* text = notices.HistoryNotice();
    CTaskbarWnd* error = notices.ErrorNotice();
    // slid in, then twice the time a passing notice shows
    const auto waits = [&](CTaskbarWnd* notice) {
        RECT r{};
        ::GetWindowRect(notice->m_hWnd, &r);
        return Shown(notice) && r.top == notice->GetShownRect().top &&
               !clock.IsSet(notice->m_hWnd, CTaskbarWnd::kSlideOut);
    };
    clock.Advance(25 * 21 + 11000);
    EXPECT_TRUE(waits(text));
    EXPECT_TRUE(waits(error));
    EXPECT_EQ(ids[0], notices.ShownHistoryEntry());

    // a click on the text's notice: read, and the next text where it was
    testing_gui::Click(text->m_hWnd, POINT{60, 100});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return notices.ShownHistoryEntry() == ids[1]; }));
    EXPECT_TRUE(store.GetQueuedMessage(ids[0])->m_read);
    EXPECT_FALSE(store.GetQueuedMessage(ids[1])->m_read);
    clock.Advance(25 * 21 + 11000);
    EXPECT_TRUE(waits(text));
    EXPECT_TRUE(waits(error)) << "the error waits for its own click";

    // the last text read: its notice goes; the count of missed calls waits too
    testing_gui::Click(text->m_hWnd, POINT{60, 100});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return store.GetQueuedMessage(ids[1])->m_read; }));
    EXPECT_FALSE(Shown(text));
    notices.CountMissedCall();
    clock.Advance(25 * 21 + 11000);
    EXPECT_TRUE(waits(notices.MissedCallNotice()));
    window.DestroyWindow();
}

// A contact sent as a card: the card dialog's number is the one recipient,
// the card's twelve texts go instead of a text; a cancelled dialog sends
// nothing.
class CardKernel : public messages_test::CKernelDouble
{
public:
    bool StartSms(const TSmsOrder& order) override
    {
        orders.push_back(order);
        return true;
    }
    std::vector<TSmsOrder> orders;
};

TEST_F(MainNotices, AContactCardGoesToTheNumberTheCardDialogNames)
{
    CTalvaneDlg window(m_profile);
    CardKernel kernel;
    window.Messages().SetMessagesKernel(&kernel);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    CString texts[12];
    texts[0] = "Bob Example";
    texts[3] = "+31201234567";
    texts[8] = "bob@example.org";
    bool answer = false;
    window.Calls().SetCardRecipientQuestion([&](CString& number) {
        number = " +31612345678 ";
        return answer;
    });
    EXPECT_FALSE(window.Calls().SendContactCard(texts));
    EXPECT_TRUE(kernel.orders.empty()) << "cancelled";
    answer = true;
    EXPECT_TRUE(window.Calls().SendContactCard(texts));
    ASSERT_EQ(kernel.orders.size(), 1u);
    const TSmsOrder& order = kernel.orders[0];
    EXPECT_EQ(order.number, "+31612345678");
    EXPECT_TRUE(order.hasCard);
    EXPECT_TRUE(order.text.IsEmpty());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(order.card[i], texts[i]) << i;
    window.DestroyWindow();
}

// The card dialog as the program shows it, over the main window.
TEST_F(MainNotices, TheCardDialogAsksForTheNumber)
{
    CTalvaneDlg window(m_profile);
    CardKernel kernel;
    window.Messages().SetMessagesKernel(&kernel);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.ShowWindow(SW_SHOW);
    std::string capture;
    CString texts[12];
    texts[0] = "Bob Example";
    bool done = false;
    // answered from another thread once it is up, as a user would
    std::thread answer([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 200 && !(dialog = ::FindWindowA("#32770", "Dialog")); ++i)
            Sleep(50);
        if (!dialog)
            return;
        Sleep(300);
        ::SetDlgItemTextA(dialog, 1627, "+31687654321");
        capture = testing_gui::CaptureWindow(dialog, "sms_card_dialog");
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        done = true;
    });
    const bool sent = window.Calls().SendContactCard(texts);
    answer.join();
    ASSERT_TRUE(done) << "the card dialog did not appear";
    EXPECT_TRUE(sent);
    ASSERT_EQ(kernel.orders.size(), 1u);
    EXPECT_EQ(kernel.orders[0].number, "+31687654321");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/sms_card_dialog.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// The low-balance notice's threshold is the web configuration's when the
// kernel has one (its default, 25 cents, without).
class ConfigDouble : public IWebConfig
{
public:
    void Start(const char*, bool, CompletionFn, void*) override {}
    bool GetFlag(const char*) override { return false; }
    int32_t GetInt(const char* key, int32_t defaultValue) override
    {
        return std::string(key) == "LOWBALANCEMESSAGECENTS" ? cents : defaultValue;
    }
    int32_t cents = 50;
};

TEST_F(MainNotices, TheLowBalanceThresholdIsTheWebConfigurations)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().userName = "frank";
    int notices = 0;
    window.Account().Hooks().showAccountPage = [&](const CString&, const CString&) { ++notices; };
    const auto balance = [&](int64_t amount) {
        auto* m = new CVoipSignalingMessageV2;
        m->m_BalanceV4.amount = amount;
        m->m_BalanceV4.currency = "EUR";
        m->m_BalanceV4.balanceKind = 'N';
        m->SetPresent(EIe::BalanceV4);
        notices = 0;
        window.SendMessage(main_ids::kKernelEventMessage, 18, LPARAM(m));
        return notices;
    };
    EXPECT_EQ(balance(-40000), 0) << "0.40 is above the default 0.25";
    ConfigDouble config;
    CKernel::TLinks links;
    links.webConfig = &config;
    CKernel::GetInstance().Attach(std::move(links));
    EXPECT_EQ(balance(-40000), 1) << "0.40 is under the configured 0.50";
    EXPECT_EQ(balance(-50000), 0);
    config.cents = 10;
    EXPECT_EQ(balance(-20000), 0);
    EXPECT_EQ(balance(-9999), 1);
    CKernel::GetInstance().Attach(CKernel::TLinks());
    window.DestroyWindow();
}

} // namespace
