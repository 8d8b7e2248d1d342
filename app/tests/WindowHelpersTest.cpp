/*
 * Checks the window helpers against real windows, so the tests need a desktop session to create
 * them in. A Host makes a hidden parent window, its Child adds controls by id, and the small
 * readers turn what a control or rectangle holds into values that can be compared. Two pieces of
 * state outlive a single call: the text loader, which the date test installs and clears again, and
 * the registry key, which the position test empties before it stores anything.
 */
#include "app/WindowHelpers.h"

#include "kernel/KernelTexts.h"
#include "kernel/Registry.h"

#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A plain top-level window with child controls of the given classes.
struct Host
{
    HWND window = nullptr;
    Host()
    {
        window = ::CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                                   nullptr, nullptr, nullptr);
    }
    ~Host() { ::DestroyWindow(window); }
    // The id also serves as the control's handle for lookups by id, and sets its row: id 7 lands
    // at y = 10 + 30 * 7 = 220. Children need no cleanup here, since destroying the host destroys
    // them too.
    HWND Child(const char* cls, int id, DWORD style = 0, const char* text = "")
    {
        return ::CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 + 30 * (id % 8), 120, 24,
                                 window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
};

std::string ItemText(HWND box, int index)
{
    // CB_GETLBTEXT takes no buffer size, so item texts must stay under 64 characters. For an index
    // that does not exist nothing is copied, and the zeroed buffer gives an empty string.
    char text[64] = {};
    ::SendMessageA(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

int Count(HWND box)
{
    return static_cast<int>(::SendMessageA(box, CB_GETCOUNT, 0, 0));
}

// Stands in for the translated texts by putting the id into the text, so a test can tell which id
// was asked for.
bool Month(unsigned id, CString& text)
{
    text.Format("month %u", id);
    return true;
}

} // namespace

TEST(WindowHelpers, BirthDateBoxes)
{
    // The loader is global state, and the month names come from it, so it has to be in place
    // before the boxes are filled. The checks use EXPECT, which carries on after a failure, so the
    // reset at the end is still reached.
    SetTranslatedTextLoader(&Month);
    struct Case
    {
        // Item 0 of a box means nothing chosen, so days and months sit at their own number and a
        // year at year - 1900 + 1: 1980 is item 81. Only the full date 1900-01-01 counts as not
        // given, which is why 1900-01-02 selects real items.
        TDate date;
        int day, month, year; // selections
    } cases[] = {
        {{1980, 5, 17}, 17, 5, 81},
        {{1900, 1, 1}, 0, 0, 0}, // the date not given
        {{1900, 1, 2}, 2, 1, 1},
    };
    for (const Case& c : cases) {
        Host host;
        HWND day = host.Child("COMBOBOX", 1, CBS_DROPDOWNLIST),
             month = host.Child("COMBOBOX", 2, CBS_DROPDOWNLIST),
             year = host.Child("COMBOBOX", 3, CBS_DROPDOWNLIST);
        FillDateComboBoxes(day, month, year, c.date, 2026);
        EXPECT_EQ(32, Count(day));
        EXPECT_EQ("dd", ItemText(day, 0));
        EXPECT_EQ("31", ItemText(day, 31));
        EXPECT_EQ(13, Count(month));
        // Month texts are numbered from 775, so month m asks for id 774 + m and December for 786.
        EXPECT_EQ("month 775", ItemText(month, 1));
        EXPECT_EQ("month 786", ItemText(month, 12));
        // 1900 .. 2012: the last thirteen years are never offered
        EXPECT_EQ(1 + 2012 - 1900 + 1, Count(year));
        EXPECT_EQ("2012", ItemText(year, Count(year) - 1));
        EXPECT_EQ(c.day, ::SendMessageA(day, CB_GETCURSEL, 0, 0));
        EXPECT_EQ(c.month, ::SendMessageA(month, CB_GETCURSEL, 0, 0));
        EXPECT_EQ(c.year, ::SendMessageA(year, CB_GETCURSEL, 0, 0));
        const TDate back = GetDateFromComboBoxes(day, month, year);
        EXPECT_EQ(c.date.year, back.year);
        EXPECT_EQ(c.date.month, back.month);
        EXPECT_EQ(c.date.day, back.day);
        // the list drops 13 items deep
        const int itemHeight = static_cast<int>(::SendMessageA(day, CB_GETITEMHEIGHT, 0, 0));
        RECT dropped{};
        ::SendMessageA(day, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        EXPECT_GE(dropped.bottom - dropped.top, 13 * itemHeight);
    }
    // one box left at its first item: no date
    Host host;
    HWND day = host.Child("COMBOBOX", 1, CBS_DROPDOWNLIST),
         month = host.Child("COMBOBOX", 2, CBS_DROPDOWNLIST),
         year = host.Child("COMBOBOX", 3, CBS_DROPDOWNLIST);
    // Starts from a complete date and then clears the month alone, so the result shows that a
    // single missing part discards the day and year as well.
    FillDateComboBoxes(day, month, year, TDate{1975, 3, 9}, 2026);
    ::SendMessageA(month, CB_SETCURSEL, 0, 0);
    const TDate none = GetDateFromComboBoxes(day, month, year);
    EXPECT_EQ(1900, none.year);
    EXPECT_EQ(1, none.month);
    EXPECT_EQ(1, none.day);
    SetTranslatedTextLoader(nullptr);
}

TEST(WindowHelpers, WindowPositionsInTheProfile)
{
    CWinApp app("WindowHelpersTest");
    app.SetRegistryKey("Brivora Test");
    // Positions left by an earlier run would otherwise be restored here and hide a failure to
    // save.
    RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Brivora Test\\WindowHelpersTest\\WindowPositions");
    const char* name = "HelperTestWindow";
    Host first;
    ::SetWindowPos(first.window, nullptr, 130, 140, 320, 210, SWP_NOZORDER);
    SaveWindowPosition(first.window, name, true);

    Host second;
    EXPECT_TRUE(RestoreWindowPosition(second.window, name, true));
    RECT r{};
    ::GetWindowRect(second.window, &r);
    // The right and bottom edges are position plus size: 130 + 320 = 450 and 140 + 210 = 350.
    EXPECT_EQ("130,140 450,350", Text(r));
    EXPECT_FALSE(::IsWindowVisible(second.window)) << "restored hidden; the caller shows it";

    // the minimum size wins over a smaller stored one
    const SIZE minimum{400, 250};
    Host third;
    EXPECT_TRUE(RestoreWindowPosition(third.window, name, true, &minimum));
    ::GetWindowRect(third.window, &r);
    // The stored 320 by 210 is raised to 400 by 250 while the corner stays, giving 130 + 400 = 530
    // and 140 + 250 = 390.
    EXPECT_EQ("130,140 530,390", Text(r));

    // without size: the place only, the window's own size stays
    Host fourth;
    ::SetWindowPos(fourth.window, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(RestoreWindowPosition(fourth.window, name, false));
    ::GetWindowRect(fourth.window, &r);
    EXPECT_EQ("130,140 330,240", Text(r));

    Host fifth;
    RECT where{};
    ::GetWindowRect(fifth.window, &where);
    EXPECT_FALSE(RestoreWindowPosition(fifth.window, "NeverStoredWindow", true));
    ::GetWindowRect(fifth.window, &r);
    EXPECT_EQ(Text(where), Text(r)) << "nothing stored: it stays where it was made";
}

TEST(WindowHelpers, MovedWindowsAndControls)
{
    Host a, b;
    ::SetWindowPos(a.window, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT sizeBefore{};
    ::GetWindowRect(b.window, &sizeBefore);
    MoveWindowToWindow(b.window, a.window);
    RECT r{};
    ::GetWindowRect(b.window, &r);
    EXPECT_EQ(300, r.left);
    EXPECT_EQ(200, r.top);
    EXPECT_EQ(sizeBefore.right - sizeBefore.left, r.right - r.left);

    HWND label = a.Child("STATIC", 7, 0, "%d of %s calls");
    SetDlgItemTextFormatted(a.window, 7, 3, CString("missed"));
    char shown[64] = {};
    ::GetWindowTextA(label, shown, sizeof(shown));
    EXPECT_STREQ("3 of missed calls", shown);

    RECT before{};
    ::GetWindowRect(label, &before);
    // The vertical move comes before the horizontal one: 5 goes to the top and 3 to the left,
    // followed by the growth in width and height.
    ResizeDialogControl(a.window, 7, 5, 3, 20, 2);
    ::GetWindowRect(label, &r);
    EXPECT_EQ(before.left + 3, r.left);
    EXPECT_EQ(before.top + 5, r.top);
    EXPECT_EQ(before.right - before.left + 20, r.right - r.left);
    EXPECT_EQ(before.bottom - before.top + 2, r.bottom - r.top);
}
