#pragma once
// The size grip of a resizable dialog as a user meets it: drawn in the
// client area's bottom-right corner, the sizing cursor over it, and a drag
// from it that sizes the window. Real mouse input; the test's thread owns
// the dialog.
#include <windows.h>

namespace testing_gui {

// Where the grip lies, in client coordinates: the corner, as wide as a
// scroll-bar arrow and as high as a scroll bar.
RECT SizeGripRect(HWND dialog);
// True when every pixel of the grip's lines, as the system draws a size
// grip, shows in the corner now (nothing is painted first).
bool ShowsSizeGrip(HWND dialog);
// Moves the pointer onto the grip: true when the window then shows the
// sizing cursor.
bool ShowsSizeCursorOnGrip(HWND dialog);
// Presses the left button on the grip, moves the pointer by (dx, dy) and lets
// go; the window's size afterwards.
SIZE DragSizeGrip(HWND dialog, int dx, int dy);

} // namespace testing_gui
