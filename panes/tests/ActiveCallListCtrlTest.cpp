// The active call list: card geometry, the scroll range, repaints of changed
// texts only, selection and its notifications by real mouse and keyboard,
// links and the token request on the test's clock, and a capture of the cards
// of an incoming, a connected and a held call.
#include "controls/tests/FakeUiTimers.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/tests/CallPanesFakes.h"
#include "panes/tests/ListSkinFolder.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinDialog.h"
#include "skin/SkinManager.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace callpanes_test;

namespace {

// The card is 88 pixels high: 5 above, a title of 18, five lines of 12 and 5 below. With a right
// edge of 300 the time column runs from 200 to 295.
TEST(ActiveCallListGeometryTest, CardPartsFollowTheCardRectangle)
{
    const auto r = CActiveCallListCtrl::CalcItemRects(CRect(0, 88, 300, 176));
    EXPECT_EQ(CRect(0, 88, 70, 176), r.picture);
    EXPECT_EQ(CRect(70, 93, 205, 111), r.title);
    // beside the time and the duration the lines stop short of their column
    EXPECT_EQ(CRect(70, 111, 194, 123), r.status1);
    EXPECT_EQ(CRect(70, 123, 194, 135), r.status2);
    EXPECT_EQ(CRect(70, 135, 194, 147), r.detail1);
    EXPECT_EQ(CRect(70, 147, 205, 159), r.detail2);
    EXPECT_EQ(CRect(70, 159, 205, 171), r.link);
    EXPECT_EQ(CRect(200, 88, 295, 132), r.time) << "upper half";
    EXPECT_EQ(CRect(200, 132, 295, 176), r.duration) << "lower half";
    // a card scrolled partly out of view keeps the halves of its own height
    const auto top = CActiveCallListCtrl::CalcItemRects(CRect(0, -30, 300, 58));
    // The halves meet at (-30 + 58) / 2 = 14; measured on the visible part alone, 0 to 58, they
    // would meet at 29.
    EXPECT_EQ(14, top.time.bottom);
    EXPECT_EQ(14, top.duration.top);
}

// A visible popup with the list as its child, 320 by 300 pixels, so three whole cards and part of
// a fourth fit. host collects the notifications the list sends to its parent, and tokens plays the
// service that link tokens are requested from.
class ActiveCallListCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record of opened links is static and outlives a test, so what an earlier test opened
        // is dropped first.
        CFakeHtml::opened.clear();
        SetHtmlTextFactory(&MakeFakeHtml);
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Calls",
            WS_POPUP | WS_VISIBLE, 200, 120, 340, 320, nullptr, nullptr));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 330, 310), &host, 1477));
        list.SetLinkTokens(&tokens);
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // The child goes before its parent, and the fake factory is taken out so that later tests
        // do not receive it.
        list.DestroyWindow();
        host.DestroyWindow();
        SetHtmlTextFactory(nullptr);
        CWnd::DeleteTempMaps();
    }
    // Card i gets the call id 10 + i and the title "Call i"; the tests rely on this to turn
    // positions into ids.
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            CString title;
            title.Format("Call %d", i);
            list.SetTitle(list.AddCall(10 + i), title);
        }
    }
    // Client coordinates of an unscrolled list. The default point, 12 pixels into the card, lies
    // in the title line: CardPoint(1) is (150, 100).
    POINT CardPoint(int card, int y = 12) { return POINT{150, card * CActiveCallListCtrl::kItemHeight + y}; }
    // Windows keeps WS_VSCROLL set while the bar is shown, so the style answers without a look at
    // the pixels.
    bool ScrollBarShown() { return (::GetWindowLongA(list.m_hWnd, GWL_STYLE) & WS_VSCROLL) != 0; }
    // The ids come in list order, whatever the order of the clicks.
    std::vector<int> Selected()
    {
        std::vector<int> ids;
        for (auto* c = list.GetFirstSelected(); c != nullptr; c = list.GetNextSelected(c))
            ids.push_back(c->callId);
        return ids;
    }
    // GetUpdateRect reports the bounding rectangle and leaves the area invalid, so a test calls
    // UpdateWindow before it measures the next change.
    bool PendingRepaint(CRect* area) { return ::GetUpdateRect(list.m_hWnd, area, FALSE) != FALSE; }

    // TearDown has destroyed both windows before the members go, so the list has no window left
    // when tokens, the last declared and first destroyed, disappears.
    CNoteHost host;
    CActiveCallListCtrl list;
    CFakeTokens tokens;
};

