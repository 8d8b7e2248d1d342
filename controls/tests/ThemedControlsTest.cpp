// The own themed controls, once with the visual styles of the test prefix and
// once with them switched off for this program (classic drawing): check box
// and radio interaction driven by the real pointer as a table, where the text
// starts, the edit and slider rules, the wizard sheet's extra buttons, the
// image controls' tool tip; captures of both looks. Then the keyboard on them
// in a dialog, with real keys.
#include "controls/ThemedControls.h"
#include "controls/tests/ControlsTestRes.h"
#include "framework/Dialog.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <uxtheme.h>

#include <string>
#include <vector>

namespace {

class CCommandHost : public CWnd
{
public:
    // In order of arrival, so that a test can check the sequence as well as the number of clicks.
    std::vector<std::pair<UINT, UINT>> commands; // id, code

protected:
    // A page colour of its own, painted for the controls' background too.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Both messages bring a device context in wParam. A themed control has its parent paint
        // behind it through WM_PRINTCLIENT; without that case the page's colour would be missing
        // behind its text.
        if (message == WM_ERASEBKGND || message == WM_PRINTCLIENT) {
            RECT r;
            ::GetClientRect(m_hWnd, &r);
            HBRUSH page = ::CreateSolidBrush(RGB(226, 236, 246));
            ::FillRect(reinterpret_cast<HDC>(wParam), &r, page);
            ::DeleteObject(page);
            // Nonzero tells Windows that the background is done, so the class brush does not paint
            // over it.
            return 1;
        }
        if (message == WM_COMMAND)
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // A recorded command still goes on to the base class: the recorder watches and does not
        // swallow.
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The condition does not come true, so messages are pumped for the full 60 ms, giving real mouse
// input time to arrive and take effect.
void Settle()
{
    testing_gui::PumpUntil([] { return false; }, 60);
}

// The parameter chooses the look: true for visual styles, false for classic drawing. A test in the
// classic run has to switch the theme off on the controls it makes, as the fixture only keeps the
// choice.
class ThemedControlsTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        themed = GetParam();
        // the classic branch: each control's window is told to use no theme, as the
        // system does when the user turns visual styles off while the program runs
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Themed",
            WS_POPUP | WS_VISIBLE, 220, 220, 300, 150, nullptr, nullptr));
        ::SetCursorPos(5, 5);
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        host.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    // Repaints the host and all its children first, so that no half-drawn state is compared. A
    // failed ASSERT in here returns from this method only and the calling test goes on, so the
    // tests call it for its verdict and do not build on it.
    void Capture(const char* name)
    {
        ::RedrawWindow(host.m_hWnd, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        testing_gui::PumpPending();
        const std::string capture = testing_gui::CaptureClient(host.m_hWnd, name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("controls/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    bool themed = true;
    CCommandHost host;
};

TEST_P(ThemedControlsTest, CheckBoxAndRadioFollowThePointerOnlyWhenReleasedOverThem)
{
    enum EAction
    {
        Down,
        Up,
        Move
    };
    struct TStep
    {
        // Whether the pointer is over the control at this step; the loop turns it into one of two
        // fixed points.
        EAction action;
        bool inside;
    };
    struct TCase
    {
        const char* name;
        bool radio;
        bool checkedBefore;
        std::vector<TStep> steps;
        bool checkedAfter;
        // How many commands the parent must get. A click that changes nothing, such as one on a
        // checked radio button, sends none.
        size_t commands;
    };
    const TCase cases[] = {
        {"check box click", false, false, {{Down, true}, {Up, true}}, true, 1},
        {"check box click again", false, true, {{Down, true}, {Up, true}}, false, 1},
        {"released outside", false, false, {{Down, true}, {Move, false}, {Up, false}}, false, 0},
        {"back in before release",
         false,
         false,
         {{Down, true}, {Move, false}, {Move, true}, {Up, true}},
         true,
         1},
        {"radio click", true, false, {{Down, true}, {Up, true}}, true, 1},
        {"checked radio click", true, true, {{Down, true}, {Up, true}}, true, 0},
        {"radio released outside", true, false, {{Down, true}, {Move, false}, {Up, false}}, false, 0},
    };
    UINT id = 100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMyCheckBox box;
        CMyRadioButton radio;
        // The steps are the same for both kinds, so they run through the common base. The cast
        // gives the two arms of the choice one type.
        CThemedToggle& ctrl = c.radio ? static_cast<CThemedToggle&>(radio) : box;
        ASSERT_TRUE(ctrl.Create(CRect(20, 20, 200, 40), &host, id));
        if (!themed)
            ::SetWindowTheme(ctrl.m_hWnd, L" ", L" ");
        // The state is set up first and the commands are cleared just before the steps, so only
        // what the pointer causes is counted.
        ctrl.SetWindowText("Remember my password");
        ctrl.SetCheck(c.checkedBefore);
        EXPECT_EQ(themed, ctrl.IsThemed());
        ctrl.UpdateWindow();
        host.commands.clear();
        // Client coordinates of a control 180 by 20: 60, 10 is on it and 60, 70 lies 50 below its
        // lower edge.
        const POINT in{60, 10}, out{60, 70};
        for (const TStep& s : c.steps) {
            const POINT at = s.inside ? in : out;
            if (s.action == Move) {
                testing_gui::MoveMouse(ctrl.m_hWnd, at);
                // leaving is noticed by the system's mouse tracking
                EXPECT_TRUE(testing_gui::PumpUntil([&] { return ctrl.IsHot() == s.inside; }, 2000));
            } else
                testing_gui::LeftButton(ctrl.m_hWnd, at, s.action == Down);
            // The button input comes through the system's queue, so the control's state is read
            // only after pumping.
            Settle();
            if (s.action == Down) {
                EXPECT_TRUE(ctrl.IsPressed());
            }
        }
        // After the last step it must not look pressed, even when the release came outside it.
        EXPECT_FALSE(ctrl.IsPressed());
        EXPECT_EQ(c.checkedAfter, ctrl.GetCheck());
        // Stops the test on a wrong count, since the lines below index the first command.
        ASSERT_EQ(c.commands, host.commands.size());
        if (c.commands > 0) {
            EXPECT_EQ(id, host.commands[0].first);
            EXPECT_EQ(static_cast<UINT>(BN_CLICKED), host.commands[0].second);
        }
        ::SetCursorPos(5, 5);
        // With the pointer away, the next control, made in the same place, does not start out
        // under it.
        Settle();
        ctrl.DestroyWindow();
        // A new id for each case, 100 to 106, ties a recorded command to the control that sent it.
        ++id;
    }
}

// A dialog's page reads and sets them as it does its standard check boxes.
TEST_P(ThemedControlsTest, TheButtonMessagesOfADialogReachThem)
{
    CMyCheckBox box;
    CMyRadioButton radio;
    ASSERT_TRUE(box.Create(CRect(20, 20, 200, 40), &host, 301));
    ASSERT_TRUE(radio.Create(CRect(20, 50, 200, 70), &host, 302));
    ::CheckDlgButton(host.m_hWnd, 301, BST_CHECKED);
    // CheckDlgButton and IsDlgButtonChecked work by sending BM_SETCHECK and BM_GETCHECK to the
    // child, so this holds only if the control answers both.
    EXPECT_TRUE(box.GetCheck());
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(host.m_hWnd, 301));
    host.commands.clear();
    box.SendMessage(BM_CLICK);
    EXPECT_FALSE(box.GetCheck());
    radio.SendMessage(BM_CLICK);
    radio.SendMessage(BM_CLICK); // checked already: stays so, says nothing
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(host.m_hWnd, 302));
    // Three clicks make two commands: the box reports its change from checked to unchecked and the
    // radio button its first click only.
    EXPECT_EQ((std::vector<std::pair<UINT, UINT>>{{301, BN_CLICKED}, {302, BN_CLICKED}}), host.commands);
    box.DestroyWindow();
    radio.DestroyWindow();
}

