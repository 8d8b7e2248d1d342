/*
 * Sends timer requests to the installed source, or to the Windows timers when none is set. The
 * source is looked up per call and stays the caller's property.
 */
#include "controls/UiTimers.h"

#include <atomic>

namespace {
std::atomic<IUiTimerSource*> g_source{nullptr};
}

void SetUiTimerSource(IUiTimerSource* source)
{
    g_source.store(source);
}

void UiSetTimer(HWND window, UINT_PTR id, UINT periodMs)
{
    if (IUiTimerSource* source = g_source.load())
        source->Set(window, id, periodMs);
    else
        ::SetTimer(window, id, periodMs, nullptr);
}

void UiKillTimer(HWND window, UINT_PTR id)
{
    if (IUiTimerSource* source = g_source.load())
        source->Kill(window, id);
    else
        ::KillTimer(window, id);
}
