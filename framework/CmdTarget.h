#pragma once
// CCmdTarget: a class with a message map (windows, threads, the application);
// CCmdUI: the enable, check and text state of one menu item or dialog control,
// handed to ON_UPDATE_COMMAND_UI handlers.

#include "framework/MessageMap.h"
#include "framework/Object.h"

class CMenu;
class CWnd;

// The reply of a probe: which object would take a command.
struct AFX_CMDHANDLERINFO
{
    CCmdTarget* pTarget = nullptr;
};

// pExtra of OnCmdMsg for a WM_NOTIFY.
struct AFX_NOTIFY
{
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;

    // Routes a command through the map. nCode is the notification code of a
    // WM_COMMAND (CN_COMMAND for menus and buttons), CN_UPDATE_COMMAND_UI with
    // pExtra a CCmdUI*, or MAKELONG(code, WM_NOTIFY) with pExtra an AFX_NOTIFY*.
    // With pHandlerInfo it only tells whether a handler exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // Runs the first entry of the map (or its bases) that takes the call.
    bool DispatchMsg(framework::MsgCall& call);
    // Whether some entry would take the call, without running it.
    bool HasHandler(const framework::MsgCall& call) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CCmdUI
{
public:
    UINT m_nID = 0;
    UINT m_nIndex = 0;              // position in the menu
    CMenu* m_pMenu = nullptr;       // the menu that holds the item, or null
    CMenu* m_pSubMenu = nullptr;    // the item's popup, when it opens one
    CMenu* m_pParentMenu = nullptr; // the menu that holds m_pMenu, for a popup item
    CWnd* m_pOther = nullptr;       // a dialog control instead of a menu item
    UINT m_nIndexMax = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1); // 0 unchecked, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCSTR text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target's update handler; when there is none and the flag is
    // set, the item is enabled exactly when a command handler exists.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};
