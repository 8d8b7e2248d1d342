#pragma once
// CTaskbarWnd: a notice that slides up from below the bottom-right corner of
// the screen into the corner of the work area, stays for a while (longer
// while the cursor rests on it) and slides down again, fading in and out as it
// moves. It shows an upper and a lower HTML-subset text and up to three
// buttons whose clicks go to an owner window as a message. Shown pop-ups stand
// on top of each other: each takes the lowest free slot of one process-wide
// stack. Self-deleting instances (ShowNew) end themselves when they leave.
//
// A click on the body of a notice hides it, opens the first link of its lower
// text (unless a link of that text was clicked already) and marks the message
// it showed as read (through the parent's services). Links open only through
// the program's outside-link check. GUI thread only; the timers go through
// the controls' timer source.

#include "controls/HtmlText.h"
#include "framework/Handles.h"
#include "framework/Wnd.h"

#include <functional>
#include <memory>

// What a long-lived notice asks of the main window after a body click.
class ITaskbarWndParent
{
public:
    virtual void MarkLastShownMessageRead() = 0;
    virtual void UpdateLastShownHistoryEntry() = 0;
    virtual void ShowNewestHistoryEntry() = 0;

protected:
    ~ITaskbarWndParent() = default;
};

class CTaskbarWnd : public CWnd
{
public:
    struct TButton
    {
        int identifier = -1;
        char caption[10] = {};
        int value = 0;
        CString data;
        HBITMAP bitmap = nullptr;
    };
    struct TNewPopup
    {
        HWND ownerWindow = nullptr;
        UINT ownerMessage = 0;
        int buttonCount = 0;
        const TButton* buttons = nullptr;
        CString text;
        bool autoHide = true;
    };

    CTaskbarWnd();
    ~CTaskbarWnd() override;

    // Throws "Too many buttons requested" (a character string) for more than
    // three buttons, before any window exists.
    bool Create(CWnd* parent);
    void Show(LPCSTR upper, LPCSTR lower);
    void ShowText(LPCSTR text);
    // True when a self-deleting pop-up ended itself: the object is gone.
    bool Hide();
    static void ShowNew(const TNewPopup& popup);
    void DisableAutoHide(int = 0) { m_autoHide = false; }
    void SetKeepInCorner(bool keep) { m_keepInCorner = keep; }
    void SetCenterText(bool centre);
    void SetCloseBox(bool show);
    void SetParentServices(ITaskbarWndParent* services) { m_services = services; }
    // Told of a click on the body once the pop-up is hidden: true for the
    // left button. Not for self-deleting pop-ups, which are gone by then.
    void SetBodyClickHandler(std::function<void(bool left)> handler) { m_bodyClick = std::move(handler); }
    void SetOwner(HWND window, UINT message)
    {
        m_ownerWindow = window;
        m_ownerMessage = message;
    }
    void SetButtons(int count, const TButton* buttons);

    // Class-wide look, set from the skin: a background picture (its size is
    // every new pop-up's size) or else a colour.
    static void SetClassBackground(HBITMAP bitmap, COLORREF colour);

    int GetSlot() const { return m_slot; }
    const CString& GetUpperText() const { return m_upper; } // as given, markup and all
    int GetAlpha() const { return m_alpha; }                // the last transparency applied
    const CRect& GetShownRect() const { return m_shown; }
    const CRect& GetHiddenRect() const { return m_hidden; }

    enum : UINT_PTR
    {
        kSlideIn = 4,
        kDisplay = 5,
        kSlideOut = 6,
    };
    static constexpr UINT kFirstButtonId = 1001;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

protected:
    // The second kind of notice: one text, no slot, its own class-wide look.
    bool m_second = false;
    bool m_closePressed = false;
    bool m_closeHot = false;
    CRect m_closeRect;
    HWND m_ownerWindow = nullptr;
    UINT m_ownerMessage = 0;
    std::unique_ptr<IHtmlText> m_upperText;

private:
    void StartShow();
    void SetTransparency(int percent);
    void TakeSlot();
    void FreeSlot();
    bool CursorInside() const;
    // Ends a self-deleting pop-up; true when it did.
    bool EndIfSelfDeleting();
    void OpenFirstLowerLink();
    void BodyClicked();

    CString m_upper;
    CString m_lower;
    std::unique_ptr<IHtmlText> m_lowerText;
    TButton m_buttons[3];
    using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    SetLayeredFn m_setLayered = nullptr;
    int m_ticks = 0;
    int m_slot = -1;
    bool m_selfDeleting = false;
    bool m_centerUpper = false;
    bool m_closeBox = false;
    CRect m_size;
    CRect m_hidden;
    CRect m_shown;
    HWND m_buttonWindows[3] = {};
    CUniqueGdiObject m_buttonPictures[3]; // the buttons' pictures, key colour in the face colour
    int m_buttonCount = 0;
    bool m_autoHide = true;
    bool m_keepInCorner = false;
    CWnd* m_parent = nullptr;
    ITaskbarWndParent* m_services = nullptr;
    std::function<void(bool)> m_bodyClick;
    bool m_linkClicked = false;
    int m_alpha = 255;
};

// CTaskbarWndV2: the same notice with one text and an optional close box and
// no place in the stack. A click on the body sends (message, 0, 0) to the
// owner; a click on the close box hides the notice and then sends
// (message, 1, 0).
class CTaskbarWndV2 : public CTaskbarWnd
{
public:
    CTaskbarWndV2() { m_second = true; }
    bool Create(CWnd* parent, HWND ownerWindow, UINT ownerMessage);
    void ShowText(LPCSTR text);
    bool Hide();
    static void SetClassBackground(HBITMAP bitmap, COLORREF colour);

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
