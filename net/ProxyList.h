#pragma once
// Reading the proxy that the system's settings name for a secure connection
// out of a WinHTTP proxy string (portable).
//
// The string is a list of entries separated by semicolons or blanks. An entry
// is either "scheme=host:port" (per protocol) or "host:port" (every protocol).
// The "https=" entry is taken; without one, the first entry for every
// protocol; a list that names proxies for other protocols only has none for
// a secure connection, and a browser would then go direct.

#include <cstddef>
#include <string>

enum EProxyListResult : int
{
    eProxyListFound = 0,
    eProxyListUnreadableHttps = 1, // the "https=" entry has no host and port
    eProxyListUnreadable = 2,      // the entry for every protocol has no host and port
    eProxyListNoSecureProxy = 3,   // proxies for other protocols only
    eProxyListEmpty = 4,
};

// Host names are read up to the longest a DNS name can be.
inline constexpr size_t kMaxProxyHost = 255;

int ReadSecureProxy(const std::string& list, std::string& host, int& port);
