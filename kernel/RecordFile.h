#pragma once
// CRecordFile: the text file of KEY=VALUE records that the history store
// keeps (and that every record kind writes itself into and reads itself from).
//
// Reading takes the whole file (or a block of memory) and hands it out line by
// line, each line without its end (LF, or CR LF); a lone CR stays in the line.
// A file that exists but cannot be read to its end is told apart from one that
// is missing. The reader's position can be taken and the text between two
// positions given back as it stood, so a record nobody understands is kept.
// Writing goes into a file beside the target that is flushed to the disk and
// replaces it only when everything was written (framework/DurableFile.h), so
// a failed save leaves the previous file whole; every "\n" written becomes
// CR LF on disk. Writing into memory instead (OpenWriteText) gives the same
// bytes in Text(), for readers of what a record writes.
//
// A value that came from the network must never end its line early: write it
// with WriteValue (or EscapeLineBreaks), which turns every line break into
// "<BR>", so no peer can add lines, or a record, of its own. One thread at a
// time. Portable.
#include <string>
#include <string_view>

#include "framework/DurableFile.h"
#include "framework/String.h"

class CRecordFile
{
public:
    CRecordFile() = default;
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;
    ~CRecordFile();

    // --- reading
    bool OpenRead(const CString& path) { return Read(path) == EFileRead::Read; }
    EFileRead Read(const CString& path);
    void OpenText(const char* data, size_t length);
    // False at the end.
    bool ReadLine(CString& line);
    void Rewind() { m_position = 0; }
    size_t Tell() const { return m_position; }
    // The text between two positions, line ends included.
    std::string_view Span(size_t from, size_t to) const;
    // Everything read (or given), as it stood.
    const std::string& Text() const { return m_text; }

    // --- writing
    bool OpenWrite(const CString& path);
    // Writes into Text() instead of a file; Commit only ends the writing.
    void OpenWriteText();
    void WriteString(const char* text);
    // Bytes as they are, without turning "\n" into CR LF.
    void WriteRaw(std::string_view bytes);
    // "KEY=value\n" with the value's line breaks escaped.
    void WriteValue(const char* key, const CString& value);
    // Replaces the target with what was written; false (the target as it
    // was) when anything failed.
    bool Commit();

    void Close();

private:
    std::string m_text;
    size_t m_position = 0;
    CDurableFileWriter m_out;
    bool m_writeText = false;
};

// Every CR LF, then every remaining LF, then every remaining CR as "<BR>".
CString EscapeLineBreaks(const CString& text);
// Every "<BR>" (upper case only) as one LF.
CString UnescapeLineBreaks(const CString& text);
// Whether the line begins with the key (its letters compared without regard
// to case); rest is what follows it.
bool HasKey(const CString& line, const char* key, CString* rest = nullptr);

// The "%d" conversions of a scanf pattern (literal characters, a blank for
// any run of white space, "%d" for an optionally signed decimal number after
// optional white space): the number of values read before the text stopped
// matching. A number beyond the range of int stops the scan rather than wrap.
int ScanIntegers(const CString& text, const char* pattern, int* values, int capacity);
