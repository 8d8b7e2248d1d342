/*
 * Binds the system's DNS client at run time and fetches HTTP DNS pages through WinInet. Load must
 * succeed before Query can reach the system; on an unloaded object Query returns an error status
 * and Free does nothing. A record list from Query belongs to the caller and goes back through Free
 * before Unload, since the freeing function comes from the same library. HttpDnsGet stands apart
 * from the class and needs no Load.
 */
#include "net/DnsApi.h"

#include "net/DnsText.h"

#include <wininet.h>

#include <cstring>
#include <string>

namespace {

struct TVersion
{
    DWORD major = 0;
    DWORD minor = 0;
    BYTE productType = 0;
};

TVersion WindowsVersion()
{
    // If the system call fails the fields stay 0, which matches none of the versions tested below,
    // so the general case applies.
    TVersion version;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
#pragma GCC diagnostic pop
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
        version.productType = info.wProductType;
    }
    return version;
}

DNS_STATUS g_systemStatusForTest = 0;

// An export as the function type it has; one function-pointer type to another
// through memcpy, which says nothing the compiler must guess at.
template <class FN> FN Bind(HMODULE module, const char* name)
{
    // A missing export comes through as a null function pointer, which Load tests for.
    const FARPROC address = GetProcAddress(module, name);
    FN function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// Reply bodies are a few lines; a page that never ends is cut here.
constexpr size_t kMaxBody = 1 << 20;

} // namespace

bool CDnsApi::Load(CString& errorText, uint32_t& errorCode)
{
    Unload();
    m_module.Reset(LoadLibraryA("dnsapi.dll"));
    if (!m_module) {
        errorCode = GetLastError();
        errorText += "Unable to load dnsapi.dll";
        return false;
    }
    m_query = Bind<QueryFn>(m_module.Get(), "DnsQuery_A");
    if (m_query == nullptr) {
        // The code is read before the text grows and before Unload, as either may make system
        // calls that replace the thread's last error.
        errorCode = GetLastError();
        errorText += "Unable to load function DnsQuery";
        Unload();
        return false;
    }
    m_free = Bind<FreeFn>(m_module.Get(), "DnsRecordListFree");
    if (m_free == nullptr) {
        errorCode = GetLastError();
        errorText += "Unable to load function DnsRecordListFree";
        Unload();
        return false;
    }
    return true;
}

void CDnsApi::Unload()
{
    // Cleared before the module goes, so IsLoaded turns false and no pointer into the freed
    // library remains.
    m_query = nullptr;
    m_free = nullptr;
    m_module.Reset();
}

DNS_STATUS CDnsApi::Query(const char* name, WORD type, DWORD options, const std::vector<DWORD>& servers,
                          PDNS_RECORD* records) const
{
    *records = nullptr;
    if (!IsLoaded())
        return ERROR_MOD_NOT_FOUND;
    if (servers.empty() && g_systemStatusForTest != 0)
        return g_systemStatusForTest;
    std::vector<char> list;
    PVOID extra = nullptr;
    if (!servers.empty()) {
        // IP4_ARRAY already holds one address, so the buffer has a slot to spare: two servers take
        // 8 + 2 * 4 = 16 bytes, of which 12 are used. The buffer must live until m_query returns.
        list.assign(sizeof(IP4_ARRAY) + servers.size() * sizeof(IP4_ADDRESS), 0);
        auto* array = reinterpret_cast<IP4_ARRAY*>(list.data());
        array->AddrCount = static_cast<DWORD>(servers.size());
        for (size_t i = 0; i < servers.size(); ++i)
            array->AddrArray[i] = servers[i];
        extra = array;
    }
    return m_query(name, type, options, extra, records, nullptr);
}

void CDnsApi::SetSystemStatusForTest(DNS_STATUS status)
{
    g_systemStatusForTest = status;
}

void CDnsApi::Free(PDNS_RECORD records) const
{
    if (records != nullptr && m_free != nullptr)
        m_free(records, DnsFreeRecordList);
}

