// The call-history list: row geometry, scroll range and scrolling, the
// stable sort; selection, focus and the notifications (row index and value)
// driven by the real pointer and keyboard; links in rows through a renderer of
// the test's own; a capture of a filled list.
#include "controls/tests/FakeUiTimers.h"
#include "controls/HtmlMarkup.h"
#include "skin/HistoryListCtrl.h"
#include "skin/tests/HistoryLinkFakes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using skin_test::CFakeHtml;
using skin_test::CFakeTokens;
using skin_test::MakeFakeHtml;

// The list's parent, which records the notifications it receives so that a test can check their
// order and content.
class CNoteHost : public CWnd
{
public:
    struct TNote
    {
        UINT code;
        int row;
        LPARAM data;
    };
    std::vector<TNote> notes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY) {
            // Each WM_NOTIFY is read as an NMHISTORYLIST, so this host may hold no control that
            // notifies with another structure. The fields are copied, as the pointer is meant for
            // the duration of the message.
            const auto* note = reinterpret_cast<const NMHISTORYLIST*>(lParam);
            notes.push_back({note->hdr.code, note->row, note->data});
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(HistoryListGeometryTest, RowPartsFollowTheRowRectangle)
{
    // The second row of a list, 64 pixels high: 2 pixels of margin, a title of 18, three lines of
    // 14 and 2 pixels below make 64. Texts start 30 pixels from the left and end 5 before the
    // right edge.
    const CHistoryListCtrl::TRects r = CHistoryListCtrl::CalcItemRects(CRect(0, 64, 300, 128));
    EXPECT_EQ(CRect(30, 66, 295, 84), r.title);
    EXPECT_EQ(CRect(30, 84, 295, 98), r.subtitle);
    EXPECT_EQ(CRect(30, 98, 295, 112), r.line1);
    EXPECT_EQ(CRect(30, 112, 295, 126), r.line2);
    EXPECT_EQ(CRect(5, 71, 25, 91), r.icon) << "a 20 x 20 square";
}

TEST(HistoryListGeometryTest, PeerTextIsEscapedForTheHtmlLines)
{
    struct TCase
    {
        const char* in;
        const char* out;
    };
    // The fourth case holds text that already looks escaped: its ampersand must be escaped again,
    // or the peer's four characters would be shown as one.
    const TCase cases[] = {
        {"plain text", "plain text"},
        {"<a href=\"http://x\">win</a>", "&lt;a href=&quot;http://x&quot;&gt;win&lt;/a&gt;"},
        {"Tom & Jerry's", "Tom &amp; Jerry&#39;s"},
        {"&lt;", "&amp;lt;"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(std::string(c.out), CHistoryListCtrl::EscapeText(c.in).GetString()) << c.in;
        // the row's renderer shows the escaped text as the peer wrote it, unstyled
        std::string shown;
        // Round trip through the parser: the parts joined together must give the input back, with
        // no part styled, so markup in a peer's text stays plain text.
        for (const THtmlPart& part : ParseHtmlParts(CHistoryListCtrl::EscapeText(c.in).GetString())) {
            shown += part.text;
            EXPECT_FALSE(part.bold || part.italic || part.size || part.lineBreak) << c.in;
        }
        EXPECT_EQ(std::string(c.in), shown);
    }
}

// A visible popup with a 300 x 300 list at 10,10 in it. The fake renderer is installed before the
// list is created, and the mouse pointer is parked outside the window so that it does not touch
// the rows by chance.
class HistoryListCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetHtmlTextFactory(&MakeFakeHtml);
        // The list of opened links is static and would carry over from the test before.
        CFakeHtml::opened.clear();
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "History",
            WS_POPUP | WS_VISIBLE, 200, 120, 320, 320, nullptr, nullptr));
        ASSERT_TRUE(list.Create(CRect(10, 10, 310, 310), &host, 1002));
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // The child window goes before its parent, and the factory is reset so that later tests do
        // not get the fake renderer.
        list.DestroyWindow();
        host.DestroyWindow();
        SetHtmlTextFactory(nullptr);
        CWnd::DeleteTempMaps();
    }
    // Row i gets the value 100 + i and the time 1000 + i, so a mix-up of index, value and time
    // shows in the expectations.
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            CHistoryListCtrl::TItem* item = list.AddItem(100 + i);
            CString title;
            title.Format("Call %d", i);
            list.SetItemTitle(item, title);
            list.SetItemSubtitle(item, "Today", 1000 + i);
        }
    }
    // A client point in the unscrolled list. x is 200, well right of the fake's 40-pixel link
    // area, so these clicks land on the row and not on a link.
    POINT RowPoint(int row, int y = 10) { return POINT{200, row * CHistoryListCtrl::kItemHeight + y}; }
    bool ScrollBarShown() { return (::GetWindowLongA(list.m_hWnd, GWL_STYLE) & WS_VSCROLL) != 0; }
    CNoteHost host;
    CHistoryListCtrl list;
};