TEST_F(ActiveCallListCtrlTest, TheScrollBarShowsOnlyWhileTheCardsDoNotFit)
{
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_FALSE(ScrollBarShown()) << "an empty list";
    // Four cards fill pixels 0 to 351, hence the maximum of 351. The bar is there at a height of
    // 350 and gone at 351; the last row goes back to 300 to see it return, and leaves that height
    // for the scrolling below.
    const struct
    {
        int height;
        int maximum;
    } cases[] = {{300, 351}, {350, 351}, {351, 0}, {400, 0}, {300, 351}};
    Fill(4); // 352 pixels of cards
    for (const auto& c : cases) {
        // the client height is asked for; the frame adds nothing (no border)
        list.SetWindowPos(nullptr, 0, 0, 320, c.height, SWP_NOMOVE | SWP_NOZORDER);
        CRect client;
        list.GetClientRect(&client);
        ASSERT_EQ(c.height, client.Height());
        EXPECT_EQ(c.maximum, list.GetScrollMaximum()) << c.height;
        EXPECT_EQ(c.maximum != 0, ScrollBarShown()) << c.height;
    }

    list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(18, list.GetScrollPosition());
    // A page down from 18 would run past the end; the position stops at 351 - 300 + 1 = 52, and a
    // line up of 18 then gives 34.
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(351 - 300 + 1, list.GetScrollPosition()) << "the bar keeps the last page in view";
    list.SendMessage(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(34, list.GetScrollPosition());
    list.SendMessage(WM_VSCROLL, SB_TOP);
    EXPECT_EQ(0, list.GetScrollPosition());
    list.RemoveAll();
    EXPECT_EQ(0, list.GetScrollMaximum());
    EXPECT_FALSE(ScrollBarShown());
}

TEST_F(ActiveCallListCtrlTest, OnlyAChangedTextIsRepainted)
{
    Fill(2);
    CActiveCallListCtrl::TCall* second = list.GetItemAt(1);
    list.SetStatus1(second, "Ringing...");
    // Painting everything first empties the update area, so what is pending later comes from the
    // call under test.
    list.UpdateWindow();
    CRect area;
    list.SetStatus1(second, "Ringing...");
    list.SetTitle(second, "Call 1");
    EXPECT_FALSE(PendingRepaint(&area)) << "the same texts again";

    // A status may run on into the second line, so both status rectangles are expected, joined.
    // The exact match also shows that the title and the picture are left alone.
    list.SetStatus1(second, "Connected");
    ASSERT_TRUE(PendingRepaint(&area));
    CActiveCallListCtrl::TRects rects;
    ASSERT_TRUE(list.GetItemRects(second, &rects));
    CRect both;
    both.UnionRect(rects.status1, rects.status2);
    EXPECT_EQ(both, area) << "the status, broken over its two lines where the first is full, alone";
    list.UpdateWindow();

    // Holding changes the picture and nothing else; setting the same state again must leave
    // nothing to paint.
    list.SetHeld(second, true);
    ASSERT_TRUE(PendingRepaint(&area));
    EXPECT_EQ(rects.picture, area);
    EXPECT_TRUE(second->held);
    list.UpdateWindow();
    list.SetHeld(second, true);
    EXPECT_FALSE(PendingRepaint(&area));

    // a card that left the list is not written to
    list.RemoveCall(11);
    EXPECT_EQ(nullptr, list.FindCall(11));
    // Clears any repaint the removal caused. From here on second names a card outside the list:
    // the setters must take it without a repaint, and IndexOf answers -1.
    list.UpdateWindow();
    list.SetTitle(second, "gone");
    list.SetLinkNeedsToken(second, true);
    EXPECT_FALSE(PendingRepaint(&area));
    EXPECT_EQ(-1, list.IndexOf(second));
    EXPECT_EQ(-1, list.GetItemCallId(nullptr));
    // One card is left after the removal, so index 1 is out of range and gives null.
    EXPECT_EQ(nullptr, list.GetItemAt(1));
}

TEST_F(ActiveCallListCtrlTest, MouseSelectsAndTellsTheParent)
{
    Fill(3);
    list.UpdateWindow();
    // Real input arrives through the message queue, so the test pumps until the selection shows
    // instead of reading it at once.
    testing_gui::Click(list.m_hWnd, CardPoint(1));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetSelectedCount() == 1; }))
        << host.notes.size() << " " << list.GetSelectedCount();
    EXPECT_EQ(std::vector<int>{11}, Selected());
    ASSERT_EQ(1u, host.notes.size()) << "once, when the card became selected";
    EXPECT_EQ(UINT(LVN_ITEMCHANGED), host.notes[0].code);
    EXPECT_EQ(1, host.notes[0].item);
    EXPECT_EQ(11, host.notes[0].lParam) << "the call id, not a pointer";
    EXPECT_EQ(UINT(LVIS_SELECTED), host.notes[0].newState);
    EXPECT_EQ(UINT(LVIF_STATE), host.notes[0].changed);
    EXPECT_EQ(list.GetItemAt(1), list.GetFocused());

    // Ctrl adds and removes; a plain click on a selected card keeps only it
    const auto press = [&](int card, WPARAM keys) {
        // Sent straight to the window with the key flags in wParam: no real key is held, and the
        // handler has finished when SendMessage returns, so no pumping is needed.
        const POINT p = CardPoint(card);
        list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y));
        list.SendMessage(WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y));
    };
    // Card 1, id 11, is still selected from the click above. Ctrl adds 12 and 10, and a second
    // Ctrl click on card 2 takes 12 out again; the focus stays on that card although it is no
    // longer selected.
    press(2, MK_CONTROL);
    press(0, MK_CONTROL);
    EXPECT_EQ((std::vector<int>{10, 11, 12}), Selected());
    press(2, MK_CONTROL);
    EXPECT_EQ((std::vector<int>{10, 11}), Selected());
    EXPECT_EQ(list.GetItemAt(2), list.GetFocused());
    press(1, MK_SHIFT);
    EXPECT_EQ((std::vector<int>{10, 11}), Selected()) << "Shift selects nothing";
    press(1, 0);
    EXPECT_EQ(std::vector<int>{11}, Selected());

    // right button: an unselected card becomes the only one; below the cards clears
    list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(150, 2 * 88 + 10));
    EXPECT_EQ(std::vector<int>{12}, Selected());
    // Three cards end at 3 * 88 = 264, so y = 290 is below them and still inside the list's 300
    // pixels.
    testing_gui::Click(list.m_hWnd, POINT{150, 290});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetSelectedCount() == 0; }));

    // Drops the notes of the selection changes above, so that the one counted next belongs to the
    // double click. Its y of 100 lies in the second card.
    host.notes.clear();
    list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(150, 100));
    ASSERT_EQ(1u, host.notes.size());
    EXPECT_EQ(UINT(NM_DBLCLK), host.notes[0].code);
}

