/*
 * Turns skin pictures into bitmaps, window regions and pixels on a device context. The loaders
 * share one path: a file, resource or archive item is read whole into a byte vector,
 * LoadPictureFromMemory offers the bytes to OLE, and what yields no bitmap there goes to the image
 * wrapper. Skin bitmaps are drawn by DrawSkinBitmapEx, which honours a key colour through a
 * one-bit mask and three raster operations. The region builder and the mask builder both read the
 * pixels as 32-bit DIB data, so neither depends on the bitmap's own format. Nothing is kept
 * between calls.
 */
#include "skin/SkinDraw.h"

#include "controls/GdiImage.h"
#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "skin/SkinManager.h"
#include "skin/ZipReader.h"

#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Region data grows by this many rectangles at a time and is merged into the
// result every kMergeEvery rectangles, so that no one region request is huge.
constexpr DWORD kGrowBy = 100;
constexpr DWORD kMergeEvery = 2000;

// Builds one region from the first count rectangles in data and ORs it into *result. The caller
// leaves room for the header at the start of data, and only that header is written here, so the
// buffer can be reused for the next batch. The first batch becomes *result itself; later ones are
// combined into it and their temporary region is deleted.
void MergeRectangles(HRGN* result, std::vector<char>& data, DWORD count, const RECT& bounds)
{
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = count;
    header->nRgnSize = 0;
    header->rcBound = bounds;
    HRGN part = ::ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + count * sizeof(RECT)),
                                  reinterpret_cast<RGNDATA*>(data.data()));
    if (!part)
        return;
    if (*result) {
        ::CombineRgn(*result, *result, part, RGN_OR);
        ::DeleteObject(part);
    } else {
        *result = part;
    }
}

// Copies the bitmap because the handle belongs to the IPicture and dies with it when
// LoadPictureFromMemory releases it. A picture of another type, such as an icon or a metafile,
// gives null, and the caller then tries the image wrapper.
HBITMAP CopyOfPicture(IPicture* picture)
{
    OLE_HANDLE handle = 0;
    short type = 0;
    if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(picture->get_Handle(&handle)))
        return nullptr;
    // Zero width and height keep the source size, and the flag makes the copy a DIB section. A
    // failed copy is null, which the next call tolerates.
    auto copy = static_cast<HBITMAP>(::CopyImage(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)),
                                                 IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    SetBitmapDimensionFromSize(copy);
    return copy;
}

HBITMAP FromImageWrapper(const void* bytes, size_t size)
{
    CGdiImage image;
    if (!image.LoadFromMemory(bytes, size))
        return nullptr;
    HBITMAP bitmap = image.GetHBITMAP();
    SetBitmapDimensionFromSize(bitmap);
    return bitmap;
}

} // namespace

