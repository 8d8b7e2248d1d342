// CKernel: the contact list, the contact groups and presence: the server's
// messages that change them, and the requests that ask the server to.
#include "kernel/Kernel.h"

#include "kernel/IP2PItf.h"
#include "kernel/KernelTexts.h"
#include "kernel/KernelElement.h"
#include "kernel/MessageTypes.h"
#include "kernel/NotifyPayload.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>
#include <mutex>

namespace {

constexpr int32_t kResultOk = 1;

// Failure texts of the string table.
enum : unsigned
{
    kTextContactError = 643,
    kTextContactNameInvalid = 644,
    kTextContactNameExists = 645,
    kTextGroupNameInvalid = 666,
    kTextGroupError = 667,
    kTextGroupDepth = 674,
    kTextGroupNotEmpty = 676,
};

int32_t ResultOf(const CVoipSignalingMessageV2& message)
{
    return message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : 0;
}

// The text of a failed contact change.
unsigned ContactFailureText(int32_t result)
{
    return result == 2 ? kTextContactNameExists : result == 8 ? kTextContactNameInvalid : kTextContactError;
}

} // namespace

void CKernel::COwnContactLists::RemoveAll()
{
    m_kernel.m_contactList.RemoveAll();
    m_kernel.m_groupList.RemoveAll();
}

template <class T> bool CKernel::PostPayloadNotify(KernelEvent code, std::unique_ptr<T> payload)
{
    std::scoped_lock lock(m_lock);
    return SendNotifyPayload(m_window, m_connectionEventMessage, WPARAM(code), std::move(payload));
}

void CKernel::PostFailureText(const CVoipSignalingMessageV2& message, unsigned textId)
{
    const CString resultText = message.m_ResultV1.text;
    const CString detail = resultText.IsEmpty() ? CString() : "(" + resultText + ")";
    const CString text = FormatTranslatedString(textId, ResultOf(message), detail);
    if (!text.IsEmpty())
        PostTextNotify(KernelEvent::ServerNotice, text);
}

// --- the server's messages ----------------------------------------------------------

