/*
 * Supplies product names, web addresses and fixed numbers to the rest of the program. Names are
 * read through a replaceable provider, addresses are put together from the service domain, and
 * both go through Cached, which fills a value on first use under one lock and throws 0 if it stays
 * empty. LoadProductInformation runs the cached getters once and turns that throw into a false
 * result. The language code is not cached but asked of its provider at each use.
 */
#include "foundation/ProductInfo.h"

#include <atomic>
#include <mutex>

#include "foundation/FileVersion.h"

namespace {

constexpr char kServiceDomain[] = "brivora.net";

CString OwnVersionValue(const char* name)
{
    static CFileVersion own; // the running program's file, read once
    return own.GetValue(name);
}

CString BuiltInLanguage()
{
    return "en";
}

std::atomic<CString (*)(const char*)> g_versionValue{&OwnVersionValue};
std::atomic<CString (*)()> g_languageCode{&BuiltInLanguage};

struct Caches
{
    // The one lock of the product information, recursive: an address fills the
    // domain under it. The providers are atomic and read without it.
    std::recursive_mutex lock;
    CString serviceDomain;
    CString companyName;
    CString productName;
    CString displayProductName;
    CString clientServiceUrl;
    CString commonServiceUrl;
    CString websiteUrl;
    CString autoLogonUrl;
};

Caches& TheCaches()
{
    // Built on first call, so getters also work during static initialisation.
    static Caches caches;
    return caches;
}

// An empty string means "not filled yet", so a failed fill is not remembered: the next call tries
// again. fill runs with the lock held and may call other cached getters on the same thread.
template <typename Fill> CString Cached(CString Caches::*member, Fill fill)
{
    Caches& caches = TheCaches();
    std::scoped_lock guard(caches.lock);
    CString& value = caches.*member;
    if (value.IsEmpty())
        value = fill();
    if (value.IsEmpty())
        throw 0;
    // Copied while the lock is held, so a later override cannot disturb the caller's string.
    return value;
}

CString ReadName(const char* name)
{
    return g_versionValue.load()(name);
}

} // namespace

void SetProductInfoProviders(const TProductInfoProviders& providers)
{
    // Null puts the default back. Values already cached are not read again, so a provider
    // installed after the first getter has no effect on them.
    g_versionValue = providers.versionValue ? providers.versionValue : &OwnVersionValue;
    g_languageCode = providers.languageCode ? providers.languageCode : &BuiltInLanguage;
}

CString GetActiveLanguageCode()
{
    return g_languageCode.load()();
}

bool LoadProductInformation()
{
    try {
        // The first missing name ends the list; the caches after it are left for their first
        // caller to fill.
        GetServiceDomain();
        GetCompanyName();
        GetProductName(false);
        GetProductNameFromResource();
        GetClientServiceUrl();
        GetCommonServiceUrl();
        GetWebsiteUrl();
        GetAutoLogonUrl();
    } catch (int) {
        return false;
    }
    return true;
}

CString GetServiceDomain()
{
    return Cached(&Caches::serviceDomain, [] { return CString(kServiceDomain); });
}

CString GetCompanyName()
{
    return Cached(&Caches::companyName, [] { return ReadName("CompanyName"); });
}

CString GetProductName(bool reRead)
{
    // Goes past the cache and leaves the cached name as it was.
    if (reRead) {
        CString name = ReadName("ProductName");
        if (name.IsEmpty())
            throw 0;
        return name;
    }
    return Cached(&Caches::productName, [] { return ReadName("ProductName"); });
}

CString GetProductNameFromResource()
{
    // Reads the same resource value as GetProductName but keeps it in a cache of its own, so
    // OverrideProductName changes this name and not the other.
    return Cached(&Caches::displayProductName, [] { return ReadName("ProductName"); });
}

void OverrideProductName(const char* name)
{
    Caches& caches = TheCaches();
    {
        std::scoped_lock guard(caches.lock);
        // An empty name stored here looks unfilled to Cached, so the next
        // GetProductNameFromResource reads the resource again.
        caches.displayProductName = name;
    }
    if (!name || !*name)
        throw 0;
}

CString GetClientServiceUrl()
{
    return Cached(&Caches::clientServiceUrl, [] { return CString("http://client.") + GetServiceDomain(); });
}

CString GetCommonServiceUrl()
{
    return Cached(&Caches::commonServiceUrl, [] { return CString("http://common.") + GetServiceDomain(); });
}

CString GetWebsiteUrl()
{
    return Cached(&Caches::websiteUrl, [] { return CString("http://www.") + GetServiceDomain(); });
}

CString GetAutoLogonUrl()
{
    return Cached(&Caches::autoLogonUrl,
                  [] { return CString("https://www.") + GetServiceDomain() + "/myaccount/autologon.php"; });
}

CString GetErrorReportUrl()
{
    // Built anew on each call; the website address inside it comes from the cache.
    return GetWebsiteUrl() + "/errors/default.php";
}

CString GetVersionServerUrl()
{
    return CString("http://versions.") + GetServiceDomain();
}

int32_t GetBrandId()
{
    return 443;
}
int32_t GetProductId()
{
    return 100;
}
int32_t GetPartnerId()
{
    return 144;
}

void GetUpdateCheckWaitLimits(uint32_t& shortest, uint32_t& longest)
{
    // One hour and 24 hours.
    shortest = 3600;
    longest = 86400;
}

CString GetSiteUrl(uint32_t page)
{
    // Answered before the table is used; the empty entry at index 5 keeps the later paths at their
    // page numbers.
    if (page == SITE_VERSION_NEWS)
        return GetVersionServerUrl();
    static const char* const kPaths[] = {"/qualityrating",
                                         "/directcall",
                                         "/help",
                                         "/faq",
                                         "/feedback",
                                         "",
                                         "/retrievepassword",
                                         "/rates",
                                         "/callforwarding",
                                         "/directcall",
                                         "/areacode",
                                         "/",
                                         "/",
                                         "/",
                                         "/voipin",
                                         "/"};
    CString url = GetWebsiteUrl();
    // A page beyond the table adds no path. Page 2 with the language "en" ends in "/help&lang=en".
    if (page < sizeof(kPaths) / sizeof(kPaths[0]))
        url += kPaths[page];
    url += "&lang=";
    url += g_languageCode.load()();
    return url;
}
