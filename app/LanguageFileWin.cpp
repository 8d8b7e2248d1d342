/*
 * Puts translations into live windows, menus and common controls by reading each text back,
 * looking it up with FindTranslation and writing the result in place. TranslateWindow takes a
 * window's menu first, then its children by recursion, then the window itself in a way that
 * depends on its class. With keepSourceTexts the text shown before a translation is kept in
 * m_sourceTexts under a handle and a number. A later run writes that text back before it reads, so
 * the lookup starts from the source language and not from an earlier translation.
 */
#include "app/LanguageFile.h"

#include <commctrl.h>

#include <vector>

namespace {

CString TextOf(HWND window)
{
    // The length leaves out the terminator, so both the buffer and the count passed below are one
    // larger. A window without text gives an empty string.
    const int length = GetWindowTextLengthA(window);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    GetWindowTextA(window, buffer.data(), length + 1);
    return buffer.data();
}

// Header, status bar and tool bar items share one shape: read i, write i.
template <typename Read, typename Write>
void TranslateItems(CLanguageFile& file, int count, const void* owner, bool keep, Read read, Write write,
                    bool (CLanguageFile::*restore)(const void*, UINT, CString&) const,
                    void (CLanguageFile::*store)(const void*, UINT, const CString&))
{
    // Restoring comes before reading, so the lookup sees the source: with "File" stored and
    // "Datei" shown, "File" is written, read back and looked up in the new language. If that has
    // no pair for it, "File" stays on display.
    for (int i = 0; i < count; ++i) {
        CString source;
        if (keep && (file.*restore)(owner, static_cast<UINT>(i), source))
            write(i, source);
        const CString shown = read(i);
        CString translation;
        if (!file.FindTranslation(shown, translation))
            continue;
        if (keep)
            (file.*store)(owner, static_cast<UINT>(i), shown);
        // 4095 characters and the terminator make 4096 bytes, the size of the buffer the header
        // reader uses.
        write(i, translation.Left(4095));
    }
}

} // namespace

bool CLanguageFile::RestoreSource(const void* handle, UINT number, CString& text) const
{
    // The handle serves only as a key and is never used to reach the window or menu.
    const auto found = m_sourceTexts.find({handle, number});
    if (found == m_sourceTexts.end())
        return false;
    text = found->second;
    return true;
}

void CLanguageFile::StoreSource(const void* handle, UINT number, const CString& text)
{
    m_sourceTexts[std::make_pair(handle, number)] = text;
}

// Translates the items of one menu, then each sub-menu by recursion. Items are addressed by
// position, since one that opens a sub-menu has no command id to go by.
void CLanguageFile::TranslateMenu(HMENU menu, HWND window, bool keepSourceTexts)
{
    if (!menu || !IsMenu(menu))
        return;
    const int count = GetMenuItemCount(menu);
    // Only the text changes: a grayed, checked or default item stays so (a
    // context menu is translated after its states are set).
    auto setText = [menu](int position, const CString& text) {
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING;
        info.dwTypeData = const_cast<char*>(text.GetString());
        SetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info);
    };
    for (int p = 0; p < count; ++p) {
        HMENU sub = GetSubMenu(menu, p);
        // Neither number depends on the position, so a stored text stays with its item when others
        // are inserted or removed between two runs.
        const UINT id = sub ? 0 : GetMenuItemID(menu, p);
        // A command is known by its id, an item that opens a sub-menu by that sub-menu.
        const UINT number = sub ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(sub)) : id;
        CString source;
        if (keepSourceTexts && RestoreSource(menu, number, source))
            setText(p, source);
        // Room for 1023 characters. A separator has no text, leaves the buffer empty and is
        // skipped below.
        char buffer[1024] = {};
        GetMenuStringA(menu, p, buffer, sizeof(buffer), MF_BYPOSITION);
        const CString shown(buffer);
        CString translation;
        if (shown.IsEmpty() || !FindTranslation(shown, translation))
            continue;
        if (keepSourceTexts)
            StoreSource(menu, number, shown);
        setText(p, translation);
    }
    for (int p = 0; p < count; ++p) {
        if (HMENU sub = GetSubMenu(menu, p))
            TranslateMenu(sub, window, keepSourceTexts);
    }
    // Windows does not redraw a menu bar by itself when its items change. Hiding and showing is
    // limited to a visible window, because SW_SHOW would otherwise reveal a hidden one. With a
    // null window nothing is redrawn.
    if (window) {
        DrawMenuBar(window);
        if (IsWindowVisible(window)) {
            ShowWindow(window, SW_HIDE);
            ShowWindow(window, SW_SHOW);
        }
    }
}

