// The control wrappers over real controls of comctl32 version 6 (the test
// program carries the manifest): each call reaches the control and reads back.
#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/ImageList.h"
#include "framework/Wnd.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each test a visible popup to hold its controls. The controls are locals of the test body,
// so they are destroyed before m_parent, which lives as long as the fixture.
class CommonCtrlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A class background may be a system colour index plus one in place of a brush handle. A
        // failed assertion here keeps the test body from running without a parent.
        ASSERT_TRUE(
            m_parent.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)),
                              "Controls", WS_POPUP | WS_VISIBLE, 40, 40, 500, 400, nullptr, nullptr));
    }
    // Lookups such as GetParent may leave temporary objects that wait for the message loop's idle
    // time; the tests run no such loop, so they are freed here.
    void TearDown() override { CWnd::DeleteTempMaps(); }
    CRect Slot()
    {
        // Each slot is 25 pixels high with a gap of 5: slot 0 spans 10 to 35, slot 1 spans 40 to
        // 65.
        CRect r(10, 10 + 30 * m_slot, 300, 35 + 30 * m_slot);
        ++m_slot;
        return r;
    }
    CWnd m_parent;
    int m_slot = 0;
};

TEST_F(CommonCtrlsTest, VersionSixControlsThroughTheManifest)
{
    CButton button;
    ASSERT_TRUE(button.Create("Ideal", WS_VISIBLE | BS_PUSHBUTTON, Slot(), &m_parent, 1));
    SIZE ideal{};
    // Only the version 6 button answers this message; an older one returns 0 and leaves the size
    // at zero.
    EXPECT_TRUE(button.SendMessage(BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
}

TEST_F(CommonCtrlsTest, ListsComboBoxesAndEdits)
{
    // The value needs more than 32 bits: cut to a DWORD it would come back as 0x56789ABC and fail
    // the comparison in a 64-bit build.
    const DWORD_PTR wide = static_cast<DWORD_PTR>(0x123456789ABCull); // item data is pointer-wide

    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(10, 10, 300, 120), &m_parent, 2));
    EXPECT_EQ(0, list.InsertColumn(0, "Name", LVCFMT_LEFT, 100));
    EXPECT_EQ(1, list.InsertColumn(1, "Number", LVCFMT_LEFT, 100));
    EXPECT_EQ(2, list.GetHeaderCtrl()->GetItemCount());
    EXPECT_EQ(0, list.InsertItem(0, "alice"));
    const std::string longText(700, 'n'); // longer than one read of the text
    EXPECT_TRUE(list.SetItemText(0, 1, longText.c_str()));
    EXPECT_EQ(longText, std::string(list.GetItemText(0, 1)));
    EXPECT_STREQ("alice", list.GetItemText(0, 0));
    EXPECT_TRUE(list.SetItemData(0, wide));
    EXPECT_EQ(wide, list.GetItemData(0));
    EXPECT_TRUE(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    // The search begins after the given index, so -1 is needed for item 0 itself to be found.
    EXPECT_EQ(0, list.GetNextItem(-1, LVNI_SELECTED));
    EXPECT_EQ(1u, list.GetSelectedCount());

    CComboBox combo;
    // Without CBS_SORT the strings stay in the order they were added, which is why G.729 is
    // expected at index 1.
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 130, 200, 230), &m_parent, 3));
    combo.AddString("G.711");
    combo.AddString("G.729");
    EXPECT_EQ(1, combo.FindStringExact(-1, "g.729")) << "without regard to case, as the control compares";
    combo.SetItemData(1, wide);
    EXPECT_EQ(wide, combo.GetItemData(1));
    CString text;
    combo.GetLBText(1, text);
    EXPECT_STREQ("G.729", text);
    // The string still holds G.729 from the call before, so an empty result proves that a failed
    // read clears it.
    combo.GetLBText(5, text);
    EXPECT_STREQ("", text) << "no such item: empty";

    CListBox box;
    ASSERT_TRUE(box.Create(WS_VISIBLE | LBS_NOTIFY, CRect(210, 130, 300, 200), &m_parent, 4));
    box.AddString("one");
    box.AddString("two");
    box.GetText(1, text);
    EXPECT_STREQ("two", text);

    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_MULTILINE, CRect(10, 240, 300, 300), &m_parent, 5));
    edit.SetWindowText("first\r\nsecond");
    // EM_GETLINE writes no terminator of its own; the zeroed buffer makes sure the six characters
    // end in one.
    char line[32] = {};
    EXPECT_EQ(6, edit.GetLine(1, line, sizeof line));
    EXPECT_STREQ("second", line);
    // Characters 0 to 5 are "first". Replacing them with the three of "1st" leaves the caret
    // behind the new text, hence a start of 3.
    edit.SetSel(0, 5);
    edit.ReplaceSel("1st");
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(3, start);
    EXPECT_EQ("1st\r\nsecond", testing_gui::WindowText(edit));
}

