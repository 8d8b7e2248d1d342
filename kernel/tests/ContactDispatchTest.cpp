// What the kernel does with the server's contact, group and presence messages:
// the contact list and group list afterwards, and what the main window hears.
#include "kernel/tests/KernelFixture.h"

#include "signalling/VoipSignalingMessageV2.h"

using namespace kernel_test;

namespace {

// Every test starts logged on with an empty window record. It then feeds server messages through
// FromServer and compares the two lists and the notifications with what it expects.
class ContactDispatch : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ToLoggedOn();
        // This comes last because logging on may notify the window too, and those records would
        // upset the exact code lists the tests compare.
        ClearRecords();
    }

    CContactList& Contacts() { return kernel->GetContactList(); }
    CContactGroupList& Groups() { return kernel->GetContactGroupList(); }

    static void SetUser(IEUserInfoV2& info, const char* name, int32_t type, int32_t status = 3)
    {
        info.contactType = type;
        info.userName = name;
        info.displayName = CString(name) + " display";
        info.status = status;
    }
    // A field's value and its presence mark are set separately. Leaving out the mark is how these
    // tests send a message without that field.
    CVoipSignalingMessageV2 WithUser(int32_t type, int32_t result, const char* name, int32_t contactType = 1)
    {
        CVoipSignalingMessageV2 message = ServerMessage(type, result);
        SetUser(message.m_UserInfoV2, name, contactType);
        message.SetPresent(EIe::UserInfoV2);
        return message;
    }
    // Puts a contact straight into the list, bypassing the message path, so the window hears
    // nothing of it. The record is handed over to the list and must not be deleted here.
    void Store(const char* name, int32_t type, int32_t status = 3)
    {
        auto* contact = new CContactRecord;
        contact->m_userName = name;
        contact->m_contactType = type;
        contact->m_status = status;
        Contacts().AddOrReplace(contact);
    }
    void StoreGroup(uint32_t number, const char* name)
    {
        auto* group = new CContactGroup;
        group->m_groupNumber = number;
        group->m_name = name;
        Groups().AddOrReplace(group);
    }
    // Reads the records without removing them, unlike window->Take(), which also empties the
    // window for the next check.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const NotifyWindow::Record& record : window->Records())
            texts.push_back(record.text);
        return texts;
    }
};

} // namespace

TEST_F(ContactDispatch, ContactsAddedAndDeleted)
{
    CVoipSignalingMessageV2 added = WithUser(105, 1, "bob");
    // The number needs more than 32 bits. Cut to 32 bits it would become 1, which is also the
    // group of a contact sent without one, so a truncation would go unnoticed with a smaller
    // value.
    added.m_ContactGroupNrV1 = 0x400000001ull;
    added.SetPresent(EIe::ContactGroupNrV1);
    FromServer(added);
    CContactRecord bob;
    ASSERT_TRUE(Contacts().Find("bob", 1, &bob));
    EXPECT_EQ(bob.m_groupNumber, 0x400000001ull);
    EXPECT_EQ(window->Codes(), (std::vector<int>{5}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"bob"}));

    // Drops bob's notification, so that the empty code list below speaks for carl alone.
    window->Take();
    // Result 1 is success; 3 stands for a failed request here, so neither the list nor the window
    // may change.
    FromServer(WithUser(105, 3, "carl"));
    EXPECT_FALSE(Contacts().Find("carl", 0, nullptr));
    EXPECT_TRUE(window->Codes().empty()) << "a failed add says nothing";

    // Deleted with type 0: the stored type comes back in the payload.
    Store("phone", 2);
    FromServer(WithUser(106, 1, "phone", 0));
    EXPECT_FALSE(Contacts().Find("phone", 0, nullptr));
    const auto records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 13u);
    EXPECT_EQ(records[0].text, "phone");
    EXPECT_EQ(records[0].contactType, 2);
    EXPECT_EQ(window->PayloadsDeleted(), 3) << "every payload reached the window and was deleted";
}

