// The level bar and slider, the link label, image links, the offline page and
// shaped windows, on real windows.
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "framework/WinApp.h"
#include "skin/SkinDialog.h"
#include "skin/SkinManager.h"
#include "skin/SkinProgress.h"
#include "skin/SkinResources.h"
#include "skin/SkinShell.h"
#include "skin/SkinStatic.h"
#include "skin/tests/SkinTestRes.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Global because the opener is a plain function pointer, which cannot carry a reference to a
// test's local list.
std::vector<std::pair<std::string, int>> g_opened;
bool RecordOpen(const char* link, int show)
{
    // Records the request and reports success without launching anything.
    g_opened.emplace_back(link, show);
    return true;
}

struct OpenerSeam
{
    OpenerSeam()
    {
        // Cleared for each test, so that index 0 is the first link opened by that test. The
        // destructor takes the recorder out again, also when an assertion leaves the test early.
        g_opened.clear();
        SetExternalLinkOpener(RecordOpen);
    }
    ~OpenerSeam() { SetExternalLinkOpener(nullptr); }
};

struct Host
{
    CWnd window;
    Host(int w = 300, int h = 120)
    {
        EXPECT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Host",
                                    WS_POPUP | WS_VISIBLE, 40, 40, w, h, nullptr, nullptr));
    }
    ~Host() { window.DestroyWindow(); }
};

// A 100 x 10 bar painted into a memory DC, read back pixel by pixel.
struct Bar
{
    Host host;
    CSkinProgressCtrl bar;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Orientation 1 fills from the left and 2 from the right. The range 0 to 100 over 100 pixels
    // makes one unit one pixel, so a value can be read directly as an x position; 60 is the
    // threshold where the gradient begins.
    Bar(int orientation = 1)
    {
        EXPECT_TRUE(bar.Create(CSkinProgressCtrl::kClassName, "", WS_CHILD | WS_VISIBLE,
                               CRect(10, 10, 110, 20), &host.window, 1));
        bar.SetBackgroundColor(RGB(0, 0, 0));
        bar.SetOrientation(orientation);
        bar.SetRange(0, 100, 60);
        HDC screen = GetDC(nullptr);
        // The memory DC starts with a one-pixel monochrome bitmap, so a bitmap compatible with the
        // screen is selected to keep the colours.
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, 100, 10);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
    }
    ~Bar()
    {
        // The former bitmap goes back first, because GDI does not delete a bitmap properly while
        // it is selected into a DC.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF At(int x)
    {
        // Paints again on every call, so the pixel shows the bar's present value without waiting
        // for WM_PAINT. Row 5 lies in the middle of the 10 rows.
        CDC::CTempDC target(dc);
        bar.PaintBar(&target);
        return GetPixel(dc, x, 5);
    }
};

TEST(SkinLevelBarTest, FirstColourUpToTheThresholdThenTheGradient)
{
    Bar b;
    b.bar.SetValue(50);
    EXPECT_EQ(RGB(0, 255, 0), b.At(0));
    // A value of 50 covers the pixels 0 to 49; pixel 50 is already background.
    EXPECT_EQ(RGB(0, 255, 0), b.At(49));
    EXPECT_EQ(RGB(0, 0, 0), b.At(50));
    b.bar.SetValue(80);
    EXPECT_EQ(RGB(0, 255, 0), b.At(59));
    const COLORREF start = b.At(61); // the gradient's start: still nearly green
    // Bounds instead of exact colours, since the gradient's values depend on how it is
    // interpolated and rounded.
    EXPECT_LT(GetRValue(start), 40);
    EXPECT_GT(GetGValue(start), 230);
    const COLORREF late = b.At(79); // near orange at the band's end
    EXPECT_GT(GetRValue(late), 200);
    EXPECT_EQ(RGB(0, 0, 0), b.At(80));

    b.bar.SetColors(RGB(10, 20, 30));
    EXPECT_EQ(RGB(10, 20, 30), b.At(70)) << "one colour fills above the threshold too";
}