TEST_F(ActiveCallListCtrlTest, ArrowKeysWrapAround)
{
    Fill(3);
    // Real key presses go to the focused window in the foreground, so the host is brought to the
    // front and the list given the focus first.
    testing_gui::BringToFront(host.m_hWnd);
    list.SetFocus();
    const auto key = [&](WORD vk, int expected) {
        testing_gui::PressKey(vk);
        // Waits for a single selected card with the expected id; a key that selects another card,
        // or none, ends as false when the wait runs out. Each press starts from the card the one
        // before it selected, so the order of the checks below matters.
        return testing_gui::PumpUntil(
            [&] { return list.GetSelectedCount() == 1 && list.GetFirstSelected()->callId == expected; });
    };
    EXPECT_TRUE(key(VK_DOWN, 10)) << "down with none selected: the first";
    EXPECT_TRUE(key(VK_UP, 12)) << "up from the first: the last";
    EXPECT_TRUE(key(VK_DOWN, 10)) << "down from the last: the first";
    EXPECT_EQ(list.GetItemAt(0), list.GetFocused());
}

// The loop hands GetNextSelected a card that was just removed, so the list has to be able to go on
// from there. Cards 10, 12 and 13 are selected and end; 11 is passed over and stays, hence the
// count of 1.
TEST_F(ActiveCallListCtrlTest, AWalkOverTheSelectionSurvivesARemovedCard)
{
    Fill(4);
    for (int i : {0, 2, 3})
        list.GetItemAt(i)->selected = true;
    CActiveCallListCtrl::TCall* first = list.GetFirstSelected();
    std::vector<int> ended;
    // as End Call does: the kernel's notice removes the card while the loop runs
    for (CActiveCallListCtrl::TCall* c = first; c != nullptr; c = list.GetNextSelected(c)) {
        ended.push_back(c->callId);
        list.RemoveCall(c->callId);
    }
    EXPECT_EQ((std::vector<int>{10, 12, 13}), ended);
    EXPECT_EQ(1, list.GetCount());
}

