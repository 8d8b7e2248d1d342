#pragma once
// The connection server's contact, group and presence messages as the kernel
// applies them: the contact and group lists change, and the user interface
// hears of it through the notices (which the kernel posts to the main window
// as the connection-event message, code in wParam, the payload in lParam for
// the receiver to delete).
//
// The caller holds the kernel lock throughout. Portable.
#include <cstdint>
#include <memory>

#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEvents.h"

class CContactGroup;
class CContactGroupList;
class CContactList;
class CVoipSignalingMessageV2;

// The payloads of the notifications 7 (a contact's presence changed) and 9 (a
// contact changed).
struct TStatusChange
{
    CString userName;
    int32_t contactType = 0;
    int32_t oldStatus = 0;
    int32_t newStatus = 0;
    bool silent = false;
};
struct TContactChange
{
    CString newUserName;
    CString oldUserName;
    CContactRecord contact;
};

// What the dispatch tells the user interface, by notification code.
class IContactNotices
{
public:
    virtual void PostText(KernelEvent code, const CString& text) = 0;
    virtual void PostCell(KernelEvent code, uint32_t value) = 0;
    virtual void PostValue(KernelEvent code, int32_t value) = 0;
    // A copy of the message.
    virtual void PostCopy(KernelEvent code, const CVoipSignalingMessageV2& message) = 0;
    virtual void PostPayload(KernelEvent code, std::unique_ptr<TStatusChange> change) = 0;
    virtual void PostPayload(KernelEvent code, std::unique_ptr<TContactChange> change) = 0;
    virtual void PostPayload(KernelEvent code, std::unique_ptr<CContactRecord> contact) = 0;
    virtual void PostPayload(KernelEvent code, std::unique_ptr<CContactGroup> group) = 0;

protected:
    ~IContactNotices() = default;
};

// Applies a contact, group or presence message; false (nothing done) for a
// message of another type.
bool DispatchContactMessage(const CVoipSignalingMessageV2& message, CContactList& contacts,
                            CContactGroupList& groups, IContactNotices& notices);
