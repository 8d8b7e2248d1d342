/*
 * Converts the text of skin attributes into typed values and those values into rectangles.
 * ApplySkinAttribute takes one name and value at a time, picks the matching parser and stores the
 * result in a SkinElementValues, whose starting colours come from Reset. ResolveSkinPlacement
 * turns the stored bases and offsets into a position and size, and the two Layout functions move
 * or stretch a rectangle as the client area departs from a reference size. Attributes act in the
 * order they are applied, since some read or overwrite what earlier ones stored. Unreadable text
 * gives zero, a default or the previous value.
 */
#include "skin/SkinFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (Lower(*a) != Lower(*b))
            return false;
    }
    // The loop stops at the end of the shorter string; both must end there, so "list" does not
    // equal "listbox".
    return *a == *b;
}

// Whether text starts with word (word in lower case), any case.
bool StartsWithNoCase(const char* text, const char* word)
{
    // A text shorter than the word fails at its terminator, which differs from the word's next
    // letter, so nothing past its end is read.
    for (; *word; ++text, ++word) {
        if (Lower(*text) != *word)
            return false;
    }
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One decimal number as "%d" reads it: blanks, a sign, digits. Moves *text
// past it; false when there are no digits.
bool ScanInt(const char** text, long long* value)
{
    const char* p = *text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops accumulating once v reaches 2^40, which keeps v far from overflow yet well beyond
        // the int range, so SkinAtoi still clamps correctly. The remaining digits are consumed all
        // the same, leaving *text after the whole number.
        if (v < (1LL << 40))
            v = v * 10 + (*p - '0');
        ++p;
    }
    *value = negative ? -v : v;
    *text = p;
    return true;
}

struct TagKind
{
    const char* tag;
    int kind;
};

// Tags in lower case with their kinds. The mapping is not one to one: "view" and "menu" share a
// kind, so a kind does not tell which tag was written.
constexpr TagKind kTags[] = {
    {"ctrl", kSkinCtrl},         {"button", kSkinButton},
    {"editbox", kSkinEditBox},   {"textbox", kSkinTextBox},
    {"combobox", kSkinComboBox}, {"list", kSkinList},
    {"view", kSkinView},         {"menu", kSkinView},
    {"image", kSkinImage},       {"hyperlink", kSkinHyperlink},
    {"browser", kSkinBrowser},   {"progress", kSkinProgress},
    {"slider", kSkinSlider},     {"static", kSkinStatic},
    {"staticv2", kSkinStaticV2}, {"comboboxv2", kSkinComboBoxV2},
    {"datetime", kSkinDateTime}, {"radio", kSkinRadio},
    {"text", kSkinText},         {"offlineimage", kSkinOfflineImage},
};

// Indexed by kind, so the order must follow the kind constants. The assertion below checks the
// number of names, not their order.
constexpr const char* kKindNames[] = {
    "ctrl",        "Button",         "EditBox",  "TextBox",      "ComboBox", "List",
    "ContactList", "ActiveCallList", "CallList", "View",         "Image",    "Hyperlink",
    "Browser",     "Progress",       "Slider",   "static",       "staticv2", "comboboxv2",
    "datetime",    "radio",          "text",     "OfflineImage",
};
static_assert(std::size(kKindNames) == kSkinKindCount);

} // namespace

int SkinKindFromTag(const char* tag)
{
    if (!tag)
        return kSkinKindNone;
    for (const TagKind& row : kTags) {
        if (EqualNoCase(tag, row.tag))
            return row.kind;
    }
    return kSkinKindNone;
}

const char* SkinKindName(int kind)
{
    return (kind >= 0 && kind < kSkinKindCount) ? kKindNames[kind] : "none";
}

