/*
 * Loads the main menu, trims it and keeps its variable parts up to date. LoadMainMenuBar produces
 * the bar that the language functions then search, and these find their pop-up by its first item
 * rather than by a fixed place. UpdateMenuPopup is separate from both: it walks one pop-up and
 * lets a command target set the state of each item, allowing for handlers that change the menu
 * during the walk.
 */
#include "mainwnd/MainMenuBar.h"

#include "framework/CmdTarget.h"
#include "framework/Menu.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PresenceMenuIcons.h"

namespace {

// Items of the bar that this build does not offer (debugging aids, video,
// the importers and the verification code come in by their own commands).
const UINT kDroppedItems[] = {IDM_VIEW_TEST_DIALOG,   IDM_VIEW_TRACEFILE,       IDM_VIEW_LOGFILE,
                              IDM_VIEW_VIDEO,         IDM_HELP_REPORT_PROBLEM,  IDM_TOOLS_IMPORT_MSN,
                              IDM_TOOLS_IMPORT_SKYPE, IDM_TOOLS_IMPORT_OUTLOOK, IDM_HELP_VERIFICATION_CODE,
                              IDM_HELP_SUPPORT_CHAT};

// Counted from zero. It stays right after the trimming because LoadMainMenuBar removes whole
// pop-ups only from behind this place.
constexpr int kToolsPosition = 2;

} // namespace

HMENU LoadMainMenuBar(HINSTANCE module)
{
    HMENU bar = ::LoadMenuA(module, MAKEINTRESOURCEA(IDR_MAIN_MENU));
    if (!bar)
        return nullptr;
    // the bar has five pop-ups; only the test one goes
    ::DeleteMenu(bar, 5, MF_BYPOSITION);
    ::DeleteMenu(bar, 4, MF_BYPOSITION);
    // Deleting by command also reaches into the pop-ups, so the ids need no positions. An id that
    // is not there is simply passed over.
    for (UINT id : kDroppedItems)
        ::DeleteMenu(bar, id, MF_BYCOMMAND);
    AddPresenceIcons(bar);
    return bar;
}

HMENU FindLanguagePopup(HMENU bar)
{
    HMENU tools = bar ? ::GetSubMenu(bar, kToolsPosition) : nullptr;
    if (!tools)
        return nullptr;
    for (int i = 0, n = ::GetMenuItemCount(tools); i < n; ++i)
        if (HMENU popup = ::GetSubMenu(tools, i); popup && ::GetMenuItemID(popup, 0) == IDM_LANGUAGE_ENGLISH)
            return popup;
    return nullptr;
}

bool FillLanguagePopup(HMENU bar, const std::vector<CString>& names)
{
    HMENU popup = FindLanguagePopup(bar);
    if (!popup)
        return false;
    ::SetMenuDefaultItem(popup, IDM_LANGUAGE_ENGLISH, FALSE);
    // Clears the names of an earlier fill, which makes the function repeatable. The ids were given
    // without gaps, so the first one missing ends the list.
    for (UINT id = IDM_LANGUAGE_ENGLISH + 1; id <= IDM_LANGUAGE_LAST; ++id)
        if (!::DeleteMenu(popup, id, MF_BYCOMMAND))
            break;
    // The third name (i = 2) lands at position 3 with the id of English plus 3. Names beyond the
    // last language id are left out.
    for (size_t i = 0; i < names.size() && IDM_LANGUAGE_ENGLISH + 1 + i <= IDM_LANGUAGE_LAST; ++i)
        ::InsertMenuA(popup, UINT(i + 1), MF_BYPOSITION | MF_STRING, IDM_LANGUAGE_ENGLISH + 1 + i, names[i]);
    return true;
}

CString LanguageFileName(const CString& path)
{
    const int slash = path.ReverseFind('\\');
    return slash < 0 ? path : path.Mid(slash + 1);
}

void UpdateMenuPopup(CCmdTarget& target, HMENU popup, HMENU parent)
{
    CCmdUI state;
    state.m_pMenu = CMenu::FromHandle(popup);
    state.m_pParentMenu = parent && parent != popup ? CMenu::FromHandle(parent) : nullptr;
    UINT count = UINT(::GetMenuItemCount(popup));
    state.m_nIndexMax = count;
    for (state.m_nIndex = 0; state.m_nIndex < count; ++state.m_nIndex) {
        const UINT id = ::GetMenuItemID(popup, int(state.m_nIndex));
        if (id == 0)
            continue;
        if (id == UINT(-1)) {
            HMENU sub = ::GetSubMenu(popup, int(state.m_nIndex));
            const UINT first = sub ? ::GetMenuItemID(sub, 0) : 0;
            // The pop-up has no first item, or that item is a separator or itself opens a pop-up,
            // so there is no command to ask about.
            if (first == 0 || first == UINT(-1))
                continue;
            state.m_nID = first;
            state.m_pSubMenu = CMenu::FromHandle(sub);
            state.DoUpdate(&target, FALSE);
        } else {
            state.m_nID = id;
            state.m_pSubMenu = nullptr;
            state.DoUpdate(&target, TRUE);
        }
        // a handler that removed items: step back over them and past the
        // rest of the same command
        const UINT now = UINT(::GetMenuItemCount(popup));
        if (now < count) {
            // With 6 items and index 3, a handler that removes one leaves 5 and the index becomes
            // 2, so the loop goes on at 3. At index 0 the unsigned value wraps and the loop's
            // increment brings it back to 0.
            state.m_nIndex -= count - now;
            while (state.m_nIndex + 1 < now && ::GetMenuItemID(popup, int(state.m_nIndex + 1)) == state.m_nID)
                ++state.m_nIndex;
        }
        count = now;
        state.m_nIndexMax = count;
    }
}
