/*
 * Paints a static control's window text as markup and makes its links answer the mouse. A paint
 * encodes the entities, cuts the text into tokens and walks them once: tags change counters,
 * colours or a working font description, while runs, breaks and rules go through DrawRun. OnPaint
 * and DrawRun share m_y, the top of the current line, and m_blank, which joins blanks across runs.
 * The paint leaves two parallel vectors, link rectangles and targets; the hover timer reads the
 * rectangles to choose the cursor, and a click uses both to call GotoURL.
 */
#include "controls/XHtmlStatic.h"

#include "controls/MeasuredText.h"
#include "controls/NamedColors.h"
#include "controls/UiTimers.h"
#include "controls/XHtmlMarkup.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"

#include <algorithm>
#include <cstring>

BEGIN_MESSAGE_MAP(CXHTMLStatic, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_CONTROL_REFLECT(STN_CLICKED, &CXHTMLStatic::OnClicked)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// The prefix must be in upper case. A text shorter than the prefix stops at its terminator, which
// differs from the prefix character there.
bool StartsNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        const char a = (*text >= 'a' && *text <= 'z') ? static_cast<char>(*text - 32) : *text;
        if (a != *prefix)
            return false;
    }
    return true;
}

} // namespace

CXHTMLStatic::CXHTMLStatic()
{
    m_hand = ::LoadCursor(nullptr, IDC_HAND);
    Reset();
}

CXHTMLStatic::~CXHTMLStatic()
{
    Reset();
}

// Registered commands and m_timerRunning are left alone: the commands outlive a change of text,
// and a timer that already runs is not started again by the next paint.
void CXHTMLStatic::Reset()
{
    m_background = ::GetSysColor(COLOR_BTNFACE);
    m_textColour = ::GetSysColor(COLOR_WINDOWTEXT);
    m_underline = m_bold = m_italic = m_strike = m_sub = m_sup = m_rules = 0;
    m_ruleThickness = 2;
    m_inLink = m_overLink = false;
    m_saved = nullptr;
    m_linkRects.clear();
    m_linkTargets.clear();
}

