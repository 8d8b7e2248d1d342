#include "net/AutoProxy.h"

#include "framework/ByteOrder.h"

#include "foundation/EventThread.h"
#include "framework/Handles.h"
#include "net/ProxyList.h"

#include <windows.h>
#include <winhttp.h>
#include <ws2tcpip.h>

#include <cctype>
#include <memory>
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

struct GlobalTextTraits
{
    using Value = LPWSTR;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value v) { return v == nullptr; }
    static void Free(Value v) { GlobalFree(v); }
};
// Texts WinHTTP hands over for the caller to free.
using CGlobalText = CUniqueResource<GlobalTextTraits>;

// WinHTTP bound at run time (systems without it detect nothing), with one
// session that closes with it.
class CWinHttp
{
public:
    CWinHttp() = default;
    CWinHttp(const CWinHttp&) = delete;
    CWinHttp& operator=(const CWinHttp&) = delete;
    ~CWinHttp()
    {
        if (m_session)
            m_close(m_session);
    }

    // False with the reason appended to the text.
    bool Open(CString& text)
    {
        m_library.Reset(LoadLibraryA("winhttp.dll"));
        if (!m_library) {
            text += "No support for auto proxy detection present";
            return false;
        }
        // WinHTTP's own background work (its connection pool) outlives the
        // session: unloading the library under it crashes the process later.
        HMODULE pinned = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "winhttp.dll", &pinned);
        auto open = Bind<FnOpen>("WinHttpOpen");
        getProxyForUrl = Bind<FnGetProxyForUrl>("WinHttpGetProxyForUrl");
        getIEConfig = Bind<FnGetIEProxyConfig>("WinHttpGetIEProxyConfigForCurrentUser");
        m_close = Bind<FnCloseHandle>("WinHttpCloseHandle");
        if (!open || !getProxyForUrl || !getIEConfig || !m_close) {
            text += "Support dll winhttp.dll found, but could not resolve required functions in it";
            return false;
        }
        m_session = open(L"WinHTTP Voip/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
        if (!m_session) {
            text.Format("Could not create http session, error [%d]", static_cast<int>(GetLastError()));
            return false;
        }
        return true;
    }
    HINTERNET Session() const { return m_session; }

    FnGetProxyForUrl getProxyForUrl = nullptr;
    FnGetIEProxyConfig getIEConfig = nullptr;

private:
    template <class FN> FN Bind(const char* name)
    {
        return reinterpret_cast<FN>(reinterpret_cast<void*>(GetProcAddress(m_library.Get(), name)));
    }

    CUniqueModule m_library; // declared first: it outlives the session
    FnCloseHandle m_close = nullptr;
    HINTERNET m_session = nullptr;
};

// The user's Internet settings, their texts freed with them.
struct TIeSettings
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    CGlobalText autoConfigUrl;
    CGlobalText proxy;
    CGlobalText bypass;

    void Own()
    {
        autoConfigUrl.Reset(raw.lpszAutoConfigUrl);
        proxy.Reset(raw.lpszProxy);
        bypass.Reset(raw.lpszProxyBypass);
    }
};

// What the detection found so far.
struct TFound
{
    bool have = false; // a proxy text was given, if perhaps empty
    std::string list;
};

// One WinHTTP question for the URL; a proxy text found goes into `found`.
bool Ask(CWinHttp& http, const wchar_t* url, DWORD flags, DWORD detectTypes, LPWSTR scriptUrl, BOOL autoLogon,
         const char* foundText, TFound& found, CString& text)
{
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = flags;
    options.dwAutoDetectFlags = detectTypes;
    options.lpszAutoConfigUrl = scriptUrl;
    options.fAutoLogonIfChallenged = autoLogon;
    WINHTTP_PROXY_INFO info{};
    const BOOL ok = http.getProxyForUrl(http.Session(), url, &options, &info);
    const DWORD error = GetLastError();
    const CGlobalText proxy(info.lpszProxy);
    const CGlobalText bypass(info.lpszProxyBypass);
    if (ok && proxy) {
        text += foundText;
        found.list = Narrow(proxy.Get());
        found.have = true;
    }
    if (!ok)
        SetLastError(error);
    return ok != FALSE;
}

// The proxy list the system would use for the URL: found on the network, from
// the configuration script, or set by hand. False with the text set.
bool FindProxyList(const wchar_t* url, std::string& list, CString& text)
{
    CWinHttp http;
    if (!http.Open(text))
        return false;
    TIeSettings settings;
    if (!http.getIEConfig(&settings.raw)) {
        text.Format("Could not query IE explorer settings, error [%d]", static_cast<int>(GetLastError()));
        return false;
    }
    settings.Own();
    TFound found;
    // A server found on the network is not one the user chose: it gets no
    // credentials unasked.
    if (settings.raw.fAutoDetect)
        Ask(http, url, WINHTTP_AUTOPROXY_AUTO_DETECT,
            WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, nullptr, FALSE,
            "Found proxy info in Wpad script", found, text);
    if (!found.have && settings.autoConfigUrl &&
        !Ask(http, url, WINHTTP_AUTOPROXY_CONFIG_URL, 0, settings.autoConfigUrl.Get(), TRUE,
             "Found proxy info in Url script", found, text)) {
        const DWORD error = GetLastError();
        text.Format("Error %u (%x)", static_cast<unsigned>(error), static_cast<unsigned>(error));
    }
    if (!found.have && settings.proxy) {
        text += "Found manual configured proxy info";
        found.list = Narrow(settings.proxy.Get());
        found.have = true;
    }
    if (!found.have || found.list.empty()) {
        text += "No proxies configured";
        return false;
    }
    list = found.list;
    return true;
}

// The proxy's host (a name or a dotted address) and port as an IPv4 address.
bool ProxyAddress(const std::string& host, int port, sockaddr_in& address, CString& text)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = HostToNet16(static_cast<uint16_t>(port));
    if (!std::isalpha(static_cast<unsigned char>(host[0])))
        return inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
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
    if (!resolved)
        text.Format("Could not resolve proxyhostname [%s]", host.c_str());
    return resolved;
}

} // namespace

bool DetectAutoProxy(const char* url, sockaddr_in& proxy, CString& text)
{
    const std::string narrowUrl = url ? url : "";
    std::unique_ptr<wchar_t[]> wideUrl(new (std::nothrow) wchar_t[narrowUrl.size() + 1]);
    if (!wideUrl) {
        text += "Not enough memory";
        return false;
    }
    for (size_t i = 0; i < narrowUrl.size(); ++i)
        wideUrl[i] = static_cast<unsigned char>(narrowUrl[i]);
    wideUrl[narrowUrl.size()] = L'\0';

    std::string list;
    if (!FindProxyList(wideUrl.get(), list, text))
        return false;
    std::string host;
    int port = 0;
    switch (ReadSecureProxy(list, host, port)) {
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
    if (!ProxyAddress(host, port, address, text))
        return false;
    proxy = address;
    return true;
}

void DetectAutoProxy(CEventThread& thread)
{
    sockaddr_in proxy{};
    const bool found = DetectAutoProxy(thread.GetUrl(), proxy, thread.OutcomeText());
    thread.Report(found, &proxy);
}
