// The skinned dialog on real windows: the built-in skin and the second skin
// on a main window with a pane, bad skins that leave the current one, the
// anchor rules on resize, and the skinned button driven with real input.
#include "controls/GdiImage.h"
#include "controls/HistoryCombo.h"
#include "controls/Indicators.h"
#include "framework/WinThread.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinButton.h"
#include "skin/SkinDialog.h"
#include "skin/SkinDraw.h"
#include "skin/SkinInput.h"
#include "skin/SkinManager.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinResources.h"
#include "skin/SkinShell.h"
#include "skin/tests/SkinFixtures.h"
#include "skin/tests/SkinTestRes.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes the place of the program's shell and keeps what the skin code tells it, so that a test can
// check the messages. SetSkinShell receives the address of a local object, which is why the tests
// set it back to null before they end.
class RecordingShell : public ISkinShell
{
public:
    void Trace(const char* text) override { traces.emplace_back(text); }
    bool HasCommandLineOption(const char*) override { return false; }
    void ReportProblemToServer(bool, bool, const char*, const char* subject, const char*) override
    {
        // Only the subject of a report is kept; the other arguments are dropped.
        reports.emplace_back(subject);
    }
    std::vector<std::string> traces, reports;
};

// A skinned dialog that counts the clicks of its buttons.
class CCountingDialog : public CSkinDialog
{
public:
    using CSkinDialog::CSkinDialog;
    // Control ids in the order of their clicks, one entry per click.
    std::vector<UINT> clicks;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The high word of wParam carries the notification code and the low word the control id.
        if (HIWORD(wParam) == BN_CLICKED)
            clicks.push_back(LOWORD(wParam));
        // The base class still gets the command, so counting does not change how the dialog
        // reacts.
        return CSkinDialog::OnCommand(wParam, lParam);
    }
};

std::string SkinArchive(const char* name)
{
    return testing_support::WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/" + name);
}

// The process id in the name keeps test programs that run at the same time apart. The result of
// CreateDirectoryA is not looked at: a folder left by an earlier run is simply used again, and
// WriteFile overwrites the files in it. GetTempPathA ends its path with a backslash, so the name
// is appended directly.
std::string TempFolder(const char* name)
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string folder =
        std::string(base) + "brivora-skin-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Binary mode writes the text byte for byte, without turning line feeds into carriage return
// pairs, and truncates a file that is already there.
void WriteFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// GetWindowRect answers in screen coordinates. Converted to the dialog's client area, the result
// can be compared with the left and top values of a skin.
CRect ClientRectOf(CWnd* control, CWnd* dialog)
{
    CRect r;
    control->GetWindowRect(&r);
    dialog->ScreenToClient(&r);
    return r;
}

// The main window of the test program: the template's buttons under the
// built-in skin's ids, and the dial pad as its pane.
struct MainWindow
{
    // the level bar's window class exists from its first construction on,
    // before a template names it
    CSkinProgressCtrl classMaker;
    // The second argument tells a main window from a pane; only a main window gets a status bar.
    // The panes are created with main as their parent, so main has to come first.
    CCountingDialog main{IDD_SKIN_MAIN, true};
    CSkinDialog pad{IDD_SKIN_PANE, false};
    CSkinDialog active{IDD_SKIN_ACTIVE, false};
    CSkinDialog sms{IDD_SKIN_SMS, false};
    // These two labels are not in the dialog template. They are created in code and handed over
    // with RegisterSkinControl instead of being bound by a control id.
    CSkinText credits, freedays;