TEST_F(HistoryListCtrlTest, TheScrollRangeFollowsTheRowsAndTheHeight)
{
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_FALSE(ScrollBarShown());
    Fill(10);
    // Ten rows of 64 pixels make 640, and the maximum is the last pixel, 639.
    EXPECT_EQ(639, list.GetScrollMaximum());
    EXPECT_TRUE(ScrollBarShown());

    list.UpdateWindow();
    list.SendMessage(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(0, list.GetScrollPosition());
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(18, list.GetScrollPosition());
    list.SendMessage(WM_VSCROLL, SB_BOTTOM);
    const int bottom = list.GetScrollPosition();
    EXPECT_GT(bottom, 300);
    // Paints what is pending, so that an update rectangle found below can only come from the next
    // SB_LINEDOWN.
    list.UpdateWindow();
    list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE)) << "at the end: no repaint";

    list.SetWheelLines(3);
    // Back to 0 first, so that page is the distance of one page step from the top.
    list.SendMessage(WM_VSCROLL, SB_TOP);
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    const int page = list.GetScrollPosition();
    // the wheel posts its scroll steps
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    testing_gui::PumpPending();
    EXPECT_EQ(page - 54, list.GetScrollPosition()) << "3 lines of 18";
    // -1 is the system setting for scrolling by pages instead of lines.
    list.SetWheelLines(-1);
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    testing_gui::PumpPending();
    // The last position is 640 - 300 = 340. If a page step is 300, the list stands at 246 after
    // the three lines, and 246 + 300 is cut to 340.
    EXPECT_EQ(std::min(page - 54 + 300, 640 - 300), list.GetScrollPosition())
        << "a page per notch, up to the end";

    // Ten rows fit 640 pixels exactly, so the range and the scroll bar have to go.
    list.SetWindowPos(nullptr, 0, 0, 300, 640, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_FALSE(ScrollBarShown());
    list.SetWindowPos(nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER);
    list.DeleteAllItems();
    CHistoryListCtrl::TItem* only = list.AddItem(7);
    list.DeleteItem(only);
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_EQ(0, list.GetItemCount());
}