// Since Reset comes first, colours chosen earlier are lost even when there is no window yet. Set
// them after this call; the setters do not repaint, so they show from the next paint on.
void CXHTMLStatic::SetText(const char* text)
{
    Reset();
    if (m_hWnd == nullptr)
        return;
    SetWindowText(text != nullptr ? text : "");
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

COLORREF CXHTMLStatic::SetBackgroundColor(const char* colour)
{
    return SetBackgroundColor(static_cast<COLORREF>(CXNamedColors(colour).GetRGB()));
}

// Returns the colour that was set before, so a caller can put it back.
COLORREF CXHTMLStatic::SetBackgroundColor(COLORREF colour)
{
    return std::exchange(m_background, colour);
}

COLORREF CXHTMLStatic::SetTextColor(const char* colour)
{
    return SetTextColor(static_cast<COLORREF>(CXNamedColors(colour).GetRGB()));
}

COLORREF CXHTMLStatic::SetTextColor(COLORREF colour)
{
    return std::exchange(m_textColour, colour);
}

void CXHTMLStatic::AddAppCommand(HWND window, UINT message, WPARAM wParam, const char* name)
{
    m_commands.push_back({window, message, wParam, name != nullptr ? name : ""});
}

void CXHTMLStatic::PreSubclassWindow()
{
    // Without SS_NOTIFY a static control sends no STN_CLICKED and lets the mouse through to its
    // parent, so links would get neither clicks nor cursor messages.
    ModifyStyle(0, SS_NOTIFY);
}

// Opens a link target, which may still have the quotes it had in the tag. An "APP:" target goes to
// a registered command and never on to OpenExternalLink, even when no command matches; the result
// is then false.
bool CXHTMLStatic::GotoURL(const char* target, int showCommand)
{
    if (target == nullptr)
        return false;
    std::string t = target;
    const bool quoted = !t.empty() && t[0] == '"';
    if (StartsNoCase(t.c_str() + (quoted ? 1 : 0), "APP:")) {
        // Quotes may stand around the whole target or around the name alone. "APP:help" in quotes
        // is cut at 5, leaving a quote at the end to drop; APP:"help" is cut at 4, leaving one at
        // each end.
        std::string name = t.substr(quoted ? 5 : 4);
        if (!name.empty() && name.front() == '"')
            name.erase(0, 1);
        if (!name.empty() && name.back() == '"')
            name.pop_back();
        for (const TAppCommand& c : m_commands) {
            // Names compare without case. Entries whose window is gone are passed over, so of
            // several with one name the first with an existing window gets the message.
            if (_stricmp(c.name.c_str(), name.c_str()) == 0 && ::IsWindow(c.window)) {
                ::SendMessageA(c.window, c.message, c.wParam, 0);
                return true;
            }
        }
        return false;
    }
    // only web and mail addresses: a link never starts a program
    if (t.size() >= 2 && quoted && t.back() == '"')
        t = t.substr(1, t.size() - 2);
    return OpenExternalLink(t.c_str(), false, showCommand);
}

// Draws a run word by word from offset x on the line at r.top, wrapping at
// the right edge (words are never broken); returns where the run ended and,
// in lineStart, where its last line began.
int CXHTMLStatic::DrawRun(HDC dc, const std::string& run, CRect& r, int x, int* lineHeight, int* lineStart)
{
    *lineStart = x;
    // No room is left: lineHeight keeps the caller's value and nothing is drawn.
    if (r.top >= r.bottom - 1)
        return 0;
    size_t i = 0;
    std::string line;
    int lineWidth = 0;
    bool lineBreak = false;
    int lastHeight = 0;
    auto width = [&](const std::string& s, int* h) {
        SIZE size{0, 0};
        ::GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &size);
        if (h != nullptr)
            *h = size.cy;
        return static_cast<int>(size.cx);
    };
    // Draws the collected line and returns its right end in the coordinates of r. It moves to the
    // next line only when more text follows or a line feed was read; otherwise m_y stays, so the
    // next run can go on beside this one.
    auto flush = [&](bool more) {
        int h = 0;
        lineWidth = width(line, &h);
        // An empty line takes its height from the font, so the second of two breaks in a row still
        // moves down by a line.
        if (line.empty()) {
            TEXTMETRICA tm{};
            ::GetTextMetricsA(dc, &tm);
            h = tm.tmHeight;
        }
        lastHeight = h;
        // A line that would cross the bottom edge is not drawn at all, though m_y still advances
        // past it where the line ends.
        if (!line.empty() && m_y <= r.bottom - h)
            DrawMeasuredText(dc, r.left + x, m_y, line);
        *lineStart = x;
        // Taken before x is cleared, because the end belongs to the line just drawn.
        const int end = r.left + x + lineWidth;
        if (more || lineBreak) {
            m_y += h;
            x = 0;
        }
        line.clear();
        lineBreak = false;
        return end;
    };
    int end = r.left + x;
    while (i < run.size()) {
        std::string word;
        bool breakAfter = false;
        // Collects one word together with the blank that ends it. An entity does not end a word,
        // not even "&nbsp;", so the line cannot wrap at one.
        while (i < run.size()) {
            const char c = run[i++];
            if (c == '\r')
                continue;
            if (c == '\n') {
                word.push_back(' ');
                breakAfter = true;
                // Blanks that follow a line feed count as repeated and are dropped.
                m_blank = true;
                break;
            }
            if (c == '\x01' && i < run.size()) {
                // a non-breaking blank is kept however many there are
                word.push_back(XHtmlEntityChar(static_cast<unsigned char>(run[i++])));
                m_blank = false;
                continue;
            }
            // as in HTML, a run of blanks shows as one, across tags too
            const bool collapsed = c == ' ' && m_blank;
            // m_blank outlives the call, so in "a <B> b</B>" the blank inside the bold run is
            // dropped as well.
            m_blank = c == ' ';
            if (collapsed)
                continue;
            word.push_back(c);
            if (c == ' ')
                break;
        }
        if (line.empty() && x > 0 && width(word, nullptr) >= r.Width() - x - 2) {
            // the run goes on a line another run began (after a bold word):
            // a first word that does not fit there starts the next line
            TEXTMETRICA tm{};
            ::GetTextMetricsA(dc, &tm);
            m_y += tm.tmHeight;
            x = 0;
            *lineStart = 0;
            end = r.left;
        }
        // A line that starts at the left edge shows no leading blanks.
        if (x == 0 && line.empty()) {
            const size_t first = word.find_first_not_of(' ');
            word.erase(0, first == std::string::npos ? word.size() : first);
        }
        // Line and word are measured together, with 2 pixels kept free: in a width of 100 with x
        // at 30, a total of 68 already wraps. A word too wide for a whole line finds the line
        // empty and is added all the same, so the loop always gets on.
        if (!line.empty() && width(line + word, nullptr) >= r.Width() - x - 2) {
            end = flush(true);
            const size_t first = word.find_first_not_of(' ');
            word.erase(0, first == std::string::npos ? word.size() : first);
        }
        line += word;
        if (breakAfter) {
            lineBreak = true;
            end = flush(false);
        }
    }
    // The last line is drawn without moving m_y, as the next run may continue it.
    if (!line.empty())
        end = flush(false);
    *lineHeight = lastHeight;
    // When another line of this height does not fit, r.top is set to the bottom edge, and the test
    // at the start then turns away the later runs of this paint.
    r.top = m_y > r.bottom - lastHeight ? r.bottom : m_y;
    return end - r.left;
}