TEST_P(ThemedControlsTest, EachLookPlacesItsTextAndMatchesItsReference)
{
    CMyCheckBox on, off;
    CMyRadioButton radio;
    CMyEditCtrl edit;
    CMySliderCtrl slider;
    ASSERT_TRUE(on.Create(CRect(10, 8, 200, 26), &host, 1));
    ASSERT_TRUE(off.Create(CRect(10, 30, 200, 48), &host, 2));
    ASSERT_TRUE(radio.Create(CRect(10, 52, 200, 70), &host, 3));
    ASSERT_TRUE(edit.Create(CRect(10, 76, 200, 98), &host, 4));
    ASSERT_TRUE(slider.Create(CRect(10, 104, 290, 130), &host, 5));
    // The theme is taken off after creation, so the controls have to change their look while they
    // live.
    if (!themed) {
        for (HWND w : {on.m_hWnd, off.m_hWnd, radio.m_hWnd, edit.m_hWnd, slider.m_hWnd})
            ::SetWindowTheme(w, L" ", L" ");
    }
    on.SetWindowText("Start with Windows");
    off.SetWindowText("Show call quality");
    radio.SetWindowText("Use the proxy");
    on.SetCheck(true);
    radio.SetCheck(true);
    edit.SetText("+44 20 7946 0000");
    HWND label = ::CreateWindowExA(0, "STATIC", "Coloured note", WS_CHILD | WS_VISIBLE, 210, 10, 88, 16,
                                   host.m_hWnd, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    // Starts as a plain static control and is taken over afterwards, the way a dialog's label
    // would be.
    CMyStatic note;
    ASSERT_TRUE(note.SubclassWindow(label));
    note.SetColor(RGB(200, 0, 0));
    note.SetFontHeight(-9);
    note.SetBold(true);
    Capture(themed ? "themed_controls" : "classic_controls");

    if (themed) {
        // The themed box takes its size from the theme, so its exact width is not fixed here: only
        // that there is a box before the gap of 3 and that it is not the classic 12.
        EXPECT_GT(on.GetTextLeft(), 3);
        EXPECT_NE(15, on.GetTextLeft()) << "box width + 3";
    } else {
        // Classic drawing uses a box 12 wide and a gap of 3.
        EXPECT_EQ(15, on.GetTextLeft());
    }

    // the same text again: no repaint
    edit.UpdateWindow();
    edit.SetText("+44 20 7946 0000");
    // UpdateWindow above has left nothing to paint, so an update area found here could come only
    // from the second SetText.
    EXPECT_FALSE(::GetUpdateRect(edit.m_hWnd, nullptr, FALSE));
    edit.SetText("+44 20 7946 0001");
    // A single changed digit is enough to ask for a repaint.
    EXPECT_TRUE(::GetUpdateRect(edit.m_hWnd, nullptr, FALSE));

    // the slider's thumb moves only inside its limits
    const int start = slider.GetThumbPosition();
    // At x 3 the press starts a drag, but the thumb stays where it was, since the point is outside
    // its limits.
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 12));
    EXPECT_TRUE(slider.IsDragging());
    EXPECT_EQ(start, slider.GetThumbPosition()) << "too near the left edge";
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 12));
    // Away from the edges the thumb jumps straight to the pressed point without any movement
    // first.
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 12));
    EXPECT_EQ(60, slider.GetThumbPosition());
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(60, 12));
}

