/*
 * Fills and reads the three birth-date boxes, keeps window places in the registry, and moves or
 * resizes windows and controls. The date boxes work by item position: FillDateComboBoxes puts a
 * placeholder at position 0 and GetDateFromComboBoxes turns positions back into a date, so both
 * must keep the same layout. Saving and restoring a window depend on each other in the same way,
 * through the value names and the normal rectangle.
 */
#include "app/WindowHelpers.h"

#include "app/ProgramHelpers.h"
#include "kernel/KernelTexts.h"
#include "kernel/Registry.h"

#include <algorithm>
#include <string>

namespace {
constexpr char kPositions[] = "WindowPositions";
constexpr unsigned kFirstMonthText = 775; // "January" .. 786 "December"
constexpr int kYoungestAge = 14;
constexpr int kDroppedItems = 13;

void AddText(HWND box, const char* text)
{
    ::SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

int Selection(HWND box)
{
    // CB_GETCURSEL gives -1 when nothing is selected and 0 for the placeholder;
    // GetDateFromComboBoxes treats both as no choice.
    return static_cast<int>(::SendMessageA(box, CB_GETCURSEL, 0, 0));
}

// A drop-down list as tall as its box plus the items it is to show.
void ShowItemsWhenDropped(HWND box, int items)
{
    RECT r{};
    ::GetWindowRect(box, &r);
    // The height set on a drop-down box includes its list: a box 24 high with 13 items of 16
    // becomes 24 + 208 + 2 = 234.
    const int itemHeight = static_cast<int>(::SendMessageA(box, CB_GETITEMHEIGHT, 0, 0));
    ::SetWindowPos(box, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + items * itemHeight + 2,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WritePosition(const std::string& name, const char* suffix, LONG value)
{
    // negative coordinates (a monitor left of the main one) keep their bits
    const DWORD stored = static_cast<DWORD>(value);
    RegWriteAppValueEx(kPositions, (name + suffix).c_str(), &stored, nullptr, nullptr, nullptr);
}

bool ReadPosition(const char* name, const char* suffix, int& value)
{
    DWORD stored = 0;
    if (!RegReadAppDword(kPositions, (std::string(name) + suffix).c_str(), stored))
        return false;
    // Undoes the cast made when writing: a stored 4294966096 is -1200 again.
    value = static_cast<int>(stored);
    return true;
}
} // namespace

void FillDateComboBoxes(HWND day, HWND month, HWND year, const TDate& date, int currentYear)
{
    // With the placeholder first, item 17 is day 17. The boxes must come empty and without
    // CBS_SORT, since CB_ADDSTRING would otherwise not append in this order.
    AddText(day, "dd");
    for (int d = 1; d <= 31; ++d)
        AddText(day, std::to_string(d).c_str());
    AddText(month, "mm");
    for (unsigned m = 0; m < 12; ++m)
        AddText(month, LoadTranslatedString(kFirstMonthText + m));
    AddText(year, "yyyy");
    const int lastYear = currentYear - kYoungestAge;
    for (int y = 1900; y <= lastYear; ++y)
        AddText(year, std::to_string(y).c_str());
    // 17 May 1990 selects positions 17, 5 and 91, while kNoBirthDate selects the three
    // placeholders.
    const bool given = !(date == kNoBirthDate);
    // positions in the boxes; a year the box does not offer selects nothing
    ::SendMessageA(day, CB_SETCURSEL, given ? date.day : 0, 0);
    ::SendMessageA(month, CB_SETCURSEL, given ? date.month : 0, 0);
    ::SendMessageA(year, CB_SETCURSEL, given ? date.year - 1899 : 0, 0);
    for (HWND box : {day, month, year})
        ShowItemsWhenDropped(box, kDroppedItems);
}

TDate GetDateFromComboBoxes(HWND day, HWND month, HWND year)
{
    const int d = Selection(day), m = Selection(month), y = Selection(year);
    if (d <= 0 || m <= 0 || y <= 0)
        return kNoBirthDate;
    return BirthDate(y + 1899, m, d);
}

void SaveWindowPosition(HWND window, const char* name, bool withSize)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(window, &placement))
        return;
    // The normal rectangle is right even while the window is minimized or maximized. It can be in
    // workspace coordinates, so it belongs with SetWindowPlacement, not with SetWindowPos.
    const RECT& r = placement.rcNormalPosition;
    const std::string base(name);
    WritePosition(base, "X", r.left);
    WritePosition(base, "Y", r.top);
    if (withSize) {
        WritePosition(base, "DX", r.right - r.left);
        WritePosition(base, "DY", r.bottom - r.top);
    }
}

bool RestoreWindowPosition(HWND window, const char* name, bool withSize, const SIZE* minimum)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(window, &placement))
        return false;
    int x = 0, y = 0, dx = 0, dy = 0;
    if (!ReadPosition(name, "X", x) || !ReadPosition(name, "Y", y))
        return false;
    RECT& r = placement.rcNormalPosition;
    // Without both DX and DY the window keeps its present size and is only shifted to the stored
    // corner.
    if (withSize && ReadPosition(name, "DX", dx) && ReadPosition(name, "DY", dy)) {
        // A stored 300 by 200 with a minimum of 400 by 150 becomes 400 by 200.
        if (minimum) {
            dx = std::max<int>(dx, minimum->cx);
            dy = std::max<int>(dy, minimum->cy);
        }
        r = RECT{x, y, x + dx, y + dy};
    } else {
        ::OffsetRect(&r, x - r.left, y - r.top);
    }
    // restored before it is shown: its callers show it
    placement.showCmd = SW_HIDE;
    placement.flags = 0;
    ::SetWindowPlacement(window, &placement);
    ::SendMessageA(window, WM_USER + 2, 0, 0);
    return true;
}

void MoveWindowToWindow(HWND window, HWND target)
{
    if (!::IsWindow(window) || !::IsWindow(target))
        return;
    // These are screen coordinates, which SetWindowPos takes for a top-level window; for a child
    // they would count from its parent.
    RECT r{};
    ::GetWindowRect(target, &r);
    ::SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageA(window, WM_USER + 2, 0, 0);
}

void ResizeDialogControl(HWND dialog, int id, int dy, int dx, int dWidth, int dHeight)
{
    HWND control = ::GetDlgItem(dialog, id);
    if (!control)
        return;
    // GetWindowRect gives screen coordinates but MoveWindow wants the dialog's own, so both
    // corners are mapped before the offsets are added.
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    ::MoveWindow(control, r.left + dx, r.top + dy, r.right - r.left + dWidth, r.bottom - r.top + dHeight,
                 TRUE);
}

CString DlgItemText(HWND dialog, int id)
{
    HWND control = ::GetDlgItem(dialog, id);
    const int length = control ? ::GetWindowTextLengthA(control) : 0;
    // One more character for the terminating null; without a control the text stays empty.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    if (control)
        ::GetWindowTextA(control, text.data(), length + 1);
    return CString(text.c_str());
}
