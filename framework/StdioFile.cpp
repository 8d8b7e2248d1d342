/*
 * Puts a read buffer and optional line-end translation in front of CFile. NextChar, NextByte and
 * PeekByte form the reading chain, which refills m_buffer through the virtual ReadRaw; the unread
 * bytes lie between m_pos and m_end. CFile's own position is therefore ahead of the reader by
 * m_end - m_pos, and Write, Seek and GetPosition correct for that. Writes are not buffered here.
 */
#include "framework/StdioFile.h"

#include <cstring>

namespace {
constexpr std::size_t kBufferSize = 4096;
}

CStdioFile::CStdioFile(LPCSTR fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

BOOL CStdioFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error)
{
    DropReadBuffer();
    m_translate = m_lineEndCrLf = !(openFlags & typeBinary);
    return CFile::Open(fileName, openFlags & ~(typeText | typeBinary), error);
}

// Answers 0 to 255 without consuming the byte, or -1 at the end; the unsigned cast keeps a 0xFF
// byte apart from -1.
int CStdioFile::PeekByte()
{
    if (m_pos == m_end) {
        if (m_buffer.size() < kBufferSize)
            m_buffer.resize(kBufferSize);
        m_pos = 0;
        m_end = ReadRaw(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
        if (m_end == 0)
            return -1;
    }
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

int CStdioFile::NextByte()
{
    int c = PeekByte();
    if (c >= 0)
        ++m_pos;
    return c;
}

// The CR is already consumed when the next byte is peeked, so a pair split across two buffer fills
// is still joined.
int CStdioFile::NextChar()
{
    int c = NextByte();
    if (c == '\r' && m_translate && PeekByte() == '\n')
        c = NextByte();
    return c;
}

void CStdioFile::DropReadBuffer()
{
    m_pos = m_end = 0;
}

UINT CStdioFile::Read(void* buffer, UINT count)
{
    auto* out = static_cast<char*>(buffer);
    UINT n = 0;
    if (!m_translate) {
        // Hand out what is buffered, then read straight from the file.
        std::size_t have = m_end - m_pos;
        std::size_t take = have < count ? have : count;
        if (take > 0)
            std::memcpy(out, m_buffer.data() + m_pos, take);
        m_pos += take;
        n = static_cast<UINT>(take);
        if (n < count)
            n += ReadRaw(out + n, count - n);
        return n;
    }
    while (n < count) {
        int c = NextChar();
        if (c < 0)
            break;
        out[n++] = static_cast<char>(c);
    }
    return n;
}

void CStdioFile::Write(const void* buffer, UINT count)
{
    // With 4096 bytes buffered and 10 consumed, the file moves back by 4086. The distance must be
    // taken before DropReadBuffer zeroes both indices.
    if (m_end > m_pos) {
        // Bytes were read ahead: move the file back to where the reader stands.
        LONGLONG back = -static_cast<LONGLONG>(m_end - m_pos);
        DropReadBuffer();
        CFile::Seek(back, current);
    } else {
        DropReadBuffer();
    }
    if (!m_translate) {
        CFile::Write(buffer, count);
        return;
    }
    const auto* in = static_cast<const char*>(buffer);
    std::string text;
    text.reserve(count + count / 16 + 2);
    // An LF gets its CR even when the input already has one before it.
    for (UINT i = 0; i < count; ++i) {
        if (in[i] == '\n')
            text += '\r';
        text += in[i];
    }
    CFile::Write(text.data(), static_cast<UINT>(text.size()));
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from)
{
    // CFile stands past the reader, so a relative offset is made absolute while the buffer still
    // counts: at file position 4096 with 10 bytes consumed, offset 5 goes to 15.
    if (from == current)
        offset += static_cast<LONGLONG>(GetPosition()), from = begin;
    DropReadBuffer();
    return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const
{
    return CFile::GetPosition() - (m_end - m_pos);
}

void CStdioFile::Close()
{
    DropReadBuffer();
    CFile::Close();
}

void CStdioFile::Abort()
{
    DropReadBuffer();
    CFile::Abort();
}

// A last line without a line end still answers TRUE, and so does an empty line, so only the return
// value marks the end.
BOOL CStdioFile::ReadString(CString& line)
{
    std::string text;
    int c = NextChar();
    if (c < 0) {
        line.Empty();
        return FALSE;
    }
    while (c >= 0 && c != '\n') {
        text += static_cast<char>(c);
        c = NextChar();
    }
    // Read untranslated (an internet reply), the CR before the LF still
    // belongs to the line end. In text mode CR CR LF leaves one CR in the line.
    if (c == '\n' && m_lineEndCrLf && !m_translate && !text.empty() && text.back() == '\r')
        text.pop_back();
    line = CString(std::string_view(text));
    return TRUE;
}

LPSTR CStdioFile::ReadString(LPSTR buffer, UINT size)
{
    if (!buffer || size == 0)
        return nullptr;
    UINT n = 0;
    // Leaves room for the terminator. The next call continues a longer line: size 4 on "abcdef\n"
    // gives "abc", "def", "\n".
    while (n + 1 < size) {
        int c = NextChar();
        if (c < 0)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return n == 0 ? nullptr : buffer;
}

void CStdioFile::WriteString(LPCSTR text)
{
    if (text)
        Write(text, static_cast<UINT>(std::strlen(text)));
}
