#pragma once
// 16x16 cells of the program's picture strips, composed on 32-bit canvases
// whose magenta pixels stand for "nothing here".
#include <windows.h>

#include <cstdint>

constexpr int kIconSide = 16;
// 0x00RRGGBB as a DIB section stores it (blue first in memory).
constexpr uint32_t kIconKey = 0x00FF00FF;

// A top-down 32-bit DIB section filled with the key colour.
HBITMAP MakeIconCanvas(HDC dc, uint32_t** pixels);
// Copies the cell at sourceX of the bitmap onto the canvas selected into target.
bool DrawIconCell(HDC target, HBITMAP source, int sourceX);
