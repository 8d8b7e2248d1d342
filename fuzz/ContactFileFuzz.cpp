// The contact-file readers on hostile files: the first byte picks the format,
// the rest is split into lines and fed to that reader the way the restore
// worker does, contact and scratch records kept across lines. Each complete
// entry is written back with the format's writer and read again, so the
// writers and the escapes see the same inputs.

#include "contacts/ContactFileCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<CString> SplitLines(const CString& text)
{
    std::vector<CString> lines;
    int start = 0;
    while (start <= text.GetLength()) {
        int end = text.Find('\n', start);
        if (end < 0) {
            end = text.GetLength();
        }
        CString line = text.Mid(start, end - start);
        line.TrimRight('\r');
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A user name that should come back byte for byte: line breaks are written in
// one form only, and a zero byte ends a line of text.
bool ComesBack(const CString& name)
{
    return !name.IsEmpty() && name.str().find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Writes the entry and reads the written text back into a fresh record. The
// repair of UTF-8 forms runs on every line read, so a name that still holds
// one after a first repair comes back repaired once more.
void WriteAndReread(const CContactFileCodec& codec, int format, const CContactRecord& contact)
{
    CString expected = contact.m_userName;
    CContactFileCodec::ReplaceUtf8Sequences(&expected);
    CString text;
    CContactRecord again;
    again.Reset();
    CContactGroup state;
    if (format == 0) {
        codec.WriteVCard(&text, contact);
        CString logical;
        for (const CString& line : SplitLines(text)) {
            if (!line.IsEmpty() && (line[0] == ' ' || line[0] == '\t')) {
                logical += line.Mid(1);
                continue;
            }
            codec.ReadVCardLine(logical, &again, &state);
            logical = line;
        }
        codec.ReadVCardLine(logical, &again, &state);
        Require(!ComesBack(contact.m_userName) || again.m_userName == expected);
    } else if (format == 1) {
        codec.WriteXmlContact(&text, contact);
        for (const CString& line : SplitLines(text)) {
            codec.ReadXmlContactLine(line, &again, &state);
        }
        Require(text.IsEmpty() || !ComesBack(contact.m_userName) || again.m_userName == expected);
        Require(state.m_groupNumber <= static_cast<std::uint32_t>(CContactRecord::kNumbers));
    } else {
        codec.WriteMessengerContact(&text, contact);
        for (const CString& line : SplitLines(text)) {
            codec.ReadMessengerLine(line, &again, &state);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int format = data[0] % 3;
    const CString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const CContactFileCodec codec;
    CContactRecord contact;
    contact.Reset();
    CContactGroup group;
    for (const CString& line : SplitLines(text)) {
        int result = 0;
        bool complete = false;
        if (format == 0) {
            result = codec.ReadVCardLine(line, &contact, &group);
            complete = result == CContactFileCodec::kVCardEnd;
        } else if (format == 1) {
            result = codec.ReadXmlContactLine(line, &contact, &group);
            complete = result == CContactFileCodec::kXmlUserEnd || result == CContactFileCodec::kXmlPhoneEnd;
            Require(group.m_groupNumber <= static_cast<std::uint32_t>(CContactRecord::kNumbers));
        } else {
            result = codec.ReadMessengerLine(line, &contact, &group);
            complete =
                result == CContactFileCodec::kMessengerEmail || result == CContactFileCodec::kMessengerPhone;
        }
        if (complete) {
            WriteAndReread(codec, format, contact);
            contact.Reset();
            if (format == 0) {
                group.Reset();
            }
        }
    }
    WriteAndReread(codec, format, contact);
    return 0;
}
