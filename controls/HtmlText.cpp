#include "controls/HtmlText.h"

#include <atomic>

namespace {

class CPlainText : public IHtmlText
{
public:
    void DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags) override
    {
        ::DrawTextA(pDC->m_hDC, text, text.GetLength(), &rect,
                    (flags & (DT_CALCRECT | DT_VCENTER | DT_BOTTOM)) | DT_WORDBREAK | DT_NOPREFIX);
    }
    int FindLinkAt(CPoint) override { return -1; }
    bool HitTestLink(CPoint, bool) override { return false; }
    bool OnSetCursor(CPoint) override { return false; }
};

std::unique_ptr<IHtmlText> CreatePlainText()
{
    return std::make_unique<CPlainText>();
}

std::atomic<HtmlTextFactory> g_factory{&CreatePlainText};

} // namespace

void SetHtmlTextFactory(HtmlTextFactory factory)
{
    g_factory.store(factory != nullptr ? factory : &CreatePlainText);
}

std::unique_ptr<IHtmlText> CreateHtmlText()
{
    return g_factory.load()();
}
