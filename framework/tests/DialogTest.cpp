// Dialogs from templates: data exchange in both directions, a failed check
// that keeps the dialog open, modeless keyboard handling, wizard sheets.
#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/PropertySheet.h"
#include "framework/WinThread.h"
#include "framework/tests/WindowTestRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_gui::WindowText;

// Drives real dialogs and property sheets through their windows, then checks the members and the
// return codes. Where a test calls DoModal, which returns only once the dialog has ended, a
// WindowWatch is set up first and its callback does the typing and clicking. What the callback
// sees goes into locals captured by reference, most of them checked afterwards. CExchangeDlg ties
// its members to controls through one DoDataExchange that serves both directions. The page classes
// write their notifications to the shared g_pageLog, which each sheet test clears before use. The
// modeless test has no watch and pumps messages itself.
class CExchangeDlg : public CDialog
{
public:
    CExchangeDlg() : CDialog(IDD_EXCHANGE) {}

    CString m_name = "alice";
    int m_count = 7;
    int m_enabled = 1;
    int m_codec = 2;
    // Begins both Berlin and Bern in the list that OnInitDialog adds; Berlin comes first, so that
    // is what the combo shows.
    CString m_city = "Ber";
    int m_mode = 1;
    CComboBox m_codecBox;
    int m_kickIdle = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_CODEC, m_codecBox);
        DDX_Text(pDX, IDC_NAME, m_name);
        // Each check stands right behind the exchange of its own field: by the MFC convention a
        // failed check sends the user back to the control exchanged last.
        DDV_MaxChars(pDX, m_name, 12);
        DDX_Text(pDX, IDC_COUNT, m_count);
        DDV_MinMaxInt(pDX, m_count, 1, 99);
        DDX_Check(pDX, IDC_ENABLED, m_enabled);
        DDX_CBIndex(pDX, IDC_CODEC, m_codec);
        DDX_CBString(pDX, IDC_CITY, m_city);
        // Names only the first button of the group; the member is the zero-based position in it.
        // So 1 checks IDC_MODE_B on the way in, and a checked IDC_MODE_C gives 2 on the way out.
        DDX_Radio(pDX, IDC_MODE_A, m_mode);
    }
    BOOL OnInitDialog() override
    {
        // the list exists before the base exchange fills the controls
        for (const char* codec : {"G.711", "G.729", "Speex", "iLBC"})
            SendDlgItemMessage(IDC_CODEC, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(codec));
        for (const char* city : {"Amsterdam", "Berlin", "Bern"})
            SendDlgItemMessage(IDC_CITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(city));
        return CDialog::OnInitDialog();
    }
    afx_msg LRESULT OnKickIdle(WPARAM, LPARAM)
    {
        ++m_kickIdle;
        // By the MFC convention zero tells the modal loop to send no more WM_KICKIDLE until
        // another message has come.
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CExchangeDlg, CDialog)
ON_MESSAGE(WM_KICKIDLE, &CExchangeDlg::OnKickIdle)
END_MESSAGE_MAP()

HWND Item(HWND dlg, int id)
{
    return GetDlgItem(dlg, id);
}

// The text of a message box: its longest static text.
std::string MessageText(HWND box)
{
    std::string best;
    // The icon of a message box is a static control as well, so the class alone does not find the
    // text; the length decides. A box without static text gives an empty string.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32] = {};
        GetClassNameA(c, cls, sizeof cls);
        std::string text = WindowText(c);
        if (lstrcmpiA(cls, "Static") == 0 && text.size() > best.size())
            best = text;
    }
    return best;
}

void SetText(HWND dlg, int id, const char* text)
{
    SetWindowTextA(Item(dlg, id), text);
}

