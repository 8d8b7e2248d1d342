#pragma once
// The account tests' pictures: a window's client area against its reference
// in dialogs/account/tests/references/.
#include <windows.h>

#include "testing/gui/GuiHarness.h"
#include "testing/gui/ReferenceCheck.h"

#include <string>

namespace account_test {

// The window's client area redrawn whole and captured as <name>, at most
// maxDifferent pixels apart from the reference <name>.png.
inline void ExpectClientAsReference(HWND window, const std::string& name, long maxDifferent = 60)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    testing_gui::ExpectAsReference(testing_gui::CaptureClient(window, name),
                                   "dialogs/account/tests/references/" + name + ".png", 10.0, maxDifferent);
}

} // namespace account_test
