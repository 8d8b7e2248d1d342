#pragma once
// CGdiImage: the one image class of the user interface, over GDI+. Holds at
// most one image (PNG, JPEG, GIF, BMP, TIFF) loaded from a resource, a file or
// memory; saves it; transforms it (thumbnail, resize, crop, overlay, a colour
// made transparent); and draws it onto a DC or into a new GDI bitmap with
// placement flags (see Render), through a colour matrix (grey, brightness,
// transparency) that every draw applies.
//
// An image loaded from memory keeps its memory block; copies share the block
// (it goes with the last of them). Every load and copy starts by releasing
// what was held, the colour matrix included. Failures answer false (or null,
// or 0) and leave the wrapper empty; nothing throws. GUI thread only: GDI+ is
// started by the first wrapper (StartGdiplus) and stopped by the application's
// exit (ShutdownGdiplus), after which no wrapper may be used.
//
// CGdiImageStrip cuts cells out of an image laid out as a grid.

#include "framework/Rect.h"

#include <windows.h>

class CBitmap;
class CDC;

namespace Gdiplus {
class Bitmap;
}

void StartGdiplus();
void ShutdownGdiplus();

// The index of the GDI+ encoder of that MIME type ("image/png"), its class id
// in *clsid; -1 when there is none.
int GetEncoderClsid(const WCHAR* mimeType, CLSID* clsid);

class CGdiImage
{
public:
    // Render flags.
    static constexpr UINT kCentreH = 0x001;
    static constexpr UINT kCentreV = 0x002;
    static constexpr UINT kStretchH = 0x004;
    static constexpr UINT kStretchV = 0x008;
    static constexpr UINT kAlignRight = 0x040;
    static constexpr UINT kAlignBottom = 0x080;
    static constexpr UINT kKeepAspect = 0x100;
    static constexpr UINT kMeasureOnly = 0x200;
    static constexpr UINT kThroughGdiBitmap = 0x400;
    static constexpr UINT kDefaultFlags = 0x00C;

    CGdiImage();
    CGdiImage(const CGdiImage& other);
    explicit CGdiImage(HBITMAP bitmap);
    CGdiImage& operator=(const CGdiImage& other);
    ~CGdiImage();

    void Release();
    void CopyFrom(const CGdiImage& source);

    // --- loading
    bool LoadFromResource(UINT id, LPCSTR type);
    // readThroughMemory: the file is read whole and loaded from memory, so the
    // file is not kept open; otherwise GDI+ reads the file itself.
    bool LoadFromFile(LPCSTR path, bool readThroughMemory = false);
    bool LoadFromMemory(const void* data, size_t size);
    bool LoadFromHBITMAP(HBITMAP bitmap);
    bool LoadFromBitmap(CBitmap& bitmap);

    // --- queries and output
    bool IsLoaded() const { return m_image != nullptr; }
    UINT GetWidth() const;
    UINT GetHeight() const;
    // A new bitmap (the caller's) with transparent pixels in RGB(250, 235, 215).
    HBITMAP GetHBITMAP() const;
    HICON GetHICON() const;
    // Format 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 TIFF; without the colour matrix.
    bool Save(LPCSTR path, int format) const;

    // --- transformations: the image becomes a new 32-bit ARGB bitmap
    bool CreateSquareThumbnail(int width, int height);
    bool Resize(int width, int height);
    bool Crop(const RECT& rect);
    bool Overlay(int x, int y, const CGdiImage& second);
    // In place: pixels of that colour (alpha ignored) become fully transparent.
    bool MakeColorTransparent(COLORREF color);

    // --- colour matrix, applied by every draw
    void SetGrayscale(bool grey);
    void SetBrightness(int percent);
    void SetTransparency(int percent);
    void ResetColorMatrix();
    void SetBackgroundColor(COLORREF color) { m_background = color; }

    // --- drawing onto a DC: a missing position is (0, 0), a missing size the
    // image's own, missing flags kDefaultFlags (stretched to the box)
    void Draw(CDC* pDC) { Render(nullptr, pDC, 0, 0, -1, -1, nullptr, kDefaultFlags); }
    void DrawAt(CDC* pDC, int x, int y) { Render(nullptr, pDC, x, y, -1, -1, nullptr, kDefaultFlags); }
    void DrawAtPoint(CDC* pDC, int x, int y) { Render(nullptr, pDC, x, y, -1, -1, nullptr, kDefaultFlags); }
    void Draw(CDC* pDC, int x, int y, int width, int height)
    {
        Render(nullptr, pDC, x, y, width, height, nullptr, kDefaultFlags);
    }
    void Draw(CDC* pDC, int x, int y, int width, int height, UINT flags)
    {
        Render(nullptr, pDC, x, y, width, height, nullptr, flags);
    }
    void Draw(CDC* pDC, const RECT& rect)
    {
        Render(nullptr, pDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
               kDefaultFlags);
    }
    // The rectangle becomes the destination when the flags measure only.
    void DrawEx(CDC* pDC, CRect& rect, UINT flags);

    // --- drawing into a new GDI bitmap of (box right) x (box bottom) pixels,
    // cleared with the background colour; a bitmap already in the variable is
    // deleted first, the new one belongs to the caller
    void DrawToBitmap(HBITMAP& bitmap) { Render(&bitmap, nullptr, 0, 0, -1, -1, nullptr, kDefaultFlags); }
    void DrawToBitmap(HBITMAP& bitmap, int x, int y)
    {
        Render(&bitmap, nullptr, x, y, -1, -1, nullptr, kDefaultFlags);
    }
    void DrawToBitmap(HBITMAP& bitmap, int x, int y, int width, int height)
    {
        Render(&bitmap, nullptr, x, y, width, height, nullptr, kDefaultFlags);
    }
    void DrawToBitmap(HBITMAP& bitmap, int x, int y, int width, int height, UINT flags)
    {
        Render(&bitmap, nullptr, x, y, width, height, nullptr, flags);
    }
    void DrawToBitmap(HBITMAP& bitmap, const RECT& rect)
    {
        Render(&bitmap, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
               kDefaultFlags);
    }
    void DrawToBitmapEx(HBITMAP& bitmap, CRect& rect, UINT flags);

    // The one rendering routine: onto pDC or into *bitmap. width/height -1: the image's own.
    void Render(HBITMAP* bitmap, CDC* pDC, int x, int y, int width, int height, CRect* out, UINT flags);

protected:
    bool ReplaceImage(Gdiplus::Bitmap* image);

    float m_matrix[5][5]; // GDI+ ColorMatrix order: row vector times matrix
    COLORREF m_background = RGB(255, 255, 255);
    Gdiplus::Bitmap* m_image = nullptr;
    HGLOBAL m_memory = nullptr;  // behind an image loaded from memory
    int* m_shareCount = nullptr; // wrappers holding m_memory
};

class CGdiImageStrip : public CGdiImage
{
public:
    bool SetSource(const CGdiImage& source, CSize cellSize);
    bool SetSource(const CGdiImage& source, CPoint origin, CSize cellSize);
    // The cell as a new image in *out; false (out untouched) when the cell's
    // right edge reaches the image width and its bottom edge the image height.
    bool GetCell(int column, int row, CGdiImage& out) const;

private:
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_originX = 0;
    int m_originY = 0;
};
