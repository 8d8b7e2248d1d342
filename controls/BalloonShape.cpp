/*
 * Places a balloon in one pass: the anchor's screen half picks the stem's side, the stem's tip
 * fixes the window's origin, and the desktop's edges then correct both. The steps depend on that
 * order.
 */
#include "controls/BalloonShape.h"

#include <algorithm>

TBalloonShape BalloonShapeFor(CPoint anchor, CSize window, const CRect& desktop)
{
    TBalloonShape s;
    const int w = window.cx, h = window.cy;
    s.quadrant = (anchor.x < desktop.Width() / 2 ? 1 : 0) | (anchor.y >= desktop.Height() / 2 ? 2 : 0);
    // With w = 200, q is 45: a left anchor puts the tip at x 45, a right one at 155.
    const int q = (w - 20) / 4;
    const bool left = (s.quadrant & 1) != 0, lower = (s.quadrant & 2) != 0;
    const int baseY = lower ? h - 22 : 21, tipY = lower ? h - 2 : 1;
    if (left) {
        s.stem[0] = CPoint(q + 20, baseY);
        s.stem[1] = CPoint(q, tipY);
        s.stem[2] = CPoint(q, baseY);
    } else {
        s.stem[0] = CPoint(3 * q, baseY);
        s.stem[1] = CPoint(3 * q + 20, tipY);
        s.stem[2] = CPoint(3 * q + 20, baseY);
    }
    s.box = lower ? CRect(0, 0, w, h - 20) : CRect(0, 20, w, h);
    for (CPoint& p : s.stem)
        p.x = std::clamp<int>(p.x, 8, std::max(8, w - 8));

    s.origin = CPoint(anchor.x - s.stem[1].x, anchor.y - s.stem[1].y);
    int shift = 0;
    if (s.origin.x < desktop.left)
        shift = desktop.left - s.origin.x;
    else if (s.origin.x + w > desktop.right)
        shift = desktop.right - (s.origin.x + w);
    s.origin.x += shift;
    // The tip moves back by the window's shift, so it still meets the anchor's x unless the clamp
    // to the window's width stops it.
    s.stem[1].x = std::clamp<int>(s.stem[1].x - shift, 0, w);
    if (s.origin.y < desktop.top)
        s.origin.y = desktop.top;
    else if (s.origin.y + h > desktop.bottom)
        s.origin.y = desktop.bottom - h;

    s.client = CRect(8, 8 + (lower ? 0 : 20), std::max(8, w - 8),
                     std::max(8 + (lower ? 0 : 20), h - 8 - (lower ? 20 : 0)));
    return s;
}
