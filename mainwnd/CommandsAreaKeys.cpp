// The main window's keys: the system-wide hot keys, the keyboard as a key
// pad, the info box that holds the number and the buttons that call it.
#include "mainwnd/CommandsArea.h"

#include "kernel/ContactRecord.h"

#include "dialogs/options/OptionsApply.h"
#include "mainwnd/DialKeys.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryMenu.h"
#include "panes/HistoryPanesRes.h"
#include "skin/SkinDialog.h"

#include <algorithm>

using namespace main_ids;

namespace {

// Ctrl+C to the program in front, so that its selection lands on the clipboard.
void SendCopyKeystroke()
{
    // Control goes down before C and comes up after it, so that C arrives as a shortcut. Without
    // the two releases the system would go on treating the keys as held.
    keybd_event(VK_CONTROL, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// False means only that the clipboard could not be opened. With no text on it the result is still
// true and the caller's string stays as it was, so callers start with an empty one.
bool ReadClipboardText(HWND owner, CString& text)
{
    if (!::OpenClipboard(owner))
        return false;
    if (HANDLE data = ::GetClipboardData(CF_TEXT))
        if (const char* chars = static_cast<const char*>(::GlobalLock(data))) {
            // Copied while the memory is locked: the block belongs to the clipboard, so it is
            // neither kept nor freed here. The clipboard is closed on this path in any case, since
            // no other program can open it before that.
            text = chars;
            ::GlobalUnlock(data);
        }
    ::CloseClipboard();
    return true;
}

// Recognises a field by its window class, whatever the case of the letters. Rich edit classes
// carry a version behind the name, so just the first eight characters count: RichEdit20A matches.
// A window whose class cannot be read leaves the name empty and is no text field.
bool IsTextField(HWND window)
{
    char name[32] = {};
    ::GetClassNameA(window, name, sizeof(name));
    return lstrcmpiA(name, "Edit") == 0 || lstrcmpiA(name, "ComboBox") == 0 ||
           lstrcmpiA(name, "ComboLBox") == 0 || lstrcmpiA(name, "ComboBoxEx32") == 0 ||
           _strnicmp(name, "RichEdit", 8) == 0;
}

} // namespace

void CCommandsArea::InstallDefaults()
{
    // Only empty hooks are filled, so one set beforehand stays in force. The links are copied as
    // they are now: a link set after this call does not reach its hook.
    THooks& h = m_hooks;
    if (!h.startCall)
        h.startCall = m_links.startCall;
    if (!h.answerCall)
        h.answerCall = m_links.answerCall;
    if (!h.endCall)
        h.endCall = m_links.endCall;
    if (!h.ringingCall)
        h.ringingCall = m_links.ringingCall;
    if (!h.sendSms)
        h.sendSms = m_links.sendSms;
    if (!h.requestChargeInfo)
        h.requestChargeInfo = m_links.requestChargeInfo;
    if (!h.tickCount)
        h.tickCount = [] { return uint32_t(GetTickCount()); };
    if (!h.copySelection)
        h.copySelection = [this](CString& text) {
            ::Beep(1000, 100);
            // The keystroke is only queued here, and the program in front copies in its own time.
            // The pause gives it half a second for that before the clipboard is read; without it
            // the old content would often come back.
            SendCopyKeystroke();
            ::Sleep(500);
            return ReadClipboardText(m_site.Window().m_hWnd, text);
        };
}

// --- hot keys

void CCommandsArea::RegisterHotKeys()
{
    // Hot keys belong to a window handle, so nothing can be registered before the window exists.
    // The options dialog comes through here too, once it has stored changed keys.
    HWND window = m_site.Window().m_hWnd;
    if (!window)
        return;
    const CMainSettings& settings = m_site.Settings();
    THotKeyValue keys[5];
    for (int i = 0; i < 5; ++i)
        keys[i] = THotKeyValue{settings.hotKeys[i].enabled ? 1 : 0, uint16_t(settings.hotKeys[i].virtualKey),
                               uint16_t(settings.hotKeys[i].modifiers)};
    RegisterOptionHotKeys(window, settings.hotKeysEnabled, keys);
}

void CCommandsArea::OnHotKey(int id)
{
    // Dialling and the jump to the info box bring the window to the front first. Hanging up and
    // answering do not, so the user can stay in another program.
    switch (id) {
    case 0: { // dial what another program has selected
        CString copied;
        // a clipboard that cannot be opened leaves the info box as it is
        if (m_hooks.copySelection && m_hooks.copySelection(copied))
            SetInfoComboText(DialTextFromClipboard(copied));
        m_site.BringToFront();
        m_hooks.startCall(TCallRequest::ToNumber(GetInfoComboText()));
        break;
    }
    case 1:
        m_site.BringToFront();
        m_hooks.startCall(TCallRequest::ToNumber(GetInfoComboText()));
        break;
    case 2:
        m_hooks.endCall("Hangup Hotkey pressed", 1);
        break;
    case 3:
        // Slot 0 is a call like the others; a negative number says that nothing is ringing, and
        // the key then does nothing.
        if (const int32_t slot = m_hooks.ringingCall ? m_hooks.ringingCall() : -1; slot >= 0)
            m_hooks.answerCall(slot);
        break;
    case 4:
        m_site.BringToFront();
        if (CWnd* combo = m_site.Window().GetDlgItem(IDC_MAIN_INFOCOMBO))
            combo->SetFocus();
        break;
    default:
        break;
    }
}

// --- keys

bool CCommandsArea::PreTranslate(MSG* msg)
{
    // True means the message is used up here, false lets it go on to its window. Mouse moves and
    // hot keys are only watched, so they return false even after something was done for them.
    HWND window = m_site.Window().m_hWnd;
    switch (msg->message) {
    case WM_HOTKEY:
        // the hot key goes on to the window afterwards
        if (msg->hwnd == window)
            OnHotKey(int(msg->wParam));
        return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        return HandleDialKeyDown(*msg);
    case kDialKeyMessage:
        return msg->hwnd == window && HandleDialChar(*msg);
    case WM_MOUSEMOVE:
        OnMouseMove(*msg);
        return false;
    default:
        return false;
    }
}

void CCommandsArea::OnMouseMove(const MSG& msg)
{
    // the service may not answer price questions: no price is shown then
    if (!m_links.chargeInfoWanted || !m_links.chargeInfoWanted()) {
        if (m_links.clearChargeInfo)
            m_links.clearChargeInfo();
        return;
    }
    // the price is asked once per typed number, when the pointer comes over Call
    CWnd* button = m_site.Window().GetDlgItem(IDC_MAIN_OFFHOOK);
    // The mouse sends a stream of moves while it is over the button. The pending flag lets the
    // first one through and is cleared below, so the later ones ask nothing until it is set again.
    // A disabled button leaves the flag set, and the question is made up for once the button is
    // enabled.
    if (!m_chargeInfoPending || !button || msg.hwnd != button->m_hWnd || !button->IsWindowEnabled())
        return;
    if (m_links.clearChargeInfo)
        m_links.clearChargeInfo();
    if (m_hooks.requestChargeInfo)
        m_hooks.requestChargeInfo();
    m_chargeInfoPending = false;
}

bool CCommandsArea::HandleDialKeyDown(const MSG& msg)
{
    // only keys of this window; typing into a field of a pane is that field's
    CSkinDialog& window = m_site.Window();
    if (!window.m_hWnd || (msg.hwnd != window.m_hWnd && !::IsChild(window.m_hWnd, msg.hwnd)))
        return false;
    HWND edit = InfoComboEdit();
    CWnd* combo = window.GetDlgItem(IDC_MAIN_INFOCOMBO);
    // The focus is normally in the combo's inner edit, not in the combo itself, so both windows
    // count as the info box. It has to be exempt from the next test, which would otherwise turn it
    // away as a text field.
    const bool inInfoBox = msg.hwnd == edit || (combo && msg.hwnd == combo->m_hWnd);
    if (!inInfoBox && (IsTextField(msg.hwnd) || KeysKeptBy(msg.hwnd)))
        return false;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    // a pane is a dialog of its own and would take Tab for its controls
    if (control && msg.wParam == VK_TAB && m_links.selectNeighbourView) {
        m_links.selectNeighbourView((GetKeyState(VK_SHIFT) & 0x8000) != 0 ? -1 : +1);
        return true;
    }
    // Shortcuts with Ctrl or Alt are not dialling. Alt is tested here although system keys have a
    // message of their own, because F10 arrives as one without Alt.
    if (control || (GetKeyState(VK_MENU) & 0x8000) != 0)
        return false;
    // the contacts view's own keys: Insert adds a contact, Delete removes the selection
    CChildDlgContacts* contacts = m_links.contactsPane ? m_links.contactsPane() : nullptr;
    if (contacts && contacts->m_hWnd && contacts->IsWindowVisible()) {
        // Insert works from wherever the focus is in the window while the contacts are shown, but
        // Shift+Insert is left alone, being the usual key for paste.
        if (msg.wParam == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) == 0) {
            contacts->OnInsertKey();
            return true;
        }
        // Delete counts only with the focus in the list itself. If DeleteSelection reports false,
        // the key goes on to be decoded like any other.
        if (msg.wParam == VK_DELETE && msg.hwnd == contacts->List().m_hWnd && contacts->DeleteSelection())
            return true;
    }
    CChildDlgHistory* history = m_links.historyPane ? m_links.historyPane() : nullptr;
    if (msg.wParam == VK_DELETE && history && msg.hwnd == history->List().m_hWnd) {
        history->SendMessage(WM_COMMAND, kHistoryCmdDelete);
        return true;
    }
    const TDialKey key = DecodeWindowKey(uint32_t(msg.wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    // The tone comes before the action is looked at, so a digit typed into the info box sounds as
    // well, although the box enters it by itself.
    if (key.tone && m_hooks.playKeyTone)
        m_hooks.playKeyTone(key.tone);
    switch (key.action) {
    case EDialKeyAction::Call:
        OnCallButton();
        return true;
    case EDialKeyAction::HangUp:
        if (ButtonEnabled(IDC_MAIN_ONHOOK))
            OnHangUpButton();
        return true;
    case EDialKeyAction::None:
        return false;
    default:
        break;
    }
    // Calling and hanging up were dealt with above even for the info box. Characters and deletions
    // are left to its edit control, which would otherwise get each of them twice: a typed 5 would
    // show as 55.
    if (inInfoBox)
        return false;
    if (key.action == EDialKeyAction::DeleteLast) {
        DeleteLastInfoComboChar();
        return true;
    }
    AppendInfoComboChar(key.character);
    return true;
}

// Windows whose keys must not be read as dial keys: those in the exclusion list and some buttons
// of the SMS and direct call panes. A pane that is missing or has no window yet matches nothing.
bool CCommandsArea::KeysKeptBy(HWND window)
{
    if (std::find(m_keyExcludedWindows.begin(), m_keyExcludedWindows.end(), window) !=
        m_keyExcludedWindows.end())
        return true;
    // the buttons that send or call from a pane's own fields
    const auto paneButton = [window](const std::function<CWnd*()>& pane, UINT id) {
        CWnd* dialog = pane ? pane() : nullptr;
        return dialog && dialog->m_hWnd && ::GetDlgItem(dialog->m_hWnd, int(id)) == window;
    };
    return paneButton(m_links.smsPane, IDC_HP_SMS_SEND) ||
           paneButton(m_links.smsPane, IDC_HP_SMS_PHONEBOOK) ||
           paneButton(m_links.directCallPane, IDC_DIRECT_CALL);
}

// A button that does not exist counts as disabled, so callers need no test of their own.
bool CCommandsArea::ButtonEnabled(UINT id)
{
    CWnd* button = m_site.Window().GetDlgItem(id);
    return button && button->IsWindowEnabled();
}

bool CCommandsArea::HandleDialChar(const MSG& msg)
{
    if (std::find(m_keyExcludedWindows.begin(), m_keyExcludedWindows.end(), msg.hwnd) !=
        m_keyExcludedWindows.end())
        return false;
    // a relayed arrow moves the selection of the list in view
    if (msg.wParam >= VK_LEFT && msg.wParam <= VK_DOWN) {
        CChildDlgContacts* contacts = m_links.contactsPane ? m_links.contactsPane() : nullptr;
        if (contacts && contacts->m_hWnd && contacts->IsWindowVisible() && contacts->List().m_hWnd) {
            ::PostMessageA(contacts->List().m_hWnd, WM_KEYDOWN, msg.wParam, msg.lParam);
            return true;
        }
        CChildDlgHistory* history = m_links.historyPane ? m_links.historyPane() : nullptr;
        if ((msg.wParam == VK_UP || msg.wParam == VK_DOWN) && history && history->m_hWnd &&
            history->IsWindowVisible() && history->List().m_hWnd) {
            ::PostMessageA(history->List().m_hWnd, WM_KEYDOWN, msg.wParam, msg.lParam);
            return true;
        }
    }
    const TDialKey key = DecodeRelayedKey(uint32_t(msg.wParam));
    if (key.tone && m_hooks.playKeyTone)
        m_hooks.playKeyTone(key.tone);
    switch (key.action) {
    // Enter and hang-up are used up even while their button is disabled, so the key does not go on
    // and act elsewhere.
    case EDialKeyAction::Call:
        // a relayed Enter is the button's: only while it can be pressed
        if (ButtonEnabled(IDC_MAIN_OFFHOOK))
            OnCallButton();
        return true;
    case EDialKeyAction::HangUp:
        if (ButtonEnabled(IDC_MAIN_ONHOOK))
            OnHangUpButton();
        return true;
    case EDialKeyAction::DeleteLast:
        DeleteLastInfoComboChar();
        return true;
    case EDialKeyAction::Append:
        // a star typed first is the international prefix
        AppendInfoComboChar(key.character == '*' && GetInfoComboText().IsEmpty() ? '+' : key.character);
        return true;
    default:
        return false;
    }
}

// --- the info box

HWND CCommandsArea::InfoComboEdit()
{
    // The first child of the combo is the window whose text the box's methods read and write. Null
    // comes back before the window or its combo exists; reading then gives an empty text and
    // writing does nothing.
    CSkinDialog& window = m_site.Window();
    CWnd* combo = window.m_hWnd ? window.GetDlgItem(IDC_MAIN_INFOCOMBO) : nullptr;
    return combo ? ::GetWindow(combo->m_hWnd, GW_CHILD) : nullptr;
}

CString CCommandsArea::GetInfoComboText()
{
    HWND edit = InfoComboEdit();
    if (!edit)
        return CString();
    // Room for 1023 characters and the closing zero; a longer text comes back cut.
    char text[1024] = {};
    ::GetWindowTextA(edit, text, sizeof(text));
    return text;
}

void CCommandsArea::SetInfoComboText(CString text)
{
    // An equal text is not written again: that would move the caret to the start and call
    // infoTextWritten for no change.
    if (HWND edit = InfoComboEdit(); edit && GetInfoComboText() != text)
        WriteInfoCombo(edit, text);
}

void CCommandsArea::AppendInfoComboText(const CString& text)
{
    if (HWND edit = InfoComboEdit())
        WriteInfoCombo(edit, GetInfoComboText() + text);
}

// Setting and appending text both end here, so the link hears of each of these writes, after the
// new text is in place.
void CCommandsArea::WriteInfoCombo(HWND edit, const CString& text)
{
    ::SetWindowTextA(edit, text);
    if (m_links.infoTextWritten)
        m_links.infoTextWritten();
}

void CCommandsArea::DeleteLastInfoComboChar()
{
    // Rewrites the text without its last character: +49 becomes +4, and a single character leaves
    // an empty box. An empty box is left alone, since there is no length to take one from.
    const CString text = GetInfoComboText();
    if (!text.IsEmpty())
        SetInfoComboText(text.Left(text.GetLength() - 1));
}

void CCommandsArea::ClearInfoComboText()
{
    if (!GetInfoComboText().IsEmpty())
        SetInfoComboText(CString());
}

// --- the call buttons

void CCommandsArea::OnCallButton()
{
    // A ringing call goes first: the button then answers and neither the number in the box nor the
    // two-second limit below plays a part.
    if (const int32_t slot = m_hooks.ringingCall ? m_hooks.ringingCall() : -1; slot >= 0) {
        m_hooks.answerCall(slot);
        return;
    }
    const uint32_t now = m_hooks.tickCount();
    // Presses within two seconds of the last accepted one are dropped, so a double click starts
    // one call. With the last at 10000, a press at 11500 is ignored and does not renew the time,
    // so one at 12000 counts. The unsigned difference stays right when the tick count wraps: from
    // 0xFFFFFF00 to 0x100 is 512.
    if (now - m_lastCallButtonTick < 2000)
        return;
    m_lastCallButtonTick = now;
    if (m_links.updateCallButtons)
        m_links.updateCallButtons();
    const CString number = GetInfoComboText();
    if (!number.IsEmpty()) {
        m_hooks.startCall(TCallRequest::Typed(number));
        return;
    }
    // an empty box calls the contact selected in the shown list
    CContactRecord contact;
    CString rowName;
    if (m_links.selectedContact && m_links.selectedContact(contact, rowName))
        m_hooks.startCall(TCallRequest::ToContact(contact));
}

void CCommandsArea::OnDirectCallButton()
{
    const uint32_t now = m_hooks.tickCount();
    // The tick is shared with the Call button, so a press on either one holds back both for two
    // seconds. Unlike there, a ringing call is not answered.
    if (now - m_lastCallButtonTick < 2000)
        return;
    m_lastCallButtonTick = now;
    if (m_links.updateCallButtons)
        m_links.updateCallButtons();
    const CString text = GetInfoComboText();
    // the box naming the selected contact calls that contact phone to phone
    CContactRecord contact;
    CString rowName;
    // The name is compared without regard to case. A box that holds anything else is taken as a
    // typed number, even while a contact is selected.
    if (!text.IsEmpty() && m_links.selectedContact && m_links.selectedContact(contact, rowName) &&
        text.CompareNoCase(rowName) == 0) {
        m_hooks.startCall(TCallRequest::ToContact(contact, true));
        return;
    }
    // an empty number too: the call start reports it
    m_hooks.startCall(TCallRequest::Typed(text, true));
}

void CCommandsArea::OnHangUpButton()
{
    // Ends the call without asking whether the button is enabled; the key handlers test that
    // before they come here.
    m_hooks.endCall("Onhook button pressed", 1);
}
