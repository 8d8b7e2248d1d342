#pragma once
// Where a balloon stands: the stem's triangle and the rounded box inside a
// window of a given size, chosen by the screen quadrant of the anchor point
// the stem's tip must touch, and the window's origin kept on the desktop (the
// tip then slants towards the anchor). Window coordinates unless noted.

#include "framework/Rect.h"

struct TBalloonShape
{
    // bit 0: the anchor is on the left half; bit 1: on the lower half
    int quadrant = 0;
    CPoint stem[3]; // first point, tip, third point
    CRect box;
    CPoint origin; // screen
    // the client rectangle inside the window: 8 on every side, 20 more on the stem's
    CRect client;
};

TBalloonShape BalloonShapeFor(CPoint anchor, CSize window, const CRect& desktop);
