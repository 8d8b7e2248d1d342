// The list comparator as a table of rules; a real report list sorted and
// handed back its item data, with progress reports and cancellation; the
// separator and colour edit captured; the cursor's masks.
#include "controls/SmallControls.h"
#include "controls/SortClass.h"
#include "controls/tests/ControlsTestRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaults let a row of the table name only the parts its rule reads: text rules need the key,
// the image rules add the second argument and kItemData the third.
CSortClass::TSortItem Item(const char* key, int image = 0, LPARAM data = 0)
{
    CSortClass::TSortItem item;
    item.key = key;
    item.image = image;
    item.data = data;
    return item;
}

// Reduces a comparison result to -1, 0 or 1, because the table fixes only its sign and not its
// size.
int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST(SortCompareTest, EachRuleOrdersItsKindOfText)
{
    struct TCase
    {
        int type;
        CSortClass::TSortItem a, b;
        int expected; // sign: -1 a first, 0 equal, 1 b first
    };
    // Several rows sit where a simple shortcut would fail. 2147483647 minus -2147483647 is
    // 4294967294, which does not fit a 32-bit int, and 0x100000000 cut to 32 bits would be 0 and
    // sort before 1. Text that a date, day or month rule cannot read compares equal to a valid
    // value instead of going to one end. The types 0 and 13 select no rule, so they also give 0.
    const TCase cases[] = {
        {CSortClass::kNumber, Item("9"), Item("10"), -1},
        {CSortClass::kNumber, Item("-5"), Item("abc"), -1},                // no number counts 0
        {CSortClass::kNumber, Item("2147483647"), Item("-2147483647"), 1}, // no overflow
        {CSortClass::kTextNoCase, Item("apple"), Item("Banana"), -1},
        {CSortClass::kTextNoCase, Item("ABC"), Item("abc"), 0},
        {CSortClass::kTextNoCase, Item(""), Item("a"), -1},
        {CSortClass::kDate, Item("5/6/2007"), Item("5/6/2008"), -1},
        {CSortClass::kDate, Item("5/6/2008"), Item("5/6/2008"), 0},
        {CSortClass::kDate, Item("no date"), Item("5/6/2008"), 0},
        {CSortClass::kDate, Item(""), Item(""), 0},
        {CSortClass::kDecimal, Item("2.5"), Item("10.25"), -1},
        {CSortClass::kDecimal, Item("3.0"), Item("3"), 0},
        {CSortClass::kDayName, Item("Sunday"), Item("Sun"), -1}, // positions 1 and 2
        {CSortClass::kDayName, Item("holiday"), Item("sat"), 0},
        {CSortClass::kDayName, Item("MON"), Item("tuesday"), -1},
        {CSortClass::kMonthName, Item("October"), Item("September"), 1},
        {CSortClass::kMonthName, Item("October"), Item("November"), -1},
        {CSortClass::kMonthName, Item("smarch"), Item("December"), 0},
        {CSortClass::kRange, Item("10-20"), Item("9-30"), 1},
        {CSortClass::kRange, Item("5"), Item("5-1"), -1},
        {CSortClass::kRange, Item("a"), Item("b"), -1},
        {CSortClass::kRange, Item("B"), Item("a"), -1}, // case-sensitive
        {CSortClass::kRange, Item("5-10"), Item("5-9"), 1},
        {CSortClass::kRange, Item("5-9"), Item("5-9"), 0},
        {CSortClass::kTwoPartCode, Item("12/09"), Item("01/10"), -1}, // 0912 before 1001
        {CSortClass::kTwoPartCode, Item("AB/cd"), Item("ab/CD"), 0},
        {CSortClass::kTextThenImage, Item("x", 3), Item("X", 1), 1},
        {CSortClass::kTextThenImage, Item("a", 3), Item("b", 1), -1},
        {CSortClass::kNumberThenImage, Item("7", 0), Item("7", 2), -1},
        {CSortClass::kNumberThenImage, Item("8", 0), Item("7", 2), 1},
        {CSortClass::kNumber64, Item("-1"), Item("0"), -1},
        {CSortClass::kNumber64, Item("0"), Item("9223372036854775807"), -1},
        {CSortClass::kNumber64, Item("-9223372036854775808"), Item("-1"), -1},
        {CSortClass::kNumber64, Item("12"), Item("12"), 0},
        {CSortClass::kItemData, Item("", 0, 5), Item("", 0, 2), 1},
        {CSortClass::kItemData, Item("", 0, 0x100000000LL), Item("", 0, 1), 1}, // wider than int
        {0, Item("a"), Item("b"), 0},
        {13, Item("a"), Item("b"), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": '" + c.a.key.GetString() + "' vs '" + c.b.key.GetString() +
                     "'");
        EXPECT_EQ(c.expected, Sign(CSortClass::Compare(c.type, c.a, c.b)));
        // Swapping the items must flip the sign, and equal pairs must stay equal. A comparator
        // that broke this would give the list's sort contradictory answers.
        EXPECT_EQ(-c.expected, Sign(CSortClass::Compare(c.type, c.b, c.a))) << "the other way round";
    }
}

