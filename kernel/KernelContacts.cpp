// CKernel: the contact list, the contact groups and presence: the server's
// messages that change them, and the requests that ask the server to.
#include "kernel/Kernel.h"

#include "kernel/ConnectionPolicy.h"
#include "kernel/ContactDispatch.h"
#include "kernel/IP2PItf.h"
#include "kernel/KernelElement.h"
#include "kernel/MessageTypes.h"
#include "kernel/NotifyPayload.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>
#include <mutex>

// Keeps the kernel's copy of contacts and groups in step with the server and turns user actions
// into server messages. Incoming messages pass under the kernel lock to the free dispatch
// function, which gets both lists and a notice object whose calls come back here as window
// notifications. In the other direction, a request that carries data is dropped unless the kernel
// is logged on; otherwise it fills message fields, marks each as present and sends. Adding and
// searching go through SendRequest, which tracks the answer by transaction; the rest are sent
// without one. The lists are not edited when a request is sent, except that authorizing a contact
// updates its status at once.
void CKernel::COwnContactLists::RemoveAll()
{
    m_kernel.m_contactList.RemoveAll();
    m_kernel.m_groupList.RemoveAll();
}

// The lock covers reading the window and its message number together. Ownership of the payload
// moves into SendNotifyPayload, so the caller's pointer is empty afterwards. The template body is
// in this source file, so only code here can instantiate it; the typed PostPayload overloads below
// do so.
template <class T> bool CKernel::PostPayloadNotify(KernelEvent code, std::unique_ptr<T> payload)
{
    std::scoped_lock lock(m_lock);
    return SendNotifyPayload(m_window, m_connectionEventMessage, WPARAM(code), std::move(payload));
}

void CKernel::CContactNotices::PostText(KernelEvent code, const CString& text)
{
    m_kernel.PostTextNotify(code, text);
}

void CKernel::CContactNotices::PostCell(KernelEvent code, uint32_t value)
{
    m_kernel.PostCellNotify(code, value);
}

void CKernel::CContactNotices::PostValue(KernelEvent code, int32_t value)
{
    m_kernel.PostValueNotify(code, value);
}

void CKernel::CContactNotices::PostCopy(KernelEvent code, const CVoipSignalingMessageV2& message)
{
    m_kernel.PostMessageNotify(code, &message);
}

// Each payload type has its own overload, and the argument type picks the template instance. A new
// kind of payload needs another overload here.
void CKernel::CContactNotices::PostPayload(KernelEvent code, std::unique_ptr<TStatusChange> change)
{
    m_kernel.PostPayloadNotify(code, std::move(change));
}

void CKernel::CContactNotices::PostPayload(KernelEvent code, std::unique_ptr<TContactChange> change)
{
    m_kernel.PostPayloadNotify(code, std::move(change));
}

void CKernel::CContactNotices::PostPayload(KernelEvent code, std::unique_ptr<CContactRecord> contact)
{
    m_kernel.PostPayloadNotify(code, std::move(contact));
}

void CKernel::CContactNotices::PostPayload(KernelEvent code, std::unique_ptr<CContactGroup> group)
{
    m_kernel.PostPayloadNotify(code, std::move(group));
}

// --- the server's messages ----------------------------------------------------------

bool CKernel::DispatchContactMessage(const CVoipSignalingMessageV2& message)
{
    // The dispatcher in KernelDispatch calls this with the lock already held, so m_lock must allow
    // the same thread to take it again.
    std::scoped_lock lock(m_lock);
    // Answered: the next own-presence request goes at once, whatever it asks.
    if (message.m_Header.messageType == kMsgOwnStatusSet)
        m_presencePending = -1;
    // The leading :: selects the free function; the plain name would find this member instead. The
    // notices object is how that function reports changes to the window.
    return ::DispatchContactMessage(message, m_contactList, m_groupList, m_contactNotices);
}

// --- requests ------------------------------------------------------------------------

