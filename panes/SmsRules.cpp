/*
 * Turns the free text of the SMS recipients box into checked numbers and names, and decides on the
 * send time and the price text. Checking and cleaning take the same path: line breaks become
 * separators, SplitSmsEntries cuts the text, an entry with a '<' gives up the number between the
 * brackets, and the number is normalised. Picked contacts are merged as raw text, without a look
 * at the numbers. The functions keep no state between calls; the price wording comes from
 * PaneText.
 */
#include "panes/SmsRules.h"

#include <ctime>

#include "contacts/PhoneNumbers.h"
#include "framework/Time.h"
#include "panes/PaneTexts.h"

namespace {

CString Normalised(const CString& number)
{
    CString digits;
    NormalizePhoneNumber(number, &digits, nullptr, true);
    return digits;
}

// The number of an entry: between its first '<' and first '>' when it has a
// '<' (empty without the '>'), else the whole entry.
CString EntryNumber(const CString& entry, int open)
{
    // For "Anna <+3161>" open is 5 and close is 11, so Mid(6, 5) gives "+3161". A '>' that stands
    // before the '<' yields an empty number as well, because the search starts at the front.
    const int close = entry.Find('>');
    return close > open ? entry.Mid(open + 1, close - open - 1) : CString();
}

CString Join(const std::vector<CString>& parts, const CString& separator)
{
    CString out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

// Gives at least one entry, even for an empty text. "a;;b" at ";" becomes "a", "" and "b", and a
// trailing separator adds a final empty entry.
std::vector<CString> SplitSmsEntries(const CString& text, const CString& separator)
{
    std::vector<CString> entries;
    // The loop steps over each match by the separator's length; with a length of zero it would
    // have no way forward.
    if (separator.IsEmpty()) {
        entries.push_back(text);
        return entries;
    }
    int start = 0;
    for (;;) {
        const int at = text.Find(separator, start);
        if (at < 0) {
            entries.push_back(text.Mid(start));
            return entries;
        }
        entries.push_back(text.Mid(start, at - start));
        start = at + separator.GetLength();
    }
}

bool HasValidSmsRecipients(const CString& recipients, const CString& separator)
{
    CString text = recipients;
    text.Replace("\r\n", separator);
    std::vector<CString> numbers;
    for (const CString& entry : SplitSmsEntries(text, separator)) {
        const int open = entry.Find('<');
        const CString number = Normalised(open >= 0 ? EntryNumber(entry, open) : entry);
        // One short number spoils the whole list: "+31" has 3 characters and fails, "+312" passes.
        // Empty entries get through here; an empty box is turned away by the length test at the
        // end.
        if (!number.IsEmpty() && number.GetLength() < 4)
            return false;
        numbers.push_back(number);
    }
    return Join(numbers, separator).GetLength() > 3;
}

CString MergePickedRecipients(const CString& current, CString picked, const CString& separator)
{
    if (!separator.IsEmpty()) {
        const CString doubled = separator + separator;
        // Replace does one pass, so a longer run needs several: ";;;;" becomes ";;" and then ";".
        while (picked.Find(doubled) >= 0)
            picked.Replace(doubled, separator);
        if (!picked.IsEmpty() && picked[0] == separator[0])
            picked = picked.Mid(1);
    }
    // A current text that already ends in the separator takes the picked entries directly;
    // otherwise a line break goes between, which the Replace below turns into the separator: "a"
    // and "b;c" give "a;b;c".
    CString merged;
    if (!current.IsEmpty() && !separator.IsEmpty() && current[current.GetLength() - 1] == separator[0])
        merged = current + picked;
    else if (current.IsEmpty())
        merged = picked;
    else
        merged = current + "\r\n" + picked;
    merged.Replace("\r\n", separator);
    return merged;
}

TSmsRecipients CleanSmsRecipients(const CString& recipients, const CString& separator)
{
    CString text = recipients;
    text.Replace("\r\n", separator);
    text.Replace(",", separator);
    // A closing separator would otherwise add an empty recipient. Just one goes: "1234;;" still
    // splits into "1234" and an empty entry.
    if (!separator.IsEmpty() && text.GetLength() >= separator.GetLength() &&
        text.Right(separator.GetLength()) == separator)
        text = text.Left(text.GetLength() - separator.GetLength());
    TSmsRecipients out;
    // Both branches push one number and one name, so index i means the same entry in both lists
    // and the joined strings hold equally many separators. For "Anna <+3161>" open is 5, and
    // Left(4) leaves "Anna".
    for (const CString& entry : SplitSmsEntries(text, separator)) {
        const int open = entry.Find('<');
        if (open >= 0) {
            out.numberList.push_back(Normalised(EntryNumber(entry, open)));
            // the picker writes a blank before the '<'
            out.nameList.push_back(open > 0 ? entry.Left(open - 1) : CString());
        } else {
            out.numberList.push_back(Normalised(entry));
            out.nameList.push_back(CString());
        }
    }
    out.numbers = Join(out.numberList, separator);
    out.names = Join(out.nameList, separator);
    return out;
}

char FirstInvalidRecipientChar(const CString& numbers, const CString& separator)
{
    for (int i = 0; i < numbers.GetLength(); ++i) {
        const char c = numbers[i];
        // Each character of the separator counts by itself: with ", " both the comma and the blank
        // pass, in whatever order.
        if ((c >= '0' && c <= '9') || c == '+' || separator.Find(c) >= 0)
            continue;
        return c;
    }
    return 0;
}

bool IsScheduledTimeInPast(int year, int month, int day, int hour, int minute, int64_t now)
{
    // Second 59 stretches the picked minute to its end: for 14:30, a now of 14:30:45 is not past,
    // while 14:31:00 is.
    const CTime check(year, month, day, hour, minute, 59);
    return check.GetTime() < now;
}

CString BuildSmsPriceText(const TSmsPriceReply& reply, const SmsAmountFormatter& formatAmount)
{
    CString result;
    if (!reply.hasCharge)
        return result;
    CString amount;
    if (reply.amount != 0)
        amount = formatAmount(reply.amount);
    else
        result = PaneText(804);
    if (result.IsEmpty() && !amount.IsEmpty())
        result.Format("%s %s", static_cast<const char*>(amount), static_cast<const char*>(PaneText(774)));
    // The reason follows the price in brackets. An unknown reason leaves the price as it stands,
    // and reason 6 throws away the text built so far.
    if (reply.hasReason) {
        unsigned reason = 0;
        switch (reply.reason) {
        case 1:
            reason = 609;
            break;
        case 2:
            reason = 334;
            break;
        case 3:
            reason = 1014;
            break;
        case 4:
            reason = 1015;
            break;
        case 5:
            reason = 1016;
            break;
        case 7:
            reason = 1017;
            break;
        case 6:
            // the service asks for no price to be shown
            return CString();
        default:
            break;
        }
        if (reason != 0)
            result.AppendFormat(" (%s)", static_cast<const char*>(PaneText(reason)));
    }
    return result;
}
