#pragma once
// The tray pop-ups' look from the skin: the element "TaskBarWnd" gives both
// pop-up classes their background picture and colour, and "TaskBarWnd.Answer",
// "TaskBarWnd.Hangup" and "TaskBarWnd.Call" the pictures of the pop-up buttons
// (answer and hang up an incoming call, call a contact back). Read again at
// every skin load; the pictures live until the next one. GUI thread only.
#include <windows.h>

class CSkinManager;

class CPopupSkin
{
public:
    enum EButton
    {
        kAnswer,
        kHangup,
        kCall,
        kButtonCount
    };

    CPopupSkin() = default;
    CPopupSkin(const CPopupSkin&) = delete;
    CPopupSkin& operator=(const CPopupSkin&) = delete;
    ~CPopupSkin();

    void Apply(CSkinManager& manager);
    // The button's picture, or null when the skin has none (the pop-up then
    // shows the button's letter).
    HBITMAP Button(EButton which) const { return m_buttons[which]; }

    // The program's one set.
    static CPopupSkin& Program();

private:
    void Clear();

    HBITMAP m_background = nullptr;
    HBITMAP m_buttons[kButtonCount] = {};
};
