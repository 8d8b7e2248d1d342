/*
 * Runs the edit controls laid over a row while it is renamed and decides which messages they and
 * the filter box may act on. BeginRename marks an item as editing and opens either the group edit
 * or the pair of label and value edits; EndRename finds the marked item again, hides the edits
 * and, on commit, hands the typed text to the owner. Messages pass through CChildEdit::WindowProc
 * to HandleEditMessage, whose true keeps them from the edit. The value edit holds one name field
 * per line, so most of its key handling keeps the line breaks in place.
 */
#include "panes/ContactListCtrl.h"

#include "panes/ContactListEditText.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"

#include <algorithm>
#include <functional>
#include <vector>

// The list's edits: the in-place rename of a contact or a group, and the keys
// the rename's, the labels' and the filter box's edits take before they do.

using contact_list::EditText;

namespace {

// The high bit of GetKeyState is the pressed state as of the message being handled, not of this
// very moment.
bool KeyDown(int key)
{
    return (::GetKeyState(key) & 0x8000) != 0;
}

} // namespace

// --- rename --------------------------------------------------------------------

void CContactListCtrl::BeginRename()
{
    TItem* item = GetFirstSelectedItem();
    if (!item || !item->data || !m_hWnd)
        return;
    // EndRename and the Tab handling look for this flag to learn which item the open edits belong
    // to.
    item->editing = true;
    if (IsGroupKind(item->kind)) {
        ::SetWindowTextA(m_groupEdit.GetSafeHwnd(), item->data->title.GetString());
        ::SendMessageA(m_groupEdit.GetSafeHwnd(), EM_SETSEL, 0, -1);
        // a group not painted yet (just made) has its header line; the paint places the edit exactly
        CRect title = item->Painted().title;
        if (title.IsRectEmpty()) {
            title = GetItemRect(item);
            title.bottom = title.top + kHeaderHeight;
        }
        m_groupEdit.MoveWindow(&title);
        m_groupEdit.ShowWindow(SW_SHOW);
        m_groupEdit.SetFocus();
        return;
    }
    // Type 2 gets a fourth line for the company. The lines carry no names of their own, so first,
    // middle, last and company are told apart by position alone. A contact with all four empty
    // opens with its key on the first line, as GetItemFirstName falls back to it.
    const bool phone = item->data->contactType == 2;
    CString values;
    if (phone)
        values.Format("%s\r\n%s\r\n%s\r\n%s", GetItemFirstName(item).GetString(),
                      item->data->middleName.GetString(), item->data->lastName.GetString(),
                      item->data->company.GetString());
    else
        values.Format("%s\r\n%s\r\n%s", GetItemFirstName(item).GetString(),
                      item->data->middleName.GetString(), item->data->lastName.GetString());
    ::SetWindowTextA(m_labelEdit.GetSafeHwnd(),
                     ContactsPaneText(phone ? IDS_RENAME_LABELS_PHONE : IDS_RENAME_LABELS));
    ::SetWindowTextA(m_valueEdit.GetSafeHwnd(), values.GetString());
    // An unpainted row has an empty title rectangle, so a place is made from the item's own
    // rectangle: 62 pixels high for four lines, 44 for three.
    CRect label = item->Painted().title;
    if (label.IsRectEmpty()) {
        label = GetItemRect(item);
        label.bottom = label.top + (phone ? 62 : 44);
    }
    CRect value = label;
    // The value edit covers the label edit's rectangle from 70 pixels on, leaving that strip for
    // the labels.
    value.left += 70;
    m_labelEdit.MoveWindow(&label);
    m_labelEdit.ShowWindow(SW_SHOW);
    m_valueEdit.MoveWindow(&value);
    m_valueEdit.ShowWindow(SW_SHOW);
    m_valueEdit.SetFocus();
    // Selects the first field without its line break: "Ann\r\n\r\nLee" gives 3, so the selection
    // is 0 to 3 and typing replaces just the first name.
    const int firstEnd = values.Find("\r\n");
    ::SendMessageA(m_valueEdit.GetSafeHwnd(), EM_SETSEL, 0, firstEnd);
    // the paint places the two as columns once it finds the title moved: the
    // labels over the whole title would hide the values typed beside them
    if (item->painted)
        item->painted->title.SetRectEmpty();
    Invalidate(FALSE);
}