    // Builds the windows and binds each control to its skin id, before any skin is loaded. The
    // checks are EXPECT and not ASSERT because a fatal assertion returns from the function, which
    // a constructor does not allow.
    MainWindow()
    {
        EXPECT_TRUE(main.Create(IDD_SKIN_MAIN, nullptr));
        EXPECT_TRUE(pad.Create(IDD_SKIN_PANE, &main));
        main.SetViewId("MainView");
        EXPECT_NE(nullptr, main.AddSkinElement("numpad", &pad));
        // Skin ids next to the template's control ids. The case of an id does not matter for later
        // lookups: "MicLevel", bound below, is found again as "miclevel".
        const struct
        {
            const char* id;
            UINT control;
        } buttons[] = {{"close", IDC_CLOSE},
                       {"minimize", IDC_MINIMIZE},
                       {"maximize", IDC_MAXIMIZE},
                       {"Profile", IDC_PROFILE},
                       {"AddContact", IDC_ADDCONTACT},
                       {"Chat", IDC_CHAT},
                       {"SpeakerPhone", IDC_SPEAKER},
                       {"Search", IDC_SEARCH},
                       {"buycredit", IDC_BUY},
                       {"offhook", IDC_OFFHOOK},
                       {"onhook", IDC_ONHOOK},
                       {"button.size", IDC_SIZEBUTTON},
                       {"options", IDC_OPTIONS},
                       {"liveupdate", IDC_LIVEUPDATE},
                       {"show.start", 1050},
                       {"show.contacts", 1051},
                       {"show.dialpad", 1052},
                       {"show.directcall", 1053},
                       {"show.sms", 1054},
                       {"show.calllist", 1055},
                       {"show.activecalls", 1056}};
        for (const auto& b : buttons)
            EXPECT_NE(nullptr, main.BindSkinControl(kSkinButton, b.id, b.control)) << b.id;
        // The order is the mapping: key i goes to control IDC_KEY_FIRST + i, so the asterisk has
        // to be entry 10 and the hash entry 11.
        const char* keys[] = {"numpad.0", "numpad.1", "numpad.2",        "numpad.3",
                              "numpad.4", "numpad.5", "numpad.6",        "numpad.7",
                              "numpad.8", "numpad.9", "numpad.asterisk", "numpad.hash"};
        for (UINT i = 0; i < 12; ++i)
            EXPECT_NE(nullptr, pad.BindSkinControl(kSkinButton, keys[i], IDC_KEY_FIRST + i));
        EXPECT_NE(nullptr, main.BindSkinControl(kSkinSlider, "volume", IDC_VOLUME));
        EXPECT_NE(nullptr, main.BindSkinControl(kSkinComboBox, "infocombo", IDC_INFOCOMBO));
        EXPECT_TRUE(
            credits.Create("Credits: 12.50 EUR", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &main, 1618));
        EXPECT_TRUE(freedays.Create("Freedays: 3", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &main, 1619));
        EXPECT_NE(nullptr, main.RegisterSkinControl(kSkinText, "credits", &credits));
        EXPECT_NE(nullptr, main.RegisterSkinControl(kSkinText, "freedays", &freedays));

        EXPECT_TRUE(active.Create(IDD_SKIN_ACTIVE, &main));
        EXPECT_NE(nullptr, main.AddSkinElement("ActiveCalls", &active));
        EXPECT_NE(nullptr, active.BindSkinControl(kSkinStatic, "activecalls.mic", IDC_MIC_LABEL));
        EXPECT_NE(nullptr, active.BindSkinControl(kSkinStatic, "activecalls.spk", IDC_SPK_LABEL));
        EXPECT_NE(nullptr, active.BindSkinControl(kSkinProgress, "MicLevel", IDC_MIC_LEVEL));
        EXPECT_NE(nullptr, active.BindSkinControl(kSkinProgress, "SpeakerLevel", IDC_SPK_LEVEL));
        EXPECT_NE(nullptr, active.BindSkinControl(kSkinSlider, "ActiveCalls.Volume", IDC_CALL_VOLUME));

        EXPECT_TRUE(sms.Create(IDD_SKIN_SMS, &main));
        EXPECT_NE(nullptr, main.AddSkinElement("Sms", &sms));
        // The kind picks the control class behind the id, and tests cast by it: "sms.st_charsleft"
        // is bound as kSkinStaticV2 and later cast to CSkinStaticV2. Changing a kind here means
        // changing those casts.
        const struct
        {
            int kind;
            const char* id;
            UINT control;
        } smsControls[] = {{kSkinStatic, "sms.st_callerid", IDC_SMS_CALLERID},
                           {kSkinStatic, "sms.st_recipient", IDC_SMS_RECIPIENT},
                           {kSkinStatic, "sms.st_text", IDC_SMS_TEXT},
                           {kSkinStaticV2, "sms.st_charsleft", IDC_SMS_LEFT},
                           {kSkinStatic, "sms.st_timetosend", IDC_SMS_TIMETOSEND},
                           {kSkinRadio, "sms.rb_now", IDC_SMS_NOW_RADIO},
                           {kSkinStatic, "sms.st_now", IDC_SMS_NOW},
                           {kSkinRadio, "sms.rb_later", IDC_SMS_LATER_RADIO},
                           {kSkinStatic, "sms.st_later", IDC_SMS_LATER},
                           {kSkinStaticV2, "sms.st_currenttime", IDC_SMS_CURRENT},
                           {kSkinComboBoxV2, "sms.cb_callerid", IDC_SMS_CALLERID_COMBO},
                           {kSkinTextBox, "sms.tb_recipient", IDC_SMS_RECIPIENTS},
                           {kSkinTextBox, "sms.tb_text", IDC_SMS_MESSAGE},
                           {kSkinDateTime, "sms.dt_date", IDC_SMS_DATE},
                           {kSkinDateTime, "sms.dt_time", IDC_SMS_TIME},
                           {kSkinButton, "sms.add", IDC_SMS_ADD},
                           {kSkinButton, "sms.send", IDC_SMS_SEND}};
        for (const auto& c : smsControls)
            EXPECT_NE(nullptr, sms.BindSkinControl(c.kind, c.id, c.control)) << c.id;
    }
    // The panes go before their parent, since destroying main would take its child windows along.
    // All of it happens in the destructor body, while the member objects that receive the last
    // messages still exist.
    ~MainWindow()
    {
        sms.DestroyWindow();
        active.DestroyWindow();
        pad.DestroyWindow();
        main.DestroyWindow();
    }
    // Applies what was loaded and shows the window with the dial pad.
    void Show(CSkinDialog* pane = nullptr)
    {
        // Needs a loaded skin: the controls take their look and place from the values the last
        // load left behind.
        main.CreateSkinControls();
        credits.ApplySkin("skin/view/text", "credits", &CSkinManager::GetInstance());
        freedays.ApplySkin("skin/view/text", "freedays", &CSkinManager::GetInstance());
        // A fixed position on the screen. The two zeros for the size are ignored because of
        // SWP_NOSIZE.
        main.SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // An earlier window test may have left the pointer where this window
        // appears: a button under it would be captured in its hover state.
        ::SetCursorPos(1000, 740);
        main.ShowWindow(SW_SHOW);
        // Without an argument the dial pad is shown. Show never hides a pane, so a test that
        // changes from one pane to another hides the first one itself.
        if (!pane)
            pane = &pad;
        pane->ShowWindow(SW_SHOW);
        // All tabs are released before one is pressed. Otherwise a second Show with another pane
        // would leave two tabs latched.
        for (const char* tab : {"show.start", "show.contacts", "show.dialpad", "show.directcall", "show.sms",
                                "show.calllist", "show.activecalls"})
            Button(tab)->SetPressed(false);
        // Any pane other than the pad and the SMS pane counts as the active calls.
        Button(pane == &pad   ? "show.dialpad"
               : pane == &sms ? "show.sms"
                              : "show.activecalls")
            ->SetPressed(true);
        main.LayoutCredits();
        // RDW_UPDATENOW paints before the call returns, and the pump then handles what the
        // painting has posted. A capture taken after Show therefore sees the finished window.
        main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
    }
    // The cast is unchecked, so the id must be one that was bound as a button.
    CSkinButton2* Button(const char* id) { return static_cast<CSkinButton2*>(main.GetSkinControl(id)); }
};

// Captures the window and compares it with the reference picture of the same name. The queue is
// emptied first so that no paint is still pending.
void ExpectMatchesReference(HWND window, const char* name)
{
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("skin/tests/references/") + name + ".png", 3.0);
    // A comparison that could not be made is told apart from one that found differences: without
    // this check its pixel count would mean nothing.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// One window goes from the built-in skin to the dark one and back. This shows that a skin is
