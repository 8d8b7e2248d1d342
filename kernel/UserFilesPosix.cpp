// The file operations of UserFiles.h on POSIX systems (the host build).
#include "kernel/UserFiles.h"

#include <cerrno>
#include <fcntl.h>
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

bool GetCurrentDriveRoot(CString&)
{
    return false;
}

EFileRead CTakenOverFile::OpenPlain(const CString& path)
{
    // O_NOFOLLOW: a symbolic link is refused, not followed; O_NONBLOCK: a
    // FIFO does not hold the opening up.
    const int file = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT || errno == ENOTDIR ? EFileRead::Missing : EFileRead::Unreadable;
    m_file = file;
    struct stat info;
    const bool plain = fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    return plain ? EFileRead::Read : EFileRead::Unreadable;
}

long long CTakenOverFile::ReadBlock(char* block, size_t size)
{
    return ::read(int(m_file), block, size);
}

bool CTakenOverFile::RemoveOpen()
{
    // Only while the name still names the file that was read.
    struct stat open, named;
    return fstat(int(m_file), &open) == 0 && lstat(m_path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino && unlink(m_path) == 0;
}

void CTakenOverFile::Close()
{
    if (m_file != -1)
        close(int(m_file));
    m_file = -1;
    m_path.Empty();
}
