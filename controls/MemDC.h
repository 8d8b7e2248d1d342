#pragma once
// CMemDC: paints into an off-screen bitmap and copies it onto the target DC
// when it goes out of scope, so that a window never shows a half-painted
// state. Built on a paint handler's DC, with the clip box or an item's
// rectangle; the caller draws in the target's own logical coordinates.
//
// On a printer DC nothing is off-screen: the object shares the printer DC's
// handles and its destruction neither copies nor releases anything.

#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/Rect.h"

class CMemDC : public CDC
{
public:
    // copyBackground: the buffer starts with the target's pixels (taken from
    // the target's logical origin) and transparent text; otherwise it is
    // filled with the target's background colour.
    explicit CMemDC(CDC* pDC, const RECT* pRect = nullptr, bool copyBackground = false);
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;
    ~CMemDC() override;

private:
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    CDC* m_pDC;
    CRect m_rect;
    bool m_offScreen;
};
