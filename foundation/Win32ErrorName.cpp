#include "foundation/Win32ErrorName.h"

#include <cstdio>

#include <windows.h>

const char* GetWin32ErrorName(uint32_t code)
{
    if (code == 0xFFFFFFFFu)
        code = ::GetLastError();
    if (const char* name = FindWin32ErrorName(code))
        return name;
    // One buffer per thread: callers on several threads read it at once for a trace line.
    thread_local char text[40];
    std::snprintf(text, sizeof(text), "Not recognized error %d", int32_t(code));
    return text;
}
