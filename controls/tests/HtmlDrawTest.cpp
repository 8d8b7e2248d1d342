// The HTML-subset renderer on a real device context: samples of its tags,
// colours, sizes, links and wrapping drawn in a window and compared with a
// reference capture; links found under a point after drawing and opened only
// through the outside-link check; vertical alignment and measuring; the ink
// of every part drawn where the layout measured it.
#include "controls/HtmlDraw.h"
#include "foundation/ExternalLink.h"
#include "framework/Wnd.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Filled by RecordOpen and emptied in SetUp, so each test starts with no recorded links.
std::vector<std::string> g_opened;
// Stands in for the real opener: it notes the link and reports success without starting anything,
// so a refusal seen by a test must come from the code that runs before it.
bool RecordOpen(const char* link, int)
{
    g_opened.push_back(link);
    return true;
}

// The tests address these by position: 1 is the sample with the sizes, 2 the one with the two
// links. Reordering or rewording them also changes the reference picture.
const char* const kSamples[] = {
    "Plain, <B>bold</B>, <I>italic</I>, <U>underlined</U> and <B><I>both</I></B>.",
    "<FONT COLOR=\"#C00000\">Red</FONT>, <FONT COLOR=\"#008000\" SIZE=18>big green</FONT> and "
    "<FONT SIZE=9>small</FONT> text.",
    "A <A HREF=\"http://www.example.com/help\">link</A> and a bare address http://example.org/x in a "
    "sentence long enough to wrap onto the next line.",
    "Line one<BR>Line two<BR><B>Line three</B> with averyveryveryveryveryveryverylongwordthatcannotfit.",
    "Unknown <P> tags and </B> stray closers stay as text; &lt;B&gt; &amp; &quot;x&quot; show as written, "
    "&nbsp; stays.",
};

// All drawing happens in OnPaint, and the tests then read the drawers and rectangles it leaves
// behind, so these members say nothing until the window has been painted once.
class CSampleWnd : public CWnd
{
public:
    // One drawer for each sample, because a drawer keeps only the parts of its latest drawing and
    // the tests look at every sample afterwards.
    std::vector<CHtmlDraw> drawers = std::vector<CHtmlDraw>(std::size(kSamples));
    // Runs parallel to drawers: rects[i] is the rectangle that sample i was given.
    std::vector<CRect> rects;
    CHtmlDraw single;

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, RGB(255, 255, 255));
        ::SelectObject(dc.m_hDC, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(dc.m_hDC, RGB(0, 0, 0));
        // Every paint adds the rectangles again; without this the list would grow by five each
        // time.
        rects.clear();
        // Samples start 62 pixels apart, at 4, 66, 128, 190 and 252, which puts the one-line
        // sample at 314 to 330, still inside the window made by Show.
        int top = 4;
        for (size_t i = 0; i < std::size(kSamples); ++i) {
            CRect r(6, top, 266, top + 60);
            // A grey column one pixel wide just left of the rectangle shows in the capture where
            // the text may begin.
            dc.FillSolidRect(CRect(r.left - 1, r.top, r.left, r.bottom), RGB(200, 200, 200));
            // DrawHtml can write to the rectangle it gets, as the alignment test relies on, so it
            // works on a copy and r stays as the limit to compare with.
            CRect drawn = r;
            drawers[i].DrawHtml(&dc, kSamples[i], drawn, 0);
            rects.push_back(r);
            top += 62;
        }
        // one line: the part that overflows ends in an ellipsis
        CRect line(6, top, 200, top + 16);
        single.DrawHtml(&dc, "One line only: <B>a bold part much too long for it</B> and more<BR>second",
                        line, DT_SINGLELINE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSampleWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

class HtmlDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_opened.clear();
        // This setting outlives the fixture object, which is why TearDown puts nullptr back.
        SetExternalLinkOpener(&RecordOpen);
    }
    void TearDown() override
    {
        SetExternalLinkOpener(nullptr);
        // Only tests that call Show have a window; the measuring tests get here without one.
        if (wnd.m_hWnd != nullptr)
            wnd.DestroyWindow();
        CWnd::DeleteTempMaps();
    }
    void Show()
    {
        ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW)), "Samples",
                                 WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 274, 340, nullptr, nullptr));
        // Sends the pending WM_PAINT at once, so the parts and rectangles are filled before a test
        // reads them.
        wnd.UpdateWindow();
        testing_gui::PumpPending();
    }
    // Matches the whole text of a part and returns the first hit, so a word that wrapping has
    // split is not found. The pointer leads into the drawer's own list and should not be kept
    // across another drawing.
    const THtmlPart* FindPart(size_t sample, const std::string& text)
    {
        for (const THtmlPart& p : wnd.drawers[sample].GetParts())
            if (p.text == text)
                return &p;
        return nullptr;
    }
    CSampleWnd wnd;
};

