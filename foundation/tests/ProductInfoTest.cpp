/*
 * Checks the product names, service addresses and site pages that the foundation hands out. Names
 * come from the program's version resource or from an installed provider, and site pages get the
 * active language attached. The override and the providers are process-wide state, so a test that
 * sets them also puts them back.
 */
#include "foundation/ProductInfo.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "framework/Handles.h"

namespace {

CString ProvidedLanguage()
{
    return "de";
}

// Puts the requested name into the answer, so the test can see which value was asked for.
CString ProvidedVersionValue(const char* name)
{
    return CString("provided ") + name;
}

} // namespace

TEST(ProductInfo, NamesComeFromTheProgramsVersionResource)
{
    ASSERT_TRUE(LoadProductInformation());
    EXPECT_STREQ(GetCompanyName(), BRIVORA_TEST_COMPANY);
    EXPECT_STREQ(GetProductName(), BRIVORA_TEST_PRODUCT);
    EXPECT_STREQ(GetProductNameFromResource(), BRIVORA_TEST_PRODUCT);

    // The override shows only in GetProductNameFromResource; GetProductName keeps giving the
    // resource's name, whether read anew or cached.
    OverrideProductName("Reseller Phone");
    EXPECT_STREQ(GetProductNameFromResource(), "Reseller Phone");
    EXPECT_STREQ(GetProductName(true), BRIVORA_TEST_PRODUCT);
    EXPECT_STREQ(GetProductName(false), BRIVORA_TEST_PRODUCT);

    EXPECT_THROW(
        {
            try {
                // An empty name throws the int 0. The inner handler checks the value and rethrows,
                // because EXPECT_THROW checks only the type.
                OverrideProductName("");
            } catch (int value) {
                EXPECT_EQ(value, 0);
                throw;
            }
        },
        int);
    EXPECT_STREQ(GetProductNameFromResource(), BRIVORA_TEST_PRODUCT); // refilled from the resource
}

TEST(ProductInfo, ServiceAddressesAndNumbers)
{
    // The expected addresses are built from the domain in use, so the test fixes only scheme, host
    // prefix and path.
    const CString domain = GetServiceDomain();
    ASSERT_FALSE(domain.IsEmpty());
    EXPECT_EQ(GetClientServiceUrl(), CString("http://client.") + domain);
    EXPECT_EQ(GetCommonServiceUrl(), CString("http://common.") + domain);
    EXPECT_EQ(GetWebsiteUrl(), CString("http://www.") + domain);
    EXPECT_EQ(GetAutoLogonUrl(), CString("https://www.") + domain + "/myaccount/autologon.php");
    EXPECT_EQ(GetErrorReportUrl(), CString("http://www.") + domain + "/errors/default.php");
    EXPECT_EQ(GetVersionServerUrl(), CString("http://versions.") + domain);
    EXPECT_EQ(GetBrandId(), 443);
    EXPECT_EQ(GetProductId(), 100);
    EXPECT_EQ(GetPartnerId(), 144);
    uint32_t shortest = 0, longest = 0;
    GetUpdateCheckWaitLimits(shortest, longest);
    EXPECT_EQ(shortest, 3600u);
    EXPECT_EQ(longest, 86400u);
}

TEST(ProductInfo, SitePagesCarryTheActiveLanguage)
{
    const CString site = GetWebsiteUrl();
    // Page 5 is left out because it follows a different rule and is checked on its own.
    struct Case
    {
        uint32_t page;
        const char* path;
    } cases[] = {
        {0, "/qualityrating"},
        {1, "/directcall"},
        {2, "/help"},
        {3, "/faq"},
        {4, "/feedback"},
        {6, "/retrievepassword"},
        {7, "/rates"},
        {8, "/callforwarding"},
        {9, "/directcall"},
        {10, "/areacode"},
        {11, "/"},
        {12, "/"},
        {13, "/"},
        {14, "/voipin"},
        {15, "/"},
        {16, ""},
        {20, ""},
    };
    SetProductInfoProviders({nullptr, &ProvidedLanguage});
    // Page 3 must give the site followed by "/faq&lang=de"; pages 16 and 20 have no path, so the
    // language follows the site directly.
    for (const Case& c : cases)
        EXPECT_EQ(GetSiteUrl(c.page), site + c.path + "&lang=de") << c.page;
    EXPECT_EQ(GetSiteUrl(5), GetVersionServerUrl()); // as it is, without a language
    // Empty providers bring the built-in behaviour back, which the next line and the later tests
    // rely on.
    SetProductInfoProviders({});
    EXPECT_EQ(GetSiteUrl(3), site + "/faq&lang=en"); // the built-in English
}

TEST(ProductInfo, NamesComeThroughTheInstalledProvider)
{
    SetProductInfoProviders({&ProvidedVersionValue, nullptr});
    const CString provided = GetProductName(true); // read anew, not cached
    // Restored before the checks, so a failed one cannot leave the provider installed.
    SetProductInfoProviders({});
    EXPECT_STREQ(provided, "provided ProductName");
    EXPECT_STREQ(GetProductName(true), BRIVORA_TEST_PRODUCT);
}

TEST(ProductInfo, AProgramWithoutNamesRecoversInsteadOfEnding)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string probe(path);
    // The probe lies beside the test program and reports its outcome through its exit code.
    probe = probe.substr(0, probe.rfind('\\') + 1) + "fnd_noversion_probe.exe";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(probe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // CreateProcess hands over two handles, and both must be closed; the owners do so on each way
    // out, also when the wait fails.
    const CUniqueHandle thread(process.hThread), running(process.hProcess);
    ASSERT_EQ(WaitForSingleObject(running.Get(), 30000), WAIT_OBJECT_0);
    // Starts at a value other than 0, so an exit code that is never fetched fails the test.
    DWORD code = 99;
    GetExitCodeProcess(running.Get(), &code);
    EXPECT_EQ(code, 0u);
}