TEST_F(CommonCtrlsTest, RangesPositionsAndTexts)
{
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_HORZ, Slot(), &m_parent, 10));
    slider.SetRange(0, 100);
    slider.SetPos(40);
    EXPECT_EQ(40, slider.GetPos());
    EXPECT_EQ(100, slider.GetRangeMax());

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, Slot(), &m_parent, 11));
    progress.SetRange32(0, 200);
    // SetPos returns the previous position, here 0. The range must be widened first: the default
    // maximum of 100 would clamp 150.
    EXPECT_EQ(0, progress.SetPos(150));
    EXPECT_EQ(150, progress.GetPos());
    int low = -1, high = -1;
    progress.GetRange(low, high);
    EXPECT_EQ(200, high);

    CStatusBarCtrl status;
    ASSERT_TRUE(status.Create(WS_VISIBLE, CRect(0, 0, 0, 0), &m_parent, 12));
    // Each entry is the right edge of a part, not its width; -1 runs the last part to the window's
    // border. Part 0 ends at 100, and part 1 takes the rest and the text.
    int parts[] = {100, -1};
    ASSERT_TRUE(status.SetParts(2, parts));
    ASSERT_TRUE(status.SetText("Ready", 1, 0));
    EXPECT_STREQ("Ready", status.GetText(1));

    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(10, 100, 300, 160), &m_parent, 13));
    tabs.InsertItem(0, "General");
    tabs.InsertItem(1, "Advanced");
    tabs.SetCurSel(1);
    EXPECT_EQ(1, tabs.GetCurSel());
    EXPECT_EQ(2, tabs.GetItemCount());

    CHotKeyCtrl hotKey;
    ASSERT_TRUE(hotKey.Create(WS_VISIBLE, CRect(10, 170, 200, 195), &m_parent, 14));
    hotKey.SetHotKey('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
    WORD key = 0, modifiers = 0;
    hotKey.GetHotKey(key, modifiers);
    EXPECT_EQ('K', key);
    EXPECT_EQ(HOTKEYF_CONTROL | HOTKEYF_ALT, modifiers);

    CDateTimeCtrl date;
    ASSERT_TRUE(date.Create(WS_VISIBLE | DTS_SHORTDATEFORMAT, CRect(10, 200, 200, 225), &m_parent, 15));
    // 29 February exists only in a leap year, so the date reads back right only if year, month and
    // day arrive together.
    const CTime leap(2024, 2, 29, 10, 30, 0);
    ASSERT_TRUE(date.SetTime(&leap));
    CTime read;
    ASSERT_EQ(static_cast<DWORD>(GDT_VALID), date.GetTime(read));
    EXPECT_EQ(2024, read.GetYear());
    EXPECT_EQ(2, read.GetMonth());
    EXPECT_EQ(29, read.GetDay());

    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES, CRect(310, 10, 490, 200), &m_parent, 16));
    HTREEITEM root = tree.InsertItem("Contacts");
    HTREEITEM child = tree.InsertItem("alice", root);
    EXPECT_EQ(root, tree.GetParentItem(child));
    EXPECT_STREQ("alice", tree.GetItemText(child));
    EXPECT_TRUE(tree.SetItemData(child, 77));
    EXPECT_EQ(77u, tree.GetItemData(child));
}

TEST_F(CommonCtrlsTest, ToolTipsImageListsAndAnimation)
{
    CButton button;
    ASSERT_TRUE(button.Create("Tool", WS_VISIBLE | BS_PUSHBUTTON, Slot(), &m_parent, 20));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&m_parent, TTS_ALWAYSTIP));
    EXPECT_TRUE(tip.AddTool(&button, "Press me"));
    // This tool is a rectangle of the parent with id 7, not a whole window. The callback value
    // stores no text: the control asks for it when the tip is shown.
    EXPECT_TRUE(tip.AddTool(&m_parent, LPSTR_TEXTCALLBACKA, CRect(0, 0, 20, 20), 7));
    EXPECT_EQ(2, tip.GetToolCount());
    TTTOOLINFOA info;
    char text[64] = {};
    // The control copies the tool's text through this pointer, so it must point to a buffer before
    // the call.
    info.lpszText = text;
    ASSERT_TRUE(tip.GetToolInfo(info, &button));
    tip.DelTool(&button);
    EXPECT_EQ(1, tip.GetToolCount());

    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4));
    EXPECT_EQ(0, images.Add(LoadIcon(nullptr, IDI_APPLICATION)));
    EXPECT_EQ(1, images.GetImageCount());
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, Slot(), &m_parent, 21));
    EXPECT_EQ(nullptr, list.SetImageList(&images, LVSIL_SMALL));
    // Compares the handles, since the object returned need not be the one that was set.
    EXPECT_EQ(images.m_hImageList, list.GetImageList(LVSIL_SMALL)->m_hImageList);
    // A list view without LVS_SHAREIMAGELISTS destroys its image lists along with itself. The list
    // goes before images, being the later local, so the handle is taken out while images still
    // holds it.
    list.SetImageList(nullptr, LVSIL_SMALL);

    CAnimateCtrl animation;
    ASSERT_TRUE(animation.Create(WS_VISIBLE | ACS_CENTER, Slot(), &m_parent, 22));
    EXPECT_FALSE(animation.Open("no-such-clip.avi"));
}

} // namespace
