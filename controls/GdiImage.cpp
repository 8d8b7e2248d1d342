/*
 * Holds one picture as a GDI+ bitmap that can be loaded from several sources, transformed, tinted
 * and drawn, and cuts cells out of a picture that holds a grid of them. The loaders release the
 * old picture first, so a failed load leaves the object empty. Transformations draw onto a new
 * 32-bit canvas and hand it to ReplaceImage, while colour settings only fill a matrix that Render
 * applies at drawing time. A picture loaded from memory depends on a global memory block, which
 * its copies share through a counter.
 */
#include "controls/GdiImage.h"

#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/Wnd.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool g_gdiplusStarted = false;
ULONG_PTR g_gdiplusToken = 0;

// The MIME types of the save formats, by index.
const WCHAR* const kSaveFormats[] = {L"image/bmp", L"image/gif", L"image/jpeg", L"image/png", L"image/tiff"};

// Converts from the ANSI code page for the GDI+ calls, which take wide paths. The length reported
// for -1 includes the terminator, so "ab" gives 3 and the string is cut back to 2. A failed
// conversion gives an empty string.
std::wstring Wide(LPCSTR text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The caller owns the canvas. Null is returned for an empty or negative size, but a canvas that
// GDI+ failed to build is still returned; ReplaceImage finds that out from its status.
Gdiplus::Bitmap* NewCanvas(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    return new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB);
}

} // namespace

// Repeated calls do nothing once GDI+ runs. After a failed start the flag stays false, so the next
// constructed image tries again.
void StartGdiplus()
{
    if (g_gdiplusStarted)
        return;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) == Gdiplus::Ok)
        g_gdiplusStarted = true;
}

// GDI+ objects must be gone before this call, so destroy or release the images first. Clearing the
// flag lets a later StartGdiplus start it anew.
void ShutdownGdiplus()
{
    if (!g_gdiplusStarted)
        return;
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    g_gdiplusStarted = false;
}

// Returns the encoder's index, or -1 with clsid left untouched when there is no match.
int GetEncoderClsid(const WCHAR* mimeType, CLSID* clsid)
{
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0)
        return -1;
    // The size is in bytes and exceeds count structures, because the strings that the entries
    // point to lie in the same buffer. The buffer must therefore outlive the comparisons below.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return -1;
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mimeType) == 0) {
            *clsid = codecs[i].Clsid;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------

CGdiImage::CGdiImage()
{
    StartGdiplus();
    ResetColorMatrix();
}

// Delegating to the default constructor starts GDI+ and sets the matrix before CopyFrom runs.
CGdiImage::CGdiImage(const CGdiImage& other) : CGdiImage()
{
    CopyFrom(other);
}

CGdiImage::CGdiImage(HBITMAP bitmap) : CGdiImage()
{
    LoadFromHBITMAP(bitmap);
}

CGdiImage& CGdiImage::operator=(const CGdiImage& other)
{
    CopyFrom(other);
    return *this;
}

CGdiImage::~CGdiImage()
{
    Release();
}

// Also resets the colour matrix, so grey, brightness and transparency must be set after loading or
// copying, not before.
void CGdiImage::Release()
{
    ResetColorMatrix();
    // The bitmap goes before the memory block because it may still read from it. The block is
    // freed only when the last sharing image lets go: with two copies the count falls from 2 to 1
    // and the block stays.
    delete m_image;
    m_image = nullptr;
    if (m_shareCount && --*m_shareCount == 0) {
        GlobalFree(m_memory);
        delete m_shareCount;
    }
    m_memory = nullptr;
    m_shareCount = nullptr;
}

// Takes the pixels and a share of the memory block, but not the source's colour matrix; the target
// ends with the identity matrix. An empty source empties the target.
void CGdiImage::CopyFrom(const CGdiImage& source)
{
    if (&source == this)
        return; // releasing first would lose the image
    Release();
    if (!source.m_image)
        return;
    m_image = source.m_image->Clone(0, 0, static_cast<INT>(source.GetWidth()),
                                    static_cast<INT>(source.GetHeight()), source.m_image->GetPixelFormat());
    // The clone may still depend on the stream's data, so it must keep the block alive as well.
    m_memory = source.m_memory;
    m_shareCount = source.m_shareCount;
    if (m_shareCount)
        ++*m_shareCount;
}

// Takes ownership of the image in every case. A bitmap with an error status still replaces the old
// one, and false reports it; only null leaves the old picture in place. The shared memory block is
// left for Release.
bool CGdiImage::ReplaceImage(Gdiplus::Bitmap* image)
{
    if (!image)
        return false;
    const bool ok = image->GetLastStatus() == Gdiplus::Ok;
    delete m_image;
    m_image = image;
    return ok;
}

// --- loading

bool CGdiImage::LoadFromResource(UINT id, LPCSTR type)
{
    Release();
    HMODULE module = AfxGetResourceHandle();
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!res)
        return false;
    HGLOBAL data = LoadResource(module, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = SizeofResource(module, res);
    if (!bytes || size == 0)
        return false;
    return LoadFromMemory(bytes, size);
}

bool CGdiImage::LoadFromFile(LPCSTR path, bool readThroughMemory)
{
    Release();
    if (!path)
        return false;
    // Reading the whole file first means that it is closed again before this returns. The direct
    // way below leaves GDI+ holding the file open for as long as the bitmap lives.
    if (readThroughMemory) {
        FILE* file = std::fopen(path, "rb");
        if (!file)
            return false;
        std::vector<char> buffer;
        bool whole = false;
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long length = std::ftell(file);
            if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
                buffer.resize(static_cast<size_t>(length));
                // A short read counts as failure, so a partly read picture is not decoded.
                whole = std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size();
            }
        }
        std::fclose(file);
        return whole && LoadFromMemory(buffer.data(), buffer.size());
    }
    auto* image = new Gdiplus::Bitmap(Wide(path).c_str(), FALSE); // no embedded colour management
    if (image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        return false;
    }
    m_image = image;
    return true;
}

