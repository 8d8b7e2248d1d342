// Entry points of the provider double: the Extended MAPI functions a client
// binds from Outlook's MAPI library, FGetComponentPath as mapi32 forwards it
// to the registered mail client, and the test control of TestMapi.h.
#include "testing/mapi/Objects.h"
#include "testing/mapi/TestMapi.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Set when the DLL is loaded. GetModuleFileNameA needs it to return this DLL's path; with a null
// handle it would return the path of the test's executable.
HINSTANCE g_instance = nullptr;

constexpr char kMapiComponentId[] = "{FF1D0740-D227-11D1-A4B0-006008AF820E}";
constexpr char kClientName[] = "Microsoft Outlook";
// REG_MULTI_SZ data: a registry key and a value name where Office keeps its
// language, each ending in a NUL, and the NUL that ends the list.
constexpr char kApplicationLcid[] = "Software\\Microsoft\\Office\\BrivoraTest\\Outlook\0LastUILanguage\0";
// The value holds two NULs inside, so its two uses see different lengths: strcmp stops at the
// first NUL and compares the key part alone, while sizeof takes in the value name and the
// literal's own final NUL, which ends the list.
constexpr char kOfficeLcid[] =
    "Software\\Microsoft\\Office\\BrivoraTest\\Common\\LanguageResources\0UILanguage\0";

// The size is in bytes and must include the terminating NUL of a string. A null name writes the
// key's default value.
bool SetValue(HKEY key, const char* name, DWORD type, const void* data, std::size_t size)
{
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)) ==
           ERROR_SUCCESS;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        // The provider starts a thread of its own, and DllMain has nothing to do for threads.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

HRESULT WINAPI TestMapiInitialize(LPVOID)
{
    CProvider& provider = CProvider::Get();
    // The failure comes before the balance is raised, so a client that gets this error owes no
    // TestMapiUninitialize.
    if (provider.Fails(TestMapiStepInitialize))
        return MAPI_E_CALL_FAILED;
    provider.Initialize();
    return S_OK;
}

void WINAPI TestMapiUninitialize()
{
    CProvider::Get().Uninitialize();
}

HRESULT WINAPI TestMapiLogonEx(ULONG_PTR, LPTSTR, LPTSTR, ULONG flags, LPMAPISESSION* session)
{
    if (!session)
        return MAPI_E_INVALID_PARAMETER;
    *session = nullptr;
    CProvider& provider = CProvider::Get();
    // The flags are recorded before the step can fail, so a refused logon shows them too, while
    // m_logons counts successful logons only.
    provider.m_lastLogonFlags = flags;
    if (provider.Fails(TestMapiStepLogon))
        return MAPI_E_LOGON_FAILED;
    *session = new CTestSession();
    ++provider.m_logons;
    return S_OK;
}

SCODE WINAPI TestMapiAllocateBuffer(ULONG size, LPVOID* buffer)
{
    return AllocateBuffer(size, buffer);
}

SCODE WINAPI TestMapiAllocateMore(ULONG size, LPVOID root, LPVOID* buffer)
{
    return AllocateMore(size, root, buffer);
}

ULONG WINAPI TestMapiFreeBuffer(LPVOID buffer)
{
    return FreeBuffer(buffer);
}

void WINAPI TestMapiFreeProws(LPSRowSet rows)
{
    if (!rows)
        return;
    // Each row's property array is a root buffer of its own. The arrays go first, because the row
    // set holds the pointers to them.
    for (ULONG i = 0; i < rows->cRows; ++i)
        FreeBuffer(rows->aRow[i].lpProps);
    FreeBuffer(rows);
}

BOOL WINAPI TestMapiGetComponentPath(LPCSTR component, LPCSTR qualifier, LPSTR path, DWORD size, BOOL)
{
    CProvider& provider = CProvider::Get();
    // An unknown qualifier is logged as '?' and keeps bit 0, which matches no mask, so the lookup
    // below returns FALSE.
    char kind = '?';
    unsigned bit = 0;
    if (!qualifier) {
        kind = 'N';
        bit = TestMapiQualifierNone;
    } else if (std::strcmp(qualifier, kApplicationLcid) == 0) {
        kind = 'A';
        bit = TestMapiQualifierApplicationLcid;
    } else if (std::strcmp(qualifier, kOfficeLcid) == 0) {
        kind = 'O';
        bit = TestMapiQualifierOfficeLcid;
    }
    // Logged before any check, so the log shows refused lookups as well, in the order the client
    // tried them.
    provider.LogQualifier(kind);
    if (path && size)
        path[0] = '\0';
    // The component must match apart from case, and the qualifier's bit must be among those the
    // test accepts.
    if (!component || lstrcmpiA(component, kMapiComponentId) != 0 || !(provider.Qualifiers() & bit) ||
        !path || size == 0)
        return FALSE;
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_instance, self, sizeof(self));
    // A truncated path comes back with a length equal to the buffer's size. The caller's buffer
    // also needs room for the NUL: a path of 20 characters fits a size of 21 but not 20.
    if (length == 0 || length >= sizeof(self) || length >= size)
        return FALSE;
    std::memcpy(path, self, length + 1);
    return TRUE;
}

