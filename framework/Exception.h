#pragma once
// Exceptions of the framework classes. As callers of these classes expect,
// they are thrown as heap pointers and the catcher calls Delete:
//     catch (CFileException* e) { ... e->m_cause ...; e->Delete(); }

#include "framework/String.h"

#include <windows.h>

class CException
{
public:
    CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;
    virtual ~CException() = default;

    void Delete() { delete this; }
    // The text of the error, cut to fit `size` characters with its zero;
    // false when there is none.
    virtual BOOL GetErrorMessage(LPSTR text, UINT size, PUINT helpContext = nullptr) const;

protected:
    static BOOL CopyMessage(const CString& message, LPSTR text, UINT size);
};

class CFileException : public CException
{
public:
    enum Cause
    {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }
    BOOL GetErrorMessage(LPSTR text, UINT size, PUINT helpContext = nullptr) const override;

    static int OsErrorToException(LONG osError);
    // Throws a heap CFileException for the system error.
    [[noreturn]] static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};
