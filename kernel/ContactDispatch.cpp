/*
 * Each server message is reduced to a result code and, where it carries one, a contact or group
 * record built from its elements. The record then changes the list, and a notice follows, so the
 * receiver hears of a change after the list holds it. New records pass to the list by ownership;
 * other records and change descriptions end up owned by the notice. Refusals leave the lists
 * alone, and for some message types post a failure text instead. The returned bool only tells
 * whether the type is handled here, not whether anything changed.
 */
#include "kernel/ContactDispatch.h"

#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/KernelTexts.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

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

// A message without a result counts as 0, which differs from kResultOk, so the branches that
// require success treat it as refused.
int32_t ResultOf(const CVoipSignalingMessageV2& message)
{
    return message.IsPresent(EIe::ResultV1) ? message.m_ResultV1.code : 0;
}

// The text of a failed contact change.
unsigned ContactFailureText(int32_t result)
{
    // Every other code, the 0 of a missing result included, gets the general text.
    return result == 2 ? kTextContactNameExists : result == 8 ? kTextContactNameInvalid : kTextContactError;
}

// A request's failure text (code 23), its "%d %s" filled when the text has one.
void PostFailureText(IContactNotices& notices, const CVoipSignalingMessageV2& message, unsigned textId)
{
    const CString resultText = message.m_ResultV1.text;
    // The brackets are added only around a non-empty text, so a bare code does not end in "()".
    const CString detail = resultText.IsEmpty() ? CString() : "(" + resultText + ")";
    const CString text = FormatTranslatedString(textId, ResultOf(message), detail);
    if (!text.IsEmpty())
        notices.PostText(KernelEvent::ServerNotice, text);
}

} // namespace

