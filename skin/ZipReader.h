#pragma once
// CZipReader: one zip archive opened from a file or from a memory block (the
// program's own resource included), read item by item by name.
//
// An archive is outside input. The reader enforces, before anything is
// extracted: at most kMaxItems items, no item declared larger than the item
// limit, and declared sizes that add up to no more than the total limit (both
// set per reader; the defaults fit the largest sensible skin). Names are
// matched without regard to case, and an item whose stored name could step out
// of a folder (a "..", an absolute path, a drive) is never matched. An
// extraction succeeds only when the whole item came out and its checksum held:
// a short read, a truncated archive or a bad checksum is a failure.
//
// A memory block is not copied: it must outlive the reader. Portable; one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/String.h"

class CZipReader
{
public:
    static constexpr size_t kMaxItems = 4096;
    // A 2048 x 2048 bitmap of 32 bits is the largest picture a skin needs.
    static constexpr uint64_t kDefaultItemLimit = 16u * 1024 * 1024;
    // A full skin with its fonts stays well under this.
    static constexpr uint64_t kDefaultTotalLimit = 64u * 1024 * 1024;

    CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;
    ~CZipReader();

    // Limits for the next Open (the live update reads larger packages).
    void SetLimits(uint64_t itemLimit, uint64_t totalLimit);

    bool OpenFile(const char* path);
    bool OpenMemory(const void* block, size_t size);
    // Opens the same source as another reader (its block, else its path).
    bool CopyFrom(const CZipReader& other);
    void Close();
    bool IsOpen() const { return m_zip != nullptr; }
    const CString& GetPath() const { return m_path; }

    bool GetItemSize(const char* name, uint64_t* size) const;
    // Extracts the whole item into buffer (*size bytes given). False, *size
    // unchanged, when the buffer is smaller than the item or the item did not
    // come out whole; else *size becomes the item's size. Not terminated.
    bool Extract(const char* name, void* buffer, uint64_t* size) const;
    // The whole item into out (resized to it); false and out emptied on failure.
    bool ReadItem(const char* name, std::vector<char>* out) const;
    // The folder part (as stored, with its trailing slash; empty at the top)
    // of the first item, in archive order, whose file name is name.
    bool FindItemFolder(const char* name, CString* folder) const;
    // The stored names, in archive order (those that could step out of a
    // folder left out).
    std::vector<CString> ItemNames() const;

    // Why the last Open or Extract failed, for the trace ("" after success).
    const CString& LastError() const { return m_error; }

    // The position in a memory block that the archive reads through.
    struct MemoryStream;

private:
    bool Finish(bool opened);
    bool Locate(const char* name, uint64_t* size) const;

    void* m_zip = nullptr;
    CString m_path;
    const void* m_block = nullptr;
    size_t m_blockSize = 0;
    uint64_t m_itemLimit = kDefaultItemLimit;
    uint64_t m_totalLimit = kDefaultTotalLimit;
    mutable CString m_error;
    MemoryStream* m_stream = nullptr;
};

// Whether a name (of an archive item, or of a file a skin names) stays inside
// its folder: not empty, shorter than 260, no ':', no leading slash or
// backslash, no ".." component, no control character.
bool IsSafeSkinItemName(const char* name);
