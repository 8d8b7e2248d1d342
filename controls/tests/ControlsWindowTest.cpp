// Off-screen painting, the dialog bases and the own-control base on real
// windows; the painting is captured and compared with its reference.
#include "controls/CaptionDialog.h"
#include "controls/ChildDialog.h"
#include "controls/CustomCtrl.h"
#include "controls/CustomTreeCtrl.h"
#include "controls/GdiImage.h"
#include "controls/MemDC.h"
#include "controls/WindowTranslation.h"
#include "controls/tests/ControlsTestRes.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the path of a test picture in the Windows form that the image loader is handed.
std::string Fixture(const char* name)
{
    return testing_support::WindowsPath(
        testing_support::SourcePath(std::string("controls/tests/fixtures/") + name));
}

// --- off-screen painting

class CPictureWnd : public CWnd
{
public:
    // Raised at the end of OnPaint, so a test can wait until a whole paint has run.
    int m_paints = 0;

protected:
    // Draws one of each shape through the memory DC. mem is declared after dc and is therefore
    // destroyed first, which is when the picture reaches the window. The order of the drawing and
    // its coordinates are fixed by the reference picture.
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CMemDC mem(&dc);
        CRect client;
        GetClientRect(&client);
        mem.FillSolidRect(client, RGB(240, 240, 240));
        CBrush brush(RGB(30, 60, 200));
        CPen pen(PS_SOLID, 3, RGB(200, 40, 40));
        // What Select returns is kept to the end of the method. Declared after the brush and the
        // pen, these two values are destroyed before them.
        auto keepBrush = mem.Select(&brush);
        auto keepPen = mem.Select(&pen);
        mem.Rectangle(20, 20, 120, 90);
        mem.Ellipse(140, 20, 240, 120);
        mem.MoveTo(10, 150);
        mem.LineTo(390, 150);
        mem.FillSolidRect(30, 100, 60, 30, RGB(20, 160, 60));
        mem.Draw3dRect(260, 20, 60, 40, RGB(255, 255, 255), RGB(0, 0, 0));
        CGdiImage grid;
        // A picture that fails to load is left out without an error here, and the comparison with
        // the reference then shows its absence.
        if (grid.LoadFromFile(Fixture("strip.png").c_str()))
            grid.Draw(&mem, 260, 80, 90, 48); // stretched three times
        ++m_paints;
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; } // all painting is off-screen
    DECLARE_MESSAGE_MAP()
};

// Without these entries the two handlers would not be called, since they are ordinary methods and
// override nothing.
BEGIN_MESSAGE_MAP(CPictureWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST(MemDCTest, AKnownPicturePaintedOffScreenMatchesItsReference)
{
    CPictureWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Picture",
                             WS_POPUP | WS_VISIBLE, 100, 100, 400, 200, nullptr, nullptr));
    // Asks for the paint at once. The pump after it covers a paint that comes only through the
    // message queue.
    wnd.UpdateWindow();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return wnd.m_paints > 0; }));
    const std::string capture = testing_gui::CaptureClient(wnd.m_hWnd, "memdc_picture");
    ASSERT_FALSE(capture.empty());
    testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/memdc_picture.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// A bitmap to paint on whose pixels can be read back exactly, without a window that others could
