// The formatted static control on a real dialog-like parent: a sample of its
// markup captured against a reference, links found where they were painted,
// the hover timer and hand cursor on a clock of the test's own, a real click
// opening a link through the outside-link check, "APP:" commands, and
// colours reset by a new text; outside text escaped for it painted exactly as
// the plain text.
#include "controls/XHtmlStatic.h"
#include "controls/MeasuredText.h"
#include "controls/XHtmlMarkup.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ExternalLink.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the formatted static control inside a real popup window and checks what it paints, where
// its links lie and what they open. A plain STATIC is created and then subclassed, as a dialog
// would do it. Texts are set and the queue pumped before anything is read, since the link
// rectangles come from painting. Opened links end in a list instead of a browser, own commands
// arrive as messages counted by the parent, and the hover timer moves only when a test advances
// the fake clock. The escaping test compares pixels with the same text drawn directly.
std::vector<std::string> g_opened;
// Stands in for the real opener, so no browser starts. Returning true lets GotoURL report success
// for a link that passed the check.
bool RecordOpen(const char* link, int)
{
    g_opened.push_back(link);
    return true;
}

// The tests rely on the order of the two anchors: link 0 is the web address, link 1 the "APP:"
// command.
const char kSample[] =
    "<B>Bold</B>, <I>italic</I>, <U>underline</U>, <STRIKE>struck</STRIKE>, <BIG>big</BIG> and "
    "<SMALL>small</SMALL>; H<SUB>2</SUB>O and x<SUP>2</SUP>.<BR>"
    "<FONT COLOR=\"DarkRed\" BGCOLOR=\"#FFFF80\">coloured</FONT> <FONT COLOR=\"0,128,0\" "
    "SIZE=\"4\">larger</FONT> "
    "<CODE>code()</CODE> &lt;B&gt; stays text &amp; &copy; &euro;<HR SIZE=2>"
    "A <A HREF=\"http://www.example.com/\">web link</A> and an <A HREF=\"APP:Dial\">own command</A>.";

// The pixels of a size x size 32-bit bitmap, top row first.
std::vector<DWORD> Pixels(HDC dc, HBITMAP bitmap, SIZE size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    // A negative height asks for a top-down bitmap; a positive one would deliver the bottom row
    // first.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel fills one DWORD and rows need no padding, so width times height is the
    // exact size.
    std::vector<DWORD> bits(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.cy), bits.data(), &info, DIB_RGB_COLORS);
    return bits;
}

// What the window shows, or (with plain set) that text drawn on its own in the
// control's colours and font, from the top left corner.
std::vector<DWORD> ClientPixels(HWND window, const char* plain = nullptr)
{
    RECT client{};
    ::GetClientRect(window, &client);
    const SIZE size{client.right, client.bottom};
    const HDC screen = ::GetDC(window);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    const HGDIOBJ oldBitmap = ::SelectObject(memory, bitmap);
    if (plain == nullptr) {
        ::BitBlt(memory, 0, 0, size.cx, size.cy, screen, 0, 0, SRCCOPY);
    } else {
        ::SetBkColor(memory, ::GetSysColor(COLOR_BTNFACE));
        ::ExtTextOutA(memory, 0, 0, ETO_OPAQUE, &client, "", 0, nullptr);
        LOGFONTA lf{};
        ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(window, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        // The plain text is drawn at normal weight whatever the control's font says, to match the
        // control's text outside bold tags.
        lf.lfWeight = FW_NORMAL;
        const HFONT font = ::CreateFontIndirectA(&lf);
        const HGDIOBJ oldFont = ::SelectObject(memory, font);
        ::SetBkMode(memory, OPAQUE);
        ::SetTextColor(memory, ::GetSysColor(COLOR_WINDOWTEXT));
        DrawMeasuredText(memory, 0, 0, plain);
        ::SelectObject(memory, oldFont);
        ::DeleteObject(font);
    }
    ::SelectObject(memory, oldBitmap);
    // GetDIBits requires that the bitmap is not selected into a device context, so this must
    // follow the restoring of the old bitmap.
    std::vector<DWORD> pixels = Pixels(memory, bitmap, size);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, screen);
    return pixels;
}

