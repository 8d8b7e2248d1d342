#include "net/AutoProxy.h"

#include "foundation/EventThread.h"
#include "net/ProxyList.h"

#include <windows.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <cctype>
#include <new>
#include <string>

namespace {

using FnOpen = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using FnGetProxyForUrl = BOOL(WINAPI*)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);
using FnGetIEProxyConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
using FnCloseHandle = BOOL(WINAPI*)(HINTERNET);

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text & 0xFF);
    return out;
}

void FreeGlobal(LPWSTR text)
{
    if (text)
        GlobalFree(text);
}

} // namespace

bool DetectAutoProxy(const char* url, sockaddr_in& proxy, CString& text)
{
    const std::string narrowUrl = url ? url : "";
    wchar_t* wideUrl = new (std::nothrow) wchar_t[narrowUrl.size() + 1];
    if (!wideUrl) {
        text += "Not enough memory";
        return false;
    }
    for (std::size_t i = 0; i < narrowUrl.size(); ++i)
        wideUrl[i] = static_cast<unsigned char>(narrowUrl[i]);
    wideUrl[narrowUrl.size()] = L'\0';
    struct UrlHolder
    {
        wchar_t* p;
        ~UrlHolder() { delete[] p; }
    } holder{wideUrl};

    HMODULE library = LoadLibraryA("winhttp.dll");
    if (!library) {
        text += "No support for auto proxy detection present";
        return false;
    }
    auto open = reinterpret_cast<FnOpen>(reinterpret_cast<void*>(GetProcAddress(library, "WinHttpOpen")));
    auto getProxyForUrl = reinterpret_cast<FnGetProxyForUrl>(
        reinterpret_cast<void*>(GetProcAddress(library, "WinHttpGetProxyForUrl")));
    auto getIEConfig = reinterpret_cast<FnGetIEProxyConfig>(
        reinterpret_cast<void*>(GetProcAddress(library, "WinHttpGetIEProxyConfigForCurrentUser")));
    auto closeHandle = reinterpret_cast<FnCloseHandle>(
        reinterpret_cast<void*>(GetProcAddress(library, "WinHttpCloseHandle")));
    if (!open || !getProxyForUrl || !getIEConfig || !closeHandle) {
        FreeLibrary(library);
        text += "Support dll winhttp.dll found, but could not resolve required functions in it";
        return false;
    }
    HINTERNET session = open(L"WinHTTP Voip/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        const DWORD error = GetLastError();
        FreeLibrary(library);
        text.Format("Could not create http session, error [%d]", static_cast<int>(error));
        return false;
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!getIEConfig(&settings)) {
        const DWORD error = GetLastError();
        closeHandle(session);
        FreeLibrary(library);
        text.Format("Could not query IE explorer settings, error [%d]", static_cast<int>(error));
        return false;
    }

    bool haveString = false;
    std::string proxyString;
    auto ask = [&](DWORD flags, DWORD detectTypes, LPWSTR scriptUrl, BOOL autoLogon, const char* found) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = flags;
        options.dwAutoDetectFlags = detectTypes;
        options.lpszAutoConfigUrl = scriptUrl;
        options.fAutoLogonIfChallenged = autoLogon;
        WINHTTP_PROXY_INFO info{};
        const BOOL ok = getProxyForUrl(session, wideUrl, &options, &info);
        const DWORD error = GetLastError();
        if (ok && info.lpszProxy) {
            text += found;
            proxyString = Narrow(info.lpszProxy);
            haveString = true;
        }
        FreeGlobal(info.lpszProxy);
        FreeGlobal(info.lpszProxyBypass);
        if (!ok)
            SetLastError(error);
        return ok != FALSE;
    };
    // A server found on the network is not one the user chose: it gets no
    // credentials unasked.
    if (settings.fAutoDetect)
        ask(WINHTTP_AUTOPROXY_AUTO_DETECT, WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
            nullptr, FALSE, "Found proxy info in Wpad script");
    if (!haveString && settings.lpszAutoConfigUrl) {
        if (!ask(WINHTTP_AUTOPROXY_CONFIG_URL, 0, settings.lpszAutoConfigUrl, TRUE,
                 "Found proxy info in Url script")) {
            const DWORD error = GetLastError();
            text.Format("Error %u (%x)", static_cast<unsigned>(error), static_cast<unsigned>(error));
        }
    }
    if (!haveString && settings.lpszProxy) {
        text += "Found manual configured proxy info";
        proxyString = Narrow(settings.lpszProxy);
        haveString = true;
    }
    FreeGlobal(settings.lpszAutoConfigUrl);
    FreeGlobal(settings.lpszProxy);
    FreeGlobal(settings.lpszProxyBypass);
    closeHandle(session);
    FreeLibrary(library);

    if (!haveString || proxyString.empty()) {
        text += "No proxies configured";
        return false;
    }

    std::string host;
    int port = 0;
    switch (ReadSecureProxy(proxyString, host, port)) {
    case eProxyListFound:
        break;
    case eProxyListUnreadableHttps:
        text += "Could not extract proxy (a)";
        return false;
    case eProxyListNoSecureProxy:
        text += "No proxy for secure connections in the proxy list";
        return false;
    default:
        text += "Could not extract proxy (b)";
        return false;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    if (std::isalpha(static_cast<unsigned char>(host[0]))) {
        WSADATA wsa;
        const bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        const bool resolved = getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found;
        if (resolved) {
            address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
            freeaddrinfo(found);
        }
        if (started)
            WSACleanup();
        if (!resolved) {
            text.Format("Could not resolve proxyhostname [%s]", host.c_str());
            return false;
        }
    } else if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    proxy = address;
    return true;
}

void DetectAutoProxy(CEventThread& thread)
{
    sockaddr_in proxy{};
    const bool found = DetectAutoProxy(thread.GetUrl(), proxy, thread.OutcomeText());
    thread.Report(found, &proxy);
}