// Reads a leading number and ignores what follows: "12px" gives 12, "px" and null give 0. Values
// outside the int range are clamped to its ends.
int SkinAtoi(const char* text)
{
    if (!text)
        return 0;
    long long value = 0;
    if (!ScanInt(&text, &value))
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Only these three words, in any case, are true; "1", an empty text and null are false.
bool ParseSkinBool(const char* text)
{
    return text && (EqualNoCase(text, "yes") || EqualNoCase(text, "true") || EqualNoCase(text, "on"));
}

// Reads "#rrggbb" or three decimal numbers separated by commas. *color is written only on success,
// so callers can keep an earlier colour when the text is bad. Text after the third field is
// ignored.
bool ParseSkinColor(const char* text, SkinColor* color)
{
    if (!text)
        return false;
    int parts[3];
    if (text[0] == '#') {
        // "#%02x%02x%02x": each field up to two hex digits, all three present
        const char* p = text + 1;
        for (int& part : parts) {
            int digits = 0, value = 0;
            // Takes digits greedily, at most two: "#ff8000" gives 255, 128, 0, and "#12345" gives
            // 0x12, 0x34, 5. The terminator is not a hex digit, so a short text ends the loop.
            while (digits < 2 && HexDigit(*p) >= 0) {
                value = value * 16 + HexDigit(*p++);
                ++digits;
            }
            if (digits == 0)
                return false;
            part = value;
        }
        // a field of one digit is taken as a short field; "#abc" fills only
        // three digits: the third field is then missing
    } else {
        const char* p = text;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                // The comma must follow the number directly, while blanks after it are skipped by
                // ScanInt: "10, 20, 30" is read, "10 ,20,30" is not.
                if (*p != ',')
                    return false;
                ++p;
            }
            long long value = 0;
            if (!ScanInt(&p, &value))
                return false;
            // Keeps the low eight bits instead of clamping: 256 becomes 0 and -1 becomes 255.
            parts[i] = static_cast<int>(value & 0xFF);
        }
    }
    *color = SkinRgb(parts[0], parts[1], parts[2]);
    return true;
}

// Splits a coordinate into an optional base word or letter and a signed offset: "right-120" and
// "r-120" both give kBaseRight and -120. Without a base, as in "50", *base keeps the caller's
// value, which ApplySkinAttribute uses to tell whether one was written. The offset is always
// written, and limited to kMaxSkinCoordinate either way.
void ParseSkinCoordinate(const char* text, int* base, int* offset)
{
    if (!text)
        text = "";
    static constexpr struct
    {
        const char* word;
        int base;
    } kWords[] = {{"left", kBaseLeft},     {"right", kBaseRight},   {"top", kBaseTop},
                  {"bottom", kBaseBottom}, {"center", kBaseCenter}, {"width", kBaseWidth},
                  {"height", kBaseHeight}};
    const char* rest = text;
    bool found = false;
    // Whole words are tried before single letters; otherwise "left+5" would match "l" and leave
    // "eft+5", which reads as 0.
    for (const auto& row : kWords) {
        if (StartsWithNoCase(text, row.word)) {
            *base = row.base;
            rest = text + std::strlen(row.word);
            found = true;
            break;
        }
    }
    if (!found) {
        static constexpr char kLetters[] = "lrtbcwh";
        static constexpr int kLetterBases[] = {kBaseLeft,   kBaseRight, kBaseTop,   kBaseBottom,
                                               kBaseCenter, kBaseWidth, kBaseHeight};
        // The empty text is tested first because strchr also finds the terminator, which would
        // give an index past the end of kLetterBases.
        const char* hit = text[0] ? std::strchr(kLetters, Lower(text[0])) : nullptr;
        if (hit) {
            *base = kLetterBases[hit - kLetters];
            rest = text + 1;
        }
    }
    *offset = std::clamp(SkinAtoi(rest), -kMaxSkinCoordinate, kMaxSkinCoordinate);
}

