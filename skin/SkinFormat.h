#pragma once
// The vocabulary of skin.xml: element kinds by tag, attribute names with their
// synonyms, and the value syntax (integers, booleans, colours, coordinate
// expressions, anchors, background modes, text placement, orientation). One
// element's values are gathered in SkinElementValues by ApplySkinAttribute,
// one attribute at a time in document order; the skinned dialogs and the
// skin manager read the same rules from here.
//
// Portable: no Windows header. Colours are 32-bit values with red in the low
// byte, as Windows keeps them. Every value comes from a skin, which is outside
// input: the parsers accept any text and never read past its end.
#include <cstdint>

#include "framework/String.h"

using SkinColor = uint32_t;

constexpr SkinColor SkinRgb(int r, int g, int b)
{
    return static_cast<SkinColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Element kinds (the kind code of every element record).
enum SkinKind : int
{
    kSkinKindNone = -1,
    kSkinCtrl = 0,
    kSkinButton = 1,
    kSkinEditBox = 2,
    kSkinTextBox = 3,
    kSkinComboBox = 4,
    kSkinList = 5,
    kSkinContactList = 6,
    kSkinActiveCallList = 7,
    kSkinCallHistoryList = 8,
    kSkinView = 9,
    kSkinImage = 10,
    kSkinHyperlink = 11,
    kSkinBrowser = 12,
    kSkinProgress = 13,
    kSkinSlider = 14,
    kSkinStatic = 15,
    kSkinStaticV2 = 16,
    kSkinComboBoxV2 = 17,
    kSkinDateTime = 18,
    kSkinRadio = 19,
    kSkinText = 20,
    kSkinOfflineImage = 21,
    kSkinKindCount = 22,
};

// The kind a tag defines; kSkinKindNone for "Skin" and every unknown tag.
int SkinKindFromTag(const char* tag);
const char* SkinKindName(int kind);

// Coordinate bases.
enum SkinBase : int
{
    kBaseNone = 0,
    kBaseLeft = 1,
    kBaseRight = 2,
    kBaseTop = 3,
    kBaseBottom = 4,
    kBaseCenter = 5,
    kBaseWidth = 6,
    kBaseHeight = 7,
};

// Anchor flags.
enum : int
{
    kAnchorLeft = 0x1,
    kAnchorRight = 0x2,
    kAnchorTop = 0x4,
    kAnchorBottom = 0x8,
    kAnchorRelativeX = 0x10,
    kAnchorRelativeY = 0x20,
    kAnchorCenterX = 0x100,
    kAnchorCenterY = 0x200,
};

// Background modes.
enum : int
{
    kBkStretch = 1,
    kBkTile = 2,
    kBkMask = 4,
};

// Integers as the C library's atoi reads them, without its overflow: the
// value saturates at the int range.
int SkinAtoi(const char* text);
// "yes", "true" or "on" (any case); everything else false.
bool ParseSkinBool(const char* text);
// "#rrggbb" or "r,g,b" (decimal, each component modulo 256). False and *color
// untouched for any other form.
bool ParseSkinColor(const char* text, SkinColor* color);
// A coordinate: optional base word or letter, then an offset, held within
// +-kMaxSkinCoordinate pixels (no window is that large, and sums of a few of
// them with a reference stay far inside int). *base is left as it was when
// the value names none.
constexpr int kMaxSkinCoordinate = 32767;
void ParseSkinCoordinate(const char* text, int* base, int* offset);
int ParseSkinAnchor(const char* text);
// The mode flag to add: stretch, else tile, else mask, else 0.
int ParseSkinBkMode(const char* text);
// 1 to 9, or current for an unknown code.
int ParseSkinTextLocation(const char* text, int current);
// "LR" 1, "RL" 2, "TB" 3, "BT" 4; current for anything else.
int ParseSkinOrientation(const char* text, int current);
// A positive font size becomes a character height (negated).
int SkinFontHeight(const char* text);

// The colours a record starts with: the system colours of the display (the
// Windows side fills them from GetSysColor; tests give constants).
struct SkinDefaultColors
{
    SkinColor buttonFace = SkinRgb(240, 240, 240);
    SkinColor window = SkinRgb(255, 255, 255);
    SkinColor windowText = SkinRgb(0, 0, 0);
    SkinColor highlight = SkinRgb(0, 120, 215);
    SkinColor highlightText = SkinRgb(255, 255, 255);
};

// The values one skin element gives its record.
struct SkinElementValues
{
    int kind = kSkinKindNone;
    CString id; // lower-cased
    bool logo = false;
    CString bitmap, pressed, disabled;
    CString tooltip;
    int leftBase = kBaseNone, topBase = kBaseNone, widthBase = kBaseNone, heightBase = kBaseNone;
    int left = -1, top = -1, width = -1, height = -1;
    CString fontFile;
    int fontSize = -1, fontSizePressed = -1;
    CString fontName;
    SkinColor bkColor = 0;
    int bkMode = 0;
    int anchor = 0;
    bool caption = false, border = false;
    CString hyperlink;
    CString text; // case kept
    bool fixText = false;
    bool textColorGiven = false, textColor2Given = false, color3Given = false, hoverColorGiven = false;
    SkinColor textColor = 0, textColor2 = 0, color3 = 0;
    SkinColor bkColor1 = 0, bkColor2 = 0;
    SkinColor selectedTextColor = 0, hoverTextColor = 0, selectedBkColor = 0;
    int itemHeight = -1;
    int orientation = 0;
    int textLocation = 0;
    int horizontalMargin = 0, verticalMargin = 0;
    bool handCursor = false;

    // Every field to its default; kind and id included.
    void Reset(const SkinDefaultColors& colors);
};

// Stores one attribute (name in any case, value as written) in the values.
// False for a name the format does not know (the attribute is ignored).
bool ApplySkinAttribute(SkinElementValues* values, const char* name, const char* valueAsWritten);

// --- geometry

struct SkinRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const SkinRect&) const = default;
};

struct SkinPlacement
{
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const SkinPlacement&) const = default;
};

// An element's place against the reference client rectangle; reserved is
// the height kept free at the bottom (the main window's status bar).
SkinPlacement ResolveSkinPlacement(const SkinElementValues& values, const SkinRect& reference, int reserved);

// One control's rectangle after a resize: current is where it is, creation
// where it was placed, reference and client the two client sizes.
SkinRect LayoutAnchoredRect(const SkinRect& current, const SkinRect& creation, int anchor,
                            const SkinRect& reference, const SkinRect& client);
// An image's rectangle for the current client size (the additive rules).
SkinRect LayoutImageRect(const SkinRect& creation, int anchor, const SkinRect& reference,
                         const SkinRect& client);

// How many times "view" occurs in a lower-cased tag path, less one: the depth
// of the dialog that reads the element.
int SkinDepthOfPath(const char* lowerTagPath);
