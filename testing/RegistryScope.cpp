#include "testing/RegistryScope.h"

#include <windows.h>

namespace testing_support {

AppKeyScope::AppKeyScope(const std::string& company, const char* application)
    : m_companyKey("Software\\" + company)
{
    Clear();
    m_app = std::make_unique<CWinApp>(application);
    m_app->SetRegistryKey(company.c_str());
}

AppKeyScope::~AppKeyScope()
{
    m_app.reset();
    Clear();
}

void AppKeyScope::Clear()
{
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_companyKey.c_str());
}

} // namespace testing_support