// applied as well as that the look of the previous one is taken off again.
TEST(SkinDialogTest, TheBuiltInAndTheSecondSkinOnTheMainWindow)
{
    RecordingShell shell;
    SetSkinShell(&shell);
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource)) << w.main.LastSkinError().GetString();
    w.Show();
    // The view is 340 x 560, plus a frame at the left and right but only one frame in height. With
    // frames of 4 pixels that makes 348 x 564.
    EXPECT_EQ(CSize(340 + 2 * GetSystemMetrics(SM_CXFRAME), 560 + GetSystemMetrics(SM_CYFRAME)),
              w.main.AdjustedViewSize());
    ExpectMatchesReference(w.main.m_hWnd, "skin_builtin_main");

    // pictures were decoded while the skin was applied; painting decodes none
    const int decodes = CSkinManager::GetInstance().DecodeCount();
    // Without a count above zero the comparison after the repaints would also hold for a counter
    // that never moves.
    EXPECT_GT(decodes, 0);
    for (int i = 0; i < 3; ++i) {
        w.main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
    }
    EXPECT_EQ(decodes, CSkinManager::GetInstance().DecodeCount());

    // the dark skin gives the menu bar and the status bar its own look
    HMENU bar = ::CreateMenu();
    // MF_POPUP makes the id argument a menu handle. The popups belong to the bar from here on, and
    // DestroyMenu on the bar frees them with it.
    for (const char* title : {"&File", "&View", "&Help"})
        ::AppendMenuA(bar, MF_POPUP | MF_STRING, UINT_PTR(::CreatePopupMenu()), title);
    ::SetMenu(w.main.m_hWnd, bar);
    CCustomStatusBarCtrl* status = w.main.GetStatusBar();
    ASSERT_NE(nullptr, status);
    // Right edges, not widths: the parts are 44 and 35 pixels wide, and -1 lets the last one run
    // to the end of the bar.
    int parts[] = {44, 79, -1};
    status->SetParts(3, parts);
    status->SetText("The client is logged on", 2, 0);
    // Counts the top-level items that are owner-drawn, addressed by position. The answer is 3
    // while the skin draws the menu bar and 0 when the system does.
    auto ownerDrawn = [bar] {
        int drawn = 0;
        for (int p = 0; p < 3; ++p) {
            MENUITEMINFOA info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE;
            ::GetMenuItemInfoA(bar, UINT(p), TRUE, &info);
            drawn += (info.fType & MFT_OWNERDRAW) ? 1 : 0;
        }
        return drawn;
    };
    ASSERT_TRUE(w.main.LoadSkinFromZip(SkinArchive("nightfall.zip").c_str()))
        << w.main.LastSkinError().GetString();
    EXPECT_EQ(CString("Nightfall/"), GetSkinFolderPrefix());
    // Loading only fills in the values. The new look reaches the windows here, when Show applies
    // them, so the checks have to follow it.
    w.Show();
    EXPECT_EQ(3, ownerDrawn());
    char text[32] = {};
    ::GetMenuStringA(bar, 1, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ("&View", text) << "the items keep their texts for translations";
    ExpectMatchesReference(w.main.m_hWnd, "skin_nightfall_main");
    // a dark bar behind the status text
    HDC screen = ::GetDC(nullptr);
    CRect statusRect;
    status->GetWindowRect(&statusRect);
    // Read from the screen itself, so the colour is the one really shown. The point lies 30 pixels
    // in from the right edge, at half the height of the bar.
    const COLORREF behind = ::GetPixel(screen, statusRect.right - 30, statusRect.CenterPoint().y);
    ::ReleaseDC(nullptr, screen);
    // The three channels together stay under 240, an average below 80 each. A grey of 60 sums to
    // 180 and passes, one of 100 sums to 300 and fails.
    EXPECT_LT(GetRValue(behind) + GetGValue(behind) + GetBValue(behind), 3 * 80) << std::hex << behind;

    // the light skin names no text colour: both bars are the system's again
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show();
    EXPECT_EQ(0, ownerDrawn());
    ::SetMenu(w.main.m_hWnd, nullptr);
    ::DestroyMenu(bar);
    SetSkinShell(nullptr);
}