// Closes the rename; with commit the text goes to the owner, without it the text is dropped. With
// no edit visible it returns at once, so the mouse handlers can call it on every press.
void CContactListCtrl::EndRename(bool commit)
{
    if (!m_hWnd)
        return;
    const bool groupOpen = ::IsWindowVisible(m_groupEdit.GetSafeHwnd()) != FALSE;
    const bool valueOpen = ::IsWindowVisible(m_valueEdit.GetSafeHwnd()) != FALSE;
    const bool labelOpen = ::IsWindowVisible(m_labelEdit.GetSafeHwnd()) != FALSE;
    if (!groupOpen && !valueOpen && !labelOpen)
        return;
    TItem* item = nullptr;
    CContactListModel::TWalkState state;
    if (ForEachItem([](TWalkState& s) { return s.item->editing; }, true, &state))
        item = state.item;
    // The edits are hidden and the flag cleared before the owner hears of the name, so a second
    // EndRename during the owner's handling finds nothing open and does not send again.
    m_groupEdit.ShowWindow(SW_HIDE);
    m_valueEdit.ShowWindow(SW_HIDE);
    m_labelEdit.ShowWindow(SW_HIDE);
    if (!item)
        return;
    item->editing = false;
    Invalidate(FALSE);
    if (!commit)
        return;
    if (IsContactKind(item->kind)) {
        // Key and text are locals passed by address, so the owner must copy what it wants to keep.
        // The item is not touched after the send, since the owner may have changed the list by
        // then. An item that is neither a contact nor of kKindGroup closes without sending.
        TKeyRecord key = KeyOf(item);
        CString text = EditText(m_valueEdit.GetSafeHwnd());
        SendToOwner(4, reinterpret_cast<WPARAM>(&key), reinterpret_cast<LPARAM>(&text));
    } else if (item->kind == kKindGroup) {
        int id = item->data ? item->data->groupId : -1;
        CString text = EditText(m_groupEdit.GetSafeHwnd());
        SendToOwner(5, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(&text));
    }
}

// RemoveItem calls this while the item still hangs in the tree, because both searches below need
// the child and parent links.
void CContactListCtrl::OnRemoving(TItem* item)
{
    std::function<bool(const TItem*)> editing = [&](const TItem* i) {
        return i->editing || std::any_of(i->children.begin(), i->children.end(), editing);
    };
    // what is typed into a row that goes has nobody to go to
    if (editing(item))
        EndRename(false);
    // Climbs the parent links, so removing a group also clears a drag pointer to anything below
    // that group.
    auto within = [item](const TItem* i) {
        for (; i != nullptr; i = i->parent)
            if (i == item)
                return true;
        return false;
    };
    if (within(m_dropTarget))
        m_dropTarget = nullptr;
    if (within(m_sourceGroup))
        m_sourceGroup = nullptr;
}