// Writes the mail client's keys under HKEY_LOCAL_MACHINE, so the calling process needs the rights
// to change them. Values written before a failing step stay in place.
BOOL WINAPI TestMapiRegister()
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_instance, self, sizeof(self));
    if (length == 0 || length >= sizeof(self))
        return FALSE;
    HKEY mail = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Clients\\Mail", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &mail, nullptr) != ERROR_SUCCESS)
        return FALSE;
    HKEY client = nullptr;
    // The client key is opened only after the default value is written, and ok is true only if
    // both worked, so the key is closed below exactly when it was opened.
    bool ok = SetValue(mail, nullptr, REG_SZ, kClientName, sizeof(kClientName)) &&
              RegCreateKeyExA(mail, kClientName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &client, nullptr) ==
                  ERROR_SUCCESS;
    if (ok) {
        // GetModuleFileNameA does not count the NUL in its length, but REG_SZ data should include
        // it.
        ok = SetValue(client, "DLLPathEx", REG_SZ, self, length + 1) &&
             SetValue(client, "MSIApplicationLCID", REG_MULTI_SZ, kApplicationLcid,
                      sizeof(kApplicationLcid)) &&
             SetValue(client, "MSIOfficeLCID", REG_MULTI_SZ, kOfficeLcid, sizeof(kOfficeLcid));
        RegCloseKey(client);
    }
    RegCloseKey(mail);
    return ok;
}

void WINAPI TestMapiReset()
{
    CProvider::Get().Reset();
}

void WINAPI TestMapiSetQualifiers(unsigned acceptMask)
{
    CProvider::Get().SetQualifiers(acceptMask);
}

void WINAPI TestMapiGetQualifierLog(char* out, int size)
{
    if (!out || size <= 0)
        return;
    const std::string log = CProvider::Get().QualifierLog();
    // One byte is kept for the NUL: with a size of 4 the log "NAO?" comes out as "NAO".
    const std::size_t n = std::min<std::size_t>(log.size(), std::size_t(size) - 1);
    std::memcpy(out, log.data(), n);
    out[n] = '\0';
}

void WINAPI TestMapiSetStore(BOOL hasDefault, BOOL notifications)
{
    CProvider::Get().SetStore(hasDefault != FALSE, notifications != FALSE);
}

void WINAPI TestMapiFailStep(int step, int skip, int times)
{
    CProvider::Get().FailStep(step, skip, times);
}

// The step blocks on the thread that reaches it. A test sets the hold, starts the work on another
// thread, waits with TestMapiWaitHeld, and lets it go on with TestMapiReleaseHold.
void WINAPI TestMapiHoldStep(int step)
{
    CProvider::Get().HoldStep(step);
}

BOOL WINAPI TestMapiWaitHeld(DWORD milliseconds)
{
    return CProvider::Get().WaitHeld(milliseconds);
}

void WINAPI TestMapiReleaseHold()
{
    CProvider::Get().ReleaseHold();
}

unsigned WINAPI TestMapiAddContact(const wchar_t* displayName)
{
    return CProvider::Get().AddContact(displayName);
}

BOOL WINAPI TestMapiSetProperty(unsigned contact, ULONG tag, const wchar_t* value)
{
    return CProvider::Get().SetProperty(contact, tag, value);
}

BOOL WINAPI TestMapiRemoveContact(unsigned contact)
{
    return CProvider::Get().RemoveContact(contact);
}

BOOL WINAPI TestMapiFailContact(unsigned contact, BOOL fail)
{
    return CProvider::Get().FailContact(contact, fail != FALSE);
}

// TRUE means the batch was queued, not that a sink has seen it; TestMapiWaitDelivered waits for
// that.
BOOL WINAPI TestMapiNotify(const TestMapiNotice* notices, int count)
{
    return CProvider::Get().Notify(notices, count);
}

BOOL WINAPI TestMapiNotifyFolderModified(int folder)
{
    // For a folder notice the identifier is built from the folder number, and the message number
    // is not read.
    const TestMapiNotice notice = {fnevObjectModified, MAPI_FOLDER, folder, 0};
    return CProvider::Get().Notify(&notice, 1);
}

BOOL WINAPI TestMapiWaitDelivered(DWORD milliseconds)
{
    return CProvider::Get().WaitDelivered(milliseconds);
}

void WINAPI TestMapiKeepSinks(BOOL keep)
{
    CProvider::Get().KeepSinks(keep != FALSE);
}

int WINAPI TestMapiCallKeptSinks(int folder)
{
    return CProvider::Get().CallKeptSinks(folder);
}

void WINAPI TestMapiGetCounters(TestMapiCounters* counters)
{
    CProvider::Get().GetCounters(counters);
}

} // extern "C"
