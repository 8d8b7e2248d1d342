#pragma once
// Product names, the service's web addresses and the fixed product numbers.
//
// The names come from the running program's version resource; every address is
// formed from the one service domain. Values are cached on first use, safely
// against threads asking at the same moment.
//
// A name or address that is still empty after its cache was filled throws an
// int of value 0: the program's own version resource always holds the names.
// LoadProductInformation is the one place where the program recovers from a
// resource that lacks them: it fills every cache at start-up and reports the
// failure instead of letting a later caller throw.
//
// The version resource and the active language belong to higher layers (the
// account dialogs' reader of the running program, the application's language
// file); they reach this layer through the providers installed at start-up.
#include <cstdint>

#include "framework/String.h"

// What the product information reads from above. A null member keeps its
// default: the running program's own version resource read by this layer, and
// "en", the built-in English that the application reports while no language
// file is loaded. Installed once at start-up, before any worker thread asks.
struct TProductInfoProviders
{
    // A string value of the running program's version resource; empty when absent.
    CString (*versionValue)(const char* name) = nullptr;
    // Lower-case two-letter ISO 639 code of the active language.
    CString (*languageCode)() = nullptr;
};
void SetProductInfoProviders(const TProductInfoProviders& providers);
// The active language's code through the installed provider ("en" without one).
CString GetActiveLanguageCode();

// Fills every cached value; false (and nothing thrown) when a name is missing.
bool LoadProductInformation();

CString GetServiceDomain();
CString GetCompanyName();
// Cached unless reRead, which reads the version resource again without caching.
CString GetProductName(bool reRead = false);
// The display product name: the version resource's until OverrideProductName.
CString GetProductNameFromResource();
// An empty name is stored and then throws 0 like an empty getter.
void OverrideProductName(const char* name);

CString GetClientServiceUrl();
CString GetCommonServiceUrl();
CString GetWebsiteUrl();
CString GetAutoLogonUrl();
CString GetErrorReportUrl();
CString GetVersionServerUrl();

int32_t GetBrandId();
int32_t GetProductId();
int32_t GetPartnerId();

// Bounds in seconds of the random wait between two automatic update checks.
void GetUpdateCheckWaitLimits(uint32_t& shortest, uint32_t& longest);

// Pages of the web site: the page's path followed directly by "&lang=" and the
// active language's code (no "?" in between: the web server reads it so).
enum : uint32_t
{
    SITE_QUALITY_RATING = 0,
    SITE_DIRECT_CALL = 1,
    SITE_HELP = 2,
    SITE_FAQ = 3,
    SITE_FEEDBACK = 4,
    SITE_VERSION_NEWS = 5, // the version server's address as it is
    SITE_RETRIEVE_PASSWORD = 6,
    SITE_RATES = 7,
    SITE_CALL_FORWARDING = 8,
    SITE_DIRECT_CALL_2 = 9,
    SITE_AREA_CODE = 10,
    SITE_VOIP_IN = 14,
};
CString GetSiteUrl(uint32_t page);
