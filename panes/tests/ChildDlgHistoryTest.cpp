// The call-history pane on a real history store and a recording main
// window: newest entry on top, the context menu a right click brings up, the
// commands, the name-resolving pass and the change of day, driven with real
// input where a user would act.
#include "calls/HistoryObjects.h"
#include "calls/Sms.h"
#include "framework/Time.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/RecordFile.h"
#include "kernel/UserFiles.h"
#include "panes/ChildDlgHistory.h"
#include "controls/Decorations.h"
#include "foundation/ExternalLink.h"
#include "panes/HistoryMenu.h"
#include "panes/HistoryPanesRes.h"
#include "panes/tests/HistoryPanesHostDouble.h"
#include "panes/tests/PaneWindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace history_panes_testing;

// The per-user data folder of the test: a folder of its own in the temp folder.
bool TestDataFolder(CString& folder)
{
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    folder = CString(temp) + "brivora-historypanes-" + std::to_string(::GetCurrentProcessId()).c_str();
    ::CreateDirectoryA(folder, nullptr);
    return true;
}

CHistoryCall* NewCall(const char* number, const char* name, int32_t type, int64_t start)
{
    auto* call = new CHistoryCall;
    call->m_strNumber = number;
    call->m_strName = name;
    call->m_nCallType = type;
    call->m_nEndCause = 1;
    call->m_nEndLocation = 4;
    call->m_startTime = start;
    return call;
}

CSms* NewSms(const char* number, const char* name, int state)
{
    const CString time = CTime(RowContext::kNow - 300).Format("TIME=%Y-%m-%d %H:%M:%S\n");
    const std::string text = std::string(time.GetString()) + "OTHERPARTYNUMBER=" + number +
                             "\nOTHERPARTYNAME=" + name +
                             "\nMESSAGE=See you at eight\nSTATE=" + std::to_string(state) +
                             "\nDIRECTION=2\nENDCAUSE=1\nFAILCODE=0\n----------\n";
    auto* sms = new CSms;
    CRecordFile in;
    in.OpenText(text.data(), text.size());
    sms->ReadRecord(in);
    return sms;
}

class ChildDlgHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUserDataDirectoryProvider(&TestDataFolder);
        TestDataFolder(host.dataFolder);
        host.rows.userName = "history-pane";
        store.SetFactory(&factory);
        store.SetUserName(host.rows.userName);
        pane.SetHost(&host);
        pane.SetStore(&store);
        ASSERT_TRUE(pane.Create(IDD_HP_HISTORY, &frame.main));
    }
    void TearDown() override
    {
        pane.DestroyWindow();
        CString path;
        if (GetHistoryFilePath(host.rows.userName, path))
            ::DeleteFileA(path);
        SetUserDataDirectoryProvider(nullptr);
    }
    // Rows top to bottom as entry ids.
    std::vector<LPARAM> Rows()
    {
        std::vector<LPARAM> ids;
        for (int i = 0; i < pane.List().GetItemCount(); ++i)
            ids.push_back(pane.List().GetItemData(pane.List().GetItem(i)));
        return ids;
    }
    CHistoryListCtrl::TItem* Row(LPARAM id) { return pane.List().FindItemByData(id); }
    // The store as the next log-on finds it on disk.
    void Relogon()
    {
        pane.ClearHistory(false);
        pane.ReloadList();
    }
    POINT RowPoint(int row) { return POINT{150, row * CHistoryListCtrl::kItemHeight + 10}; }
    void ShowInFrame()
    {
        frame.Show(pane, "CallList");
        testing_gui::BringToFront(frame.main.m_hWnd);
    }

    CCallsHistoryFactory factory;
    CKernelLock lock;
    CHistoryStore store{lock};
    PanesHost host;
    SkinnedFrame frame;
    CChildDlgHistory pane;
};

