/*
 * Holds one borrowed shell pointer; with none installed, or null text, tracing does nothing.
 */
#include "skin/SkinShell.h"

namespace {
ISkinShell* g_shell = nullptr;
}

void SetSkinShell(ISkinShell* shell)
{
    g_shell = shell;
}

ISkinShell* GetSkinShell()
{
    return g_shell;
}

void SkinTrace(const char* text)
{
    if (g_shell && text)
        g_shell->Trace(text);
}
