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
    // The C library's rename() refuses an existing target here. A target that
    // someone reads at that moment (a scanner, an indexer, a backup) cannot be
    // replaced until they close it, which takes them a moment: wait that long.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE)
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 24)
            return false;
        Sleep(10);
    }
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

bool IsProcessRunning(unsigned long processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
    if (process == nullptr)
        // A process of another user refuses to be opened, yet runs.
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::vector<TFolderEntry> ListFilesStartingWith(const char* folder, const char* prefix)
{
    std::vector<TFolderEntry> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(folder) + "\\" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const auto ticks = [](const FILETIME& time) {
        return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        // 100 ns units
        const double age = (double(ticks(nowTime)) - double(ticks(found.ftLastWriteTime))) / 1e7;
        entries.push_back(TFolderEntry{found.cFileName, age});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

} // namespace framework