void CXHTMLStatic::OnPaint()
{
    CPaintDC paint(this);
    const HDC dc = paint.m_hDC;
    CString windowText;
    GetWindowText(windowText);
    const std::string encoded = EncodeXHtmlEntities(windowText.GetString());
    const std::vector<TXHtmlToken> tokens = TokenizeXHtml(encoded);

    CRect r;
    GetClientRect(&r);
    paint.FillSolidRect(&r, m_background);
    HFONT windowFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    LOGFONTA base{};
    ::GetObjectA(windowFont != nullptr ? windowFont : ::GetStockObject(SYSTEM_FONT), sizeof(base), &base);
    // The tags change lf, while base keeps the window's own font for the end tags to return to.
    LOGFONTA lf = base;
    COLORREF text = m_textColour, back = m_background;
    bool sizeChanged = false;
    m_y = r.top;
    int x = 0;
    // Counters start afresh at each paint, so a tag left open in the text does not carry over into
    // the next one.
    m_underline = m_bold = m_italic = m_strike = m_sub = m_sup = m_rules = 0;
    m_inLink = false;
    m_blank = false;
    std::string target;
    std::vector<CRect> rects;
    std::vector<std::string> targets;
    HFONT font = nullptr;
    const HGDIOBJ oldFont =
        ::SelectObject(dc, windowFont != nullptr ? windowFont : ::GetStockObject(SYSTEM_FONT));
    ::SetBkMode(dc, OPAQUE);
    // A negative lfHeight grows by going further down: -11 becomes -12 and 16 becomes 17 for d =
    // 1.
    auto bigger = [](LONG h, int d) { return h <= 0 ? h - d : h + d; };

    for (const TXHtmlToken& t : tokens) {
        bool draw = false, lineBreak = false;
        std::string run;
        switch (t.kind) {
        case TXHtmlToken::Text:
            run = t.text, draw = true;
            break;
        case TXHtmlToken::Bold:
            ++m_bold;
            break;
        case TXHtmlToken::BoldEnd:
            // The floor of 0 makes a stray end tag harmless to a later start tag; the other
            // counters do the same.
            m_bold = std::max(0, m_bold - 1);
            break;
        case TXHtmlToken::Italic:
            ++m_italic;
            break;
        case TXHtmlToken::ItalicEnd:
            m_italic = std::max(0, m_italic - 1);
            break;
        case TXHtmlToken::Underline:
            ++m_underline;
            break;
        case TXHtmlToken::UnderlineEnd:
            m_underline = std::max(0, m_underline - 1);
            break;
        case TXHtmlToken::Strike:
            ++m_strike;
            break;
        case TXHtmlToken::StrikeEnd:
            m_strike = std::max(0, m_strike - 1);
            break;
        case TXHtmlToken::Big:
            lf.lfHeight = bigger(lf.lfHeight, 1);
            break;
        case TXHtmlToken::BigEnd:
            lf.lfHeight = bigger(lf.lfHeight, -1);
            break;
        case TXHtmlToken::Small:
            lf.lfHeight = bigger(lf.lfHeight, -1);
            break;
        case TXHtmlToken::SmallEnd:
            lf.lfHeight = bigger(lf.lfHeight, 1);
            break;
        case TXHtmlToken::Sub:
            ++m_sub;
            break;
        case TXHtmlToken::SubEnd:
            m_sub = std::max(0, m_sub - 1);
            break;
        case TXHtmlToken::Sup:
            ++m_sup;
            break;
        case TXHtmlToken::SupEnd:
            m_sup = std::max(0, m_sup - 1);
            break;
        case TXHtmlToken::Font:
            if (t.hasColour)
                text = CXNamedColors(t.colour.c_str()).GetRGB();
            if (t.hasBackground)
                back = CXNamedColors(t.background.c_str()).GetRGB();
            if (t.hasFace) {
                // lfFaceName holds 32 characters, so a longer name is cut to 31 and the
                // terminator.
                std::strncpy(lf.lfFaceName, t.face.c_str(), 31);
                lf.lfFaceName[31] = '\0';
            }
            if (t.hasSize) {
                // a font of a size from outside stays within reason
                const int n = std::clamp(std::atoi(t.size.c_str()), -50, 50);
                // The size is relative to the current height: from -11, SIZE="3" gives -14, a
                // larger font.
                lf.lfHeight -= n;
                sizeChanged = true;
            }
            break;
        case TXHtmlToken::FontEnd: {
            // Nothing is stacked: the end tag goes back to the control's colours and font,
            // whatever FONT, BIG or CODE tags came before.
            text = m_textColour, back = m_background, lf = base;
            if (sizeChanged) {
                // The font of the last drawn run is still selected, because lf reaches the device
                // context only with the next run; the descent is thus that of the text just shown.
                TEXTMETRICA tm{};
                ::GetTextMetricsA(dc, &tm);
                m_y += tm.tmDescent;
                sizeChanged = false;
            }
            break;
        }
        case TXHtmlToken::Code:
            std::strcpy(lf.lfFaceName, "Courier New");
            break;
        case TXHtmlToken::CodeEnd:
            lf = base;
            break;
        case TXHtmlToken::Anchor:
            target = t.text;
            m_inLink = true;
            ++m_underline;
            text = RGB(0, 0, 255);
            break;
        case TXHtmlToken::AnchorEnd:
            m_inLink = false;
            m_underline = std::max(0, m_underline - 1);
            text = m_textColour;
            break;
        case TXHtmlToken::Rule:
            // A rule without a size has -1 and keeps the thickness in use, which lasts until
            // another rule sets it or Reset puts back 2.
            if (t.ruleSize >= 0)
                m_ruleThickness = t.ruleSize;
            ++m_rules;
            draw = lineBreak = true;
            // The line feed makes DrawRun finish the current line and move m_y below it.
            run = "\n";
            break;
        case TXHtmlToken::Break:
            draw = lineBreak = true;
            run = "\n";
            break;
        }
        if (draw) {
            lf.lfWeight = m_bold > 0 ? FW_BOLD : FW_NORMAL;
            lf.lfUnderline = m_underline > 0;
            lf.lfItalic = m_italic > 0;
            lf.lfStrikeOut = m_strike > 0;
            const HFONT made = ::CreateFontIndirectA(&lf);
            ::SelectObject(dc, made);
            // The new font is selected by now, so the previous one can go; a font must not be
            // deleted while a device context holds it.
            if (font != nullptr)
                ::DeleteObject(font);
            font = made;
            ::SetTextColor(dc, text);
            ::SetBkColor(dc, back);
            TEXTMETRICA tm{};
            ::GetTextMetricsA(dc, &tm);
            // With an ascent of 12, subscript moves the run down by 6 and superscript up by 6;
            // both together cancel out.
            const int shift = (m_sub > 0 ? tm.tmAscent / 2 : 0) - (m_sup > 0 ? tm.tmAscent / 2 : 0);
            // The rectangle moves along with m_y, so DrawRun judges the remaining room as for an
            // unshifted line. The same shift is taken off again below.
            r.top += shift, r.bottom += shift, m_y += shift;
            int height = 0, lineStart = 0;
            x = DrawRun(dc, run, r, x, &height, &lineStart);
            r.top -= shift, r.bottom -= shift, m_y -= shift;
            if (lineBreak)
                x = 0;
            if (m_inLink && !lineBreak) {
                const int top = m_y;
                // The rectangle covers the run's last line, from lineStart to x. A link made of
                // several runs, such as one with a bold word, gets a rectangle for each, and every
                // rectangle needs its target at the same index.
                rects.emplace_back(r.left + lineStart, top, r.left + x, top + height);
                targets.push_back(target);
                // The timer starts with the first link ever painted and then runs until the window
                // is destroyed.
                if (!m_timerRunning) {
                    UiSetTimer(m_hWnd, kHoverTimer, kHoverMs);
                    m_timerRunning = true;
                }
            }
        }
        // The line feed above has put r.top below the text. With a line height of 16 and a
        // thickness of 2, a rule after the first line is drawn at 16 and the text goes on at 18.
        if (m_rules > 0) {
            const HPEN pen = ::CreatePen(PS_SOLID, m_ruleThickness, text);
            const HGDIOBJ oldPen = ::SelectObject(dc, pen);
            ::MoveToEx(dc, r.left, r.top, nullptr);
            ::LineTo(dc, r.right, r.top);
            ::SelectObject(dc, oldPen);
            ::DeleteObject(pen);
            m_y += m_ruleThickness, r.top += m_ruleThickness, r.bottom += m_ruleThickness;
            x = 0;
            --m_rules;
        }
    }
    ::SelectObject(dc, oldFont);
    if (font != nullptr)
        ::DeleteObject(font);
    // Replaced even when empty, so that rectangles of an earlier text or layout cannot be hit.
    m_linkRects = std::move(rects);
    m_linkTargets = std::move(targets);
}