// Each word is searched for anywhere in the text, so several flags can be combined with any
// separator: "left|right" and "left right" give the same result. Unknown words are ignored.
int ParseSkinAnchor(const char* text)
{
    if (!text)
        return 0;
    CString lower(text);
    lower.MakeLower();
    static constexpr struct
    {
        const char* word;
        int flag;
    } kFlags[] = {
        {"left", kAnchorLeft},       {"right", kAnchorRight},         {"top", kAnchorTop},
        {"bottom", kAnchorBottom},   {"relativex", kAnchorRelativeX}, {"relativey", kAnchorRelativeY},
        {"centerx", kAnchorCenterX}, {"centery", kAnchorCenterY}};
    int anchor = 0;
    for (const auto& row : kFlags) {
        if (lower.Find(row.word) >= 0)
            anchor |= row.flag;
    }
    return anchor;
}

// Returns one mode at most, the first found in the order stretch, tile, mask: "mask tile" gives
// kBkTile.
int ParseSkinBkMode(const char* text)
{
    if (!text)
        return 0;
    CString lower(text);
    lower.MakeLower();
    if (lower.Find("stretch") >= 0)
        return kBkStretch;
    if (lower.Find("tile") >= 0)
        return kBkTile;
    if (lower.Find("mask") >= 0)
        return kBkMask;
    return 0;
}

// The two letters may come in either order, so "lt" and "tl" both give 2. The whole text must
// match, and anything else keeps the current location.
int ParseSkinTextLocation(const char* text, int current)
{
    if (!text)
        return current;
    static constexpr struct
    {
        const char* code;
        int location;
    } kCodes[] = {{"cc", 1}, {"lt", 2}, {"tl", 2}, {"ct", 3}, {"tc", 3}, {"rt", 4},
                  {"tr", 4}, {"lc", 5}, {"cl", 5}, {"rc", 6}, {"cr", 6}, {"lb", 7},
                  {"bl", 7}, {"cb", 8}, {"bc", 8}, {"rb", 9}, {"br", 9}};
    for (const auto& row : kCodes) {
        if (EqualNoCase(text, row.code))
            return row.location;
    }
    return current;
}

// The result is the position in the table plus one: "lr" gives 1 and "bt" gives 4.
int ParseSkinOrientation(const char* text, int current)
{
    if (!text)
        return current;
    static constexpr const char* kCodes[] = {"lr", "rl", "tb", "bt"};
    for (int i = 0; i < 4; ++i) {
        if (EqualNoCase(text, kCodes[i]))
            return i + 1;
    }
    return current;
}

// A positive size becomes negative because a negative LOGFONT height means character height, not
// cell height: "12" and "-12" both give -12. Only positive numbers are negated, so the clamped
// INT_MIN cannot overflow.
int SkinFontHeight(const char* text)
{
    const int size = SkinAtoi(text);
    return size > 0 ? -size : size;
}

// Clears every field to its default first, then lays the system colours on top; the other way
// round the colours would be lost.
void SkinElementValues::Reset(const SkinDefaultColors& colors)
{
    *this = SkinElementValues();
    bkColor = colors.buttonFace;
    textColor = textColor2 = color3 = colors.windowText;
    bkColor1 = bkColor2 = colors.window;
    selectedTextColor = colors.highlightText;
    selectedBkColor = colors.highlight;
    hoverTextColor = colors.windowText;
}

namespace {

// A bad value leaves the colour alone but withdraws the given flag, even if an earlier attribute
// had set it. The flag pointer may be null for colours that have none.
void SetColor(const char* value, SkinColor* color, bool* given)
{
    if (ParseSkinColor(value, color)) {
        if (given)
            *given = true;
    } else if (given) {
        *given = false;
    }
}

bool NameIs(const char* name, const char* a, const char* b = nullptr, const char* c = nullptr)
{
    return EqualNoCase(name, a) || (b && EqualNoCase(name, b)) || (c && EqualNoCase(name, c));
}

} // namespace

