// The server's contact messages as the dispatch applies them to the lists,
// with the notices it gives.
#include "kernel/ContactDispatch.h"

#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each notice into one string, the code in decimal followed, where the override adds one, by
// its text or number. A single vector comparison then checks content, order and the absence of
// further notices.
struct RecordedNotices : IContactNotices
{
    std::vector<std::string> notes; // "code text"
    void PostText(KernelEvent code, const CString& text) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + text.GetString());
    }
    void PostCell(KernelEvent code, uint32_t value) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + std::to_string(value));
    }
    void PostValue(KernelEvent code, int32_t value) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + std::to_string(value));
    }
    void PostCopy(KernelEvent code, const CVoipSignalingMessageV2&) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)));
    }
    // The status change reads "name old>new", as in "7 CAROL 3>6". The payload arrives by value,
    // so it is freed when the call returns; only the string outlives it.
    void PostPayload(KernelEvent code, std::unique_ptr<TStatusChange> change) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + change->userName.GetString() + " " +
                        std::to_string(change->oldStatus) + ">" + std::to_string(change->newStatus));
    }
    void PostPayload(KernelEvent code, std::unique_ptr<TContactChange>) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)));
    }
    void PostPayload(KernelEvent code, std::unique_ptr<CContactRecord> contact) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + contact->m_userName.GetString());
    }
    void PostPayload(KernelEvent code, std::unique_ptr<CContactGroup>) override
    {
        notes.push_back(std::to_string(static_cast<int>(code)));
    }
};

// The status is fixed at 3, which is the old status the presence test expects in its notice.
IEUserInfoV2 User(const char* name, int type)
{
    IEUserInfoV2 info;
    info.userName = name;
    info.contactType = type;
    info.status = 3;
    return info;
}

class ContactMessagesTest : public ::testing::Test
{
protected:
    // The type is written here, over whatever the message had. A failed ASSERT in a helper leaves
    // only the helper, so the calling test runs on after it.
    void Dispatch(CVoipSignalingMessageV2& message, int type)
    {
        message.m_Header.messageType = type;
        ASSERT_TRUE(DispatchContactMessage(message, m_contacts, m_groups, m_notices));
    }

    // Must stay ahead of the two lists: members are built in this order and destroyed in reverse,
    // so the lock exists before the lists receive it and outlives them.
    CKernelLock m_lock;
    CContactList m_contacts{m_lock};
    CContactGroupList m_groups{m_lock};
    RecordedNotices m_notices;
};

// A contact announced without a type is not stored: under type 0 it could
// never be found, changed or removed again.
TEST_F(ContactMessagesTest, AnnouncedContactWithoutATypeIsNotStored)
{
    CVoipSignalingMessageV2 announced;
    // The rejected bob must not stop the loop over the entries: carol after him is still stored,
    // and hers is the only notice.
    announced.AddUserInfo(User("bob", 0));
    announced.AddUserInfo(User("carol", 1));
    Dispatch(announced, kMsgContactsAnnounced);
    EXPECT_EQ(m_contacts.GetCount(), 1);
    EXPECT_EQ(m_notices.notes, std::vector<std::string>{"5 carol"});
    CContactRecord contact;
    for (bool more = m_contacts.GetFirst(&contact); more; more = m_contacts.GetNext(&contact))
        EXPECT_TRUE(m_contacts.Find(contact.m_userName, contact.m_contactType, nullptr));
}

TEST_F(ContactMessagesTest, PresenceOfAStoredUserAndOfNobody)
{
    CVoipSignalingMessageV2 announced;
    announced.AddUserInfo(User("carol", 1));
    Dispatch(announced, kMsgContactsAnnounced);
    // The stored name is "carol", so the first round needs a lookup that ignores case, and the
    // notice keeps the message's spelling. The unknown name leaves no notice, yet the dispatch
    // still counts the message as handled.
    for (const char* name : {"CAROL", "nobody"}) {
        CVoipSignalingMessageV2 presence;
        presence.m_UsernameV1 = name;
        presence.SetPresent(EIe::UsernameV1);
        presence.m_UserstatusV2 = IEUserstatusV2{6, false};
        presence.SetPresent(EIe::UserstatusV2);
        Dispatch(presence, kMsgPresence);
    }
    EXPECT_EQ(m_notices.notes, (std::vector<std::string>{"5 carol", "7 CAROL 3>6"}));
    int status = 0, type = 1;
    EXPECT_TRUE(m_contacts.GetStatus("carol", type, status));
    EXPECT_EQ(status, 6);
}

TEST_F(ContactMessagesTest, OtherMessagesAreNotTheDispatchs)
{
    CVoipSignalingMessageV2 answer;
    // Set directly because the Dispatch helper asserts that the message was taken, and here the
    // result must be false.
    answer.m_Header.messageType = kMsgHeartbeatAnswer;
    EXPECT_FALSE(DispatchContactMessage(answer, m_contacts, m_groups, m_notices));
    EXPECT_TRUE(m_notices.notes.empty());
}

} // namespace
