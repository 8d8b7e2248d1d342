#pragma once
// The contact dialogs' view of the real kernel: each request passed through
// as it stands, the contact list read under the kernel's own lock. GUI
// thread. Windows only.
#include "dialogs/contacts/ContactDlgServices.h"
#include "dialogs/contacts/SendContactsDlg.h"

class CKernel;
class IP2PSessionHost;

class CKernelContactLink : public IContactKernel
{
public:
    explicit CKernelContactLink(CKernel& kernel) : m_kernel(kernel) {}

    bool IsLoggedOn() override;
    bool AddContact(HWND window, UINT message, uint16_t* transaction, const CContactRecord& contact) override;
    bool SendSearchRequest(HWND window, UINT message, uint16_t* transaction,
                           const IESearchInfoV2& search) override;
    bool IsRequestPending(uint16_t transaction) override;
    bool CancelRequest(uint16_t transaction) override;
    void SendContactRequest10(const char* oldUserName, const CContactRecord& contact) override;
    bool FindContact(const char* userName, int32_t type, CContactRecord* contact) override;
    bool GetFirstContact(CContactRecord* contact) override;
    bool GetNextContact(CContactRecord* contact) override;
    CString GetUserName() override;

private:
    CKernel& m_kernel;
};

// The send-contacts dialog's sessions: CP2PSession of the contacts kind on
// the program's session host, messages and ends through the kernel.
class CKernelContactSessions : public IContactSessions
{
public:
    CKernelContactSessions(CKernel& kernel, IP2PSessionHost& host) : m_kernel(kernel), m_host(host) {}

    bool Start(HWND window, UINT message, const CString& recipient, int32_t* slot) override;
    bool Send(int32_t slot, const CContactRecord& contact) override;
    void End(int32_t slot, int32_t reason) override;
    void GetEndInfo(int32_t slot, int32_t& cause, int32_t& location) override;

private:
    CKernel& m_kernel;
    IP2PSessionHost& m_host;
};