TEST_F(ActiveCallListCtrlTest, APlainLinkOpensAndLeavesTheSelection)
{
    Fill(2);
    list.SetLinkLine(list.GetItemAt(1), "<a href=http://example.com/x>more</a>");
    list.UpdateWindow();
    // The first card is selected beforehand, so a link click that moved the selection to the
    // second card would be noticed.
    testing_gui::Click(list.m_hWnd, CardPoint(0));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.GetSelectedCount() == 1; }));
    // line 6 of the second card, where the fake renderer keeps its link
    testing_gui::Click(list.m_hWnd, POINT{90, 88 + 76});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !CFakeHtml::opened.empty(); }));
    ASSERT_EQ(1u, CFakeHtml::opened.size());
    EXPECT_EQ("<a href=http://example.com/x>more</a>", CFakeHtml::opened[0]);
    EXPECT_EQ(std::vector<int>{10}, Selected());
    // SetLinkNeedsToken was not called for this card, so the click goes to the renderer and no
    // request is sent.
    EXPECT_TRUE(tokens.sent.empty());
}

// The renderer draws in the font it is given, not the one the DC holds.
TEST_F(ActiveCallListCtrlTest, TheLinkLineIsGivenTheLinkFont)
{
    Fill(1);
    list.SetLinkLine(list.GetItemAt(0), "<a href=http://example.com/x>more</a>");
    list.UpdateWindow();
    // The cast gives null unless the factory installed in SetUp made the renderer.
    const auto* html = dynamic_cast<const CFakeHtml*>(list.GetItemAt(0)->html.get());
    ASSERT_NE(nullptr, html);
    LOGFONTA iconTitle{};
    ::SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof iconTitle, &iconTitle, 0);
    // A negative lfHeight is a character height, so adding 2 brings it nearer to zero: -12 becomes
    // -10, a smaller font.
    EXPECT_EQ(iconTitle.lfHeight + 2, html->given.lfHeight) << "two pixels smaller";
    EXPECT_STREQ(iconTitle.lfFaceName, html->given.lfFaceName);
}

