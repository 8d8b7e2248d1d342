// The texts of name resolution under any input: an HTTP DNS reply body cut
// into lines and read by key, the addresses the kernel's resolver takes from
// it, the port list of a CNAME host name, and the HTTP DNS request for a name.
// The input is split at its first three zero bytes into a reply body, a CNAME,
// a host and a domain (a missing part is empty).
#include "net/DnsText.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string_view NextPart(std::string_view& rest)
{
    const size_t zero = rest.find('\0');
    const std::string_view part = rest.substr(0, zero);
    rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
    return part;
}

void CheckReply(std::string_view body)
{
    std::vector<CString> lines;
    DnsText::SplitLines(body, lines);
    size_t total = 0;
    for (const CString& line : lines) {
        const std::string_view text(line.GetString(), static_cast<size_t>(line.GetLength()));
        Check(text.find('\n') == std::string_view::npos);
        Check(text.empty() || text.back() != '\r' || body.find("\r\r") != std::string_view::npos);
        total += text.size() + 1;
        CString value;
        const DnsText::EReplyKey key = DnsText::ParseReplyLine(line, value);
        // The value is what follows the key on the line.
        if (key != DnsText::eOtherLine)
            Check(value.GetLength() < line.GetLength() &&
                  std::strcmp(value.GetString(), line.GetString() + line.GetLength() - value.GetLength()) ==
                      0);
    }
    Check(total <= body.size() + 1);

    std::vector<DnsText::TReplyRecord> records;
    DnsText::ResolverRecords(lines, records);
    for (const DnsText::TReplyRecord& r : records) {
        if (!r.isAddress)
            continue;
        // Every address taken reads back as the dotted text it came from.
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", r.address[0], r.address[1], r.address[2],
                      r.address[3]);
        uint8_t again[4];
        Check(DnsText::ParseDottedAddress(text, again) && std::memcmp(again, r.address, 4) == 0);
        if (std::memcmp(r.address, "\xff\xff\xff\xff", 4) == 0)
            Check(body.find("255.255.255.255") != std::string_view::npos);
    }
}

void CheckPorts(const CString& cname, const CString& host, const CString& domain)
{
    const CString label = DnsText::PortLabel(cname, host, domain);
    Check(label.GetLength() <= cname.GetLength());
    const int count = DnsText::CountPorts(label);
    for (bool poForm : {true, false}) {
        std::vector<int> ports;
        DnsText::ListPorts(label, poForm, ports);
        Check(static_cast<int>(ports.size()) <= count);
        for (int port : ports)
            Check(port >= 1 && port <= 65535);
        // Against the entry-by-entry reading, where that stays cheap.
        if (count > 256)
            continue;
        std::vector<int> expected;
        for (int j = 0; j < count; ++j) {
            int port = 0;
            if (poForm ? DnsText::GetPortPo(label, j, port) : DnsText::GetPortP(label, j, port))
                expected.push_back(port);
        }
        Check(expected == ports);
    }
}

int HexValue(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
}

// The name goes into the request escaped, and comes out of it unchanged.
void CheckRequest(const CString& page, const CString& name)
{
    const CString url = DnsText::HttpDnsUrl(page, name);
    const std::string text = url.GetString();
    Check(text.size() >= 7);
    for (int i = 0; i < 7; ++i)
        Check(std::tolower(static_cast<unsigned char>(text[i])) == "http://"[i]);
    const size_t at = text.rfind("?dnsrequest=");
    Check(at != std::string::npos);
    std::string decoded;
    for (size_t i = at + 12; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            Check(i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                  std::isxdigit(static_cast<unsigned char>(text[i + 2])));
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            Check(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~", c) != nullptr);
            decoded += c;
        }
    }
    Check(decoded == name.GetString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view body = NextPart(rest);
    const CString cname(NextPart(rest));
    const CString host(NextPart(rest));
    const CString domain(rest.substr(0, rest.find('\0')));
    CheckReply(body);
    CheckPorts(cname, host, domain);
    // The names asked for are DNS names: the request is checked for such.
    if (cname.GetLength() <= 255)
        CheckRequest(domain, cname);
    return 0;
}