bool CKernel::AddContact(HWND window, UINT windowMessage, uint16_t* transaction,
                         const CContactRecord& contact)
{
    // A false return when not logged on means that nothing was sent and no request is pending.
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgAddContact;
    // The contact type decides how the contact is described: type 1 goes by user name with an
    // optional approval text, type 2 by the full user info.
    if (contact.m_contactType == 1) {
        message.m_UsernameV1 = contact.m_userName;
        message.SetPresent(EIe::UsernameV1);
        // An empty approval text leaves the element out altogether instead of sending it blank.
        if (!contact.m_approvalText.IsEmpty()) {
            message.m_ApprovalTextV1 = contact.m_approvalText;
            message.SetPresent(EIe::ApprovalTextV1);
        }
    } else if (contact.m_contactType == 2) {
        CContactRecord::ToMessage(contact, &message);
        message.SetPresent(EIe::UserInfoV2);
    }
    message.m_ContactGroupNrV1 = contact.m_groupNumber;
    message.SetPresent(EIe::ContactGroupNrV1);
    // The pending request numbers it (QueryIdV1).
    return SendRequest(window, windowMessage, transaction, message,
                       CKernelTransaction::kDefaultExtraTimeoutMs, 1);
}

// The message is built from the list's own record, not from the arguments, so a contact that is
// not in the list causes no traffic. The record stays in the list here; its removal is left to the
// handling of server messages.
void CKernel::DeleteContact(const char* userName, int32_t contactType)
{
    std::scoped_lock lock(m_lock);
    CContactRecord contact;
    if (m_state != eStateLoggedOn || !m_contactList.Find(userName, contactType, &contact))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgDeleteContact;
    message.m_UsernameV1 = contact.m_userName;
    message.SetPresent(EIe::UsernameV1);
    CContactRecord::ToUserInfo(contact, &message.m_UserInfoV2);
    message.SetPresent(EIe::UserInfoV2);
    SendToServer(message);
}

void CKernel::AuthorizeContact(const CContactRecord& contact)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    int type = contact.m_contactType;
    // The local status changes before the message goes out, without waiting for an answer.
    m_contactList.UpdateStatus(contact.m_userName, type, 2);
    SendElement(kMsgAuthorizeContact, EIe::UsernameV1, &CVoipSignalingMessageV2::m_UsernameV1,
                contact.m_userName);
}

template <class T>
bool CKernel::SendSearch(HWND window, UINT windowMessage, uint16_t* transaction, EIe element,
                         T CVoipSignalingMessageV2::*field, const T& search)
{
    // One body serves both search versions: the member pointer says which field to fill, and T
    // must match between field and search or the call does not compile. The compiler cannot check
    // that the element belongs to that field, so callers must pass a matching pair.
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgSearch;
    message.*field = search;
    message.SetPresent(element);
    return SendRequest(window, windowMessage, transaction, message,
                       CKernelTransaction::kDefaultExtraTimeoutMs, -1);
}

bool CKernel::SendSearchRequest(HWND window, UINT windowMessage, uint16_t* transaction,
                                const IESearchInfoV2& search)
{
    return SendSearch(window, windowMessage, transaction, EIe::SearchInfoV2,
                      &CVoipSignalingMessageV2::m_SearchInfoV2, search);
}

bool CKernel::SendSearchRequest2(HWND window, UINT windowMessage, uint16_t* transaction,
                                 const IESearchInfoV3& search)
{
    return SendSearch(window, windowMessage, transaction, EIe::SearchInfoV3,
                      &CVoipSignalingMessageV2::m_SearchInfoV3, search);
}

// Writes to the caller's record as well as to the message: the contact type is forced to 1 before
// ToMessage reads the record.
void CKernel::BuildProfileMessage(CContactRecord& own, CVoipSignalingMessageV2& message)
{
    own.m_contactType = 1;
    message.m_Header.messageType = kMsgProfile;
    CContactRecord::ToMessage(own, &message);
    message.SetPresent(EIe::UserInfoV2);
    IEForwardInfoV1& forward = message.m_ForwardInfoV1;
    forward.forwarding = own.m_forwarding;
    // Flag and number are copied under the same index, so slot i keeps its pair. Both arrays of
    // the element need at least kForwardNumbers entries.
    for (int i = 0; i < CContactRecord::kForwardNumbers; ++i) {
        forward.active[i] = own.m_forwardActive[i];
        forward.numbers[i] = own.m_forwardNumbers[i];
    }
    message.SetPresent(EIe::ForwardInfoV1);
}

