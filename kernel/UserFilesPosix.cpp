// The file operations of UserFiles.h on POSIX systems (the host build).
#include "kernel/UserFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool CreateDirectoryPath(const CString& path)
{
    CString folder = path;
    folder.TrimRight('/');
    if (folder.IsEmpty())
        return false;
    struct stat info;
    if (stat(folder, &info) == 0)
        return S_ISDIR(info.st_mode);
    const int separator = folder.ReverseFind('/');
    if (separator > 0)
        CreateDirectoryPath(folder.Left(separator));
    return mkdir(folder, 0700) == 0 || errno == EEXIST;
}

bool FileExists(const CString& path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool RemoveFile(const CString& path)
{
    return unlink(path) == 0;
}

bool RenameFile(const CString& from, const CString& to)
{
    // rename() would replace the target; a hard link fails when it exists.
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}