void CXHTMLStatic::OnTimer(UINT_PTR id)
{
    if (id != kHoverTimer) {
        CStatic::OnTimer(id);
        return;
    }
    // A hidden control counts as left, so the saved cursor is put back below.
    if (!IsWindowVisible()) {
        m_overLink = false;
    } else {
        if (m_linkRects.empty())
            return;
        POINT pt;
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        m_overLink = false;
        for (const CRect& link : m_linkRects) {
            if (link.PtInRect(pt)) {
                const HCURSOR previous = ::SetCursor(m_hand);
                // Only the first cursor is saved: on later ticks SetCursor returns the hand
                // itself, and saving that would leave the hand in place after the link.
                if (m_saved == nullptr)
                    m_saved = previous;
                m_overLink = true;
                break;
            }
        }
    }
    // Clearing m_saved makes this happen once for each time a link is left.
    if (!m_overLink && m_saved != nullptr) {
        ::SetCursor(m_saved);
        m_saved = nullptr;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

BOOL CXHTMLStatic::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    // Windows asks for the cursor whenever the mouse moves; without this answer the default
    // handling would replace the hand between two ticks.
    if (m_overLink) {
        ::SetCursor(m_hand);
        return TRUE;
    }
    return CStatic::OnSetCursor(pWnd, nHitTest, message);
}

void CXHTMLStatic::OnClicked()
{
    // STN_CLICKED brings no position, so the cursor is asked and turned into the client
    // coordinates of the rectangles.
    POINT pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    for (size_t i = 0; i < m_linkRects.size(); ++i) {
        if (m_linkRects[i].PtInRect(pt)) {
            GotoURL(m_linkTargets[i].c_str(), SW_SHOW);
            // Leaving at once matters: a command's receiver may call SetText, which clears both
            // vectors.
            return;
        }
    }
}

void CXHTMLStatic::OnDestroy()
{
    // The timer is stopped while m_hWnd still names the window.
    if (m_timerRunning)
        UiKillTimer(m_hWnd, kHoverTimer);
    m_timerRunning = false;
    CStatic::OnDestroy();
}