TEST(DialogTest, ExchangeFillsTheControlsAndReadsThemBack)
{
    CExchangeDlg dlg;
    std::vector<std::string> seen;
    // #32770 is the system's window class for dialog boxes, message boxes included.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // Read while the controls exist and kept as strings, since their windows are gone by the
        // time DoModal returns.
        seen = {WindowText(Item(h, IDC_NAME)),
                WindowText(Item(h, IDC_COUNT)),
                std::to_string(SendMessageA(Item(h, IDC_ENABLED), BM_GETCHECK, 0, 0)),
                std::to_string(SendMessageA(Item(h, IDC_CODEC), CB_GETCURSEL, 0, 0)),
                WindowText(Item(h, IDC_CITY)),
                std::to_string(SendMessageA(Item(h, IDC_MODE_B), BM_GETCHECK, 0, 0))};
        EXPECT_EQ(&dlg.m_codecBox, CWnd::FromHandlePermanent(Item(h, IDC_CODEC))) << "bound by DDX_Control";
        EXPECT_FALSE(
            testing_gui::CaptureWindow(h, "exchange_dialog").empty()); // kept for a person to look at
        // new values, typed where a person would type
        SetText(h, IDC_NAME, "");
        SetFocus(Item(h, IDC_NAME));
        testing_gui::TypeText("bob");
        // Typed keys pass through the message queue, so the name is complete only after some
        // pumping; without the wait, OK could read half of it.
        testing_gui::PumpUntil([&] { return WindowText(Item(h, IDC_NAME)) == "bob"; });
        // The blanks are part of the test: the exchange has to read 42 in spite of them.
        SetText(h, IDC_COUNT, " 42 ");
        SendMessageA(Item(h, IDC_ENABLED), BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(Item(h, IDC_CODEC), CB_SETCURSEL, 3, 0);
        SetText(h, IDC_CITY, "Bern");
        // BM_SETCHECK changes only the button it is sent to; a real click would also clear the
        // rest of the group. B is therefore cleared by hand, or both B and C would be checked.
        SendMessageA(Item(h, IDC_MODE_B), BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(Item(h, IDC_MODE_C), BM_SETCHECK, BST_CHECKED, 0);
        testing_gui::ClickCentre(Item(h, IDOK));
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    ASSERT_TRUE(watch.Fired());
    // in: the members went into the controls; the combo text selects the first entry it begins
    EXPECT_EQ((std::vector<std::string>{"alice", "7", "1", "2", "Berlin", "1"}), seen);
    // out
    EXPECT_STREQ("bob", dlg.m_name);
    EXPECT_EQ(42, dlg.m_count);
    EXPECT_EQ(0, dlg.m_enabled);
    EXPECT_EQ(3, dlg.m_codec);
    EXPECT_STREQ("Bern", dlg.m_city);
    EXPECT_EQ(2, dlg.m_mode);
    EXPECT_GT(dlg.m_kickIdle, 0) << "the modal loop sends WM_KICKIDLE when idle";
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    EXPECT_EQ(nullptr, dlg.m_codecBox.m_hWnd) << "the control let go with its window";
}

TEST(DialogTest, AFailedCheckKeepsTheDialogOpenUntilTheInputIsRight)
{
    // The inputs fail at different steps: 4x is no integer, so the exchange itself complains,
    // while 150 converts and is then stopped by the range check, whose message carries the limits
    // 1 and 99.
    struct Case
    {
        const char* count;
        const char* complaint;
    } cases[] = {{"150", "Please enter an integer between 1 and 99."}, {"4x", "Please enter an integer."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        CExchangeDlg dlg;
        std::string complaint;
        bool stayedOpen = false;
        HWND focusAfter = nullptr;
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            SetText(h, IDC_COUNT, c.count);
            // the message box comes up inside OnOK: read it and answer it
            testing_gui::WindowWatch box("#32770", [&](HWND m) {
                complaint = MessageText(m);
                testing_gui::PressKey(VK_RETURN);
            });
            testing_gui::ClickCentre(Item(h, IDOK));
            // Waits for the dialog to be in the foreground again, not just for the box to have
            // been seen: while the box is up it has the focus and the dialog cannot take the next
            // click.
            testing_gui::PumpUntil(
                [&] { return box.Fired() && IsWindowVisible(h) && GetForegroundWindow() == h; });
            stayedOpen = IsWindow(h) && IsWindowVisible(h);
            // GetFocus answers only for the calling thread's windows. The test asks that some
            // window has the focus, not which one.
            focusAfter = GetFocus();
            SetText(h, IDC_COUNT, "12");
            testing_gui::ClickCentre(Item(h, IDOK));
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(c.complaint, complaint);
        EXPECT_NE(nullptr, focusAfter);
        EXPECT_EQ(12, dlg.m_count);
    }
}

TEST(DialogTest, EscapeCancelsAndLeavesTheMembers)
{
    CExchangeDlg dlg;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // 55 lies within the allowed range, so a 7 afterwards shows that cancelling skipped the
        // exchange, not that a check refused the value.
        SetText(h, IDC_COUNT, "55");
        // Keystrokes go to the foreground window, so the dialog has to be there before Escape is
        // pressed.
        testing_gui::BringToFront(h);
        testing_gui::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(7, dlg.m_count);
}

TEST(DialogTest, ModelessDialogGetsItsKeyboardFromThePreTranslation)
{
    CDialog dlg;
    // Create returns at once and no modal loop runs, so the messages have to be pumped by the
    // test.
    ASSERT_TRUE(dlg.Create(IDD_MODELESS));
    dlg.ShowWindow(SW_SHOW);
    HWND first = dlg.GetDlgItem(IDC_FIRST)->m_hWnd, second = dlg.GetDlgItem(IDC_SECOND)->m_hWnd;
    testing_gui::ClickCentre(first);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return GetFocus() == first; }));
    testing_gui::PressKey(VK_TAB);
    // the framework's pump: without it Tab would go to the edit as a character
    const ULONGLONG deadline = GetTickCount64() + 5000;
    // AfxPumpMessage would block on an empty queue, so the loop first peeks without removing
    // anything and otherwise sleeps up to 10 ms for input. The deadline ends it after five seconds
    // if the focus never moves, and the check below then fails.
    while (GetFocus() != second && GetTickCount64() < deadline) {
        MSG peek;
        if (PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE))
            AfxPumpMessage();
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_EQ(second, GetFocus());
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

// --- property sheets

std::vector<std::string> g_pageLog;

// Logs name:event for each notification and then leaves the answer to the base class. The entry is
// written before the base runs, so a step that is refused shows up in the log too.
class CLogPage : public CPropertyPage
{
public:
    CLogPage(UINT id, const char* name) : CPropertyPage(id), m_name(name) {}
    std::string m_name;
    DWORD m_buttons = PSWIZB_BACK | PSWIZB_NEXT;

    BOOL OnSetActive() override
    {
        g_pageLog.push_back(m_name + ":set");
        // The buttons belong to the sheet, so each page sets them anew whenever it becomes active;
        // otherwise it would show those of the page before. A tabbed sheet has no such buttons and
        // is left alone.
        if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->IsWizard())
            sheet->SetWizardButtons(m_buttons);
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        g_pageLog.push_back(m_name + ":kill");
        return CPropertyPage::OnKillActive();
    }
    LRESULT OnWizardNext() override
    {
        g_pageLog.push_back(m_name + ":next");
        return CPropertyPage::OnWizardNext();
    }
    LRESULT OnWizardBack() override
    {
        g_pageLog.push_back(m_name + ":back");
        return CPropertyPage::OnWizardBack();
    }
    BOOL OnWizardFinish() override
    {
        g_pageLog.push_back(m_name + ":finish");
        return CPropertyPage::OnWizardFinish();
    }
    BOOL OnApply() override
    {
        g_pageLog.push_back(m_name + ":apply");
        return CPropertyPage::OnApply();
    }
};

