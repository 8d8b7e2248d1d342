// The resizable-dialog layout on a real dialog: anchor flags as a table of
// control rectangles after resizes, the grip and its cursor and click.
#include "controls/DialogResizer.h"
#include "controls/tests/ControlsTestRes.h"
#include "framework/Dc.h"
#include "framework/Dialog.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/SizeGrip.h"

#include <gtest/gtest.h>

namespace {

// Drives a dialog layout helper through a real dialog. The dialog attaches the helper when it is
// initialised, sets an anchor rule for its controls, and hands size, paint, cursor and mouse
// messages on to it. The fixture records the outer size and the control rectangles before any
// resize, and the tests resize the window and compare against that record. Other tests call the
// helper directly for the grip, switch layout off, compare a picture, or use a helper with no live
// window.
class CResizeDlg : public CDialog
{
public:
    CResizeDlg() : CDialog(IDD_RESIZE, nullptr) {}
    CDialogResizer m_resizer;
    // Both results start at -1, a value the tests do not expect, so a call that was not made
    // cannot pass for 0 or 2 matches.
    int m_anchorUnknown = -1;
    int m_staticMatches = -1;
    // false: the dialog keeps its sizes to itself, no layout, and only paints
    // itself again
    bool m_layout = true;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Attach comes before the anchors because it registers the children they apply to; on an
        // unattached helper SetAnchor finds nothing and returns 0.
        m_resizer.Attach(m_hWnd);
        // statics keep the default; the scaled label then goes back to none
        m_staticMatches = m_resizer.SetAnchorByClass("Static", 3, 3);
        // The first number rules the horizontal, the second the vertical. By the expected table
        // below, 3 keeps both edges, 5 moves both by the change in size, 6 moves just the far
        // edge, and 0 scales both by the ratio of new to old size.
        m_resizer.SetAnchor(IDC_RESIZE_STRETCH, 6, 3);
        m_resizer.SetAnchor(IDC_RESIZE_MOVE, 5, 3);
        m_resizer.SetAnchor(IDC_RESIZE_LIST, 6, 6, true);
        // Replaces the 3,3 that the class-wide call gave this label, so the specific anchor has to
        // be set after the general one.
        m_resizer.SetAnchor(IDC_RESIZE_SCALE, 0, 0);
        m_resizer.SetAnchor(IDC_RESIZE_MIXED, 5, 5);
        m_anchorUnknown = m_resizer.SetAnchor(4711, 6, 6);
        return TRUE;
    }
    // A size message that comes before OnInitDialog is harmless, since Layout does nothing until
    // the helper is attached.
    afx_msg void OnSize(UINT type, int cx, int cy)
    {
        CDialog::OnSize(type, cx, cy);
        if (m_layout)
            m_resizer.Layout();
        else
            Invalidate();
    }
    afx_msg void OnPaint()
    {
        // Constructing the paint DC validates the window. Without it Windows would keep sending
        // WM_PAINT, even though the DC is not passed to the helper.
        CPaintDC dc(this);
        m_resizer.OnPaint();
    }
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message)
    {
        // TRUE ends the cursor handling, so the sizing arrow stays. Outside the grip the base
        // class picks the cursor.
        return m_resizer.OnSetCursor() ? TRUE : CDialog::OnSetCursor(wnd, hit, message);
    }
    afx_msg void OnLButtonDown(UINT flags, CPoint point)
    {
        m_resizer.OnLButtonDown(point.x, point.y);
        CDialog::OnLButtonDown(flags, point);
    }
    DECLARE_MESSAGE_MAP()
};

