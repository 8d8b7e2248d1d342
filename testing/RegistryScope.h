#pragma once
// Test support for code that keeps its settings in the registry: an
// application object whose profile is a key of the test's own, and what the
// system's own registry tool lists of a key, so values are checked as another
// program sees them.
#include "framework/WinApp.h"

#include <memory>
#include <string>

namespace testing_support {

// The application object of a test, its registry key
// HKCU\Software\<company>\<application>; the company's key is deleted when
// the scope begins and when it ends, so no run sees what another left.
class AppKeyScope
{
public:
    AppKeyScope(const std::string& company, const char* application);
    AppKeyScope(const AppKeyScope&) = delete;
    AppKeyScope& operator=(const AppKeyScope&) = delete;
    ~AppKeyScope();

    CWinApp& App() { return *m_app; }
    // "Software\<company>", under HKEY_CURRENT_USER.
    const std::string& CompanyKey() const { return m_companyKey; }

private:
    void Clear();

    std::string m_companyKey;
    std::unique_ptr<CWinApp> m_app;
};

// reg.exe's listing of HKCU\<key>, run as a process of its own; empty when
// it could not be started.
std::string RegQuery(const std::string& key);

// The data column of one value in such a listing ("name  TYPE  data"), its
// type in *type; "<missing>" when the listing has no such value.
std::string ListedValue(const std::string& listing, const std::string& name, std::string* type = nullptr);

} // namespace testing_support