void CLanguageFile::TranslateWindow(HWND window, bool keepSourceTexts)
{
    // For a child window GetMenu does not return a menu, as that slot holds the control's
    // identifier; the style test keeps such a value out of TranslateMenu.
    if (HMENU menu = GetMenu(window); menu && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0)
        TranslateMenu(menu, window, keepSourceTexts);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateWindow(child, keepSourceTexts);
    // The messages sent to the children run their window procedures, so the window is tested again
    // before its own text is touched.
    if (!IsWindow(window))
        return;
    char className[1024] = {};
    GetClassNameA(window, className, sizeof(className));
    const CString kind(className);
    // The window text of an edit control is its content, which a translation would overwrite.
    if (kind.CompareNoCase("Edit") == 0 || kind.CompareNoCase("GraphCtrl") == 0)
        return;
    if (kind.CompareNoCase("ComboBox") == 0) {
        // Deleting the selected item clears the selection, so it is noted here and set again after
        // the loop. With nothing selected the value is -1, which sets no selection again.
        const LRESULT selection = SendMessageA(window, CB_GETCURSEL, 0, 0);
        const int count = static_cast<int>(SendMessageA(window, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            auto read = [window](int item) {
                // An error comes back as -1 and counts as length 0, so the buffer has at least one
                // byte.
                const LRESULT length = SendMessageA(window, CB_GETLBTEXTLEN, item, 0);
                std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
                SendMessageA(window, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(buffer.data()));
                return CString(buffer.data());
            };
            // A combo box has no message that changes an item's text, so the item is deleted and
            // inserted again at the same index. Its item data would be lost with it and is carried
            // over. CB_INSERTSTRING does not sort, so the other indexes hold.
            auto replace = [window](int item, const CString& text) {
                const LRESULT data = SendMessageA(window, CB_GETITEMDATA, item, 0);
                SendMessageA(window, CB_DELETESTRING, item, 0);
                SendMessageA(window, CB_INSERTSTRING, item, reinterpret_cast<LPARAM>(text.GetString()));
                SendMessageA(window, CB_SETITEMDATA, item, data);
            };
            CString source;
            if (keepSourceTexts)
                replace(i, RestoreSource(window, i, source) ? source : read(i));
            const CString shown = read(i);
            CString translation;
            // A translation equal to the shown text would only cost a needless delete and insert.
            if (FindTranslation(shown, translation) && translation != shown) {
                if (keepSourceTexts)
                    StoreSource(window, i, shown);
                replace(i, translation);
            }
        }
        SendMessageA(window, CB_SETCURSEL, selection, 0);
        return;
    }
    // Only the column titles are translated; the rows are left alone. The titles belong to the
    // header control, but their source texts are stored under the list view's handle, numbered by
    // column.
    if (kind.CompareNoCase("SysListView32") == 0) {
        HWND header = reinterpret_cast<HWND>(SendMessageA(window, LVM_GETHEADER, 0, 0));
        if (!header)
            return;
        const int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        TranslateItems(
            *this, count, window, keepSourceTexts,
            [header](int i) {
                char buffer[4096] = {};
                HDITEMA item = {};
                item.mask = HDI_TEXT;
                item.pszText = buffer;
                item.cchTextMax = sizeof(buffer);
                SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
                return CString(buffer);
            },
            [header](int i, const CString& text) {
                HDITEMA item = {};
                item.mask = HDI_TEXT;
                item.pszText = const_cast<char*>(text.GetString());
                SendMessageA(header, HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
            },
            &CLanguageFile::RestoreSource, &CLanguageFile::StoreSource);
        return;
    }
    if (kind.CompareNoCase("msctls_statusbar32") == 0) {
        // With a count of 0 and no array, SB_GETPARTS just returns the number of parts.
        const int count = static_cast<int>(SendMessageA(window, SB_GETPARTS, 0, 0));
        TranslateItems(
            *this, count, window, keepSourceTexts,
            [window](int i) {
                // The low word is the text length; the high word tells how the text is drawn and
                // must not count towards the buffer.
                const LRESULT length = LOWORD(SendMessageA(window, SB_GETTEXTLENGTHA, i, 0));
                std::vector<char> buffer(static_cast<size_t>(length) + 1);
                SendMessageA(window, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(buffer.data()));
                return CString(buffer.data());
            },
            [window](int i, const CString& text) {
                SendMessageA(window, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(text.GetString()));
            },
            &CLanguageFile::RestoreSource, &CLanguageFile::StoreSource);
        return;
    }
    if (kind.CompareNoCase("ToolbarWindow32") == 0) {
        const int count = static_cast<int>(SendMessageA(window, TB_BUTTONCOUNT, 0, 0));
        TranslateItems(
            *this, count, window, keepSourceTexts,
            [window](int i) {
                // The loop counts buttons by index while the text messages want the command id, so
                // the button is fetched first to learn it. The zeroed buffer stays an empty string
                // for a button without text.
                TBBUTTON button = {};
                SendMessageA(window, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
                char buffer[1024] = {};
                SendMessageA(window, TB_GETBUTTONTEXTA, button.idCommand, reinterpret_cast<LPARAM>(buffer));
                return CString(buffer);
            },
            [window](int i, const CString& text) {
                TBBUTTON button = {};
                SendMessageA(window, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
                TBBUTTONINFOA info = {};
                info.cbSize = sizeof(info);
                info.dwMask = TBIF_TEXT;
                info.pszText = const_cast<char*>(text.GetString());
                SendMessageA(window, TB_SETBUTTONINFOA, button.idCommand, reinterpret_cast<LPARAM>(&info));
            },
            &CLanguageFile::RestoreSource, &CLanguageFile::StoreSource);
        return;
    }
    // Windows of other classes have a single text, their window text, kept under number 0.
    CString source;
    if (keepSourceTexts && RestoreSource(window, 0, source))
        SetWindowTextA(window, source);
    const CString shown = TextOf(window);
    CString translation;
    if (!FindTranslation(shown, translation))
        return;
    if (keepSourceTexts)
        StoreSource(window, 0, shown);
    SetWindowTextA(window, translation);
}
