#pragma once
// The program's places in Windows: the per-user Run list (start with
// Windows), the "callto" URL protocol (links start a call through the
// program) and the firewall's allowed programs. Windows only.
#include "framework/String.h"

// Writes or removes the Run value named after the product. A value that
// already starts this executable stays, whatever switches follow.
void SetAutostart(bool on);
// Registers or removes "callto" (and "voipto") under HKEY_CLASSES_ROOT;
// false at the first step that fails (what was written stays).
bool RegisterCalltoProtocol(bool on);
bool RegisterVoiptoProtocol(bool on);
// True when the protocol's command is exactly this program's. Reads only.
bool IsCalltoProtocolRegistered();
bool IsVoiptoProtocolRegistered();
// The command the shell runs for a link: the quoted path, then the switch
// with the link quoted ("%1").
CString ProtocolCommand(const char* switchName);

// The firewall as the registration uses it (the system's through COM, or a
// test's double).
class IFirewall
{
public:
    virtual ~IFirewall() = default;
    virtual bool Open() = 0; // false: no firewall, nothing to do
    virtual bool IsOn() = 0;
    virtual bool AreExceptionsAllowed() = 0;
    virtual bool AllowExceptions() = 0;
    virtual bool IsAllowed(const char* programPath) = 0;
    virtual bool Allow(const char* programPath, const char* name) = 0;
};
// The system's firewall unless a double is given; null restores it.
void SetFirewallForRegistration(IFirewall* firewall);
// Makes this program an allowed program; what fails while the firewall is on
// is told to the user (each message can be silenced by its remembered answer).
void AddFirewallException();