// Copies the bytes into a block of its own, so the caller may free its buffer straight after the
// call.
bool CGdiImage::LoadFromMemory(const void* data, size_t size)
{
    Release();
    if (!data || size == 0)
        return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return false;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // FALSE keeps the stream from freeing the block on its last release; the share counter decides
    // that instead. Each failure path up to the assignments below must therefore free the block
    // itself.
    if (CreateStreamOnHGlobal(block, FALSE, &stream) != S_OK || !stream) {
        GlobalFree(block);
        return false;
    }
    // GDI+ may read the stream again while the image lives: the block stays.
    auto* image = new Gdiplus::Bitmap(stream, FALSE);
    stream->Release();
    if (image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        GlobalFree(block);
        return false;
    }
    m_image = image;
    m_memory = block;
    m_shareCount = new int(1);
    return true;
}

// The picture is cloned from a temporary bitmap, and the caller keeps ownership of the handle
// passed in.
bool CGdiImage::LoadFromHBITMAP(HBITMAP bitmap)
{
    Release();
    if (!bitmap)
        return false;
    Gdiplus::Bitmap temp(bitmap, nullptr);
    if (temp.GetLastStatus() != Gdiplus::Ok)
        return false;
    m_image = temp.Clone(0, 0, static_cast<INT>(temp.GetWidth()), static_cast<INT>(temp.GetHeight()),
                         temp.GetPixelFormat());
    if (m_image && m_image->GetLastStatus() != Gdiplus::Ok) {
        delete m_image;
        m_image = nullptr;
    }
    return m_image != nullptr;
}

bool CGdiImage::LoadFromBitmap(CBitmap& bitmap)
{
    return LoadFromHBITMAP(bitmap);
}

// --- queries and output

UINT CGdiImage::GetWidth() const
{
    return m_image ? m_image->GetWidth() : 0;
}

UINT CGdiImage::GetHeight() const
{
    return m_image ? m_image->GetHeight() : 0;
}

// The colour passed is what transparent parts are blended over. The caller owns the new bitmap and
// must delete it.
HBITMAP CGdiImage::GetHBITMAP() const
{
    if (!m_image)
        return nullptr;
    HBITMAP bitmap = nullptr;
    if (m_image->GetHBITMAP(Gdiplus::Color(0xFFFAEBD7), &bitmap) != Gdiplus::Ok)
        return nullptr;
    return bitmap;
}

// The caller owns the icon and must destroy it.
HICON CGdiImage::GetHICON() const
{
    if (!m_image)
        return nullptr;
    HICON icon = nullptr;
    if (m_image->GetHICON(&icon) != Gdiplus::Ok)
        return nullptr;
    return icon;
}

// The format is an index into kSaveFormats, so 3 writes a PNG. Colour settings are not written,
// since they take effect only in Render.
bool CGdiImage::Save(LPCSTR path, int format) const
{
    if (!m_image || !path || format < 0 || format >= static_cast<int>(std::size(kSaveFormats)))
        return false;
    CLSID encoder;
    if (GetEncoderClsid(kSaveFormats[format], &encoder) < 0)
        return false;
    return m_image->Save(Wide(path).c_str(), &encoder, nullptr) == Gdiplus::Ok;
}

