#pragma once
// The contact dialogs' view of the real kernel: each request passed through
// as it stands, the contact list read under the kernel's own lock. GUI
// thread. Windows only.
#include "dialogs/contacts/ContactDlgServices.h"

class CKernel;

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
