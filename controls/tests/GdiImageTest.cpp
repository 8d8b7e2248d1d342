// The image wrapper against real GDI+: decoding from files, memory and
// resources, placement rules, transformations, the colour matrix and strips.
#include "controls/GdiImage.h"
#include "controls/tests/ControlsTestRes.h"
#include "framework/Dc.h"
#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Fixture(const char* name)
{
    return testing_support::WindowsPath(
        testing_support::SourcePath(std::string("controls/tests/fixtures/") + name));
}

std::vector<char> ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes from being changed by newline translation. A file that can't be
    // opened gives an empty vector, which shows up only when the caller tries to load it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pixels of a GDI bitmap, read back as 0xRRGGBB.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<DWORD> data;

    // Copies the pixels out, so the caller may delete the bitmap right afterwards. A null or
    // invalid handle leaves a 0 x 0 result with no data, on which At must not be called.
    explicit Pixels(HBITMAP bitmap)
    {
        BITMAP bm{};
        if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
            return;
        width = bm.bmWidth;
        height = bm.bmHeight;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height asks for rows from the top down; with a positive one row 0 would be
        // the bottom line and At would read the picture upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is exactly one DWORD and rows need no padding, which is what lets At
        // index by y * width + x.
        info.bmiHeader.biBitCount = 32;
        data.resize(static_cast<size_t>(width) * height);
        HDC dc = GetDC(nullptr);
        GetDIBits(dc, bitmap, 0, height, data.data(), &info, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
    }
    // The mask drops the unused top byte. Red is the high byte here, the reverse of a COLORREF, so
    // compare with the constants below and not with RGB(). The point must lie inside the bitmap,
    // as it isn't checked.
    DWORD At(int x, int y) const { return data[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

// The image drawn on its own, at its size, over white.
Pixels Drawn(CGdiImage& image, UINT flags = CGdiImage::kDefaultFlags, int w = -1, int h = -1)
{
    HBITMAP bitmap = nullptr;
    // A negative w or h stands for the image's own size. DrawToBitmap creates the bitmap in the
    // null handle passed to it, and this function has to delete it.
    image.DrawToBitmap(bitmap, 0, 0, w < 0 ? static_cast<int>(image.GetWidth()) : w,
                       h < 0 ? static_cast<int>(image.GetHeight()) : h, flags);
    Pixels p(bitmap);
    DeleteObject(bitmap);
    return p;
}

constexpr DWORD kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00, kWhite = 0xFFFFFF;

bool Near(DWORD a, DWORD b, int tolerance)
{
    // Compares blue, green and red in turn at shifts 0, 8 and 16. With a tolerance of 2, 0x4C4C4C
    // matches 0x4E4C4A but not 0x4F4C4C.
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -tolerance || d > tolerance)
            return false;
    }
    return true;
}

TEST(GdiImageTest, DecodesPngJpegAndBmpFromFilesMemoryAndResources)
{
    struct Source
    {
        const char* name;
        std::function<bool(CGdiImage&)> load;
        int tolerance; // JPEG is lossy
    };
    // The memory loaders capture these vectors by reference, so they must outlive the loop over
    // the sources.
    const std::vector<char> pngBytes = ReadAll(Fixture("photo.png"));
    const std::vector<char> jpgBytes = ReadAll(Fixture("photo.jpg"));
    Source sources[] = {
        {"png file", [](CGdiImage& i) { return i.LoadFromFile(Fixture("photo.png").c_str()); }, 0},
        {"png file through memory",
         [](CGdiImage& i) { return i.LoadFromFile(Fixture("photo.png").c_str(), true); }, 0},
        {"jpeg file", [](CGdiImage& i) { return i.LoadFromFile(Fixture("photo.jpg").c_str()); }, 40},
        {"bmp file", [](CGdiImage& i) { return i.LoadFromFile(Fixture("photo.bmp").c_str(), true); }, 0},
        {"png memory", [&](CGdiImage& i) { return i.LoadFromMemory(pngBytes.data(), pngBytes.size()); }, 0},
        {"jpeg memory", [&](CGdiImage& i) { return i.LoadFromMemory(jpgBytes.data(), jpgBytes.size()); }, 40},
        {"png resource", [](CGdiImage& i) { return i.LoadFromResource(IDR_PHOTO_PNG, "PNG"); }, 0},
        {"jpeg resource", [](CGdiImage& i) { return i.LoadFromResource(IDR_PHOTO_JPG, "JPG"); }, 40},
        {"bmp resource", [](CGdiImage& i) { return i.LoadFromResource(IDR_PHOTO_BMP, "BMPFILE"); }, 0},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        CGdiImage image;
        ASSERT_TRUE(source.load(image));
        EXPECT_TRUE(image.IsLoaded());
        EXPECT_EQ(40u, image.GetWidth());
        EXPECT_EQ(20u, image.GetHeight());
        Pixels p = Drawn(image);
        // In a picture 40 wide, x = 5 and x = 35 are far from the join of red and blue, where JPEG
        // would mix the colours beyond the tolerance.
        EXPECT_TRUE(Near(kRed, p.At(5, 10), source.tolerance)) << std::hex << p.At(5, 10);
        EXPECT_TRUE(Near(kBlue, p.At(35, 10), source.tolerance)) << std::hex << p.At(35, 10);
    }
}

TEST(GdiImageTest, ABrokenOrMissingImageFailsCleanly)
{
    const std::vector<char> broken = ReadAll(Fixture("broken.png"));
    const char garbage[] = "not an image at all";
    struct Case
    {
        const char* name;
        std::function<bool(CGdiImage&)> load;
    } cases[] = {
        {"truncated file", [](CGdiImage& i) { return i.LoadFromFile(Fixture("broken.png").c_str()); }},
        {"truncated file through memory",
         [](CGdiImage& i) { return i.LoadFromFile(Fixture("broken.png").c_str(), true); }},
        {"no such file", [](CGdiImage& i) { return i.LoadFromFile(Fixture("missing.png").c_str()); }},
        {"no such file through memory",
         [](CGdiImage& i) { return i.LoadFromFile(Fixture("missing.png").c_str(), true); }},
        {"truncated memory", [&](CGdiImage& i) { return i.LoadFromMemory(broken.data(), broken.size()); }},
        {"garbage memory", [&](CGdiImage& i) { return i.LoadFromMemory(garbage, sizeof garbage); }},
        {"empty memory", [&](CGdiImage& i) { return i.LoadFromMemory(garbage, 0); }},
        {"truncated resource", [](CGdiImage& i) { return i.LoadFromResource(IDR_BROKEN_PNG, "PNG"); }},
        {"no such resource", [](CGdiImage& i) { return i.LoadFromResource(IDR_MISSING, "PNG"); }},
        {"null bitmap", [](CGdiImage& i) { return i.LoadFromHBITMAP(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGdiImage image;
        // Starting each case from a good picture proves that the failed load also drops what was
        // there, rather than merely adding nothing.
        ASSERT_TRUE(image.LoadFromFile(Fixture("photo.png").c_str()));
        EXPECT_FALSE(c.load(image));
        EXPECT_FALSE(image.IsLoaded()) << "a failed load leaves the wrapper empty";
        EXPECT_EQ(0u, image.GetWidth());
        EXPECT_EQ(nullptr, image.GetHBITMAP());
        // Has to start as null: the check below relies on DrawToBitmap leaving it as it was.
        HBITMAP bitmap = nullptr;
        image.DrawToBitmap(bitmap);
        EXPECT_EQ(nullptr, bitmap) << "drawing an empty wrapper makes nothing";
        EXPECT_FALSE(image.CreateSquareThumbnail(10, 10));
    }
}

TEST(GdiImageTest, PlacementFlagsGiveTheDocumentedDestination)
{
    CGdiImage image;
    ASSERT_TRUE(image.LoadFromFile(Fixture("photo.png").c_str())); // 40 x 20
    // The expected boxes follow from the 40 x 20 picture. For 0x003 it keeps its size and is
    // centred: (100 - 40) / 2 = 30 and (100 - 20) / 2 = 40. For 0x103 it is scaled by the smaller
    // of 100 / 40 and 100 / 20, so 2.5, giving 100 x 50, and centred from 25 to 75. For 0x140 in a
    // box 20 high the scale is 1 and the picture sits at the right edge, from 60 to 100.
    struct Row
    {
        UINT flags;
        CRect box, expected;
    } rows[] = {
        {0x003, CRect(0, 0, 100, 100), CRect(30, 40, 70, 60)},
        {0x00C, CRect(0, 0, 100, 100), CRect(0, 0, 100, 100)},
        {0x103, CRect(0, 0, 100, 100), CRect(0, 25, 100, 75)},
        {0x100, CRect(0, 0, 100, 100), CRect(0, 0, 100, 50)},
        {0x100, CRect(0, 0, 100, 20), CRect(0, 0, 40, 20)},
        {0x140, CRect(0, 0, 100, 20), CRect(60, 0, 100, 20)},
        {0x000, CRect(10, 10, 110, 110), CRect(10, 10, 50, 30)},
        {0x0C0, CRect(10, 10, 110, 110), CRect(70, 90, 110, 110)},
        {0x004, CRect(0, 0, 100, 100), CRect(0, 0, 100, 20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        // DrawEx overwrites the rectangle with the destination it worked out, so it gets a copy
        // and the row's box stays intact.
        CRect r = row.box;
        image.DrawEx(nullptr, r, row.flags | CGdiImage::kMeasureOnly);
        EXPECT_EQ(row.expected, r);
    }
    // measuring draws nothing: no DC is needed, and a bitmap target stays empty
    HBITMAP bitmap = nullptr;
    CRect r(0, 0, 100, 100);
    // 0x303 is the 0x103 of the table with the bit 0x200 added; the same box gives the same
    // rectangle as there.
    image.DrawToBitmapEx(bitmap, r, 0x303);
    EXPECT_EQ(nullptr, bitmap);
    EXPECT_EQ(CRect(0, 25, 100, 75), r);
}

TEST(GdiImageTest, AWiderImageIsCroppedByItsAlignment)
{
    CGdiImage bands; // 200 wide: red, green, blue, yellow in quarters
    ASSERT_TRUE(bands.LoadFromFile(Fixture("bands.png").c_str()));
    // Each band is 50 wide and the target 100, so half the picture shows. Flag 0x000 shows columns
    // 0 to 99, and x = 10 and 90 hit red and green. Flag 0x001 starts at column 50, so they hit 60
    // and 140, green and blue. Flag 0x040 starts at column 100, so they hit 110 and 190, blue and
    // yellow.
    struct Row
    {
        UINT flags;
        DWORD left, right;
    } rows[] = {{0x000, kRed, kGreen}, {0x001, kGreen, kBlue}, {0x040, kBlue, kYellow}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        // Stretching the height fills all 20 rows, so row 10 has picture in it whatever the height
        // of the file.
        Pixels p = Drawn(bands, row.flags | CGdiImage::kStretchV, 100, 20);
        ASSERT_EQ(100, p.width);
        EXPECT_EQ(row.left, p.At(10, 10));
        EXPECT_EQ(row.right, p.At(90, 10));
    }
}

TEST(GdiImageTest, TransformationsMakeNewImages)
{
    for (const char* name : {"landscape.png", "portrait.png"}) {
        SCOPED_TRACE(name);
        CGdiImage image; // a green square between two black bands
        ASSERT_TRUE(image.LoadFromFile(Fixture(name).c_str()));
        ASSERT_TRUE(image.CreateSquareThumbnail(30, 30));
        EXPECT_EQ(30u, image.GetWidth());
        Pixels p = Drawn(image);
        // The corners decide it: had the whole picture been squeezed into the square, some of them
        // would fall on the black bands, at the sides or at top and bottom.
        for (POINT at : {POINT{0, 0}, POINT{29, 29}, POINT{15, 15}, POINT{0, 29}})
            EXPECT_EQ(kGreen, p.At(at.x, at.y))
                << at.x << "," << at.y << " taken from outside the centred square";
    }

    CGdiImage photo;
    ASSERT_TRUE(photo.LoadFromFile(Fixture("photo.png").c_str()));
    // Keeps columns 15 to 24, so x = 2 in the result was column 17, still red, and x = 7 was
    // column 22, already blue.
    ASSERT_TRUE(photo.Crop(CRect(15, 5, 25, 15)));
    EXPECT_EQ(10u, photo.GetWidth());
    Pixels cropped = Drawn(photo);
    EXPECT_EQ(kRed, cropped.At(2, 5));
    EXPECT_EQ(kBlue, cropped.At(7, 5));

    // From 10 x 10 to 20 x 4: Resize takes both sizes as given and does not keep the proportions.
    ASSERT_TRUE(photo.Resize(20, 4));
    EXPECT_EQ(20u, photo.GetWidth());
    EXPECT_EQ(4u, photo.GetHeight());

    CGdiImage base, top;
    ASSERT_TRUE(base.LoadFromFile(Fixture("photo.png").c_str()));
    ASSERT_TRUE(top.LoadFromFile(Fixture("alpha.png").c_str())); // 4 x 4 green, one clear corner
    // The canvas grows to hold both pictures: 38 + 4 = 42 wide and 18 + 4 = 22 high, where the
    // base alone is 40 x 20.
    ASSERT_TRUE(base.Overlay(38, 18, top));
    EXPECT_EQ(42u, base.GetWidth());
    EXPECT_EQ(22u, base.GetHeight());
    Pixels over = Drawn(base);
    // This point is outside the base, so its green can only come from the overlaid picture.
    EXPECT_EQ(kGreen, over.At(41, 21));
    EXPECT_EQ(kBlue, over.At(38, 18)) << "the second image's clear pixel shows the first";
    // Column 41 is right of the base and row 0 is above the overlay, so neither covers it and the
    // white behind shows.
    EXPECT_EQ(kWhite, over.At(41, 0)) << "canvas outside both stays clear";
}

TEST(GdiImageTest, AColourBecomesTransparentEvenInA24BitBitmap)
{
    CGdiImage image; // 6 x 4 magenta with a green centre, 24 bits per pixel
    ASSERT_TRUE(image.LoadFromFile(Fixture("magenta.bmp").c_str(), true));
    ASSERT_TRUE(image.MakeColorTransparent(RGB(255, 0, 255)));
    // Blue occurs nowhere in the picture, so a blue pixel can only be background seen through a
    // transparent one.
    image.SetBackgroundColor(RGB(0, 0, 255));
    Pixels p = Drawn(image);
    EXPECT_EQ(kBlue, p.At(0, 0)) << "the key colour shows the background";
    EXPECT_EQ(kGreen, p.At(2, 1));
    // and the system bitmap gives transparency its fixed colour
    HBITMAP plain = image.GetHBITMAP();
    // The bitmap belongs to the caller and is deleted once its pixels are copied. The blue set
    // above plays no part in it: transparent pixels take the fixed colour.
    Pixels q(plain);
    DeleteObject(plain);
    EXPECT_EQ(0xFAEBD7u, q.At(0, 0));
}

TEST(GdiImageTest, TheColourMatrixAppliesToDrawsAndALoadResetsIt)
{
    CGdiImage image;
    ASSERT_TRUE(image.LoadFromFile(Fixture("photo.png").c_str()));
    image.SetGrayscale(true);
    const DWORD grey = Drawn(image).At(5, 5);
    // 0.3 x 255 is 76.5 and 0x4C is 76; the tolerance of 2 leaves room for rounding.
    EXPECT_TRUE(Near(0x4C4C4C, grey, 2)) << std::hex << grey; // 0.3 x 255
    image.SetGrayscale(false);
    EXPECT_EQ(kRed, Drawn(image).At(5, 5));
    image.SetBrightness(100);
    // Read on the blue half: full brightness has to lift red and green from 0 to 255 there to make
    // it white.
    EXPECT_EQ(kWhite, Drawn(image).At(35, 5));
    // Clears the brightness first, so that the next check sees transparency alone.
    image.ResetColorMatrix();
    image.SetTransparency(100);
    image.SetBackgroundColor(RGB(0, 255, 0));
    EXPECT_EQ(kGreen, Drawn(image).At(5, 5)) << "fully transparent: the background";
    ASSERT_TRUE(image.LoadFromFile(Fixture("photo.png").c_str()));
    // The picture is opaque again, so the green background can't show, whether or not the load
    // kept it.
    EXPECT_EQ(kRed, Drawn(image).At(5, 5)) << "a load starts with the identity";
}

TEST(GdiImageTest, SavesByFormatIndexAndCopiesShareTheirMemory)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns a folder ending in a backslash, so the name can be appended directly.
    const std::string path = std::string(folder) + "brivora-gdiimage-save.png";
    CGdiImage image;
    EXPECT_FALSE(image.Save(path.c_str(), 3)) << "nothing to save";
    const std::vector<char> bytes = ReadAll(Fixture("photo.png"));
    ASSERT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size()));
    // Indexes 5 and -1 are outside the accepted range and must be refused even though a picture is
    // loaded.
    EXPECT_FALSE(image.Save(path.c_str(), 5));
    EXPECT_FALSE(image.Save(path.c_str(), -1));
    ASSERT_TRUE(image.Save(path.c_str(), 3));
    CGdiImage reread;
    // Read through memory because reread still holds its picture when the file is deleted below;
    // GDI+ keeps a file it opened by name locked for as long as the image lives.
    ASSERT_TRUE(reread.LoadFromFile(path.c_str(), true));
    EXPECT_EQ(kBlue, Drawn(reread).At(30, 3));
    DeleteFileA(path.c_str());

    // a copy outlives the original that made the memory block
    auto original = std::make_unique<CGdiImage>();
    ASSERT_TRUE(original->LoadFromMemory(bytes.data(), bytes.size()));
    original->SetGrayscale(true);
    CGdiImage copy(*original);
    // Destroyed before the copy is first drawn, so that draw works only if the copy keeps the
    // shared memory alive itself.
    original.reset();
    // The original was set to greyscale before it was copied, so red shows that the colour matrix
    // did not come along.
    EXPECT_EQ(kRed, Drawn(copy).At(5, 5)) << "the copy has its own identity matrix";
    CGdiImage assigned;
    assigned = copy;
    // Gives up this copy's share only; assigned must still be able to draw.
    copy.Release();
    EXPECT_EQ(kBlue, Drawn(assigned).At(35, 5));
    assigned = assigned;
    EXPECT_TRUE(assigned.IsLoaded()) << "copying onto itself keeps the image";
}

TEST(GdiImageTest, StripCellsAndTheLastCellRule)
{
    CGdiImage grid; // 3 x 2 cells of 10 x 8: red green blue / yellow cyan magenta
    ASSERT_TRUE(grid.LoadFromFile(Fixture("strip.png").c_str()));
    CGdiImageStrip strip;
    // An empty picture is refused as a source, so a strip has nothing to cut from until a loaded
    // one is set.
    EXPECT_FALSE(strip.SetSource(CGdiImage(), CSize(10, 8)));
    ASSERT_TRUE(strip.SetSource(grid, CSize(10, 8)));
    CGdiImage cell;
    // The arguments are column, then row: (1, 0) covers x 10 to 19 and y 0 to 7, the green cell,
    // and (0, 1) covers y 8 to 15, the yellow one.
    ASSERT_TRUE(strip.GetCell(1, 0, cell));
    EXPECT_EQ(10u, cell.GetWidth());
    EXPECT_EQ(8u, cell.GetHeight());
    EXPECT_EQ(kGreen, Drawn(cell).At(5, 4));
    ASSERT_TRUE(strip.GetCell(0, 1, cell));
    EXPECT_EQ(kYellow, Drawn(cell).At(5, 4));
    // the cell that reaches both far edges is refused, the out image untouched
    EXPECT_FALSE(strip.GetCell(2, 1, cell));
    EXPECT_EQ(kYellow, Drawn(cell).At(5, 4));
    // beyond the right edge but not the bottom: cut to what is there
    ASSERT_TRUE(strip.GetCell(3, 0, cell));
    EXPECT_EQ(10u, cell.GetWidth());

    CGdiImageStrip shifted;
    // The point moves the origin of the cells: with 10 skipped on the left, cell (0, 0) is the
    // green one that was (1, 0) before.
    ASSERT_TRUE(shifted.SetSource(grid, CPoint(10, 0), CSize(10, 8)));
    ASSERT_TRUE(shifted.GetCell(0, 0, cell));
    EXPECT_EQ(kGreen, Drawn(cell).At(5, 4));
}

} // namespace
