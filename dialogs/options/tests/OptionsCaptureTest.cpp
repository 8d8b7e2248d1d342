/*
 * Opens the real options sheet and the hot-key dialog with fixed values and compares a picture of
 * each with a stored reference image. A fixture installs a fixed set of audio devices before each
 * test, so the device names in the pictures do not depend on the machine. Each test brings its
 * window into a known page, position and focus, then hands it to one shared helper that hides the
 * focus cues, repaints, captures and compares.
 */
#include <gtest/gtest.h>

#include "audio/AudioDeviceList.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/tests/OptionsDoubles.h"
#include "testing/gui/GuiHarness.h"

using namespace options_test;

namespace {

// Kind 1 stands for inputs and kind 2 for outputs, two of each; other kinds count zero.
class TwoDevices : public IAudioDeviceEnumerator
{
public:
    int Count(int kind) override { return kind == 1 || kind == 2 ? 2 : 0; }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        // id indexes these arrays unchecked, so it must stay below what Count gives: 0 or 1.
        static const char* const inputs[] = {"Microphone (USB Audio)", "Line In (HD Audio)"};
        static const char* const outputs[] = {"Speakers (HD Audio)", "Headphones (USB Audio)"};
        name = kind == 1 ? inputs[id] : outputs[id];
        return true;
    }
};

void ExpectLooksAsReference(HWND window, const std::string& name)
{
    testing_gui::BringToFront(window);
    // focus cues come and go with earlier keyboard use: never in the picture
    ::SendMessageA(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Let whatever the repaint left in the queue be handled before the picture is taken.
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(window, name);
    // A fatal failure leaves only this helper. The page loop still goes on to the next page, and
    // the hot-key callback still clicks Cancel.
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "dialogs/options/tests/references/" + name + ".png", 10.0);
    EXPECT_TRUE(result.ran) << result.message;
    // Up to 60 differing pixels pass; 61 fail.
    EXPECT_LE(result.differentPixels, 60) << result.message;
}

} // namespace

class OptionsCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override { SetAudioDeviceEnumerator(&m_devices); }
    void TearDown() override
    {
        // The pointer given in SetUp leads into this fixture, so it is taken back before m_devices
        // is destroyed.
        SetAudioDeviceEnumerator(nullptr);
        CWnd::DeleteTempMaps();
    }
    TwoDevices m_devices;
    FakeHost m_host;
};

TEST_F(OptionsCaptureTest, EveryPageLooksAsItsReference)
{
    // The order must be that of the list rows and PageAt, because one index serves all three. Row
    // 3 is compared with options_sound_devices.png.
    const char* names[] = {"general", "privacy",    "notifications", "sound_devices",
                           "hotkeys", "connection", "advanced",      "call_settings"};
    m_host.own.m_areaCode = "20";
    COptionsSheetV2 sheet(nullptr, m_host);
    sheet.m_pageToOpen = 0;
    COptionsPageSoundDevices& sound = sheet.m_soundDevices;
    sound.m_input = "Microphone (USB Audio)";
    sound.m_output = "Speakers (HD Audio)";
    sound.m_ring = "Speakers (HD Audio)";
    // This name is in neither device list, so the picture also covers a chosen device that is
    // missing.
    sound.m_inputSpeakerphone = "Old Headset";
    sound.m_outputSpeakerphone = "Headphones (USB Audio)";
    const TOptionsValues defaults;
    for (int i = 0; i < 5; ++i) {
        sheet.m_hotKeys.m_flags[i] = defaults.hotKeys[i].enabled;
        sheet.m_hotKeys.m_keys[i] = defaults.hotKeys[i].virtualKey;
        sheet.m_hotKeys.m_modifiers[i] = defaults.hotKeys[i].modifiers;
    }
    ASSERT_TRUE(sheet.Create(IDD_OPTIONS));
    sheet.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    sheet.ShowWindow(SW_SHOW);
    for (int row = 0; row < COptionsSheetV2::kPages; ++row) {
        SCOPED_TRACE(names[row]);
        CRect rect;
        sheet.List().GetItemRect(row, &rect, LVIR_BOUNDS);
        testing_gui::Click(sheet.List().m_hWnd, {rect.CenterPoint().x, rect.CenterPoint().y});
        testing_gui::PumpUntil([&] { return sheet.PageAt(row)->IsWindowVisible() != FALSE; }, 3000);
        ::SetFocus(sheet.List().m_hWnd);
        ExpectLooksAsReference(sheet.m_hWnd, std::string("options_") + names[row]);
    }
    sheet.DestroyWindow();
}

TEST_F(OptionsCaptureTest, TheHotKeyDialogLooksAsItsReference)
{
    CSetHotkey dialog(nullptr, m_host);
    dialog.m_virtualKey = 'D';
    dialog.m_modifiers = MOD_CONTROL | MOD_SHIFT;
    // DoModal does not return while the dialog is open, so the watch has to exist first. Its
    // callback takes the picture and then clicks Cancel, which ends the modal loop with IDCANCEL.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetFocus(::GetDlgItem(h, IDCANCEL));
        ExpectLooksAsReference(h, "set_hotkey");
        testing_gui::ClickCentre(::GetDlgItem(h, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
}
