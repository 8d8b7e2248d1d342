#pragma once
// Captures of the contact dialogs compared with their committed references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/gui/GuiHarness.h"

namespace contactdlg_test {

// ignored: what moves on its own, in the picture's pixels (see PlaceIn).
inline void ExpectLooksAsReference(HWND window, const char* name, const std::vector<RECT>& ignored = {})
{
    // an active caption in every picture
    testing_gui::BringToFront(window);
    // focus cues come and go with earlier keyboard use: never in the picture
    ::SendMessageA(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("dialogs/contacts/tests/references/") + name + ".png", 10.0, ignored);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, 60) << result.message;
}

// Where a part of the window stands in a picture of the whole window.
inline RECT PlaceIn(HWND window, HWND part)
{
    RECT frame{}, place{};
    ::GetWindowRect(window, &frame);
    ::GetWindowRect(part, &place);
    ::OffsetRect(&place, -frame.left, -frame.top);
    return place;
}

// Whether the window, repainted, shows the colour anywhere in its client area.
inline bool ShowsColour(HWND window, COLORREF colour)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    testing_gui::PumpPending();
    RECT client{};
    ::GetClientRect(window, &client);
    const HDC dc = ::GetDC(window);
    bool found = false;
    for (int y = client.top; y < client.bottom && !found; ++y)
        for (int x = client.left; x < client.right && !found; ++x)
            found = ::GetPixel(dc, x, y) == colour;
    ::ReleaseDC(window, dc);
    return found;
}

inline std::string ItemText(HWND dialog, int id)
{
    return testing_gui::WindowText(::GetDlgItem(dialog, id));
}

} // namespace contactdlg_test
