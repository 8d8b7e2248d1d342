// The file operations of UserFiles.h on Windows.
#include "kernel/UserFiles.h"

#include <windows.h>

bool CreateDirectoryPath(const CString& path)
{
    CString folder = path;
    folder.TrimRight("\\/");
    if (folder.IsEmpty())
        return false;
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const int separator = (std::max)(folder.ReverseFind('\\'), folder.ReverseFind('/'));
    // A drive ("C:") or a share root ends the climb.
    if (separator > 0 && folder[separator - 1] != ':' && folder[separator - 1] != '\\')
        CreateDirectoryPath(folder.Left(separator));
    return CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool FileExists(const CString& path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RemoveFile(const CString& path)
{
    return DeleteFileA(path) != FALSE;
}

bool RenameFile(const CString& from, const CString& to)
{
    return MoveFileA(from, to) != FALSE;
}
