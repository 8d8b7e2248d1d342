/*
 * Declares the adapter through which the contacts pane reaches the kernel, with the most-used
 * contacts coming from a separate store. It holds two references and no other state, so what the
 * pane sees is whatever those objects hold at that moment.
 */
#pragma once
// The contacts pane's kernel side in the program: CKernel with its stores,
// and the most-used store handed over at start-up.
#include "panes/ContactsPaneHost.h"

class CKernel;
class CVoipSignalingMessageV2;

class CKernelContactsPane : public IContactsPaneKernel
{
public:
    // Neither object is copied or owned; both must live longer than this one.
    CKernelContactsPane(CKernel& kernel, CMostUsedContacts& mostUsed) : m_kernel(kernel), m_mostUsed(mostUsed)
    {
    }

    CContactList& GetContactList() override;
    CContactGroupList& GetContactGroupList() override;
    // Answered from the constructor's reference, not from the kernel as the other two lists are.
    CMostUsedContacts& GetMostUsedContacts() override { return m_mostUsed; }
    bool IsLoggedOn() override;
    void SendContactRequest10(const char* oldUserName, const CContactRecord& contact) override;
    void MoveContactToGroup(const CContactRecord& contact) override;
    void SendMessage25(const CContactGroup& group) override;
    void DeleteContactGroup(std::uint32_t number) override;
    bool AddContactGroup(HWND window, UINT message, uint16_t* transaction,
                         const CContactGroup& group) override;
    void DeleteContact(const char* userName, int32_t contactType) override;
    bool SendProductInfoRequest(HWND window, UINT message, uint16_t* transaction, int kind, int country,
                                const CString& callerId, const CString& destination, bool isContact,
                                int timeoutMs) override;
    bool CancelRequest(uint16_t transaction) override;
    CString GetExpandedGroups() override;
    bool SetExpandedGroups(const CString& text) override;
    void ReadRateAnswer(LPARAM answer, int* messageType, int* result, TRate* rate) override;
    void ReadAddGroupAnswer(LPARAM answer, int* result, int* groupId) override;
    // Ends the life of an answer: the two Read...Answer methods leave it alive, so each one
    // received needs this call.
    void DeleteAnswer(LPARAM answer) override;

    // The readers on a message itself.
    static void ReadRate(const CVoipSignalingMessageV2& message, int* messageType, int* result, TRate* rate);
    // Static and working on a reference, so they need no kernel and never free the message; the
    // LPARAM versions add the null handling.
    static void ReadAddGroup(const CVoipSignalingMessageV2& message, int* result, int* groupId);

private:
    CKernel& m_kernel;
    CMostUsedContacts& m_mostUsed;
};
