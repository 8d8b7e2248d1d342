#include "mainwnd/LogonPrompt.h"

namespace {
IMainLogonPrompt* g_prompt = nullptr;
}

void SetMainLogonPrompt(IMainLogonPrompt* prompt)
{
    g_prompt = prompt;
}

IMainLogonPrompt* GetMainLogonPrompt()
{
    return g_prompt;
}
