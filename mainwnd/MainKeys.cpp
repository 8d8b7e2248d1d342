// The main window's keys: the system-wide hot keys, the keyboard as a key
// pad, the info box that holds the number and the buttons that call it.
#include "mainwnd/TalvaneDlg.h"

#include "dialogs/options/OptionsApply.h"
#include "mainwnd/DialKeys.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryMenu.h"

using namespace main_ids;

namespace {

// Ctrl+C to the program in front, so that its selection lands on the clipboard.
void SendCopyKeystroke()
{
    keybd_event(VK_CONTROL, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event('C', 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// True means that the clipboard opened, not that it held text. Without CF_TEXT data the caller's
// string stays as it was.
bool ReadClipboardText(HWND owner, CString& text)
{
    if (!::OpenClipboard(owner))
        return false;
    if (HANDLE data = ::GetClipboardData(CF_TEXT))
        if (const char* chars = static_cast<const char*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    ::CloseClipboard();
    return true;
}

// Goes by the window class, without regard to case. Rich edit classes carry a version suffix, such
// as RichEdit20A, so only their first eight characters are compared.
bool IsTextField(HWND window)
{
    char name[32] = {};
    ::GetClassNameA(window, name, sizeof(name));
    return lstrcmpiA(name, "Edit") == 0 || lstrcmpiA(name, "ComboBox") == 0 ||
           lstrcmpiA(name, "ComboLBox") == 0 || lstrcmpiA(name, "ComboBoxEx32") == 0 ||
           _strnicmp(name, "RichEdit", 8) == 0;
}

} // namespace

// Fills only the hooks that are still empty, so one set beforehand stays in force. It has to run
// before any key or button is handled: startCall, answerCall, endCall and tickCount are called
// without a check. playKeyTone gets no default here and is tested at each use. The lambdas hold
// this, so they must not be called after the window object is gone.
void CTalvaneDlg::InstallCommandDefaults()
{
    TCommandHooks& h = m_commandHooks;
    if (!h.startCall)
        h.startCall = [this](const TCallRequest& request) { StartCall(request); };
    if (!h.answerCall)
        h.answerCall = [this](int32_t slot) { AnswerCall(slot); };
    if (!h.endCall)
        h.endCall = [this](const char* reason, int32_t cause) { EndCall(reason, cause); };
    if (!h.ringingCall)
        h.ringingCall = [this] { return FindRingingCall(); };
    if (!h.tickCount)
        h.tickCount = [] { return uint32_t(GetTickCount()); };
    if (!h.copySelection)
        h.copySelection = [this](CString& text) {
            ::Beep(1000, 100);
            // The keystrokes are only queued for the program in front. The half second after them
            // gives it time to fill the clipboard, and this thread stands still meanwhile.
            SendCopyKeystroke();
            ::Sleep(500);
            return ReadClipboardText(m_hWnd, text);
        };
}

// --- hot keys

void CTalvaneDlg::RegisterHotKeys()
{
    if (!m_hWnd)
        return;
    // A hot key that is switched off keeps its place in the array with a zero flag, so the others
    // do not move to another index.
    THotKeyValue keys[5];
    for (int i = 0; i < 5; ++i)
        keys[i] =
            THotKeyValue{m_settings.hotKeys[i].enabled ? 1 : 0, uint16_t(m_settings.hotKeys[i].virtualKey),
                         uint16_t(m_settings.hotKeys[i].modifiers)};
    RegisterOptionHotKeys(m_hWnd, m_settings.hotKeysEnabled, keys);
}

// The ids 0 to 4 are fixed meanings. Only the dialling keys and the one for the info box raise the
// window; hanging up and answering leave the program in front where it is.
void CTalvaneDlg::OnHotKey(int id)
{
    switch (id) {
    case 0: { // dial what another program has selected
        CString copied;
        // a clipboard that cannot be opened leaves the info box as it is
        if (m_commandHooks.copySelection && m_commandHooks.copySelection(copied))
            SetInfoComboText(DialTextFromClipboard(copied));
        // This must follow the copy. The copy keystroke goes to whatever is in front, and after
        // this call that would be the main window itself.
        BringToFront();
        m_commandHooks.startCall(TCallRequest::ToNumber(GetInfoComboText()));
        break;
    }
    case 1:
        BringToFront();
        m_commandHooks.startCall(TCallRequest::ToNumber(GetInfoComboText()));
        break;
    case 2:
        m_commandHooks.endCall("Hangup Hotkey pressed", 1);
        break;
    case 3:
        // Without a hook the slot counts as -1, the same as no ringing call, and the key does
        // nothing.
        if (const int32_t slot = m_commandHooks.ringingCall ? m_commandHooks.ringingCall() : -1; slot >= 0)
            m_commandHooks.answerCall(slot);
        break;
    case 4:
        BringToFront();
        if (CWnd* combo = GetDlgItem(IDC_MAIN_INFOCOMBO))
            combo->SetFocus();
        break;
    default:
        break;
    }
}

// --- keys

bool CTalvaneDlg::CommandsPreTranslate(MSG* msg)
{
    switch (msg->message) {
    case WM_HOTKEY:
        // the hot key goes on to the window afterwards
        if (msg->hwnd == m_hWnd)
            OnHotKey(int(msg->wParam));
        return false;
    case WM_KEYDOWN:
    // Windows sends this for keys pressed with Alt and for F10. Those with Alt are turned away
    // again in HandleDialKeyDown.
    case WM_SYSKEYDOWN:
        return HandleDialKeyDown(*msg);
    case kDialKeyMessage:
        return msg->hwnd == m_hWnd && HandleDialChar(*msg);
    default:
        return false;
    }
}

// Turns a key press anywhere in the window into a dial key. The checks run from the widest to the
// narrowest: foreign windows, other text fields, shortcuts, the history list, and only then the
// decoding. The info box passes the text field check, because Enter and the like must work in it.
bool CTalvaneDlg::HandleDialKeyDown(const MSG& msg)
{
    // only keys of this window; typing into a field of a pane is that field's
    if (!m_hWnd || (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd)))
        return false;
    HWND edit = InfoComboEdit();
    CWnd* combo = GetDlgItem(IDC_MAIN_INFOCOMBO);
    const bool inInfoBox = msg.hwnd == edit || (combo && msg.hwnd == combo->m_hWnd);
    if (!inInfoBox && IsTextField(msg.hwnd))
        return false;
    // Combinations with Ctrl or Alt are shortcuts such as Ctrl+C and must not dial.
    if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0)
        return false;
    // Checked ahead of the decoding, so that Delete in the history list removes the entry whatever
    // the key pad would make of it.
    if (msg.wParam == VK_DELETE && HistoryPane() && msg.hwnd == HistoryPane()->List().m_hWnd) {
        HistoryPane()->SendMessage(WM_COMMAND, kHistoryCmdDelete);
        return true;
    }
    const TDialKey key = DecodeWindowKey(uint32_t(msg.wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    // Played before the info box is sorted out below, so a digit typed straight into the box
    // sounds too.
    if (key.tone && m_commandHooks.playKeyTone)
        m_commandHooks.playKeyTone(key.tone);
    switch (key.action) {
    case EDialKeyAction::Call:
        OnCallButton();
        return true;
    case EDialKeyAction::HangUp:
        if (CWnd* hangUp = GetDlgItem(IDC_MAIN_ONHOOK); hangUp && hangUp->IsWindowEnabled())
            OnHangUpButton();
        // The key is used up even when the button is disabled, so it does not reach the control
        // with the focus.
        return true;
    case EDialKeyAction::None:
        return false;
    default:
        break;
    }
    // The edit field enters or deletes the character itself. Doing it here as well would double
    // it.
    if (inInfoBox)
        return false;
    if (key.action == EDialKeyAction::DeleteLast) {
        DeleteLastInfoComboChar();
        return true;
    }
    AppendInfoComboChar(key.character);
    return true;
}

bool CTalvaneDlg::HandleDialChar(const MSG& msg)
{
    const TDialKey key = DecodeRelayedKey(uint32_t(msg.wParam));
    if (key.tone && m_commandHooks.playKeyTone)
        m_commandHooks.playKeyTone(key.tone);
    switch (key.action) {
    case EDialKeyAction::Call:
        // a relayed Enter is the button's: only while it can be pressed
        if (CWnd* call = GetDlgItem(IDC_MAIN_OFFHOOK); call && call->IsWindowEnabled())
            OnCallButton();
        return true;
    case EDialKeyAction::HangUp:
        if (CWnd* hangUp = GetDlgItem(IDC_MAIN_ONHOOK); hangUp && hangUp->IsWindowEnabled())
            OnHangUpButton();
        return true;
    case EDialKeyAction::DeleteLast:
        DeleteLastInfoComboChar();
        return true;
    // With an empty box a star followed by 4 starts the number with +4; a star after 12 stays a
    // star.
    case EDialKeyAction::Append:
        // a star typed first is the international prefix
        AppendInfoComboChar(key.character == '*' && GetInfoComboText().IsEmpty() ? '+' : key.character);
        return true;
    default:
        return false;
    }
}

// --- the info box

HWND CTalvaneDlg::InfoComboEdit()
{
    CWnd* combo = m_hWnd ? GetDlgItem(IDC_MAIN_INFOCOMBO) : nullptr;
    // The edit field is the first child of the combo box. The result is null until the window and
    // its combo box exist, and the callers below rely on that test.
    return combo ? ::GetWindow(combo->m_hWnd, GW_CHILD) : nullptr;
}

CString CTalvaneDlg::GetInfoComboText()
{
    HWND edit = InfoComboEdit();
    if (!edit)
        return CString();
    // Holds 1023 characters and the closing zero; a longer text comes back cut.
    char text[1024] = {};
    ::GetWindowTextA(edit, text, sizeof(text));
    return text;
}

void CTalvaneDlg::SetInfoComboText(CString text)
{
    // Writing the same text again would still move the caret to the start and raise a change
    // notification, so it is skipped.
    if (HWND edit = InfoComboEdit(); edit && GetInfoComboText() != text)
        ::SetWindowTextA(edit, text);
}

void CTalvaneDlg::AppendInfoComboText(const CString& text)
{
    if (HWND edit = InfoComboEdit())
        ::SetWindowTextA(edit, GetInfoComboText() + text);
}

void CTalvaneDlg::DeleteLastInfoComboChar()
{
    const CString text = GetInfoComboText();
    if (!text.IsEmpty())
        SetInfoComboText(text.Left(text.GetLength() - 1));
}

void CTalvaneDlg::ClearInfoComboText()
{
    if (!GetInfoComboText().IsEmpty())
        SetInfoComboText(CString());
}

// --- the call buttons

void CTalvaneDlg::OnCallButton()
{
    // A ringing call comes first and is answered without the two-second wait and without starting
    // it.
    if (const int32_t slot = m_commandHooks.ringingCall ? m_commandHooks.ringingCall() : -1; slot >= 0) {
        m_commandHooks.answerCall(slot);
        return;
    }
    const uint32_t now = m_commandHooks.tickCount();
    // Swallows a double press. The unsigned difference stays right when the tick counter wraps:
    // from 0xFFFFFF00 to 0x00000100 it is 512, so that press is still too early.
    if (now - m_lastCallButtonTick < 2000)
        return;
    // Set before the number is looked at, so a press with an empty box also starts the two
    // seconds. OnDirectCallButton shares this tick.
    m_lastCallButtonTick = now;
    UpdateCallButtons();
    const CString number = GetInfoComboText();
    if (!number.IsEmpty())
        m_commandHooks.startCall(TCallRequest::Typed(number));
}

void CTalvaneDlg::OnDirectCallButton()
{
    const uint32_t now = m_commandHooks.tickCount();
    if (now - m_lastCallButtonTick < 2000)
        return;
    m_lastCallButtonTick = now;
    UpdateCallButtons();
    // an empty number too: the call start reports it
    m_commandHooks.startCall(TCallRequest::Typed(GetInfoComboText(), true));
}

void CTalvaneDlg::OnHangUpButton()
{
    m_commandHooks.endCall("Onhook button pressed", 1);
}