// cover.
struct TargetDC
{
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old = nullptr;
    TargetDC(int w, int h, COLORREF fill)
    {
        // The bitmap is made compatible with the screen, not with the new memory DC, which holds a
        // bitmap of two colours at first.
        CClientDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        bitmap.CreateCompatibleBitmap(&screen, w, h);
        old = dc.SelectObject(static_cast<HGDIOBJ>(bitmap.m_hObject));
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    // Takes the bitmap out of the DC while both still exist, because a bitmap that is selected
    // into a DC cannot be deleted.
    ~TargetDC() { dc.SelectObject(old); }
    COLORREF At(int x, int y) { return dc.GetPixel(x, y); }
};

TEST(MemDCTest, AnItemRectangleIsPaintedInTheTargetsOwnCoordinates)
{
    TargetDC target(100, 100, RGB(255, 255, 255));
    // CMemDC takes its first fill from this colour. Blue differs from the target's white, so the
    // two cannot be mistaken for each other.
    target.dc.SetBkColor(RGB(0, 0, 255));
    {
        // The inner block ends this object's life before the target is read, as its destructor
        // does the copying.
        CMemDC mem(&target.dc, CRect(40, 40, 80, 80));
        EXPECT_EQ(RGB(0, 0, 255), mem.GetPixel(41, 41))
            << "starts filled with the target's background colour";
        mem.FillSolidRect(40, 40, 10, 10, RGB(255, 0, 0));
        CGdiImage photo; // red and blue halves, drawn partly outside the rectangle
        ASSERT_TRUE(photo.LoadFromFile(Fixture("photo.png").c_str()));
        photo.DrawAt(&mem, 60, 60);
        // (45, 45) is already red in the memory DC, yet the target still shows its own white.
        EXPECT_EQ(RGB(255, 255, 255), target.At(45, 45)) << "nothing reaches the target before the end";
    }
    EXPECT_EQ(RGB(255, 0, 0), target.At(45, 45));
    EXPECT_EQ(RGB(255, 0, 0), target.At(62, 62)) << "the image at the same logical place";
    // Inside the rectangle but under neither drawing, so the starting blue has been copied along
    // with them.
    EXPECT_EQ(RGB(0, 0, 255), target.At(75, 45));
    EXPECT_EQ(RGB(255, 255, 255), target.At(20, 20)) << "outside the rectangle untouched";
    // The photo starts at 60 and reaches past the rectangle's right edge at 80. The point at 85
    // lies in that part and keeps its white.
    EXPECT_EQ(RGB(255, 255, 255), target.At(85, 62)) << "the drawing is cut at the rectangle";
}

TEST(MemDCTest, CopiedBackgroundComesFromTheTargetsOrigin)
{
    TargetDC target(100, 100, RGB(255, 255, 255));
    target.dc.FillSolidRect(0, 0, 20, 20, RGB(0, 200, 0));   // at the origin
    target.dc.FillSolidRect(50, 50, 20, 20, RGB(200, 0, 0)); // under the rectangle
    {
        // With true as the last argument the memory DC starts with a copy of the target and no
        // colour fill.
        CMemDC mem(&target.dc, CRect(50, 50, 70, 70), true);
        // The copy is taken from the target's (0, 0), so (55, 55) shows what stands at (5, 5), the
        // green square and not the red one under the rectangle.
        EXPECT_EQ(RGB(0, 200, 0), mem.GetPixel(55, 55));
        EXPECT_EQ(TRANSPARENT, mem.GetBkMode());
    }
    // On leaving the block the green is written over the red at the rectangle's own place.
    EXPECT_EQ(RGB(0, 200, 0), target.At(55, 55));
}

TEST(MemDCTest, APrinterDCIsDrawnStraightAndLeftAlone)
{
    TargetDC target(40, 40, RGB(255, 255, 255));
    // The flag alone makes the memory bitmap count as a printer DC, so no printer is needed.
    target.dc.m_bPrinting = TRUE;
    const HDC printer = target.dc.m_hDC;
    {
        CMemDC mem(&target.dc, CRect(0, 0, 40, 40));
        EXPECT_EQ(printer, mem.m_hDC) << "the printer's own handles";
        EXPECT_TRUE(mem.IsPrinting());
        mem.FillSolidRect(0, 0, 10, 10, RGB(9, 9, 9));
        // Read while mem still exists: for a printer there is no copying at the end, and drawing
        // goes directly to the target.
        EXPECT_EQ(RGB(9, 9, 9), target.At(5, 5)) << "drawn at once";
    }
    // GetPixel answers CLR_INVALID for a DC that no longer exists, so any colour shows that the
    // handle outlived the CMemDC that borrowed it.
    EXPECT_NE(CLR_INVALID, GetPixel(printer, 5, 5)) << "the printer DC was not deleted";
    target.dc.m_bPrinting = FALSE;
}

// --- the caption dialog

std::vector<std::pair<CWnd*, bool>> g_translated;

// Sets up a full caption in OnInitDialog and opens the protected state of the button and the font
// to the tests. The rectangles from before the band was added are kept for comparison.
class CTestCaptionDlg : public CCaptionDialog
{
public:
    CTestCaptionDlg() : CCaptionDialog(IDD_CAPTION, nullptr) {}
    // Set before Create or DoModal, since OnInitDialog reads it. When empty, the caption has no
    // image.
    std::string m_image;
    int m_imageClicks = 0;
    CRect m_windowBefore, m_labelBefore;

