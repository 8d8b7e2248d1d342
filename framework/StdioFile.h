#pragma once
// CStdioFile: a CFile read and written as text, line by line.
//
// Text mode (the default; typeBinary turns it off) stores every "\n" written
// as CR LF, and reading turns each CR LF back into "\n". ReadString(CString&)
// gives one line without its end: "\n", or CR LF in text mode, is removed; a
// CR alone stays part of the line. A 0x1A byte is ordinary data (the C
// runtime's text mode would end the file there). Errors throw as CFile does.

#include "framework/File.h"

#include <vector>

class CStdioFile : public CFile
{
public:
    CStdioFile() = default;
    CStdioFile(LPCSTR fileName, UINT openFlags);

    BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    void Close() override;
    void Abort() override;

    // False at the end of the file when no character was left; `line` is then empty.
    virtual BOOL ReadString(CString& line);
    // Up to size - 1 characters, ending after the first "\n" (kept); null at
    // the end of the file.
    virtual LPSTR ReadString(LPSTR buffer, UINT size);
    virtual void WriteString(LPCSTR text);

protected:
    // The bytes as stored; an internet file reads them from its request.
    virtual UINT ReadRaw(void* buffer, UINT count) { return CFile::Read(buffer, count); }
    // A line's CR before its LF is removed by ReadString.
    bool m_lineEndCrLf = true;
    // Read and Write translate between "\n" and CR LF.
    bool m_translate = true;

private:
    int NextByte(); // -1 at the end
    int PeekByte();
    int NextChar(); // with CR LF translated in text mode
    void DropReadBuffer();

    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};