TEST_F(ContactDispatch, ContactsAnnounced)
{
    CVoipSignalingMessageV2 one = WithUser(107, 0, "dora");
    one.m_ApprovalTextV1 = "add me";
    one.SetPresent(EIe::ApprovalTextV1);
    // Forwarding has no value to fill in: the presence mark alone switches it on.
    one.SetPresent(EIe::ForwardingActiveV1);
    one.m_ContactGroupNrV1 = 8;
    one.SetPresent(EIe::ContactGroupNrV1);
    // Slot 2 is used while 0 and 1 stay empty, which shows that a number keeps its position and is
    // not moved to the front.
    one.m_PhoneNrInfoV1.numbers[2] = "+4930";
    one.m_PhoneNrInfoV1.kinds[2] = 3;
    one.SetPresent(EIe::PhoneNrInfoV1);
    FromServer(one);
    CContactRecord dora;
    ASSERT_TRUE(Contacts().Find("dora", 1, &dora));
    EXPECT_STREQ(dora.m_approvalText, "add me");
    EXPECT_TRUE(dora.IsForwardingActive());
    EXPECT_EQ(dora.m_groupNumber, 8u);
    EXPECT_STREQ(dora.m_numbers2[2], "+4930");

    // The list form: one contact per record, in order, and none of the
    // single form's extras.
    window->Take();
    CVoipSignalingMessageV2 list = ServerMessage(107);
    for (const char* name : {"e1", "e2", "e3"}) {
        IEUserInfoV2 info;
        SetUser(info, name, 1);
        list.AddUserInfo(info);
    }
    // Both fields are marked present and would be applied in the single form. Here e2 must keep an
    // empty approval text and group 1, not 16.
    list.m_ApprovalTextV1 = "ignored";
    list.SetPresent(EIe::ApprovalTextV1);
    list.m_ContactGroupNrV1 = 16;
    list.SetPresent(EIe::ContactGroupNrV1);
    FromServer(list);
    EXPECT_EQ(window->Codes(), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"e1", "e2", "e3"}));
    CContactRecord e2;
    ASSERT_TRUE(Contacts().Find("e2", 1, &e2));
    EXPECT_STREQ(e2.m_approvalText, "");
    EXPECT_EQ(e2.m_groupNumber, 1u);
}

TEST_F(ContactDispatch, Presence)
{
    Store("bob", 1, 2);
    // GetStored gives access to the record inside the list, so these writes stay. Find instead
    // fills a copy. Forwarding starts switched on so that the first presence message can be seen
    // to clear it.
    Contacts().GetStored("bob", 1)->m_hasServerPictureChecksum = true;
    Contacts().GetStored("bob", 1)->m_serverPictureChecksum = 77;
    Contacts().GetStored("bob", 1)->SetForwardingActive(true);
    Store("phoneonly", 2, 2);

    // The rows build on each other, since they all act on the same stored contacts. Checksum 78
    // from the second row is still expected in the third, so rows can't be reordered or removed
    // without adjusting the others.
    struct Row
    {
        const char* title;
        const char* user;
        int32_t status;
        bool silent;
        int checksum; // -1: none sent
        // A changed checksum puts 28 ahead of the status code 7. An equal or absent one leaves 7
        // alone.
        std::vector<int> codes;
        uint32_t storedChecksum;
    } rows[] = {
        {"the same checksum", "bob", 3, false, 77, {7}, 77},
        {"a new checksum", "bob", 4, true, 78, {28, 7}, 78},
        {"no checksum", "bob", 5, false, -1, {7}, 78},
        {"only a phone contact", "phoneonly", 3, false, 5, {}, 78},
        {"nobody", "stranger", 3, false, -1, {}, 78},
    };
    // Starts at the status bob was stored with and follows each accepted change: the rows report 2
    // to 3, 3 to 4 and 4 to 5. Rows without a notification skip the update at the end of the loop.
    int32_t previous = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        window->Take();
        CVoipSignalingMessageV2 presence = ServerMessage(110);
        presence.m_UsernameV1 = row.user;
        presence.SetPresent(EIe::UsernameV1);
        presence.m_UserstatusV2 = IEUserstatusV2{row.status, row.silent};
        presence.SetPresent(EIe::UserstatusV2);
        if (row.checksum >= 0) {
            presence.m_DisplayPictureChecksumV1 = uint32_t(row.checksum);
            presence.SetPresent(EIe::DisplayPictureChecksumV1);
        }
        FromServer(presence);
        EXPECT_EQ(window->Codes(), row.codes);
        const CContactRecord* bob = Contacts().GetStored("bob", 1);
        EXPECT_EQ(bob->m_serverPictureChecksum, row.storedChecksum);
        // No row marks forwarding as present, and bob's flag must be off even after rows that name
        // somebody else, because the first row already cleared it.
        EXPECT_FALSE(bob->IsForwardingActive()) << "absent: cleared";
        if (row.codes.empty())
            continue;
        // The status record is the last one, as a picture notification, when there is one, comes
        // before it.
        const NotifyWindow::Record status = window->Records().back();
        EXPECT_EQ(status.text, "bob");
        EXPECT_EQ(status.contactType, 1);
        EXPECT_EQ(status.oldStatus, previous);
        EXPECT_EQ(status.newStatus, row.status);
        EXPECT_EQ(status.silent, row.silent);
        EXPECT_EQ(bob->m_status, row.status);
        previous = row.status;
    }
    // Asks for type 2 explicitly. The row above sent status 3 for this name, yet the 2 from Store
    // must remain.
    int status = 0, type = 2;
    EXPECT_TRUE(Contacts().GetStatus("phoneonly", type, status));
    EXPECT_EQ(status, 2) << "a phone contact has no presence";

    // Display picture changes on their own.
    window->Take();
    CVoipSignalingMessageV2 picture = ServerMessage(35);
    picture.m_UsernameV1 = "bob";
    picture.SetPresent(EIe::UsernameV1);
    // 78 is what the presence rows left stored for bob, so this message brings no news and the
    // window must stay silent. The same message with 79 does count as a change.
    picture.m_DisplayPictureChecksumV1 = 78;
    picture.SetPresent(EIe::DisplayPictureChecksumV1);
    FromServer(picture);
    EXPECT_TRUE(window->Codes().empty());
    picture.m_DisplayPictureChecksumV1 = 79;
    FromServer(picture);
    EXPECT_EQ(window->Codes(), (std::vector<int>{28}));
}

