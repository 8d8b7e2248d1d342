#pragma once
// CFile: a Win32 file handle with the framework's open flags.
//
// Open reports failure by its result (and the optional exception record);
// the constructor that opens, Read, Write, Seek, SetLength, Flush, Close,
// Rename and Remove throw a heap CFileException on failure (see Exception.h).
// The destructor closes an open file without throwing.

#include "framework/Exception.h"
#include "framework/String.h"

#include <windows.h>

class CFile
{
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT
    {
        begin = FILE_BEGIN,
        current = FILE_CURRENT,
        end = FILE_END,
    };

    CFile() = default;
    explicit CFile(HANDLE file) : m_hFile(file), m_closeOnDelete(false) {}
    CFile(LPCSTR fileName, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual void Flush();
    virtual void Close();
    // Closes without reporting anything.
    virtual void Abort();

    CString GetFilePath() const { return m_strFileName; }
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    operator HANDLE() const { return m_hFile; }

    static void Rename(LPCSTR oldName, LPCSTR newName);
    static void Remove(LPCSTR fileName);

    HANDLE m_hFile = INVALID_HANDLE_VALUE;

protected:
    CString m_strFileName;
    bool m_closeOnDelete = true;
};
