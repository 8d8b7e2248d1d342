// The tray icon's composition read back from the icon itself, and the
// decisions the window's clock makes (automatic presence, call quality).
#include "mainwnd/TrayIcon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kMagenta = 0xFF00FF, kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

// A 32-bit bitmap of width x 16 from a pixel function (0xRRGGBB).
template <typename F> HBITMAP Paint(int width, F colour)
{
    std::vector<uint32_t> pixels(size_t(width) * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = colour(x, y);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap)
        memcpy(bits, pixels.data(), pixels.size() * 4);
    return bitmap;
}

std::vector<uint32_t> Pixels(HBITMAP bitmap)
{
    std::vector<uint32_t> pixels(256);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bitmap, 0, 16, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

struct TIconPixels
{
    std::vector<uint32_t> colour, mask;
    uint32_t Colour(int x, int y) const { return colour[size_t(y) * 16 + x]; }
    bool Transparent(int x, int y) const { return mask[size_t(y) * 16 + x] != 0; }
};

TIconPixels Read(HICON icon)
{
    ICONINFO info{};
    TIconPixels result;
    if (!GetIconInfo(icon, &info))
        return result;
    result.colour = Pixels(info.hbmColor);
    result.mask = Pixels(info.hbmMask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return result;
}

class TrayIconTest : public ::testing::Test
{
protected:
    // blue with a magenta corner
    HBITMAP m_base = Paint(16, [](int x, int y) { return x == 0 && y == 0 ? kMagenta : kBlue; });
    // eleven cells on magenta: cell 2 a red square at the lower right, cell
    // 10 a green bottom row
    HBITMAP m_strip = Paint(176, [](int x, int y) {
        const int cell = x / 16, cx = x % 16;
        if (cell == 2 && cx >= 12 && y >= 12)
            return kRed;
        if (cell == 10 && y == 15)
            return kGreen;
        return kMagenta;
    });
    void TearDown() override
    {
        DeleteObject(m_base);
        DeleteObject(m_strip);
    }
};

TEST_F(TrayIconTest, OverlaysLayOnTheBaseAndMagentaIsSeeThrough)
{
    const struct
    {
        int status, image;
        uint32_t at13, at15, at0_15;
    } cases[] = {
        {-1, -1, kBlue, kBlue, kBlue},
        {TrayOverlayForStatus(3), -1, kRed, kRed, kBlue},
        // the call overlay wins where both draw
        {TrayOverlayForStatus(3), 10, kRed, kGreen, kGreen},
        {-1, 10, kBlue, kGreen, kGreen},
        // a cell past the strip draws nothing
        {50, -1, kBlue, kBlue, kBlue},
    };
    for (const auto& c : cases) {
        HICON icon = ComposeTrayIcon(m_base, m_strip, c.status, c.image);
        ASSERT_NE(nullptr, icon) << c.status << "/" << c.image;
        const TIconPixels p = Read(icon);
        ASSERT_EQ(256u, p.colour.size());
        EXPECT_EQ(kBlue, p.Colour(5, 5));
        EXPECT_FALSE(p.Transparent(5, 5));
        EXPECT_EQ(c.at13, p.Colour(13, 13)) << c.status << "/" << c.image;
        EXPECT_EQ(c.at15, p.Colour(15, 15)) << c.status << "/" << c.image;
        EXPECT_EQ(c.at0_15, p.Colour(0, 15)) << c.status << "/" << c.image;
        EXPECT_TRUE(p.Transparent(0, 0));
        EXPECT_EQ(0u, p.Colour(0, 0));
        DestroyIcon(icon);
    }
    EXPECT_EQ(nullptr, ComposeTrayIcon(nullptr, m_strip, 2, -1));
}

TEST(TrayIconDecisions, PresenceByStatusIdleTimeAndQuality)
{
    const int overlays[][2] = {{2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 9}, {1, -1}, {100, -1}};
    for (const auto& o : overlays)
        EXPECT_EQ(o[1], TrayOverlayForStatus(o[0])) << o[0];

    const uint32_t minute = 60000;
    const struct
    {
        uint32_t idle;
        int own, asked;
    } presence[] = {
        {0, 3, 0},
        {5 * minute, 3, 0}, // the thresholds themselves are not past
        {5 * minute + 1, 3, 4},
        {6 * minute, 4, 0},
        {20 * minute + 1, 4, 5},
        {30 * minute, 5, 0},
        {1000, 5, 3}, // back from an automatic status
        {1000, 4, 3},
        {1000, 6, 0},
    };
    for (const auto& p : presence)
        EXPECT_EQ(p.asked, AutomaticPresence(p.idle, 5, 20, p.own)) << p.idle << " " << p.own;

    const struct
    {
        uint32_t now, lastInput, started, idle;
    } idle[] = {
        {5'000'000, 0, 4'998'000, 2000},         // no input in the session yet: from the start
        {5'000'000, 4'000'000, 4'998'000, 2000}, // input before the program started
        {5'000'000, 4'999'000, 4'998'000, 1000}, // input since
        {5'000'000, 5'000'000, 4'998'000, 0},
        {100, 0xFFFFFF00u, 0xFFFFF000u, 356}, // the tick count wrapped after the input
        {100, 50, 0xFFFFF000u, 50},           // input after the wrap, start before it
    };
    for (const auto& i : idle)
        EXPECT_EQ(i.idle, IdleMilliseconds(i.now, i.lastInput, i.started)) << i.now << " " << i.lastInput;

    const struct
    {
        bool connected, read;
        int quality, level;
    } quality[] = {{false, true, 4, 0}, {true, false, 4, 1}, {true, true, -1, 1},
                   {true, true, 0, 1},  {true, true, 1, 2},  {true, true, 2, 3},
                   {true, true, 3, 4},  {true, true, 4, 5},  {true, true, 9, 5}};
    for (const auto& q : quality)
        EXPECT_EQ(q.level, CallQualityLevel(q.connected, q.read, q.quality)) << q.quality;
}

// The automatic away, tick after tick (away after 5 minutes, not available
// after 20): a listed call keeps the user present, whatever its state and
// however long it lasts, and the idle time counts again from its end.
TEST(TrayIconDecisions, ACallListedKeepsTheUserPresentAndIdleCountsFromItsEnd)
{
    const uint32_t minute = 60000;
    const struct
    {
        const char* what;
        uint32_t idle;
        bool call;
        int own, asked;
    } ticks[] = {
        {"a call rings, the user idle a minute", minute, true, 3, 0},
        {"the hands-free call goes on", 30 * minute, true, 3, 0},
        {"the call ended a moment ago", 30 * minute + 1000, false, 3, 0},
        {"five minutes after its end", 35 * minute, false, 3, 0},
        {"past five minutes after its end", 35 * minute + 1, false, 3, 4},
        {"past twenty minutes after its end", 50 * minute + 1, false, 4, 5},
        {"an input: the reading starts again", 2000, false, 5, 3},
        {"from the input, not the call's end", 5 * minute + 1, false, 3, 4},
        {"away when a call comes", 6 * minute, true, 4, 0},
        {"back at the keyboard during the call", 1000, true, 4, 3},
        {"idle again past the away time during it", 10 * minute, true, 3, 0},
        {"its end", 10 * minute + 500, false, 3, 0},
    };
    CAutomaticAway away;
    for (const auto& t : ticks)
        EXPECT_EQ(t.asked, away.Tick(t.idle, t.call, 5, 20, t.own)) << t.what;
}

} // namespace
