#pragma once
// Small window and control helpers every window of the program uses: the
// birth-date combo boxes, window positions kept in the application profile,
// moving windows and controls, controls whose text is their own format. Windows only;
// the thread of the windows concerned.
#include <windows.h>

#include "app/TextRules.h"
#include "framework/String.h"

// --- birth dates

// 1900-01-01 stands for a date not given.
constexpr TDate kNoBirthDate(1900, 1, 1);
// The date a dialog keeps as three int members.
constexpr TDate BirthDate(int year, int month, int day)
{
    return TDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                 static_cast<std::uint16_t>(day));
}
// Days "dd" 1..31, months "mm" and the translated month names (strings 775
// to 786), years "yyyy" 1900 up to fourteen years ago; the date selected (or
// the first items), each list showing 13 items when it drops down.
void FillDateComboBoxes(HWND day, HWND month, HWND year, const TDate& date, int currentYear);
// The date chosen, or kNoBirthDate while any box still shows its first item.
TDate GetDateFromComboBoxes(HWND day, HWND month, HWND year);

// --- window positions, section "WindowPositions" of the application key

// The normal position's left and top as <name>X and <name>Y; with size also
// the width and height as <name>DX and <name>DY.
void SaveWindowPosition(HWND window, const char* name, bool withSize);
// The stored position (and size, raised to the minimum when given) applied
// hidden, then WM_USER+2 to the window; false with nothing changed when the
// values are missing.
bool RestoreWindowPosition(HWND window, const char* name, bool withSize, const SIZE* minimum = nullptr);

// --- windows and controls

// The window to the target's top-left corner (size and z-order kept), then
// WM_USER+2 to it.
void MoveWindowToWindow(HWND window, HWND target);

// Moves a control by (dx, dy) and grows it by (dWidth, dHeight).
void ResizeDialogControl(HWND dialog, int id, int dy, int dx, int dWidth, int dHeight);
// The control's own text (from the template or its translation) is the
// printf format of the arguments; the arguments are typed, so a translation
// with other conversions cannot read past them.
CString DlgItemText(HWND dialog, int id);
template <typename... Args> void SetDlgItemTextFormatted(HWND dialog, int id, const Args&... args)
{
    CString text;
    text.Format(DlgItemText(dialog, id), args...);
    ::SetDlgItemTextA(dialog, id, text);
}