TEST_F(ContactDispatch, ContactsChanged)
{
    Store("oldphone", 2);
    // The message carries no group, so the 4 expected under the new name can only come from the
    // old record.
    Contacts().GetStored("oldphone", 2)->m_groupNumber = 4;
    CVoipSignalingMessageV2 renamed = WithUser(111, 0, "newphone", 2);
    // The separate user name field holds the old name and the user record holds the new one. The
    // old name finds the contact.
    renamed.m_UsernameV1 = "oldphone";
    renamed.SetPresent(EIe::UsernameV1);
    FromServer(renamed);
    EXPECT_FALSE(Contacts().Find("oldphone", 2, nullptr));
    CContactRecord found;
    ASSERT_TRUE(Contacts().Find("newphone", 2, &found));
    EXPECT_EQ(found.m_groupNumber, 4u);
    auto records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 9u);
    EXPECT_EQ(records[0].text, "newphone");
    EXPECT_EQ(records[0].oldName, "oldphone");

    // 112: the second number set after the group number.
    Store("user", 1);
    CVoipSignalingMessageV2 modified = WithUser(112, 1, "user");
    // This fills only the first slot; it is expected in m_numbers2, the second set of numbers on
    // the stored record.
    modified.m_PhoneNrInfoV1.numbers[0] = "555";
    modified.SetPresent(EIe::PhoneNrInfoV1);
    modified.SetPresent(EIe::ForwardingActiveV1); // not taken by 112
    FromServer(modified);
    ASSERT_TRUE(Contacts().Find("user", 1, &found));
    EXPECT_STREQ(found.m_numbers2[0], "555");
    EXPECT_FALSE(found.IsForwardingActive());
    // A modified contact is announced with the same code 9 as a renamed one.
    EXPECT_EQ(window->Codes(), (std::vector<int>{9}));
}

