/*
 * Parses the style reply into a TClientStyle and derives the logo's file name from the company
 * name. Text from the server is matched line by line against a key table, and each colour then
 * goes through ParseHtmlColor, with the table's default for whatever fails. The result has no zero
 * colour, since zero marks a style that was not loaded.
 */
#include "app/ClientStyle.h"

#include <iterator>

#include "app/VersionReply.h"

ClientColor ParseHtmlColor(const char* text)
{
    if (!text || text[0] != '#')
        return kNoClientColor;
    unsigned parts[3] = {};
    for (int i = 0; i < 6; ++i) {
        const char c = text[1 + i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return kNoClientColor; // the terminator too: a short text
        // Two digits make one part: in "#FF8000" the parts become 255, 128 and 0, which ClientRgb
        // packs as 0x000080FF.
        parts[i / 2] = parts[i / 2] * 16 + digit;
    }
    // Reached only after six valid digits, so this index is still within the text, at worst on its
    // terminator.
    if (text[7] != '\0')
        return kNoClientColor;
    return ClientRgb(parts[0], parts[1], parts[2]);
}

TClientStyle ReadClientStyleReply(const CString& reply, const CString& productName)
{
    struct TKey
    {
        const char* key;
        // Null for the company name, whose default is the productName argument; the colour loop
        // ends before that entry.
        const char* fallback;
    };
    // In the order they are looked for: the first found in a line takes it.
    static const TKey keys[] = {
        {"HEADER_BGCOLOR=", "#FFFFFF"},          {"OVERALL_LINK_HOVER=", "#666666"},
        {"OVERALL_CAPTION_BGCOLOR=", "#CCCCCC"}, {"OVERALL_CAPTION_FONT_COLOR=", "#050505"},
        {"CONTENT_BGCOLOR=", "#FFFFFF"},         {"COMPANY_NAME=", nullptr}};
    constexpr int kCount = static_cast<int>(std::size(keys));
    CString values[kCount];
    int start = 0;
    while (start < reply.GetLength()) {
        int end = reply.Find('\n', start);
        // The last line may lack a line feed and then runs to the end of the reply.
        if (end < 0)
            end = reply.GetLength();
        CString line = reply.Mid(start, end - start);
        start = end + 1;
        line.TrimRight("\r");
        for (int k = 0; k < kCount; ++k) {
            if (line.Find(keys[k].key) < 0)
                continue;
            line.Replace(keys[k].key, "");
            line.Trim();
            // When a key occurs twice the later line wins, even if its value is empty.
            values[k] = line;
            break;
        }
    }
    ClientColor colours[5] = {};
    // Slots 0 to 4 follow the order of the key table, as do the assignments below; reordering one
    // means reordering the other.
    for (int k = 0; k < 5; ++k) {
        const CString& text = values[k];
        ClientColor colour = text.IsEmpty() ? kNoClientColor : ParseHtmlColor(text);
        if (colour == kNoClientColor) // empty, or no colour at all
            colour = ParseHtmlColor(keys[k].fallback);
        // "#000000" therefore ends up as 0x000A0000, a nearly black blue.
        if (colour == 0)
            colour = ClientRgb(0, 0, 10); // black, in whatever form, would read as "not loaded"
        colours[k] = colour;
    }
    TClientStyle style;
    style.headerBackground = colours[0];
    style.linkHover = colours[1];
    style.captionBackground = colours[2];
    style.captionFont = colours[3];
    style.contentBackground = colours[4];
    style.companyName = values[5].IsEmpty() ? productName : values[5];
    return style;
}

CString ClientLogoFileName(const CString& company)
{
    if (company.IsEmpty() || company.GetLength() > 200 || company.FindOneOf("\\/") >= 0)
        return "Logo.png";
    for (int i = 0; i < company.GetLength(); ++i)
        if (static_cast<unsigned char>(company[i]) < 32)
            return "Logo.png";
    const CString name = company + ".png";
    // The confinement check has the last word on the finished name, extension included.
    return IsConfinedFileName(name) ? name : CString("Logo.png");
}
