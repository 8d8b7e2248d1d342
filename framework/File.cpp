/*
 * Wraps a Windows file handle, with failures thrown as heap CFileExceptions. Open is the
 * exception: it returns FALSE and fills the caller's error object if there is one. m_hFile is
 * INVALID_HANDLE_VALUE while no file is open, and m_closeOnDelete tells whether the object closes
 * the handle when it is destroyed or opened again. The stored name goes into later errors.
 */
#include "framework/File.h"

CFile::CFile(LPCSTR fileName, UINT openFlags)
{
    CFileException error;
    // Open fills a local object, which cannot be thrown itself: catchers delete what they catch.
    // So its fields go into a heap one.
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    if (m_closeOnDelete)
        Abort();
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error)
{
    // The previous file is let go even if this Open then fails.
    Abort();
    if (!fileName || !*fileName) {
        if (error) {
            error->m_cause = CFileException::badPath;
            error->m_lOsError = ERROR_INVALID_NAME;
            error->m_strFileName = fileName;
        }
        return FALSE;
    }
    DWORD access = 0;
    // The two low bits hold the access mode; a value other than read or write asks for both.
    switch (openFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    DWORD share = 0;
    switch (openFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    // Without one of the three modes above, share stays 0 and nobody else can open the file
    // meanwhile.
    default:
        break;
    }
    DWORD creation = OPEN_EXISTING;
    // modeNoTruncate counts only together with modeCreate; without modeCreate the file must exist
    // and keeps its content.
    if (openFlags & modeCreate)
        creation = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, (openFlags & modeNoInherit) ? FALSE : TRUE};

    HANDLE h = CreateFileA(fileName, access, share, &sa, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) {
            // Fetched first, before another call can change it.
            LONG os = static_cast<LONG>(GetLastError());
            error->m_cause = CFileException::OsErrorToException(os);
            error->m_lOsError = os;
            error->m_strFileName = fileName;
        }
        return FALSE;
    }
    char full[MAX_PATH];
    // A full path stays right when the current directory changes. A result of MAX_PATH or more is
    // the size needed, not a path, so the given name is kept.
    DWORD n = GetFullPathNameA(fileName, MAX_PATH, full, nullptr);
    m_strFileName = n > 0 && n < MAX_PATH ? CString(full) : CString(fileName);
    m_hFile = h;
    m_closeOnDelete = true;
    return TRUE;
}

// Returns fewer bytes than asked near the end of the file, and 0 at the end.
UINT CFile::Read(void* buffer, UINT count)
{
    if (count == 0)
        return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return read;
}

void CFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    // A write can succeed yet be short; that is reported as a full disk.
    if (written != count)
        throw new CFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER move, now;
    move.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, move, &now, from))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return static_cast<ULONGLONG>(now.QuadPart);
}

ULONGLONG CFile::GetPosition() const
{
    LARGE_INTEGER zero{}, now;
    // A move by zero from the current position only reports it.
    if (!SetFilePointerEx(m_hFile, zero, &now, FILE_CURRENT))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return static_cast<ULONGLONG>(now.QuadPart);
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return static_cast<ULONGLONG>(size.QuadPart);
}

// SetEndOfFile cuts or extends at the current position, so that is moved and then put back if it
// still lies inside. With length 40, position 10 is restored, while position 100 ends at 40.
void CFile::SetLength(ULONGLONG length)
{
    ULONGLONG keep = GetPosition();
    Seek(static_cast<LONGLONG>(length), begin);
    if (!SetEndOfFile(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    if (keep < length)
        Seek(static_cast<LONGLONG>(keep), begin);
}

void CFile::Flush()
{
    if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Close()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    HANDLE h = m_hFile;
    // Cleared before closing, so that after a throw the destructor does not close the handle
    // again.
    m_hFile = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

// Ignores a failed close and does not throw, which the destructor needs. A handle the object does
// not own is forgotten, not closed.
void CFile::Abort()
{
    if (m_hFile != INVALID_HANDLE_VALUE && m_closeOnDelete)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void CFile::Rename(LPCSTR oldName, LPCSTR newName)
{
    // An existing new name is not replaced: the call fails, and the exception carries the old
    // name.
    if (!MoveFileA(oldName, newName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::Remove(LPCSTR fileName)
{
    if (!DeleteFileA(fileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}
