/*
 * Gives a test a company key of its own under HKEY_CURRENT_USER and reads values back through
 * reg.exe. AppKeyScope clears the key around the life of its application object. RegQuery collects
 * the tool's output through a pipe, and ListedValue picks one value out of that text.
 */
#include "testing/RegistryScope.h"

#include <windows.h>

#include "framework/Handles.h"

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
    // The application goes first, so that anything written while it is destroyed is deleted with
    // the key.
    m_app.reset();
    Clear();
}

void AppKeyScope::Clear()
{
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_companyKey.c_str());
}

std::string RegQuery(const std::string& key)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    CUniqueHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0))
        return "";
    // Both ends were created inheritable; the child should get only the write end.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    std::string command = "reg.exe query \"HKCU\\" + key + "\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return "";
    const CUniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    // Our copy of the write end closed, the read ends when reg.exe exits.
    writeEnd.Reset();
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    // Reading comes before waiting: a child blocked on a full pipe would never exit.
    while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        output.append(buffer, read);
    WaitForSingleObject(process.hProcess, 30000);
    return output;
}

// For the line "    Volume    REG_DWORD    0x5" and the name Volume, *type becomes REG_DWORD and
// the result is 0x5. When no line matches, *type is left untouched.
std::string ListedValue(const std::string& listing, const std::string& name, std::string* type)
{
    size_t line = 0;
    while (line < listing.size()) {
        size_t end = listing.find('\n', line);
        if (end == std::string::npos)
            end = listing.size();
        std::string text = listing.substr(line, end - line);
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        const size_t start = text.find_first_not_of(' ');
        // The space after the name keeps Vol from matching Volume. As trailing spaces are already
        // trimmed, a match also means that a type column follows.
        if (start != std::string::npos && text.compare(start, name.size() + 1, name + " ") == 0) {
            std::string rest = text.substr(start + name.size());
            const size_t kind = rest.find_first_not_of(' ');
            const size_t kindEnd = rest.find(' ', kind);
            if (type != nullptr)
                *type = rest.substr(kind, kindEnd - kind);
            // A value with no data ends after its type; kindEnd is then npos, and the result is an
            // empty string.
            const size_t data = rest.find_first_not_of(' ', kindEnd);
            return data == std::string::npos ? "" : rest.substr(data);
        }
        line = end + 1;
    }
    return "<missing>";
}

} // namespace testing_support
