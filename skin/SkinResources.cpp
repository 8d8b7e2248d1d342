/*
 * Looks up a resource in the program's own module and hands out a pointer to its bytes; when it is
 * missing or empty, both outputs stay untouched.
 */
#include "skin/SkinResources.h"

#include <windows.h>

bool FindBuiltinSkin(unsigned id, const void** block, size_t* size)
{
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), kSkinResourceType);
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD length = found ? ::SizeofResource(module, found) : 0;
    if (!data || length == 0)
        return false;
    *block = data;
    *size = length;
    return true;
}
