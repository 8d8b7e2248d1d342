/*
 * Pins the arithmetic of CRect, CPoint and CSize with worked values. A table runs intersection and
 * union, the former through both the method and the operator; the second test carries one
 * rectangle through a chain of edits, so each expected value builds on the step before.
 */
#include "framework/Rect.h"

#include <gtest/gtest.h>

namespace {

TEST(Rect, OverlapAndUnion)
{
    struct Case
    {
        CRect a, b;
        bool overlaps;
        CRect intersection, unionRect;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}, {0, 0, 20, 10}}, // touching edges do not overlap
        {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {5, 5, 5, 8}, false, {}, {0, 0, 10, 10}}, // an empty one takes no part
        {{3, 3, 3, 3}, {5, 5, 5, 8}, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Starts out filled, so a row without overlap also shows that IntersectRect clears its
        // target.
        CRect r(1, 2, 3, 4);
        EXPECT_EQ(c.overlaps, r.IntersectRect(c.a, c.b));
        EXPECT_EQ(c.intersection, r) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(c.intersection, c.a & c.b);
        EXPECT_EQ(c.unionRect, c.a | c.b);
    }
}

TEST(Rect, EdgesSizesAndMoves)
{
    CRect r(10, 20, 30, 60);
    EXPECT_EQ(20, r.Width());
    EXPECT_EQ(40, r.Height());
    EXPECT_EQ(CSize(20, 40), r.Size());
    EXPECT_EQ(CPoint(20, 40), r.CenterPoint());
    // Left and top edges belong to the rectangle, right and bottom do not: x = 29 is in, x = 30 is
    // out.
    struct Hit
    {
        CPoint p;
        bool in;
    } hits[] = {{{10, 20}, true}, {{29, 59}, true}, {{30, 40}, false}, {{20, 60}, false}, {{9, 30}, false}};
    for (const auto& h : hits)
        EXPECT_EQ(h.in, r.PtInRect(h.p)) << h.p.x << "," << h.p.y;

    r.InflateRect(1, 2);
    EXPECT_EQ(CRect(9, 18, 31, 62), r);
    // Takes left, top, right, bottom, each moving inward: 9+1, 18+2, 31-3, 62-4.
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_EQ(CRect(10, 20, 28, 58), r);
    r.OffsetRect(-10, 5);
    EXPECT_EQ(CRect(0, 25, 18, 63), r);
    r.MoveToXY(100, 200);
    EXPECT_EQ(CRect(100, 200, 118, 238), r);
    EXPECT_EQ(CRect(101, 202, 119, 240), r + CPoint(1, 2));

    // Left exceeds right, so the width is negative and the rectangle counts as empty until it is
    // normalized.
    CRect flipped(30, 40, 10, 20);
    EXPECT_TRUE(flipped.IsRectEmpty());
    flipped.NormalizeRect();
    EXPECT_EQ(CRect(10, 20, 30, 40), flipped);
    EXPECT_TRUE(CRect().IsRectNull());
    EXPECT_EQ(CRect(1, 2, 4, 6), CRect(CPoint(1, 2), CSize(3, 4)));

    CPoint p(5, 5);
    p += CSize(1, -1);
    EXPECT_EQ(CPoint(6, 4), p);
    EXPECT_EQ(CSize(4, 2), CPoint(7, 5) - CPoint(3, 3));
    EXPECT_EQ(CPoint(2, 2), CPoint(3, 3) - CSize(1, 1));
}

} // namespace
