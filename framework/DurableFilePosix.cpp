// The platform half of DurableFile.h on POSIX systems (the host build).
#include "framework/DurableFile.h"

#include <unistd.h>

namespace framework {

bool FlushFileToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileAtomically(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

} // namespace framework
