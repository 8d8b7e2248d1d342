#include "foundation/ExternalLink.h"

#include <cstring>

namespace {

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSchemeChar(char c, bool first)
{
    const char l = Lower(c);
    if (l >= 'a' && l <= 'z')
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

// The scheme in lower case, or "" when the link does not start with one of at
// least two letters (a single letter is a drive: "C:\x.exe").
CString SchemeOf(const char* link, const char** rest)
{
    const char* p = link;
    while (IsSchemeChar(*p, p == link))
        ++p;
    if (*p != ':' || p - link < 2)
        return CString();
    CString scheme(link, static_cast<int>(p - link));
    scheme.MakeLower();
    *rest = p + 1;
    return scheme;
}

} // namespace

ExternalLinkKind ClassifyExternalLink(const char* link, bool callMeant)
{
    if (!link || !*link || std::strlen(link) > 2048)
        return ExternalLinkKind::Refused;
    // blanks, quotes and control characters could end the link early in a
    // command line; a real address has them escaped
    for (const char* p = link; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '`')
            return ExternalLinkKind::Refused;
    }
    const char* rest = nullptr;
    const CString scheme = SchemeOf(link, &rest);
    if (scheme == "http" || scheme == "https") {
        // an authority with a host: "//host"
        if (rest[0] != '/' || rest[1] != '/')
            return ExternalLinkKind::Refused;
        const char* host = rest + 2;
        if (!*host || *host == '/' || *host == '?' || *host == '#' || *host == ':')
            return ExternalLinkKind::Refused;
        return scheme == "http" ? ExternalLinkKind::Http : ExternalLinkKind::Https;
    }
    if (scheme == "mailto")
        return *rest ? ExternalLinkKind::Mailto : ExternalLinkKind::Refused;
    if (scheme == "callto")
        return (callMeant && *rest) ? ExternalLinkKind::Callto : ExternalLinkKind::Refused;
    return ExternalLinkKind::Refused;
}