// The exchange also runs when the page is left, which lets its check stop Next: 12345 has five
// characters and is refused, 1234 passes.
class CCodePage : public CLogPage
{
public:
    CCodePage() : CLogPage(IDD_PAGE_TWO, "2") {}
    CString m_code;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_PAGE_EDIT, m_code);
        DDV_MaxChars(pDX, m_code, 4);
    }
};

std::string JoinLog()
{
    std::string out;
    for (const auto& s : g_pageLog)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

TEST(DialogTest, WizardStepsForwardAndBackAndFinishes)
{
    // The log is a global that outlives a test; entries of an earlier sheet would spoil the
    // comparison.
    g_pageLog.clear();
    CLogPage one(IDD_PAGE_ONE, "1");
    CCodePage two;
    CLogPage three(IDD_PAGE_THREE, "3");
    one.m_buttons = PSWIZB_NEXT;
    three.m_buttons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet sheet("Wizard");
    // The sheet works with the page objects themselves, so they must outlive it; declared before
    // it, they are destroyed after it. The order of adding gives the indexes 0, 1 and 2.
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    sheet.AddPage(&three);
    sheet.SetWizardMode();

    std::vector<int> visited;
    CString typed;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // A click takes effect only once its messages are handled, so the index is waited for
        // before the next step relies on it.
        auto at = [&](int page) {
            return testing_gui::PumpUntil([&] { return sheet.GetActiveIndex() == page; });
        };
        auto press = [&](int button) { // the sheet's own buttons, clicked
            HWND b = GetDlgItem(h, button);
            // Right after a page change the button may still be disabled or hidden, and a click on
            // it would be lost.
            testing_gui::PumpUntil([&] { return IsWindowEnabled(b) && IsWindowVisible(b); });
            testing_gui::ClickCentre(b);
        };
        visited.push_back(sheet.GetActiveIndex());
        press(ID_WIZNEXT);
        EXPECT_TRUE(at(1)) << JoinLog();
        visited.push_back(sheet.GetActiveIndex());
        EXPECT_EQ(&two, sheet.GetActivePage());
        press(ID_WIZBACK);
        EXPECT_TRUE(at(0));
        visited.push_back(sheet.GetActiveIndex());
        press(ID_WIZNEXT);
        EXPECT_TRUE(at(1));
        // five characters fail the page's check: Next stays on the page
        SetWindowTextA(GetDlgItem(two.m_hWnd, IDC_PAGE_EDIT), "12345");
        testing_gui::WindowWatch box("#32770", [&](HWND) { testing_gui::PressKey(VK_RETURN); });
        press(ID_WIZNEXT);
        // The page does not change here, so there is no new index to wait for; the box giving the
        // foreground back is the signal. The index recorded next is still 1.
        testing_gui::PumpUntil([&] { return box.Fired() && GetForegroundWindow() == h; });
        visited.push_back(sheet.GetActiveIndex());
        SetWindowTextA(GetDlgItem(two.m_hWnd, IDC_PAGE_EDIT), "1234");
        EXPECT_FALSE(testing_gui::CaptureWindow(h, "wizard_page_two").empty());
        press(ID_WIZNEXT);
        EXPECT_TRUE(at(2));
        visited.push_back(sheet.GetActiveIndex());
        press(ID_WIZFINISH);
    });
    EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 2}), visited);
    EXPECT_STREQ("1234", two.m_code);
    // The refused attempt appears as 2:next,2:kill with no set after it; the retry with 1234 logs
    // both again and goes on to 3:set. Finish logs no kill for the last page.
    EXPECT_EQ("1:set,1:next,1:kill,2:set,2:back,2:kill,1:set,1:next,1:kill,2:set,2:next,2:kill,"
              "2:next,2:kill,3:set,3:finish",
              JoinLog());
    EXPECT_EQ(nullptr, sheet.m_hWnd);
    EXPECT_EQ(nullptr, two.m_hWnd);
}

TEST(DialogTest, TabbedSheetAppliesEveryVisitedPageOnOk)
{
    g_pageLog.clear();
    CLogPage one(IDD_PAGE_ONE, "1");
    CLogPage three(IDD_PAGE_THREE, "3");
    CPropertySheet sheet("Options");
    sheet.AddPage(&one);
    sheet.AddPage(&three);
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        // Index 1 is the page named 3. A property sheet creates a page when it is first shown and
        // applies only created pages, so without this visit 3:apply would be missing.
        EXPECT_TRUE(sheet.SetActivePage(1));
        testing_gui::PumpUntil([&] { return sheet.GetActiveIndex() == 1; });
        testing_gui::ClickCentre(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(IDOK, sheet.DoModal());
    // Looks for single entries instead of comparing the whole log, so the order of the
    // notifications is left open here.
    EXPECT_NE(std::string::npos, JoinLog().find("1:apply"));
    EXPECT_NE(std::string::npos, JoinLog().find("3:apply"));
}

} // namespace
