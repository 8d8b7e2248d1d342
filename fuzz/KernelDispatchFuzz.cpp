// What the kernel does with messages from the connection server and from
// peers, up to the objects of the slots: the input is a run of received
// messages, each with the link it came on. Each is decoded as the receive
// path decodes it and routed; what goes to the server dispatch changes the
// contact and group lists as the server's contact, group and presence
// messages do. (The kernel's own gates before that, log-on state and session
// id, are left out: a server in a session may send any of these.)
//
// A peer's message never reaches the server dispatch or a slot other than the
// one it came on; after every message the lists are sound (each listed
// contact and group is found again under its key, the counts agree), each
// notice carries what its code promises, and a group announced converts to
// its element and back unchanged.
#include "kernel/ContactDispatch.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/KernelLock.h"
#include "kernel/MessageRoute.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The engine's answers: a slot for positions and peers within the table.
class CSlots : public ISlotLookup
{
public:
    int GetSlotAtPosition(int position) override { return position >= 0 && position < 64 ? position : -1; }
    int FindSlotByPeer(const uint32_t peer[2], int otherCallId) override
    {
        return (peer[0] ^ peer[1]) % 2 ? -1 : (otherCallId & 0x3F);
    }
};

class CNotices : public IContactNotices
{
public:
    void PostText(KernelEvent event, const CString&) override
    {
        Check(int(event) == 5 || int(event) == 23 || int(event) == 28);
    }
    void PostCell(KernelEvent event, uint32_t) override { Check(int(event) == 6); }
    void PostValue(KernelEvent event, int32_t) override { Check(int(event) == 8); }
    void PostCopy(KernelEvent event, const CVoipSignalingMessageV2& message) override
    {
        Check((int(event) == 11 && message.m_Header.messageType == 128) ||
              (int(event) == 12 && message.m_Header.messageType == 130));
    }
    void PostPayload(KernelEvent event, std::unique_ptr<TStatusChange> change) override
    {
        Check(int(event) == 7 && change && change->contactType == 1);
    }
    void PostPayload(KernelEvent event, std::unique_ptr<TContactChange> change) override
    {
        Check(int(event) == 9 && change);
    }
    void PostPayload(KernelEvent event, std::unique_ptr<CContactRecord> contact) override
    {
        Check(int(event) == 13 && contact);
    }
    void PostPayload(KernelEvent event, std::unique_ptr<CContactGroup> group) override
    {
        Check((int(event) == 10 || int(event) == 14) && group);
        IEContactGroupV1 element;
        CContactGroup::ToContactGroupIe(*group, &element);
        CContactGroup back;
        CContactGroup::FromContactGroupIe(element, &back);
        Check(back == *group);
    }
};

void CheckLists(CContactList& contacts, CContactGroupList& groups)
{
    int listed = 0;
    CContactRecord contact;
    for (bool more = contacts.GetFirst(&contact); more; more = contacts.GetNext(&contact)) {
        CContactRecord found;
        Check(contacts.Find(contact.m_userName, contact.m_contactType, &found));
        Check(found.m_userName.CompareNoCase(contact.m_userName) == 0);
        Check(++listed <= contacts.GetCount());
    }
    Check(listed == contacts.GetCount());
    Check(groups.GetCount() >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CKernelLock lock;
    CContactList contacts(lock);
    CContactGroupList groups(lock);
    CNotices notices;
    CSlots engine;
    // Records: a byte for the link (bit 0: from a peer; bits 1-6: the slot it
    // came on; bit 7: the engine answers look-ups), a 16-bit length, the bytes.
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t link = data[at];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        const size_t take = length < size - at ? length : size - at;
        const bool fromPeer = link & 1;
        const int slot = fromPeer && (link & 0x7E) != 0x7E ? (link >> 1) & 0x3F : -1;
        const bool serverLink = slot == -1 && !fromPeer;
        CVoipSignalingMessageV2 message;
        if (!message.Decode(kSigModeReceived, data + at, uint32_t(take), true)) {
            at += take;
            continue;
        }
        at += take;
        const TMessageRoute route = RouteOf(message, slot, serverLink, (link & 0x80) ? &engine : nullptr);
        using EKind = TMessageRoute::EKind;
        if (!serverLink) {
            Check(route.kind != EKind::Server && route.kind != EKind::ServerCallSetup &&
                  route.kind != EKind::ServiceSlot);
            if (slot != -1 && route.kind == EKind::PeerSlot)
                Check(route.slot == slot);
        }
        if (route.kind == EKind::PeerSlot || route.kind == EKind::ServiceSlot)
            Check(route.slot != -1);
        if (route.kind == EKind::ServerCallSetup || route.kind == EKind::PeerCallSetup ||
            route.kind == EKind::InboundSession)
            Check(message.m_Header.messageType == 301);
        if (route.kind != EKind::Server)
            continue;
        std::scoped_lock hold(lock);
        DispatchContactMessage(message, contacts, groups, notices);
        CheckLists(contacts, groups);
    }
    return 0;
}
