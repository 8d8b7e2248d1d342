#pragma once
// The keyboard as a telephone key pad on the main window: which tone a key
// plays and what it does to the number being typed, for the window's own
// keys and for keys relayed by outside programs; and the hand-over text a
// hot key takes from another program's selection. Windows only (virtual-key
// codes).
#include <cstdint>

#include "framework/String.h"

enum class EDialKeyAction
{
    None,   // not a dial key
    Append, // the character goes to the end of the number
    DeleteLast,
    Call,   // the call button's command
    HangUp, // the hang-up button's command
};

struct TDialKey
{
    EDialKeyAction action = EDialKeyAction::None;
    char character = 0; // for Append
    char tone = 0;      // the tone played: '0'..'9', '*', '#', '-' for a correction; 0 none
};

// A key pressed in the main window.
TDialKey DecodeWindowKey(uint32_t virtualKey, bool shift);
// A key relayed by an outside program: a character or a virtual-key code.
TDialKey DecodeRelayedKey(uint32_t key);

// What a dial hot key takes from copied text: its first 128 characters, up
// to the first line break.
CString DialTextFromClipboard(const CString& text);