// Collects the pixels outside the key colour as horizontal runs one pixel high. The tolerance
// widens the key upwards only, per channel: key RGB(250, 0, 0) with tolerance RGB(16, 16, 16)
// drops pixels with red 250 to 255, green 0 to 16 and blue 0 to 16. Null means failure.
HRGN CreateRegionFromBitmap(HBITMAP bitmap, COLORREF keyColor, COLORREF tolerance)
{
    if (!bitmap)
        return nullptr;
    BITMAP info{};
    if (!::GetObjectA(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    const int width = info.bmWidth, height = info.bmHeight;
    HDC memory = ::CreateCompatibleDC(nullptr);
    if (!memory)
        return nullptr;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height; // bottom-up rows
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    void* bits = nullptr;
    // The picture is copied into a section so that its pixels can be read straight through bits,
    // four bytes each.
    HBITMAP section =
        ::CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section) {
        ::DeleteDC(memory);
        return nullptr;
    }
    HGDIOBJ oldSection = ::SelectObject(memory, section);
    HDC source = ::CreateCompatibleDC(memory);
    // An early exit undoes just what is set up so far. The section is selected out first, since
    // GDI does not delete a bitmap that is still selected into a DC.
    if (!source) {
        ::SelectObject(memory, oldSection);
        ::DeleteObject(section);
        ::DeleteDC(memory);
        return nullptr;
    }
    // GDI may batch the blit, so GdiFlush has to run before the loop reads bits directly;
    // otherwise the rows might not be written yet.
    HGDIOBJ oldSource = ::SelectObject(source, bitmap);
    ::BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    ::GdiFlush();

    const int lowR = GetRValue(keyColor), lowG = GetGValue(keyColor), lowB = GetBValue(keyColor);
    const int highR = std::min(lowR + GetRValue(tolerance), 255);
    const int highG = std::min(lowG + GetGValue(tolerance), 255);
    const int highB = std::min(lowB + GetBValue(tolerance), 255);

    DWORD capacity = kGrowBy;
    std::vector<char> data(sizeof(RGNDATAHEADER) + capacity * sizeof(RECT));
    DWORD count = 0;
    // Inverted limits, so that the first run sets each side through min and max.
    RECT bounds{LONG_MAX, LONG_MAX, 0, 0};
    HRGN result = nullptr;
    const int stride = width * 4; // 32 bits: always a multiple of 4
    for (int y = 0; y < height; ++y) {
        // The section stores its bottom row first: with height 10, y = 0 reads stored row 9.
        const auto* row = static_cast<const BYTE*>(bits) + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int x0 = x;
            auto opaque = [&](int at) {
                const BYTE* p = row + at * 4; // blue, green, red
                return !(p[2] >= lowR && p[2] <= highR && p[1] >= lowG && p[1] <= highG && p[0] >= lowB &&
                         p[0] <= highB);
            };
            // Runs end before x. In a row of width 6 with key pixels at 0 and 4, the runs are 1 to
            // 4 and 5 to 6, right edge excluded. The outer ++x then skips the key pixel that
            // stopped the run, which needs no second test.
            while (x < width && opaque(x))
                ++x;
            if (x > x0) {
                // Grows the buffer before the write. The resize may move the data, so rects is
                // taken afresh after it. Since count returns to 0 at kMergeEvery, the buffer stops
                // growing at that many rectangles.
                if (count >= capacity) {
                    capacity += kGrowBy;
                    data.resize(sizeof(RGNDATAHEADER) + capacity * sizeof(RECT));
                }
                auto* rects = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
                rects[count++] = RECT{x0, y, x, y + 1};
                bounds.left = std::min<LONG>(bounds.left, x0);
                bounds.top = std::min<LONG>(bounds.top, y);
                bounds.right = std::max<LONG>(bounds.right, x);
                bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
                if (count == kMergeEvery) {
                    MergeRectangles(&result, data, count, bounds);
                    count = 0;
                    bounds = RECT{LONG_MAX, LONG_MAX, 0, 0};
                }
            }
        }
    }
    // Flushes the last partial batch. It also runs with count 0 when no region exists yet, so that
    // a bitmap wholly in the key colour gives an empty region and not null.
    if (count > 0 || !result) {
        if (count == 0)
            bounds = RECT{0, 0, 0, 0};
        MergeRectangles(&result, data, count, bounds);
    }
    ::SelectObject(source, oldSource);
    ::DeleteDC(source);
    ::SelectObject(memory, oldSection);
    ::DeleteObject(section);
    ::DeleteDC(memory);
    return result;
}

// Stores the pixel size in the bitmap's dimension fields, which GDI itself does not use but
// GetBitmapDimensionEx reads back. Null is ignored, so a failed copy can be passed straight in.
void SetBitmapDimensionFromSize(HBITMAP bitmap)
{
    BITMAP info{};
    if (bitmap && ::GetObjectA(bitmap, sizeof(info), &info))
        ::SetBitmapDimensionEx(bitmap, info.bmWidth, info.bmHeight, nullptr);
}

// Copies a resource out of the running executable. The locked pointer refers to the module's own
// memory, so there is nothing to unlock or free. A resource of size zero counts as a failure.
bool LoadResourceData(UINT id, LPCSTR type, std::vector<char>* bytes)
{
    bytes->clear();
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found)
        return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data || size == 0)
        return false;
    bytes->assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return true;
}

bool ReadFileData(LPCSTR path, std::vector<char>* bytes)
{
    bytes->clear();
    if (!path || !*path)
        return false;
    return ReadSkinItemFile(path, bytes);
}

bool ReadZipItemData(const CZipReader& zip, LPCSTR name, std::vector<char>* bytes)
{
    if (!name || !*name || !zip.IsOpen())
        return false;
    return zip.ReadItem(GetSkinFolderPrefix() + name, bytes);
}

HBITMAP LoadPictureFromFile(LPCSTR path)
{
    std::vector<char> bytes;
    if (!ReadFileData(path, &bytes) || bytes.empty())
        return nullptr;
    return LoadPictureFromMemory(bytes.data(), bytes.size());
}

// Tries OLE first, through a stream over a movable global block, then the image wrapper on the
// same bytes. The size is capped because OleLoadPicture takes it as a signed LONG.
HBITMAP LoadPictureFromMemory(const void* bytes, size_t size)
{
    if (!bytes || size == 0 || size > 0x7FFFFFFF)
        return nullptr;
    HGLOBAL global = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!global)
        return nullptr;
    if (void* target = ::GlobalLock(global)) {
        std::memcpy(target, bytes, size);
        ::GlobalUnlock(global);
    }
    IStream* stream = nullptr;
    HBITMAP result = nullptr;
    // TRUE hands the block to the stream, whose final Release frees it; it is freed by hand only
    // when no stream was made. The picture is released after its bitmap has been copied.
    if (SUCCEEDED(::CreateStreamOnHGlobal(global, TRUE, &stream))) {
        IPicture* picture = nullptr;
        if (SUCCEEDED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                       reinterpret_cast<void**>(&picture))) &&
            picture) {
            result = CopyOfPicture(picture);
            picture->Release();
        }
        stream->Release();
    } else {
        ::GlobalFree(global);
    }
    // OLE pictures know no PNG; the image wrapper does
    return result ? result : FromImageWrapper(bytes, size);
}