// These handlers are not virtual overrides, so they are reached through the entries here; a new
// handler needs its own entry. OnInitDialog is an override and needs none.
BEGIN_MESSAGE_MAP(CResizeDlg, CDialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

RECT ChildRect(HWND dialog, int id)
{
    // The rectangle is converted from screen to the dialog's client coordinates as two points, so
    // results do not depend on where the dialog stands.
    RECT r;
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Width and height are those of the outer window, like W0 and H0. Layout runs inside SetWindowPos
// through WM_SIZE; pumping then deals with what was left in the queue.
void Resize(HWND dialog, int width, int height)
{
    ::SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    testing_gui::PumpPending();
}

class DialogResizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.Create(IDD_RESIZE));
        dlg.ShowWindow(SW_SHOWNOACTIVATE);
        dlg.UpdateWindow();
        RECT w;
        dlg.GetWindowRect(&w);
        W0 = w.right - w.left;
        H0 = w.bottom - w.top;
        for (int id : kIds)
            before[id - IDC_RESIZE_FIXED] = ChildRect(dlg.m_hWnd, id);
    }
    void TearDown() override { dlg.DestroyWindow(); }

    static constexpr int kIds[] = {IDC_RESIZE_FIXED, IDC_RESIZE_STRETCH, IDC_RESIZE_MOVE,
                                   IDC_RESIZE_SCALE, IDC_RESIZE_LIST,    IDC_RESIZE_MIXED};
    CResizeDlg dlg;
    int W0 = 0, H0 = 0;
    // Indexed by id minus IDC_RESIZE_FIXED, so the six ids must fill the six values starting at
    // that one. Another control needs a larger array as well as an entry in kIds.
    RECT before[6]{};
    const RECT& Before(int id) const { return before[id - IDC_RESIZE_FIXED]; }
};

TEST_F(DialogResizerTest, EachAnchorPlacesItsControlFromTheRecordedRectangles)
{
    EXPECT_EQ(0, dlg.m_anchorUnknown) << "an id that is no registered child";
    EXPECT_EQ(2, dlg.m_staticMatches) << "both labels, by exact class name";
    ASSERT_EQ(6u, dlg.m_resizer.GetItems().size());

    struct Case
    {
        int dw, dh;
    };
    // grow, shrink below the reference, then grow unevenly
    for (const Case c : {Case{120, 80}, Case{-60, -40}, Case{37, 11}}) {
        SCOPED_TRACE(testing::Message() << "size change " << c.dw << " x " << c.dh);
        const int W = W0 + c.dw, H = H0 + c.dh;
        Resize(dlg.m_hWnd, W, H);
        // The ratio is taken from outer window sizes, not client sizes, and the products are cut
        // to whole pixels. With W0 at 300 and W at 420, for example, a left edge of 11 scales to
        // 15.4 and is expected at 15.
        const double sx = static_cast<double>(W) / W0, sy = static_cast<double>(H) / H0;

        struct Expect
        {
            int id;
            RECT r;
        };
        const RECT fixed = Before(IDC_RESIZE_FIXED), edit = Before(IDC_RESIZE_STRETCH),
                   find = Before(IDC_RESIZE_MOVE), scaled = Before(IDC_RESIZE_SCALE),
                   list = Before(IDC_RESIZE_LIST), close = Before(IDC_RESIZE_MIXED);
        const Expect expected[] = {
            {IDC_RESIZE_FIXED, fixed},                                                   // 3,3: never moves
            {IDC_RESIZE_STRETCH, {edit.left, edit.top, edit.right + c.dw, edit.bottom}}, // 6,3
            {IDC_RESIZE_MOVE, {find.left + c.dw, find.top, find.right + c.dw, find.bottom}}, // 5,3
            {IDC_RESIZE_SCALE,
             {static_cast<LONG>(scaled.left * sx), static_cast<LONG>(scaled.top * sy),
              static_cast<LONG>(scaled.right * sx), static_cast<LONG>(scaled.bottom * sy)}}, // 0,0
            {IDC_RESIZE_LIST, {list.left, list.top, list.right + c.dw, list.bottom + c.dh}}, // 6,6
            {IDC_RESIZE_MIXED,
             {close.left + c.dw, close.top + c.dh, close.right + c.dw, close.bottom + c.dh}},
        };
        for (const Expect& e : expected) {
            const RECT got = ChildRect(dlg.m_hWnd, e.id);
            EXPECT_EQ(e.r.left, got.left) << "control " << e.id;
            EXPECT_EQ(e.r.top, got.top) << "control " << e.id;
            // a window cannot be narrower than nothing: the far edge is only
            // comparable while the computed width is positive
            if (e.r.right > e.r.left) {
                EXPECT_EQ(e.r.right, got.right) << "control " << e.id;
            }
            if (e.r.bottom > e.r.top) {
                EXPECT_EQ(e.r.bottom, got.bottom) << "control " << e.id;
            }
        }
    }
    // Back at the first size the match must be exact for all six controls, including the scaled
    // one, so no rounding may have stuck.
    Resize(dlg.m_hWnd, W0, H0);
    for (int id : kIds) {
        const RECT got = ChildRect(dlg.m_hWnd, id);
        EXPECT_TRUE(EqualRect(&got, &Before(id))) << "control " << id << " back where it started";
    }
}