TEST_F(HistoryListCtrlTest, SortingByTimeIsStableAndFieldsRepaintOnlyWhenChanged)
{
    const int64_t times[] = {30, 10, 30, 20, 10};
    for (int i = 0; i < 5; ++i)
        list.SetItemSubtitle(list.AddItem(i), "x", times[i]);
    // Here 2 sorts by the time given with the subtitle: the rows with 30 are 0 and 2, then comes 3
    // with 20, then 1 and 4 with 10.
    list.Sort(false, 2);
    std::vector<LPARAM> order;
    for (int i = 0; i < 5; ++i)
        order.push_back(list.GetItemData(list.GetItem(i)));
    EXPECT_EQ((std::vector<LPARAM>{0, 2, 3, 1, 4}), order) << "newest first, equal times keep their order";
    // Sorted from the previous order, in which 1 stands before 4 and 0 before 2; both pairs must
    // keep that order in the ascending result too.
    list.Sort(true, 2);
    order.clear();
    for (int i = 0; i < 5; ++i)
        order.push_back(list.GetItemData(list.GetItem(i)));
    EXPECT_EQ((std::vector<LPARAM>{1, 4, 3, 0, 2}), order);

    // The row with value 1. The pointer is used again after the next sort, so sorting must move
    // the rows without replacing the items.
    CHistoryListCtrl::TItem* first = list.GetItem(0);
    list.SetItemTitle(first, "Anna");
    // Clears the repaint caused by the first title; setting the same text again must not bring up
    // a new one.
    list.UpdateWindow();
    list.SetItemTitle(first, "Anna");
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE));
    // A new row has no image, so -1 changes nothing.
    list.SetItemImage(first, -1);
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE));
    list.SetItemLine1(first, "<b>new</b>");
    EXPECT_TRUE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE));
    list.SetItemHighlight(first, false);
    list.UpdateWindow();
    EXPECT_FALSE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE)) << "no change, no repaint";
    list.SetItemHighlight(first, true);
    EXPECT_TRUE(::GetUpdateRect(list.m_hWnd, nullptr, FALSE));
    EXPECT_TRUE(first->highlighted);

    // by the rows' values, newest entry id on top, whatever their times
    list.Sort(false, 3);
    order.clear();
    for (int i = 0; i < 5; ++i)
        order.push_back(list.GetItemData(list.GetItem(i)));
    EXPECT_EQ((std::vector<LPARAM>{4, 3, 2, 1, 0}), order);
    // One past the last row gives null, and a null item gives the value -1, rather than failing.
    EXPECT_EQ(nullptr, list.GetItem(5));
    EXPECT_EQ(-1, list.GetItemData(nullptr));
    // The row has moved since the pointer was taken, and looking up its value must still lead to
    // the same item.
    EXPECT_EQ(first, list.FindItemByData(list.GetItemData(first)));
}

TEST_F(HistoryListCtrlTest, ClicksAndKeysSelectRowsAndTellThePaneTheRowAndItsValue)
{
    Fill(4);
    list.UpdateWindow();

    testing_gui::Click(list.m_hWnd, RowPoint(1));
    // Real input arrives through the message queue, so the test pumps until both notifications are
    // in, then asserts that there are exactly two.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return host.notes.size() >= 2; }));
    ASSERT_EQ(2u, host.notes.size()) << "at the press and at the release";
    for (const auto& n : host.notes) {
        EXPECT_EQ(static_cast<UINT>(LVN_ITEMCHANGED), n.code);
        EXPECT_EQ(1, n.row);
        EXPECT_EQ(101, n.data);
    }
    EXPECT_EQ(list.GetItem(1), list.GetFocusedItem());

    // Ctrl adds and removes without telling of a removal; Shift changes nothing
    host.notes.clear();
    // Sends the messages directly with the modifier in wParam, so Ctrl or Shift need not be held
    // down on the real keyboard.
    auto press = [&](int row, UINT keys) {
        const POINT p = RowPoint(row);
        list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y));
        list.SendMessage(WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y));
    };
    // Row 1 is still selected from the click, so adding row 3 makes two; the next press takes row
    // 1 out again.
    press(3, MK_CONTROL);
    EXPECT_EQ(2, list.GetSelectedCount());
    press(1, MK_CONTROL);
    EXPECT_EQ(1, list.GetSelectedCount());
    EXPECT_EQ(list.GetItem(3), list.GetSelectedItem());
    // The focus follows the last Ctrl press even though that press removed the row from the
    // selection.
    EXPECT_EQ(list.GetItem(1), list.GetFocusedItem());
    // Only the press that added row 3 is told, and once: the removal sends nothing.
    ASSERT_EQ(1u, host.notes.size());
    EXPECT_EQ(3, host.notes[0].row);
    press(0, MK_SHIFT);
    EXPECT_EQ(list.GetItem(3), list.GetSelectedItem());
    EXPECT_EQ(1, list.GetSelectedCount());

    // arrows wrap around
    testing_gui::PressKey(VK_DOWN);
    // Row 3 is the last of four, so Down goes on to row 0.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetSelectedItem() == list.GetItem(0); }));
    list.ClearSelection();
    // Up has to reach the last row even with nothing selected.
    testing_gui::PressKey(VK_UP);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetSelectedItem() == list.GetItem(3); }));

    // a double click names the row
    host.notes.clear();
    POINT at = RowPoint(2);
    ::ClientToScreen(list.m_hWnd, &at);
    list.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(RowPoint(2).x, RowPoint(2).y));
    // Other notifications may come with the double click, so the right one is searched for and not
    // expected at a fixed place.
    bool dbl = false;
    for (const auto& n : host.notes)
        dbl = dbl || (n.code == static_cast<UINT>(NM_DBLCLK) && n.row == 2 && n.data == 102);
    EXPECT_TRUE(dbl);
    ::SetCursorPos(5, 5);
}