HBITMAP LoadPictureFromZip(const CZipReader& zip, LPCSTR name)
{
    std::vector<char> bytes;
    if (!ReadZipItemData(zip, name, &bytes) || bytes.empty())
        return nullptr;
    return LoadPictureFromMemory(bytes.data(), bytes.size());
}

HBITMAP LoadPictureFromResource(UINT id, LPCSTR type)
{
    std::vector<char> bytes;
    if (!LoadResourceData(id, type, &bytes))
        return nullptr;
    return LoadPictureFromMemory(bytes.data(), bytes.size());
}

HBITMAP LoadPictureFromResourceZip(UINT id, LPCSTR type, LPCSTR name)
{
    std::vector<char> block;
    if (!LoadResourceData(id, type, &block))
        return nullptr;
    // The block is declared before the reader and so destroyed after it, which keeps the archive
    // bytes valid for the reader's whole life.
    CZipReader zip;
    if (!zip.OpenMemory(block.data(), block.size()))
        return nullptr;
    return LoadPictureFromZip(zip, name);
}

namespace {

// A monochrome mask of the bitmap, key pixels white (1), the rest black,
// made from the pixels themselves: a colour-to-monochrome blit leaves the
// match to the display driver, and Wine's misses the key in the 32-bit
// pictures of the image wrapper (alpha in the top byte).
HBITMAP MakeKeyMask(HDC dc, HBITMAP bitmap, int w, int h, COLORREF key)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // rows top down, as CreateBitmap takes them
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // A short read is refused, because rows left at zero would match a black key.
    if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), pixels.data(), &bi, DIB_RGB_COLORS) != h)
        return nullptr;
    // COLORREF has red in its low byte, a DIB pixel has blue there, so the key is reordered:
    // RGB(255, 0, 128) is 0x8000FF as a COLORREF and 0xFF0080 here. The match is exact, without
    // the tolerance the region builder offers.
    const uint32_t wanted = (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
    // CreateBitmap expects rows padded to 16 bits: w = 16 gives 2 bytes, w = 17 gives (17 + 15) /
    // 16 * 2 = 4.
    const size_t stride = (static_cast<size_t>(w) + 15) / 16 * 2; // rows of whole words
    std::vector<uint8_t> bits(stride * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its
            // row.
            if ((pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == wanted)
                bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return ::CreateBitmap(w, h, 1, 1, bits.data());
}

} // namespace

void DrawSkinBitmapEx(HDC dc, HBITMAP bitmap, const COLORREF* keyColor, int x, int y, int width, int height)
{
    if (!dc || !bitmap)
        return;
    // Just -1 marks a size as not given; 0 counts as given.
    const bool stretched = width != -1 && height != -1;
    if (!stretched && (width != -1 || height != -1))
        return; // one size without the other
    BITMAP info{};
    if (!::GetObjectA(bitmap, sizeof(info), &info))
        return;
    const int w = info.bmWidth, h = info.bmHeight;
    // the mask is read before the bitmap is selected anywhere
    HBITMAP mask = keyColor ? MakeKeyMask(dc, bitmap, w, h, *keyColor) : nullptr;
    HDC source = ::CreateCompatibleDC(dc);
    if (!source) {
        if (mask)
            ::DeleteObject(mask);
        return;
    }
    HGDIOBJ oldSource = ::SelectObject(source, bitmap);
    // Blitting a monochrome source to a colour DC turns 1 bits into the background colour and 0
    // bits into the text colour. White and black make SRCAND keep the key pixels and clear the
    // opaque ones; other colours in dc would tint the result.
    const COLORREF oldBack = ::SetBkColor(dc, RGB(255, 255, 255));
    const COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
    // This mode drops or repeats whole pixels without blending them. The three stretches use the
    // same rectangles, so they pick the same source pixels and the two XORs cancel where the mask
    // is white.
    const int oldStretch = ::SetStretchBltMode(dc, COLORONCOLOR);
    if (!keyColor) {
        if (stretched)
            ::StretchBlt(dc, x, y, width, height, source, 0, 0, w, h, SRCCOPY);
        else
            ::BitBlt(dc, x, y, w, h, source, 0, 0, SRCCOPY);
    } else {
        HDC maskDC = ::CreateCompatibleDC(dc);
        // Without a mask nothing is drawn, so the key colour does not show. For one byte,
        // destination 0x0F and bitmap 0x3C: the first XOR gives 0x33. A key pixel keeps that and
        // the last XOR restores 0x0F; an opaque one is cleared to 0 and ends as 0x3C.
        if (maskDC && mask) {
            HGDIOBJ oldMask = ::SelectObject(maskDC, mask);
            if (stretched) {
                ::StretchBlt(dc, x, y, width, height, source, 0, 0, w, h, SRCINVERT);
                ::StretchBlt(dc, x, y, width, height, maskDC, 0, 0, w, h, SRCAND);
                ::StretchBlt(dc, x, y, width, height, source, 0, 0, w, h, SRCINVERT);
            } else {
                // destination ^ bitmap, cleared where opaque, ^ bitmap again:
                // opaque pixels become the bitmap's, key pixels stay
                ::BitBlt(dc, x, y, w, h, source, 0, 0, SRCINVERT);
                ::BitBlt(dc, x, y, w, h, maskDC, 0, 0, SRCAND);
                ::BitBlt(dc, x, y, w, h, source, 0, 0, SRCINVERT);
            }
            ::SelectObject(maskDC, oldMask);
        }
        if (mask)
            ::DeleteObject(mask);
        if (maskDC)
            ::DeleteDC(maskDC);
    }
    ::SetStretchBltMode(dc, oldStretch);
    ::SetBkColor(dc, oldBack);
    ::SetTextColor(dc, oldText);
    ::SelectObject(source, oldSource);
    ::DeleteDC(source);
}

void PaintParentBackground(HWND child, HDC dc, HWND parent)
{
    if (!child || !dc || !parent || !::IsWindow(parent))
        return;
    POINT origin{0, 0};
    ::MapWindowPoints(child, parent, &origin, 1);
    RECT clip{};
    ::GetClipBox(dc, &clip);
    // Receives the viewport origin from before the shift, so that the caller's coordinates can be
    // restored. SendMessage returns after the parent has handled the message, so the restore
    // cannot come too early.
    POINT old{};
    ::OffsetViewportOrgEx(dc, -(origin.x + clip.left), -(origin.y + clip.top), &old);
    ::SendMessageA(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// Starts from the font already held, else the control's, else the stock GUI font, so weight,
// italics and other traits carry over into the new one.
bool ApplyControlFont(CWnd* control, CFont& font, const void*, int, LPCSTR faceName, int height)
{
    LOGFONTA logical{};
    HGDIOBJ current = font.GetSafeHandle();
    // WM_GETFONT answers null for a control that uses the system font, hence the stock font after
    // it.
    if (!current && control && control->m_hWnd)
        current = reinterpret_cast<HGDIOBJ>(::SendMessageA(control->m_hWnd, WM_GETFONT, 0, 0));
    if (!current)
        current = ::GetStockObject(DEFAULT_GUI_FONT);
    if (!::GetObjectA(current, sizeof(logical), &logical))
        return false;
    logical.lfCharSet = DEFAULT_CHARSET;
    if (height != -1)
        logical.lfHeight = height;
    // The copy is cut to fit lfFaceName, terminator included.
    if (faceName && *faceName)
        lstrcpynA(logical.lfFaceName, faceName, LF_FACESIZE);
    // Made before the old font is deleted, so a failure leaves font as it was. After Attach the
    // CFont owns the handle and the control merely uses it, so font has to live as long as the
    // control draws with it.
    HFONT made = ::CreateFontIndirectA(&logical);
    if (!made)
        return false;
    font.DeleteObject();
    font.Attach(made);
    if (control && control->m_hWnd)
        ::SendMessageA(control->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    return true;
}

void DrawGettingStartedBand(HDC dc, const RECT& band)
{
    CDC* target = CDC::FromHandle(dc);
    CGdiImage picture;
    if (CSkinManager::GetInstance().LoadBitmap("GettingStarted.png", &picture, nullptr)) {
        picture.Draw(target, band);
        return;
    }
    const int height = band.bottom - band.top;
    for (int y = 0; y < height; ++y) {
        // Scales the row to 0 at the top and 255 at the bottom; a band one row high takes 0, which
        // avoids a division by zero. With height 101, row 50 gives t = 127 and the colour RGB(35,
        // 95, 182); the last row gives RGB(51, 121, 225).
        const int t = height > 1 ? y * 255 / (height - 1) : 0;
        target->FillSolidRect(band.left, band.top + y, band.right - band.left, 1,
                              RGB(20 + t / 8, 70 + t / 5, 140 + t / 3));
    }
}