// Every bad archive is refused with its reason; the skin that was there stays.
TEST(SkinDialogTest, ABadSkinLeavesTheCurrentSkinInPlace)
{
    RecordingShell shell;
    SetSkinShell(&shell);
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show();
    // Points into the dialog's element table and is used again after every load below. The table
    // therefore has to keep its elements at the same address when skins are loaded.
    CSkinElement* call = nullptr;
    ASSERT_TRUE(w.main.FindSkinElement("offhook", &call));
    const CRect before = ClientRectOf(call->window, &w.main);
    const CString prefix = GetSkinFolderPrefix();
    // The reason is only a part of the expected message. 67108864 bytes is 64 x 1024 x 1024.
    const struct
    {
        const char* archive;
        const char* reason;
    } cases[] = {
        {"truncated.zip", "not a readable zip archive"},
        {"bomb.zip", "declares 67108864 bytes"},
        {"many.zip", "add up to more than"},
        {"noskin.zip", "holds no skin.xml"},
        {"malformed.zip", "does not parse"},
        {"badcrc.zip", "did not come out whole"},
        {"does-not-exist.zip", "not a readable zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Cleared for every archive, so that the count of one below belongs to this load alone.
        shell.traces.clear();
        EXPECT_FALSE(w.main.LoadSkinFromZip(SkinFixture(c.archive).c_str()));
        // Find gives -1 when the text is not there, so anything else means that the message
        // contains it.
        EXPECT_NE(-1, w.main.LastSkinError().Find(c.reason)) << w.main.LastSkinError().GetString();
        EXPECT_NE(-1, w.main.LastSkinError().Find("The current skin stays"));
        ASSERT_EQ(1u, shell.traces.size());
        // Position 0 means that the trace begins with these words.
        EXPECT_EQ(0u, shell.traces[0].find("Skin: The skin archive"));
        EXPECT_TRUE(call->defined);
        // The value of the built-in skin is still in the table, so the refused archive was not
        // read into it halfway.
        EXPECT_EQ(-136, call->values.left);
        EXPECT_EQ(prefix, GetSkinFolderPrefix());
        CString color;
        // The name is accepted from either of the two lookups.
        EXPECT_TRUE(CSkinManager::GetInstance().GetAttribute("skin", "", "name", &color) ||
                    CSkinManager::GetInstance().GetRootAttribute("skin", "name", &color));
        EXPECT_EQ(CString("harbour"), color) << "the manager holds the built-in skin still";
    }
    // Applied once more from the values in the table. An unchanged rectangle now shows that the
    // values survived, not merely that nobody moved the window.
    w.main.CreateSkinControls();
    EXPECT_EQ(before, ClientRectOf(call->window, &w.main));

    // an archive with unknown and misspelt elements loads: they change nothing
    EXPECT_TRUE(w.main.LoadSkinFromZip(SkinFixture("unknown.zip").c_str()));
    EXPECT_FALSE(call->defined) << "that skin does not name the call button";
    SetSkinShell(nullptr);
}

// Controls after the window grows from the 300 x 200 reference to 400 x 250
// (and shrinks to 250 x 180), each row one anchor rule.
TEST(SkinDialogTest, ControlsFollowTheirAnchorsOnResize)
{
    const std::string folder = TempFolder("anchors");
    // R, C and B count from the right edge, the centre and the bottom. In an area of 300 x 200,
    // R-70 is 230, C-30 is 120 and B-40 is 160.
    WriteFile(folder + "\\skin.xml",
              R"(<Skin version="2"><View id="Test" width="300" height="200" bkColor="#e0e8f0">
        <Button id="plain" left="10" top="10" width="60" height="20"/>
        <Button id="stretch" left="10" top="40" width="100" height="20" anchor="left,right"/>
        <Button id="mover" left="R-70" top="70" width="60" height="20" anchor="right"/>
        <Button id="centred" left="C-30" top="B-40" width="60" height="20" anchor="bottom,left,centerx"/>
        <Button id="relative" left="100" top="100" width="50" height="20" anchor="relativex"/>
        <Button id="fixed" left="10" top="B-30" width="60" height="20" anchor="left,top,bottom"/>
      </View></Skin>)");
    CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    dialog.SetViewId("Test");
    // In the order of the control ids from IDC_PLAIN on, and also the order of the expected
    // rectangles below.
    const char* ids[] = {"plain", "stretch", "mover", "centred", "relative", "fixed"};
    for (UINT i = 0; i < 6; ++i)
        ASSERT_NE(nullptr, dialog.BindSkinControl(kSkinButton, ids[i], IDC_PLAIN + i));
    ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
    dialog.CreateSkinControls();
    dialog.ShowWindow(SW_SHOW);
    CRect client;
    dialog.GetClientRect(&client);
    // the reference is the client area the view's frame left (a frame the
    // system sizes); every rule below is taken against it
    const int w0 = client.Width(), h = client.Height();
    // The growth steps take away up to 50 in width and 21 in height, so the reference area must be
    // clearly larger than that.
    ASSERT_GT(w0, 250);
    ASSERT_GT(h, 150);
    // The rule for relativex: an edge keeps its share of the width, cut to whole pixels. With w0
    // at 300 and a growth of 100, an edge at 100 moves to 133; with -50 it moves to 83.
    auto rel = [&](int x, int dw) { return static_cast<int>(x * (static_cast<double>(w0 + dw) / w0)); };

    // SetWindowPos takes the outer size, so the frame is added to the wanted client size. A window
    // 308 wide with 300 inside needs 408 for a client width of 400.
    auto resizeClient = [&](int width, int height) {
        CRect window, inside;
        dialog.GetWindowRect(&window);
        dialog.GetClientRect(&inside);
        dialog.SetWindowPos(nullptr, 0, 0, window.Width() + width - inside.Width(),
                            window.Height() + height - inside.Height(), SWP_NOMOVE | SWP_NOZORDER);
        testing_gui::PumpPending();
    };
    // Growth against the reference size. For 100 by 50, "stretch" gets 100 wider, "mover" shifts
    // by 100, "centred" by half of that and 50 down, and "fixed" grows from 20 to 70 in height. At
    // -21 the height of "fixed" would be -1, and it ends at 0.
    const struct
    {
        int dw, dh;
        CRect expected[6];
    } sizes[] = {
        {100,
         50,
         {CRect(10, 10, 70, 30), CRect(10, 40, 210, 60), CRect(w0 - 70 + 100, 70, w0 - 10 + 100, 90),
          CRect(w0 / 2 - 30 + 50, h - 40 + 50, w0 / 2 + 30 + 50, h - 20 + 50),
          CRect(rel(100, 100), 100, rel(150, 100), 120), CRect(10, h - 30, 70, h - 10 + 50)}},
        {-50,
         -21,
         {CRect(10, 10, 70, 30), CRect(10, 40, 60, 60), CRect(w0 - 70 - 50, 70, w0 - 10 - 50, 90),
          CRect(w0 / 2 - 30 - 25, h - 40 - 21, w0 / 2 + 30 - 25, h - 20 - 21),
          CRect(rel(100, -50), 100, rel(150, -50), 120),
          // its bottom would pass its top: the window keeps no height
          CRect(10, h - 30, 70, h - 30)}},
        {0,
         0,
         {CRect(10, 10, 70, 30), CRect(10, 40, 110, 60), CRect(w0 - 70, 70, w0 - 10, 90),
          CRect(w0 / 2 - 30, h - 40, w0 / 2 + 30, h - 20), CRect(100, 100, 150, 120),
          CRect(10, h - 30, 70, h - 10)}},
    };
    // The rows run one after the other on the same window. The last one returns to the reference
    // size and expects the first positions, so rounding and the collapsed height must not leave a
    // trace.
    for (const auto& size : sizes) {
        if (size.dw < 0) {
            // a visible window is held at the view's size
            resizeClient(w0 + size.dw, h + size.dh);
            CRect now;
            dialog.GetClientRect(&now);
            EXPECT_EQ(CSize(w0, h), now.Size());
            // smaller than the view only while hidden (or as a pane)
            dialog.ShowWindow(SW_HIDE);
        }
        // For the shrinking row this is the second try: the first one was held back while the
        // window was visible.
        resizeClient(w0 + size.dw, h + size.dh);
        for (int i = 0; i < 6; ++i) {
            const CRect r = ClientRectOf(dialog.GetSkinControl(ids[i]), &dialog);
            EXPECT_EQ(size.expected[i], r) << ids[i] << " grown by " << size.dw << "," << size.dh << ": "
                                           << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
    dialog.DestroyWindow();
}

// Mouse over, press and release on the call button with real input; the
// button in each of its states.
// The main window keeps its status bar below the skin: bottom anchors count
// from its top edge, it follows every resize, and panes have none. The call
// history list is bound as its own control and takes its element's look (what
// it had before is gone).
TEST(SkinDialogTest, TheMainWindowReservesItsStatusBarAndBindsTheHistoryList)
{
    const std::string folder = TempFolder("statusbar");
    WriteFile(folder + "\\skin.xml",
              R"(<Skin version="2"><View id="Test" width="320" height="240" bkColor="#e0e8f0">
        <Button id="fixed" left="10" top="B-30" width="60" height="20" anchor="left,bottom"/>
        <List id="CallList1" left="10" top="10" width="W-20" height="H-60" bkcolor1="#102030"/>
      </View></Skin>)");
    // The same skin and controls are used as a main window and as a pane, so that the status bar
    // is the only difference.
    for (const bool mainWindow : {true, false}) {
        SCOPED_TRACE(mainWindow ? "main window" : "pane");
        CSkinDialog dialog(IDD_SKIN_BUTTONS, mainWindow);
        ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
        dialog.SetViewId("Test");
        CSkinElement* fixed = dialog.BindSkinControl(kSkinButton, "fixed", IDC_FIXED);
        // Bound as a plain list, but the id "CallList1" turns the element into the call history
        // kind. The dynamic cast below confirms that the window object is of that class too.
        CSkinElement* history = dialog.BindSkinControl(kSkinList, "CallList1", IDC_LIST);
        ASSERT_NE(nullptr, fixed);
        ASSERT_NE(nullptr, history);
        EXPECT_EQ(kSkinCallHistoryList, history->kind);
        auto* list = dynamic_cast<CHistoryListCtrl*>(dialog.GetSkinControl("calllist1"));
        ASSERT_NE(nullptr, list);
        // A colour no skin gave. It has to be gone after the skin is applied.
        list->SetBkColor(RGB(1, 2, 3));
        ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
        dialog.CreateSkinControls();
        dialog.ShowWindow(SW_SHOW);
        testing_gui::PumpPending();
        EXPECT_EQ(RGB(0x10, 0x20, 0x30), list->GetBkColor());
        EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), list->GetTextColor()) << "no text colour given";

        CCustomStatusBarCtrl* bar = dialog.GetStatusBar();
        EXPECT_EQ(mainWindow, bar != nullptr);
        // Stays 0 for a pane, so a single formula covers both runs. In a client area 240 high, a
        // bar of 20 puts the button's top at 190, and without a bar it is at 210.
        int reserved = 0;
        if (bar) {
            CRect inside;
            bar->GetClientRect(&inside);
            reserved = inside.Height();
            EXPECT_GT(reserved, 10);
            EXPECT_TRUE(bar->IsWindowVisible());
            ASSERT_NE(nullptr, bar->GetQualityCtrl());
        }
        // Each step is added to the current size, not to the first one. After +80 and then -30 the
        // window is still 50 wider than at the start, so it is never pushed below the size of its
        // view.
        for (const CSize grow : {CSize(0, 0), CSize(80, 60), CSize(-30, -20)}) {
            CRect window;
            dialog.GetWindowRect(&window);
            dialog.SetWindowPos(nullptr, 0, 0, window.Width() + grow.cx, window.Height() + grow.cy,
                                SWP_NOMOVE | SWP_NOZORDER);
            testing_gui::PumpPending();
            CRect client;
            dialog.GetClientRect(&client);
            const CRect button = ClientRectOf(fixed->window, &dialog);
            EXPECT_EQ(client.bottom - reserved - 30, button.top) << grow.cx << "," << grow.cy;
            if (bar) {
                const CRect placed = ClientRectOf(bar, &dialog);
                EXPECT_EQ(client.bottom, placed.bottom);
                EXPECT_EQ(client.right, placed.right);
                EXPECT_EQ(reserved, placed.Height()) << "the bar keeps its height";
            }
        }
        dialog.DestroyWindow();
    }
}

// Takes one button through hover, press, release and disabled with the real pointer. The steps
// build on each other: the press needs the pointer already over the button.
TEST(SkinButtonTest, HoverPressAndReleaseWithRealInput)
{
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show();
    CSkinButton2* call = w.Button("offhook");
    ASSERT_TRUE(call);
    // Real input goes to whatever window is on top, so the dialog has to be in front before the
    // pointer moves.
    ASSERT_TRUE(testing_gui::BringToFront(w.main.m_hWnd));
    CRect r;
    call->GetClientRect(&r);
    // The picture is 128 x 44, which puts the point (60, 22) used below close to the middle.
    EXPECT_EQ(CSize(128, 44), r.Size()) << "sized to its picture";
    ExpectMatchesReference(call->m_hWnd, "skin_button_normal");

    testing_gui::MoveMouse(call->m_hWnd, CPoint(60, 22));
    // Real input arrives through the message queue some time after the call, hence waiting for the
    // state instead of checking it once.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return call->IsHovering(); }));
    testing_gui::PumpPending();
    EXPECT_EQ(RGB(255, 255, 255), call->LastTextColor());

    testing_gui::LeftButton(call->m_hWnd, CPoint(60, 22), true);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return call->LastFace() == CSkinButton2::Face::Pressed; }));
    // Captured before the release, while the button is still down.
    ExpectMatchesReference(call->m_hWnd, "skin_button_pressed");
    EXPECT_TRUE(w.main.clicks.empty()) << "a click comes with the release";
    testing_gui::LeftButton(call->m_hWnd, CPoint(60, 22), false);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !w.main.clicks.empty(); }));
    // Compares the whole list, so a second click or one from another button would fail as well.
    EXPECT_EQ(std::vector<UINT>{IDC_OFFHOOK}, w.main.clicks);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return call->LastFace() == CSkinButton2::Face::Normal; }));

    // leaving ends the hover
    testing_gui::MoveMouse(w.main.m_hWnd, CPoint(5, 300));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !call->IsHovering(); }));

    call->EnableWindow(FALSE);
    testing_gui::PumpPending();
    EXPECT_EQ(CSkinButton2::Face::Disabled, call->LastFace());
    ExpectMatchesReference(call->m_hWnd, "skin_button_disabled");

    // a latched tab with a pressed picture shows it and does not move
    CSkinButton2* tab = w.Button("show.sms");
    const CRect tabBefore = ClientRectOf(tab, &w.main);
    // Show has latched the dial pad's tab and released this one, so the call really changes its
    // state.
    tab->SetPressed(true);
    testing_gui::PumpPending();
    EXPECT_EQ(CSkinButton2::Face::Pressed, tab->LastFace());
    EXPECT_EQ(tabBefore, ClientRectOf(tab, &w.main));
    ExpectMatchesReference(tab->m_hWnd, "skin_tab_latched");
}