// --- transformations

bool CGdiImage::CreateSquareThumbnail(int width, int height)
{
    if (!m_image)
        return false;
    const int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    const int side = w < h ? w : h;
    const int x = w > h ? (w - h) / 2 : 0;
    const int y = h > w ? (h - w) / 2 : 0;
    Gdiplus::Bitmap* canvas = NewCanvas(width, height);
    if (!canvas)
        return false;
    {
        // The inner scope destroys the Graphics, and so finishes its drawing, before the canvas is
        // handed on. The other transformations do the same.
        Gdiplus::Graphics g(canvas);
        g.DrawImage(m_image, Gdiplus::Rect(0, 0, width, height), x, y, side, side, Gdiplus::UnitPixel);
    }
    return ReplaceImage(canvas);
}

bool CGdiImage::Resize(int width, int height)
{
    if (!m_image)
        return false;
    Gdiplus::Bitmap* canvas = NewCanvas(width, height);
    if (!canvas)
        return false;
    {
        Gdiplus::Graphics g(canvas);
        g.DrawImage(m_image, Gdiplus::Rect(0, 0, width, height), 0, 0, static_cast<INT>(GetWidth()),
                    static_cast<INT>(GetHeight()), Gdiplus::UnitPixel);
    }
    return ReplaceImage(canvas);
}

// The rectangle is in image pixels and is copied at its own size. An empty or inverted one fails
// and leaves the picture as it was.
bool CGdiImage::Crop(const RECT& rect)
{
    if (!m_image)
        return false;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    Gdiplus::Bitmap* canvas = NewCanvas(w, h);
    if (!canvas)
        return false;
    {
        Gdiplus::Graphics g(canvas);
        g.DrawImage(m_image, Gdiplus::Rect(0, 0, w, h), rect.left, rect.top, w, h, Gdiplus::UnitPixel);
    }
    return ReplaceImage(canvas);
}

bool CGdiImage::Overlay(int x, int y, const CGdiImage& second)
{
    if (!m_image)
        return false;
    const int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    const int sw = static_cast<int>(second.GetWidth()), sh = static_cast<int>(second.GetHeight());
    // The canvas grows to hold both pictures: a width of 100 with a 50 wide overlay at x 80 gives
    // 130. The own picture stays at the top left corner.
    Gdiplus::Bitmap* canvas = NewCanvas(w > x + sw ? w : x + sw, h > y + sh ? h : y + sh);
    if (!canvas)
        return false;
    {
        Gdiplus::Graphics g(canvas);
        g.DrawImage(m_image, Gdiplus::Rect(0, 0, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
        if (second.m_image)
            g.DrawImage(second.m_image, Gdiplus::Rect(x, y, sw, sh), 0, 0, sw, sh, Gdiplus::UnitPixel);
    }
    return ReplaceImage(canvas);
}

// Matches the exact red, green and blue values and ignores alpha, so near shades, such as blurred
// edges, stay visible.
bool CGdiImage::MakeColorTransparent(COLORREF color)
{
    if (!m_image)
        return false;
    // A format without alpha (a 24-bit bitmap, the usual skin picture) cannot
    // hold a transparent pixel, and an indexed one refuses pixel writes: such
    // an image is first made a 32-bit ARGB bitmap of the same pixels.
    const Gdiplus::PixelFormat format = m_image->GetPixelFormat();
    if (!Gdiplus::IsAlphaPixelFormat(format) || Gdiplus::IsIndexedPixelFormat(format)) {
        Gdiplus::Bitmap* argb = m_image->Clone(0, 0, static_cast<INT>(GetWidth()),
                                               static_cast<INT>(GetHeight()), PixelFormat32bppARGB);
        // If the clone fails the original stays; otherwise ReplaceImage swaps it in and m_image
        // points to the new bitmap from here on.
        if (!argb || !ReplaceImage(argb))
            return false;
    }
    const UINT w = GetWidth(), h = GetHeight();
    const Gdiplus::Color clear(0, 0, 0, 0);
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            Gdiplus::Color pixel;
            if (m_image->GetPixel(static_cast<INT>(x), static_cast<INT>(y), &pixel) != Gdiplus::Ok)
                continue;
            if (pixel.GetR() == GetRValue(color) && pixel.GetG() == GetGValue(color) &&
                pixel.GetB() == GetBValue(color))
                m_image->SetPixel(static_cast<INT>(x), static_cast<INT>(y), clear);
        }
    }
    return m_image->GetLastStatus() == Gdiplus::Ok;
}

