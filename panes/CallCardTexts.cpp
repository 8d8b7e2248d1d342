#include "panes/CallCardTexts.h"

namespace {

constexpr int kLineLength = 50;

// The first space at or after the line length and before limit; -1 when none.
int BreakAt(const CString& text, int limit)
{
    const int space = text.Find(' ', kLineLength);
    return space >= 0 && space < limit ? space : -1;
}

} // namespace

TStatusLayout LayoutStatusText(const CString& status, int endCause)
{
    TStatusLayout out;
    const int length = status.GetLength();
    const int start = status.Find("<a href=");
    if (start < 1) {
        // no link, or one at the very start, which is shown as it is
        if (length <= kLineLength) {
            out.status1 = status;
        } else {
            const int space = BreakAt(status, length);
            out.status1 = space < 0 ? CString() : status.Left(space);
            out.status2 = status.Mid(space + 1);
        }
        return out;
    }
    out.hasLink = true;
    out.tokenLink = endCause == 5;
    // a link without its closing tag runs to the end of the text
    const int close = status.Find("</a>", start);
    const int end = close < 0 ? length : close + 4;
    out.link = status.Mid(start, end - start);
    const CString before = status.Left(start - 1);
    const CString after = status.Mid(end);
    if (length <= kLineLength || start <= kLineLength) {
        out.status1 = before;
        return out;
    }
    // the break is looked for before the link only: a space inside its tag
    // would cut the markup apart
    const int space = BreakAt(before, start - 1);
    out.status1 = space < 0 ? CString() : status.Left(space);
    out.status2 = before.Mid(space + 1) + after;
    return out;
}

CString CallCardTitle(const CString& number, const CString& name, const CString& contactName)
{
    if (!number.IsEmpty() && !contactName.IsEmpty())
        return contactName + " (" + number + ")";
    if (!number.IsEmpty() && !name.IsEmpty())
        return name + " (" + number + ")";
    if (!number.IsEmpty())
        return number;
    if (!contactName.IsEmpty())
        return contactName;
    return name;
}

void SplitClick2CallDetail(const CString& detail, CString& first, CString& second)
{
    const int split = detail.Find("B-side");
    if (split > 0) {
        first = detail.Left(split);
        second = detail.Mid(split);
    } else {
        first = detail;
        second.Empty();
    }
}