// Entries are listed by id, newest on top, whatever their times say; one
// added later lands on top.
TEST_F(ChildDlgHistoryTest, AReloadListsTheStoreNewestFirst)
{
    const int64_t now = RowContext::kNow;
    store.AddCall(NewCall("31201111", "", 2, now - 60));
    store.AddCall(NewCall("31202222", "", 1, now - 30));
    store.AddCall(NewCall("31203333", "", 2, now - 3600)); // the newest entry, the oldest call
    Relogon();
    EXPECT_EQ((std::vector<LPARAM>{2, 1, 0}), Rows());
    EXPECT_TRUE(host.Logged("newest"));
    EXPECT_EQ("31203333", std::string(Row(2)->title.GetString()));
    EXPECT_EQ(kHistoryIconInbound, Row(1)->image);

    pane.AddEntry(NewCall("31204444", "", 2, now - 7200));
    EXPECT_EQ((std::vector<LPARAM>{3, 2, 1, 0}), Rows());
    EXPECT_EQ("31204444", std::string(pane.List().GetItem(0)->title.GetString()));
    const int32_t sms = pane.AddSms(NewSms("31612345678", "Anna", 1));
    EXPECT_EQ(sms, pane.List().GetItemData(pane.List().GetItem(0)));
}

// A right click on a row selects it and brings up the menu for it.
TEST_F(ChildDlgHistoryTest, ARightClickShowsTheMenuOfTheRow)
{
    store.AddQueuedMessage(new CQueuedMessage);
    store.AddCall(NewCall("31201111", "", 2, RowContext::kNow));
    Relogon();
    ShowInFrame();
    std::vector<UINT> shown;
    testing_gui::WindowWatch watch("#32768", [&](HWND menuWindow) {
        const auto menu = reinterpret_cast<HMENU>(::SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            shown.push_back(::GetMenuItemID(menu, i));
        testing_gui::PressKey(VK_ESCAPE);
    });
    ::SetCursorPos(0, 0);
    POINT p = RowPoint(1); // the queued message, below the call
    ::ClientToScreen(pane.List().m_hWnd, &p);
    ::SetCursorPos(p.x, p.y);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(2, clicks, sizeof(INPUT));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }));
    EXPECT_EQ((std::vector<UINT>{kHistoryCmdView, 0, kHistoryCmdDelete, 0}), shown);

    // the menu's Delete chosen with the keyboard removes the row
    host.answers = {IDYES};
    testing_gui::WindowWatch choose("#32768", [](HWND) {
        testing_gui::PressKey(VK_DOWN);
        testing_gui::PressKey(VK_DOWN);
        testing_gui::PressKey(VK_RETURN);
    });
    ::SendInput(2, clicks, sizeof(INPUT));
    ASSERT_TRUE(PumpTranslatedUntil([&] { return pane.List().GetItemCount() == 1; }));
    EXPECT_EQ("Are you sure you want to delete the selected call?", host.boxes.back());
    EXPECT_EQ((std::vector<LPARAM>{1}), Rows());
}

// Delete asks first; No keeps every row, Yes removes the selected ones from
// list and store.
TEST_F(ChildDlgHistoryTest, DeleteAsksAndRemovesTheSelectedRows)
{
    for (int i = 0; i < 3; ++i)
        store.AddCall(NewCall(("3120000" + std::to_string(i)).c_str(), "", 2, RowContext::kNow));
    Relogon();
    ShowInFrame();
    testing_gui::Click(pane.List().m_hWnd, RowPoint(0));
    PumpTranslated(50);
    pane.List().SelectItem(pane.List().GetItem(2), false, true);
    ASSERT_EQ(2, pane.List().GetSelectedCount());

    host.answers = {IDNO};
    pane.OnDelete();
    EXPECT_EQ(3, pane.List().GetItemCount());
    EXPECT_EQ("Are you sure you want to delete the selected calls?", host.boxes.back());

    host.answers = {IDYES};
    pane.SendMessage(WM_COMMAND, kHistoryCmdDelete);
    EXPECT_EQ((std::vector<LPARAM>{1}), Rows());
    Relogon();
    ASSERT_EQ(1, pane.List().GetItemCount());
    EXPECT_EQ("31200001", std::string(pane.List().GetItem(0)->title.GetString())) << "the store was saved";

    host.boxes.clear();
    pane.List().ClearSelection();
    pane.OnDelete();
    EXPECT_TRUE(host.boxes.empty()) << "nothing selected, nothing asked";
}