    bool Pressed() const { return m_closePressed; }
    bool Hot() const { return m_closeHot; }
    CRect CloseRect() const { return m_closeRect; }
    LOGFONTA CaptionFont() const
    {
        LOGFONTA lf{};
        m_captionFont.GetLogFont(&lf);
        return lf;
    }

protected:
    BOOL OnInitDialog() override
    {
        CCaptionDialog::OnInitDialog();
        // Measured before the first caption call, because that call already makes the window
        // taller and moves the controls.
        GetWindowRect(&m_windowBefore);
        ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_CAPTION_LABEL), &m_labelBefore);
        // Kept in client coordinates, so that the comparison does not depend on where the window
        // stands.
        ScreenToClient(&m_labelBefore);
        SetCaption("Change %s", "password");
        EnableCaption(30); // the first height stays
        SetCaptionBackgroundColor(RGB(40, 90, 160));
        SetCaptionTextColor(RGB(255, 255, 255));
        SetCloseButton(true);
        if (!m_image.empty())
            SetCaptionImage(m_image.c_str());
        SetCaptionClickMessage(WM_APP + 7);
        return TRUE;
    }
    // Reached through the message given to SetCaptionClickMessage, so the number in the message
    // map must be the same, WM_APP + 7.
    afx_msg LRESULT OnImageClick(WPARAM, LPARAM)
    {
        ++m_imageClicks;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestCaptionDlg, CCaptionDialog)
ON_MESSAGE(WM_APP + 7, &CTestCaptionDlg::OnImageClick)
END_MESSAGE_MAP()

class CaptionDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_translated.clear();
        // The translator is global. It notes which window is translated and whether it is a
        // repeat, and TearDown takes it away again.
        SetWindowTranslator([](CWnd* w, bool again) { g_translated.emplace_back(w, again); });
    }
    void TearDown() override
    {
        SetWindowTranslator(nullptr);
        CWnd::DeleteTempMaps();
    }
};

TEST_F(CaptionDialogTest, TheBandIsAddedOnceAboveTheMovedControls)
{
    CTestCaptionDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CAPTION));
    EXPECT_EQ(54, dlg.GetCaptionHeight());
    CRect window, label;
    dlg.GetWindowRect(&window);
    // The window grows by 54 once, although OnInitDialog asks for the caption twice. Adding the
    // later 30 as well would give 84.
    EXPECT_EQ(dlg.m_windowBefore.Height() + 54, window.Height());
    ::GetWindowRect(::GetDlgItem(dlg.m_hWnd, IDC_CAPTION_LABEL), &label);
    dlg.ScreenToClient(&label);
    // The label moves down by the same 54 and keeps its left edge, so the layout below the band is
    // unchanged.
    EXPECT_EQ(dlg.m_labelBefore.top + 54, label.top);
    EXPECT_EQ(dlg.m_labelBefore.left, label.left);

    ASSERT_EQ(1u, g_translated.size()) << "translated once, as a first translation";
    EXPECT_EQ(&dlg, g_translated[0].first);
    EXPECT_FALSE(g_translated[0].second);
    const LOGFONTA lf = dlg.CaptionFont();
    // A negative height gives the size of the characters themselves, without the space above them.
    EXPECT_EQ(-16, lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    EXPECT_STREQ("Lucida Sans", lf.lfFaceName);
    dlg.DestroyWindow();
}