// Builds a five-row report list in which the names, the counts and the item data each give a
// different order, so a sort by the wrong key shows up in the result.
class SortClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Host", WS_POPUP,
                                  0, 0, 300, 200, nullptr, nullptr));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &host, 3));
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
        list.InsertColumn(1, "Count", LVCFMT_LEFT, 100);
        const char* names[] = {"delta", "Alpha", "charlie", "bravo", "alpha"};
        const char* counts[] = {"7", "20", "7", "3", "100"};
        // The item data records the starting position: delta has 1000, Alpha 1001, charlie 1002,
        // bravo 1003 and alpha 1004. After a sort it still tells which row is which, even for the
        // two spellings of alpha.
        for (int i = 0; i < 5; ++i) {
            list.InsertItem(i, names[i]);
            list.SetItemText(i, 1, counts[i]);
            list.SetItemData(i, static_cast<DWORD_PTR>(1000 + i));
        }
    }
    // Destroying the host also destroys its child list window, while both MFC objects still exist.
    void TearDown() override { host.DestroyWindow(); }
    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out.emplace_back(list.GetItemText(i, column).GetString());
        return out;
    }
    CWnd host;
    CListCtrl list;
};

TEST_F(SortClassTest, ARealListIsSortedBothWaysAndGetsItsItemDataBack)
{
    {
        // The sorter's lifetime matters, hence the inner block: while it exists the rows carry its
        // sort records, and their own item data is expected back only after it has gone out of
        // scope.
        CSortClass sort(&list, 1);
        EXPECT_NE(1000u, list.GetItemData(0)) << "the sort records stand in while sorting";
        sort.Sort(true, CSortClass::kNumber);
        // Numeric order puts 20 before 100, where text order would put 100 first. The two rows
        // with 7 look alike in this column, so their order among themselves is not tested.
        EXPECT_EQ((std::vector<std::string>{"3", "7", "7", "20", "100"}), Column(1));
        sort.Sort(false, CSortClass::kNumber);
        EXPECT_EQ((std::vector<std::string>{"100", "20", "7", "7", "3"}), Column(1));
    }
    {
        // A second sorter on the same list works only if the first one has put the item data back,
        // since this sort uses those values as its key.
        CSortClass sort(&list, 0);
        sort.Sort(false, CSortClass::kItemData);
    }
    EXPECT_EQ((std::vector<std::string>{"alpha", "bravo", "charlie", "Alpha", "delta"}), Column(0))
        << "descending by the rows' own data";
    // Descending order puts 1004 in row 0 and 1000 in row 4, so each value must have moved
    // together with its row.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<DWORD_PTR>(1004 - i), list.GetItemData(i));
}