TEST_P(ThemedControlsTest, ExtraWizardButtonsAndToolTipsAreMadeOnce)
{
    // Buttons and tool tips are the same in both looks, so one run is enough.
    if (!themed)
        GTEST_SKIP() << "the look plays no part here";
    CMyPropertySheet sheet("Verify your number");
    CPropertyPage page(IDD_CHILD_PAGE);
    // The page and the wizard mode come before Create, which builds the window from them.
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    ASSERT_TRUE(sheet.Create(&host));
    // Asking for a button that does not exist yet must return false and do no more.
    EXPECT_FALSE(sheet.ShowExtraButton1(SW_SHOW)) << "not made yet";
    CButton* first = sheet.CreateExtraButton1();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, sheet.CreateExtraButton1());
    // Counts the child windows with the button's id. The equal pointer alone would not show a
    // second window made behind the same object.
    int count = 0;
    for (HWND child = ::GetWindow(sheet.m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        count += ::GetDlgCtrlID(child) == 2000 ? 1 : 0;
    EXPECT_EQ(1, count);
    EXPECT_EQ("Resend", testing_gui::WindowText(first->m_hWnd));
    EXPECT_TRUE(sheet.ShowExtraButton1(SW_HIDE));
    EXPECT_FALSE(first->IsWindowVisible());
    // The fourth and fifth arguments are what GetResultText and GetResultCode give back below.
    sheet.SetWizardState(2, 0, 0, "+4420", 3, false, "");
    EXPECT_EQ("+4420", std::string(sheet.GetResultText().GetString()));
    EXPECT_EQ(3, sheet.GetResultCode());
    sheet.SetNextText("Verify");
    EXPECT_EQ("Verify", testing_gui::WindowText(::GetDlgItem(sheet.m_hWnd, static_cast<int>(ID_WIZNEXT))));
    sheet.DestroyWindow();

    CControlBase image("BrivoraImageBase");
    ASSERT_TRUE(image.Create(&host, CRect(10, 10, 60, 40), 77, WS_CHILD | WS_VISIBLE));
    image.SetToolTip(static_cast<const char*>(nullptr), true);
    EXPECT_EQ(nullptr, image.GetToolTip().m_hWnd) << "no text, nothing made";
    image.SetToolTip("Your picture", true);
    image.SetToolTip("Your new picture", true);
    // The second text replaces the first on the same tool; a second tool would make the count 2.
    EXPECT_EQ(1, image.GetToolTip().GetToolCount());
    char buffer[64] = "";
    TTTOOLINFOA info{};
    info.cbSize = sizeof(info);
    // The tool is looked up by its window together with its id, the 77 the control was created
    // with; the text is then copied into the buffer.
    info.hwnd = image.m_hWnd;
    info.uId = 77;
    info.lpszText = buffer;
    image.GetToolTip().SendMessage(TTM_GETTEXTA, sizeof(buffer), reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ("Your new picture", buffer);
}

TEST_P(ThemedControlsTest, InactiveStartPageFieldsTakeNoInputAndBarsShowTheirLevel)
{
    CStartPageCheckbox check;
    ASSERT_TRUE(check.SubclassWindow(
        ::CreateWindowExA(0, "BUTTON", "Show at start", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 8, 190,
                          18, host.m_hWnd, reinterpret_cast<HMENU>(1), nullptr, nullptr)));
    // Not the same as disabling the window: the control still gets the mouse and has to ignore it
    // itself.
    check.SetActive(false);
    testing_gui::Click(check.m_hWnd, POINT{6, 9});
    // Gives a wrongly accepted click time to show; without the wait the check below could pass too
    // early.
    Settle();
    EXPECT_EQ(BST_UNCHECKED, check.GetCheck()) << "inactive: the click is ignored";
    check.SetActive(true);
    testing_gui::Click(check.m_hWnd, POINT{6, 9});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return check.GetCheck() == BST_CHECKED; }));
    // Inactive again but still checked, so the capture shows a set mark in the inactive look.
    check.SetActive(false);
    ::SetCursorPos(5, 5);

    CStartPageEdit edit;
    ASSERT_TRUE(edit.SubclassWindow(
        ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 32, 190, 20,
                          host.m_hWnd, reinterpret_cast<HMENU>(2), nullptr, nullptr)));
    edit.SetWindowText("anna");
    edit.SetActive(false);
    // Sent directly to the control, so neither focus nor a real key is needed, and the refusal is
    // the control's own.
    edit.SendMessage(WM_CHAR, 'x', 0);
    EXPECT_EQ("anna", testing_gui::WindowText(edit.m_hWnd));
    edit.SetActive(true);
    edit.SendMessage(WM_CHAR, 'x', 0);
    // Setting the text leaves the caret at the start, so the letter goes in front.
    EXPECT_EQ("xanna", testing_gui::WindowText(edit.m_hWnd)) << "typed at the caret";
    edit.SetActive(false);

    // The arguments are position, lower end, upper end and the level where the colour begins to
    // change. Up to 70 the bar is green; 85 is 15 of the remaining 30, half way, and so yellow; at
    // 100 it is red.
    EXPECT_EQ(RGB(30, 210, 30), CMyProgressCtrl::FillColour(70, 0, 100, 70));
    EXPECT_EQ(RGB(255, 210, 0), CMyProgressCtrl::FillColour(85, 0, 100, 70)) << "yellow half way";
    EXPECT_EQ(RGB(255, 0, 0), CMyProgressCtrl::FillColour(100, 0, 100, 70));
    // One bar for each case of the picture: 50 is below the level of 70, 95 is five sixths of the
    // way from 70 to 100, and the third is disabled.
    CMyProgressCtrl low, high, off;
    ASSERT_TRUE(low.Create(WS_CHILD | WS_VISIBLE, CRect(10, 60, 290, 76), &host, 3));
    ASSERT_TRUE(high.Create(WS_CHILD | WS_VISIBLE, CRect(10, 82, 290, 98), &host, 4));
    ASSERT_TRUE(off.Create(WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(10, 104, 290, 120), &host, 5));
    for (CMyProgressCtrl* bar : {&low, &high, &off})
        bar->SetRange32(0, 100);
    if (!themed) {
        for (CMyProgressCtrl* bar : {&low, &high, &off})
            ::SetWindowTheme(bar->m_hWnd, L" ", L" ");
    }
    low.SetPos(50);
    high.SetPos(95);
    off.SetPos(40);
    Capture(themed ? "themed_start_page" : "classic_start_page");
}

