/*
 * Turns marked-up text into styled parts and wraps those parts into a rectangle. CPartParser walks
 * the text once, collecting characters in a current part and moving that part to the list when a
 * tag, an address or a line break starts another style. CLayout walks the list with a running x
 * and y offset, splits parts that do not fit and inserts the pieces into the same vector, so one
 * parsed part may end as several. Text widths come from the IHtmlMeasure passed in.
 */
#include "controls/HtmlMarkup.h"

#include <algorithm>

// A style field added to THtmlPart must be copied here too, or it is lost at the next tag, since
// the parser builds each follow-up part from this copy.
THtmlPart THtmlPart::CopyStyle() const
{
    THtmlPart p;
    p.link = link;
    p.bold = bold;
    p.colour = colour;
    p.size = size;
    p.italic = italic;
    p.underline = underline;
    p.target = target;
    p.colourText = colourText;
    p.sizeText = sizeText;
    return p;
}

// lineBreak is cleared because Run moves down a line for each part that has it, and the second
// half of a split part must not do that again.
THtmlPart THtmlPart::Clone() const
{
    THtmlPart p = *this;
    p.lineBreak = false;
    p.visible = true;
    p.rect = CRect(0, 0, 0, 0);
    p.laidOut = false;
    return p;
}

int THtmlPart::PixelSize() const
{
    // saturates: a size from another user must not overflow the font height
    int n = 0;
    // Stops at the first character that is no digit: "12px" gives 12, while "5000" goes 5, 50, 500
    // and then stays at 999.
    for (char c : sizeText) {
        if (c < '0' || c > '9')
            break;
        n = std::min(n * 10 + (c - '0'), 999);
    }
    return n;
}

namespace {

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Single-use state machine: the flags say which tag or value is open, and Step tests them in a
// fixed order, the first match winning. It holds a view, so the text must outlive it.
class CPartParser
{
public:
    explicit CPartParser(std::string_view text) : m_text(text)
    {
        m_upper.reserve(text.size());
        for (char c : text)
            m_upper.push_back(Upper(c));
    }

    std::vector<THtmlPart> Run()
    {
        while (m_pos < m_text.size())
            Step();
        // An address that runs to the end of the text never met a character that ends it, so it
        // gets its target here.
        if (m_inAddress)
            m_cur.target = m_cur.text;
        // A last part without text is dropped even when it holds a line break, so a break at the
        // very end adds no part.
        if (!m_cur.text.empty())
            m_parts.push_back(std::move(m_cur));
        return std::move(m_parts);
    }

private:
    bool At(std::string_view s) const { return std::string_view(m_upper).substr(m_pos, s.size()) == s; }
    bool CharIs(char c) const { return m_pos < m_upper.size() && m_upper[m_pos] == c; }

    // An empty part is kept only for its line break: of two breaks in a row the first leaves an
    // empty part, which shows as a blank line.
    void MoveTo(THtmlPart next)
    {
        if (!m_cur.text.empty() || m_cur.lineBreak)
            m_parts.push_back(std::move(m_cur));
        m_cur = std::move(next);
    }
    // The part a tag's style goes to: the current one while it holds no text
    // yet (so all attributes of one tag land on one part), else a new one
    // with the styles still open. Text already collected keeps its style.
    THtmlPart& Styled()
    {
        if (!m_cur.text.empty())
            MoveTo(m_cur.CopyStyle());
        return m_cur;
    }
    THtmlPart& LinkStyled()
    {
        THtmlPart& p = Styled();
        p.link = p.underline = p.colour = true;
        p.colourText = "0000FF";
        return p;
    }
    // Finishes the current part and starts one with its style minus the named pieces. Ending a
    // link also ends underline and colour, as LinkStyled turned them on.
    void ContinueWithout(bool link, bool colour, bool italic, bool bold, bool underline)
    {
        THtmlPart next = m_cur.CopyStyle();
        if (link) {
            next.link = next.underline = next.colour = false;
            next.target.clear();
            next.colourText.clear();
        }
        if (colour) {
            next.colour = false;
            next.colourText.clear();
        }
        next.italic = next.italic && !italic;
        next.bold = next.bold && !bold;
        next.underline = next.underline && !underline;
        MoveTo(std::move(next));
    }
    void EndAddress()
    {
        // The target must be set before ContinueWithout, which moves the finished part into the
        // list.
        m_cur.target = m_cur.text;
        m_inAddress = false;
        ContinueWithout(true, false, false, false, false);
    }