// With no pressed picture to show, the latched state has to be made visible by moving the button
// by a pixel.
TEST(SkinButtonTest, ALatchedButtonWithoutPressedPictureMovesItsPictureNotItsText)
{
    const std::string folder = TempFolder("latched");
    CGdiImage face;
    {
        // a 40 x 20 picture, written as PNG
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 20);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, 40, 20};
        HBRUSH brush = CreateSolidBrush(RGB(30, 120, 200));
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        // The bitmap leaves the device context before it is saved and deleted, since GDI does not
        // delete a bitmap that is still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        ASSERT_TRUE(testing_gui::SaveBitmapPng(bitmap, folder + "\\face.png"));
        DeleteObject(bitmap);
    }
    // Neither button gives a width, a height or a pressed picture, so their size comes from the 40
    // x 20 face.
    WriteFile(folder + "\\skin.xml", R"(<Skin version="2"><View id="Test" width="200" height="100">
        <Button id="latched" left="20" top="20" bitmap="face.png" text="Tab" textlocation="cc"/>
        <Button id="fixed" left="100" top="20" bitmap="face.png" text="Tab" textlocation="cc" fixtext="yes"/>
      </View></Skin>)");
    CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    dialog.SetViewId("Test");
    ASSERT_NE(nullptr, dialog.BindSkinControl(kSkinButton, "latched", IDC_LATCHED));
    ASSERT_NE(nullptr, dialog.BindSkinControl(kSkinButton, "fixed", IDC_FIXED));
    ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
    dialog.CreateSkinControls();
    dialog.ShowWindow(SW_SHOW);
    testing_gui::PumpPending();
    auto* latched = static_cast<CSkinButton2*>(dialog.GetSkinControl("latched"));
    latched->SetPressed(true);
    latched->UpdateWindow();
    testing_gui::PumpPending();
    EXPECT_TRUE(latched->IsOffset());
    // From (20, 20) with a size of 40 x 20, moved by one pixel right and down. The size stays the
    // same.
    EXPECT_EQ(CRect(21, 21, 61, 41), ClientRectOf(latched, &dialog));
    latched->SetPressed(false);
    latched->UpdateWindow();
    testing_gui::PumpPending();
    EXPECT_FALSE(latched->IsOffset());
    // The release takes back exactly the one pixel. Otherwise the button would wander with every
    // latch.
    EXPECT_EQ(CRect(20, 20, 60, 40), ClientRectOf(latched, &dialog));
    dialog.DestroyWindow();
}

