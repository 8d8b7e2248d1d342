#include "kernel/RecordFile.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "kernel/UserFiles.h"

CRecordFile::~CRecordFile()
{
    Close();
}

bool CRecordFile::OpenRead(const CString& path)
{
    Close();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char block[4096];
    size_t read;
    while ((read = std::fread(block, 1, sizeof(block), file)) > 0)
        m_text.append(block, read);
    std::fclose(file);
    return true;
}

void CRecordFile::OpenText(const char* data, size_t length)
{
    Close();
    m_text.assign(data, length);
}

bool CRecordFile::ReadLine(CString& line)
{
    if (m_position >= m_text.size())
        return false;
    size_t end = m_text.find('\n', m_position);
    const size_t next = end == std::string::npos ? m_text.size() : end + 1;
    if (end == std::string::npos)
        end = m_text.size();
    if (end > m_position && m_text[end - 1] == '\r' && end < m_text.size())
        --end; // CR LF
    line = CString(std::string_view(m_text).substr(m_position, end - m_position));
    m_position = next;
    return true;
}

bool CRecordFile::OpenWrite(const CString& path)
{
    Close();
    m_target = path;
    m_temporary = path + ".tmp";
    m_out = std::fopen(m_temporary, "wb");
    m_failed = m_out == nullptr;
    return !m_failed;
}

void CRecordFile::WriteString(const char* text)
{
    if (m_out == nullptr)
        return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' && std::fputc('\r', m_out) == EOF)
            m_failed = true;
        if (std::fputc(*p, m_out) == EOF)
            m_failed = true;
    }
}

void CRecordFile::WriteValue(const char* key, const CString& value)
{
    WriteString(key);
    WriteString(EscapeLineBreaks(value));
    WriteString("\n");
}

bool CRecordFile::Commit()
{
    if (m_out == nullptr)
        return false;
    bool ok = !m_failed && std::fflush(m_out) == 0;
    ok = std::fclose(m_out) == 0 && ok;
    m_out = nullptr;
    ok = ok && ReplaceFileWith(m_temporary, m_target);
    if (!ok)
        RemoveFile(m_temporary);
    return ok;
}

void CRecordFile::Close()
{
    if (m_out != nullptr) {
        // Not committed: the target stays as it was.
        std::fclose(m_out);
        m_out = nullptr;
        RemoveFile(m_temporary);
    }
    m_text.clear();
    m_position = 0;
    m_failed = false;
}

CString EscapeLineBreaks(const CString& text)
{
    CString escaped = text;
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
            if (in == end || !std::isdigit(static_cast<unsigned char>(*in)) || count == capacity)
                return count;
            long long value = 0;
            while (in < end && std::isdigit(static_cast<unsigned char>(*in))) {
                value = value * 10 + (*in++ - '0');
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