class CParent : public CWnd
{
public:
    UINT dialled = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The message the tests register for the "dial" command; it is counted and then still
        // handled as usual.
        if (message == WM_APP + 7)
            ++dialled;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class XHtmlStaticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_opened.clear();
        SetExternalLinkOpener(&RecordOpen);
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Parent",
                                    WS_POPUP | WS_VISIBLE, 60, 60, 340, 150, nullptr, nullptr));
        ::SetCursorPos(2, 2);
        const HWND raw =
            ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 5, 5, 330, 140, parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr, nullptr);
        ::SendMessageA(raw, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), 0);
        ASSERT_TRUE(html.SubclassWindow(raw));
    }
    void TearDown() override
    {
        // Destroying the parent takes the subclassed child with it while the C++ objects of both
        // still exist to handle their last messages.
        parent.DestroyWindow();
        SetExternalLinkOpener(nullptr);
        CWnd::DeleteTempMaps();
    }
    CPoint LinkCentre(size_t i) { return html.GetLinkRects().at(i).CenterPoint(); }
    // Declared first and therefore destroyed last, so the clock outlives both windows.
    CFakeUiTimers clock;
    CParent parent;
    CXHTMLStatic html;
};

TEST_F(XHtmlStaticTest, SampleLooksAsTheReferenceAndItsLinksLieWherePainted)
{
    // The control was created without SS_NOTIFY, so subclassing must have added it. A static
    // without it is transparent to hit testing and its clicks would go to the parent.
    EXPECT_NE(0, html.GetStyle() & SS_NOTIFY);
    html.SetText(kSample);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(parent.m_hWnd, "xhtml_static");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/xhtml_static.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    ASSERT_EQ(2u, html.GetLinkRects().size());
    // Targets keep the quotes of the markup; they are gone by the time a link reaches the opener.
    EXPECT_EQ("\"http://www.example.com/\"", html.GetLinkTargets()[0]);
    EXPECT_EQ("\"APP:Dial\"", html.GetLinkTargets()[1]);
    // Both links stand on the last line of the sample, so the first must end before the second
    // begins.
    EXPECT_LT(html.GetLinkRects()[0].right, html.GetLinkRects()[1].left);
    EXPECT_TRUE(clock.IsSet(html.m_hWnd, CXHTMLStatic::kHoverTimer));
    EXPECT_EQ(CXHTMLStatic::kHoverMs, clock.Period(html.m_hWnd, CXHTMLStatic::kHoverTimer));
}

TEST_F(XHtmlStaticTest, HoverAndARealClickOpenTheLinkThroughTheCheck)
{
    html.SetText(kSample);
    testing_gui::PumpPending();
    ASSERT_EQ(2u, html.GetLinkRects().size());
    // SetUp parked the cursor at 2,2 on the screen, outside the parent at 60,60, so the first tick
    // finds no link.
    clock.Advance(CXHTMLStatic::kHoverMs);
    EXPECT_FALSE(html.IsOverLink());

    testing_gui::MoveMouse(html.m_hWnd, LinkCentre(0));
    // Hovering is noticed on a timer tick, not on the mouse move itself, so the clock has to pass
    // one period after each move.
    clock.Advance(CXHTMLStatic::kHoverMs);
    EXPECT_TRUE(html.IsOverLink());
    testing_gui::Click(html.m_hWnd, LinkCentre(0));
    ASSERT_TRUE(testing_gui::PumpUntil([] { return !g_opened.empty(); }, 3000));
    EXPECT_EQ((std::vector<std::string>{"http://www.example.com/"}), g_opened);

    // off the link: the flag clears; a click on plain text opens nothing
    testing_gui::MoveMouse(html.m_hWnd, CPoint(2, 2));
    clock.Advance(CXHTMLStatic::kHoverMs);
    EXPECT_FALSE(html.IsOverLink());
    testing_gui::Click(html.m_hWnd, CPoint(2, 2));
    testing_gui::PumpPending();
    EXPECT_EQ(1u, g_opened.size());
}

