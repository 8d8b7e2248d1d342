#pragma once
// Puts the program on the Windows Firewall's exception list through the
// firewall manager's COM interfaces. The caller has initialised COM on its
// thread. Without a firewall (Init failed) the queries answer so that the
// caller skips all firewall work.
#include "framework/String.h"

struct INetFwProfile;

class CFirewallControl
{
public:
    CFirewallControl() = default;
    CFirewallControl(const CFirewallControl&) = delete;
    CFirewallControl& operator=(const CFirewallControl&) = delete;
    ~CFirewallControl() { Close(); }

    bool Init(CString& errorText);
    bool IsFirewallOn();
    bool AreExceptionsAllowed();
    bool AllowExceptions();
    bool IsApplicationAuthorized(const char* programPath);
    // Replaces an existing entry of the same path.
    bool AddApplication(const char* programPath, const char* displayName);
    void Close();

private:
    INetFwProfile* m_profile = nullptr;
    bool m_initialised = false;
};
