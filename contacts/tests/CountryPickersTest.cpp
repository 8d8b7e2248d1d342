// The country pickers: the code tables; a combo box filled with every
// country of the country table, each found again by its code; the flag
// sheet built from the flag package; captures of the list with calling codes
// and of the closed combo box.
#include "contacts/ContactsRes.h"
#include "contacts/CountryPickers.h"
#include "contacts/CountryTables.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CountryCodeTest, TwoLetterCodesAndValidity)
{
    struct TCase
    {
        int country;
        const char* iso2;
        bool valid;
    };
    // The first three valid rows pin codes where the table departs from current ISO 3166: 826
    // gives uk rather than gb, 736 is still sd although Sudan is now 729, and 530 is withdrawn.
    // Codes outside the table, negative ones included, must give an empty text.
    const TCase cases[] = {
        {826, "uk", true}, {530, "an", true}, {736, "sd", true}, {32, "ar", true},
        {0, "", false},    {999, "", false},  {891, "", false},  {-1, "", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(std::string(c.iso2), CountryCodeToIso2(c.country).GetString()) << c.country;
        EXPECT_EQ(c.valid, IsValidCountryCode(c.country)) << c.country;
    }
}

class CountryPickersTest : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. The cursor is parked at
    // (5, 5), outside the host window that starts at (240, 160), so no hover state gets into a
    // capture.
    void SetUp() override
    {
        ASSERT_TRUE(sheet.LoadFromResource(IDR_FLAG_SHEET, "PNG"));
        // 432 by 297 is 27 columns and 27 rows of the 16 by 11 cells that the tests pass to
        // FillCountries.
        ASSERT_EQ(432u, sheet.GetWidth());
        ASSERT_EQ(297u, sheet.GetHeight());
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
            "Countries", WS_POPUP | WS_VISIBLE, 240, 160, 260, 220, nullptr, nullptr));
        ::SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // Controls declared in a test body are destroyed before this runs, so the host goes last.
        host.DestroyWindow();
        // MFC normally drops its temporary window wrappers in idle time. Dropping them here keeps
        // a stale one from being found in the next test if Windows reuses a handle value.
        CWnd::DeleteTempMaps();
    }
    // Creates a plain Windows control for the caller to subclass. For a child window the menu
    // argument carries the control id, hence the cast.
    HWND Make(const char* cls, DWORD style, const CRect& r, UINT id)
    {
        HWND w = ::CreateWindowExA(WS_EX_CLIENTEDGE, cls, "", WS_CHILD | style, r.left, r.top, r.Width(),
                                   r.Height(), host.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   nullptr, nullptr);
        ::SendMessage(w, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return w;
    }
    CGdiImage sheet;
    CWnd host;
};

TEST_F(CountryPickersTest, TheComboHoldsEveryCountryOnceAndFindsEachByItsCode)
{
    CCountryComboBox combo;
    // With CBS_HASSTRINGS the owner-drawn box keeps the texts itself, so it can sort by them and
    // the item data stays free for a pointer.
    ASSERT_TRUE(combo.SubclassWindow(
        Make("COMBOBOX",
             CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
             CRect(10, 10, 250, 200), 1)));
    EXPECT_FALSE(combo.FillCountries(CGdiImage(), 16, 11, true, false, "")) << "no sheet, no fill";
    EXPECT_EQ(0, combo.GetCount());
    ASSERT_TRUE(combo.FillCountries(sheet, 16, 11, true, false, ""));
    // These arguments put one empty item before the countries: 1 + 246 = 247. A country added to
    // the table changes the literal counts here and the 246 in CountryTablesTest.
    EXPECT_EQ(1 + GetCountryEntryCount(), combo.GetCount());
    EXPECT_EQ(247, combo.GetCount());
    EXPECT_TRUE(combo.FillCountries(sheet, 16, 11, true, false, ""));
    EXPECT_EQ(247, combo.GetCount()) << "a second fill adds nothing";

    for (int i = 0; i < GetCountryEntryCount(); ++i) {
        const TCountryEntry& entry = GetCountryEntry(i);
        // The result is a position in the sorted box, after the empty item, so it is not the table
        // index i.
        const int index = combo.SelectCountry(entry.country);
        ASSERT_GE(index, 0) << entry.name;
        EXPECT_EQ(entry.country, combo.GetSelectedCountry()) << entry.name;
        const auto* item = reinterpret_cast<const CCountryCtrl::TItem*>(combo.GetItemData(index));
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(std::string(entry.name), item->name.GetString());
        EXPECT_NE(nullptr, item->flag) << entry.alpha2 << ": every country has its flag";
    }
    const int before = combo.GetSelectedCountry();
    // The selection at this point is the last table entry, left by the loop.
    EXPECT_EQ(-1, combo.SelectCountry(891));
    EXPECT_EQ(before, combo.GetSelectedCountry()) << "the selection is kept";
    combo.SetCurSel(0);
    EXPECT_EQ(0, combo.GetSelectedCountry()) << "the leading empty item";
    // No selection at all reads as 0, the same as the empty item, so the code alone cannot tell
    // the two apart.
    combo.SetCurSel(-1);
    EXPECT_EQ(0, combo.GetSelectedCountry());
}

