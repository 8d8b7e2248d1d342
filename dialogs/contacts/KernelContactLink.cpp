/*
 * Connects the contact dialogs to the kernel through two thin adapters. CKernelContactLink hands
 * requests straight on and holds nothing but its kernel reference. CKernelContactSessions creates
 * a session for a recipient and afterwards knows it only by its slot: Start yields the slot, and
 * Send, End and GetEndInfo pass it to the kernel.
 */
#include "dialogs/contacts/KernelContactLink.h"

#include "kernel/Kernel.h"
#include "p2p/P2PSession.h"
#include "signalling/VoipSignalingMessageV2.h"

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

// No cursor is kept in this class; going on from GetFirstContact rests wholly on the kernel's
// contact list.
bool CKernelContactLink::GetNextContact(CContactRecord* contact)
{
    return m_kernel.GetContactList().GetNext(contact);
}

CString CKernelContactLink::GetUserName()
{
    return m_kernel.GetUserName();
}

bool CKernelContactSessions::Start(HWND window, UINT message, const CString& recipient, int32_t* slot)
{
    // After a successful start the pointer is dropped here and the caller has only the slot. On
    // failure the slot becomes -1, whatever the session wrote there, so slot must not be null.
    auto* session = new CP2PSession(m_host, window, message);
    if (!session->Start(CP2PSession::kTypeContacts, recipient, "", slot, 0)) {
        // a session that did not start stays its creator's
        delete session;
        *slot = -1;
        return false;
    }
    return true;
}

bool CKernelContactSessions::Send(int32_t slot, const CContactRecord& contact)
{
    CVoipSignalingMessageV2 message;
    // The record fills the message first, then UserInfoV2 is marked present; the result is the
    // kernel's own.
    CContactRecord::ToMessage(contact, &message);
    message.SetPresent(EIe::UserInfoV2);
    return m_kernel.SendP2PSessionMessage(slot, message);
}

void CKernelContactSessions::End(int32_t slot, int32_t reason)
{
    m_kernel.EndP2PSession(slot, reason);
}

void CKernelContactSessions::GetEndInfo(int32_t slot, int32_t& cause, int32_t& location)
{
    m_kernel.GetP2PSessionEndReason(slot, cause, location);
}