TEST_F(DialogResizerTest, ShrinkingFarBelowTheReferenceIsNotClamped)
{
    // the stretched edit asks for a negative width: nothing clamps it, the
    // control keeps its left edge and the window gives it no width; the
    // system's smallest window width decides how far the dialog shrinks
    Resize(dlg.m_hWnd, W0 - 260, H0);
    RECT w;
    dlg.GetWindowRect(&w);
    // Measured from the window, since it may not have shrunk by the full 260. If it stopped at W0
    // - 200, the controls have to follow -200.
    const int dw = (w.right - w.left) - W0;
    const RECT edit = ChildRect(dlg.m_hWnd, IDC_RESIZE_STRETCH);
    // Guards the premise: unless the computed right edge falls left of the left edge, the checks
    // below would say nothing about negative widths.
    ASSERT_LT(Before(IDC_RESIZE_STRETCH).right + dw, Before(IDC_RESIZE_STRETCH).left)
        << "the dialog shrank far enough for the case";
    EXPECT_EQ(Before(IDC_RESIZE_STRETCH).left, edit.left);
    EXPECT_LE(edit.right - edit.left, 0);
    const RECT find = ChildRect(dlg.m_hWnd, IDC_RESIZE_MOVE);
    EXPECT_EQ(Before(IDC_RESIZE_MOVE).left + dw, find.left) << "moved with the far side at its size";
    EXPECT_EQ(Before(IDC_RESIZE_MOVE).right - Before(IDC_RESIZE_MOVE).left, find.right - find.left);
}