// The Delete key typed in the list goes to the main window's key handling.
TEST_F(ChildDlgHistoryTest, KeysGoToTheMainWindowFirst)
{
    store.AddCall(NewCall("31201111", "", 2, RowContext::kNow));
    Relogon();
    ShowInFrame();
    testing_gui::Click(pane.List().m_hWnd, RowPoint(0));
    PumpTranslated(50);
    host.consumeKeys = true;
    testing_gui::PressKey(VK_DELETE);
    PumpTranslated(100);
    ASSERT_FALSE(host.keys.empty());
    EXPECT_EQ(VK_DELETE, host.keys.back());
    EXPECT_EQ(1, pane.List().GetItemCount()) << "the pane itself did not act on the key";
}

TEST_F(ChildDlgHistoryTest, CallViewAndAddToContactsActOnTheFirstSelectedRow)
{
    const int64_t now = RowContext::kNow;
    host.contacts["anna"] = 1;
    store.AddCall(NewCall("31201111", "", 2, now)); // 0: a number
    store.AddCall(NewCall("", "anna", 4, now));     // 1: a contact
    store.AddCall(NewCall("", "stranger", 3, now)); // 2: a user who is no contact
    store.AddSms(NewSms("31612345678", "Eva", 4));  // 3
    CClick2CallSession session;
    session.m_aSide = "31205555";
    session.m_bSide = "31206666";
    store.AddClick2Call(new CHistoryClick2Call(session)); // 4
    auto* message = new CQueuedMessage;
    message->m_sender = "bob";
    message->m_message = "call me";
    store.AddQueuedMessage(message); // 5
    Relogon();
    auto select = [&](LPARAM id) { pane.List().SelectItem(Row(id), true, true); };

    const struct
    {
        LPARAM id;
        const char* call;
    } calls[] = {
        {0, "start 2 31201111 "},
        {1, "call contact anna"},
        {2, "start 1 stranger "},
        {3, "start 2 31612345678 "},
        {4, "start 2 31206666 p2p 31205555"},
    };
    for (const auto& c : calls) {
        select(c.id);
        host.log.clear();
        pane.OnCall();
        ASSERT_EQ(1u, host.log.size()) << c.id;
        EXPECT_EQ(c.call, host.log[0]);
    }

    select(3);
    host.log.clear();
    pane.OnAddToContacts();
    pane.OnView();
    EXPECT_EQ((std::vector<std::string>{"add 31612345678|Eva|495",
                                        "show " + std::to_string(COLOR_GRADIENTINACTIVECAPTION) +
                                            " Eva (+31612345678): See you at eight"}),
              host.log);

    // viewing a queued message marks it read, which the row and the file show
    select(5);
    EXPECT_EQ(kHistoryIconMessageUnread, Row(5)->image);
    host.log.clear();
    ShowInFrame();
    CHistoryListCtrl::TRects rects;
    ASSERT_TRUE(pane.List().GetItemRects(Row(5), &rects));
    testing_gui::Click(pane.List().m_hWnd, rects.title.CenterPoint());
    testing_gui::Click(pane.List().m_hWnd, rects.title.CenterPoint());
    PumpTranslated(50);
    INPUT dbl[4] = {};
    for (int i = 0; i < 4; ++i) {
        dbl[i].type = INPUT_MOUSE;
        dbl[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ::SendInput(4, dbl, sizeof(INPUT));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return host.Logged("newest"); }));
    EXPECT_TRUE(host.Logged("show " + std::to_string(COLOR_INFOBK) + " bob: call me"));
    EXPECT_TRUE(host.Logged("hide tray 5"));
    EXPECT_EQ(kHistoryIconMessageRead, Row(5)->image);
    Relogon();
    EXPECT_EQ(kHistoryIconMessageRead, Row(5)->image);
}

// Only a recording of the user's own data folder goes to the player: the
// path comes from the history file.
TEST_F(ChildDlgHistoryTest, PlaybackOpensOnlyOwnRecordings)
{
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const CString folder = host.dataFolder;
    const CString inside = folder + "\\voicemail.wav";
    const CString other = folder + "\\voicemail.exe";
    const CString outside = CString(temp) + "elsewhere.wav";
    for (const CString& path : {inside, other, outside}) {
        HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ::CloseHandle(file);
        CHistoryCall* call = NewCall("31201111", "", 1, RowContext::kNow);
        call->m_strRecordingFile = path;
        pane.AddEntry(call);
    }
    pane.AddEntry(NewCall("31201111", "", 1, RowContext::kNow)); // no recording
    for (LPARAM id = 0; id < 4; ++id) {
        pane.List().SelectItem(Row(id), true, true);
        pane.OnPlayback();
    }
    EXPECT_EQ((std::vector<std::string>{std::string("open ") + inside.GetString()}), host.log);
    EXPECT_EQ(kHistoryIconRecording, Row(0)->image);
    for (const CString& path : {inside, other, outside})
        ::DeleteFileA(path);
}