TEST(SkinLevelBarTest, AFallingValueSinksInTenSteps)
{
    Bar b;
    b.bar.SetValue(80);
    EXPECT_DOUBLE_EQ(80.0, b.bar.Level());
    // A lower value does not jump: the distance is split into ten equal steps, here (80 - 30) / 10
    // = 5. Five steps lead to 80 - 25 = 55.
    b.bar.SetValue(30);
    EXPECT_TRUE(b.bar.Falling());
    for (int i = 0; i < 5; ++i)
        b.bar.FallStep();
    EXPECT_DOUBLE_EQ(55.0, b.bar.Level());
    b.bar.SetValue(90); // rising stops the fall at once
    EXPECT_FALSE(b.bar.Falling());
    EXPECT_DOUBLE_EQ(90.0, b.bar.Level());
    // Now the step is (90 - 30) / 10 = 6, and the tenth step lands on 30 and ends the fall. The
    // comparison allows a tiny difference because the level is reached by repeated floating-point
    // arithmetic.
    b.bar.SetValue(30);
    for (int i = 0; i < 10; ++i)
        b.bar.FallStep();
    EXPECT_NEAR(30.0, b.bar.Level(), 1e-9);
    EXPECT_FALSE(b.bar.Falling());
    b.bar.SetValue(30); // the same level: a fall of step 0
    b.bar.FallStep();
    EXPECT_NEAR(30.0, b.bar.Level(), 1e-9);

    // the real timer takes the steps too
    b.bar.SetValue(80);
    b.bar.SetValue(0);
    // So far no messages were pumped and FallStep was called by hand, which kept the timer from
    // adding steps of its own. Here pumping alone has to bring the fall to its end.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !b.bar.Falling(); }, 3000));
    EXPECT_NEAR(0.0, b.bar.Level(), 1e-9);
}

TEST(SkinLevelBarTest, RightToLeftStartsAtTheRightEdge)
{
    Bar b(2);
    b.bar.SetValue(30);
    // 30 units cover the pixels 70 to 99, counted from the right edge; 69 is the first background
    // pixel.
    EXPECT_EQ(RGB(0, 255, 0), b.At(99));
    EXPECT_EQ(RGB(0, 255, 0), b.At(70));
    EXPECT_EQ(RGB(0, 0, 0), b.At(69));
}

TEST(SkinLevelBarTest, TheSliderRefusesOrientationsItCannotShow)
{
    Host host;
    CSkinSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 200, 40), &host.window, 2));
    CString error;
    // The slider takes the same orientation codes as the bar but accepts only 1 and 4 of those
    // tried here. A refusal returns false, leaves the current orientation alone, and gives its
    // reason only when a string is passed for it.
    EXPECT_FALSE(slider.SetOrientation(2, &error));
    EXPECT_EQ(CString("not valid"), error);
    EXPECT_FALSE(slider.SetOrientation(3));
    EXPECT_EQ(1, slider.GetOrientation());
    EXPECT_TRUE(slider.SetOrientation(4));
    // Orientation 4 has to switch the window style to vertical, and going back to 1 has to remove
    // that style again.
    EXPECT_TRUE(slider.GetStyle() & TBS_VERT);
    EXPECT_TRUE(slider.SetOrientation(1));
    EXPECT_FALSE(slider.GetStyle() & TBS_VERT);
}

// A dialog of the test program with the link label in it.
struct LinkDialog
{
    CSkinDialog dialog{IDD_SKIN_BUTTONS, false};
    CSkinHyperlink link;
    std::vector<WPARAM> notified;
    LinkDialog()
    {
        EXPECT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
        // Attaches the C++ object to the control that the dialog template has already created, so
        // the dialog must exist first.
        EXPECT_TRUE(link.SubclassDlgItem(IDC_START_LINK, &dialog));
        // 240 pixels wide, which leaves room for two clicks at x 20 and x 200 that are too far
        // apart to form a double click.
        link.MoveWindow(CRect(10, 10, 250, 30));
        dialog.SetWindowPos(nullptr, 40, 40, 300, 120, SWP_NOZORDER);
        dialog.ShowWindow(SW_SHOW);
        testing_gui::BringToFront(dialog.m_hWnd);
        testing_gui::PumpPending();
    }
    // The windows are destroyed in the destructor's body, while both the dialog and the link
    // object attached to its child are still alive.
    ~LinkDialog() { dialog.DestroyWindow(); }
};

