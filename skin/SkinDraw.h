#pragma once
// Drawing helpers of the skin engine and of the controls that draw skin
// pictures: a window region from a bitmap with a key colour, pictures loaded
// from a file, memory, the skin archive or a resource, whole files and
// archive items read into memory, bitmaps drawn opaque or with a transparent
// key colour (optionally stretched), a parent's background painted behind a
// transparent child, and a control's font made from a skin face and size.
//
// No state of their own; every bitmap and region returned is the caller's.
// Bytes read from outside are bounded by the archive reader's item limit.
#include <windows.h>

#include <vector>

class CWnd;
class CFont;
class CZipReader;

HRGN CreateRegionFromBitmap(HBITMAP bitmap, COLORREF keyColor, COLORREF tolerance);
void SetBitmapDimensionFromSize(HBITMAP bitmap);

// Whole resources, files and archive items (the item under the skin folder
// prefix); false and the bytes emptied on any failure.
bool LoadResourceData(UINT id, LPCSTR type, std::vector<char>* bytes);
bool ReadFileData(LPCSTR path, std::vector<char>* bytes);
bool ReadZipItemData(const CZipReader& zip, LPCSTR name, std::vector<char>* bytes);

// Pictures as new bitmaps (their size recorded as their dimension), null on
// failure: OLE picture loading (BMP, GIF, JPEG, icons), and the image wrapper
// for what it does not read (PNG).
HBITMAP LoadPictureFromFile(LPCSTR path);
HBITMAP LoadPictureFromMemory(const void* bytes, size_t size);
HBITMAP LoadPictureFromZip(const CZipReader& zip, LPCSTR name);
HBITMAP LoadPictureFromResource(UINT id, LPCSTR type);
HBITMAP LoadPictureFromResourceZip(UINT id, LPCSTR type, LPCSTR name);

// The one drawing routine: key null draws opaque; width and height both -1
// draw at the bitmap's size, both given stretch, one alone draws nothing.
void DrawSkinBitmapEx(HDC dc, HBITMAP bitmap, const COLORREF* keyColor, int x, int y, int width, int height);
inline void DrawSkinBitmap(HDC dc, HBITMAP bitmap, COLORREF keyColor, int x, int y)
{
    DrawSkinBitmapEx(dc, bitmap, &keyColor, x, y, -1, -1);
}
inline void DrawSkinBitmapStretched(HDC dc, HBITMAP bitmap, COLORREF keyColor, int x, int y, int width,
                                    int height)
{
    DrawSkinBitmapEx(dc, bitmap, &keyColor, x, y, width, height);
}
inline void DrawBitmapStretched(HDC dc, HBITMAP bitmap, int x, int y, int width, int height)
{
    DrawSkinBitmapEx(dc, bitmap, nullptr, x, y, width, height);
}
inline void DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y)
{
    DrawSkinBitmapEx(dc, bitmap, nullptr, x, y, -1, -1);
}

// The parent's client area under the child, painted into the child's DC.
void PaintParentBackground(HWND child, HDC dc, HWND parent);

// Re-creates font from its own logical font with the face (when not empty)
// and height (when not -1), in the default character set, and sets it on the
// control. False (font unchanged) when no font could be made.
bool ApplyControlFont(CWnd* control, CFont& font, const void* fontData, int fontDataSize, LPCSTR faceName,
                      int height);

// The band beside the getting-started pages: the skin's "GettingStarted.png"
// stretched into it, else a gradient in the service's colours.
void DrawGettingStartedBand(HDC dc, const RECT& band);
