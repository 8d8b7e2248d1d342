/*
 * Turns status texts, numbers, names and charge figures into the strings shown on a call's card
 * and in a tool tip. The functions keep no state between calls. LayoutStatusText breaks a status
 * by character count and takes the link out of it; FitStatusLines joins two such lines again and
 * breaks them by measured width.
 */
#include "panes/CallCardTexts.h"

#include "kernel/KernelTexts.h"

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

void FitStatusLines(CString& status1, CString& status2, int width,
                    const std::function<int(const CString&)>& measure)
{
    const CString text = status1.IsEmpty() ? status2 : status2.IsEmpty() ? status1 : status1 + " " + status2;
    if (measure(text) <= width) {
        status1 = text;
        status2.Empty();
        return;
    }
    int space = -1;
    for (int at = text.Find(' '); at >= 0 && measure(text.Left(at)) <= width; at = text.Find(' ', at + 1))
        space = at;
    if (space <= 0)
        return;
    status1 = text.Left(space);
    status2 = text.Mid(space + 1);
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
    // A detail that starts with "B-side" is not split, as that would leave the first line empty.
    if (split > 0) {
        first = detail.Left(split);
        second = detail.Mid(split);
    } else {
        first = detail;
        second.Empty();
    }
}

CString BuildChargeText(const TChargeAnswer& answer, const std::function<CString(uint64_t)>& formatAmount)
{
    // Returns before the notice is looked at, so a notice without a charge gives no text.
    if (!answer.hasCharge)
        return CString();
    // each amount comes in two parts
    const uint64_t fee = answer.fee[0] + answer.fee[1];
    const uint64_t rate = answer.rate[0] + answer.rate[1];
    CString text;
    if (fee == 0 && rate == 0) {
        text = LoadTranslatedString(196);
    } else {
        CString feeText, rateText;
        if (fee != 0)
            feeText = formatAmount(fee);
        if (rate != 0)
            rateText.Format("%s / %s", formatAmount(rate).GetString(), LoadTranslatedString(383).GetString());
        if (fee != 0 && rate != 0)
            text.Format("%s (%s %s)", rateText.GetString(), LoadTranslatedString(376).GetString(),
                        feeText.GetString());
        else if (rate != 0)
            text = rateText;
        else
            text.Format("%s %s", feeText.GetString(), LoadTranslatedString(749).GetString());
    }
    if (answer.notice == 1)
        text.AppendFormat(" (%s)", LoadTranslatedString(609).GetString());
    else if (answer.notice == 2)
        text.AppendFormat(" (%s)", LoadTranslatedString(334).GetString());
    return text;
}

namespace {

// Strips plus signs first and zeros second: "+0031" becomes "31", but "0+31" stops at the plus and
// gives "+31".
CString Bare(const CString& number)
{
    int i = 0;
    while (i < number.GetLength() && number[i] == '+')
        ++i;
    while (i < number.GetLength() && number[i] == '0')
        ++i;
    return number.Mid(i);
}

} // namespace

bool SameOwnNumber(const CString& a, const CString& b)
{
    return Bare(a) == Bare(b);
}
