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

bool GetCurrentDriveRoot(CString& root)
{
    // "\\" names the root of the current directory's drive (or share).
    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA("\\", MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return false;
    root = full;
    return true;
}

EFileRead CTakenOverFile::OpenPlain(const CString& path)
{
    // A reparse point (a symbolic link, a junction, a mount point) is opened
    // itself, not what it points to; the file is removed through this handle.
    const HANDLE file = CreateFileA(path, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EFileRead::Missing
                                                                              : EFileRead::Unreadable;
    }
    m_file = reinterpret_cast<intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION info = {};
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    const bool plain = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & notPlain) == 0 && info.nNumberOfLinks == 1;
    return plain ? EFileRead::Read : EFileRead::Unreadable;
}

long long CTakenOverFile::ReadBlock(char* block, size_t size)
{
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(m_file), block, DWORD(size), &read, nullptr))
        return -1;
    return read;
}

bool CTakenOverFile::RemoveOpen()
{
    // The file goes with its last handle, which Close ends.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(reinterpret_cast<HANDLE>(m_file), FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != FALSE;
}

void CTakenOverFile::Close()
{
    if (m_file != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_file));
    m_file = -1;
    m_path.Empty();
}