void CKernel::UpdateProfile(CContactRecord& own)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    // Forwarding slot 0 is always sent as active. The change is made in the caller's record and
    // remains there after the call, but only when logged on.
    own.m_forwardActive[0] = true;
    CVoipSignalingMessageV2 message;
    BuildProfileMessage(own, message);
    SendToServer(message);
}

// The old name travels apart from the new data, which lets the server find a contact that is being
// renamed: for a change from "anna" to "berta", UsernameV1 holds "anna" and the contact record
// supplies "berta". A null old name is sent as an empty string.
void CKernel::SendContactRequest10(const char* oldUserName, const CContactRecord& contact)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgChangeContact;
    message.m_UsernameV1 = oldUserName != nullptr ? oldUserName : "";
    message.SetPresent(EIe::UsernameV1);
    CContactRecord::ToMessage(contact, &message);
    message.SetPresent(EIe::UserInfoV2);
    message.m_ContactGroupNrV1 = contact.m_groupNumber;
    message.SetPresent(EIe::ContactGroupNrV1);
    contact.GetPhoneNrInfo(&message.m_PhoneNrInfoV1);
    message.SetPresent(EIe::PhoneNrInfoV1);
    SendToServer(message);
}

// Own-presence requests are throttled. AskPresence gets the unanswered status, when it was asked
// and the current wait, and decides whether this one may go. A refused request changes no state
// and is not queued here.
void CKernel::SendMessage16(int32_t status)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    ConnectionPolicy::TPresenceAsk ask;
    ask.pending = m_presencePending;
    ask.askedAt = m_presenceAskedAt;
    ask.waitMs = m_presenceWaitMs;
    ask.now = Ticks();
    ask.status = status;
    const ConnectionPolicy::TPresenceDecision decision = ConnectionPolicy::AskPresence(ask);
    if (!decision.send)
        return;
    // Remembered until the server's kMsgOwnStatusSet sets the pending status back to -1. The time
    // stored is the one the decision was based on, not a second reading of the clock.
    m_presencePending = status;
    m_presenceAskedAt = ask.now;
    m_presenceWaitMs = decision.waitMs;
    SendElement(kMsgOwnStatus, EIe::UserstatusV2, &CVoipSignalingMessageV2::m_UserstatusV2,
                IEUserstatusV2{status, false});
}

bool CKernel::AddContactGroup(HWND window, UINT windowMessage, uint16_t* transaction,
                              const CContactGroup& group)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgAddGroup;
    CContactGroup::ToContactGroupIe(group, &message.m_ContactGroupV1);
    message.SetPresent(EIe::ContactGroupV1);
    return SendRequest(window, windowMessage, transaction, message,
                       CKernelTransaction::kDefaultExtraTimeoutMs, 1);
}

// Sends the changed group without a transaction, unlike AddContactGroup, so no window is told of
// an answer through a pending request.
void CKernel::SendMessage25(const CContactGroup& group)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgChangeGroup;
    CContactGroup::ToContactGroupIe(group, &message.m_ContactGroupV1);
    message.SetPresent(EIe::ContactGroupV1);
    SendToServer(message);
}

void CKernel::DeleteContactGroup(uint32_t number)
{
    std::scoped_lock lock(m_lock);
    CContactGroup group;
    // The number must be in the local list, since the whole group, not just its number, goes into
    // the message. An unknown number sends nothing.
    if (m_state != eStateLoggedOn || !m_groupList.Find(number, &group))
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgDeleteGroup;
    CContactGroup::ToContactGroupIe(group, &message.m_ContactGroupV1);
    message.SetPresent(EIe::ContactGroupV1);
    SendToServer(message);
}

void CKernel::MoveContactToGroup(const CContactRecord& contact)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgMoveContact;
    message.m_UsernameV1 = contact.m_userName;
    message.SetPresent(EIe::UsernameV1);
    // Only 1 and 2 are sent: type 1 stays 1 and any other value becomes 2, so a record with type 0
    // or 3 goes out as 2.
    message.m_ContactTypeV1 = contact.m_contactType == 1 ? 1 : 2;
    message.SetPresent(EIe::ContactTypeV1);
    message.m_ContactGroupNrV1 = contact.m_groupNumber;
    message.SetPresent(EIe::ContactGroupNrV1);
    SendToServer(message);
}

// The message type alone is the request; no element is filled or marked.
void CKernel::SendMessage133()
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgOnlineContacts;
    SendToServer(message);
}