// Stores one attribute in *v. The return value tells whether the name is known, not whether the
// value could be read: a known name with a bad value still returns true. Names match in any case,
// and values are lowered before parsing.
bool ApplySkinAttribute(SkinElementValues* v, const char* name, const char* valueAsWritten)
{
    if (!name || !valueAsWritten)
        return false;
    CString lowerValue(valueAsWritten);
    lowerValue.MakeLower();
    // Points into lowerValue, so that string must stay unchanged while value is in use.
    const char* value = lowerValue;

    if (NameIs(name, "id")) {
        v->id = lowerValue;
    } else if (NameIs(name, "left")) {
        ParseSkinCoordinate(value, &v->leftBase, &v->left);
    } else if (NameIs(name, "top")) {
        ParseSkinCoordinate(value, &v->topBase, &v->top);
    } else if (NameIs(name, "width")) {
        ParseSkinCoordinate(value, &v->widthBase, &v->width);
    } else if (NameIs(name, "height")) {
        ParseSkinCoordinate(value, &v->heightBase, &v->height);
    } else if (NameIs(name, "right")) {
        int base = kBaseNone, offset = 0;
        ParseSkinCoordinate(value, &base, &offset);
        // The right edge is stored as a width, measured from the left held at this moment: after
        // left="10", right="110" gives 110 - 10 = 100. So left has to be applied before right.
        v->width = offset - v->left;
        // A base written on the right edge becomes the base of the left one: left="right-110" with
        // right="right-10" gives left -110, width 100 and kBaseRight.
        if (base != kBaseNone)
            v->leftBase = base;
    } else if (NameIs(name, "bottom")) {
        int base = kBaseNone, offset = 0;
        ParseSkinCoordinate(value, &base, &offset);
        // Same rule as for right: the height is measured from the top already stored, so top has
        // to come first.
        v->height = offset - v->top;
        if (base != kBaseNone)
            v->topBase = base;
    } else if (NameIs(name, "anchor")) {
        v->anchor = ParseSkinAnchor(value);
    } else if (NameIs(name, "bkmode")) {
        // Modes add up over repeated attributes, as a later one does not clear an earlier one.
        v->bkMode |= ParseSkinBkMode(value);
    } else if (NameIs(name, "bitmap", "image", "normal")) {
        v->bitmap = lowerValue;
    } else if (NameIs(name, "pressed")) {
        v->pressed = lowerValue;
    } else if (NameIs(name, "disabled")) {
        v->disabled = lowerValue;
    } else if (NameIs(name, "tooltip")) {
        v->tooltip = lowerValue;
    } else if (NameIs(name, "orientation")) {
        v->orientation = ParseSkinOrientation(value, v->orientation);
    } else if (NameIs(name, "bkcolor")) {
        // Parsed into a local first, so a bad value changes none of the three colours. A good one
        // overwrites bkColor1 and bkColor2, so their own attributes take effect only when applied
        // afterwards.
        SkinColor color = v->bkColor;
        if (ParseSkinColor(value, &color))
            v->bkColor = v->bkColor1 = v->bkColor2 = color;
    } else if (NameIs(name, "maskcolor")) {
        SetColor(value, &v->bkColor, nullptr);
    } else if (NameIs(name, "bkcolor1")) {
        SetColor(value, &v->bkColor1, nullptr);
    } else if (NameIs(name, "bkcolor2", "bordercolor")) {
        SetColor(value, &v->bkColor2, nullptr);
    } else if (NameIs(name, "textcolor", "tc")) {
        // Sets both text colours and both flags together; "color1" or "color2" applied later can
        // still change one of them.
        SkinColor color = v->textColor;
        if (ParseSkinColor(value, &color)) {
            v->textColor = v->textColor2 = color;
            v->textColorGiven = v->textColor2Given = true;
        } else {
            v->textColorGiven = v->textColor2Given = false;
        }
    } else if (NameIs(name, "color1", "textcolor1")) {
        SetColor(value, &v->textColor, &v->textColorGiven);
    } else if (NameIs(name, "color2", "textcolor2", "textcolorpressed")) {
        SetColor(value, &v->textColor2, &v->textColor2Given);
    } else if (NameIs(name, "color3")) {
        SetColor(value, &v->color3, &v->color3Given);
    } else if (NameIs(name, "selectedtextcolor", "textcolorselected")) {
        SetColor(value, &v->selectedTextColor, nullptr);
    } else if (NameIs(name, "textcolorhover", "hovertextcolor")) {
        SetColor(value, &v->hoverTextColor, &v->hoverColorGiven);
    } else if (NameIs(name, "selectedbkcolor")) {
        SetColor(value, &v->selectedBkColor, nullptr);
    } else if (NameIs(name, "fontfile", "ff")) {
        v->fontFile = lowerValue;
    } else if (NameIs(name, "fontname", "fn")) {
        v->fontName = lowerValue;
    } else if (NameIs(name, "fontsize", "fs")) {
        v->fontSize = SkinFontHeight(value);
    } else if (NameIs(name, "fontsizepressed", "fzp")) {
        v->fontSizePressed = SkinFontHeight(value);
    } else if (NameIs(name, "textlocation", "tl")) {
        v->textLocation = ParseSkinTextLocation(value, v->textLocation);
    } else if (NameIs(name, "horizontaltextmargin", "htm")) {
        v->horizontalMargin = SkinAtoi(value);
    } else if (NameIs(name, "verticaltextmargin", "vtm")) {
        v->verticalMargin = SkinAtoi(value);
    } else if (NameIs(name, "itemheight")) {
        v->itemHeight = SkinAtoi(value);
    } else if (NameIs(name, "caption")) {
        v->caption = ParseSkinBool(value);
    } else if (NameIs(name, "border")) {
        v->border = ParseSkinBool(value);
    } else if (NameIs(name, "hyperlink")) {
        v->hyperlink = lowerValue;
    } else if (NameIs(name, "text")) {
        // The one value stored as written, since it would otherwise lose its capitals.
        v->text = valueAsWritten;
    } else if (NameIs(name, "fixtext")) {
        v->fixText = ParseSkinBool(value);
    } else if (NameIs(name, "cursor")) {
        // The value is already in lower case, so "Hand" matches too; any other value clears the
        // flag.
        v->handCursor = lowerValue == "hand";
    } else if (NameIs(name, "logo")) {
        v->logo = ParseSkinBool(value);
    } else {
        return false;
    }
    return true;
}