// The token request of a link that needs one, on the test's clock.
class ActiveCallListTokenTest : public ActiveCallListCtrlTest
{
protected:
    // The base goes first because it creates the list that receives the card. The card's link is
    // marked as needing a token, so a click asks for one instead of opening the link.
    void SetUp() override
    {
        ActiveCallListCtrlTest::SetUp();
        Fill(1);
        card = list.GetItemAt(0);
        list.SetLinkLine(card, "<a href=http://example.com/errors>more info</a>");
        list.SetLinkNeedsToken(card, true);
        list.UpdateWindow();
    }
    // x = 90 and y = 76 hit the link line of the first card, which covers 71 to 83. The message is
    // sent, not posted, so its effect can be checked at once.
    void ClickLink() { list.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(90, 76)); }
    // Plays the reply: the outcome in the low word, the transaction in the high word. Outcome 0
    // carries an answer on the heap, which the list has to hand back for release; another outcome
    // carries none.
    void Answer(uint16_t transaction, int outcome, int type, int result)
    {
        LPARAM answer = outcome == 0 ? reinterpret_cast<LPARAM>(new CFakeTokens::TAnswer{type, result}) : 0;
        list.SendMessage(CActiveCallListCtrl::kTokenReply, MAKEWPARAM(outcome, transaction), answer);
    }
    // Holds the GUID expected with the first request of a fresh fixture, so it suits a test that
    // opens one page.
    const std::string kWithToken = "https://example.com/autologon?username=anna&guid={guid-1}&actionid=4";
    // As a member it is in place before SetUp creates the list and is still there when TearDown
    // destroys it; the tests move its time with Advance.
    CFakeUiTimers clock;
    CActiveCallListCtrl::TCall* card = nullptr;
};

TEST_F(ActiveCallListTokenTest, LoggedOffNothingHappens)
{
    tokens.user = "";
    ClickLink();
    EXPECT_TRUE(tokens.sent.empty());
    // 8000 is beyond the 7000 of the link timer, so a timer started in spite of the empty user
    // name would have opened the page by now.
    clock.Advance(8000);
    EXPECT_TRUE(tokens.opened.empty());
    EXPECT_TRUE(CFakeHtml::opened.empty()) << "the link itself is not opened either";
}

TEST_F(ActiveCallListTokenTest, OneRequestAtATimeAndAnAcceptedTokenOpensThePage)
{
    ClickLink();
    // The second click comes while the first request is pending and must not send another.
    ClickLink();
    ASSERT_EQ(1u, tokens.sent.size());
    EXPECT_TRUE(list.IsTokenPending());
    EXPECT_EQ(7000u, clock.Period(list.m_hWnd, CActiveCallListCtrl::kLinkTimer));
    // One past the real transaction makes it a foreign answer: its memory is released, but no page
    // opens and the request goes on waiting.
    Answer(uint16_t(tokens.sent[0] + 1), 0, 132, 1);
    EXPECT_EQ(1, tokens.released) << "an answer for another transaction is only released";
    EXPECT_TRUE(tokens.opened.empty());
    // The matching answer is released too, which makes two, and ends the request: the transaction
    // is cancelled and the page opens without waiting for the timer.
    Answer(tokens.sent[0], 0, 132, 1);
    EXPECT_EQ(2, tokens.released);
    EXPECT_EQ(std::vector<uint16_t>{tokens.sent[0]}, tokens.cancelled);
    EXPECT_EQ(std::vector<std::string>{kWithToken}, tokens.opened);
    clock.Advance(8000);
    EXPECT_EQ(1u, tokens.opened.size()) << "the timer was stopped";
    EXPECT_TRUE(CFakeHtml::opened.empty());
    EXPECT_TRUE(list.GetFirstSelected() == nullptr) << "a link click selects nothing";
}

TEST_F(ActiveCallListTokenTest, EveryOtherEndStillOpensThePage)
{
    // outcome, type and result go to Answer. advance is the time in milliseconds until the page is
    // due, 0 for at once, and cancelled is the number of cancellations expected right after the
    // answer.
    struct TCase
    {
        const char* name;
        int outcome, type, result;
        unsigned advance;
        size_t cancelled;
    };
    const TCase cases[] = {
        {"refused token: the page opens when timer 4 runs out", 0, 132, 0, 7000, 1},
        {"a failure opens at once", 1, 0, 0, 0, 1},
        {"an answer of another type only clears pending", 0, 77, 1, 7000, 0},
    };
    for (const TCase& c : cases) {
        // The cases share one fixture, so the records start empty each time. The new click also
        // shows that the case before left the list ready for another request.
        tokens.sent.clear();
        tokens.cancelled.clear();
        tokens.opened.clear();
        ClickLink();
        ASSERT_EQ(1u, tokens.sent.size()) << c.name;
        Answer(tokens.sent[0], c.outcome, c.type, c.result);
        EXPECT_FALSE(list.IsTokenPending()) << c.name;
        EXPECT_EQ(c.cancelled, tokens.cancelled.size()) << c.name;
        if (c.advance > 0) {
            // Checked at 6999 and at 7000, so the page opens neither early nor late.
            clock.Advance(c.advance - 1);
            EXPECT_TRUE(tokens.opened.empty()) << c.name;
            clock.Advance(1);
        }
        ASSERT_EQ(1u, tokens.opened.size()) << c.name;
        // The comparison stops before the GUID's number, since each case makes a request of its
        // own.
        EXPECT_EQ(0u, tokens.opened[0].find("https://example.com/autologon?username=anna&guid={guid-"))
            << c.name;
    }
}