TEST_F(HistoryListCtrlTest, ADragStartsBeyondTwoPixelsAndALinkClickLeavesTheSelection)
{
    Fill(3);
    CHistoryListCtrl::TItem* row = list.GetItem(0);
    list.SetItemLine1(row, "https://example.com/rates");
    // Row 2 is neither the row dragged nor the row with the link, so any change of the selection
    // shows.
    list.SelectItem(list.GetItem(2), true, true);
    list.UpdateWindow();

    const POINT start = RowPoint(1);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    // Two pixels sideways is still a click, while three pixels down is a drag: either direction
    // counts, and the distance has to exceed 2.
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 2, start.y));
    EXPECT_FALSE(list.IsDragging());
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x, start.y + 3));
    EXPECT_TRUE(list.IsDragging());
    list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(start.x, start.y + 3));
    EXPECT_FALSE(list.IsDragging());

    // Selected again, because the press on row 1 above may have moved the selection.
    list.SelectItem(list.GetItem(2), true, true);
    list.UpdateWindow();
    // The first line of row 0 runs from y 34 to 48 and its link from x 30 to 70, so 45,40 lies
    // inside it.
    testing_gui::Click(list.m_hWnd, POINT{45, 34 + 6});
    ASSERT_TRUE(testing_gui::PumpUntil([] { return !CFakeHtml::opened.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"https://example.com/rates"}, CFakeHtml::opened);
    EXPECT_EQ(list.GetItem(2), list.GetSelectedItem()) << "the link click left the selection";
    EXPECT_EQ(1, list.GetSelectedCount());
    ::SetCursorPos(5, 5);
}

