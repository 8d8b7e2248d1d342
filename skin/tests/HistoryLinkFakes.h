/*
 * Stands in for the two things a card list's links depend on: the renderer that draws and
 * hit-tests a text, and the service that gives tokens for account links. CFakeHtml remembers its
 * last drawn text and rectangle and records opened links in a static list, while CFakeTokens hands
 * out numbered tokens and transactions and records what was sent, cancelled, opened and released.
 * A test reads these records directly.
 */
#pragma once
// Test support of the card lists' links: a text renderer that calls the first
// 40 pixels of a non-empty text a link, and the kernel's side of account
// links, recorded.
#include "controls/HtmlText.h"
#include "skin/HistoryListCtrl.h"

#include <memory>
#include <string>
#include <vector>

namespace skin_test {

class CFakeHtml : public IHtmlText
{
public:
    // Shared by all instances, because the list gets its renderers from a factory and a test has
    // no hold on them; clear it before each test.
    static inline std::vector<std::string> opened;
    void DrawHtml(CDC* pDC, const CString& text, CRect& rect, UINT flags) override
    {
        m_text = text;
        // Set for a DT_CALCRECT call as well. PtInRect leaves out the right and bottom edges, so
        // with left at 30 the link covers x from 30 to 69.
        m_link = CRect(rect.left, rect.top, rect.left + 40, rect.bottom);
        if (!(flags & DT_CALCRECT))
            pDC->DrawText(text, &rect, DT_SINGLELINE | DT_NOPREFIX);
    }
    int FindLinkAt(CPoint point) override { return !m_text.IsEmpty() && m_link.PtInRect(point) ? 0 : -1; }
    bool HitTestLink(CPoint point, bool open) override
    {
        if (FindLinkAt(point) < 0)
            return false;
        if (open)
            opened.emplace_back(m_text.GetString());
        return true;
    }
    bool OnSetCursor(CPoint point) override { return FindLinkAt(point) >= 0; }
    bool SetFont(HFONT font) override { return ::GetObjectA(font, sizeof given, &given) != 0; }
    LOGFONTA given{}; // the base font the list gave

private:
    CString m_text;
    CRect m_link;
};
inline std::unique_ptr<IHtmlText> MakeFakeHtml()
{
    return std::make_unique<CFakeHtml>();
}

class CFakeTokens : public IHistoryLinkTokens
{
public:
    // The test creates it with new and passes it as the message's lParam; ReadAnswer deletes it,
    // so each answer may be read once only.
    struct TAnswer
    {
        int type, result;
    };
    CString user = "anna";
    int guids = 0;
    int released = 0;
    std::vector<uint16_t> sent, cancelled;
    std::vector<std::string> opened;

    CString CurrentUserName() override { return user; }
    CString NewGuid() override
    {
        CString g;
        g.Format("{guid-%d}", ++guids);
        return g;
    }
    bool SendTokenRequest(HWND, UINT, const CString&, uint16_t* transaction) override
    {
        *transaction = static_cast<uint16_t>(40 + guids);
        // Built from the GUID count, so a request sent after the first NewGuid gets 41, after the
        // second 42.
        sent.push_back(*transaction);
        return true;
    }
    void CancelRequest(uint16_t transaction) override { cancelled.push_back(transaction); }
    void ReadAnswer(LPARAM answer, int* type, int* result) override
    {
        auto* a = reinterpret_cast<TAnswer*>(answer);
        if (type != nullptr)
            *type = a->type;
        if (result != nullptr)
            *result = a->result;
        delete a;
        ++released;
    }
    CString AutoLogonUrl() override { return "https://example.com/autologon"; }
    void Open(const CString& url) override { opened.emplace_back(url.GetString()); }
};

} // namespace skin_test
