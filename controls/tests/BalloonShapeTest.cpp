// Where a balloon stands for anchors in each quarter of an 800 x 600 screen
// and near its edges: the stem's points, the box, the window's origin (the
// tip on the anchor, the window on the screen) and the client area.
#include "controls/BalloonShape.h"

#include <gtest/gtest.h>

namespace {

TEST(BalloonShapeTest, QuadrantsStemsAndOrigins)
{
    const CRect desktop(0, 0, 800, 600);
    const CSize window(200, 100); // q = 45
    const struct
    {
        CPoint anchor;
        int quadrant;
        CPoint stem[3];
        CRect box;
        CPoint origin;
        CRect client;
    } cases[] = {
        {{600, 100}, 0, {{135, 21}, {155, 1}, {155, 21}}, {0, 20, 200, 100}, {445, 99}, {8, 28, 192, 92}},
        {{100, 100}, 1, {{65, 21}, {45, 1}, {45, 21}}, {0, 20, 200, 100}, {55, 99}, {8, 28, 192, 92}},
        {{600, 500}, 2, {{135, 78}, {155, 98}, {155, 78}}, {0, 0, 200, 80}, {445, 402}, {8, 8, 192, 72}},
        {{100, 500}, 3, {{65, 78}, {45, 98}, {45, 78}}, {0, 0, 200, 80}, {55, 402}, {8, 8, 192, 72}},
        // the tray corner: the box moves left onto the screen, the tip slants right to the anchor
        {{790, 590}, 2, {{135, 78}, {190, 98}, {155, 78}}, {0, 0, 200, 80}, {600, 492}, {8, 8, 192, 72}},
        // the top-left corner: the box moves right, the tip leans left
        {{5, 3}, 1, {{65, 21}, {5, 1}, {45, 21}}, {0, 20, 200, 100}, {0, 2}, {8, 28, 192, 92}},
        // an anchor above the screen: the window stays on it, the tip keeps its height
        {{400, -50}, 0, {{135, 21}, {155, 1}, {155, 21}}, {0, 20, 200, 100}, {245, 0}, {8, 28, 192, 92}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y);
        const TBalloonShape s = BalloonShapeFor(c.anchor, window, desktop);
        EXPECT_EQ(c.quadrant, s.quadrant);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.stem[i], s.stem[i]) << i;
        EXPECT_EQ(c.box, s.box);
        EXPECT_EQ(c.origin, s.origin);
        EXPECT_EQ(c.client, s.client);
        EXPECT_TRUE(desktop.PtInRect(s.origin));
        EXPECT_LE(s.origin.x + window.cx, desktop.right);
    }
}

TEST(BalloonShapeTest, ANarrowWindowKeepsItsStemInside)
{
    const TBalloonShape s = BalloonShapeFor(CPoint(700, 50), CSize(30, 60), CRect(0, 0, 800, 600));
    for (const CPoint& p : s.stem) {
        EXPECT_GE(p.x, 8);
        EXPECT_LE(p.x, 22);
    }
    EXPECT_FALSE(s.client.IsRectEmpty());
}

} // namespace
