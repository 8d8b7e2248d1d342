#pragma once
// What the pop-ups ask of the text renderer that draws their HTML-subset
// texts: drawing or measuring (DT_CALCRECT) a text in a rectangle, finding a
// link under a point, opening a clicked link and the hand cursor over one.
// The pop-ups get a CHtmlDraw; tests may install a factory of their own.

#include "framework/Dc.h"
#include "framework/Rect.h"
#include "framework/String.h"

#include <memory>

class IHtmlText
{
public:
    virtual ~IHtmlText() = default;
    // With DT_CALCRECT the rectangle receives the text's size and nothing is drawn.
    virtual void DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags) = 0;
    // The index of the link under the point of the last drawing, or -1.
    virtual int FindLinkAt(CPoint point) = 0;
    // True when a link is under the point; it is opened when open is set.
    virtual bool HitTestLink(CPoint point, bool open) = 0;
    // Sets the hand cursor over a link; false elsewhere.
    virtual bool OnSetCursor(CPoint point) = 0;
    // The base font of every part (a copy of its LOGFONT); false when the font has none.
    virtual bool SetFont(HFONT font) = 0;
};

using HtmlTextFactory = std::unique_ptr<IHtmlText> (*)();
void SetHtmlTextFactory(HtmlTextFactory factory);
std::unique_ptr<IHtmlText> CreateHtmlText();