TEST_F(ActiveCallListCtrlTest, DraggingACardDropsNothing)
{
    Fill(2);
    // The press is on the first card, and two moves lead to y = 120 in the second card, where the
    // button is released.
    testing_gui::MoveMouse(list.m_hWnd, CardPoint(0, 30));
    testing_gui::LeftButton(list.m_hWnd, CardPoint(0, 30), true);
    testing_gui::MoveMouse(list.m_hWnd, POINT{160, 60});
    testing_gui::MoveMouse(list.m_hWnd, POINT{170, 120});
    // The result is not used: a wait that runs out fails in the check that follows.
    testing_gui::PumpUntil([&] { return list.IsDragging(); });
    EXPECT_TRUE(list.IsDragging());
    testing_gui::LeftButton(list.m_hWnd, POINT{170, 120}, false);
    testing_gui::PumpUntil([&] { return !list.IsDragging(); });
    EXPECT_FALSE(list.IsDragging());
    EXPECT_EQ(2, list.GetCount());
    EXPECT_EQ(std::vector<int>{10}, Selected()) << "the press selected; the drop changed nothing";
}

TEST(ActiveCallListCaptureTest, IncomingConnectedAndHeldCards)
{
    // Stands outside the fixture with windows of its own. Their 372 pixels hold four cards of 88,
    // 352 in all, so no scroll bar gets into the picture.
    CNoteHost host;
    ASSERT_TRUE(
        host.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
                      "Calls", WS_POPUP | WS_VISIBLE, 40, 40, 340, 372, nullptr, nullptr));
    CActiveCallListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 340, 372), &host, 1477));
    ::SetCursorPos(1000, 740);
    // The rows mix filled and empty lines on purpose of the picture: the incoming call has no
    // duration, one card has a link line and one is held.
    const struct
    {
        int id;
        const char* title;
        const char* time;
        const char* duration;
        const char* status1;
        const char* status2;
        const char* detail;
        const char* link;
        bool held;
    } cards[] = {
        {3, "Anna Berg (+31205550123)", "18:02:11", "", "Incoming call...", "", "", "", false},
        {5, "+442079460000", "17:55:40", "00:06:31", "Connected", "", "0.021 EUR / Minute",
         "Provider X would have charged 0.090 EUR (<a href=http://example.com/d>Disclaimer</a>)", false},
        {7, "bert (+4930555123)", "17:41:09", "00:20:02", "On hold", "", "This call is FREE!", "", true},
        {9, "Bob", "17:30:02", "00:00:04", "Connected", "", "This call is FREE!", "", false},
    };
    for (const auto& c : cards) {
        CActiveCallListCtrl::TCall* card = list.AddCall(c.id);
        list.SetTitle(card, c.title);
        list.SetTime(card, c.time);
        list.SetDuration(card, c.duration);
        list.SetStatus1(card, c.status1);
        list.SetStatus2(card, c.status2);
        list.SetDetail1(card, c.detail);
        list.SetLinkLine(card, c.link);
        list.SetHeld(card, c.held);
    }
    list.SelectOnly(list.GetItemAt(1));
    // Everything is painted first, so the longer status set below has to reach the screen through
    // the repaint that SetStatus1 itself asks for.
    list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    testing_gui::PumpPending();
    // a call that ends says why: the text runs on into the next line, which is painted too
    list.SetStatus1(list.FindCall(9), "Call ended (The other party ended the call)");
    list.UpdateWindow();
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(host.m_hWnd, "active_call_list");
    ASSERT_FALSE(capture.empty());
    const auto result =
        testing_gui::CompareWithReference(capture, "panes/tests/references/active_call_list.png", 3.0);
    // Asserted first, so the pixel count is read only from a comparison that took place.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    list.DestroyWindow();
    host.DestroyWindow();
}

