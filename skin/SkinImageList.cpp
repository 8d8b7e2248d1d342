/*
 * Turns a view's image elements into rectangles that follow the view as it is resized. Loading
 * collects the child ids, and each item parses its edges once against the reference area it
 * stores. Layout later compares the current area with that reference and runs the same one-axis
 * routine for horizontal and vertical. In the edge and size fields -1 means not given, and both
 * the version 1 defaults and the layout depend on that.
 */
#include "skin/SkinImageList.h"

#include "skin/SkinManager.h"

#include <cstdlib>

double ParseSkinImagePosition(const char* text, const SkinRect& r)
{
    CString value(text ? text : "");
    value.MakeUpper();
    value.Trim();
    // A minus is looked for before a plus, and the sign stays with the number: with bottom 600,
    // "B-20" splits into "B" and -20 and gives 580. Without a sign the whole text serves as both,
    // so "R" adds 0 and "12" matches no base and returns 12.
    int split = value.Find('-');
    if (split < 0)
        split = value.Find('+');
    CString base = split < 0 ? value : value.Left(split);
    const double number = split < 0 ? SkinAtoi(value) : SkinAtoi(value.Mid(split));
    base.Trim();
    if (base == "L" || base == "LEFT" || base == "T" || base == "TOP")
        return number;
    if (base == "R" || base == "RIGHT")
        return r.right + number;
    if (base == "B" || base == "BOTTOM")
        return r.bottom + number;
    if (base == "W" || base == "WIDTH")
        return r.Width() + number;
    if (base == "H" || base == "HEIGHT")
        return r.Height() + number;
    if (base == "CX" || base == "CENTERX" || base == "CH" || base == "CENTERH" || base == "CENTERHORIZONTAL")
        return r.Width() / 2 + number;
    if (base == "CY" || base == "CENTERY" || base == "CV" || base == "CENTERV" || base == "CENTERVERTICAL")
        return r.Height() / 2 + number;
    return number;
}

bool CSkinImageV2::Load(const CSkinManager& manager, const SkinRect& viewClient, int statusBar,
                        const char* tag, const char* id)
{
    reference = viewClient;
    statusBarHeight = 0;
    // The area is shortened before any position is parsed, so "B" means the top of the status bar.
    if (CString(tag) == "skin/view/image") {
        statusBarHeight = statusBar;
        reference.bottom -= statusBar;
    }
    CString value;
    // The first attribute found wins, in this order.
    const bool named = manager.GetAttribute(tag, id, "bitmap", &value) ||
                       manager.GetAttribute(tag, id, "image", &value) ||
                       manager.GetAttribute(tag, id, "file", &value);
    if (named) {
        file = value;
        double* fields[] = {&left, &top, &right, &bottom, &width, &height};
        const char* names[] = {"left", "top", "right", "bottom", "width", "height"};
        for (int i = 0; i < 6; ++i) {
            if (manager.GetAttribute(tag, id, names[i], &value))
                *fields[i] = ParseSkinImagePosition(value, reference);
        }
        if (manager.GetAttribute(tag, id, "anchor", &value)) {
            value.MakeLower();
            // Substring tests, so the words may come in any order and with any separator.
            anchorLeft = value.Find("left") >= 0;
            anchorTop = value.Find("top") >= 0;
            anchorRight = value.Find("right") >= 0;
            anchorBottom = value.Find("bottom") >= 0;
            anchorWidth = value.Find("width") >= 0;
            anchorHeight = value.Find("height") >= 0;
        }
    }
    // version 1 skins: what an unanchored edge did there
    if (manager.GetVersion() < 2) {
        // Without these flags LayoutAxis would scale both edges with the view; left plus width
        // keeps the item's place and size.
        if (!anchorWidth && !anchorRight)
            anchorLeft = anchorWidth = true;
        if (width == -1 && right == -1)
            anchorWidth = true;
        if (!anchorHeight && !anchorBottom)
            anchorTop = anchorHeight = true;
        if (height == -1 && bottom == -1)
            anchorHeight = true;
    }
    return named;
}

namespace {

// One axis: the two edges from the given values, then the anchor rules.
void LayoutAxis(double first, double last, double size, int natural, bool anchorFirst, bool anchorLast,
                bool anchorSize, double ratio, double growth, double* outFirst, double* outLast)
{
    // Missing edges come first: a size given with the first edge overrides the last one, and the
    // natural size fills in where no size is given. Last edge 580 with size 50 gives 530 to 580.
    double l = first, r = last;
    if (l != -1 && r == -1 && size == -1)
        r = l + natural;
    else if (l != -1 && size != -1)
        r = l + size;
    else if (r != -1 && size != -1 && l == -1)
        l = r - size;
    else if (l == -1 && r == -1) {
        l = 0;
        r = natural;
    } else if (r != -1 && l == -1 && size == -1)
        l = r - natural;
    // Taken before the anchors move an edge, so a kept size is the unscaled one.
    const double span = static_cast<int>(r - l);
    if (anchorFirst && anchorLast && anchorSize) {
        r += growth;
    } else if (!anchorFirst && anchorLast && anchorSize) {
        // Moves the item whole: 300 to 350 in a view grown from 400 to 600 becomes 500 to 550.
        r += growth;
        l = r - span;
    } else if (anchorFirst && !anchorLast && anchorSize) {
        r = l + span;
    } else if (anchorFirst && anchorLast && !anchorSize) {
        r += growth;
    } else if (anchorFirst && !anchorLast && !anchorSize) {
        // An unanchored edge scales instead: in that same view 350 becomes 525 while the first
        // edge stays at 300.
        r = r * ratio;
    } else if (!anchorFirst && anchorLast && !anchorSize) {
        l = l * ratio;
        r += growth;
    } else if (!anchorFirst && !anchorLast && !anchorSize) {
        l = l * ratio;
        r = r * ratio;
    }
    *outFirst = l;
    *outLast = r;
}

} // namespace

SkinRect CSkinImageV2::Layout(const SkinRect& current, int imageWidth, int imageHeight) const
{
    // An empty reference would divide by zero, so the ratio falls back to 1.
    const double rx = reference.Width() > 0 ? static_cast<double>(current.Width()) / reference.Width() : 1.0;
    const double ry =
        reference.Height() > 0 ? static_cast<double>(current.Height()) / reference.Height() : 1.0;
    double l, r, t, b;
    LayoutAxis(left, right, width, imageWidth, anchorLeft, anchorRight, anchorWidth, rx,
               current.Width() - reference.Width(), &l, &r);
    LayoutAxis(top, bottom, height, imageHeight, anchorTop, anchorBottom, anchorHeight, ry,
               current.Height() - reference.Height(), &t, &b);
    return SkinRect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
}

CSkinImageList::CSkinImageList() = default;
CSkinImageList::~CSkinImageList() = default;

bool CSkinImageList::LoadFromSkin(const CSkinManager& manager, const SkinRect& viewClient,
                                  int statusBarHeight, const char* tag, const char* id)
{
    // Cleared up front, so a reload never mixes old items with new ones.
    Clear();
    std::vector<CString> ids;
    manager.GetChildIds(tag, id, "image", &ids);
    const CString itemTag = CString(tag) + "/image";
    for (const CString& child : ids) {
        if (child.IsEmpty() || child[0] == '#')
            continue;
        auto item = std::make_unique<CSkinImageV2>();
        if (item->Load(manager, viewClient, statusBarHeight, itemTag, child))
            m_items.push_back(std::move(item));
    }
    return !m_items.empty();
}