TEST_F(CaptionDialogTest, TheCloseButtonClosesOnlyWhenReleasedOverIt)
{
    CTestCaptionDlg dlg;
    bool openAfterSlip = false, pressedWhileDown = false, clearedAfterSlip = false;
    // DoModal does not return until the dialog closes, so the mouse actions are handed to a watch
    // that runs them once a dialog window appears.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        testing_gui::PumpUntil([&] { return !dlg.CloseRect().IsRectEmpty(); });
        // two points of the button far enough apart not to make a double click
        const CPoint close = dlg.CloseRect().CenterPoint() - CSize(4, 0);
        const CPoint again = close + CSize(8, 0);
        // pressed over the button, released beside it: nothing closes
        testing_gui::LeftButton(h, close, true);
        // Waits until the press has been handled. A release sent too early would not test the
        // slip.
        testing_gui::PumpUntil([&] { return dlg.Pressed(); });
        pressedWhileDown = dlg.Pressed();
        // 60 to the left and 70 down, which is below the 54-pixel band and far from the button.
        testing_gui::MoveMouse(h, CPoint(close.x - 60, close.y + 70));
        testing_gui::LeftButton(h, CPoint(close.x - 60, close.y + 70), false);
        testing_gui::PumpUntil([&] { return !dlg.Pressed(); });
        clearedAfterSlip = !dlg.Pressed();
        // Read before the second click, which really closes the dialog.
        openAfterSlip = IsWindowVisible(h) != FALSE;
        // pressed and released over it: the dialog gets WM_CLOSE and cancels
        testing_gui::Click(h, again);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(pressedWhileDown);
    EXPECT_TRUE(clearedAfterSlip);
    EXPECT_TRUE(openAfterSlip);
}

TEST_F(CaptionDialogTest, HidingClearsTheButtonsStatesAndTheImageReportsClicks)
{
    CTestCaptionDlg dlg;
    dlg.m_image = Fixture("landscape.png");
    ASSERT_TRUE(dlg.Create(IDD_CAPTION));
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    testing_gui::PumpUntil([&] { return !dlg.CloseRect().IsRectEmpty(); });
    const CPoint close = dlg.CloseRect().CenterPoint();
    // Sent straight to the dialog, so the states do not depend on where the real cursor is. The
    // move makes the button hot and the press comes after it.
    dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(close.x, close.y));
    dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(close.x, close.y));
    ASSERT_TRUE(dlg.Pressed());
    ASSERT_TRUE(dlg.Hot());
    // Hiding comes with the button still down and no release to follow, so the dialog has to clear
    // both states by itself.
    dlg.ShowWindow(SW_HIDE);
    EXPECT_FALSE(dlg.Pressed());
    EXPECT_FALSE(dlg.Hot());
    // The press above has no release, so a mouse capture it may have taken is given back before
    // the next click.
    ReleaseCapture();

    dlg.ShowWindow(SW_SHOW);
    testing_gui::Click(dlg.m_hWnd, CPoint(20, 27)); // inside the 48 x 48 image at x 10
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return dlg.m_imageClicks == 1; }));
    dlg.DestroyWindow();
}

