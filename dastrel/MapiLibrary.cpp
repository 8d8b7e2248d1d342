#include "dastrel/MapiLibrary.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Outlook's Extended MAPI component.
constexpr char kMapiComponentId[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
constexpr char kOutlookClientKey[] = "Software\\Clients\\Mail\\Microsoft Outlook";

using FGetComponentPathFn = BOOL(WINAPI*)(LPCSTR component, LPCSTR qualifier, LPSTR path, DWORD size,
                                          BOOL install);

// A REG_MULTI_SZ value whole, with every string and terminator; none for a
// missing value, another type, an empty value or a failed read. Two NULs more
// than the data are kept at the end, so that data written without its
// terminators still ends.
bool RegQueryMultiString(HKEY key, const char* name, std::vector<char>& out)
{
    out.clear();
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return false;
    std::vector<char> data(std::size_t(size) + 2, '\0');
    DWORD read = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ || read == 0 || read > size)
        return false;
    out = std::move(data);
    return true;
}

// An export as the function type it is known to have.
template <class F> F Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

bool CMapiLibrary::Load(const char* path)
{
    Unload();
    if (!path || !*path)
        return false;
    m_module.Reset(LoadLibraryA(path));
    if (!m_module)
        return false;
    HMODULE module = m_module.Get();
    TMapiFunctions f;
    f.Initialize = Bind<LPMAPIINITIALIZE>(module, "MAPIInitialize");
    f.Uninitialize = Bind<LPMAPIUNINITIALIZE>(module, "MAPIUninitialize");
    f.LogonEx = Bind<LPMAPILOGONEX>(module, "MAPILogonEx");
    f.FreeBuffer = Bind<LPMAPIFREEBUFFER>(module, "MAPIFreeBuffer");
    f.FreeProws = Bind<void(WINAPI*)(LPSRowSet)>(module, "FreeProws");
    if (!f.Initialize || !f.Uninitialize || !f.LogonEx || !f.FreeBuffer || !f.FreeProws) {
        Unload();
        return false;
    }
    m_functions = f;
    return true;
}

void CMapiLibrary::Unload()
{
    m_functions = TMapiFunctions();
    m_module.Reset();
}

void CMapiLibrary::FreeRows(LPSRowSet rows) const
{
    if (rows && m_functions.FreeProws)
        m_functions.FreeProws(rows);
}

void CMapiLibrary::FreeBuffer(void* buffer) const
{
    if (buffer && m_functions.FreeBuffer)
        m_functions.FreeBuffer(buffer);
}

void GetMAPIDllPath(char* path, int size)
{
    if (!path || size <= 0)
        return;
    path[0] = '\0';
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, sizeof(system));
    if (length == 0 || length >= sizeof(system))
        return;

    CUniqueModule stub;
    FGetComponentPathFn getComponentPath = nullptr;
    for (const char* name : {"mapistub.dll", "mapi32.dll"}) {
        char stubPath[MAX_PATH + 16];
        std::snprintf(stubPath, sizeof(stubPath), "%s\\%s", system, name);
        stub.Reset(LoadLibraryA(stubPath));
        if (!stub)
            continue;
        getComponentPath = Bind<FGetComponentPathFn>(stub.Get(), "FGetComponentPath");
        if (getComponentPath)
            break;
        stub.Reset();
    }
    if (!getComponentPath)
        return;

    std::vector<char> applicationLcid;
    std::vector<char> officeLcid;
    {
        CUniqueRegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOutlookClientKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS) {
            RegQueryMultiString(key.Get(), "MSIApplicationLCID", applicationLcid);
            RegQueryMultiString(key.Get(), "MSIOfficeLCID", officeLcid);
        }
    }

    // The stub writes at most `size` bytes; the last byte is kept for a NUL
    // that a stub filling the whole buffer would not write.
    const DWORD room = static_cast<DWORD>(size > 1 ? size - 1 : 0);
    BOOL found = FALSE;
    if (!applicationLcid.empty())
        found = getComponentPath(kMapiComponentId, applicationLcid.data(), path, room, TRUE);
    path[size - 1] = '\0';
    if ((!found || !path[0]) && !officeLcid.empty()) {
        path[0] = '\0';
        found = getComponentPath(kMapiComponentId, officeLcid.data(), path, room, TRUE);
        path[size - 1] = '\0';
    }
    if (!found || !path[0]) {
        path[0] = '\0';
        found = getComponentPath(kMapiComponentId, nullptr, path, room, TRUE);
        path[size - 1] = '\0';
    }
    // A path counts only when a call succeeded and left it non-empty.
    if (!found)
        path[0] = '\0';
}
