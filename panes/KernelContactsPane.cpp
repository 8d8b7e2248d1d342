/*
 * Links the contacts pane to the kernel: its lists, settings and requests are reached by plain
 * forwarding, and the answers to its requests are unpacked into simple values. An answer travels
 * as an LPARAM holding a message pointer. The read methods only look at it, and DeleteAnswer must
 * then be called once to free it. That differs from CKernelCallSessions, where reading an answer
 * also deletes it.
 */
#include "panes/KernelContactsPane.h"

#include "kernel/Kernel.h"
#include "panes/ContactsPaneRules.h"
#include "signalling/VoipSignalingMessageV2.h"

CContactList& CKernelContactsPane::GetContactList()
{
    return m_kernel.GetContactList();
}

CContactGroupList& CKernelContactsPane::GetContactGroupList()
{
    return m_kernel.GetContactGroupList();
}

bool CKernelContactsPane::IsLoggedOn()
{
    return m_kernel.IsLoggedOn();
}

void CKernelContactsPane::SendContactRequest10(const char* oldUserName, const CContactRecord& contact)
{
    m_kernel.SendContactRequest10(oldUserName, contact);
}

void CKernelContactsPane::MoveContactToGroup(const CContactRecord& contact)
{
    m_kernel.MoveContactToGroup(contact);
}

void CKernelContactsPane::SendMessage25(const CContactGroup& group)
{
    m_kernel.SendMessage25(group);
}

void CKernelContactsPane::DeleteContactGroup(std::uint32_t number)
{
    m_kernel.DeleteContactGroup(number);
}

bool CKernelContactsPane::AddContactGroup(HWND window, UINT message, uint16_t* transaction,
                                          const CContactGroup& group)
{
    return m_kernel.AddContactGroup(window, message, transaction, group);
}

void CKernelContactsPane::DeleteContact(const char* userName, int32_t contactType)
{
    m_kernel.DeleteContact(userName, contactType);
}

// The caller chooses both kind and timeout, unlike CKernelCallSessions::SendChargeRequest, which
// fixes them. The number put in transaction is the one CancelRequest takes.
bool CKernelContactsPane::SendProductInfoRequest(HWND window, UINT message, uint16_t* transaction, int kind,
                                                 int country, const CString& callerId,
                                                 const CString& destination, bool isContact, int timeoutMs)
{
    // the kinds are the request's session types: 1 a call, 4 phone-to-phone;
    // the user's country goes as the source's tag, as with the calls
    return m_kernel.SendChargeInfoRequest(window, message, transaction, kind, country, callerId, destination,
                                          isContact, timeoutMs);
}

bool CKernelContactsPane::CancelRequest(uint16_t transaction)
{
    return m_kernel.CancelRequest(transaction);
}

CString CKernelContactsPane::GetExpandedGroups()
{
    return m_kernel.GetUserSettings().GetExpandedGroups();
}

bool CKernelContactsPane::SetExpandedGroups(const CString& text)
{
    return m_kernel.GetUserSettings().SetExpandedGroups(text);
}

// All outputs are overwritten, and rate starts from its defaults, so a message with no price
// element leaves hasRate false and nothing stays from an earlier answer.
void CKernelContactsPane::ReadRate(const CVoipSignalingMessageV2& message, int* messageType, int* result,
                                   TRate* rate)
{
    *messageType = message.m_Header.messageType;
    *result = message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : 0;
    *rate = TRate{};
    // amounts below zero are no price: they read as none
    auto amount = [](std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0u; };
    // A message that carries both price elements is read by this one alone; the two-sided one is
    // looked at only when it is absent.
    if (message.IsPresent(EIe::ChargeInfoV2)) {
        rate->hasRate = true;
        rate->fee = amount(message.m_ChargeInfoV2.connectionFee);
        rate->price = amount(message.m_ChargeInfoV2.ratePerMinute);
    } else if (message.IsPresent(EIe::ClickToCallChargeInfoV1)) {
        const IEClickToCallChargeInfoV1& two = message.m_ClickToCallChargeInfoV1;
        rate->hasRate = true;
        // One price for both sides together. Each side is limited before adding: 50 and 30 give
        // 80, while -1 and 30 give 30 and not 29.
        rate->fee = amount(two.aConnectionFee) + amount(two.bConnectionFee);
        rate->price = amount(two.aRatePerMinute) + amount(two.bRatePerMinute);
    }
    // why normal rates apply: the pane names free days over (1) and fair use exceeded (2)
    if (message.IsPresent(EIe::ExtendedChargeInfoV1))
        rate->notice = static_cast<int>(message.m_ExtendedChargeInfoV1);
}

// The group's number is the low 16 bits of the acknowledgement: 0x00020005 gives 5. Without one it
// is -1, which no masked value can equal.
void CKernelContactsPane::ReadAddGroup(const CVoipSignalingMessageV2& message, int* result, int* groupId)
{
    *result = message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : 0;
    *groupId = message.IsPresent(EIe::GroupAcknowledgeV1)
                   ? static_cast<int>(message.m_GroupAcknowledgeV1 & 0xFFFF)
                   : -1;
}

// The outputs get their defaults before the null test, so a null answer reads as type 0, result 0
// and no rate. The message stays the caller's.
void CKernelContactsPane::ReadRateAnswer(LPARAM answer, int* messageType, int* result, TRate* rate)
{
    *messageType = 0;
    *result = 0;
    *rate = TRate{};
    if (answer)
        ReadRate(*reinterpret_cast<const CVoipSignalingMessageV2*>(answer), messageType, result, rate);
}

// For a null answer result is 0, so it is the groupId of -1 that shows no group was acknowledged.
void CKernelContactsPane::ReadAddGroupAnswer(LPARAM answer, int* result, int* groupId)
{
    *result = 0;
    *groupId = -1;
    if (answer)
        ReadAddGroup(*reinterpret_cast<const CVoipSignalingMessageV2*>(answer), result, groupId);
}

// Must come after the last read of the same answer and only once. A null answer is fine, as
// deleting null does nothing.
void CKernelContactsPane::DeleteAnswer(LPARAM answer)
{
    delete reinterpret_cast<CVoipSignalingMessageV2*>(answer);
}
