#pragma once
// Files that outlive the program (the history, the most-used list, backups):
// read completely or not at all, and written beside the target, flushed to
// the disk, then put in its place in one step, so that a crash, a full disk
// or a failed write leaves the previous file whole.
//
// Paths are 8-bit strings in the system code page. Any thread may call; one
// writer object belongs to one thread. Portable: the flush and the
// replacement have a Windows and a POSIX body.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "framework/String.h"

enum class EFileRead
{
    Read,       // the whole file is in the content
    Missing,    // there is no such file
    Unreadable, // it exists but could not be opened or read to its end
};

// The whole file. The content is empty unless the result is Read.
EFileRead ReadWholeFile(const char* path, std::string& content);

// Writes a new content for a target: into a file of its own beside the target
// (named after the target, this process and a counter, so two writers never
// share one), which Commit flushes to the disk and puts in the target's
// place. Without a successful Commit the target stays as it was and the
// temporary file is removed. A temporary file of that target that a writer
// killed in the middle of its work left behind is removed by the next
// successful Commit: only a name of exactly that pattern, of a process that
// no longer runs, not written to for a while.
class CDurableFileWriter
{
public:
    CDurableFileWriter() = default;
    CDurableFileWriter(const CDurableFileWriter&) = delete;
    CDurableFileWriter& operator=(const CDurableFileWriter&) = delete;
    ~CDurableFileWriter() { Abandon(); }

    bool Open(const char* target);
    bool IsOpen() const { return m_file != nullptr; }
    // A failed write makes the Commit fail.
    void Write(std::string_view bytes);
    // True when everything was written, flushed and the target replaced.
    bool Commit();
    // Removes what was written; the target stays as it was.
    void Abandon();

    const CString& TemporaryPath() const { return m_temporary; }

private:
    std::FILE* m_file = nullptr;
    CString m_target;
    CString m_temporary;
    bool m_failed = false;
};

// A name for a file beside the target, of this process alone:
// "<target>.<process id>-<counter>.tmp".
CString MakeTemporaryPath(const char* target);

// The content as the target's whole new content, through CDurableFileWriter.
bool WriteFileDurably(const char* target, std::string_view content);

// Tests only: called with the temporary file's path before it replaces the
// target; true makes that Commit fail (a full disk, a failed flush). Null
// removes it.
using DurableFileFault = bool (*)(const char* temporaryPath);
void SetDurableFileFault(DurableFileFault fault);

// A value of a line-oriented record file, kept on its line and read back as
// it was: "\" as "\\", CR as "\r", LF as "\n". A backslash before any other
// character reads as itself, so text written before this escape (without
// line breaks) reads unchanged.
CString EscapeLineValue(const CString& text);
CString UnescapeLineValue(const CString& text);

namespace framework {
// The platform half: flushes the stream's file to the disk (after fflush).
bool FlushFileToDisk(std::FILE* file);
// Puts the file in the target's place, replacing a target that exists.
bool ReplaceFileAtomically(const char* from, const char* to);
unsigned long CurrentProcessId();
bool IsProcessRunning(unsigned long processId);
struct TFolderEntry
{
    std::string name;
    double ageSeconds = 0; // since the last write
};
// The files of the folder whose names begin with the prefix.
std::vector<TFolderEntry> ListFilesStartingWith(const char* folder, const char* prefix);
} // namespace framework