// The panes of the active calls and of SMS: labels, level bars, sliders,
// radio buttons and changing labels under the built-in skin.
TEST(SkinControlsTest, PaneControlsUnderTheBuiltInSkin)
{
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show(&w.active);
    auto* mic = static_cast<CSkinProgressCtrl*>(w.active.GetSkinControl("miclevel"));
    auto* speaker = static_cast<CSkinProgressCtrl*>(w.active.GetSkinControl("speakerlevel"));
    ASSERT_TRUE(mic && speaker);
    // With 60 as the third argument the two levels fall on either side of it, 35 below and 88
    // above, so that the capture shows both cases.
    mic->SetRange(0, 100, 60);
    speaker->SetRange(0, 100, 60);
    mic->SetValue(35);
    speaker->SetValue(88);
    auto* slider = static_cast<CSkinSliderCtrl*>(w.active.GetSkinControl("activecalls.volume"));
    ASSERT_TRUE(slider);
    slider->SetRange(0, 100, TRUE);
    slider->SetPos(70);
    w.main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ExpectMatchesReference(w.main.m_hWnd, "skin_activecalls");

    // Show leaves the earlier pane visible, so it is hidden by hand before the SMS pane appears.
    w.active.ShowWindow(SW_HIDE);
    w.Show(&w.sms);
    static_cast<CButton*>(w.sms.GetSkinControl("sms.rb_now"))->SetCheck(BST_CHECKED);
    auto* callerId = static_cast<CComboBox*>(w.sms.GetSkinControl("sms.cb_callerid"));
    callerId->AddString("+49 30 1234567");
    callerId->SetCurSel(0);
    w.sms.GetSkinControl("sms.tb_recipient")->SetWindowText("Anna Berg <+4930555123>");
    w.sms.GetSkinControl("sms.tb_text")->SetWindowText("See you at eight at the harbour.");
    // The fields are year, month, weekday, day, hour and minute, with the weekday left at 0. A
    // fixed moment is needed because a running clock would change the capture each time. Both
    // fields get the same value, one showing its date and the other its time.
    SYSTEMTIME when{2026, 12, 0, 24, 18, 30, 0, 0};
    for (const char* id : {"sms.dt_date", "sms.dt_time"})
        w.sms.GetSkinControl(id)->SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    auto* info = static_cast<CComboBox*>(w.main.GetSkinControl("infocombo"));
    info->AddString("Online");
    info->SetCurSel(0);
    auto* left = static_cast<CSkinStaticV2*>(w.sms.GetSkinControl("sms.st_charsleft"));
    ASSERT_TRUE(left);
    // A repaint count of 0 depends on the label holding exactly this text already. If its initial
    // text is changed, this line has to change with it.
    left->SetWindowText("160 char left");
    EXPECT_EQ(0, left->ParentRepaints()) << "the same text again repaints nothing";
    left->SetWindowText("154 char left");
    // One repaint for one real change.
    EXPECT_EQ(1, left->ParentRepaints());
    w.main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ExpectMatchesReference(w.main.m_hWnd, "skin_sms");
}

// An inactive field shows its text and ignores what the user types, pastes
// or right-clicks; the program still sets it.
TEST(SkinControlsTest, AnInactiveFieldIgnoresTheUser)
{
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show(&w.sms);
    auto* recipients = dynamic_cast<CSkinEdit*>(w.sms.GetSkinControl("sms.tb_recipient"));
    ASSERT_TRUE(recipients);
    EXPECT_FALSE(recipients->GetStyle() & WS_BORDER);
    // The field first takes input while it is active. Without this step the refusal below could
    // also come from missing focus.
    recipients->SetFocus();
    testing_gui::TypeText("123");
    testing_gui::PumpPending();
    EXPECT_EQ("123", testing_gui::WindowText(recipients->m_hWnd));

    recipients->SetActive(false);
    // The counter rises by one for the change of state only; setting the same state again must
    // leave it alone.
    EXPECT_EQ(1, recipients->Redraws());
    recipients->SetActive(false);
    EXPECT_EQ(1, recipients->Redraws()) << "the same state again draws nothing";
    recipients->SetFocus();
    // Keys from the keyboard, Backspace included, go the usual way through the focus.
    testing_gui::TypeText("45");
    testing_gui::PressKey(VK_BACK);
    testing_gui::PumpPending();
    // These two messages are sent straight to the control and do not depend on the focus, so the
    // control itself has to refuse them.
    recipients->SendMessage(WM_CHAR, 'x', 0);
    recipients->SendMessage(WM_PASTE);
    EXPECT_EQ("123", testing_gui::WindowText(recipients->m_hWnd));
    // Text set by the program does not pass through the keyboard messages and still gets in.
    recipients->SetWindowText("+4930555123");
    EXPECT_EQ("+4930555123", testing_gui::WindowText(recipients->m_hWnd));
    recipients->SetActive(true);
    const int end = recipients->GetWindowTextLength();
    // An empty selection at the end places the caret there, so the 9 is appended and replaces
    // nothing.
    recipients->SendMessage(EM_SETSEL, end, end);
    recipients->SendMessage(WM_CHAR, '9', 0);
    EXPECT_EQ("+49305551239", testing_gui::WindowText(recipients->m_hWnd)) << "active again, it takes input";
}

