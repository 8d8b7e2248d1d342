// The link edit: what counts as a link and where links end, as tables; the
// click rules driven with the real pointer (press and release on the same
// link opens it once through the outside-link helper's test opener; another
// link, a drag or the space below the text opens nothing); a capture with
// part of a link selected.
#include "controls/HyperEdit.h"
#include "foundation/ExternalLink.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_opened;
bool RecordLink(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}

TEST(HyperEditRulesTest, WhatIsALinkAndWhereItEnds)
{
    struct TWord
    {
        const char* word;
        bool link;
    };
    const TWord words[] = {
        {"www.abc", true},     {"www.ab", false},       {"WWW.ABC", true},
        {"HTTP://x", true},    {"https://", true},      {"ftp://files", true},
        {"callto:anna", true}, {"mailto:a@b.c", true},  {"http:/x", false},
        {"", false},           {" www.abcdef", false},  {"xwww.abcdef", false},
        {"web.site", false},   {"file:///c:/x", false}, {"javascript:alert", false},
    };
    for (const TWord& w : words)
        EXPECT_EQ(w.link, hyperedit::IsLinkWord(w.word)) << '"' << w.word << '"';

    using R = hyperedit::TRange;
    struct TScan
    {
        const char* text;
        int first, last;
        std::vector<R> ranges;
    };
    const TScan scans[] = {
        {"see www.example.com, now", 0, 24, {R{4, 16}}}, // the comma belongs to the link
        {"a\thttp://x\r\nmailto:b@c", 0, 22, {R{2, 8}, R{12, 10}}},
        {"go http://x.org", 0, 10, {}}, // runs past the last visible position
        {"http://a http://b", 9, 17, {R{9, 8}}},
        {"", 0, 0, {}},
    };
    for (const TScan& s : scans)
        EXPECT_EQ(s.ranges, hyperedit::ScanLinks(s.text, s.first, s.last, &hyperedit::IsLinkWord)) << s.text;
}

class HyperEditTest : public ::testing::Test
{
protected:
    static constexpr const char* kText =
        "see www.example.com, or https://example.org/x now\r\nwrite mailto:a@example.com";

    void SetUp() override
    {
        SetExternalLinkOpener(&RecordLink);
        g_opened.clear();
        ASSERT_TRUE(host.CreateEx(
            0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)), "Chat",
            WS_POPUP | WS_VISIBLE, 180, 180, 360, 140, nullptr, nullptr));
        HWND edit =
            ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_NOHIDESEL | ES_AUTOVSCROLL, 10, 10,
                              340, 120, host.m_hWnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
        ::SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        ASSERT_TRUE(ctrl.SubclassWindow(edit));
        ctrl.SetWindowText(kText);
        // the first click on an inactive window would only activate it
        testing_gui::BringToFront(host.m_hWnd);
        ::SetCursorPos(5, 5);
        ctrl.UpdateWindow();
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        host.DestroyWindow();
        SetExternalLinkOpener(nullptr);
        CWnd::DeleteTempMaps();
    }
    // A point in the middle of the character at the first occurrence of what, plus offset characters.
    POINT At(const char* what, int offset = 0)
    {
        const int index = static_cast<int>(std::string(kText).find(what)) + offset;
        const LRESULT pos = ctrl.SendMessage(EM_POSFROMCHAR, static_cast<WPARAM>(index));
        return POINT{static_cast<short>(LOWORD(pos)) + 2, static_cast<short>(HIWORD(pos)) + 6};
    }
    CWnd host;
    CHyperEdit ctrl;
};

TEST_F(HyperEditTest, ALinkOpensOnlyWhenPressedAndReleasedOnItWithoutASelection)
{
    ASSERT_EQ(3u, ctrl.GetLinkRanges().size());
    struct TClick
    {
        const char* name;
        POINT press, release;
        std::vector<std::string> opened;
    };
    POINT below = At("mailto:", 3);
    below.y += 40;
    const TClick clicks[] = {
        {"same link", At("www.", 9), At("www.", 9), {"http://www.example.com,"}},
        {"another link", At("www.", 2), At("https:", 3), {}},
        {"the second link", At("https:", 1), At("https:", 1), {"https://example.org/x"}},
        {"plain words", At("see"), At("now"), {}},
        {"below the last line", below, below, {}},
        {"a mail link", At("mailto:", 8), At("mailto:", 8), {"mailto:a@example.com"}},
    };
    for (const TClick& c : clicks) {
        SCOPED_TRACE(c.name);
        g_opened.clear();
        ctrl.SendMessage(EM_SETSEL, 0, 0);
        testing_gui::LeftButton(ctrl.m_hWnd, c.press, true);
        testing_gui::LeftButton(ctrl.m_hWnd, c.release, false);
        testing_gui::PumpUntil([&] { return !c.opened.empty() && g_opened == c.opened; },
                               c.opened.empty() ? 100 : 2000);
        EXPECT_EQ(c.opened, g_opened);
    }

    // dragging over a link selects it and opens nothing
    g_opened.clear();
    testing_gui::LeftButton(ctrl.m_hWnd, At("www."), true);
    testing_gui::MoveMouse(ctrl.m_hWnd, At("www.", 8));
    testing_gui::LeftButton(ctrl.m_hWnd, At("www.", 8), false);
    testing_gui::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(g_opened.empty());
    DWORD start = 0, end = 0;
    ctrl.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_LT(start, end);

    // hovering a link and then the space below the text
    testing_gui::MoveMouse(ctrl.m_hWnd, At("https:", 4));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ctrl.GetHoveredLink() == "https://example.org/x"; }));
    testing_gui::MoveMouse(ctrl.m_hWnd, below);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ctrl.GetHoveredLink().IsEmpty(); }));
    ::SetCursorPos(5, 5);
}

TEST_F(HyperEditTest, APartlySelectedLinkMatchesItsReference)
{
    const int index = static_cast<int>(std::string(kText).find("example.org"));
    ctrl.SendMessage(EM_SETSEL, static_cast<WPARAM>(index), static_cast<LPARAM>(index + 7));
    ctrl.SetLinkHoverColors(RGB(0, 0, 255), RGB(200, 0, 0));
    ctrl.Invalidate();
    ctrl.UpdateWindow();
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(host.m_hWnd, "hyper_edit");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/hyper_edit.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace
