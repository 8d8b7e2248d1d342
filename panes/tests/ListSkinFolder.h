#pragma once
// A skin folder for the panes' lists, written by the test: a main view with
// the contacts and active-calls panes whose list elements give a dark
// background, light text, selection colours, a font and (for the active-call
// list) a picture. The plain variant names the same elements and gives none
// of that, so the lists must fall back to the system's colours.
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace listskin_test {

constexpr COLORREF kBackground = RGB(0x2e, 0x2f, 0x46);
constexpr COLORREF kBackground2 = RGB(0x28, 0x29, 0x3e);
constexpr COLORREF kText = RGB(0xf2, 0xe6, 0xd0);
constexpr COLORREF kSelectedBack = RGB(0xf2, 0x8c, 0x28);
constexpr COLORREF kSelectedText = RGB(0x1e, 0x1f, 0x2e);

// A 48 x 48 ring in the accent colour on magenta (cut out when drawn).
inline void WriteMark(const std::string& path)
{
    constexpr int size = 48;
    constexpr int stride = size * 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = x - 24, dy = y - 24;
            const int d2 = dx * dx + dy * dy;
            const bool ring = d2 <= 23 * 23 && d2 >= 15 * 15;
            uint8_t* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
            p[0] = ring ? 0x28 : 0xFF; // blue, green, red
            p[1] = ring ? 0x8c : 0x00;
            p[2] = ring ? 0xf2 : 0xFF;
        }
    }
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = size;
    info.biHeight = -size; // rows top down
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// Writes the skin into a new folder under the temporary folder; its path.
inline std::string WriteListSkinFolder(const char* name, bool styled)
{
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + name;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    WriteMark(folder + "\\mark.bmp");
    const std::string look =
        styled ? R"( bkcolor1="#2e2f46" bkcolor2="#28293e" textcolor="#f2e6d0" selectedbkcolor="#f28c28")"
                 R"( selectedtextcolor="#1e1f2e" fontname="DejaVu Sans" fontsize="13")"
               : "";
    std::ofstream xml(folder + "\\skin.xml", std::ios::binary);
    xml << R"(<Skin version="2"><View id="MainView" width="340" height="320" bkColor="#1e1f2e">)"
        << R"(<View id="contacts" left="0" top="0" width="W" height="H" bkColor="#1e1f2e">)"
        << R"(<List id="contactlist" role="ContactList" left="8" top="8" width="W-16" height="H-16")" << look
        << "/></View>"
        << R"(<View id="ActiveCalls" left="0" top="0" width="W" height="H" bkColor="#1e1f2e">)"
        << R"(<List id="ActiveCallList" left="8" top="8" width="W-16" height="H-16")" << look << ">"
        << (styled ? R"(<image id="calls.mark" bitmap="mark.bmp" left="R-56" top="B-56"/>)" : "")
        << "</List></View></View></Skin>";
    return folder;
}

// A main view with one pane made from their templates, as the main window
// holds its panes.
struct TSkinnedPane
{
    TSkinnedPane(UINT mainTemplate, UINT paneTemplate, const char* view)
        : main(mainTemplate, true), pane(paneTemplate, false)
    {
        created = main.Create(mainTemplate, nullptr) && pane.Create(paneTemplate, &main);
        main.SetViewId("MainView");
        created = created && main.AddSkinElement(view, &pane) != nullptr;
    }
    ~TSkinnedPane()
    {
        pane.DestroyWindow();
        main.DestroyWindow();
    }
    // Shows both and compares the main window with its reference.
    void ExpectLooksLike(const char* name)
    {
        main.SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetCursorPos(1000, 740);
        main.ShowWindow(SW_SHOW);
        pane.ShowWindow(SW_SHOW);
        main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureWindow(main.m_hWnd, name);
        ASSERT_FALSE(capture.empty());
        const auto result = testing_gui::CompareWithReference(
            capture, std::string("panes/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }

    CSkinDialog main;
    CSkinDialog pane;
    bool created = false;
};

} // namespace listskin_test