// One row a tick: calls and SMS without a name get the one contact that has
// their number; a number two contacts share stays unnamed. What was found
// is on disk at the end of the pass.
TEST_F(ChildDlgHistoryTest, TheResolvingPassNamesRowsByTheirNumbers)
{
    const int64_t now = RowContext::kNow;
    store.AddCall(NewCall("31201111", "", 2, now));
    store.AddCall(NewCall("31202222", "", 2, now));
    store.AddSms(NewSms("31612345678", "", 4));
    store.AddCall(NewCall("31203333", "known", 2, now));
    host.numbers = {{"31201111", "Anna"}, {"31202222", "*"}, {"31612345678", "Eva"}, {"31203333", "Other"}};
    Relogon();
    CString file;
    ASSERT_TRUE(GetHistoryFilePath(host.rows.userName, file));
    auto onDisk = [&] {
        std::ifstream in(file.GetString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_EQ(tick, pane.ResolveCursor());
        pane.SendMessage(WM_TIMER, CChildDlgHistory::kResolveTimer);
        if (tick < 4) {
            EXPECT_EQ(std::string::npos, onDisk().find("Anna")) << "no whole-store write per named row";
        }
    }
    EXPECT_NE(std::string::npos, onDisk().find("Anna")) << "one write at the end of the pass";
    EXPECT_EQ("Anna (31201111)", std::string(Row(0)->title.GetString()));
    EXPECT_EQ("31202222", std::string(Row(1)->title.GetString()));
    EXPECT_EQ("Eva (+31612345678)", std::string(Row(2)->title.GetString()));
    EXPECT_EQ("known (31203333)", std::string(Row(3)->title.GetString()));
    host.numbers.clear();
    Relogon();
    EXPECT_EQ("Anna (31201111)", std::string(Row(0)->title.GetString()));
    EXPECT_EQ("Eva (+31612345678)", std::string(Row(2)->title.GetString()));
}

// Past midnight the rows' day texts move on at the next check.
TEST_F(ChildDlgHistoryTest, TodayBecomesYesterdayAfterMidnight)
{
    const int64_t start = RowContext::kNow;
    CTime t(start);
    const int64_t beforeMidnight =
        start + (23 - t.GetHour()) * 3600 + (59 - t.GetMinute()) * 60 + (55 - t.GetSecond());
    host.rows.now = beforeMidnight;
    pane.SendMessage(WM_TIMER, CChildDlgHistory::kDayTimer);
    pane.AddEntry(NewCall("31201111", "", 2, start));
    EXPECT_EQ(0, pane.List().GetItem(0)->subtitle.Find("Today, "));
    host.rows.now = beforeMidnight + 4;
    pane.SendMessage(WM_TIMER, CChildDlgHistory::kDayTimer);
    EXPECT_EQ(0, pane.List().GetItem(0)->subtitle.Find("Today, ")) << "still the same day";
    host.rows.now = beforeMidnight + 10;
    pane.SendMessage(WM_TIMER, CChildDlgHistory::kDayTimer);
    EXPECT_EQ(0, pane.List().GetItem(0)->subtitle.Find("Yesterday, "));
}

TEST_F(ChildDlgHistoryTest, ClearHistoryOnlyAfterYes)
{
    store.AddCall(NewCall("31201111", "", 2, RowContext::kNow));
    Relogon();
    pane.OnClearHistory();
    EXPECT_EQ(1, pane.List().GetItemCount());
    host.clearAnswer = true;
    pane.OnClearHistory();
    EXPECT_EQ(0, pane.List().GetItemCount());
    pane.ReloadList();
    EXPECT_EQ(0, pane.List().GetItemCount()) << "the emptied store was saved";
}

// The account link of a call refused for credit opens the account page
// logged on: the click asks the kernel for a token first, and nothing opens
// the plain page meanwhile. The error page's link of another failure is an
// ordinary link.
class RecordingTokens : public IHistoryLinkTokens
{
public:
    int requests = 0;
    CString CurrentUserName() override { return "history-pane"; }
    CString NewGuid() override { return "{guid}"; }
    bool SendTokenRequest(HWND, UINT, const CString&, uint16_t* transaction) override
    {
        *transaction = static_cast<uint16_t>(++requests);
        return true;
    }
    void CancelRequest(uint16_t) override {}
    void ReadAnswer(LPARAM, int*, int*) override {}
    CString AutoLogonUrl() override { return "https://www.brivora.example/autologon"; }
    void Open(const CString&) override {}
};

std::vector<std::string> g_openedLinks;

bool RecordLink(const char* link, int)
{
    g_openedLinks.emplace_back(link);
    return true;
}

TEST_F(ChildDlgHistoryTest, TheCreditLinkOpensTheAccountPageThroughAToken)
{
    CHistoryCall* invalid = NewCall("123", "", 2, RowContext::kNow - 60);
    invalid->m_nEndCause = 9;
    const int32_t invalidId = store.AddCall(invalid);
    CHistoryCall* credit = NewCall("31205550123", "", 2, RowContext::kNow);
    credit->m_nEndCause = 5;
    const int32_t creditId = store.AddCall(credit);
    RecordingTokens tokens;
    pane.List().SetLinkTokens(&tokens);
    g_openedLinks.clear();
    SetExternalLinkOpener(&RecordLink);
    Relogon();
    ShowInFrame();
    pane.List().UpdateWindow();
    ASSERT_NE(nullptr, Row(creditId));
    EXPECT_TRUE(Row(creditId)->tokenLinks);
    EXPECT_FALSE(Row(invalidId)->tokenLinks);

    // the credit row is on top; its second line is the account page's link
    const LPARAM onLink = MAKELPARAM(60, 48 + 7);
    pane.List().SelectItem(Row(invalidId), true, true);
    pane.List().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onLink);
    pane.List().SendMessage(WM_LBUTTONUP, 0, onLink);
    EXPECT_EQ(1, tokens.requests);
    EXPECT_TRUE(g_openedLinks.empty());
    EXPECT_EQ(Row(invalidId), pane.List().GetSelectedItem()) << "a link click leaves the selection";
    SetExternalLinkOpener(nullptr);
    pane.List().SetLinkTokens(nullptr);
}

