#include "net/DnsText.h"

#include <cctype>
#include <cstring>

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
    const char* p = label.GetString() + at + step;
    long value = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 6) {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    // The number must fill the entry: "po5060po443", never "po50x0".
    const bool ends = *p == '\0' || std::strncmp(p, marker, static_cast<size_t>(step)) == 0;
    if (digits == 0 || !ends || value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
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
    const char* marker = nullptr;
    if (label.Left(2) == "po")
        marker = "po";
    else if (label.Left(1) == "p")
        marker = "p";
    else
        return 0;
    int count = 0;
    for (int at = label.Find(marker); at >= 0; at = label.Find(marker, at + static_cast<int>(std::strlen(marker))))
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

} // namespace DnsText
