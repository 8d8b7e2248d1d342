#include "contacts/MoveFileOver.h"

#include <windows.h>

bool MoveFileOver(const char* from, const char* to)
{
    // The C library's rename() refuses an existing target on Windows.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