// Shifts the visible edits by dy pixels and leaves hidden ones where they are.
void CContactListCtrl::MoveRenameEdits(int dy)
{
    for (CChildEdit* edit : {&m_groupEdit, &m_valueEdit, &m_labelEdit}) {
        HWND h = edit->GetSafeHwnd();
        if (!h || !::IsWindowVisible(h))
            continue;
        // GetWindowRect answers in screen coordinates while MoveWindow takes the parent's, so both
        // corners are mapped first.
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::OffsetRect(&r, 0, dy);
        ::MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

namespace {

// Field boundaries of the value edit: start and end (line break excluded) of each line.
struct TField
{
    int start, end;
};

// Offsets count characters, and an empty line still makes a field: "Ann\r\n\r\nLee" gives {0,3},
// {5,5}, {7,10}. Empty text gives the single field {0,0}.
std::vector<TField> SplitFields(const CString& text)
{
    std::vector<TField> fields;
    int start = 0;
    for (;;) {
        const int br = text.Find("\r\n", start);
        if (br < 0) {
            fields.push_back({start, text.GetLength()});
            break;
        }
        fields.push_back({start, br});
        start = br + 2;
    }
    return fields;
}

} // namespace

// True means the message is used up and WindowProc answers 0; false lets the edit handle it as
// usual.
bool CContactListCtrl::HandleEditMessage(CChildEdit* edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    if (edit == &m_groupEdit) {
        if (message == WM_GETDLGCODE)
            return false;
        if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            EndRename(wParam == VK_RETURN);
            return true;
        }
        // The key was dealt with at WM_KEYDOWN; the character made from the same press is dropped
        // here.
        if (message == WM_CHAR && (wParam == '\r' || wParam == 27))
            return true;
        return false;
    }
    // The labels take neither mouse nor keys, so they get no caret or selection; painting and the
    // rest still pass.
    if (edit == &m_labelEdit) {
        switch (message) {
        case WM_MOUSEMOVE:
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_CHAR:
            return true;
        default:
            return false;
        }
    }
    if (edit == &m_filterEdit) {
        // OnKeyDown returns true for these three when told they come from the filter, so the box
        // itself does not see them.
        if (message == WM_KEYDOWN && (wParam == VK_DOWN || wParam == VK_UP || wParam == VK_ESCAPE))
            return OnKeyDown(static_cast<UINT>(wParam), true);
        if (message == WM_CHAR && wParam == 27)
            return true;
        return false;
    }
    if (edit != &m_valueEdit)
        return false;
    // A line break typed as a character would add a field and shift the ones after it.
    if (message == WM_CHAR)
        return wParam == '\t' || wParam == '\r' || wParam == 27 || wParam == '\n';
    // only these two look at the text: asking for it sends the edit messages of its own
    if (message != WM_MOUSEMOVE && message != WM_KEYDOWN)
        return false;
    HWND h = m_valueEdit.GetSafeHwnd();
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const CString text = EditText(h);
    if (message == WM_MOUSEMOVE) {
        // A mouse selection is cut at its first line break. In "Ann\r\n\r\nLee" a selection from 2
        // to 8 has its break at 1 and shrinks to 2 to 3.
        const CString selected = text.Mid(static_cast<int>(selStart), static_cast<int>(selEnd - selStart));
        const int br = selected.Find("\r\n");
        if (br >= 0) {
            ::SendMessageA(h, EM_SETSEL, selStart, selStart + static_cast<DWORD>(br));
            return true;
        }
        return false;
    }
    const bool shift = KeyDown(VK_SHIFT);
    switch (wParam) {
    case VK_BACK:
    case VK_DELETE: {
        // EM_LINELENGTH wants a character index, not a line number, hence the step through
        // EM_LINEINDEX.
        const int line = static_cast<int>(::SendMessageA(h, EM_LINEFROMCHAR, selStart, 0));
        const int lineStart = static_cast<int>(::SendMessageA(h, EM_LINEINDEX, line, 0));
        const int lineLength = static_cast<int>(::SendMessageA(h, EM_LINELENGTH, lineStart, 0));
        // an empty field is never joined with its neighbour
        return lineLength == 0;
    }
    case VK_UP:
    case VK_DOWN:
        // With Shift these would stretch the selection over a line break; without it they just
        // move the caret.
        return shift;
    case VK_LEFT:
        if (shift) {
            // Looks two characters further back, the width of a break. With "Ann\r\n" and the
            // caret at 5 it tests "\r\n" and blocks; at 3 it tests "nn" and lets the key through.
            const int from = std::max(0, static_cast<int>(selStart) - 2);
            return text.Mid(from, static_cast<int>(selEnd) - from).Find("\r\n") >= 0;
        }
        return false;
    case VK_RIGHT:
        if (shift)
            return text.Mid(static_cast<int>(selStart), static_cast<int>(selEnd - selStart) + 2)
                       .Find("\r\n") >= 0;
        return false;
    case VK_TAB:
    case VK_RETURN: {
        const TItem* item = GetEditingItem();
        // This must equal the number of lines BeginRename wrote. That went by contactType, which
        // SetItemContactType sets together with destinationType.
        const std::size_t count = item && item->data && item->data->destinationType == 2 ? 4 : 3;
        std::vector<TField> fields = SplitFields(text);
        // Missing fields are added as empty ones at the end of the text, so the index of the next
        // field stays valid below.
        fields.resize(std::max(fields.size(), count), TField{text.GetLength(), text.GetLength()});
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (static_cast<int>(selStart) >= fields[i].start && static_cast<int>(selStart) <= fields[i].end)
                at = i;
        // With three fields, going forward from 0 or 1 moves on and from 2 leaves; with Shift,
        // leaving happens from 0. On leaving, Enter commits and Tab goes to the next control.
        const bool passOn = shift ? at == 0 : at + 1 >= count;
        if (passOn) {
            if (wParam == VK_RETURN) {
                EndRename(true);
                return true;
            }
            // Tab passes to the dialog's next control
            HWND parent = ::GetParent(m_hWnd);
            if (parent)
                ::SendMessageA(parent, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
            return true;
        }
        const TField& next = fields[shift ? at - 1 : at + 1];
        ::SendMessageA(h, EM_SETSEL, static_cast<WPARAM>(next.start), static_cast<LPARAM>(next.end));
        return true;
    }
    case VK_ESCAPE:
        EndRename(false);
        return true;
    default:
        return false;
    }
}

LRESULT CContactListCtrl::CChildEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (owner) {
        // For the rename edits a dialog must hand over Tab, Enter, Escape and the arrows instead
        // of acting on them. The filter box claims just Escape, so Tab still leaves it.
        if (message == WM_GETDLGCODE && this != &owner->m_filterEdit)
            return DLGC_WANTALLKEYS | CWnd::WindowProc(message, wParam, lParam);
        if (message == WM_GETDLGCODE) {
            // Escape clears the filter: the pane, a dialog, must not take it for Cancel
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            const LRESULT code = CWnd::WindowProc(message, wParam, lParam);
            return key && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE ? code | DLGC_WANTMESSAGE
                                                                                 : code;
        }
        if (owner->HandleEditMessage(this, message, wParam, lParam))
            return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CContactListCtrl::PreTranslateMessage(MSG* msg)
{
    // The edits and the list take their keys in their own window procedures,
    // which every message loop reaches. Escape in the list alone is taken
    // before: the window's keys, asked next, end a call with it and keep it.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && msg->hwnd == m_hWnd)
        OnKeyDown(VK_ESCAPE, false);
    return CWnd::PreTranslateMessage(msg);
}