TEST_F(CaptionDialogTest, TheBandLooksAsItsReference)
{
    CTestCaptionDlg dlg;
    dlg.m_image = Fixture("landscape.png");
    ASSERT_TRUE(dlg.Create(IDD_CAPTION));
    // A fixed place on the screen, with the size left as the caption has made it.
    dlg.SetWindowPos(nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.ShowWindow(SW_SHOW);
    dlg.GotoDlgCtrl(dlg.GetDlgItem(IDCANCEL)); // no blinking caret in the picture
    dlg.UpdateWindow();
    const std::string capture = testing_gui::CaptureClient(dlg.m_hWnd, "caption_dialog");
    ASSERT_FALSE(capture.empty());
    // text is rendered by the font engine: a few edge pixels may differ
    testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/caption_dialog.png", 10.0);
    ASSERT_TRUE(result.ran) << result.message;
    // Up to 40 differing pixels pass, as the edges of letters may vary. A missing image or a moved
    // button would change far more.
    EXPECT_LE(result.differentPixels, 40) << result.message;
    dlg.DestroyWindow();
}

// Sets a bitmap first and then an image path, to show which of the two the band draws. Its caption
// text is the window's own title.
class CBitmapCaptionDlg : public CCaptionDialog
{
public:
    CBitmapCaptionDlg() : CCaptionDialog(IDD_CAPTION, nullptr) {}
    // Returned by LoadCaptionBitmap and still the caller's to delete, after the dialog's window is
    // gone.
    HBITMAP m_bitmap = nullptr;
    std::string m_image;

protected:
    BOOL OnInitDialog() override
    {
        CCaptionDialog::OnInitDialog();
        SetCaptionFromWindowText();
        SetCaptionBackgroundColor(RGB(0, 0, 0));
        m_bitmap = LoadCaptionBitmap(IDB_CAPTION_BITMAP);
        if (!m_image.empty())
            SetCaptionImage(m_image.c_str());
        return TRUE;
    }
};

TEST_F(CaptionDialogTest, ABitmapTakesThePlaceOfTheImageAndTheBandCanBeRepainted)
{
    CBitmapCaptionDlg dlg;
    dlg.m_image = Fixture("landscape.png");
    ASSERT_TRUE(dlg.Create(IDD_CAPTION));
    ASSERT_NE(nullptr, dlg.m_bitmap);
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    testing_gui::PumpPending();
    CClientDC dc(&dlg);
    // the 6 x 4 magenta bitmap sits at x 10, centred on the 54-pixel band
    EXPECT_EQ(RGB(255, 0, 255), dc.GetPixel(10, 25));
    // The bitmap is 4 high on a band of 54, so its first row is (54 - 4) / 2 = 25. This point is
    // its third column and second row.
    EXPECT_EQ(RGB(0, 255, 0), dc.GetPixel(12, 26)) << "the bitmap's own pixels, not the image's";
    // A 48 x 48 image at x 10 would cover 10 to 57 across and 3 to 50 down, so this point would
    // show it if it were drawn.
    EXPECT_EQ(RGB(0, 0, 0), dc.GetPixel(40, 5)) << "no image drawn beside it";

    // painted over, then the band comes back by itself
    dc.FillSolidRect(0, 0, 300, 54, RGB(200, 200, 0));
    // Must repaint at once, because the pixel is read back on the next line with no messages
    // handled in between.
    dlg.RedrawCaption();
    EXPECT_EQ(RGB(0, 0, 0), dc.GetPixel(100, 3));
    dlg.DestroyWindow();
    DeleteObject(dlg.m_bitmap); // the caller's
}

// --- child pages

TEST(ChildDialogTest, APageIgnoresEnterAndEscapeAndLetsItsHostShowThrough)
{
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), "Host", WS_POPUP | WS_VISIBLE, 50, 50, 300, 150,
                              nullptr, nullptr));
    CChildDialog page(IDD_CHILD_PAGE, &host);
    ASSERT_TRUE(page.Create(IDD_CHILD_PAGE, &host));
    // An ordinary dialog would end on these two commands. On a page inside a host that would leave
    // an empty place, so both must do nothing.
    page.SendMessage(WM_COMMAND, IDOK);
    page.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(IsWindow(page.m_hWnd));

    HWND label = ::GetDlgItem(page.m_hWnd, IDC_CHILD_LABEL), edit = ::GetDlgItem(page.m_hWnd, IDC_CHILD_EDIT);
    HDC dc = GetDC(page.m_hWnd);
    // Set to opaque first, so that finding it transparent afterwards shows that the page changed
    // it.
    SetBkMode(dc, OPAQUE);
    const LRESULT staticBrush =
        page.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label));
    // The null brush paints nothing, which lets the host's background show behind the label.
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), staticBrush);
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    SetBkMode(dc, OPAQUE);
    const LRESULT dialogBrush =
        page.SendMessage(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(page.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), dialogBrush);
    const LRESULT editBrush =
        page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    // An edit needs its own background, as text typed over earlier text would otherwise stay
    // visible underneath.
    EXPECT_NE(reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), editBrush)
        << "edits keep the usual answer";
    ReleaseDC(page.m_hWnd, dc);

    // The base answers: leaving is allowed in both directions, and the page reports no state of
    // its own.
    EXPECT_TRUE(page.CanLeavePage(false));
    EXPECT_TRUE(page.CanLeavePage(true));
    EXPECT_FALSE(page.IsPageSucceeded() || page.IsPageFailed() || page.IsPageAlternative() ||
                 page.IsPageBusy());
    page.DestroyWindow();
}

