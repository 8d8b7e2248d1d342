/*
 * Writes and checks the program's entries in the registry and the firewall. Both URL protocols go
 * through the same pair of helpers, and ProtocolCommand builds the command for writing as well as
 * for checking, so the two cannot drift apart. AddFirewallException works through IFirewall, using
 * the installed double or else a system firewall object made for that one call.
 */
#include "app/Registration.h"

#include <windows.h>

#include "app/SystemHelpers.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/FirewallControl.h"
#include "foundation/ProductInfo.h"
#include "framework/Handles.h"
#include "kernel/Registry.h"

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Enough to write values and create subkeys without asking for full access, which could be denied
// where these are granted.
constexpr REGSAM kProtocolRights =
    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS;
constexpr UINT kDoNotShowAgain = 0x2000000;

// Passes the interface on to CFirewallControl. Open has to come first, as it runs Init; the error
// text is dropped because the interface only reports success or failure.
class CSystemFirewall : public IFirewall
{
public:
    bool Open() override
    {
        CString error;
        return m_control.Init(error);
    }
    bool IsOn() override { return m_control.IsFirewallOn(); }
    bool AreExceptionsAllowed() override { return m_control.AreExceptionsAllowed(); }
    bool AllowExceptions() override { return m_control.AllowExceptions(); }
    bool IsAllowed(const char* path) override { return m_control.IsApplicationAuthorized(path); }
    bool Allow(const char* path, const char* name) override { return m_control.AddApplication(path, name); }

private:
    CFirewallControl m_control;
};

// Not owned: a double must outlive its use here or be taken out again with null.
IFirewall* g_firewall = nullptr;

// A null name writes the key's default value. The length counts the terminating zero, as REG_SZ
// data should.
bool SetDefault(HKEY key, const char* name, const CString& value)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                          value.GetLength() + 1) == ERROR_SUCCESS;
}

// Switching off deletes the key with all its subkeys. Switching on creates the keys and stops at
// the first failure; writing below HKEY_CLASSES_ROOT commonly needs administrator rights, so false
// is an ordinary result for a normal user.
bool RegisterProtocol(const char* keyName, const char* description, const char* switchName, bool on)
{
    if (!on)
        return RegDeleteKeyTree(HKEY_CLASSES_ROOT, keyName);
    const CString path = GetExecutablePath(true);
    CUniqueRegKey root, icon, command;
    // The empty "URL Protocol" value is what marks the key as a URL scheme for Windows; without it
    // links would not be passed to the command.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, kProtocolRights, nullptr, root.Put(),
                        nullptr) != ERROR_SUCCESS ||
        !SetDefault(root.Get(), nullptr, description) || !SetDefault(root.Get(), "URL Protocol", ""))
        return false;
    if (RegCreateKeyExA(root.Get(), "DefaultIcon", 0, nullptr, 0, kProtocolRights, nullptr, icon.Put(),
                        nullptr) != ERROR_SUCCESS ||
        !SetDefault(icon.Get(), nullptr, path))
        return false;
    // This value comes last and is the one IsProtocolRegistered compares.
    return RegCreateKeyExA(root.Get(), "Shell\\open\\command", 0, nullptr, 0, kProtocolRights, nullptr,
                           command.Put(), nullptr) == ERROR_SUCCESS &&
           SetDefault(command.Get(), nullptr, ProtocolCommand(switchName));
}

bool IsProtocolRegistered(const char* keyName, const char* switchName)
{
    // Only read: a check leaves no key behind.
    const CString command =
        RegReadDefaultString(HKEY_CLASSES_ROOT, CString(keyName) + "\\Shell\\open\\command", "\x01");
    return command == ProtocolCommand(switchName);
}

} // namespace

CString ProtocolCommand(const char* switchName)
{
    CString command;
    // The doubled percent sign survives Format as a single one: for C:\P\app.exe and "callto" the
    // result is "C:\P\app.exe" -callto:"%1". The quotes keep a path with blanks in one piece.
    command.Format("\"%s\" -%s:\"%%1\"", GetExecutablePath(true).GetString(), switchName);
    return command;
}

void SetAutostart(bool on)
{
    CUniqueRegKey run;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, run.Put()) !=
        ERROR_SUCCESS)
        return;
    const CString product = GetProductName(true);
    if (!on) {
        RegDeleteValueA(run.Get(), product);
        return;
    }
    const CString path = GetExecutablePath(true);
    if (path.IsEmpty())
        return;
    const CString current = RegReadString(HKEY_CURRENT_USER, kRunKey, product, "");
    // A quoted entry for this program has the quote at 0 and the path at 1. An empty value fails
    // the Find test first, so its character 0 is not read. If the program has moved, the path does
    // not match and the entry is rewritten below.
    if (current.Find(path) == 1 && current[0] == '"')
        return;
    SetDefault(run.Get(), product, "\"" + path + "\" -nosplash -minimized");
}

bool RegisterCalltoProtocol(bool on)
{
    return RegisterProtocol("callto", "URL:Talvane Protocol", "callto", on);
}

bool RegisterVoiptoProtocol(bool on)
{
    return RegisterProtocol("voipto", "URL:Talvane Protocol V2", "voipto", on);
}

bool IsCalltoProtocolRegistered()
{
    return IsProtocolRegistered("callto", "callto");
}

bool IsVoiptoProtocolRegistered()
{
    return IsProtocolRegistered("voipto", "voipto");
}

void SetFirewallForRegistration(IFirewall* firewall)
{
    g_firewall = firewall;
}

void AddFirewallException()
{
    CSystemFirewall system;
    IFirewall& firewall = g_firewall ? *g_firewall : system;
    if (!firewall.Open())
        return;
    const CString path = GetExecutablePath(true);
    // The order matters: Allow runs only when the program is not yet listed, and the firewall's
    // state is asked last. The program is thus added even while the firewall is off; only the
    // message is held back then.
    if (!firewall.IsAllowed(path) && !firewall.Allow(path, GetProductName(true)) && firewall.IsOn()) {
        ShowMessageBoxMemory(
            nullptr, "FireWall axceptionlist add failed",
            "Sorry, adjustment of the firewall failed, please verify your exceptionlist in the "
            "Windows firewall",
            "Firewall modification failed", MB_ICONERROR | kDoNotShowAgain);
    }
    // A separate step that runs whether or not the one above succeeded. It changes the setting
    // only if the firewall is on and blocks exceptions.
    if (firewall.IsOn() && !firewall.AreExceptionsAllowed() && !firewall.AllowExceptions()) {
        ShowMessageBoxMemory(nullptr, "",
                             "Sorry, adjustment of the firewall failed, please modify the settings manually",
                             "Firewall modification failed", MB_ICONERROR | kDoNotShowAgain);
    }
}
