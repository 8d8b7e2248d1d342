#include "app/StringLists.h"

#include <cstdlib>

bool SplitStringArray(CStringArray& items, const CString& separator)
{
    if (separator.IsEmpty())
        return false;
    for (int i = 0; i < items.GetSize(); ++i) {
        const CString element = items[i];
        const int at = element.Find(separator);
        if (at < 0)
            continue;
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

CString GetRandomLetters(int count, const CString& avoid)
{
    // The draw covers 65..121: "A".."Z", six signs, "a".."y".
    constexpr int kFirst = 'A', kSpan = 57;
    bool usable = false;
    for (int c = kFirst; c < kFirst + kSpan; ++c)
        usable = usable || ((c < '[' || c > '`') && avoid.Find(static_cast<char>(c)) < 0);
    CString letters;
    if (!usable)
        return letters;
    for (int i = 0; i < count; ++i) {
        int code = 0;
        do {
            code = std::rand() % kSpan + kFirst;
        } while ((code >= '[' && code <= '`') || avoid.Find(static_cast<char>(code)) >= 0);
        letters.AppendChar(static_cast<char>(code));
    }
    return letters;
}

bool IsAllDigits(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}