TEST(SkinLinkTest, ALinkOpensOnlyAllowedAddresses)
{
    OpenerSeam seam;
    LinkDialog d;
    EXPECT_EQ(RGB(0, 0, 255), d.link.CurrentColor());
    d.link.SetURL("file:///C:/Windows/notepad.exe");
    testing_gui::Click(d.link.m_hWnd, CPoint(20, 10));
    // A refused link is marked visited as well. Waiting for that shows the click was handled, so
    // the empty list below means a refusal and not a click still on its way.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return d.link.IsVisited(); }));
    EXPECT_TRUE(g_opened.empty()) << "a file address is never opened";

    d.link.SetURL("https://www.brivora.example/account");
    // far from the first click, so that it is no double click
    testing_gui::Click(d.link.m_hWnd, CPoint(200, 10));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !g_opened.empty(); }));
    EXPECT_EQ("https://www.brivora.example/account", g_opened[0].first);
    // The show mode is passed on to the opener along with the address.
    EXPECT_EQ(SW_SHOWMINIMIZED, g_opened[0].second);
    EXPECT_TRUE(d.link.IsHovering());
    EXPECT_EQ(RGB(5, 34, 143), d.link.CurrentColor()) << "visited wins over hover";
}

TEST(SkinLinkTest, ALinkThatNotifiesItsParentOpensNothing)
{
    OpenerSeam seam;
    LinkDialog d;
    // With this set a click still marks the link visited, but the opener is not called; the
    // visited flag is again the sign that the click has arrived.
    d.link.SetNotifyParent(true);
    d.link.SetURL("https://www.brivora.example/");
    testing_gui::Click(d.link.m_hWnd, CPoint(20, 10));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return d.link.IsVisited(); }));
    EXPECT_TRUE(g_opened.empty());
}

std::string TempFolder(const char* name)
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // The process id keeps test programs running at the same time apart, and the name keeps the
    // tests within one program apart. A folder that already exists is simply used again.
    std::string folder =
        std::string(base) + "brivora-skinc-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, without turning line feeds into CR LF.
    FILE* file = std::fopen(path.c_str(), "wb");
    // A fatal assertion returns only from this helper, not from the test that called it; the
    // failure is recorded, but the caller goes on.
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A picture: a filled disc on magenta (the key), as PNG.
void WriteDisc(const std::string& path, int size, COLORREF disc)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    HBRUSH fill = CreateSolidBrush(disc);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Without a pen GDI draws the figure one pixel smaller to the right and bottom, hence size + 1
    // to reach the picture's edges.
    Ellipse(dc, 0, 0, size + 1, size + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    // Takes the bitmap out of the DC before it is saved, since GDI calls that read a bitmap's bits
    // require it not to be selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(testing_gui::SaveBitmapPng(bitmap, path));
    DeleteObject(bitmap);
}

// Keeps traces and the subjects of problem reports for the test to inspect, and answers every
// option query with no.
class RecordingShell : public ISkinShell
{
public:
    void Trace(const char* text) override { traces.emplace_back(text); }
    bool HasCommandLineOption(const char*) override { return false; }
    void ReportProblemToServer(bool, bool, const char*, const char* subject, const char*) override
    {
        reports.emplace_back(subject);
    }
    std::vector<std::string> traces, reports;
};

