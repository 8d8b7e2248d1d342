/*
 * Keeps the account values in the profile, with the password going in through WriteSealed and out
 * through LoadPassword. SaveAccount looks at the stored "AutoLogon" value, so WriteAutoLogon has
 * to run first for a new choice to count. TriedName remembers, for this run, which stored name
 * belongs to an unanswered registration: SaveTriedAccount sets it and AccountAccepted clears it.
 * Without an application object, reads give the default or fail and writes do nothing.
 */
#include "dialogs/account/AccountStore.h"

#include <windows.h>

#include <vector>

#include "foundation/PassPhrase.h"
#include "foundation/StoredPassword.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

namespace account_store {

namespace {

CWinApp* App()
{
    return AfxGetApp();
}

bool WriteSealed(const CString& password)
{
    CWinApp* app = App();
    if (app == nullptr)
        return false;
    std::vector<uint8_t> blob;
    if (!ProtectPassword(password, blob))
        return false;
    CUniqueRegKey key(app->GetSectionKey(kSection));
    if (!key)
        return false;
    const bool written = ::RegSetValueExA(key.Get(), "Password", 0, REG_BINARY, blob.data(),
                                          static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
    key.Reset();
    ::SecureZeroMemory(blob.data(), blob.size());
    // The method is written only once the password is in place, so a failed password write leaves
    // it as it was.
    return written && app->WriteProfileInt(kSection, "PasswordMethod", 0);
}

} // namespace

int ReadAutoLogon(int absent)
{
    return App() != nullptr ? static_cast<int>(App()->GetProfileInt(kSection, "AutoLogon", absent)) : absent;
}

void WriteAutoLogon(bool on)
{
    if (App() != nullptr)
        App()->WriteProfileInt(kSection, "AutoLogon", on ? 1 : 0);
}

int ReadNewsLetter(int absent)
{
    return App() != nullptr ? static_cast<int>(App()->GetProfileInt(kSection, "NewsLetter", absent)) : absent;
}

void WriteNewsLetter(bool on)
{
    if (App() != nullptr)
        App()->WriteProfileInt(kSection, "NewsLetter", on ? 1 : 0);
}

bool SaveAccount(const char* userName, const CString& password)
{
    CWinApp* app = App();
    if (app == nullptr)
        return false;
    app->WriteProfileString(kSection, "Username", userName);
    // An empty password is sealed over the old one rather than skipped, so that a previous user's
    // password does not stay beside the new name.
    return WriteSealed(ReadAutoLogon(0) == 1 ? password : CString());
}

namespace {

// The name a registration of this run stored before the service answered.
CString& TriedName()
{
    static CString name;
    return name;
}

} // namespace

bool SaveTriedAccount(const char* userName, const CString& password)
{
    CWinApp* app = App();
    if (app == nullptr)
        return false;
    const CString stored = app->GetProfileString(kSection, "Username", "");
    // While "alpha1" is tried and unanswered, a second try as "alpha2" may replace it. After
    // acceptance or a restart TriedName is empty, and the stored account is kept.
    if (!stored.IsEmpty() && (TriedName().IsEmpty() || stored.CompareNoCase(TriedName()) != 0))
        return false;
    TriedName() = userName;
    SaveAccount(userName, password);
    return true;
}

void AccountAccepted()
{
    TriedName().Empty();
}

bool LoadPassword(CString& password)
{
    CWinApp* app = App();
    if (app == nullptr || app->GetProfileInt(kSection, "PasswordMethod", 0) != 0)
        return false;
    CUniqueRegKey key(app->GetSectionKey(kSection));
    if (!key)
        return false;
    DWORD type = 0, size = 0;
    std::vector<uint8_t> stored;
    if (::RegQueryValueExA(key.Get(), "Password", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size > 0) {
        stored.resize(size);
        if (::RegQueryValueExA(key.Get(), "Password", nullptr, &type, stored.data(), &size) != ERROR_SUCCESS)
            stored.clear();
        stored.resize(size);
    }
    key.Reset();
    if (stored.empty())
        return false;
    bool legacy = false;
    const bool opened = UnprotectPassword(stored.data(), static_cast<uint32_t>(stored.size()),
                                          GetAccountPassPhrase(), password, legacy);
    ::SecureZeroMemory(stored.data(), stored.size());
    // The caller gets the password even if this rewrite fails; the old form is then read again
    // next time.
    if (opened && legacy)
        WriteSealed(password);
    return opened;
}

} // namespace account_store