// The combo box's brush follows its background colour (the brush of the
// first paint would otherwise stay).
TEST(SkinControlsTest, TheComboBrushFollowsItsBackground)
{
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show();
    auto* combo = dynamic_cast<CSkinCombo*>(w.main.GetSkinControl("infocombo"));
    ASSERT_TRUE(combo);
    COMBOBOXINFO info{};
    // GetComboBoxInfo fails unless the caller has set the structure's size.
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(combo->m_hWnd, &info));
    HDC dc = GetDC(combo->m_hWnd);
    combo->SetBackgroundColor(RGB(10, 20, 30));
    // This is the message the open list sends to its combo box before it paints. Sent by hand, it
    // makes the combo box prepare its brush without opening the list.
    combo->SendMessage(WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(info.hwndList));
    EXPECT_EQ(RGB(10, 20, 30), combo->BrushColor());
    // The second colour is the actual check: a brush kept from the first message would still be
    // (10, 20, 30).
    combo->SetBackgroundColor(RGB(200, 210, 220));
    combo->SendMessage(WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                       reinterpret_cast<LPARAM>(info.hwndList));
    EXPECT_EQ(RGB(200, 210, 220), combo->BrushColor());
    // The background colour of the device context has to follow too, since text is drawn on that
    // and not on the brush.
    EXPECT_EQ(RGB(200, 210, 220), GetBkColor(dc));
    ReleaseDC(combo->m_hWnd, dc);
}

// --- drawing helpers

struct Canvas
{
    // Owned, like the bitmap: the destructor frees both.
    HDC dc;
    HBITMAP bitmap;
    // The bitmap the device context came with. It is put back before ours is deleted.
    HGDIOBJ old;
    Canvas(int w, int h, COLORREF fill)
    {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        // Made for the screen and not for the new memory context, which still holds a monochrome
        // bitmap and would yield another one.
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas()
    {
        // Deselect, delete the bitmap, then delete the context. After Take the first step merely
        // selects the old bitmap a second time, so the destructor works either way.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // The bitmap alone (deselected), for helpers that select it themselves.
    HBITMAP Take()
    {
        // A bitmap can be selected into one device context at a time. The canvas still owns it and
        // deletes it, so the handle is good only as long as the canvas lives, and Fill no longer
        // reaches the picture.
        SelectObject(dc, old);
        return bitmap;
    }
    // The right and bottom edges are not painted, as usual for FillRect: Fill(1, 0, 2, 1) colours
    // a single pixel.
    void Fill(int l, int t, int r, int b, COLORREF color)
    {
        RECT box{l, t, r, b};
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &box, brush);
        DeleteObject(brush);
    }
};

// Both skinned combo boxes behave as history combos: in the open list the
// pointer's item becomes the selection and Delete removes it.
TEST(SkinControlsTest, SkinnedCombosKeepTheHistoryBehaviour)
{
    MainWindow w;
    ASSERT_TRUE(w.main.LoadSkinFromResource(kBuiltinSkinResource));
    w.Show(&w.sms);
    // the program's own loop: keys pass the windows' PreTranslateMessage first
    auto loop = [](unsigned ms) {
        // Runs for the whole time given, even when the queue is empty, so that timers and late
        // input get their turn.
        const DWORD end = ::GetTickCount() + ms;
        while (::GetTickCount() < end) {
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // A message that is taken here must not be dispatched as well, or the key would be
                // handled twice.
                if (!AfxPreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageA(&msg);
                }
            }
            ::Sleep(5);
        }
    };
    const struct
    {
        CSkinDialog* dialog;
        const char* id;
    } combos[] = {{&w.main, "infocombo"}, {&w.sms, "sms.cb_callerid"}};
    for (const auto& c : combos) {
        SCOPED_TRACE(c.id);
        auto* combo = dynamic_cast<CHistoryCombo*>(c.dialog->GetSkinControl(c.id));
        ASSERT_NE(nullptr, combo);
        // Index 1 is "+2". Once it is deleted, "+3" moves up to index 1 and two entries are left.
        for (const char* entry : {"+1", "+2", "+3"})
            combo->AddString(entry);
        combo->SetFocus();
        combo->ShowDropDown(TRUE);
        loop(100);
        ASSERT_TRUE(combo->GetDroppedState());
        ASSERT_NE(nullptr, combo->GetDropDownList().m_hWnd);
        CRect item;
        combo->GetDropDownList().GetItemRect(1, &item);
        // The item's rectangle is relative to the list window, while MoveMouse is given the combo
        // box. The point therefore goes to screen coordinates and from there into the combo box.
        POINT at{item.left + 20, item.top + item.Height() / 2};
        ::ClientToScreen(combo->GetDropDownList().m_hWnd, &at);
        ::ScreenToClient(combo->m_hWnd, &at);
        testing_gui::MoveMouse(combo->m_hWnd, at);
        loop(150);
        // No button was pressed: the pointer alone has moved the selection, and Delete then acts
        // on it.
        EXPECT_EQ(1, combo->GetCurSel());
        testing_gui::PressKey(VK_DELETE);
        loop(150);
        ASSERT_EQ(2, combo->GetCount());
        CString second;
        combo->GetLBText(1, second);
        EXPECT_EQ(CString("+3"), second);
        // Closed before the next combo box opens its own list.
        combo->ShowDropDown(FALSE);
        ::SetCursorPos(1000, 740);
        loop(50);
    }
}