    void Step()
    {
        const char c = m_upper[m_pos];
        // Off inside an anchor and its target, where the anchor itself supplies the address.
        if (!m_inAnchor && !m_inTarget && At("HTTP://")) {
            m_inAddress = true;
            m_blank = false;
            LinkStyled().text = std::string(m_text.substr(m_pos, 7));
            m_pos += 7;
        } else if (m_inAddress && (c == ' ' || c == '<' || c == '\r' || c == '\n' || c == '"')) {
            // an address also ends where markup or a new line begins, so that
            // its part gets its target before the next rule moves on
            EndAddress();
            // Only a blank is consumed. For the other characters m_pos stays, and the cleared
            // m_inAddress lets the next Step treat them as markup, break or text.
            if (c == ' ') {
                m_cur.text.assign(1, ' ');
                m_blank = true;
                ++m_pos;
            }
        } else if (At("<A HREF=")) {
            // Plain characters up to the closing bracket go to target, quotes included. LinkStyled
            // first moves earlier text away, so target and link text end up on one part.
            m_inTarget = true;
            LinkStyled();
            m_pos += 8;
        } else if (c == '>' && m_inTarget) {
            m_inTarget = false;
            m_inAnchor = true;
            ++m_pos;
        } else if (m_inAnchor && At("</A>")) {
            m_inAnchor = false;
            ContinueWithout(true, false, false, false, false);
            m_pos += 4;
        } else if (At("<FONT ")) {
            // Read attribute by attribute: color="#FF0000" size=12 sets colourText to FF0000, then
            // sizeText to 12, and the bracket sets m_fontComplete, without which the closing tag
            // is not recognised.
            m_inFont = true;
            Styled();
            m_pos += 6;
        } else if (m_inFont && At("COLOR=\"#")) {
            m_inColour = true;
            THtmlPart& p = Styled();
            p.colour = true;
            p.colourText.clear(); // a second value replaces the first

            m_pos += 8;
        } else if (m_inFont && At("SIZE=")) {
            m_inSize = true;
            THtmlPart& p = Styled();
            p.size = true;
            p.sizeText.clear();

            m_pos += 5;
        } else if (m_inFont && m_inColour && At("\" ")) {
            m_inColour = false;
            m_pos += 2;
        } else if (m_inFont && m_inSize && c == ' ') {
            m_inSize = false;
            ++m_pos;
        } else if (m_inFont && m_inColour && At("\">")) {
            m_inColour = false;
            m_fontComplete = true;
            m_pos += 2;
        } else if (m_inFont && m_inSize && c == '>') {
            m_inSize = false;
            m_fontComplete = true;
            ++m_pos;
        } else if (m_inFont && m_fontComplete && At("</FONT>")) {
            m_inFont = m_fontComplete = false;
            // the font's size ends with it too
            ContinueWithout(false, true, false, false, false);
            m_cur.size = false;
            m_cur.sizeText.clear();
            m_pos += 7;
        } else if (At("<I>")) {
            m_inItalic = true;
            Styled().italic = true;
            m_pos += 3;
        } else if (m_inItalic && At("</I>")) {
            m_inItalic = false;
            ContinueWithout(false, false, true, false, false);
            m_pos += 4;
        } else if (At("<B>")) {
            m_inBold = true;
            Styled().bold = true;
            m_pos += 3;
        } else if (m_inBold && At("</B>")) {
            m_inBold = false;
            ContinueWithout(false, false, false, true, false);
            m_pos += 4;
        } else if (At("<U>")) {
            m_inUnderline = true;
            Styled().underline = true;
            m_pos += 3;
        } else if (m_inUnderline && At("</U>")) {
            m_inUnderline = false;
            ContinueWithout(false, false, false, false, true);
            m_pos += 4;
        } else if (At("<BR>") || At("\r\n") || c == '\r' || c == '\n') {
            // The pair is tested before the single character, so a carriage return with its line
            // feed makes one break, not two.
            m_pos += At("<BR>") ? 4 : At("\r\n") ? 2 : 1;
            THtmlPart next = m_cur.CopyStyle();
            next.lineBreak = true;
            MoveTo(std::move(next));
        } else if (!m_inTarget && !m_inColour && !m_inSize && DecodeEntity()) {
        } else {
            const char own = m_text[m_pos];
            if (m_inTarget)
                m_cur.target.push_back(own);
            else if (m_inColour)
                m_cur.colourText.push_back(own);
            else if (m_inSize)
                m_cur.sizeText.push_back(own);
            else if (own != ' ' || !m_blank)
                m_cur.text.push_back(own);
            // as in HTML, a run of blanks shows as one, across tags too
            if (!m_inTarget && !m_inColour && !m_inSize)
                m_blank = own == ' ';
            ++m_pos;
        }
    }

