/*
 * Splits and joins text lists; SplitString appends its text and hands the whole array to
 * SplitStringArray, so elements already there are split as well.
 */
#include "app/StringLists.h"

bool SplitStringArray(CStringArray& items, const CString& separator)
{
    if (separator.IsEmpty())
        return false;
    for (int i = 0; i < items.GetSize(); ++i) {
        const CString element = items[i];
        const int at = element.Find(separator);
        if (at < 0)
            continue;
        // The rest goes in as the next element and the loop splits it in turn: "a;b;c" becomes
        // "a", "b;c", then "a", "b", "c".
        items.SetAt(i, element.Left(at));
        items.InsertAt(i + 1, element.Mid(at + separator.GetLength()));
    }
    return true;
}

void JoinStringArray(const CStringArray& items, const CString& separator, CString& text)
{
    text.Empty();
    for (int i = 0; i < items.GetSize(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
}

bool SplitString(const CString& text, const CString& separator, CStringArray& items)
{
    items.Add(text);
    return SplitStringArray(items, separator);
}

bool IsAllDigits(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}
