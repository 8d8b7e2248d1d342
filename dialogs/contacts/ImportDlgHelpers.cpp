/*
 * Gives the import dialog its list, text and picture helpers. The list functions treat a vector of
 * strings as a set under one exact comparison, so Remove and AppendOnce agree with Contains on
 * what is equal. The others stand alone and keep no state between calls.
 */
#include "dialogs/contacts/ImportDlgHelpers.h"

#include <algorithm>
#include <cstring>

namespace import_dlg {

bool Contains(const std::vector<CString>& list, const CString& text)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const CString& item) { return item.Compare(text) == 0; });
}

void Remove(std::vector<CString>& list, const CString& text)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CString& item) { return item.Compare(text) == 0; }),
               list.end());
}

void AppendOnce(std::vector<CString>& list, const CString& text)
{
    if (!Contains(list, text))
        list.push_back(text);
}

char ListSeparator()
{
    char text[8] = {};
    // A failed call returns zero, which leads to the comma below. Of a longer separator such as ";
    // " only the ';' is returned.
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, text, sizeof text) > 0 && text[0] != '\0')
        return text[0];
    return ',';
}

bool HasLetter(CString text)
{
    // text is a copy, so the caller's string keeps its case. "+49 30" has no letter, "ext 5" has.
    text.MakeLower();
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            return true;
    return false;
}

// The caller owns the list. An image's index is its colour's index in kColours.
HIMAGELIST MakeImages()
{
    static const COLORREF kColours[] = {RGB(40, 160, 60),  RGB(120, 120, 120), RGB(220, 140, 30),
                                        RGB(60, 110, 200), RGB(150, 80, 180),  RGB(30, 140, 170),
                                        RGB(200, 60, 60),  RGB(90, 90, 160),   RGB(30, 170, 120)};
    HIMAGELIST images = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 9, 0);
    HDC screen = ::GetDC(nullptr);
    for (COLORREF colour : kColours) {
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16, 16);
        // The bitmap must be out of the DC again before ImageList_AddMasked reads it. White is the
        // mask there, so the area round the disc turns transparent and no colour may be white.
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT all{0, 0, 16, 16};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        HBRUSH brush = ::CreateSolidBrush(colour);
        HGDIOBJ oldBrush = ::SelectObject(dc, brush);
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        ::Ellipse(dc, 2, 2, 15, 15);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(brush);
        ::SelectObject(dc, old);
        ::ImageList_AddMasked(images, bitmap, RGB(255, 255, 255));
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    ::ReleaseDC(nullptr, screen);
    return images;
}

const char* const kSkypeNonUserTags[] = {"<#ONLINE#>", "<#OFFLINE#>", "<#AWAY#>", "<#NA#>"};
const char kSkypeOutTag[] = "<#SKYPEOUT#>";

// Only a tag at the very end counts: "anna<#AWAY#>" gives "anna" and 2. With result 0, text is not
// written.
int SplitSkypeEntry(const CString& entry, CString& text)
{
    auto strip = [&](const char* tag) {
        const int length = static_cast<int>(std::strlen(tag));
        if (entry.GetLength() >= length && entry.Right(length).Compare(tag) == 0) {
            text = entry.Left(entry.GetLength() - length);
            return true;
        }
        return false;
    };
    if (strip(kSkypeOutTag))
        return 1;
    for (const char* tag : kSkypeNonUserTags)
        if (strip(tag))
            return 2;
    return 0;
}

} // namespace import_dlg
