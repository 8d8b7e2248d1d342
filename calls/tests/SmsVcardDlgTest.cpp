// The contact card's send dialog under real input: the number typed is the
// number kept; Cancel keeps none.
#include "calls/SmsVcardDlg.h"
#include "calls/SmsVcardRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(SmsVcardDlgTest, SendKeepsTheTypedNumber)
{
    // DoModal blocks until the dialog closes, so the callback given to the watch has to do the
    // typing while the window is open. "#32770" is the window class of standard Windows dialogs.
    CSmsVcardDlg dialog;
    std::string capture;
    testing_gui::WindowWatch watch("#32770", [&](HWND window) {
        testing_gui::BringToFront(window);
        testing_gui::TypeText("+358401234567");
        // Waits until the control shows the whole number, so that neither the capture nor Return
        // comes ahead of the typed keys.
        testing_gui::PumpUntil([&] {
            return testing_gui::WindowText(::GetDlgItem(window, IDC_SMS_VCARD_NUMBER)) == "+358401234567";
        });
        capture = testing_gui::CaptureWindow(window, "sms_vcard");
        testing_gui::PressKey(VK_RETURN);
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_STREQ("+358401234567", dialog.m_number);
    // Still empty if the callback never ran; there would be nothing to compare.
    ASSERT_FALSE(capture.empty());
    const auto result =
        testing_gui::CompareWithReference(capture, "calls/tests/references/sms_vcard.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(SmsVcardDlgTest, CancelKeepsNoNumber)
{
    CSmsVcardDlg dialog;
    testing_gui::WindowWatch watch("#32770", [&](HWND window) {
        testing_gui::BringToFront(window);
        // Digits go in first, so that Cancel has something to leave out.
        testing_gui::TypeText("123");
        testing_gui::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(dialog.m_number.IsEmpty());
}

} // namespace
