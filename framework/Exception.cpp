/*
 * Turns error codes into causes and into text for the caller's buffer. ThrowOsError maps the
 * system code to a cause and keeps both in the exception, so the many-to-one mapping loses
 * nothing. GetErrorMessage later prefers the system's text and falls back on the cause number.
 */
#include "framework/Exception.h"

#include <cstring>

// Has no text to give, but leaves an empty string and help context 0, so the caller never reads
// stale values.
BOOL CException::GetErrorMessage(LPSTR text, UINT size, PUINT helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (text && size > 0)
        *text = '\0';
    return FALSE;
}

BOOL CException::CopyMessage(const CString& message, LPSTR text, UINT size)
{
    // Size 0 must stop here, or size - 1 below would wrap around.
    if (!text || size == 0)
        return FALSE;
    // One place is kept for the zero: "File error 3" with size 8 becomes "File er".
    UINT n =
        static_cast<UINT>(message.GetLength()) < size - 1 ? static_cast<UINT>(message.GetLength()) : size - 1;
    std::memcpy(text, message.GetString(), n);
    text[n] = '\0';
    return TRUE;
}

BOOL CFileException::GetErrorMessage(LPSTR text, UINT size, PUINT helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    CString message;
    // The default -1 and NO_ERROR carry no system text.
    if (m_lOsError > 0) {
        char* system = nullptr;
        // The system allocates the buffer, which LocalFree releases after the copy. Inserts are
        // ignored because no arguments are passed for them.
        DWORD n = FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(m_lOsError), 0, reinterpret_cast<LPSTR>(&system), 0, nullptr);
        if (n && system)
            message = CString(system, static_cast<int>(n)).TrimRight();
        if (system)
            LocalFree(system);
    }
    // Cause 3 with the file "a.txt" ends as "File error 3 (a.txt)".
    if (message.IsEmpty())
        message.Format("File error %d", m_cause);
    if (!m_strFileName.IsEmpty())
        message.AppendFormat(" (%s)", m_strFileName);
    return CopyMessage(message, text, size);
}

// Codes without a case become genericException.
int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return hardIO;
    default:
        return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName)
{
    // On the heap, because the catcher ends it with Delete.
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}