    // The entities that escaped text is written with stand for their
    // character, so a peer's "<b>" shows as typed and never becomes markup.
    bool DecodeEntity()
    {
        static constexpr struct
        {
            std::string_view name;
            char character;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
        // Matched against m_text, so the names count in lower case only. The decoded character
        // goes straight into the part and is not read again, so a decoded bracket cannot open a
        // tag.
        if (m_text[m_pos] != '&')
            return false;
        for (const auto& e : kEntities) {
            if (m_text.substr(m_pos, e.name.size()) == e.name) {
                m_cur.text.push_back(e.character);
                m_blank = false;
                m_pos += e.name.size();
                return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::string m_upper;
    size_t m_pos = 0;
    THtmlPart m_cur;
    std::vector<THtmlPart> m_parts;
    bool m_inAddress = false, m_inAnchor = false, m_inTarget = false, m_inFont = false, m_inColour = false,
         m_inSize = false, m_fontComplete = false, m_inItalic = false, m_inBold = false,
         m_inUnderline = false;
    bool m_blank = false; // the last character of text was a blank
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<THtmlPart> ParseHtmlParts(std::string_view text)
{
    return CPartParser(text).Run();
}

std::string HeadOfText(std::string_view text, size_t maxChars)
{
    if (text.size() <= maxChars)
        return std::string(text);
    return std::string(text.substr(0, maxChars)) + "...";
}

// Works in one pass, so an ampersand it writes is not escaped again. Line ends, runs of blanks and
// a bare web address stay as they are and still act in the parser.
std::string EscapeHtmlText(std::string_view text, bool apostrophe)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += apostrophe ? "&#39;" : "'";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// "FF8000" gives the channels 255, 128 and 0, hence 255 + 128 * 256 = 33023. A wrong length or a
// character that is no hex digit gives 0, the same value as real black.
std::uint32_t ParseHtmlColour(std::string_view text)
{
    if (text.size() == 7 && text[0] == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return 0;
    std::uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        channels[i] = static_cast<std::uint32_t>(hi * 16 + lo);
    }
    return channels[0] | (channels[1] << 8) | (channels[2] << 16);
}

namespace {

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// The largest index in [0, n) for which fits holds, assuming it holds for a
// leading range of indexes only; -1 when it holds for none.
template <typename Fits> int LastFitting(int n, Fits fits)
{
    // Halving keeps the number of text measurements low. With n = 5 and fits true for 0 to 2 it
    // probes 2, then 3, and returns 2.
    int lo = 0, hi = n - 1, best = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// m_x and m_y are the offsets from the rectangle's top left corner at which the next part goes.
// The rectangle is held by reference but changed only at the end of Run, so the edges stay fixed
// during layout.
class CLayout
{
public:
    CLayout(std::vector<THtmlPart>& parts, CRect& r, unsigned flags, IHtmlMeasure& m)
        : m_parts(parts), m_r(r), m_calc(flags & kHtmlCalcRect), m_single(flags & kHtmlSingleLine),
          m_measure(m)
    {
    }

    void Run()
    {
        const CSize w = m_measure.MeasureBase("W");
        m_lineHeight = std::max<int>(w.cy, 1);
        m_charWidth = w.cx;
        m_maxRight = m_r.left;
        // The size is read anew each round, because LayOut inserts the rest of a split part behind
        // i and this loop then places it.
        for (size_t i = 0; i < m_parts.size(); ++i) {
            if (m_parts[i].lineBreak) {
                m_x = 0;
                m_y += m_lineHeight;
            }
            if (m_parts[i].laidOut)
                continue;
            // drawing stops at the bottom: whatever follows stays unseen
            if (!m_calc && m_r.top + m_y >= m_r.bottom) {
                for (size_t k = i; k < m_parts.size(); ++k)
                    m_parts[k].visible = false;
                break;
            }
            LayOut(i);
        }
        if (m_calc) {
            // The furthest right edge plus 2, but not beyond the given one. The height is the last
            // line's start plus one line: two breaks at height 16 give m_y = 32 and a height of
            // 48.
            m_r.right = std::min<int>(m_r.right, m_maxRight + 2);
            m_r.bottom = m_r.top + (m_single ? m_lineHeight : m_y + m_lineHeight);
        }
    }

private:
    CSize Measure(const THtmlPart& p, std::string_view text) { return m_measure.Measure(p, text); }

    // May reallocate the vector, so a reference to a part is stale afterwards and must be taken
    // again by index.
    void Insert(size_t at, THtmlPart part)
    {
        m_parts.insert(m_parts.begin() + static_cast<long>(at), std::move(part));
    }

    void LayOut(size_t i)
    {
        // In one-line mode a non-zero m_y means that the first line is finished.
        if (m_single && m_y > 0) {
            m_parts[i].visible = false;
            return;
        }
        bool wrapped = false;
        // Ends after two rounds at most: each continue needs m_x > 0 and follows a NewLine, which
        // sets m_x to 0.
        for (;;) {
            THtmlPart& p = m_parts[i];
            const int left = m_r.left + m_x;
            CSize size = Measure(p, p.text);
            if (m_single || left + size.cx <= m_r.right)
                break;
            // A copy, because the prefixes below are views into it while p.text is being replaced.
            const std::string text = p.text;
            // blank cuts, longest first: the longest prefix that still ends
            // inside the line
            std::vector<int> blanks;
            // Starts at 1: a cut at a leading blank would keep nothing on the line.
            for (size_t k = 1; k < text.size(); ++k)
                if (text[k] == ' ')
                    blanks.push_back(static_cast<int>(k));
            const int n = static_cast<int>(blanks.size());
            auto prefix = [&](int k) {
                return std::string_view(text).substr(0, static_cast<size_t>(blanks[k]));
            };
            const int fit =
                LastFitting(n, [&](int k) { return left + Measure(p, prefix(k)).cx < m_r.right; });
            // With 10-pixel characters and 80 pixels, "one two three" needs 130 and its cuts 30
            // and 70, so "one two" stays and "three" becomes the next part. TrimLeft drops the
            // blank at the cut.
            if (fit >= 0) {
                const std::string_view keep = prefix(fit);
                THtmlPart rest = p.Clone();
                rest.text = std::string(TrimLeft(std::string_view(text).substr(keep.size())));
                p.text = std::string(keep);
                Insert(i + 1, std::move(rest));
                wrapped = true;
                break;
            }
            // no cut fits here; a cut that fits a whole line moves down
            const int line =
                LastFitting(n, [&](int k) { return Measure(p, TrimLeft(prefix(k))).cx <= m_r.Width(); });
            if (line >= 0 && m_x > 0) {
                const std::string_view b = prefix(line);
                THtmlPart head = p.Clone();
                head.text = std::string(TrimLeft(b));
                p.text = text.substr(std::min(b.size() + 1, text.size()));
                // The head takes index i, so the next round places it on the new line, and Run
                // meets the remainder at i + 1.
                Insert(i, std::move(head));
                NewLine(size.cy);
                continue;
            }
            // Without a usable blank the text moves down whole if an empty line can hold it,
            // rather than being cut here.
            const CSize whole = Measure(p, text);
            if (m_x > 0 && whole.cx < m_r.Width()) {
                NewLine(whole.cy);
                continue;
            }
            // cut between characters; at a line's start at least one goes
            // on it, so a rectangle narrower than a character still ends
            const int chars = static_cast<int>(text.size());
            // Index k stands for k + 1 characters, so adding 1 turns the result into a count and
            // -1 into 0. With 10-pixel characters and 35 pixels left, k is 2 and 3 characters
            // stay.
            int keep = LastFitting(chars,
                                   [&](int k) {
                                       return left + Measure(p, std::string_view(text).substr(
                                                                    0, static_cast<size_t>(k + 1)))
                                                         .cx <
                                              m_r.right;
                                   }) +
                       1;
            if (keep == 0 && m_x > 0) {
                p.text = std::string(TrimLeft(text));
                NewLine(size.cy);
                continue;
            }
            keep = std::max(keep, 1);
            // Nothing is left to split off, as with a lone character wider than the line; Place
            // cuts its rectangle.
            if (keep >= chars)
                break;
            THtmlPart rest = p.Clone();
            rest.text = std::string(TrimLeft(std::string_view(text).substr(static_cast<size_t>(keep))));
            p.text = text.substr(0, static_cast<size_t>(keep));
            Insert(i + 1, std::move(rest));
            wrapped = true;
            break;
        }
        Place(m_parts[i], wrapped);
    }

    void NewLine(int height)
    {
        m_x = 0;
        m_y += std::max(height, 1);
    }

    void Place(THtmlPart& p, bool wrapped)
    {
        const int left = m_r.left + m_x, top = m_r.top + m_y;
        const CSize size = Measure(p, p.text);
        CRect rect(left, top, left + size.cx, top + size.cy);
        if (rect.right > m_r.right) {
            rect.right = m_r.right;
            // Leaves the first line, so that LayOut hides the parts after the one that crossed the
            // right edge.
            if (m_single)
                m_y += m_lineHeight;
        }
        if (!m_calc) {
            rect.bottom = std::min<int>(rect.bottom, m_r.bottom);
            // Room for slanted letters that lean past their width. Only the rectangle grows; m_x
            // advances by the measured width, so the next part does not shift.
            if (p.italic)
                rect.right += m_charWidth;
        }
        p.rect = rect;
        p.laidOut = true;
        m_maxRight = std::max<int>(m_maxRight, rect.right);
        m_x += std::max<int>(size.cx, 0);
        // A wrap moves down by this part's own height, while a line break in Run uses the base
        // font's.
        if (!m_single && wrapped)
            NewLine(size.cy);
        // a part that starts past the right edge (one line) or below the
        // bottom is not drawn; one that crosses them is cut
        if (m_single && left >= m_r.right)
            p.visible = false;
        if (!m_calc && top >= m_r.bottom)
            p.visible = false;
    }

    std::vector<THtmlPart>& m_parts;
    CRect& m_r;
    const bool m_calc;
    const bool m_single;
    IHtmlMeasure& m_measure;
    int m_lineHeight = 1;
    int m_charWidth = 0;
    int m_x = 0;
    int m_y = 0;
    int m_maxRight = 0;
};

} // namespace

void LayoutHtmlParts(std::vector<THtmlPart>& parts, CRect& rect, unsigned flags, IHtmlMeasure& measure)
{
    CLayout(parts, rect, flags, measure).Run();
}