// --- colour matrix

void CGdiImage::SetGrayscale(bool grey)
{
    static constexpr float kWeights[3] = {0.3f, 0.59f, 0.11f};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m_matrix[row][col] = grey ? kWeights[row] : (row == col ? 1.0f : 0.0f);
}

// Row 4 is added to each channel on a scale from 0 to 1, so 20 percent adds 0.2, or 51 of 255.
// Negative values darken.
void CGdiImage::SetBrightness(int percent)
{
    for (int col = 0; col < 3; ++col)
        m_matrix[4][col] = static_cast<float>(percent) / 100.0f;
}

// Scales alpha: 0 leaves it unchanged, 25 keeps three quarters of it and 100 makes the picture
// invisible.
void CGdiImage::SetTransparency(int percent)
{
    m_matrix[3][3] = 1.0f - static_cast<float>(percent) / 100.0f;
}

void CGdiImage::ResetColorMatrix()
{
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            m_matrix[row][col] = row == col ? 1.0f : 0.0f;
}

// --- drawing

void CGdiImage::DrawEx(CDC* pDC, CRect& rect, UINT flags)
{
    Render(nullptr, pDC, rect.left, rect.top, rect.Width(), rect.Height(), &rect, flags);
}

// Deletes the bitmap passed in before anything else, even if no picture is loaded, so the handle
// must be null or one the caller may give up. The caller owns the new one.
void CGdiImage::DrawToBitmapEx(HBITMAP& bitmap, CRect& rect, UINT flags)
{
    Render(&bitmap, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), &rect, flags);
}