// Images with links, the hand cursor over them, a browser that cannot be
// made, and the offline page.
TEST(SkinImageTest, ImageLinksBrowserFailureAndTheOfflinePage)
{
    OpenerSeam seam;
    RecordingShell shell;
    // The shell is a local object, so it has to be unregistered before the test ends.
    SetSkinShell(&shell);
    const std::string folder = TempFolder("images");
    WriteDisc(folder + "\\disc.png", 40, RGB(40, 120, 200));
    WriteFile(folder + "\\skin.xml",
              R"(<Skin version="2"><View id="Test" width="300" height="160" bkColor="#f0f4f8">
        <Image id="web" left="10" top="10" bitmap="disc.png" hyperlink="https://www.brivora.example/"/>
        <Image id="file" left="60" top="10" bitmap="disc.png" hyperlink="file:///C:/Windows/notepad.exe"/>
        <Image id="plain" left="R-50" top="B-50" bitmap="disc.png" anchor="right,bottom"/>
        <Browser id="banner" left="0" top="B-20" width="W" height="20"/>
        <OfflineImage id="sleep" bitmap="disc.png" width="40" height="40"/>
        <Button id="plain-button" left="120" top="10" width="80" height="24"/>
      </View></Skin>)");
    CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    dialog.SetViewId("Test");
    // Bound to the XML id before the skin is loaded, so that loading can match the Button element
    // with this existing dialog control.
    CSkinElement* button = dialog.BindSkinControl(kSkinButton, "plain-button", IDC_PLAIN);
    ASSERT_TRUE(button);
    button->autoHide = true;
    // The template's other controls would otherwise cover the images, catch the clicks and appear
    // in the captured picture.
    for (UINT id : {IDC_STRETCH, IDC_MOVER, IDC_CENTRED, IDC_RELATIVE, IDC_FIXED, IDC_LATCHED, IDC_START_LINK,
                    IDC_LIST})
        dialog.GetDlgItem(id)->ShowWindow(SW_HIDE);
    ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
    // A browser that cannot be made does not fail the load: the skin loads, exactly one problem is
    // reported, and the element is left out of the records.
    EXPECT_EQ(std::vector<std::string>{"Browser error"}, shell.reports)
        << "no browser engine: the failure path";
    CSkinElement* record = nullptr;
    EXPECT_FALSE(dialog.FindSkinElement("banner", &record)) << "and no record for it";
    dialog.CreateSkinControls();
    dialog.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog.ShowWindow(SW_SHOW);
    dialog.UpdateWindow();
    testing_gui::PumpPending();
    ASSERT_TRUE(dialog.FindSkinElement("plain", &record));
    CRect client;
    dialog.GetClientRect(&client);
    // "R-50" and "B-50" put the top left corner 50 from the right and bottom edges. The element
    // gives no size, so the picture's 40 pixels count and the image ends 10 before each edge.
    EXPECT_EQ(CRect(client.right - 50, client.bottom - 50, client.right - 10, client.bottom - 10),
              record->last);

    // The first image covers 10 to 50 in both directions, so (30, 30) is its centre. The click
    // goes to the dialog itself, because images are not child windows.
    testing_gui::Click(dialog.m_hWnd, CPoint(30, 30));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !g_opened.empty(); }));
    EXPECT_EQ("https://www.brivora.example/", g_opened[0].first);
    // Emptied so that the single trace expected below can only come from the second click.
    shell.traces.clear();
    testing_gui::Click(dialog.m_hWnd, CPoint(80, 30));
    // The wait's result is not tested here; if nothing arrives, the assertion on the number of
    // traces reports it.
    testing_gui::PumpUntil([&] { return !shell.traces.empty(); }, 2000);
    EXPECT_EQ(1u, g_opened.size()) << "the file link is refused";
    ASSERT_EQ(1u, shell.traces.size());
    EXPECT_NE(std::string::npos, shell.traces[0].find("link refused"));
    testing_gui::MoveMouse(dialog.m_hWnd, CPoint(30, 30));
    testing_gui::PumpPending();
    // The cursor changes only when the dialog handles the mouse message, so messages are pumped
    // before it is compared.
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), GetCursor());

    // Hiding the skin controls brings up the offline page, and the text is set before the window
    // is updated so that the capture contains it.
    dialog.HideSkinControls();
    dialog.SetOfflineText("You are offline.\nThe program connects again by itself.");
    dialog.UpdateWindow();
    EXPECT_FALSE(button->window->IsWindowVisible()) << "an auto-hide control leaves with the offline page";
    const std::string capture = testing_gui::CaptureClient(dialog.m_hWnd, "skin_offline");
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "skin/tests/references/skin_offline.png", 3.0);
    // The pixel count means something only when the comparison has really run, for instance not
    // when the reference picture could not be read.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    dialog.ShowSkinControls();
    // Showing the controls again must also bring back the one that was hidden automatically.
    EXPECT_TRUE(button->window->IsWindowVisible());
    dialog.DestroyWindow();
    SetSkinShell(nullptr);
}