TEST_F(HtmlDrawTest, SamplesLookAsTheReference)
{
    Show();
    const std::string capture = testing_gui::CaptureClient(wnd.m_hWnd, "html_draw");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "controls/tests/references/html_draw.png", 3.0);
    // Checked before the pixel count, so that a comparison that never took place is not taken for
    // a perfect match.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // the long word is cut between characters and nothing leaves the rectangle
    for (size_t i = 0; i < std::size(kSamples); ++i)
        for (const THtmlPart& p : wnd.drawers[i].GetParts())
            if (p.visible && !p.text.empty()) {
                EXPECT_GE(p.rect.left, wnd.rects[i].left) << p.text;
                // The right side has 8 pixels of slack, 274 for a rectangle ending at 266, since
                // the layout makes an italic part's rectangle wider than its text.
                EXPECT_LE(p.rect.right, wnd.rects[i].right + 8) << p.text;
            }
    const std::vector<THtmlPart>& line = wnd.single.GetParts();
    // The four parts are the plain start, the bold run, " and more" and, after the line break,
    // "second". The bold run uses up the line, so both later parts must be hidden.
    ASSERT_EQ(4u, line.size());
    EXPECT_EQ(200, line[1].rect.right) << "cut at the edge";
    EXPECT_FALSE(line[2].visible);
    EXPECT_FALSE(line[3].visible);
    const THtmlPart* big = FindPart(1, "big green");
    const THtmlPart* small = FindPart(1, "small");
    ASSERT_TRUE(big && small);
    EXPECT_GT(big->rect.Height(), small->rect.Height());
}

TEST_F(HtmlDrawTest, LinksAreFoundWhereDrawnAndOpenOnlyThroughTheCheck)
{
    Show();
    CHtmlDraw& links = wnd.drawers[2];
    const THtmlPart* anchor = FindPart(2, "link");
    ASSERT_NE(nullptr, anchor);
    CString target;
    // With a target argument the result says whether a link was hit; the form without it returns
    // an index, where 0 is a hit and -1 a miss.
    ASSERT_TRUE(links.FindLinkAt(anchor->rect.CenterPoint(), &target));
    // The target comes back as the markup has it, quotes included; they are gone by the time the
    // opener receives it.
    EXPECT_STREQ("\"http://www.example.com/help\"", target);
    EXPECT_EQ(0, links.FindLinkAt(anchor->rect.CenterPoint()));
    EXPECT_TRUE(links.HitTestLink(anchor->rect.CenterPoint(), true));
    const THtmlPart* bare = FindPart(2, "http://example.org/x");
    ASSERT_NE(nullptr, bare);
    // The index counts links, not parts: the bare address is the second link although plain text
    // stands between the two.
    EXPECT_EQ(1, links.FindLinkAt(bare->rect.CenterPoint()));
    EXPECT_TRUE(links.HitTestLink(bare->rect.CenterPoint(), true));
    // Exactly two entries, in order, show that HitTestLink opened each link once and that the
    // FindLinkAt calls opened nothing.
    EXPECT_EQ((std::vector<std::string>{"http://www.example.com/help", "http://example.org/x"}), g_opened);
    // plain text and points outside the drawn rectangle are no links
    EXPECT_FALSE(links.HitTestLink(CPoint(wnd.rects[2].left + 2, wnd.rects[2].top + 2), true));
    EXPECT_EQ(-1, links.FindLinkAt(CPoint(500, 500)));
    EXPECT_TRUE(links.OpenLinkByIndex(1));
    // The sample has links 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(links.OpenLinkByIndex(2));

    // a text from another user cannot start a program or open a file
    g_opened.clear();
    for (const char* target : {"C:\\Windows\\system32\\calc.exe", "\"file:///C:/x.exe\"",
                               "\\\\host\\share\\x.exe", "javascript:alert(1)", "cmd.exe /c x"})
        EXPECT_FALSE(CHtmlDraw::OpenLink(target)) << target;
    // The return values alone would not show that the opener was left uncalled; the empty list
    // does.
    EXPECT_TRUE(g_opened.empty());
    EXPECT_TRUE(CHtmlDraw::OpenLink("mailto:help@example.com"));
}

