/*
 * Picks the proxy for a secure connection out of a settings string and splits it into host and
 * port. ReadSecureProxy cuts the string into entries, chooses one and passes its text to
 * ReadHostPort. Host and port are written only when the result is eProxyListFound; otherwise they
 * keep what the caller put there.
 */
#include "net/ProxyList.h"

#include <cctype>
#include <vector>

namespace {

bool ReadHostPort(std::string value, std::string& host, int& port)
{
    const size_t scheme = value.find("://");
    if (scheme != std::string::npos)
        value.erase(0, scheme + 3);
    while (!value.empty() && value.back() == '/')
        value.pop_back();
    const size_t colon = value.rfind(':');
    // The colon's index is the host's length, so hosts of 1 to 255 characters pass.
    if (colon == std::string::npos || colon == 0 || colon > kMaxProxyHost)
        return false;
    const std::string digits = value.substr(colon + 1);
    // Five digits keep the number below 100000, so it cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5)
        return false;
    int number = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535)
        return false;
    host = value.substr(0, colon);
    port = number;
    return true;
}

} // namespace

int ReadSecureProxy(const std::string& list, std::string& host, int& port)
{
    std::vector<std::string> entries;
    std::string current;
    for (char c : list) {
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!current.empty())
                entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        entries.push_back(current);
    if (entries.empty())
        return eProxyListEmpty;

    // These point into entries, which must not change from here on.
    const std::string* secure = nullptr;
    const std::string* general = nullptr;
    for (const auto& entry : entries) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (!general)
                general = &entry;
            continue;
        }
        std::string scheme = entry.substr(0, equals);
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "https" && !secure)
            secure = &entry;
    }
    // An unreadable "https=" entry is reported, not replaced by the general one.
    if (secure)
        return ReadHostPort(secure->substr(secure->find('=') + 1), host, port) ? eProxyListFound
                                                                               : eProxyListUnreadableHttps;
    if (general)
        return ReadHostPort(*general, host, port) ? eProxyListFound : eProxyListUnreadable;
    return eProxyListNoSecureProxy;
}