bool CKernel::DispatchContactMessage(const CVoipSignalingMessageV2& message)
{
    std::scoped_lock lock(m_lock);
    const int32_t result = ResultOf(message);
    auto contactFromMessage = [&message](const IEUserInfoV2* info = nullptr) {
        auto contact = std::make_unique<CContactRecord>();
        CContactRecord::FromMessage(message, contact.get(), info);
        return contact;
    };
    auto groupFromElement = [](const IEContactGroupV1& element) {
        auto group = std::make_unique<CContactGroup>();
        CContactGroup::FromContactGroupIe(element, group.get());
        return group;
    };
    auto storeContact = [this](std::unique_ptr<CContactRecord> contact) {
        const CString name = contact->m_userName;
        if (m_contactList.AddOrReplace(contact.release()))
            PostTextNotify(KernelEvent::ContactAdded, name);
    };
    auto storeGroup = [this](std::unique_ptr<CContactGroup> group) {
        const uint32_t number = group->m_groupNumber;
        m_groupList.AddOrReplace(group.release());
        PostCellNotify(KernelEvent::GroupAdded, number);
    };
    // A server picture checksum that differs is taken and announced.
    auto takeChecksum = [&](CContactRecord& stored) {
        stored.m_hasServerPictureChecksum = true;
        if (stored.m_serverPictureChecksum == message.m_DisplayPictureChecksumV1)
            return;
        stored.m_serverPictureChecksum = message.m_DisplayPictureChecksumV1;
        PostTextNotify(KernelEvent::PictureChanged, stored.m_userName);
    };
    // 111 and 112: a contact the server changed, possibly renamed.
    auto applyChange = [&](bool forwarding, bool phoneNumbers) {
        auto change = std::make_unique<TContactChange>();
        change->newUserName = message.m_UserInfoV2.userName;
        change->oldUserName = message.m_UsernameV1;
        CContactRecord::FromMessage(message, &change->contact);
        if (forwarding)
            change->contact.SetForwardingActive(message.IsPresent(EIe::ForwardingActiveV1));
        if (message.IsPresent(EIe::ContactGroupNrV1))
            change->contact.m_groupNumber = message.m_ContactGroupNrV1;
        if (phoneNumbers && message.IsPresent(EIe::PhoneNrInfoV1))
            change->contact.SetPhoneNrInfo(&message.m_PhoneNrInfoV1);
        int type = message.m_UserInfoV2.contactType;
        m_contactList.ApplyUpdate(change->oldUserName, type, change->contact);
        PostPayloadNotify(KernelEvent::ContactRenamed, std::move(change));
    };

    switch (message.m_Header.messageType) {
    case kMsgContactAdded:
        if (result == kResultOk) {
            auto contact = contactFromMessage();
            if (message.IsPresent(EIe::ContactGroupNrV1))
                contact->m_groupNumber = message.m_ContactGroupNrV1;
            storeContact(std::move(contact));
        }
        return true;
    case kMsgContactDeleted:
        if (result == kResultOk) {
            auto contact = contactFromMessage();
            int type = contact->m_contactType;
            m_contactList.Remove(contact->m_userName, type);
            contact->m_contactType = type;
            PostPayloadNotify(KernelEvent::ContactRemoved, std::move(contact));
        }
        return true;
    case kMsgContactsAnnounced:
        if (message.IsPresent(EIe::UserInfoV2)) {
            auto contact = contactFromMessage();
            if (message.IsPresent(EIe::ApprovalTextV1))
                contact->SetApprovalText(message.m_ApprovalTextV1);
            contact->SetForwardingActive(message.IsPresent(EIe::ForwardingActiveV1));
            if (message.IsPresent(EIe::ContactGroupNrV1))
                contact->m_groupNumber = message.m_ContactGroupNrV1;
            if (message.IsPresent(EIe::PhoneNrInfoV1))
                contact->SetPhoneNrInfo(&message.m_PhoneNrInfoV1);
            storeContact(std::move(contact));
        } else if (message.IsListPresent(EIe::UserInfoV2)) {
            for (const IEUserInfoV2& info : message.m_UserInfoV2List)
                storeContact(contactFromMessage(&info));
        }
        return true;
    case kMsgPresence: {
        if (!message.IsPresent(EIe::UsernameV1) || !message.IsPresent(EIe::UserstatusV2))
            return true;
        CContactRecord* stored = m_contactList.GetStored(message.m_UsernameV1, 1);
        if (stored == nullptr)
            return true;
        auto change = std::make_unique<TStatusChange>();
        change->userName = message.m_UsernameV1;
        change->contactType = stored->m_contactType;
        change->oldStatus = stored->m_status;
        change->newStatus = message.m_UserstatusV2.status;
        change->silent = message.m_UserstatusV2.silent;
        stored->m_status = change->newStatus;
        stored->SetForwardingActive(message.IsPresent(EIe::ForwardingActiveV1));
        if (message.IsPresent(EIe::DisplayPictureChecksumV1))
            takeChecksum(*stored);
        PostPayloadNotify(KernelEvent::StatusChanged, std::move(change));
        return true;
    }
    case kMsgDisplayPicture:
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::DisplayPictureChecksumV1)) {
            if (CContactRecord* stored = m_contactList.GetStored(message.m_UsernameV1, 1))
                takeChecksum(*stored);
        }
        return true;
    case kMsgContactChanged:
        if (message.IsPresent(EIe::UserInfoV2))
            applyChange(true, false);
        return true;
    case kMsgContactModified:
        if (result == kResultOk)
            applyChange(false, true);
        else
            PostFailureText(message, ContactFailureText(result));
        return true;
    case kMsgOwnStatusSet:
        if (result == kResultOk)
            PostValueNotify(KernelEvent::OwnStatus, message.m_UserstatusV2.status);
        return true;
    case kMsgGroupAdded:
        if (result == kResultOk)
            storeGroup(groupFromElement(message.m_ContactGroupV1));
        return true;
    case kMsgGroupModified:
        if (result == kResultOk) {
            auto group = groupFromElement(message.m_ContactGroupV1);
            m_groupList.Update(group->m_groupNumber, *group);
            PostPayloadNotify(KernelEvent::GroupChanged, std::move(group));
        } else {
            PostFailureText(message, result == 35   ? kTextGroupNameInvalid
                                     : result == 37 ? kTextGroupDepth
                                                    : kTextGroupError);
        }
        return true;
    case kMsgGroupDeleted:
        if (result == kResultOk) {
            auto group = groupFromElement(message.m_ContactGroupV1);
            m_groupList.Remove(group->m_groupNumber);
            PostPayloadNotify(KernelEvent::GroupRemoved, std::move(group));
        } else if (result == 38) {
            PostFailureText(message, kTextGroupNotEmpty);
        }
        return true;
    case kMsgGroupsAnnounced:
        if (message.IsPresent(EIe::ContactGroupV1)) {
            storeGroup(groupFromElement(message.m_ContactGroupV1));
        } else if (message.IsListPresent(EIe::ContactGroupV1)) {
            for (const IEContactGroupV1& element : message.m_ContactGroupV1List)
                storeGroup(groupFromElement(element));
        }
        return true;
    case kMsgDisplayNameChanged:
        if (!message.IsPresent(EIe::ResultV1))
            return true;
        if (result != kResultOk) {
            PostFailureText(message, ContactFailureText(result));
            return true;
        }
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::DisplayNameV1) &&
            message.IsPresent(EIe::ContactTypeV1)) {
            if (CContactRecord* stored =
                    m_contactList.GetStored(message.m_UsernameV1, message.m_ContactTypeV1)) {
                stored->m_displayName = message.m_DisplayNameV1;
                PostMessageNotify(KernelEvent::DisplayNameChanged, &message);
            }
        }
        return true;
    case kMsgContactMoved:
        if (result != kResultOk) {
            PostFailureText(message, result == 8 ? kTextContactNameInvalid : kTextContactError);
            return true;
        }
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::ContactTypeV1)) {
            if (CContactRecord* stored =
                    m_contactList.GetStored(message.m_UsernameV1, message.m_ContactTypeV1)) {
                stored->m_groupNumber = message.m_ContactGroupNrV1;
                PostMessageNotify(KernelEvent::ContactMoved, &message);
            }
        }
        return true;
    default:
        return false;
    }
}