// Turns bases and offsets into a position and size for the rectangle ref. The reserved height is
// taken off the bottom, so it affects bottom, vertical centre and relative heights but not
// elements placed from the top. With an unlisted base the offset is used as it stands.
SkinPlacement ResolveSkinPlacement(const SkinElementValues& v, const SkinRect& ref, int reserved)
{
    SkinPlacement p;
    switch (v.leftBase) {
    case kBaseLeft:
        p.x = ref.left + v.left;
        break;
    case kBaseRight:
        p.x = ref.right + v.left;
        break;
    case kBaseCenter:
        p.x = ref.Width() / 2 + v.left;
        break;
    default:
        p.x = v.left;
        break;
    }
    switch (v.topBase) {
    case kBaseTop:
        p.y = ref.top + v.top;
        break;
    case kBaseBottom:
        // With ref.bottom 300, reserved 30 and an offset of -40, y is 300 - 30 - 40 = 230.
        p.y = ref.bottom - reserved + v.top;
        break;
    case kBaseCenter:
        p.y = (ref.Height() - reserved) / 2 + v.top;
        break;
    default:
        p.y = v.top;
        break;
    }
    // A size is relative only with its own base word: in a ref 400 wide, "width-20" gives 380 and
    // "120" gives 120.
    p.w = v.widthBase == kBaseWidth ? ref.Width() + v.width : v.width;
    p.h = v.heightBase == kBaseHeight ? ref.Height() - reserved + v.height : v.height;
    return p;
}

