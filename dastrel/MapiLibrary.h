#pragma once
// The Extended MAPI library the worker found (Outlook's, located through the
// component path of the MAPI stub) and the few entry points bound from it.
// Lives on the worker's stack for one run; the module is freed at its end.
#include "framework/Handles.h"

#include <windows.h>

#include <mapix.h>

struct TMapiFunctions
{
    LPMAPIINITIALIZE Initialize = nullptr;
    LPMAPIUNINITIALIZE Uninitialize = nullptr;
    LPMAPILOGONEX LogonEx = nullptr;
    LPMAPIFREEBUFFER FreeBuffer = nullptr;
    void(WINAPI* FreeProws)(LPSRowSet rows) = nullptr;
};

class CMapiLibrary
{
public:
    // Loads the library at `path` and binds its entry points; false when the
    // library cannot be loaded or lacks one of them.
    bool Load(const char* path);
    void Unload();
    const TMapiFunctions& Functions() const { return m_functions; }

    // A row set with every row's values (FreeProws), or one value array.
    void FreeRows(LPSRowSet rows) const;
    void FreeBuffer(void* buffer) const;

private:
    CUniqueModule m_module;
    TMapiFunctions m_functions;
};

// Fills `path` (of `size` bytes) with the full path of Outlook's MAPI library
// as FGetComponentPath of mapistub.dll or mapi32.dll tells it, or leaves it
// empty. Only the system folder's stubs are loaded.
void GetMAPIDllPath(char* path, int size);
