#include "contacts/MoveFileOver.h"

#include <cstdio>

bool MoveFileOver(const char* from, const char* to)
{
    // rename() replaces an existing target atomically here.
    return std::rename(from, to) == 0;
}