// Applies the anchor rules to c, while current supplies just the edges no rule touches. Because
// moved edges are computed from c and not from current, repeated calls do not add up rounding or
// movement. Later rules replace earlier ones: centring overrides right and bottom, and the
// relative rules override both.
SkinRect LayoutAnchoredRect(const SkinRect& current, const SkinRect& c, int anchor, const SkinRect& reference,
                            const SkinRect& client)
{
    SkinRect r = current;
    const int dw = client.Width() - reference.Width();
    const int dh = client.Height() - reference.Height();
    if (anchor & kAnchorRight) {
        // Right alone moves the rectangle; left and right together stretch it. With a reference
        // 400 wide, a client 500 wide and c from 300 to 380, the right edge goes to 480, and the
        // left edge to 400 only without kAnchorLeft.
        r.right = c.right + dw;
        if (!(anchor & kAnchorLeft))
            r.left = c.left + dw;
    }
    if (anchor & kAnchorBottom) {
        r.bottom = c.bottom + dh;
        if (!(anchor & kAnchorTop))
            r.top = c.top + dh;
    }
    if (anchor & kAnchorCenterX) {
        // Half the growth goes to each side. The division truncates toward zero, so a shrink of 5
        // moves both edges by -2, and the width of c is kept.
        r.left = c.left + dw / 2;
        r.right = c.right + dw / 2;
    }
    if (anchor & kAnchorCenterY) {
        r.top = c.top + dh / 2;
        r.bottom = c.bottom + dh / 2;
    }
    // a reference without extent has no factor: the relative rules then keep
    // what the others gave
    if ((anchor & kAnchorRelativeX) && reference.Width() > 0) {
        // Scales both edges, so position and width grow in proportion: 500 / 400 = 1.25 takes 300
        // to 375 and 380 to 475.
        const double factor = static_cast<double>(client.Width()) / reference.Width();
        r.left = static_cast<int>(c.left * factor);
        r.right = static_cast<int>(factor * c.right);
    }
    if ((anchor & kAnchorRelativeY) && reference.Height() > 0) {
        const double factor = static_cast<double>(client.Height()) / reference.Height();
        r.top = static_cast<int>(c.top * factor);
        r.bottom = static_cast<int>(factor * c.bottom);
    }
    return r;
}

// Starts from the creation rectangle and adds movements to it, so the result depends only on the
// arguments and not on an earlier layout.
SkinRect LayoutImageRect(const SkinRect& creation, int anchor, const SkinRect& reference,
                         const SkinRect& client)
{
    SkinRect r = creation;
    const int dw = client.Width() - reference.Width();
    const int dh = client.Height() - reference.Height();
    if (anchor & kAnchorRight) {
        r.right += dw;
        if (!(anchor & kAnchorLeft))
            r.left += dw;
    }
    if (anchor & kAnchorBottom) {
        r.bottom += dh;
        if (!(anchor & kAnchorTop))
            r.top += dh;
    }
    if (anchor & kAnchorCenterX) {
        // With dw = 100, centring alone moves both edges by 50; with kAnchorLeft the left edge
        // stays and the image widens by 50.
        r.right += dw / 2;
        if (!(anchor & kAnchorLeft))
            r.left += dw / 2;
    }
    return r;
}

// Counts each "view" in the path and subtracts one, so "view/view/button" gives 1, while a path
// without any, or null, gives -1. The search is case sensitive, so the path must be in lower case,
// and it also counts the letters inside a longer word.
int SkinDepthOfPath(const char* lowerTagPath)
{
    int count = 0;
    if (lowerTagPath) {
        for (const char* p = std::strstr(lowerTagPath, "view"); p; p = std::strstr(p + 4, "view"))
            ++count;
    }
    return count - 1;
}