// The region covers the pixels that are not the key colour. The points tested lie on the edges,
// where an error of one pixel would show.
TEST(SkinDrawTest, RegionsFromBitmapsHitWhereThePictureIs)
{
    constexpr COLORREF kKey = RGB(255, 0, 255);
    Canvas picture(40, 30, kKey);
    picture.Fill(10, 5, 30, 25, RGB(20, 200, 40)); // a block in the middle
    picture.Fill(0, 0, 3, 3, RGB(255, 10, 255));   // near the key
    HRGN region = CreateRegionFromBitmap(picture.Take(), kKey, 0);
    ASSERT_TRUE(region);
    // The block runs from 10 to 29 and from 5 to 24, so (10, 5) is the first point inside and (30,
    // 25) is already outside.
    EXPECT_TRUE(PtInRegion(region, 20, 15));
    EXPECT_TRUE(PtInRegion(region, 10, 5));
    EXPECT_FALSE(PtInRegion(region, 30, 25));
    EXPECT_FALSE(PtInRegion(region, 35, 15));
    EXPECT_TRUE(PtInRegion(region, 1, 1)) << "not the key without a tolerance";
    DeleteObject(region);

    // key (250, 0, 0) with a tolerance of 16 per channel: (255, 10, 5) is key, (255, 17, 0) is not
    Canvas tolerant(3, 1, RGB(255, 10, 5));
    tolerant.Fill(1, 0, 2, 1, RGB(255, 17, 0));
    // The first colour is off by 5, 10 and 5, all within 16, and is cut out. The middle one is off
    // by 17 in green and stays in the region.
    region = CreateRegionFromBitmap(tolerant.Take(), RGB(250, 0, 0), RGB(16, 16, 16));
    ASSERT_TRUE(region);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, 1, 0));
    EXPECT_FALSE(PtInRegion(region, 2, 0));
    DeleteObject(region);

    Canvas allKey(20, 20, kKey);
    region = CreateRegionFromBitmap(allKey.Take(), kKey, 0);
    ASSERT_TRUE(region);
    RECT box;
    // A picture made of the key only gives a valid but empty region, not a null handle, and the
    // caller still has to delete it.
    EXPECT_EQ(NULLREGION, GetRgnBox(region, &box));
    DeleteObject(region);

    Canvas noKey(17, 2300, RGB(1, 2, 3)); // more rows than one merge holds
    region = CreateRegionFromBitmap(noKey.Take(), kKey, 0);
    ASSERT_TRUE(region);
    // Still a single rectangle: the parts that are merged must join without a gap or an overlap.
    EXPECT_EQ(SIMPLEREGION, GetRgnBox(region, &box));
    EXPECT_EQ(RECT({0, 0, 17, 2300}).bottom, box.bottom);
    EXPECT_EQ(17, box.right);
    DeleteObject(region);
    // No bitmap, no region: here the result is null, and there is nothing to delete.
    EXPECT_EQ(nullptr, CreateRegionFromBitmap(nullptr, kKey, 0));
}

// The source is one row of key, colour, key, key. The drawing calls use different rows or
// canvases, so each check sees the result of its own call.
TEST(SkinDrawTest, KeyColourPixelsLeaveTheDestination)
{
    Canvas source(4, 1, RGB(255, 0, 255));
    source.Fill(1, 0, 2, 1, RGB(10, 20, 30));
    HBITMAP bitmap = source.Take();
    Canvas target(10, 4, RGB(200, 200, 200));
    DrawSkinBitmap(target.dc, bitmap, RGB(255, 0, 255), 2, 1);
    // Drawn at (2, 1), source pixels 0, 1 and 2 land on x 2, 3 and 4, and only the middle one may
    // change the grey.
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(target.dc, 2, 1));
    EXPECT_EQ(RGB(10, 20, 30), GetPixel(target.dc, 3, 1));
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(target.dc, 4, 1));
    DrawBitmapAt(target.dc, bitmap, 2, 2);
    EXPECT_EQ(RGB(255, 0, 255), GetPixel(target.dc, 2, 2)) << "opaque draws the key too";
    // Height -1 with width 8 is an incomplete size. At x 3 the picture would have covered the grey
    // if anything had been drawn.
    DrawSkinBitmapEx(target.dc, bitmap, nullptr, 0, 3, 8, -1);
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(target.dc, 3, 3)) << "a width without a height draws nothing";
    // Four pixels stretched to eight: source pixel 1 covers x 2 and 3, and the key around it
    // leaves the grey as it is.
    DrawSkinBitmapStretched(target.dc, bitmap, RGB(255, 0, 255), 0, 0, 8, 1);
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(target.dc, 0, 0));
    EXPECT_EQ(RGB(10, 20, 30), GetPixel(target.dc, 2, 0));
    EXPECT_EQ(RGB(10, 20, 30), GetPixel(target.dc, 3, 0));

    // the image wrapper's pictures are 32-bit sections with alpha in the top byte
    BITMAPINFO bi{};
    // The negative height makes it a top-down section of 3 x 1 pixels.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(target.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(section);
    // Alpha, red, green, blue from the top byte down. A COLORREF has red in its lowest byte and no
    // alpha, so 0xFF0A141E has to match RGB(0x0A, 0x14, 0x1E), and the key must be recognised in
    // spite of the 0xFF on top.
    const uint32_t pixels[3] = {0xFFFF00FF, 0xFF0A141E, 0xFFFF00FF};
    std::memcpy(bits, pixels, sizeof(pixels));
    Canvas behind(3, 1, RGB(200, 200, 200));
    DrawSkinBitmapStretched(behind.dc, section, RGB(255, 0, 255), 0, 0, 3, 1);
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(behind.dc, 0, 0)) << "the key of a 32-bit picture is cut out";
    EXPECT_EQ(RGB(0x0A, 0x14, 0x1E), GetPixel(behind.dc, 1, 0));
    EXPECT_EQ(RGB(200, 200, 200), GetPixel(behind.dc, 2, 0));
    DeleteObject(section);
}

TEST(SkinDrawTest, ZipItemsAndPicturesFromTheArchive)
{
    // Never opened, so reading from it has to fail.
    CZipReader closed;
    // One known byte, to see that a failed read does not clear the caller's buffer.
    std::vector<char> bytes{'x'};
    EXPECT_FALSE(ReadZipItemData(closed, "call.png", &bytes));
    EXPECT_EQ(1u, bytes.size()) << "untouched";
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFile(SkinFixture("top.zip").c_str()));
    // The prefix is shared by the whole program and an earlier skin load may have changed it, so
    // it is set here instead of relying on the order of the tests.
    SetSkinFolderPrefix("");
    HBITMAP png = LoadPictureFromZip(zip, "call.png");
    ASSERT_TRUE(png);
    SIZE dimension{};
    // This does not measure the picture. It returns the dimension someone stored with the bitmap,
    // which is 0 x 0 until it is set, so the check shows that the loader records the size.
    GetBitmapDimensionEx(png, &dimension);
    EXPECT_EQ(2, dimension.cx);
    EXPECT_EQ(2, dimension.cy);
    DeleteObject(png);
    // Both a name that is not in the archive and bytes that are no picture give null. The 13 is
    // the length of the text without its terminator.
    EXPECT_EQ(nullptr, LoadPictureFromZip(zip, "missing.png"));
    EXPECT_EQ(nullptr, LoadPictureFromMemory("not a picture", 13));
}

} // namespace