// --- own controls

class CProbeCustom : public CCustomCtrl
{
public:
    // The base constructor registers the window class under this name, before any window is
    // created.
    CProbeCustom() : CCustomCtrl("BrivoraProbeCustom") {}
};

TEST(CustomCtrlTest, TheClassIsRegisteredOnceAndMadeWindowsOfIt)
{
    WNDCLASSA wc;
    // Read before the first object exists, to show that its constructor is what registers the
    // class. It is checked after the objects are gone.
    const bool before = GetClassInfoA(AfxGetInstanceHandle(), "BrivoraProbeCustom", &wc);
    {
        CProbeCustom first;
        ASSERT_TRUE(GetClassInfoA(AfxGetInstanceHandle(), "BrivoraProbeCustom", &wc));
        EXPECT_EQ(static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW), wc.style);
        // Windows takes a system colour's number plus one in place of a brush handle here.
        EXPECT_EQ(reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), wc.hbrBackground);
        // The name is registered by now, and registering it again would fail. The constructor has
        // to find the class and carry on without throwing.
        CProbeCustom second; // finds it
        CWnd parent;
        ASSERT_TRUE(
            parent.CreateEx(0, AfxRegisterWndClass(0), "Parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
        ASSERT_TRUE(second.Create("BrivoraProbeCustom", "", WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 5));
        // The window leads back to this very object, so its messages reach the object's own
        // handlers.
        EXPECT_EQ(&second, CWnd::FromHandlePermanent(second.m_hWnd));
    }
    EXPECT_FALSE(before) << "registered by the first object, not before";

    bool thrown = false;
    try {
        // Windows refuses class names longer than 256 characters, so registration fails and the
        // constructor has to throw.
        CCustomCtrl impossible(std::string(300, 'x').c_str()); // no class has such a name
    } catch (CResourceException* e) {
        thrown = true;
        // These exceptions are thrown as pointers, and whoever catches one without passing it on
        // has to delete it.
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST(CustomTreeCtrlTest, WalksEveryItemInPreOrder)
{
    CWnd parent;
    ASSERT_TRUE(
        parent.CreateEx(0, AfxRegisterWndClass(0), "Tree", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr));
    CCustomTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, CRect(0, 0, 200, 200), &parent, 1));
    // Items without a parent go to the top level in the order of insertion: A, B, C. A1a is the
    // deepest, so the walk must climb two levels from it to reach B, with A2 on the way.
    HTREEITEM a = tree.InsertItem("A");
    HTREEITEM a1 = tree.InsertItem("A1", a);
    tree.InsertItem("A1a", a1);
    tree.InsertItem("A2", a);
    tree.InsertItem("B");
    HTREEITEM c = tree.InsertItem("C");
    tree.InsertItem("C1", c);

    std::string walk;
    // Stops a walk that goes round in circles: the tree has 7 items, and after 20 the loop ends
    // and the comparison fails instead of hanging.
    int guard = 0;
    for (HTREEITEM item = tree.GetRootItem(); item && guard < 20; item = tree.GetNextTreeItem(item), ++guard)
        walk += std::string(tree.GetItemText(item)) + " ";
    EXPECT_EQ("A A1 A1a A2 B C C1 ", walk);
    // With false the children of A are skipped, so the next item is its sibling B and not A1.
    EXPECT_STREQ("B", tree.GetItemText(tree.GetNextTreeItem(a, false))) << "without the children";
    CWnd::DeleteTempMaps();
}

} // namespace