// A view in mask mode takes the shape of its background picture.
TEST(SkinImageTest, AMaskViewIsShapedByItsPicture)
{
    const std::string folder = TempFolder("mask");
    WriteDisc(folder + "\\round.png", 120, RGB(30, 160, 90));
    WriteFile(folder + "\\skin.xml", R"(<Skin version="2"><View id="Round" bitmap="round.png" bkmode="mask"
        maskcolor="255,0,255"/></Skin>)");
    CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    dialog.SetViewId("Round");
    ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
    dialog.CreateSkinControls();
    dialog.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog.ShowWindow(SW_SHOW);
    testing_gui::PumpPending();
    CRect window;
    dialog.GetWindowRect(&window);
    // The view gives no width or height, so the window takes the size of its 120 x 120 picture.
    EXPECT_EQ(CSize(120, 120), window.Size());
    // GetWindowRgn copies into a region that must already exist, hence the empty one. It returns
    // ERROR when the window has no region, so this also shows that a shape was set.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(ERROR, GetWindowRgn(dialog.m_hWnd, region));
    EXPECT_TRUE(PtInRegion(region, 60, 60));
    EXPECT_FALSE(PtInRegion(region, 2, 2)) << "a magenta corner is not part of the window";
    DeleteObject(region);
    // The region is relative to the window's corner but WindowFromPoint takes screen coordinates:
    // with the window at (100, 100), the centre (60, 60) becomes (160, 160). At (101, 101) the
    // cut-off corner lets the window behind be found.
    EXPECT_EQ(dialog.m_hWnd, WindowFromPoint(CPoint(160, 160)));
    EXPECT_NE(dialog.m_hWnd, WindowFromPoint(CPoint(101, 101)));
    dialog.DestroyWindow();
}

} // namespace