TEST_F(CountryPickersTest, ListAndClosedComboMatchTheirReference)
{
    CCountryListBox list;
    ASSERT_TRUE(list.SubclassWindow(Make(
        "LISTBOX", WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT, CRect(10, 40, 250, 210), 2)));
    ASSERT_TRUE(list.FillCountries(sheet, 16, 11, false, true, nullptr));
    EXPECT_EQ(GetCountryEntryCount(), list.GetCount());
    const int argentina = list.SelectCountry(32);
    ASSERT_GE(argentina, 0);
    // Leaves up to three rows above Argentina: index 10 would scroll to 7, while index 2 stops at
    // 0 instead of going negative.
    list.SetTopIndex(argentina > 3 ? argentina - 3 : 0);
    EXPECT_EQ(32, list.GetSelectedCountry());

    CCountryComboBox combo;
    // For a drop-down box the height given includes the opened list, so this rectangle may overlap
    // the list box at y = 40 while the box is closed.
    ASSERT_TRUE(combo.SubclassWindow(
        Make("COMBOBOX",
             CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
             CRect(10, 10, 250, 200), 1)));
    ASSERT_TRUE(combo.FillCountries(sheet, 16, 11, true, false, ""));
    ASSERT_GE(combo.SelectCountry(826), 0);

    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "country_pickers");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "contacts/tests/references/country_pickers.png", 3.0);
    // Checked before the pixel count, since a comparison that never ran could otherwise pass with
    // zero differences.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST_F(CountryPickersTest, TheFlagButtonDropsItsListAndTakesTheCountryClicked)
{
    CCountryBtn button;
    ASSERT_TRUE(button.Create(CRect(10, 10, 34, 28), &host, 3, sheet));
    button.SetCountry(826);
    CCountryListBox& list = button.GetList();
    ASSERT_NE(nullptr, list.m_hWnd);
    EXPECT_FALSE(list.IsWindowVisible());
    // The test never fills this list: the button does it, without a leading empty item.
    EXPECT_EQ(GetCountryEntryCount(), list.GetCount());

    // The button is 24 by 18, so (12, 9) in its own coordinates is the centre.
    testing_gui::Click(button.m_hWnd, POINT{12, 9});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.IsWindowVisible() != FALSE; }));
    EXPECT_EQ(826, list.GetSelectedCountry()) << "opens at the present country";
    ::SetCursorPos(5, 5);
    // the display tells the button the pointer left it only when it gets to
    // it, which the open list may put off: the picture is of a button the
    // pointer is not over
    ::SendMessage(button.m_hWnd, WM_MOUSELEAVE, 0, 0);
    ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The condition is never true, so this handles messages until the limit of 100 runs out and
    // the result is ignored.
    testing_gui::PumpUntil([] { return false; }, 100);
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "country_button");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "contacts/tests/references/country_button.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    const int argentina = list.SelectCountry(32);
    // The row must be scrolled into view before its rectangle is read: GetItemRect depends on the
    // scroll position, and a click on a row out of view would miss the list.
    list.SetTopIndex(argentina);
    CRect item;
    list.GetItemRect(argentina, &item);
    testing_gui::Click(list.m_hWnd, item.CenterPoint());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !list.IsWindowVisible(); }));
    EXPECT_EQ(32, button.GetCountry());
    ::SetCursorPos(5, 5);
}

} // namespace
