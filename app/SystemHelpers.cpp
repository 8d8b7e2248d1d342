/*
 * Asks Windows for paths, folders, names, addresses and settings, and turns a refusal into a fixed
 * answer such as an empty text, "Unresolved", false or a default number. The folder functions
 * build on one another: a named sub-folder is made below the product's data folder, and further
 * folders below that. Both address texts use the same host look-up between WSAStartup and
 * WSACleanup. The two atomics are the shared state of the error reporting.
 */
#include "app/SystemHelpers.h"

#include <winsock2.h>

#include <iphlpapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "app/TextRules.h"
#include "foundation/ProductInfo.h"
#include "framework/CodePage.h"
#include "framework/Handles.h"
#include "kernel/UserFiles.h"

namespace {

std::atomic<bool> g_computerAddressReported{false};
std::atomic<ComputerAddressReporter> g_addressReporter{nullptr};

// An existing folder, or one created now; false for a file in its place.
bool EnsureFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesA(path);
    // Another process may make the folder between the two calls, so "already exists" counts as
    // success.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return CreateDirectoryA(path, nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The first address the host-name look-up gives for the name, dotted.
bool ResolveHostAddress(const char* name, CString& text)
{
    // Winsock must have been started by the caller. On failure the text keeps what the caller put
    // in it, which is how "Unresolved" survives.
    const hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list || !host->h_addr_list[0])
        return false;
    const auto* a = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
    text.Format("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return true;
}

} // namespace

CString GetExecutablePath(bool full)
{
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A path too long for the buffer is cut and reported with the full buffer length, so that
    // length counts as unknown instead of giving a wrong path.
    if (length == 0 || length >= MAX_PATH)
        return CString();
    CString path(buffer, static_cast<int>(length));
    return full ? path : path.Mid(path.ReverseFind('\\') + 1);
}

CString GetExecutableDirectory()
{
    const CString path = GetExecutablePath(true);
    return path.Left(path.ReverseFind('\\') + 1);
}

bool GetSpecialFolderPath(int folderId, CString& path)
{
    char buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, folderId, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    path = buffer;
    return true;
}

bool ResolveUserDataDirectory(CString& path)
{
    CString folder;
    if (!GetSpecialFolderPath(CSIDL_APPDATA, folder)) {
        path.Empty();
        return true;
    }
    if (!EnsureFolder(folder))
        return false;
    folder += "\\";
    folder += GetProductName();
    if (!EnsureFolder(folder))
        return false;
    path = folder;
    return true;
}

bool CreateDataSubdirectory(const char* name, CString& path)
{
    CString sub(name);
    // Windows forbids "*" in file names, so "a*b" gets the folder "a@b"; the name "a@b" itself
    // leads to the same folder.
    sub.Replace('*', '@');
    CString folder;
    if (!ResolveUserDataDirectory(folder))
        return false;
    folder += "\\";
    folder += sub;
    if (!EnsureFolder(folder))
        return false;
    path = folder;
    return true;
}

bool PrepareUserDataDirectory(const char* name, const char* relativePath, CString& path)
{
    CString folder;
    if (!CreateDataSubdirectory(name, folder))
        return false;
    CString relative(relativePath);
    relative.Trim('\\');
    folder += "\\";
    folder += relative;
    // Set before the folders are made, so a false result from this last step still leaves the
    // wanted path with the caller.
    path = folder;
    return CreateDirectoryPath(folder);
}

bool PrepareOwnPicturesFolder(const CString& userFolder, CString& folder)
{
    const CString made = userFolder + "\\My Display Pictures";
    if (!CreateDirectoryPath(made))
        return false;
    const DWORD attributes = ::GetFileAttributesA(made);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        ::SetFileAttributesA(made, attributes | FILE_ATTRIBUTE_HIDDEN);
    folder = made;
    return true;
}

bool PrepareOwnPicturesFolderOf(const char* name, CString& folder)
{
    CString userFolder;
    return CreateDataSubdirectory(name, userFolder) && PrepareOwnPicturesFolder(userFolder, folder);
}