TEST_F(ChildDlgHistoryTest, AFilledPaneMatchesItsReference)
{
    const int64_t now = RowContext::kNow;
    host.rows.displayNames["anna"] = "Anna Berg";
    CHistoryCall* call = NewCall("31201111", "anna", 2, now - 600);
    call->m_nDurationSeconds = 252;
    store.AddCall(call);
    CHistoryCall* missed = NewCall("31202222", "", 1, now - 3600);
    missed->m_nEndCause = 3;
    store.AddCall(missed);
    store.AddSms(NewSms("31612345678", "Eva", 4));
    auto* message = new CQueuedMessage;
    message->m_sender = "bob";
    message->m_message = "<b>not bold</b> & plain";
    message->m_time = now - 120;
    store.AddQueuedMessage(message);
    CHistoryCall* failed = NewCall("123", "", 2, now - 60);
    failed->m_nEndCause = 9;
    store.AddCall(failed);
    Relogon();
    ShowInFrame();
    pane.List().SelectItem(Row(1), true, true);
    ExpectMatchesReference(frame.main.m_hWnd, "history_pane");
}

// A log-on's backlog comes as one stream of entries: a slice of rows shows at
// once, the rest a slice a turn of the message loop, so what is queued for
// the window goes first; every entry listed once, newest on top, all written
// once shown. A reload in the middle of a backlog loses nothing.
TEST_F(ChildDlgHistoryTest, ABacklogShowsASliceATurnAndIsWrittenOnce)
{
    constexpr int kBacklog = 1000;
    constexpr UINT kQueued = WM_APP + 50;
    const auto addBacklog = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto* message = new CQueuedMessage;
            message->m_sender = "bob";
            message->m_message.Format("text %d", i);
            pane.AddQueuedMessage(message);
        }
    };
    CString path;
    ASSERT_TRUE(GetHistoryFilePath(host.rows.userName, path));
    const auto storedTexts = [&] {
        std::ifstream file(path.GetString(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int count = 0;
        for (size_t at = text.find("MESSAGE=text "); at != std::string::npos;
             at = text.find("MESSAGE=text ", at + 1))
            ++count;
        return count;
    };

    addBacklog(kBacklog);
    EXPECT_EQ(CChildDlgHistory::kSliceRows, pane.List().GetItemCount());
    EXPECT_EQ(0, storedTexts());
    ::PostThreadMessageA(::GetCurrentThreadId(), kQueued, 0, 0);
    int rowsWhenServed = -1;
    const DWORD end = ::GetTickCount() + 20000;
    while ((pane.List().GetItemCount() < kBacklog || storedTexts() == 0) && ::GetTickCount() < end) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == kQueued)
                rowsWhenServed = pane.List().GetItemCount();
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_EQ(CChildDlgHistory::kSliceRows, rowsWhenServed);
    std::vector<LPARAM> newestFirst;
    for (int id = kBacklog - 1; id >= 0; --id)
        newestFirst.push_back(id);
    EXPECT_EQ(newestFirst, Rows());
    EXPECT_EQ(kBacklog, storedTexts());

    addBacklog(300);
    Relogon();
    EXPECT_EQ(size_t(kBacklog + 300), Rows().size());
    PumpTranslated(100);
    EXPECT_EQ(size_t(kBacklog + 300), Rows().size());
    EXPECT_EQ(kBacklog + 300, storedTexts());
}

