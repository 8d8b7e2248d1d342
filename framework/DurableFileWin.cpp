// The platform half of DurableFile.h on Windows.
#include "framework/DurableFile.h"

#include <io.h>
#include <windows.h>

namespace framework {

bool FlushFileToDisk(std::FILE* file)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != FALSE;
}

bool ReplaceFileAtomically(const char* from, const char* to)
{
    // The C library's rename() refuses an existing target here.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

} // namespace framework
