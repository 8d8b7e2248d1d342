/*
 * Loads a sound from a "WAVE" resource of the running program's own module; Clear runs first, so
 * it happens even when the resource is missing.
 */
#include <windows.h>

#include "audio/WaveFile.h"

bool CWaveSound::LoadFromResource(unsigned id)
{
    Clear();
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "WAVE");
    if (!found) {
        return false;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* image = loaded ? LockResource(loaded) : nullptr;
    if (!image) {
        return false;
    }
    return LoadFromImage(static_cast<const uint8_t*>(image), SizeofResource(module, found));
}