DWORD CDnsApi::BaseOptions(bool tcp)
{
    const TVersion version = WindowsVersion();
    DWORD options =
        version.major == 5 && version.minor == 0 ? DNS_QUERY_BYPASS_CACHE : DNS_QUERY_RETURN_MESSAGE;
    if (tcp)
        options |= DNS_QUERY_USE_TCP_ONLY;
    return options;
}

bool CDnsApi::IsAnswer(const DNS_RECORDA* record)
{
    if (record->Flags.S.Section == DnsSectionAnswer)
        return true;
    if (record->Flags.S.Section != DnsSectionQuestion || record->pNext != nullptr)
        return false;
    // The version is asked once, at first need, as this test runs for each record of a reply.
    static const TVersion version = WindowsVersion();
    return version.major == 6 && version.minor == 1 && version.productType == VER_NT_WORKSTATION;
}

CString CDnsApi::StatusText(DNS_STATUS status)
{
    char* message = nullptr;
    // The system allocates the message, hence LocalFree below. Inserts are ignored because there
    // are no arguments to fill them with.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, status, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    CString text;
    if (length != 0 && message != nullptr) {
        text = message;
        // A system message usually brings its own line break; it is trimmed so that exactly one
        // remains.
        text.TrimRight("\r\n");
        text += "\r\n";
    } else {
        text.Format("%u", static_cast<unsigned>(status));
    }
    if (message != nullptr)
        LocalFree(message);
    return text;
}

namespace {

// A WinInet failure: its code, and its message appended to the text.
bool TransportFailure(DWORD error, uint32_t& errorCode, CString& errorText)
{
    errorCode = error;
    char* message = nullptr;
    // Texts for WinInet's own codes, such as 12007 for a name that cannot be resolved, are in the
    // message table of wininet.dll; the system's table is searched second. The function returns
    // false in each case, so a caller can return the call itself.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleA("wininet.dll"), error, 0,
                                        reinterpret_cast<char*>(&message), 0, nullptr);
    CString text = length != 0 && message != nullptr ? CString(message) : CString();
    if (message != nullptr)
        LocalFree(message);
    if (text.IsEmpty())
        text.Format("WinInet error %u", static_cast<unsigned>(error));
    errorText += text.Left(1024);
    return false;
}

} // namespace

bool HttpDnsGet(const char* url, const char* agent, const char* name, std::vector<CString>& lines,
                uint32_t& errorCode, CString& errorText)
{
    lines.clear();
    CUniqueInternetHandle session(InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return TransportFailure(GetLastError(), errorCode, errorText);
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY;
    // Declared after the session, so the file's handle is closed first.
    CUniqueInternetHandle file(InternetOpenUrlA(session.Get(), url, nullptr, 0, flags, 1));
    if (!file)
        return TransportFailure(GetLastError(), errorCode, errorText);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(file.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr)) {
        errorCode = GetLastError();
        errorText.Format("[%s]QueryInfoStatusCode failed", name);
        return false;
    }
    if (status < 200 || status > 299) {
        errorCode = status;
        errorText.Format("[%s]QueryInfoStatusCode returned http error code %u", name,
                         static_cast<unsigned>(status));
        return false;
    }
    bool ok = true;
    std::string body;
    char buffer[4096];
    DWORD read = 0;
    for (;;) {
        if (!InternetReadFile(file.Get(), buffer, sizeof buffer, &read)) {
            ok = TransportFailure(GetLastError(), errorCode, errorText);
            break;
        }
        // The size is tested before the append, so the body can pass kMaxBody by less than one
        // buffer of 4096 bytes. A page cut here still counts as a success.
        if (read == 0 || body.size() >= kMaxBody)
            break;
        body.append(buffer, read);
    }
    // Also reached after a failed read, so the caller may find lines although the result is false.
    DnsText::SplitLines(body, lines);
    return ok;
}
