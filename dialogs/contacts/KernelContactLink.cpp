#include "dialogs/contacts/KernelContactLink.h"

#include "kernel/Kernel.h"

bool CKernelContactLink::IsLoggedOn()
{
    return m_kernel.IsLoggedOn();
}

bool CKernelContactLink::AddContact(HWND window, UINT message, uint16_t* transaction,
                                    const CContactRecord& contact)
{
    return m_kernel.AddContact(window, message, transaction, contact);
}

bool CKernelContactLink::SendSearchRequest(HWND window, UINT message, uint16_t* transaction,
                                           const IESearchInfoV2& search)
{
    return m_kernel.SendSearchRequest(window, message, transaction, search);
}

bool CKernelContactLink::IsRequestPending(uint16_t transaction)
{
    return m_kernel.IsRequestPending(transaction);
}

bool CKernelContactLink::CancelRequest(uint16_t transaction)
{
    return m_kernel.CancelRequest(transaction);
}

void CKernelContactLink::SendContactRequest10(const char* oldUserName, const CContactRecord& contact)
{
    m_kernel.SendContactRequest10(oldUserName, contact);
}

bool CKernelContactLink::FindContact(const char* userName, int32_t type, CContactRecord* contact)
{
    return m_kernel.GetContactList().Find(userName, type, contact);
}

bool CKernelContactLink::GetFirstContact(CContactRecord* contact)
{
    return m_kernel.GetContactList().GetFirst(contact);
}

bool CKernelContactLink::GetNextContact(CContactRecord* contact)
{
    return m_kernel.GetContactList().GetNext(contact);
}

CString CKernelContactLink::GetUserName()
{
    return m_kernel.GetUserName();
}
