#pragma once
// Test support for code that keeps its settings in the registry: an
// application object whose profile is a key of the test's own.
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

} // namespace testing_support
