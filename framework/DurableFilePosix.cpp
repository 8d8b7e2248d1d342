// The platform half of DurableFile.h on POSIX systems (the host build).
#include "framework/DurableFile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace framework {

// fsync sees only what has left the stream's buffer, so fflush must come first.
bool FlushFileToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

// POSIX rename replaces an existing target in one step, but only within one file system; a
// temporary beside the target normally meets that.
bool ReplaceFileAtomically(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

// Signal 0 only asks whether the process exists. The range test matters: 0 would address the
// caller's own process group, and a larger value could turn into a negative pid_t, which addresses
// groups.
bool IsProcessRunning(unsigned long processId)
{
    // A process of another user answers EPERM: it runs.
    return processId != 0 && processId <= 0x7FFFFFFFul &&
           (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM);
}

std::vector<TFolderEntry> ListFilesStartingWith(const char* folder, const char* prefix)
{
    std::vector<TFolderEntry> entries;
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return entries;
    const size_t length = std::strlen(prefix);
    const std::time_t now = std::time(nullptr);
    while (const dirent* item = readdir(dir)) {
        if (std::strncmp(item->d_name, prefix, length) != 0)
            continue;
        const std::string path = std::string(folder) + "/" + item->d_name;
        struct stat info
        {
        };
        // Also skips an entry that vanished since readdir returned it.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries.push_back(TFolderEntry{item->d_name, std::difftime(now, info.st_mtime)});
    }
    closedir(dir);
    return entries;
}

} // namespace framework