// --- requests ------------------------------------------------------------------------

bool CKernel::AddContact(HWND window, UINT windowMessage, uint16_t* transaction,
                         const CContactRecord& contact)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgAddContact;
    if (contact.m_contactType == 1) {
        message.m_UsernameV1 = contact.m_userName;
        message.SetPresent(EIe::UsernameV1);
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
    m_contactList.UpdateStatus(contact.m_userName, type, 2);
    SendElement(kMsgAuthorizeContact, EIe::UsernameV1, &CVoipSignalingMessageV2::m_UsernameV1,
                contact.m_userName);
}

bool CKernel::SendSearchRequest(HWND window, UINT windowMessage, uint16_t* transaction,
                                const IESearchInfoV2& search)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgSearch;
    message.m_SearchInfoV2 = search;
    message.SetPresent(EIe::SearchInfoV2);
    return SendRequest(window, windowMessage, transaction, message,
                       CKernelTransaction::kDefaultExtraTimeoutMs, -1);
}

bool CKernel::SendSearchRequest2(HWND window, UINT windowMessage, uint16_t* transaction,
                                 const IESearchInfoV3& search)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgSearch;
    message.m_SearchInfoV3 = search;
    message.SetPresent(EIe::SearchInfoV3);
    return SendRequest(window, windowMessage, transaction, message,
                       CKernelTransaction::kDefaultExtraTimeoutMs, -1);
}

void CKernel::BuildProfileMessage(CContactRecord& own, CVoipSignalingMessageV2& message)
{
    own.m_contactType = 1;
    message.m_Header.messageType = kMsgProfile;
    CContactRecord::ToMessage(own, &message);
    message.SetPresent(EIe::UserInfoV2);
    IEForwardInfoV1& forward = message.m_ForwardInfoV1;
    forward.forwarding = own.m_forwarding;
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
    own.m_forwardActive[0] = true;
    CVoipSignalingMessageV2 message;
    BuildProfileMessage(own, message);
    SendToServer(message);
}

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

void CKernel::SendMessage16(int32_t status)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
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
    message.m_ContactTypeV1 = contact.m_contactType == 1 ? 1 : 2;
    message.SetPresent(EIe::ContactTypeV1);
    message.m_ContactGroupNrV1 = contact.m_groupNumber;
    message.SetPresent(EIe::ContactGroupNrV1);
    SendToServer(message);
}

void CKernel::SendMessage133()
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgOnlineContacts;
    SendToServer(message);
}