// WM_PRINTCLIENT is how a control has another window paint its background, so the count shows
// which window was asked.
class CPrintRecorder : public CWnd
{
public:
    int prints = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PRINTCLIENT)
            ++prints;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CBackgroundHost : public IThemedControlHost
{
public:
    // Only holds the handle; the window belongs to the test and must live as long as the host is
    // used.
    explicit CBackgroundHost(HWND window) : m_window(window) {}
    HWND GetThemedBackground() override { return m_window; }

private:
    HWND m_window;
};

TEST_P(ThemedControlsTest, TheHostsWindowOrElseTheGrandparentsTabControlPaintsTheBackground)
{
    // a log-on dialog: its tab control, and a page over it holding the check box
    CPrintRecorder tab, other;
    // The tab control and the page are siblings under the host, so from the check box it is
    // reached through the parent of its parent.
    ASSERT_TRUE(tab.SubclassWindow(::CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 0, 0, 300,
                                                     150, host.m_hWnd, nullptr, nullptr, nullptr)));
    // A second candidate that is not a tab control: it must not be asked until a host names it.
    ASSERT_TRUE(other.SubclassWindow(
        ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, host.m_hWnd, nullptr, nullptr, nullptr)));
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, 10, 30, 280, 100,
                              host.m_hWnd, nullptr));
    CMyCheckBox box;
    ASSERT_TRUE(box.Create(CRect(10, 10, 200, 30), &page, 9));
    box.UpdateWindow();
    EXPECT_GT(tab.prints, 0);
    EXPECT_EQ(0, other.prints);
    CBackgroundHost wizard(other.m_hWnd), logon(tab.m_hWnd);
    box.SetWizardHost(&wizard);
    // UpdateWindow paints only what is invalid, so without this the new host would not be
    // consulted.
    box.Invalidate();
    box.UpdateWindow();
    EXPECT_GT(other.prints, 0) << "a host's own window when one is set";
    // The tab control has printed before, so only a rise above this count proves anything.
    const int before = tab.prints;
    // The wizard host stays set, so this decides between the two when both are there.
    box.SetLogonHost(&logon);
    box.Invalidate();
    box.UpdateWindow();
    EXPECT_GT(tab.prints, before) << "the log-on host comes first";
    // The two hosts were declared after the box and are destroyed before it; ending its window
    // first means it cannot paint through a host that is gone.
    box.DestroyWindow();
    page.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Look, ThemedControlsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in the test output instead of 0
                             // and 1.
                             return info.param ? "Themed" : "Classic";
                         });