namespace {

// Answers yes to a single option, "skinedit", and only when built for edit mode; traces and
// reports are dropped.
class EditModeShell : public ISkinShell
{
public:
    explicit EditModeShell(bool editMode) : m_editMode(editMode) {}
    void Trace(const char*) override {}
    bool HasCommandLineOption(const char* name) override
    {
        return m_editMode && std::string(name) == "skinedit";
    }
    void ReportProblemToServer(bool, bool, const char*, const char*, const char*) override {}

private:
    bool m_editMode;
};

// The start skin: the stored choice counts only in skin edit mode.
TEST(SkinManagerStartTest, TheStoredChoiceCountsOnlyInSkinEditMode)
{
    CWinApp app("SkinStartTest");
    // The key is named before any value is written, so that the values below are stored under it.
    app.SetRegistryKey("BrivoraTests");
    // The same stored choice is in place for both passes of the loop, so any difference in the
    // loaded skin comes from the shell's answer alone.
    app.WriteProfileInt("ActiveSkin", "iSkinSource", 1);
    app.WriteProfileString(
        "ActiveSkin", "sSkinSource",
        testing_support::WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/nightfall.zip").c_str());
    for (bool editMode : {false, true}) {
        EditModeShell shell(editMode);
        SetSkinShell(&shell);
        // A fresh manager for each pass, made after the shell is set, so that no skin from the
        // previous pass is carried over.
        CSkinManager manager;
        EXPECT_TRUE(manager.LoadSkin());
        CString name;
        EXPECT_TRUE(manager.GetRootAttribute("skin", "name", &name));
        // Without edit mode the stored path is ignored and "harbour" is loaded; with it the stored
        // "nightfall" is.
        EXPECT_EQ(CString(editMode ? "nightfall" : "harbour"), name) << "skin edit mode " << editMode;
        EXPECT_TRUE(manager.FindImage("call.png")) << "the pictures of that skin";
    }
    SetSkinShell(nullptr);
}

} // namespace

namespace {

// A "logo" image is read beside the program, never from a path the skin
// could point anywhere.
TEST(SkinImageTest, ALogoIsReadOnlyBesideTheProgram)
{
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string name = "brivora-logo-" + std::to_string(GetCurrentProcessId()) + ".png";
    // This path leads to the very file that the plain name finds. The second image therefore stays
    // empty because of the form of its path, not because the picture is missing.
    const std::string full = std::string(current) + "\\" + name;
    WriteDisc(full, 20, RGB(200, 60, 60));
    const std::string above = std::string(current) + "\\..\\" + name; // there too, for the "..\\" case
    WriteDisc(above, 20, RGB(200, 60, 60));
    const std::string folder = TempFolder("logo");
    // Three images of 20 x 20 start at x 10, 40 and 70, all at y 10, so their centres are (20,
    // 20), (50, 20) and (80, 20), where the disc's colour would appear. They differ only in how
    // the picture is addressed.
    WriteFile(folder + "\\skin.xml",
              "<Skin version=\"2\"><View id=\"Test\" width=\"200\" height=\"100\">"
              "<Image id=\"near\" left=\"10\" top=\"10\" width=\"20\" height=\"20\" logo=\"yes\" bitmap=\"" +
                  name +
                  "\"/><Image id=\"full\" left=\"40\" top=\"10\" width=\"20\" height=\"20\" logo=\"yes\" "
                  "bitmap=\"" +
                  full +
                  "\"/><Image id=\"up\" left=\"70\" top=\"10\" width=\"20\" height=\"20\" logo=\"yes\" "
                  "bitmap=\"..\\" +
                  name + "\"/></View></Skin>");
    CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    dialog.SetViewId("Test");
    // Loading succeeds even though two of the logo paths are not accepted; those images just stay
    // undrawn.
    ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str())) << dialog.LastSkinError().GetString();
    dialog.CreateSkinControls();
    dialog.ShowWindow(SW_SHOW);
    dialog.UpdateWindow();
    testing_gui::PumpPending();
    // Reads what is really on the window, which is why it was shown, updated and its messages
    // pumped first.
    HDC dc = GetDC(dialog.m_hWnd);
    EXPECT_EQ(RGB(200, 60, 60), GetPixel(dc, 20, 20)) << "the logo beside the program is drawn";
    EXPECT_NE(RGB(200, 60, 60), GetPixel(dc, 50, 20)) << "an absolute path is not read";
    EXPECT_NE(RGB(200, 60, 60), GetPixel(dc, 80, 20)) << "nor one that leaves the folder";
    ReleaseDC(dialog.m_hWnd, dc);
    dialog.DestroyWindow();
    // These pictures lie outside the temporary folder, so they are removed again.
    DeleteFileA(full.c_str());
    DeleteFileA(above.c_str());
}

} // namespace

namespace {

// A text such as the balance, changed to one of the same width, is painted
// again.
TEST(SkinTextTest, ANewTextIsPaintedAgain)
{
    CSkinDialog dialog{IDD_SKIN_BUTTONS, false};
    ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
    CSkinText text;
    ASSERT_TRUE(text.Create("Credits: 12.50", WS_CHILD | WS_VISIBLE, CRect(10, 40, 200, 60), &dialog, 5001));
    dialog.SetWindowPos(nullptr, 40, 40, 300, 120, SWP_NOZORDER);
    dialog.ShowWindow(SW_SHOW);
    dialog.UpdateWindow();
    text.UpdateWindow();
    // Establishes that nothing is waiting to be painted, so that an update region found later can
    // only come from the new text.
    ASSERT_FALSE(::GetUpdateRect(text.m_hWnd, nullptr, FALSE));
    text.SetWindowText("Credits: 12.33");
    // Checked without pumping messages in between, because painting would validate the area and
    // empty the update region.
    EXPECT_TRUE(::GetUpdateRect(text.m_hWnd, nullptr, FALSE)) << "the old text would stay on the screen";
    dialog.DestroyWindow();
}

} // namespace