TEST_F(HtmlDrawTest, MeasuringAndAlignmentPlaceTheTextWithoutDisturbingTheLastDrawing)
{
    CWindowDC dc(nullptr);
    ::SelectObject(dc.m_hDC, ::GetStockObject(DEFAULT_GUI_FONT));
    CHtmlDraw html;
    const CString text = "one <B>two</B> three four five six seven eight nine ten";
    // Only the width of 80 matters on input; DT_CALCRECT writes the extent of the wrapped text
    // back, and the checks below build on that height.
    CRect measured(0, 0, 80, 0);
    html.DrawHtml(&dc, text, measured, DT_CALCRECT);
    EXPECT_LE(measured.Width(), 80);
    EXPECT_GT(measured.Height(), 2 * 10) << "several lines";

    CRect box(0, 0, 80, 200);
    CRect centred = box;
    html.DrawHtml(&dc, text, centred, DT_VCENTER);
    // The unused height is halved with integer division: text 65 high in the box of 200 would
    // start at 135 / 2 = 67.
    EXPECT_EQ((200 - measured.Height()) / 2, centred.top);
    CRect bottom = box;
    CHtmlDraw second;
    second.DrawHtml(&dc, text, bottom, DT_BOTTOM);
    EXPECT_EQ(200 - measured.Height(), bottom.top);
    EXPECT_EQ(second.GetParts().back().rect.bottom, 200);

    // a measurement leaves the drawn layout (and its links) in place
    const std::vector<THtmlPart> before = second.GetParts();
    CRect again(0, 0, 30, 0);
    // Different markup and a narrower rectangle, so a measurement that replaced the stored layout
    // would show in the parts.
    second.DrawHtml(&dc, "<A HREF=x>other</A>", again, DT_CALCRECT);
    ASSERT_EQ(before.size(), second.GetParts().size());

    // without a font of its own the renderer writes 8-point Arial, whatever
    // the DC holds; the same text in the same place with another font given
    // is laid out anew
    const int smallHeight = second.GetParts().front().rect.Height();
    CFont arial;
    // The size is in tenths of a point, so 80 means 8 points.
    arial.CreatePointFont(80, "Arial");
    const HGDIOBJ previous = ::SelectObject(dc.m_hDC, arial.m_hObject);
    SIZE arialLine{0, 0};
    ::GetTextExtentPoint32A(dc.m_hDC, "one", 3, &arialLine);
    EXPECT_EQ(arialLine.cy, smallHeight);
    LOGFONTA lf{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    // A negative height asks for a character height of 24 pixels, without the internal leading.
    lf.lfHeight = -24;
    const HFONT large = ::CreateFontIndirectA(&lf);
    ::SelectObject(dc.m_hDC, large);
    CRect bottomAgain = box;
    second.DrawHtml(&dc, text, bottomAgain, DT_BOTTOM);
    EXPECT_EQ(smallHeight, second.GetParts().front().rect.Height()) << "the DC's font is not the base";
    ASSERT_TRUE(second.SetFont(large));
    // The previous call moved the top, so the box is restored; text and place are then the same as
    // before and only the font given to SetFont differs.
    bottomAgain = box;
    second.DrawHtml(&dc, text, bottomAgain, DT_BOTTOM);
    EXPECT_GT(second.GetParts().front().rect.Height(), smallHeight);
    ::SelectObject(dc.m_hDC, previous);
    ::DeleteObject(large);

    CRect line(0, 0, 60, 100);
    CHtmlDraw single;
    single.DrawHtml(&dc, text, line, DT_SINGLELINE);
    int visible = 0;
    for (const THtmlPart& p : single.GetParts()) {
        visible += p.visible ? 1 : 0;
        if (p.visible) {
            // The rectangle is tall enough for several lines, so equal tops come from the one-line
            // flag and not from a lack of room.
            EXPECT_EQ(single.GetParts().front().rect.top, p.rect.top);
        }
    }
    // Keeps the loop above from passing merely because no part was visible.
    EXPECT_GE(visible, 1);
}

// A white bitmap to draw into, whose ink can be read back column by column.
class CInkBitmap
{
public:
    CInkBitmap(int width, int height) : m_width(width), m_height(height)
    {
        m_dc = ::CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height stores the rows top down, so row y starts at y * width, as InkRight
        // expects. At 32 bits a pixel the rows need no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        m_bitmap =
            ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = ::SelectObject(m_dc, m_bitmap);
        std::fill(m_bits, m_bits + width * height, 0xFFFFFFu);
        ::SelectObject(m_dc, ::GetStockObject(DEFAULT_GUI_FONT));
    }
    // The bitmap must be out of the DC before it can be deleted, so the old one is selected first.
    // Deleting it also frees the memory m_bits points to.
    ~CInkBitmap()
    {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    // The last inked column inside r, or r.left - 1 when there is none.
    int InkRight(const CRect& r) const
    {
        // With r.left at 4 and ink in columns 5 and 9 the result is 9; with no ink it stays 3. The
        // loops are clipped to the bitmap, so r may reach beyond it.
        int right = r.left - 1;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, m_height); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, m_width); ++x)
                if ((m_bits[y * m_width + x] & 0xFFFFFFu) != 0xFFFFFFu)
                    right = std::max(right, x);
        return right;
    }