TEST_F(ContactDispatch, FailureTexts)
{
    Store("user", 1);
    StoreGroup(3, "Work");
    // The text depends on the request as well as the result: 2 means a duplicate name for 112 and
    // 128, but for 130 it falls through to the general text. That text adds the server's words in
    // brackets only when there are any, so without them it ends in "Error 2 " with the trailing
    // space.
    struct Row
    {
        int32_t type;
        int32_t result;
        const char* resultText;
        const char* expected; // null: nothing is said
    } rows[] = {
        {112, 2, "", "Unable to modify the contact, the name already exists."},
        {112, 8, "x", "Unable to modify the contact, the name is invalid."},
        {112, 9, "busy", "Unable to modify this contact.\r\nError 9 (busy)"},
        {112, 9, "", "Unable to modify this contact.\r\nError 9 "},
        {128, 2, "", "Unable to modify the contact, the name already exists."},
        {130, 2, "", "Unable to modify this contact.\r\nError 2 "},
        {130, 8, "", "Unable to modify the contact, the name is invalid."},
        {124, 35, "", "Unable to modify the group, the name is invalid."},
        {124, 37, "",
         "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group."},
        {124, 5, "why", "Unable to modify this group.\r\nError 5 (why)"},
        {125, 38, "",
         "The selected group is not empty.\r\nMove / delete all subitems in order to delete this group."},
        {125, 5, "", nullptr},
        {105, 5, "", nullptr},
        {123, 5, "", nullptr},
        {116, 5, "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.result));
        window->Take();
        // Each answer carries the fields of all the request types in the table, whichever one it
        // is. A failed request that was applied by mistake would then show in the checks after the
        // loop.
        CVoipSignalingMessageV2 answer = ServerMessage(row.type, row.result);
        answer.m_ResultV1.text = row.resultText;
        SetUser(answer.m_UserInfoV2, "user", 1);
        answer.SetPresent(EIe::UserInfoV2);
        answer.m_ContactGroupV1 = IEContactGroupV1{0, 3, "Work"};
        answer.SetPresent(EIe::ContactGroupV1);
        // What the receive path wants of 116, 128 and 130.
        answer.m_UsernameV1 = "user";
        answer.SetPresent(EIe::UsernameV1);
        answer.m_DisplayNameV1 = "not taken";
        answer.SetPresent(EIe::DisplayNameV1);
        answer.m_ContactTypeV1 = 1;
        answer.SetPresent(EIe::ContactTypeV1);
        // 64 differs from the stored contact's group 1, and the display name above differs from
        // its empty one, so a change to either would be noticed.
        answer.m_ContactGroupNrV1 = 64;
        answer.SetPresent(EIe::ContactGroupNrV1);
        answer.m_UserstatusV2 = IEUserstatusV2{4, false};
        answer.SetPresent(EIe::UserstatusV2);
        FromServer(answer);
        const auto records = window->Take();
        // For these requests a failure must stay silent: not even a general error text is
        // expected.
        if (row.expected == nullptr) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].wParam, 23u);
        EXPECT_EQ(records[0].text, row.expected);
    }
    CContactRecord user;
    ASSERT_TRUE(Contacts().Find("user", 1, &user));
    EXPECT_STREQ(user.m_displayName, "") << "failed requests change nothing";
    EXPECT_EQ(user.m_groupNumber, 1u);
    // The 125 rows name group 3, so it must have survived two failed deletions.
    EXPECT_TRUE(Groups().Find(3, nullptr));
    EXPECT_EQ(State(), CKernel::eStateLoggedOn);
}