// A page with the own toggles: it checks the radio buttons of its choice one
// at a time, as the program's pages do.
class CTogglesDlg : public CDialog
{
public:
    CMyCheckBox box;
    CMyRadioButton direct, proxy, copy;
    std::vector<UINT> clicked;

protected:
    // The buttons are taken over before the first choice is made, so the check messages already
    // reach the own classes.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        box.SubclassDlgItem(IDC_TOGGLE_BOX, this);
        direct.SubclassDlgItem(IDC_TOGGLE_DIRECT, this);
        proxy.SubclassDlgItem(IDC_TOGGLE_PROXY, this);
        copy.SubclassDlgItem(IDC_TOGGLE_COPY, this);
        ::CheckRadioButton(m_hWnd, IDC_TOGGLE_DIRECT, IDC_TOGGLE_PROXY, IDC_TOGGLE_DIRECT);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const UINT id = LOWORD(wParam);
        // Relies on the ids running without a gap from the box to the copy button.
        if (HIWORD(wParam) == BN_CLICKED && id >= IDC_TOGGLE_BOX && id <= IDC_TOGGLE_COPY) {
            clicked.push_back(id);
            // The copy button is left out: it is a choice of its own and must not clear the other
            // two.
            if (id == IDC_TOGGLE_DIRECT || id == IDC_TOGGLE_PROXY)
                ::CheckRadioButton(m_hWnd, IDC_TOGGLE_DIRECT, IDC_TOGGLE_PROXY, static_cast<int>(id));
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
};

// Answers only the question about the keyboard cues, saying that the focus mark is hidden;
// everything else goes on to the window's own procedure.
LRESULT CALLBACK HiddenCues(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_QUERYUISTATE)
        return UISF_HIDEFOCUS;
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// Sends one half of a key stroke, so the test can look at the button between down and up. The
// input is only queued: the caller has to pump before it reads a result.
void Key(WORD key, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &in, sizeof in);
}

