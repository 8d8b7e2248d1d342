#pragma once
// Captures of the contact dialogs compared with their committed references.
#include <gtest/gtest.h>

#include <string>

#include "testing/gui/GuiHarness.h"

namespace contactdlg_test {

inline void ExpectLooksAsReference(HWND window, const char* name)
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
        capture, std::string("dialogs/contacts/tests/references/") + name + ".png", 10.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, 60) << result.message;
}

inline std::string ItemText(HWND dialog, int id)
{
    return testing_gui::WindowText(::GetDlgItem(dialog, id));
}

} // namespace contactdlg_test
