/*
 * Routes messages and commands to handlers through chained message maps, and updates menu items
 * and controls to match. OnCmdMsg packs a command or notification into a MsgCall, which
 * DispatchMsg offers to the matching entries, from the object's own map to its bases.
 * CCmdUI::DoUpdate sends an update request the same way; the handler answers by calling Enable,
 * SetCheck, SetRadio or SetText on the CCmdUI it receives.
 */
#include "framework/CmdTarget.h"

#include "framework/Menu.h"
#include "framework/Wnd.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The entry with a null function ends the entry loop, and the null base function in the map
    // ends the walk up the chain.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

namespace {

bool Matches(const AFX_MSGMAP_ENTRY& e, const framework::MsgCall& call)
{
    // A registered message gets its number at run time, so the entry points to a variable; 0 there
    // means not registered and must match nothing.
    if (e.nMessage == AFX_REGISTERED_MESSAGE)
        return e.pRegistered && *e.pRegistered != 0 && *e.pRegistered == call.message;
    if (e.nMessage != call.message)
        return false;
    switch (call.message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_REFLECT_BASE + WM_COMMAND:
    case WM_REFLECT_BASE + WM_NOTIFY:
        if (e.nCode != call.code)
            return false;
        break;
    default:
        break;
    }
    // Ids count only for plain commands and notifications, as a range with both ends included.
    // Reflected ones have matched on message and code alone.
    if (call.message == WM_COMMAND || call.message == WM_NOTIFY)
        return call.id >= e.nID && call.id <= e.nLastID;
    return true;
}

} // namespace

// A handler that returns false does not end the search: later entries and then the base maps still
// get their turn.
bool CCmdTarget::DispatchMsg(framework::MsgCall& call)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (Matches(*e, call) && e->pfn(this, call))
                return true;
    return false;
}

// Walks the maps as DispatchMsg does but runs no handler, so it cannot tell whether a handler
// would decline the call.
bool CCmdTarget::HasHandler(const framework::MsgCall& call) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
            if (Matches(*e, call))
                return true;
    return false;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    framework::MsgCall call;
    call.id = nID;
    const UINT code = static_cast<UINT>(nCode);
    // A notification is marked by WM_NOTIFY in the high word of the code; everything else is
    // treated as a command.
    if (code != CN_UPDATE_COMMAND_UI && HIWORD(code) == WM_NOTIFY) {
        auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
        call.message = WM_NOTIFY;
        call.nmhdr = notify ? notify->pNMHDR : nullptr;
        // Without a header the code comes from the low word, sign-extended because common
        // notification codes are negative: 0xFFFE becomes 0xFFFFFFFE, that is -2.
        call.code = call.nmhdr ? call.nmhdr->code : static_cast<UINT>(static_cast<short>(LOWORD(code)));
    } else {
        call.message = WM_COMMAND;
        call.code = code;
        if (code == CN_UPDATE_COMMAND_UI)
            call.cmdUI = static_cast<CCmdUI*>(pExtra);
    }
    // With pHandlerInfo the call is only a question: it names this object as the target and runs
    // nothing.
    if (pHandlerInfo) {
        if (!HasHandler(call))
            return FALSE;
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    if (!DispatchMsg(call))
        return FALSE;
    if (call.message == WM_NOTIFY) {
        auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
        if (notify && notify->pResult)
            *notify->pResult = call.result;
    }
    return TRUE;
}

// --- CCmdUI

void CCmdUI::Enable(BOOL on)
{
    if (m_pMenu) {
        if (m_pSubMenu)
            return; // a popup item follows its first item; it is not disabled itself
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    } else if (m_pOther) {
        // A control losing its enabling while it has the focus would leave the
        // keyboard nowhere: move it on first.
        if (!on && ::GetFocus() == m_pOther->m_hWnd) {
            HWND parent = ::GetParent(m_pOther->m_hWnd);
            if (parent)
                ::SendMessageA(parent, WM_NEXTDLGCTL, 0, FALSE);
        }
        m_pOther->EnableWindow(on);
    }
    // Tells DoUpdate that the handler has decided, so its default does not override the choice.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check)
{
    if (m_pMenu) {
        if (m_pSubMenu)
            return;
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther) {
        // Only a window that describes itself as a button understands BM_SETCHECK.
        if (m_pOther->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON)
            m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
    }
}

void CCmdUI::SetRadio(BOOL on)
{
    if (m_pMenu && !m_pSubMenu) {
        // The group is this one item, so its neighbours keep their marks until their own
        // SetRadio(FALSE).
        if (on)
            m_pMenu->CheckMenuRadioItem(m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
        else
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
        return;
    }
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(LPCSTR text)
{
    if (m_pMenu) {
        if (m_pSubMenu)
            return;
        // ModifyMenu replaces the item's flags, so the present ones are carried over; a greyed
        // item would otherwise come back enabled.
        UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) &
                     (MF_CHECKED | MF_DISABLED | MF_GRAYED | MF_MENUBARBREAK | MF_MENUBREAK);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
    } else if (m_pOther) {
        m_pOther->SetWindowText(text);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF)
        return TRUE; // separators and controls without an id
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    if (disableIfNoHandler && !m_bEnableChanged) {
        // No handler called Enable, so the item is enabled only if some handler exists for the
        // command itself; passing info keeps the command from running.
        AFX_CMDHANDLERINFO info;
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
