/*
 * Reads and changes the Windows Firewall settings of the current profile through its COM
 * interfaces. Init walks from the manager to the local policy to the profile and keeps only the
 * profile, which the other methods use until Close releases it. COM must already be initialised on
 * the calling thread. Without a successful Init the queries answer as if no firewall stood in the
 * way, while AddApplication reports failure.
 */
#include "foundation/FirewallControl.h"

#include <cstring>
#include <string>

#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include "framework/CodePage.h"

namespace {

// {304CE942-6E39-40D8-943A-B913C40C9CD4} and {EC9846B3-2762-4A6B-A214-6ACB603462D2}
constexpr CLSID kFirewallManager = {
    0x304ce942, 0x6e39, 0x40d8, {0x94, 0x3a, 0xb9, 0x13, 0xc4, 0x0c, 0x9c, 0xd4}};
constexpr CLSID kAuthorizedApplication = {
    0xec9846b3, 0x2762, 0x4a6b, {0xa2, 0x14, 0x6a, 0xcb, 0x60, 0x34, 0x62, 0xd2}};

// A COM interface pointer released at the end of its scope.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (m_p)
            m_p->Release();
    }
    // Hands out the inner pointer for a call to fill. Nothing held before is released, so use it
    // only on an empty ComPtr.
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

// A path or name from the system code page as a BSTR, cut to 259 characters;
// null for an empty text.
class Bstr
{
public:
    explicit Bstr(const char* text)
    {
        if (!text || !*text)
            return;
        std::wstring wide = framework::CodePageToWide(text, std::strlen(text));
        if (wide.size() > MAX_PATH - 1)
            wide.resize(MAX_PATH - 1);
        m_b = SysAllocString(wide.c_str());
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(m_b); }
    explicit operator bool() const { return m_b != nullptr; }
    operator BSTR() const { return m_b; }

private:
    BSTR m_b = nullptr;
};

} // namespace

bool CFirewallControl::Init(CString& errorText)
{
    Close();
    ComPtr<INetFwMgr> manager;
    ComPtr<INetFwPolicy> policy;
    // A raw pointer, because its reference passes to m_profile and must survive this scope. It is
    // filled by the last call of the chain, so an earlier failure leaves nothing to release.
    INetFwProfile* profile = nullptr;
    // The order matters: each call uses the pointer the one before it obtained, and || stops at
    // the first failure.
    if (FAILED(CoCreateInstance(kFirewallManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwMgr),
                                reinterpret_cast<void**>(&manager))) ||
        FAILED(manager->get_LocalPolicy(&policy)) || FAILED(policy->get_CurrentProfile(&profile)) ||
        !profile) {
        errorText = "CFirewallControl::Init - No firewall present";
        return false;
    }
    m_profile = profile;
    m_initialised = true;
    return true;
}

bool CFirewallControl::IsFirewallOn()
{
    if (!m_initialised)
        return false;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // A failed read counts as off. VARIANT_TRUE is -1, not 1, so the value is compared with
    // VARIANT_FALSE.
    return SUCCEEDED(m_profile->get_FirewallEnabled(&enabled)) && enabled != VARIANT_FALSE;
}

bool CFirewallControl::AreExceptionsAllowed()
{
    if (!m_initialised)
        return true;
    VARIANT_BOOL notAllowed = VARIANT_FALSE;
    // The property is negative, so VARIANT_FALSE means exceptions are allowed; a failed read gives
    // that answer too.
    return FAILED(m_profile->get_ExceptionsNotAllowed(&notAllowed)) || notAllowed == VARIANT_FALSE;
}

bool CFirewallControl::AllowExceptions()
{
    if (!m_initialised)
        return true;
    return SUCCEEDED(m_profile->put_ExceptionsNotAllowed(VARIANT_FALSE));
}

bool CFirewallControl::IsApplicationAuthorized(const char* programPath)
{
    if (!m_initialised)
        return true;
    Bstr path(programPath);
    if (!path)
        return false;
    ComPtr<INetFwAuthorizedApplications> applications;
    ComPtr<INetFwAuthorizedApplication> application;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // Item fails for a program that has no entry, so both an absent entry and a disabled one give
    // false.
    return SUCCEEDED(m_profile->get_AuthorizedApplications(&applications)) &&
           SUCCEEDED(applications->Item(path, &application)) &&
           SUCCEEDED(application->get_Enabled(&enabled)) && enabled != VARIANT_FALSE;
}

bool CFirewallControl::AddApplication(const char* programPath, const char* displayName)
{
    if (!m_initialised)
        return false;
    Bstr path(programPath);
    Bstr name(displayName);
    if (!path || !name)
        return false;
    ComPtr<INetFwAuthorizedApplications> applications;
    if (FAILED(m_profile->get_AuthorizedApplications(&applications)))
        return false;
    // The result is ignored: having no entry to remove is as good as having removed one. The
    // program's path is the key.
    applications->Remove(path); // an existing entry is replaced
    ComPtr<INetFwAuthorizedApplication> application;
    if (FAILED(CoCreateInstance(kAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(INetFwAuthorizedApplication),
                                reinterpret_cast<void**>(&application))) ||
        FAILED(application->put_ProcessImageFileName(path)) || FAILED(application->put_Name(name)))
        return false;
    return SUCCEEDED(applications->Add(application.operator->()));
}

void CFirewallControl::Close()
{
    // Clearing both the flag and the pointer makes a repeated Close harmless, and Init relies on
    // this when it calls Close first.
    m_initialised = false;
    if (m_profile) {
        m_profile->Release();
        m_profile = nullptr;
    }
}
