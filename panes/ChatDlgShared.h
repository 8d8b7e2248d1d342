#pragma once
// What the chat windows' source files share: the texts they show and the
// reason the chat window gives for ending a session.
#include <windows.h>

#include "framework/String.h"
#include "kernel/KernelTexts.h"

namespace chat_dlg {

constexpr int kEndReason = 1;

// A user-visible text: the language file's, else the program's own resource.
inline CString ChatText(UINT id)
{
    CString text = LoadTranslatedString(id);
    if (text.IsEmpty()) {
        char buffer[512];
        if (::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, int(sizeof buffer)) > 0)
            text = buffer;
    }
    return text;
}

} // namespace chat_dlg