TEST_F(XHtmlStaticTest, OwnCommandsAndRefusedTargets)
{
    EXPECT_FALSE(html.GotoURL("APP:Dial", SW_SHOW)) << "nothing registered";
    html.AddAppCommand(parent.m_hWnd, WM_APP + 7, 3, "dial");
    // Quoted or bare, and in either case, the target must reach the command registered as "dial".
    EXPECT_TRUE(html.GotoURL("\"APP:Dial\"", SW_SHOW));
    EXPECT_TRUE(html.GotoURL("app:DIAL", SW_SHOW));
    // Both messages are counted without pumping the queue, so they must be delivered before
    // GotoURL returns.
    EXPECT_EQ(2u, parent.dialled);
    EXPECT_FALSE(html.GotoURL("APP:Other", SW_SHOW));

    // The last target shows that an http scheme alone is not enough: the spaces and "&" after the
    // address get it refused.
    for (const char* target : {"C:\\Windows\\notepad.exe", "\"notepad.exe\"", "\\\\server\\share\\x.exe",
                               "file:///C:/x.exe", "http://x.example/ & calc"})
        EXPECT_FALSE(html.GotoURL(target, SW_SHOW)) << target;
    EXPECT_TRUE(g_opened.empty());
    EXPECT_TRUE(html.GotoURL("\"mailto:help@example.com\"", SW_SHOW));
    EXPECT_EQ((std::vector<std::string>{"mailto:help@example.com"}), g_opened);
}

TEST_F(XHtmlStaticTest, ANewTextResetsColoursAndLinks)
{
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), html.SetTextColor("Red"));
    // The setters return the colour they replace, which is how the test reads the state: this call
    // reports the red set by name just before.
    EXPECT_EQ(RGB(255, 0, 0), html.SetTextColor(RGB(1, 2, 3)));
    html.SetBackgroundColor("#102030");
    html.SetText(kSample);
    testing_gui::PumpPending();
    EXPECT_FALSE(html.GetLinkRects().empty());
    // The colour set last was 1,2,3, so getting the system colour back proves that SetText reset
    // it.
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), html.SetTextColor(RGB(0, 0, 0)));
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), html.SetBackgroundColor(RGB(0, 0, 0)));
    // The unbroken run of letters has no place to wrap, which the layout must survive.
    html.SetText(
        "no links, and a word longer than the control: "
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    testing_gui::PumpPending();
    EXPECT_TRUE(html.GetLinkRects().empty());
}

// A contact's name in a dialog's sentence: escaped for the control, its
// apostrophe and angle brackets show as typed, not as entities or a tag.
TEST_F(XHtmlStaticTest, EscapedOutsideTextPaintsAsThePlainText)
{
    const char kShown[] = "Contact 'O'Brien <b>' cannot be found.";
    html.SetText(EscapeXHtmlText(kShown).c_str());
    testing_gui::PumpPending();
    const std::vector<DWORD> painted = ClientPixels(html.m_hWnd);
    const std::vector<DWORD> plain = ClientPixels(html.m_hWnd, kShown);
    // The loop below indexes both vectors by the size of one, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(plain.size(), painted.size());
    // The top byte of a 32-bit GDI pixel carries no colour and may differ between the two
    // drawings, so only the lower 24 bits are compared.
    size_t differing = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        differing += (plain[i] & 0xFFFFFF) != (painted[i] & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(0u, differing);
    // Without a text that must differ, two blank bitmaps would pass the check above as well.
    EXPECT_NE(plain, ClientPixels(html.m_hWnd, "Contact 'O&#39;Brien <b>' cannot be found."))
        << "the comparison tells the texts apart";
}

} // namespace