TEST_F(SortClassTest, ProgressIsReportedPerNewRowAndACancelledSortLeavesEverythingEqual)
{
    constexpr UINT kProgress = WM_APP + 7;
    std::vector<WPARAM> rows;
    {
        // Progress goes to the host window as a message whose wParam is a row index. The messages
        // are read from the queue after the sort has finished.
        CSortClass sort(&list, 0, host.m_hWnd, kProgress, false, nullptr);
        sort.Sort(true, CSortClass::kTextNoCase);
    }
    MSG msg;
    // The filter takes only the progress message for the host, so other pending messages stay in
    // the queue.
    while (::PeekMessage(&msg, host.m_hWnd, kProgress, kProgress, PM_REMOVE))
        rows.push_back(msg.wParam);
    // An empty vector would make the call to back() below invalid, so the test stops here in that
    // case.
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(rows[i], rows[i - 1]) << "only rows beyond the highest reported";
    // Five rows have the indexes 0 to 4, so 4 is the highest row that can be reported.
    EXPECT_LE(rows.back(), 4u);
    const std::vector<std::string> names = Column(0);
    // Ignoring case, Alpha and alpha tie for rows 0 and 1, so only rows with a definite place are
    // checked: bravo in row 2 and delta in row 4.
    EXPECT_EQ("bravo", names[2]);
    EXPECT_EQ("delta", names[4]);

    // a signalled event makes every comparison "equal": the list's stable sort keeps the order
    HANDLE cancel = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
    {
        // The event is manual-reset and starts signalled, so waiting on it does not clear it and
        // each comparison sees the cancellation. A descending sort that did run would move delta
        // to the top, which the comparison of names would show.
        CSortClass sort(&list, 0, nullptr, 0, false, cancel);
        sort.Sort(false, CSortClass::kTextNoCase);
    }
    EXPECT_EQ(names, Column(0));
    ::CloseHandle(cancel);
}

class SmallControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host is visible because its client area is captured as an image. It starts at
        // 150,150, so moving the cursor to 5,5 keeps the pointer off the controls.
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Host",
            WS_POPUP | WS_VISIBLE, 150, 150, 260, 130, nullptr, nullptr));
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    CWnd host;
};

TEST_F(SmallControlsTest, SeparatorsAndColouredEditsMatchTheirReference)
{
    const HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    struct TSep
    {
        const char* text;
        DWORD style;
        CRect rect;
    };
    // The first three rows vary the alignment and the fourth has no caption. The last rectangle is
    // 16 wide and 82 high, so it covers the upright form, where the caption is not to appear.
    const TSep seps[] = {
        {"Left caption", SS_LEFT, CRect(10, 8, 200, 24)}, {"Centred", SS_CENTER, CRect(10, 30, 200, 46)},
        {"Right", SS_RIGHT, CRect(10, 52, 200, 68)},      {"", SS_LEFT, CRect(10, 74, 200, 90)},
        {"ignored", SS_LEFT, CRect(220, 8, 236, 90)},
    };
    CSeparator separators[5];
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(separators[i].Create(seps[i].text, WS_CHILD | WS_VISIBLE | seps[i].style, seps[i].rect,
                                         &host, static_cast<UINT>(20 + i)));
        separators[i].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
    }
    separators[1].SetBold(true);

    CColorEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 96, 200, 120), &host, 30));
    edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
    edit.SetWindowText("typed");
    // This handle is kept to show that setting the colour already in use does not replace the
    // brush.
    const HBRUSH first = edit.GetBrush();
    edit.SetBkColor(::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(first, edit.GetBrush()) << "the same colour changes nothing";
    edit.SetBkColor(RGB(255, 220, 220));
    edit.SetTextColor(RGB(160, 0, 0));
    // Only the presence of a brush is checked, because GDI may reuse the value of a deleted handle
    // and a different value is therefore not certain.
    EXPECT_NE(nullptr, edit.GetBrush());

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Messages still waiting are handled before the capture, so the image shows the controls after
    // their last changes.
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "separators");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/separators.png", 3.0);
    // A pixel count means something only if the comparison took place, so this is asserted before
    // the count is looked at.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // The edit object outlives its window here, and its brush must be gone as soon as the window
    // is destroyed.
    edit.DestroyWindow();
    EXPECT_EQ(nullptr, edit.GetBrush());
}

TEST_F(SmallControlsTest, ATabPageStaysOpenOnEnterAndEscapeAndLetsItsBackgroundThrough)
{
    CTabPage page(IDD_CHILD_PAGE, &host);
    ASSERT_TRUE(page.Create(IDD_CHILD_PAGE, &host));
    // IDOK and IDCANCEL are the commands a dialog receives for Enter and Escape. Sending them
    // directly needs no keyboard focus.
    page.SendMessage(WM_COMMAND, IDOK);
    page.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(::IsWindow(page.m_hWnd));
    HWND label = ::GetDlgItem(page.m_hWnd, IDC_CHILD_LABEL);
    HWND edit = ::GetDlgItem(page.m_hWnd, IDC_CHILD_EDIT);
    HDC dc = ::GetDC(label);
    // The null brush paints nothing behind the label, and the transparent mode keeps its text from
    // filling the character cells. Both are needed for the page's background to show through.
    EXPECT_EQ(
        reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH)),
        page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)));
    EXPECT_EQ(TRANSPARENT, ::GetBkMode(dc));
    // An edit field must get some other brush, since without a painted background old characters
    // would remain under new ones.
    EXPECT_NE(
        reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH)),
        page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)));
    ::ReleaseDC(label, dc);
    page.DestroyWindow();
}

TEST(ColorCursorTest, TheKeyColourBecomesTransparentAndNullGivesNull)
{
    EXPECT_EQ(nullptr, CColorCursor::Create(nullptr, RGB(255, 0, 255), 0, 0));

    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // The bitmap is made compatible with the screen DC, because a fresh memory DC holds a
    // monochrome bitmap and would lose the colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    // Columns 0 to 3 get the key colour and columns 4 to 7 blue, so the pixels at x = 1 and x = 6
    // below stand for the two halves.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ::SetPixel(dc, x, y, x < 4 ? RGB(255, 0, 255) : RGB(0, 0, 200));
    ::SelectObject(dc, old);

    HCURSOR cursor = CColorCursor::Create(bitmap, RGB(255, 0, 255), 2, 3);
    ASSERT_NE(nullptr, cursor);
    ICONINFO info{};
    // GetIconInfo creates new copies of both bitmaps, which the caller has to delete apart from
    // the cursor itself.
    ASSERT_TRUE(::GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(2u, info.xHotspot);
    EXPECT_EQ(3u, info.yHotspot);
    old = ::SelectObject(dc, info.hbmMask);
    // A cursor is drawn by ANDing the mask with the screen and then XORing the colour bitmap.
    // White in the mask with black in the colour bitmap leaves the screen pixel unchanged, so the
    // key colour needs both.
    EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(dc, 1, 1) & 0xFFFFFF) << "key colour: see-through";
    // Black in the mask clears the screen pixel first, so the XOR then yields exactly the blue
    // checked below.
    EXPECT_EQ(RGB(0, 0, 0), ::GetPixel(dc, 6, 1) & 0xFFFFFF);
    ::SelectObject(dc, info.hbmColor);
    EXPECT_EQ(RGB(0, 0, 0), ::GetPixel(dc, 1, 1) & 0xFFFFFF);
    EXPECT_EQ(RGB(0, 0, 200), ::GetPixel(dc, 6, 1) & 0xFFFFFF);
    ::SelectObject(dc, old);
    ::DeleteObject(info.hbmMask);
    ::DeleteObject(info.hbmColor);
    ::DestroyCursor(cursor);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
}

} // namespace
