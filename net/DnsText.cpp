#include "net/DnsText.h"

#include <cctype>
#include <cstring>
#include <string>

namespace DnsText {

namespace {

// One decimal number of 0 to 255 at text; the position after it.
const char* ParseOctet(const char* text, uint8_t& value)
{
    int number = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)) && digits < 4) {
        number = number * 10 + (*text - '0');
        ++text;
        ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255)
        return nullptr;
    value = static_cast<uint8_t>(number);
    return text;
}

const char* ParseFour(const char* text, uint8_t bytes[4])
{
    if (text == nullptr)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        text = ParseOctet(text, bytes[i]);
        if (text == nullptr)
            return nullptr;
        if (i < 3) {
            if (*text != '.')
                return nullptr;
            ++text;
        }
    }
    return text;
}

bool StartsNoCase(const char* text, const char* key)
{
    for (; *key != '\0'; ++key, ++text) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*key)))
            return false;
    }
    return true;
}

// The port in the entry that starts right after a marker: a number of 1 to
// 65535 that fills the entry up to the next marker or the end.
bool PortAt(const char* p, const char* marker, size_t step, int& port)
{
    long value = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 6) {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    // The number must fill the entry: "po5060po443", never "po50x0".
    const bool ends = *p == '\0' || std::strncmp(p, marker, step) == 0;
    if (digits == 0 || !ends || value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// The number after the (j+1)-th marker, read up to the next marker or the end.
bool PortAfter(const CString& label, const char* marker, int j, int& port)
{
    const int step = static_cast<int>(std::strlen(marker));
    int at = -1;
    for (int i = 0; i <= j; ++i) {
        at = label.Find(marker, at + (i == 0 ? 1 : step));
        if (at < 0)
            return false;
    }
    return PortAt(label.GetString() + at + step, marker, static_cast<size_t>(step), port);
}

// The marker of the label's form: "po", "p", or none.
const char* Marker(const CString& label)
{
    if (label.Left(2) == "po")
        return "po";
    if (label.Left(1) == "p")
        return "p";
    return nullptr;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool ParseDottedAddress(const char* text, uint8_t bytes[4])
{
    const char* end = ParseFour(text, bytes);
    return end != nullptr && *end == '\0';
}

bool ParseDottedPrefix(const char* text, uint8_t bytes[4])
{
    return ParseFour(text, bytes) != nullptr;
}

CString ReverseName(const uint8_t bytes[4])
{
    CString name;
    name.Format("%u.%u.%u.%u.in-addr.arpa", bytes[3], bytes[2], bytes[1], bytes[0]);
    return name;
}

CString HttpDnsUrl(const char* page, const char* name)
{
    CString url = page != nullptr ? page : "";
    if (!StartsNoCase(url.GetString(), "http://"))
        url = "http://" + url;
    url += "?dnsrequest=";
    // The name goes into the query as data: anything but the unreserved
    // characters is escaped, so it can neither end the query nor add to it.
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

EReplyKey ParseReplyLine(const char* line, CString& value)
{
    static const struct
    {
        const char* key;
        EReplyKey kind;
    } kKeys[] = {{"ADDRESS=", eAddress}, {"NAME=", eName},           {"CNAME=", eCName},
                 {"TEXT=", eText},       {"ERRORCODE=", eErrorCode}, {"ERRORMESSAGE=", eErrorMessage}};
    if (line == nullptr)
        return eOtherLine;
    for (const auto& k : kKeys) {
        if (StartsNoCase(line, k.key)) {
            value = line + std::strlen(k.key);
            return k.kind;
        }
    }
    return eOtherLine;
}

CString PortLabel(const char* cname, const char* host, const char* domain)
{
    CString work = cname != nullptr ? cname : "";
    CString hostDot = host != nullptr ? host : "";
    hostDot += '.';
    const int at = work.Find(hostDot.GetString());
    if (at < 0)
        return CString();
    work = work.Mid(at + hostDot.GetLength());
    const int end = domain != nullptr && *domain != '\0' ? work.Find(domain) : -1;
    if (end < 1) // nothing between the two, or no domain
        return CString();
    return work.Left(end - 1);
}

int CountPorts(const CString& label)
{
    const char* marker = Marker(label);
    if (marker == nullptr)
        return 0;
    int count = 0;
    for (int at = label.Find(marker); at >= 0;
         at = label.Find(marker, at + static_cast<int>(std::strlen(marker))))
        ++count;
    return count;
}

bool GetPortPo(const CString& label, int j, int& port)
{
    return label.Left(2) == "po" && PortAfter(label, "po", j, port);
}

bool GetPortP(const CString& label, int j, int& port)
{
    return label.Left(1) == "p" && label.Left(2) != "po" && PortAfter(label, "p", j, port);
}

void ListPorts(const CString& label, bool poForm, std::vector<int>& ports)
{
    ports.clear();
    const char* marker = Marker(label);
    if (marker == nullptr || (std::strcmp(marker, "po") == 0) != poForm)
        return;
    // Each entry is looked at once, from one marker to the next: a label of
    // thousands of entries costs no more than its length.
    const size_t step = std::strlen(marker);
    const std::string_view text(label.GetString(), static_cast<size_t>(label.GetLength()));
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + step)) {
        int port = 0;
        if (PortAt(text.data() + at + step, marker, step, port))
            ports.push_back(port);
    }
}

void SplitLines(std::string_view body, std::vector<CString>& lines)
{
    lines.clear();
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(CString(line));
        start = end + 1;
    }
}

void ResolverRecords(const std::vector<CString>& lines, std::vector<TReplyRecord>& records)
{
    records.clear();
    for (const CString& line : lines) {
        CString value;
        switch (ParseReplyLine(line, value)) {
        case eAddress: {
            std::string_view text(value.GetString(), static_cast<size_t>(value.GetLength()));
            while (!text.empty() && IsBlank(text.front()))
                text.remove_prefix(1);
            while (!text.empty() && IsBlank(text.back()))
                text.remove_suffix(1);
            TReplyRecord record{true, {}, CString()};
            // Anything but a dotted address would come out as an address of
            // its own (INADDR_NONE is 255.255.255.255): drop it.
            if (text.find('\0') == std::string_view::npos &&
                ParseDottedAddress(std::string(text).c_str(), record.address))
                records.push_back(record);
            break;
        }
        case eName:
            records.push_back({false, {}, value});
            break;
        default:
            break;
        }
    }
}

} // namespace DnsText
