#pragma once
// CBalloonHelp: a balloon window whose stem points at a screen point: a bold
// title with an optional icon and close button over a formatted content text
// with links. It fades in and out, and closes after its time-out, on a click,
// on mouse movement or on a key press as its options say; a click can notify
// the parent or open the balloon's address. GUI thread only.

#include "controls/BalloonShape.h"
#include "controls/HtmlDraw.h"
#include "framework/ImageList.h"
#include "framework/Wnd.h"

class CBalloonHelp : public CWnd
{
public:
    enum Options : unsigned
    {
        kCloseOnLButtonUp = 0x0001,
        kCloseOnRButtonUp = 0x0002,
        kCloseOnMouseMove = 0x0004,
        kCloseOnKeyDown = 0x0008,
        kDeleteThisOnClose = 0x0010,
        kShowCloseButton = 0x0020,
        kShowInnerShadow = 0x0040,
        kShowTopmost = 0x0080,
        kDisableFadeIn = 0x0100,
        kDisableFadeOut = 0x0200,
    };
    enum : UINT_PTR
    {
        kFadeInTimer = 3333,
        kFadeOutTimer = 3334,
        kTimeoutTimer = 3335,
        kMouseTimer = 3336,
    };

    CBalloonHelp();
    ~CBalloonHelp() override;

    // A balloon that deletes itself when closed; its window, or 0.
    static HWND LaunchBalloon(const char* title, const char* content, CPoint anchor, const char* iconName,
                              unsigned options, CWnd* parent, const char* url, unsigned timeoutMs,
                              UINT notifyMessage);
    bool Create(const char* title, const char* content, CPoint anchor, unsigned options, CWnd* parent,
                const char* url, unsigned timeoutMs, HICON icon);

    void SetTitleFont(CFont* font);
    void SetContentFont(CFont* font);
    void SetIcon(HICON icon);
    // The whole bitmap is the icon; pixels of the mask colour are clear.
    void SetIconFromBitmap(HBITMAP bitmap, COLORREF mask);
    void SetIconFromBitmaps(HBITMAP colour, HBITMAP mask);
    // An index out of range clears the icon.
    void SetIconFromImageList(CImageList* list, int index);
    void SetAnchorPoint(int x, int y);
    void SetTitle(const char* title);
    void SetContent(const char* content);
    void SetUrl(const char* url) { m_url = url != nullptr ? url : ""; }
    void SetTimeout(unsigned ms);
    void SetForegroundColor(COLORREF colour);
    void SetBackgroundColor(COLORREF colour);
    void SetMouseMoveTolerance(int pixels) { m_tolerance = pixels; }
    void SetNotifyMessage(UINT message) { m_notify = message; }

    virtual CSize DrawHeader(CDC* dc, bool draw);
    virtual CSize DrawContent(CDC* dc, int top, bool draw);

    int GetAlpha() const { return m_alpha; }
    unsigned GetOptions() const { return m_options; }
    const TBalloonShape& GetShape() const { return m_shape; }
    CHtmlDraw& GetContentRenderer() { return m_content; }
    // The close button in client coordinates (empty without one).
    CRect GetCloseRect() const { return m_closeRect; }

    // Tests decide whether the system allows tool-tip fading (null: ask it).
    static void SetFadeQuery(bool (*query)());
    // Balloons now on the key-close list, and whether the keyboard hook is in.
    static size_t KeyCloseCount();
    static bool KeyHookInstalled();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void StartFadeOut();
    void ApplyAlpha();
    void DrawCloseButton(CDC* dc);
    static LRESULT CALLBACK KeyHook(int code, WPARAM wParam, LPARAM lParam);

    CHtmlDraw m_content;
    using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    SetLayeredFn m_setLayered = nullptr;
    // Painted outside the outline and made see-through there.
    COLORREF KeyColour() const;
    unsigned m_options = 0;
    unsigned m_timeout = 0;
    CString m_text;
    CString m_url;
    CPoint m_anchor;
    HICON m_icon = nullptr;
    CSize m_iconSize{0, 0};
    CFont* m_titleFont = nullptr;
    CFont* m_contentFont = nullptr;
    COLORREF m_background;
    COLORREF m_foreground;
    TBalloonShape m_shape;
    HRGN m_outline = nullptr; // the balloon and its stem, window coordinates
    int m_alpha = 255;
    CPoint m_mouseStart;
    UINT m_closeState = 0;
    CRect m_closeRect{0, 0, 0, 0};
    int m_tolerance = 3;
    UINT m_notify = 0;
    CWnd* m_parent = nullptr;
};