// Works in three steps: place the picture in the box, report that place through out, then draw to
// a new bitmap or to the DC. A negative width or height stands for the picture's own.
void CGdiImage::Render(HBITMAP* bitmap, CDC* pDC, int x, int y, int width, int height, CRect* out, UINT flags)
{
    if (bitmap && *bitmap) {
        DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
    if (!m_image)
        return;
    if (flags == kThroughGdiBitmap)
        flags = kThroughGdiBitmap | kDefaultFlags;
    const int iw = static_cast<int>(GetWidth()), ih = static_cast<int>(GetHeight());
    if (width < 0)
        width = iw;
    if (height < 0)
        height = ih;

    const CRect box(x, y, x + width, y + height);
    CRect dest = box;
    CRect src(0, 0, iw, ih);
    const int boxCx = (box.left + box.right) / 2, boxCy = (box.top + box.bottom) / 2;

    // Fits the whole picture into the box by its tighter axis. A 200 by 100 picture in a 100 by
    // 100 box has sx 0.5 and sy 1, so the height becomes 50, and vertical centring moves it to 25
    // through 75. The stretch flags play no part here, and right or bottom alignment comes last,
    // so it overrides centring.
    if (flags & kKeepAspect) {
        const double aspect = static_cast<double>(iw) / ih;
        const double sx = static_cast<double>(box.Width()) / iw;
        const double sy = static_cast<double>(box.Height()) / ih;
        if (sy > sx)
            dest.bottom = dest.top + static_cast<int>(box.Width() / aspect);
        else
            dest.right = dest.left + static_cast<int>(box.Height() * aspect);
        if (flags & kCentreV)
            dest.OffsetRect(0, boxCy - (dest.top + dest.bottom) / 2);
        if (flags & kCentreH)
            dest.OffsetRect(boxCx - (dest.left + dest.right) / 2, 0);
        if (flags & kAlignRight)
            dest.OffsetRect(box.right - dest.right, 0);
        if (flags & kAlignBottom)
            dest.OffsetRect(0, box.bottom - dest.bottom);
    } else {
        // one axis at the image's own scale: a narrower image is placed, a wider one cropped
        auto place = [](int boxNear, int boxFar, int boxCentre, int size, bool centre, bool toFar,
                        LONG& destNear, LONG& destFar, LONG& srcNear, LONG& srcFar) {
            const int boxSize = boxFar - boxNear;
            if (size < boxSize) {
                if (centre)
                    destNear = boxCentre - size / 2;
                else if (toFar)
                    destNear = boxFar - size;
                destFar = destNear + size;
            } else if (size > boxSize) {
                if (centre) {
                    srcNear += (size - boxSize) / 2;
                    srcFar = srcNear + boxSize;
                } else if (toFar) {
                    srcNear += size - boxSize;
                } else {
                    srcFar = boxSize;
                }
            }
        };
        // A stretched axis skips this and keeps the full source and the full box, so the drawing
        // call scales it.
        if (!(flags & kStretchH))
            place(box.left, box.right, boxCx, iw, flags & kCentreH, flags & kAlignRight, dest.left,
                  dest.right, src.left, src.right);
        if (!(flags & kStretchV))
            place(box.top, box.bottom, boxCy, ih, flags & kCentreV, flags & kAlignBottom, dest.top,
                  dest.bottom, src.top, src.bottom);
    }

    // Reported before the measuring exit, so a caller can learn the place without drawing.
    if (out)
        *out = dest;
    if (flags & kMeasureOnly)
        return;

    Gdiplus::ColorMatrix matrix;
    std::memcpy(matrix.m, m_matrix, sizeof matrix.m);
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);

    if (bitmap) {
        // The canvas runs from the origin to the box's far corner, so the picture keeps its x and
        // y offset inside the bitmap. A far corner at or before zero gives no bitmap.
        Gdiplus::Bitmap* canvas = NewCanvas(box.right, box.bottom);
        if (!canvas)
            return;
        {
            Gdiplus::Graphics g(canvas);
            // Filling with opaque m_background first means that transparent parts show this colour
            // in the finished bitmap.
            g.Clear(Gdiplus::Color(255, GetRValue(m_background), GetGValue(m_background),
                                   GetBValue(m_background)));
            g.DrawImage(m_image, Gdiplus::Rect(dest.left, dest.top, dest.Width(), dest.Height()), src.left,
                        src.top, src.Width(), src.Height(), Gdiplus::UnitPixel, &attributes);
        }
        canvas->GetHBITMAP(Gdiplus::Color(255, 0, 0, 0), bitmap);
        delete canvas;
        return;
    }
    if (!pDC)
        return;
    // Draws the picture at its own size into a temporary bitmap, with the colour matrix and over
    // m_background, and blits that. The inner call passes a bitmap, so it returns from the branch
    // above and cannot recurse further.
    if (flags & kThroughGdiBitmap) {
        HBITMAP whole = nullptr;
        Render(&whole, nullptr, 0, 0, iw, ih, nullptr, kDefaultFlags);
        if (!whole)
            return;
        CDC memory;
        if (memory.CreateCompatibleDC(pDC)) {
            HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(whole));
            pDC->StretchBlt(dest.left, dest.top, dest.Width(), dest.Height(), &memory, 0, 0, src.Width(),
                            src.Height(), SRCCOPY);
            // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
            // first.
            memory.SelectObject(old);
        }
        DeleteObject(whole);
        return;
    }
    Gdiplus::Graphics g(pDC->m_hDC);
    g.DrawImage(m_image, Gdiplus::Rect(dest.left, dest.top, dest.Width(), dest.Height()), src.left, src.top,
                src.Width(), src.Height(), Gdiplus::UnitPixel, &attributes);
}

// ---------------------------------------------------------------------------
// CGdiImageStrip

bool CGdiImageStrip::SetSource(const CGdiImage& source, CSize cellSize)
{
    return SetSource(source, CPoint(0, 0), cellSize);
}

// Keeps its own copy of the picture, so the source may change or go away later. An unloaded source
// is refused and leaves the strip as it was.
bool CGdiImageStrip::SetSource(const CGdiImage& source, CPoint origin, CSize cellSize)
{
    if (!source.IsLoaded())
        return false;
    CopyFrom(source);
    m_originX = origin.x;
    m_originY = origin.y;
    m_cellWidth = cellSize.cx;
    m_cellHeight = cellSize.cy;
    return true;
}

bool CGdiImageStrip::GetCell(int column, int row, CGdiImage& out) const
{
    // Columns and rows count from 0. With 16 by 16 cells and origin (4, 4), column 2 of row 0
    // covers x 36 to 52 and y 4 to 20.
    CRect cell(column * m_cellWidth, row * m_cellHeight, (column + 1) * m_cellWidth,
               (row + 1) * m_cellHeight);
    cell.OffsetRect(m_originX, m_originY);
    if (cell.right >= static_cast<int>(GetWidth()) && cell.bottom >= static_cast<int>(GetHeight()))
        return false;
    // Copies the whole strip and then crops the copy, so the strip itself stays unchanged and
    // whatever out held is released.
    out.CopyFrom(*this);
    out.Crop(cell);
    return true;
}