bool DispatchContactMessage(const CVoipSignalingMessageV2& message, CContactList& contacts,
                            CContactGroupList& groups, IContactNotices& notices)
{
    const int32_t result = ResultOf(message);
    // A null info is for a message that describes one contact; for a list, the caller passes the
    // entry to build from.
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
    auto storeContact = [&](std::unique_ptr<CContactRecord> contact) {
        // The name is copied first because release() empties the pointer and hands the record to
        // the list. The notice depends on AddOrReplace returning true.
        const CString name = contact->m_userName;
        if (contacts.AddOrReplace(contact.release()))
            notices.PostText(KernelEvent::ContactAdded, name);
    };
    auto storeGroup = [&](std::unique_ptr<CContactGroup> group) {
        // Read before release() leaves the pointer null. Unlike a contact, a group is announced
        // whatever the list did with it.
        const uint32_t number = group->m_groupNumber;
        groups.AddOrReplace(group.release());
        notices.PostCell(KernelEvent::GroupAdded, number);
    };
    // A server picture checksum that differs is taken and announced.
    auto takeChecksum = [&](CContactRecord& stored) {
        // Set before the comparison, so that a stored value which happens to equal the new one is
        // still marked as coming from the server.
        stored.m_hasServerPictureChecksum = true;
        if (stored.m_serverPictureChecksum == message.m_DisplayPictureChecksumV1)
            return;
        // Stored before the notice, so the same checksum arriving again with a later presence
        // message announces nothing.
        stored.m_serverPictureChecksum = message.m_DisplayPictureChecksumV1;
        notices.PostText(KernelEvent::PictureChanged, stored.m_userName);
    };
    // 111 and 112: a contact the server changed, possibly renamed.
    auto applyChange = [&](bool forwarding, bool phoneNumbers) {
        // Both names are kept because the list is searched by the old one while the record carries
        // the new. The optional elements are filled in before ApplyUpdate, so the list and the
        // notice work from the same data.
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
        contacts.ApplyUpdate(change->oldUserName, type, change->contact);
        // The move comes last: ApplyUpdate still reads the name and the record through this
        // pointer.
        notices.PostPayload(KernelEvent::ContactRenamed, std::move(change));
    };

    switch (message.m_Header.messageType) {
    case kMsgContactAdded:
        if (result == kResultOk) {
            auto contact = contactFromMessage();
            // Without the element the group number stays as FromMessage set it.
            if (message.IsPresent(EIe::ContactGroupNrV1))
                contact->m_groupNumber = message.m_ContactGroupNrV1;
            storeContact(std::move(contact));
        }
        return true;
    case kMsgContactDeleted:
        if (result == kResultOk) {
            auto contact = contactFromMessage();
            // The type goes through a local variable and is written back after Remove, so the
            // notice carries whatever value Remove left there.
            int type = contact->m_contactType;
            contacts.Remove(contact->m_userName, type);
            contact->m_contactType = type;
            notices.PostPayload(KernelEvent::ContactRemoved, std::move(contact));
        }
        return true;
    case kMsgContactsAnnounced:
        if (message.IsPresent(EIe::UserInfoV2)) {
            auto contact = contactFromMessage();
            if (message.IsPresent(EIe::ApprovalTextV1))
                contact->SetApprovalText(message.m_ApprovalTextV1);
            // The element's presence is itself the flag: a message without it switches forwarding
            // off.
            contact->SetForwardingActive(message.IsPresent(EIe::ForwardingActiveV1));
            if (message.IsPresent(EIe::ContactGroupNrV1))
                contact->m_groupNumber = message.m_ContactGroupNrV1;
            if (message.IsPresent(EIe::PhoneNrInfoV1))
                contact->SetPhoneNrInfo(&message.m_PhoneNrInfoV1);
            storeContact(std::move(contact));
        } else if (message.IsListPresent(EIe::UserInfoV2)) {
            // Entries of a list are stored just as FromMessage builds them; the approval,
            // forwarding, group and phone elements are applied only in the single form above.
            for (const IEUserInfoV2& info : message.m_UserInfoV2List)
                storeContact(contactFromMessage(&info));
        }
        return true;
    case kMsgPresence: {
        if (!message.IsPresent(EIe::UsernameV1) || !message.IsPresent(EIe::UserstatusV2))
            return true;
        // Presence for a contact that is not stored is dropped; it never creates one.
        CContactRecord* stored = contacts.GetStored(message.m_UsernameV1, 1);
        if (stored == nullptr)
            return true;
        auto change = std::make_unique<TStatusChange>();
        change->userName = message.m_UsernameV1;
        change->contactType = stored->m_contactType;
        // Must be copied before the stored status is overwritten below, or old and new would be
        // equal in the notice.
        change->oldStatus = stored->m_status;
        change->newStatus = message.m_UserstatusV2.status;
        change->silent = message.m_UserstatusV2.silent;
        stored->m_status = change->newStatus;
        stored->SetForwardingActive(message.IsPresent(EIe::ForwardingActiveV1));
        // A changed picture is thus announced before the status change of the same message.
        if (message.IsPresent(EIe::DisplayPictureChecksumV1))
            takeChecksum(*stored);
        notices.PostPayload(KernelEvent::StatusChanged, std::move(change));
        return true;
    }
    case kMsgDisplayPicture:
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::DisplayPictureChecksumV1)) {
            if (CContactRecord* stored = contacts.GetStored(message.m_UsernameV1, 1))
                takeChecksum(*stored);
        }
        return true;
    case kMsgContactChanged:
        // Forwarding follows the message here, while phone numbers in it are not taken over.
        if (message.IsPresent(EIe::UserInfoV2))
            applyChange(true, false);
        return true;
    case kMsgContactModified:
        // The reverse of the case above: phone numbers are taken, and a missing forwarding element
        // does not switch forwarding off.
        if (result == kResultOk)
            applyChange(false, true);
        else
            PostFailureText(notices, message, ContactFailureText(result));
        return true;
    case kMsgOwnStatusSet:
        if (result == kResultOk)
            notices.PostValue(KernelEvent::OwnStatus, message.m_UserstatusV2.status);
        return true;
    case kMsgGroupAdded:
        if (result == kResultOk)
            storeGroup(groupFromElement(message.m_ContactGroupV1));
        return true;
    case kMsgGroupModified:
        if (result == kResultOk) {
            auto group = groupFromElement(message.m_ContactGroupV1);
            // Update gets the group by reference, so it is still owned here and can move into the
            // notice afterwards.
            groups.Update(group->m_groupNumber, *group);
            notices.PostPayload(KernelEvent::GroupChanged, std::move(group));
        } else {
            PostFailureText(notices, message,
                            result == 35   ? kTextGroupNameInvalid
                            : result == 37 ? kTextGroupDepth
                                           : kTextGroupError);
        }
        return true;
    case kMsgGroupDeleted:
        if (result == kResultOk) {
            auto group = groupFromElement(message.m_ContactGroupV1);
            groups.Remove(group->m_groupNumber);
            // The group travels in the notice because the list no longer has it to look up.
            notices.PostPayload(KernelEvent::GroupRemoved, std::move(group));
        } else if (result == 38) {
            // Only result 38 posts a text; other refusals of a deletion pass silently.
            PostFailureText(notices, message, kTextGroupNotEmpty);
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
        // Tested first because ResultOf would turn a missing result into 0 and a failure text
        // would be posted.
        if (!message.IsPresent(EIe::ResultV1))
            return true;
        if (result != kResultOk) {
            PostFailureText(notices, message, ContactFailureText(result));
            return true;
        }
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::DisplayNameV1) &&
            message.IsPresent(EIe::ContactTypeV1)) {
            // The message is forwarded only if the contact was found and changed, so the interface
            // never hears of a rename the list does not hold.
            if (CContactRecord* stored = contacts.GetStored(message.m_UsernameV1, message.m_ContactTypeV1)) {
                stored->m_displayName = message.m_DisplayNameV1;
                notices.PostCopy(KernelEvent::DisplayNameChanged, message);
            }
        }
        return true;
    case kMsgContactMoved:
        // With no separate presence test here, a missing result is 0 and posts the general contact
        // error.
        if (result != kResultOk) {
            PostFailureText(notices, message, result == 8 ? kTextContactNameInvalid : kTextContactError);
            return true;
        }
        if (message.IsPresent(EIe::UsernameV1) && message.IsPresent(EIe::ContactTypeV1)) {
            if (CContactRecord* stored = contacts.GetStored(message.m_UsernameV1, message.m_ContactTypeV1)) {
                stored->m_groupNumber = message.m_ContactGroupNrV1;
                notices.PostCopy(KernelEvent::ContactMoved, message);
            }
        }
        return true;
    default:
        // Only a type without a case above gives false, with both lists untouched and no notice
        // posted.
        return false;
    }
}
