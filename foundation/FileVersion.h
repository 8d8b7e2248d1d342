#pragma once
// Reader of a program file's version resource: the running program by
// default, or a file named by its path.
#include <cstdint>
#include <mutex>

#include "foundation/VersionNumber.h"
#include "framework/String.h"

class CFileVersion
{
public:
    CFileVersion(); // the running program's file
    explicit CFileVersion(const char* path);
    CFileVersion(const CFileVersion&) = delete;
    CFileVersion& operator=(const CFileVersion&) = delete;
    virtual ~CFileVersion();

    // A string value of the version resource's string table; empty when absent.
    // Translation 0 means the one found when the resource was read.
    CString GetValue(const char* name, uint32_t translation = 0);
    bool QueryValue(CString& out, const char* name, uint32_t translation = 0);

    // "ProductVersion" in the form "%d.%d build %d".
    bool GetProductVersion(int32_t& major, int32_t& minor, int32_t& build);
    bool GetProductVersionString(CString& out);
    bool GetProductVersionNumber(CVersionNumber& out);

    // The step that failed last and its system error code (0 when it had none;
    // ERROR_NOT_ENOUGH_MEMORY when the resource found no memory).
    void GetStoredInfo(CString& text, uint32_t& code) const;

    bool HasVersionData() const { return m_data != nullptr; }
    // Language in the high word, code page in the low word: "%08x" gives the
    // name of its string table (040904e4).
    uint32_t GetTranslation() const { return m_translation; }

private:
    void Read(const char* path);
    void Record(const char* text, uint32_t code);
    void StoreError(const CString& text, uint32_t code);

    uint8_t* m_data = nullptr;
    uint32_t m_translation = 0;
    // The running program's reader is shared by every thread: the error record
    // is the only state a lookup changes.
    mutable std::mutex m_errorLock;
    CString m_lastErrorText;
    uint32_t m_lastErrorCode = 0;
};