// As Windows' own buttons: Tab reaches each, Space presses on the way down and
// toggles on the way up, the arrows move among the radio buttons of one
// choice and choose the one reached, and the one with the focus is marked
// while the keyboard cues show.
TEST(ThemedTogglesKeyboardTest, TabSpaceAndTheArrowsWorkThemAsWindowsButtons)
{
    CTogglesDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TOGGLES));
    dlg.SetWindowPos(nullptr, 220, 220, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    // Real keys go to the window in front, so without this they would reach some other window and
    // the rest would mean nothing.
    ASSERT_TRUE(testing_gui::BringToFront(dlg.m_hWnd));
    // Pumps for the full 150 ms through the dialog's keyboard handling, which is what turns Tab
    // and the arrows into moves of the focus.
    auto pump = [] { testing_gui::PumpThroughDialogs([] { return false; }, 150); };
    auto press = [&](WORD key, bool shift = false) {
        testing_gui::PressKey(key, shift);
        pump();
    };
    const HWND ok = ::GetDlgItem(dlg.m_hWnd, IDOK);
    // Starting on the last control makes the first Tab wrap round to the box and the loop end
    // where it began.
    dlg.GotoDlgCtrl(CWnd::FromHandle(ok));
    pump();

    for (HWND expected : {dlg.box.m_hWnd, dlg.direct.m_hWnd, dlg.proxy.m_hWnd, dlg.copy.m_hWnd, ok}) {
        press(VK_TAB);
        EXPECT_EQ(expected, ::GetFocus()) << "Tab to " << ::GetDlgCtrlID(expected);
    }
    press(VK_TAB);
    ASSERT_EQ(dlg.box.m_hWnd, ::GetFocus());
    EXPECT_TRUE(dlg.box.ShowsFocusMark()) << "reached by the keyboard";
    // the system here always shows the cues: the window answers as one whose
    // cues a mouse user left hidden
    ASSERT_TRUE(::SetWindowSubclass(dlg.box.m_hWnd, &HiddenCues, 1, 0));
    EXPECT_FALSE(dlg.box.ShowsFocusMark()) << "the window's cues hidden";
    ::RemoveWindowSubclass(dlg.box.m_hWnd, &HiddenCues, 1);
    EXPECT_TRUE(dlg.box.ShowsFocusMark());

    // Space: pressed while down, toggled when up
    Key(VK_SPACE, false);
    pump();
    EXPECT_TRUE(dlg.box.IsPressed());
    EXPECT_FALSE(dlg.box.GetCheck());
    // Nothing has been cleared since the dialog was made, so this also shows that passing over the
    // buttons with Tab chose none of them.
    EXPECT_TRUE(dlg.clicked.empty());
    Key(VK_SPACE, true);
    pump();
    EXPECT_FALSE(dlg.box.IsPressed());
    EXPECT_TRUE(dlg.box.GetCheck());
    press(VK_SPACE);
    EXPECT_FALSE(dlg.box.GetCheck());
    press(VK_SPACE);
    EXPECT_TRUE(dlg.box.GetCheck());
    // Three full presses, checked, unchecked and checked again, give one report each.
    EXPECT_EQ((std::vector<UINT>{IDC_TOGGLE_BOX, IDC_TOGGLE_BOX, IDC_TOGGLE_BOX}), dlg.clicked);
    dlg.clicked.clear();

    // the arrows go round the choice, past its label, and choose
    press(VK_TAB);
    ASSERT_EQ(dlg.direct.m_hWnd, ::GetFocus());
    press(VK_SPACE);
    EXPECT_TRUE(dlg.clicked.empty()) << "the chosen one says nothing";
    // Starts on the first button, the one chosen when the dialog opened. With only two in the
    // choice, the second Down wraps back to the first and the Up after it wraps to the last.
    const struct
    {
        WORD key;
        CMyRadioButton* reached;
    } moves[] = {{VK_DOWN, &dlg.proxy},
                 {VK_DOWN, &dlg.direct},
                 {VK_UP, &dlg.proxy},
                 {VK_LEFT, &dlg.direct},
                 {VK_RIGHT, &dlg.proxy}};
    std::vector<UINT> expected;
    for (const auto& move : moves) {
        press(move.key);
        SCOPED_TRACE(move.key);
        EXPECT_EQ(move.reached->m_hWnd, ::GetFocus());
        EXPECT_TRUE(move.reached->GetCheck());
        // Two unequal states mean that exactly one of the pair is checked: choosing one has
        // cleared the other.
        EXPECT_NE(dlg.direct.GetCheck(), dlg.proxy.GetCheck()) << "one of the choice";
        expected.push_back(static_cast<UINT>(move.reached->GetDlgCtrlID()));
    }
    // Five moves, five reports in the same order; a button that was cleared by the dialog reports
    // nothing.
    EXPECT_EQ(expected, dlg.clicked);
    EXPECT_FALSE(dlg.copy.GetCheck()) << "a choice of its own";
    // The picture below is to show the mark, so the test stops here if there is none.
    ASSERT_TRUE(dlg.proxy.ShowsFocusMark());
    ::RedrawWindow(dlg.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pump();
    const std::string capture = testing_gui::CaptureClient(dlg.m_hWnd, "themed_toggles_keyboard");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "controls/tests/references/themed_toggles_keyboard.png", 3.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // alone in its choice: the arrows leave it and the choice above as they are
    press(VK_TAB);
    ASSERT_EQ(dlg.copy.m_hWnd, ::GetFocus());
    press(VK_DOWN);
    // Down neither leaves the lone button nor goes back into the choice above it.
    EXPECT_EQ(dlg.copy.m_hWnd, ::GetFocus());
    EXPECT_TRUE(dlg.proxy.GetCheck());
    dlg.DestroyWindow();
    // This test has no fixture to do it, and the FromHandle call above may have made a temporary
    // object.
    CWnd::DeleteTempMaps();
}

} // namespace