private:
    int m_width, m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    std::uint32_t* m_bits = nullptr;
};

// Measures text in the default GUI font with the part's bold and underline applied. Italic and a
// size of its own are not taken over, so cases using those would be compared with the wrong width.
int StyledWidth(HDC dc, const THtmlPart& part, const std::string& text)
{
    LOGFONTA lf{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    if (part.bold)
        lf.lfWeight = FW_BOLD;
    lf.lfUnderline = part.underline;
    const HFONT font = ::CreateFontIndirectA(&lf);
    const HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{0, 0};
    ::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    return size.cx;
}

TEST_F(HtmlDrawTest, BlanksCollapseAndTheInkOfEveryPartEndsWhereItsTextWasMeasured)
{
    struct TCase
    {
        const char* markup;
        std::vector<std::string> parts;
    };
    // A blank is kept by the part that comes first: "<B>tests </B>   is ready." gives "tests " and
    // then "is ready." without a leading blank.
    const TCase kCases[] = {
        {"Welcome to the 'Getting Started' wizard of <B>Brivora\xA9.</B>",
         {"Welcome to the 'Getting Started' wizard of ", "Brivora\xA9."}},
        {"charged by Brivora at the <a href=\"x\">rates</a> of the destination.",
         {"charged by Brivora at the ", "rates", " of the destination."}},
        {"No answer (<a href=x>more info</a>)", {"No answer (", "more info", ")"}},
        {"at the      <a href=x>rates</a>  of    Brivora", {"at the ", "rates", " of Brivora"}},
        {"<B>tests </B>   is ready.", {"tests ", "is ready."}},
        {"<a href=x>Click here to go to your account page   </a>",
         {"Click here to go to your account page "}},
        {"<U>underlined</U> and &lt;two&gt;&amp;  &amp; blanks", {"underlined", " and <two>& & blanks"}},
    };
    for (const TCase& c : kCases) {
        // A new white bitmap for each case, so ink from an earlier one is not counted.
        CInkBitmap ink(400, 40);
        CDC::CTempDC dc(ink.Dc());
        CHtmlDraw html;
        // Has to be the font StyledWidth starts from; without it the renderer would use its own
        // 8-point Arial and the widths would not agree.
        html.SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
        CRect r(4, 4, 396, 36);
        html.DrawHtml(&dc, c.markup, r, 0);
        std::vector<std::string> texts;
        for (const THtmlPart& p : html.GetParts()) {
            texts.push_back(p.text);
            // the ink (an underline too) ends with the last letter the layout
            // measured: no gap before the next part, no line under blanks
            const std::string letters = p.text.substr(0, p.text.find_last_not_of(' ') + 1);
            // The last column is one less than left plus width: letters 50 wide starting at 4 end
            // at column 53, and the ink must then end between 50 and 53.
            const int lettersEnd = p.rect.left + StyledWidth(ink.Dc(), p, letters) - 1;
            const int inkRight = ink.InkRight(p.rect);
            EXPECT_LE(inkRight, lettersEnd) << c.markup << " [" << p.text << "]";
            EXPECT_GE(inkRight, lettersEnd - 3) << c.markup << " [" << p.text << "]";
        }
        EXPECT_EQ(c.parts, texts) << c.markup;
    }
}

} // namespace