TEST_F(ChildDlgHistoryTest, AMessageOpensInTheMainWindowsViewer)
{
    auto* message = new CQueuedMessage;
    message->m_sender = "bob";
    message->m_message = "Call me back before <b>eight</b>, please.";
    store.AddQueuedMessage(message);               // 0
    store.AddSms(NewSms("31612345678", "Eva", 4)); // 1
    Relogon();
    CMessageViewer viewer; // the main window's, made on its first use here
    host.viewer = &viewer;
    ::SetCursorPos(300, 200);
    testing_gui::PumpPending();
    pane.List().SelectItem(Row(0), true, true);
    host.log.clear();
    pane.OnView();
    EXPECT_TRUE(viewer.IsWindowVisible());
    EXPECT_FALSE(host.Logged("show " + std::to_string(COLOR_INFOBK) +
                             " bob: Call me back before <b>eight</b>, "
                             "please."))
        << "shown in the viewer, not another way";
    EXPECT_TRUE(host.Logged("hide tray 0"));
    ::SetCursorPos(5, 5);
    viewer.UpdateWindow();
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(viewer.m_hWnd, "history_message_viewer");

    // an SMS in the same viewer, in the colour of its kind
    pane.List().SelectItem(Row(1), true, true);
    pane.OnView();
    EXPECT_TRUE(viewer.IsWindowVisible());
    viewer.DestroyWindow();
    host.viewer = nullptr;

    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "panes/tests/references/history_message_viewer.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// A text of any length (the history file can hold one) opens by its head:
// the viewer, or what stands in for it, gets its first lines, and "..." says
// that it goes on.
TEST_F(ChildDlgHistoryTest, ALongMessageOpensByItsHead)
{
    auto* message = new CQueuedMessage;
    message->m_sender = "mallory";
    std::string words;
    while (words.size() < (1u << 20))
        words += "Are we still on for lunch tomorrow? ";
    message->m_message = words.c_str();
    store.AddQueuedMessage(message);
    Relogon();
    pane.List().SelectItem(Row(0), true, true);
    host.log.clear();
    pane.OnView();
    const std::string shown = "show " + std::to_string(COLOR_INFOBK) +
                              " mallory: " + words.substr(0, CChildDlgHistory::kViewerTextChars) + "...";
    EXPECT_TRUE(host.Logged(shown)) << (host.log.empty() ? "" : host.log.back().substr(0, 200));

    CMessageViewer viewer;
    host.viewer = &viewer;
    ::SetCursorPos(300, 200);
    testing_gui::PumpPending();
    pane.OnView();
    ASSERT_TRUE(viewer.IsWindowVisible());
    ::SetCursorPos(5, 5);
    viewer.UpdateWindow();
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(viewer.m_hWnd, "history_long_message_viewer");
    viewer.DestroyWindow();
    host.viewer = nullptr;
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "panes/tests/references/history_long_message_viewer.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
