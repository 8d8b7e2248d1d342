/*
 * Keeps one process-wide fade callback in an atomic pointer; a request made while none is
 * installed does nothing.
 */
#include "controls/WindowFade.h"

#include <atomic>

namespace {
std::atomic<WindowFadeFunction> g_fade{nullptr};
}

void SetWindowFadeFunction(WindowFadeFunction fade)
{
    g_fade.store(fade);
}

void FadeOutWindow(HWND window, UINT durationMs, BYTE startAlpha)
{
    if (WindowFadeFunction fade = g_fade.load())
        fade(window, durationMs, startAlpha);
}
