#pragma once
// Text drawn at the advances it was measured with. Under Wine some fonts (its
// own Tahoma among them) come out narrower on the screen than
// GetTextExtentPoint32 reports; a text laid out by measurement and then drawn
// plainly left gaps before the next run and an underline running past its last
// letter. Drawn with the measured advances, the ink stays where the layout put
// it (on Windows the two agree and nothing changes).

#include <windows.h>

#include <string_view>

// Draws text with its top left at (x, y) in the selected font and returns its
// measured width. Trailing blanks get no ink (an underline ends at the last
// letter); in opaque mode their background is still painted.
int DrawMeasuredText(HDC dc, int x, int y, std::string_view text);