// The skin engine makes the list for its element and gives it the element's
// look; a skin that gives none leaves the system's colours, and the main
// window's later ApplySkin keeps whatever the element gave.
TEST(ActiveCallListSkinTest, BoundThroughTheSkinItTakesTheElementsLook)
{
    CFakeHtml::opened.clear();
    SetHtmlTextFactory(&MakeFakeHtml);
    CActiveCallListCtrl classOwner; // registers the class the template names, as the pane's member does
    listskin_test::TSkinnedPane view(31900, 31901, "ActiveCalls");
    ASSERT_TRUE(view.created);
    CSkinDialog& main = view.main;
    CSkinDialog& pane = view.pane;

    // The maker is shared by the whole process and an earlier test may have installed it, so it is
    // cleared to see the binding without one.
    SetSkinControlMaker(kSkinActiveCallList, nullptr);
    EXPECT_EQ(nullptr, pane.BindSkinControl(kSkinList, "ActiveCallList", 31902)) << "no maker, no list";
    CActiveCallListCtrl::InstallSkinMaker();
    // Asked for as a plain kSkinList, the element comes back with the kind of the installed maker,
    // and its window is the active call list.
    CSkinElement* record = pane.BindSkinControl(kSkinList, "ActiveCallList", 31902);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kSkinActiveCallList, record->kind);
    auto* list = dynamic_cast<CActiveCallListCtrl*>(record->window);
    ASSERT_NE(nullptr, list);

    // Two skins for the same element: the styled one gives it a look, the plain one none.
    const std::string plain = listskin_test::WriteListSkinFolder("brivora-lists-plain", false);
    const std::string styled = listskin_test::WriteListSkinFolder("brivora-lists-styled", true);
    ASSERT_TRUE(main.LoadSkinFromFolder(styled.c_str())) << main.LastSkinError().GetString();
    main.CreateSkinControls();
    EXPECT_TRUE(list->GetStyle() & WS_VISIBLE) << "shown by the control creation";
    EXPECT_EQ(listskin_test::kBackground, list->GetBkColor());
    EXPECT_EQ(listskin_test::kText, list->GetTextColor());
    list->ApplySkin(CSkinManager::GetInstance());
    EXPECT_EQ(listskin_test::kBackground, list->GetBkColor()) << "the main window's call keeps the look";

    // The same window goes from the styled to the plain skin, so colours left over from the first
    // would show here.
    ASSERT_TRUE(main.LoadSkinFromFolder(plain.c_str()));
    main.CreateSkinControls();
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), list->GetBkColor());
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), list->GetTextColor());

    // Back to the styled skin, whose look the capture at the end needs.
    ASSERT_TRUE(main.LoadSkinFromFolder(styled.c_str()));
    main.CreateSkinControls();
    const struct
    {
        int id;
        const char* title;
        const char* status;
        const char* time;
        const char* duration;
    } cards[] = {{5, "+442079460000", "Connected", "17:55:40", "00:06:31"},
                 {3, "Anna Berg (+31205550123)", "Incoming call...", "18:02:11", ""}};
    for (const auto& c : cards) {
        CActiveCallListCtrl::TCall* card = list->AddCall(c.id);
        list->SetTitle(card, c.title);
        list->SetStatus1(card, c.status);
        list->SetTime(card, c.time);
        list->SetDuration(card, c.duration);
    }
    // Index 1 is the second card added, the incoming call with id 3.
    list->SelectOnly(list->GetItemAt(1));
    view.ExpectLooksLike("active_call_list_skinned");
    SetHtmlTextFactory(nullptr);
}

} // namespace