TEST_F(HistoryListCtrlTest, AccountLinksOpenTheLogOnPageOnceWithTheTokenOfTheirRequest)
{
    // Replaces the timers, so that the 7 seconds of the link timer pass by Advance and not by
    // waiting.
    CFakeUiTimers clock;
    CFakeTokens tokens;
    list.SetLinkTokens(&tokens);
    Fill(2);
    CHistoryListCtrl::TItem* row = list.GetItem(0);
    list.SetItemLine1(row, "Top up your account");
    list.SetItemTokenLink(row, true);
    list.UpdateWindow();
    const LPARAM onLink = MAKELPARAM(45, 40);
    // The transaction goes in the high word of wParam; the low word is 0 for an answer and 1 for a
    // time-out, which carries no answer object.
    auto answer = [&](uint16_t transaction, int type, int result) {
        list.SendMessage(CHistoryListCtrl::kTokenReply, static_cast<WPARAM>(transaction) << 16,
                         reinterpret_cast<LPARAM>(new CFakeTokens::TAnswer{type, result}));
    };
    const std::string page1 = "https://example.com/autologon?username=anna&guid={guid-1}&actionid=4";

    // two clicks while the first is pending: one request; the right answer opens at once
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onLink);
    list.SendMessage(WM_LBUTTONUP, 0, onLink);
    list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, onLink);
    list.SendMessage(WM_LBUTTONUP, 0, onLink);
    ASSERT_EQ(1u, tokens.sent.size());
    EXPECT_EQ(1, tokens.guids) << "the pending request keeps its token";
    EXPECT_EQ(7000u, clock.Period(list.m_hWnd, CHistoryListCtrl::kLinkTimer));
    EXPECT_EQ(0, list.GetSelectedCount()) << "a link click selects nothing";
    answer(99, 132, 1); // another request's answer
    EXPECT_TRUE(tokens.opened.empty());
    // An answer to some other request opens nothing, but the list must still read it, or the
    // object would leak.
    EXPECT_EQ(1, tokens.released);
    answer(tokens.sent[0], 132, 1);
    EXPECT_EQ(std::vector<std::string>{page1}, tokens.opened);
    EXPECT_FALSE(clock.IsSet(list.m_hWnd, CHistoryListCtrl::kLinkTimer));
    // Beyond the 7000 ms of the timer, to show that the answered request does not open its page a
    // second time.
    clock.Advance(8000);
    EXPECT_EQ(1u, tokens.opened.size()) << "once";

    // a refusing answer leaves the page to the timer
    tokens.opened.clear();
    ASSERT_TRUE(list.RequestLinkToken(row));
    // The transaction is the right one but the result is 2 instead of 1, so the page is not opened
    // at once.
    answer(tokens.sent[1], 132, 2);
    EXPECT_TRUE(tokens.opened.empty());
    // One millisecond short of the period, then the last one: the page must come with the timer
    // and not before.
    clock.Advance(6999);
    EXPECT_TRUE(tokens.opened.empty());
    clock.Advance(1);
    ASSERT_EQ(1u, tokens.opened.size());
    EXPECT_NE(std::string::npos, tokens.opened[0].find("guid={guid-2}"));

    // a time-out opens the page too and cancels the request
    tokens.opened.clear();
    ASSERT_TRUE(list.RequestLinkToken(row));
    // A time-out for the third request: the low word is 1 and lParam is 0, so nothing has to be
    // freed.
    list.SendMessage(CHistoryListCtrl::kTokenReply, (static_cast<WPARAM>(tokens.sent[2]) << 16) | 1, 0);
    EXPECT_EQ(1u, tokens.opened.size());
    EXPECT_EQ(tokens.sent[2], tokens.cancelled.back());

    // no answer at all: the timer opens the page once and drops the request,
    // so the next click asks at once and the kernel's later time-out opens nothing
    tokens.opened.clear();
    ASSERT_TRUE(list.RequestLinkToken(row));
    // Kept, because a fifth request goes out before this one's late time-out arrives.
    const uint16_t unanswered = tokens.sent[3];
    clock.Advance(7000);
    ASSERT_EQ(1u, tokens.opened.size());
    EXPECT_NE(std::string::npos, tokens.opened[0].find("guid={guid-4}"));
    EXPECT_EQ(unanswered, tokens.cancelled.back());
    EXPECT_TRUE(list.RequestLinkToken(row));
    EXPECT_EQ(5u, tokens.sent.size());
    // The fifth request is pending now, and a time-out for the fourth must not be taken for its
    // own.
    list.SendMessage(CHistoryListCtrl::kTokenReply, (static_cast<WPARAM>(unanswered) << 16) | 1, 0);
    EXPECT_EQ(1u, tokens.opened.size()) << "once";

    // nobody logged on: no request
    tokens.user = "";
    // An empty user name makes the request fail before anything is sent, so the count stays at
    // five.
    EXPECT_FALSE(list.RequestLinkToken(row));
    EXPECT_EQ(5u, tokens.sent.size());
    // The fixture's list outlives the local tokens object, so it has to let go of the pointer
    // here.
    list.SetLinkTokens(nullptr);
}

TEST_F(HistoryListCtrlTest, AFilledListMatchesItsReference)
{
    const char* titles[] = {"Anna Berg", "+44 20 7946 0000", "Carl Dunn", "SMS to Eva"};
    const char* subtitles[] = {"Today 09:12, 4 min", "Yesterday 18:40, 12 min", "Mon 11:02, missed",
                               "Sun 20:15, delivered"};
    for (int i = 0; i < 4; ++i) {
        CHistoryListCtrl::TItem* item = list.AddItem(i);
        list.SetItemTitle(item, titles[i]);
        // Times fall from 100 to 97, so the rows are already newest first as they are added.
        list.SetItemSubtitle(item, subtitles[i], 100 - i);
        list.SetItemLine1(item, "Call back");
        list.SetItemLine2(item, "Costs 0.02 per minute");
    }
    // Row 1 is selected and focused, so the picture covers that look next to plain rows.
    list.SelectItem(list.GetItem(1), true, false);
    list.SetFocusItem(list.GetItem(1), true);
    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(list.m_hWnd, "history_list");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "skin/tests/references/history_list.png", 3.0);
    // Checked first, because a comparison that did not run says nothing about the pixels.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
