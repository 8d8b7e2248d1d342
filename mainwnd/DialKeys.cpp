/*
 * Turns key codes into dial actions and cuts copied text down to something that can be dialled.
 * Both decoders start from an empty result, so a key they do not know comes back with action None
 * and no tone. They keep no state; the caller carries out the action and plays the tone.
 */
#include "mainwnd/DialKeys.h"

#include <windows.h>

TDialKey DecodeWindowKey(uint32_t key, bool shift)
{
    TDialKey result;
    auto append = [&result](char c) {
        result.action = EDialKeyAction::Append;
        result.character = c;
        result.tone = c;
    };
    // Shift+3 and Shift+8 are the hash and star of a US keyboard
    if (shift && key == '3')
        append('#');
    else if (shift && key == '8')
        append('*');
    else if (key >= '0' && key <= '9')
        append(char(key));
    else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        append(char('0' + (key - VK_NUMPAD0)));
    else if (key == 0x2A || key == VK_MULTIPLY)
        append('*');
    else if (key == VK_BACK) {
        result.action = EDialKeyAction::DeleteLast;
        result.tone = '-';
    } else if (key == VK_RETURN)
        result.action = EDialKeyAction::Call;
    else if (key == VK_ESCAPE)
        result.action = EDialKeyAction::HangUp;
    return result;
}

// Letters are appended without a tone, as a key pad has none for them. Delete removes the last
// character silently, while Backspace also plays the correction tone.
TDialKey DecodeRelayedKey(uint32_t key)
{
    TDialKey result;
    if ((key >= '0' && key <= '9') || key == '*') {
        result.action = EDialKeyAction::Append;
        result.character = char(key);
        result.tone = char(key);
    } else if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
        result.action = EDialKeyAction::Append;
        result.character = char(key);
    } else if (key == VK_BACK) {
        result.action = EDialKeyAction::DeleteLast;
        result.tone = '-';
    } else if (key == VK_DELETE) {
        result.action = EDialKeyAction::DeleteLast;
    } else if (key == VK_RETURN) {
        result.action = EDialKeyAction::Call;
    } else if (key == VK_ESCAPE) {
        result.action = EDialKeyAction::HangUp;
    }
    return result;
}

CString DialTextFromClipboard(const CString& text)
{
    // The second search runs on the text already cut by the first, so whichever break comes
    // earlier wins. Text that begins with a break gives an empty string.
    CString taken = text.Left(128);
    for (char stop : {'\r', '\n'})
        if (const int at = taken.Find(stop); at >= 0)
            taken = taken.Left(at);
    return taken;
}
