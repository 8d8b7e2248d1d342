/*
 * Keeps text in memory and hands it out by line, or collects written text there or in a durable
 * file. Reading and writing into memory share m_text, so one object does one job at a time, and
 * each open begins with Close to drop what the last one left. The free functions at the end escape
 * values, match keys and scan numbers for the records.
 */
#include "kernel/RecordFile.h"

#include <cctype>
#include <climits>
#include <cstring>

CRecordFile::~CRecordFile()
{
    Close();
}

EFileRead CRecordFile::Read(const CString& path)
{
    Close();
    return ReadWholeFile(path, m_text);
}

void CRecordFile::OpenText(const char* data, size_t length)
{
    Close();
    m_text.assign(data, length);
}

bool CRecordFile::ReadLine(CString& line)
{
    // A final line end opens no further line: "a\n" gives "a" and then false.
    if (m_position >= m_text.size())
        return false;
    size_t end = m_text.find('\n', m_position);
    const size_t next = end == std::string::npos ? m_text.size() : end + 1;
    if (end == std::string::npos)
        end = m_text.size();
    // The CR goes only when an LF follows it; a last line "a\r" without LF keeps its CR.
    if (end > m_position && m_text[end - 1] == '\r' && end < m_text.size())
        --end; // CR LF
    line = CString(std::string_view(m_text).substr(m_position, end - m_position));
    m_position = next;
    return true;
}

std::string_view CRecordFile::Span(size_t from, size_t to) const
{
    // Positions past the end are cut to it, and a reversed pair gives an empty view. The view
    // points into m_text, so it must not outlive the next open or Close.
    from = from < m_text.size() ? from : m_text.size();
    to = to < m_text.size() ? to : m_text.size();
    return to > from ? std::string_view(m_text).substr(from, to - from) : std::string_view();
}

bool CRecordFile::OpenWrite(const CString& path)
{
    Close();
    return m_out.Open(path);
}

void CRecordFile::OpenWriteText()
{
    Close();
    // Set after Close, which clears both the flag and the old text.
    m_writeText = true;
}

void CRecordFile::WriteString(const char* text)
{
    if (!m_out.IsOpen() && !m_writeText)
        return;
    std::string bytes;
    for (const char* p = text; *p != '\0'; ++p) {
        // Callers pass a bare "\n"; a "\r\n" would come out as CR CR LF.
        if (*p == '\n')
            bytes.push_back('\r');
        bytes.push_back(*p);
    }
    WriteRaw(bytes);
}

void CRecordFile::WriteRaw(std::string_view bytes)
{
    if (m_writeText)
        m_text.append(bytes);
    else
        m_out.Write(bytes);
}

void CRecordFile::WriteValue(const char* key, const CString& value)
{
    WriteString(key);
    WriteString(EscapeLineBreaks(value));
    WriteString("\n");
}

bool CRecordFile::Commit()
{
    if (m_writeText) {
        // The text stays in m_text for Text() until the next open or Close.
        m_writeText = false;
        return true;
    }
    return m_out.Commit();
}

void CRecordFile::Close()
{
    // Not committed: the target stays as it was.
    m_out.Abandon();
    m_writeText = false;
    m_text.clear();
    m_position = 0;
}

CString EscapeLineBreaks(const CString& text)
{
    CString escaped = text;
    // The pair goes first; otherwise one CR LF would become two "<BR>".
    escaped.Replace("\r\n", "<BR>");
    escaped.Replace("\n", "<BR>");
    escaped.Replace("\r", "<BR>");
    return escaped;
}

CString UnescapeLineBreaks(const CString& text)
{
    CString plain = text;
    plain.Replace("<BR>", "\n");
    return plain;
}

bool HasKey(const CString& line, const char* key, CString* rest)
{
    const int length = int(std::strlen(key));
    if (line.GetLength() < length || line.Left(length).CompareNoCase(key) != 0)
        return false;
    if (rest != nullptr)
        *rest = line.Mid(length);
    return true;
}

int ScanIntegers(const CString& text, const char* pattern, int* values, int capacity)
{
    const char* in = text.GetString();
    const char* end = in + text.GetLength();
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    int count = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            ++p;
            while (in < end && space(*in))
                ++in;
            bool negative = false;
            if (in < end && (*in == '+' || *in == '-'))
                negative = *in++ == '-';
            // The values read so far still count: "2024-5-x" against "%d-%d-%d" returns 2, with
            // 2024 and 5 stored.
            if (in == end || !std::isdigit(static_cast<unsigned char>(*in)) || count == capacity)
                return count;
            long long value = 0;
            while (in < end && std::isdigit(static_cast<unsigned char>(*in))) {
                value = value * 10 + (*in++ - '0');
                // Stopping here keeps a long run of digits from overflowing value. The limit is
                // one above INT_MAX because 2147483648 is still valid behind a minus sign; the
                // check after the sign refuses it without one.
                if (value > static_cast<long long>(INT_MAX) + 1)
                    return count;
            }
            if (negative)
                value = -value;
            if (value > INT_MAX || value < INT_MIN)
                return count;
            values[count++] = static_cast<int>(value);
        } else if (space(*p)) {
            while (in < end && space(*in))
                ++in;
        } else {
            if (in == end || *in != *p)
                return count;
            ++in;
        }
    }
    return count;
}