TEST_F(ContactDispatch, GroupsAndOwnStatus)
{
    CVoipSignalingMessageV2 added = ServerMessage(123, 1);
    // The first field, 9, ends up in m_otherNumber and is not used for look-ups.
    added.m_ContactGroupV1 = IEContactGroupV1{9, 4, "Friends"};
    added.SetPresent(EIe::ContactGroupV1);
    FromServer(added);
    CContactGroup group;
    ASSERT_TRUE(Groups().Find(4, &group)) << "the number is the second field";
    EXPECT_EQ(group.m_otherNumber, 9u);
    auto records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 6u);
    // For a group notification cell carries the group number. Further down, for the user's own
    // status, it carries the status.
    EXPECT_EQ(records[0].cell, 4u);

    CVoipSignalingMessageV2 modified = ServerMessage(124, 1);
    // The number stays 4 and only the name differs, so the stored group is changed in place of a
    // second one being added.
    modified.m_ContactGroupV1 = IEContactGroupV1{9, 4, "Pals"};
    modified.SetPresent(EIe::ContactGroupV1);
    FromServer(modified);
    ASSERT_TRUE(Groups().Find(4, &group));
    EXPECT_STREQ(group.m_name, "Pals");
    records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 10u);
    EXPECT_EQ(records[0].text, "Pals");

    CVoipSignalingMessageV2 list = ServerMessage(126);
    list.AddContactGroup(IEContactGroupV1{0, 5, "A"});
    list.AddContactGroup(IEContactGroupV1{0, 6, "B"});
    FromServer(list);
    // The list adds to what is stored and does not replace it: group 4 from above plus 5 and 6
    // makes three.
    EXPECT_EQ(Groups().GetCount(), 3);
    records = window->Take();
    // Each group in the list gets its own notification, in the order sent.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].cell, 5u);
    EXPECT_EQ(records[1].cell, 6u);

    CVoipSignalingMessageV2 deleted = ServerMessage(125, 1);
    deleted.m_ContactGroupV1 = IEContactGroupV1{0, 5, "A"};
    deleted.SetPresent(EIe::ContactGroupV1);
    FromServer(deleted);
    EXPECT_FALSE(Groups().Find(5, nullptr));
    // The last Take() emptied the window, so 14 is the only code left to see.
    EXPECT_EQ(window->Codes(), (std::vector<int>{14}));

    window->Take();
    CVoipSignalingMessageV2 status = ServerMessage(116, 1);
    status.m_UserstatusV2 = IEUserstatusV2{6, false};
    status.SetPresent(EIe::UserstatusV2);
    FromServer(status);
    records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 8u);
    EXPECT_EQ(records[0].cell, 6u) << "the status travels in lParam";
}

TEST_F(ContactDispatch, DisplayNamesAndMoves)
{
    Store("user", 1);
    CVoipSignalingMessageV2 named = ServerMessage(128, 1);
    // 128 names its contact through separate name and type fields, not through a user record as
    // 111 and 112 do.
    named.m_UsernameV1 = "user";
    named.SetPresent(EIe::UsernameV1);
    named.m_DisplayNameV1 = "Shown";
    named.SetPresent(EIe::DisplayNameV1);
    named.m_ContactTypeV1 = 1;
    named.SetPresent(EIe::ContactTypeV1);
    FromServer(named);
    EXPECT_STREQ(Contacts().GetStored("user", 1)->m_displayName, "Shown");
    auto records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, 11u);
    EXPECT_EQ(records[0].type, 128);

    // Reuses the successful answer with only the name changed. Success for a contact that isn't
    // stored must neither add it nor notify.
    named.m_UsernameV1 = "stranger";
    FromServer(named);
    EXPECT_TRUE(window->Take().empty()) << "not in the list: nothing";

    CVoipSignalingMessageV2 moved = ServerMessage(130, 1);
    moved.m_UsernameV1 = "user";
    moved.SetPresent(EIe::UsernameV1);
    moved.m_ContactTypeV1 = 1;
    moved.SetPresent(EIe::ContactTypeV1);
    // The stored contact starts in group 1, so 32 shows that the move was applied.
    moved.m_ContactGroupNrV1 = 32;
    moved.SetPresent(EIe::ContactGroupNrV1);
    FromServer(moved);
    EXPECT_EQ(Contacts().GetStored("user", 1)->m_groupNumber, 32u);
    EXPECT_EQ(window->Codes(), (std::vector<int>{12}));
}

TEST_F(ContactDispatch, NothingWhileNotLoggedOn)
{
    // The log-off and the server's 104 come first, and whatever they made the window record is
    // dropped. The checks at the end then depend only on the 105.
    kernel->Logoff(CKernel::TReason{0, "test"});
    FromServer(ServerMessage(104));
    ClearRecords();
    // The same kind of message adds bob in the first test, so being logged off is the only reason
    // for it to be ignored.
    FromServer(WithUser(105, 1, "late"));
    EXPECT_FALSE(Contacts().Find("late", 0, nullptr));
    EXPECT_TRUE(window->Codes().empty());
}