// Both names become UTF-16 with "\" as the one separator, then Windows compares them ordinally,
// ignoring case. They are compared as texts: a short name or a relative path does not match the
// full path of the same file.
bool IsSameFileName(const CString& a, const CString& b)
{
    const auto wide = [](const CString& path) {
        std::wstring text = framework::CodePageToWide(path.GetString(), path.GetLength());
        std::replace(text.begin(), text.end(), L'/', L'\\');
        return text;
    };
    const std::wstring left = wide(a), right = wide(b);
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

CString GetComputerNameText()
{
    char buffer[16] = {};
    DWORD size = sizeof(buffer);
    return GetComputerNameA(buffer, &size) ? CString(buffer) : CString();
}

CString GetUserNameText()
{
    char buffer[256] = {};
    DWORD size = sizeof(buffer);
    return GetUserNameA(buffer, &size) ? CString(buffer) : CString("Unknown");
}

void SetComputerAddressReporter(ComputerAddressReporter reporter)
{
    g_addressReporter = reporter;
}

CString GetComputerAddressText()
{
    CString result("Unresolved");
    CString error;
    WSADATA wsa;
    const int started = WSAStartup(MAKEWORD(1, 1), &wsa);
    if (started != 0) {
        error.Format("WSAStartup returned %d", started);
    } else {
        char name[150] = {};
        // The first try offers room for 15 characters, so a longer name fails with
        // ERROR_BUFFER_OVERFLOW. The second try uses the whole buffer, and the long name is noted
        // as an error although its address may still be found.
        DWORD size = 16;
        bool haveName = GetComputerNameA(name, &size) != 0;
        if (!haveName) {
            const DWORD code = GetLastError();
            if (code == ERROR_BUFFER_OVERFLOW) {
                size = sizeof(name);
                haveName = GetComputerNameA(name, &size) != 0;
                if (haveName)
                    error.Format("Long computername [%s]", name);
            } else {
                error.Format("GetComputerName failed with error %u", static_cast<unsigned>(code));
            }
        }
        if (haveName && !ResolveHostAddress(name, result))
            error.Format("gethostbyname failed with error %d", WSAGetLastError());
        WSACleanup();
    }
    // The exchange lets one caller through in the whole process, also when threads fail together.
    // The mark is set even with no reporter installed, so the reporter has to be in place before
    // the first failing call.
    if (!error.IsEmpty() && !g_computerAddressReported.exchange(true)) {
        if (ComputerAddressReporter reporter = g_addressReporter.load())
            reporter(error);
    }
    return result;
}

CString GetLocalAddressText()
{
    CString text("Unresolved");
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0)
        return text;
    char name[16] = {};
    DWORD size = sizeof(name);
    if (GetComputerNameA(name, &size))
        ResolveHostAddress(name, text);
    WSACleanup();
    return text;
}

bool GetLocalIpAddress(uint32_t& address)
{
    ULONG size = 0;
    // The call without a buffer is expected to fail and give the needed size; another result, such
    // as having no adapters, ends here.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW)
        return false;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(list, &size) != NO_ERROR)
        return false;
    std::vector<TAdapterAddress> adapters;
    for (const IP_ADAPTER_INFO* a = list; a; a = a->Next)
        adapters.push_back({a->IpAddressList.IpAddress.String, a->GatewayList.IpAddress.String});
    const CString chosen = ChooseAdapterAddress(adapters.data(), static_cast<int>(adapters.size()));
    if (chosen.IsEmpty())
        return false;
    address = inet_addr(chosen);
    return true;
}

bool GetOsVersion(DWORD& platformId, DWORD& major, DWORD& minor, DWORD& build)
{
    OSVERSIONINFOA info = {};
    // Windows fills the structure according to this size and fails when it does not know the size.
    // From Windows 8.1 on, the version given depends on the program's manifest.
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info))
        return false;
#pragma GCC diagnostic pop
    platformId = info.dwPlatformId;
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    build = info.dwBuildNumber;
    return true;
}

int GetWheelScrollLines()
{
    UINT lines = 0;
    // Scrolling by whole pages is reported as UINT_MAX, which leaves here as -1; callers must
    // expect that beside ordinary line counts.
    return SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) ? static_cast<int>(lines) : 3;
}

int GetKeyboardRepeatDelay()
{
    int setting = 1;
    // Windows counts the delay in steps from 0 to 3; a failed query falls back to 1 before the
    // step is turned into milliseconds.
    if (!SystemParametersInfoA(SPI_GETKEYBOARDDELAY, 0, &setting, 0))
        setting = 1;
    return KeyboardRepeatDelayMs(setting);
}

bool GetBrowserVersion(DWORD& major, DWORD& minor, DWORD& build)
{
    major = minor = build = 0;
    const CUniqueModule library(LoadLibraryA("shdocvw.dll"));
    if (!library)
        return false;
    struct TDllVersion
    {
        DWORD size, major, minor, build, platform;
    } version = {sizeof(TDllVersion), 0, 0, 0, 0};
    using GetVersionFunction = HRESULT(CALLBACK*)(TDllVersion*);
    auto get = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(library.Get(), "DllGetVersion")));
    if (!get || FAILED(get(&version)))
        return false;
    major = version.major;
    minor = version.minor;
    build = version.build;
    return true;
}
