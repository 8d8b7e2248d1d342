/*
 * Redirects drawing to a bitmap the size of the target rectangle and copies it back in the
 * destructor, so the target DC must outlive this object. For a printing DC it borrows the handles
 * instead.
 */
#include "controls/MemDC.h"

CMemDC::CMemDC(CDC* pDC, const RECT* pRect, bool copyBackground) : m_pDC(pDC), m_offScreen(!pDC->IsPrinting())
{
    if (pRect)
        m_rect = *pRect;
    else
        pDC->GetClipBox(&m_rect);

    if (m_offScreen) {
        CreateCompatibleDC(pDC);
        // The bitmap is sized in device pixels, so the rectangle goes to device units and back.
        // The window origin then maps its corner, say (40, 30), to the bitmap's (0, 0).
        pDC->LPtoDP(&m_rect);
        m_bitmap.CreateCompatibleBitmap(pDC, m_rect.Width(), m_rect.Height());
        m_oldBitmap = SelectObject(static_cast<HGDIOBJ>(m_bitmap.m_hObject));
        SetMapMode(pDC->GetMapMode());
        pDC->DPtoLP(&m_rect);
        SetWindowOrg(m_rect.left, m_rect.top);
    } else {
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }

    if (copyBackground) {
        SetBkMode(TRANSPARENT);
        BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), pDC, 0, 0, SRCCOPY);
    } else {
        SetBkMode(OPAQUE);
        FillSolidRect(m_rect, pDC->GetBkColor());
    }
}

CMemDC::~CMemDC()
{
    if (m_offScreen) {
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                      SRCCOPY);
        if (m_oldBitmap)
            SelectObject(m_oldBitmap);
    } else {
        // the printer DC's handles are not ours to release
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
    // then the bitmap (member) and the memory DC (base) are deleted
}