TEST_F(DialogResizerTest, TheGripSitsInTheCornerAndStartsSizing)
{
    testing_gui::PumpPending();
    RECT client;
    dlg.GetClientRect(&client);
    // The grip is in client coordinates, one scroll bar wide and high, and ends exactly at the
    // client corner.
    const RECT grip = dlg.m_resizer.GetGripRect();
    EXPECT_EQ(client.right, grip.right);
    EXPECT_EQ(client.bottom, grip.bottom);
    EXPECT_EQ(GetSystemMetrics(SM_CXHSCROLL), grip.right - grip.left);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), grip.bottom - grip.top);

    // a press in the grip asks the system to size from the corner
    MSG msg;
    // Empties the queue of earlier presses, so that the message found below can only come from the
    // call under test.
    while (PeekMessage(&msg, dlg.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE)) {
    }
    dlg.m_resizer.OnLButtonDown(grip.left + 2, grip.top + 2);
    // The press is posted, which is why PeekMessage can find it. Removing it here also keeps it
    // from being dispatched, which would start the system's own sizing loop and hold up the test.
    ASSERT_TRUE(PeekMessage(&msg, dlg.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(static_cast<WPARAM>(HTBOTTOMRIGHT), msg.wParam);
    dlg.m_resizer.OnLButtonDown(grip.left - 5, grip.top - 5);
    EXPECT_FALSE(PeekMessage(&msg, dlg.m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE))
        << "outside the grip nothing";

    // SetCursorPos takes screen coordinates, so the client rectangle is converted first.
    // OnSetCursor gets no point and depends on the real pointer position.
    RECT onScreen = grip;
    ::MapWindowPoints(dlg.m_hWnd, nullptr, reinterpret_cast<POINT*>(&onScreen), 2);
    SetCursorPos(onScreen.left + 3, onScreen.top + 3);
    EXPECT_TRUE(dlg.m_resizer.OnSetCursor());
    // System cursors are shared, so loading one again yields the same handle and the two can be
    // compared directly.
    EXPECT_EQ(LoadCursor(nullptr, IDC_SIZENWSE), GetCursor());
    SetCursorPos(onScreen.left - 40, onScreen.top - 40);
    EXPECT_FALSE(dlg.m_resizer.OnSetCursor());
}

// A dialog that keeps some sizes to itself (no layout for them, only a
// repaint) still shows its grip in the corner where the size left it.
TEST_F(DialogResizerTest, TheGripFollowsACornerThatMovedWithoutALayout)
{
    ASSERT_TRUE(testing_gui::BringToFront(dlg.m_hWnd));
    testing_gui::PumpPending();
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dlg.m_hWnd));
    dlg.m_layout = false;
    // Unlike the anchor test, these changes add up, because the current size is read every time:
    // the dialog ends 20 wider and 15 higher than it began. They cover growing, then shrinking in
    // one direction at a time.
    for (const SIZE change : {SIZE{50, 40}, SIZE{-30, 0}, SIZE{0, -25}}) {
        SCOPED_TRACE(testing::Message() << "size change " << change.cx << " x " << change.cy);
        RECT w;
        dlg.GetWindowRect(&w);
        Resize(dlg.m_hWnd, w.right - w.left + change.cx, w.bottom - w.top + change.cy);
        // Carries out the repaint that OnSize asked for with Invalidate, so the grip is drawn at
        // the new corner before it is looked for.
        dlg.UpdateWindow();
        EXPECT_TRUE(testing_gui::ShowsSizeGrip(dlg.m_hWnd));
    }
}

TEST_F(DialogResizerTest, ALaidOutDialogMatchesItsReference)
{
    Resize(dlg.m_hWnd, W0 + 120, H0 + 60);
    ::SetFocus(::GetDlgItem(dlg.m_hWnd, IDC_RESIZE_MOVE)); // no blinking caret in the picture
    // Repaints the dialog and its children at once, so the capture holds no remains of the layout
    // before the resize.
    dlg.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(dlg.m_hWnd, "dialog_resizer");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/dialog_resizer.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST(DialogResizerDetachedTest, NothingHappensWithoutALiveDialog)
{
    // Before Attach the calls must be harmless: those that return something give 0 or false, and
    // painting or clicking simply returns.
    CDialogResizer resizer;
    EXPECT_EQ(0, resizer.Layout());
    EXPECT_FALSE(resizer.OnSetCursor());
    resizer.OnPaint();
    resizer.OnLButtonDown(1, 1);
    EXPECT_EQ(0, resizer.SetAnchor(1, 6, 6));

    CResizeDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_RESIZE));
    // A second helper on the same dialog, next to the dialog's own. It outlives the window and may
    // still hold its handle and six items, so it has to notice that the window is gone and not lay
    // anything out.
    CDialogResizer late;
    late.Attach(dlg.m_hWnd);
    EXPECT_EQ(6u, late.GetItems().size());
    dlg.DestroyWindow();
    EXPECT_EQ(0, late.Layout()) << "after the dialog's window is gone";
    EXPECT_FALSE(late.OnSetCursor());
}

} // namespace
