/*
 * Exercises the contact list and the group list directly, without a kernel or server messages. The
 * contact tests share a fixture that gives them a fresh list, a number comparer based on digits
 * and a vector collecting the list's trace texts. Records are made on the heap and handed to the
 * lists, while look-ups fill copies or, through GetStored, reach the stored object. In many calls
 * the type is both input and output: 0 asks for a match without naming a type, and the type found
 * is written back. That is why the tests set it again between calls.
 */
#include "kernel/ContactList.h"

#include "kernel/ContactGroupList.h"
#include "kernel/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The caller passes the new record on to AddOrReplace and doesn't delete it afterwards.
CContactRecord* Contact(const char* name, int type, int status = 3)
{
    auto* contact = new CContactRecord;
    contact->m_userName = name;
    contact->m_contactType = type;
    contact->m_status = status;
    return contact;
}

// Numbers match when their digits agree; empty ones never do.
bool SameDigits(const CString& a, const CString& b, int)
{
    // Everything but digits is dropped, so "+49 30 1" and "49-30-1" both become "49301" and match.
    // A text without digits counts as empty.
    auto digits = [](const CString& text) {
        std::string d;
        for (int i = 0; i < text.GetLength(); ++i) {
            if (text[i] >= '0' && text[i] <= '9')
                d += text[i];
        }
        return d;
    };
    return !digits(a).empty() && digits(a) == digits(b);
}

class ContactListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The comparer is set through a free function and not on the list, so it would outlive
        // this test. TearDown takes it out again.
        SetContactNumberComparer(SameDigits);
        // The lambda captures nothing and gets the vector back through the context pointer, which
        // is why it needs the cast.
        m_list.SetTrace(TStoreTrace{[](void* context, const char* text) {
                                        static_cast<std::vector<std::string>*>(context)->push_back(text);
                                    },
                                    &m_traced});
    }
    void TearDown() override { SetContactNumberComparer(nullptr); }

    // Must be declared before m_list, which is built with a reference to it: members are
    // constructed in this order and destroyed in reverse.
    CKernelLock m_lock;
    CContactList m_list{m_lock};
    std::vector<std::string> m_traced;
};

TEST_F(ContactListTest, LookupsByNameAndType)
{
    m_list.AddOrReplace(Contact("Peter", 2));
    m_list.AddOrReplace(Contact("olga", 3));
    CContactRecord found;
    EXPECT_TRUE(m_list.Find("peter", 0, &found)) << "names differing in case are one key";
    EXPECT_EQ(found.m_contactType, 2);
    EXPECT_FALSE(m_list.Find("olga", 0, &found)) << "type 0 never finds an Outlook contact";
    EXPECT_TRUE(m_list.Find("OLGA", 3, &found));

    // Differs from "Peter" in type, so it is stored next to it and does not replace it. The list
    // then holds three contacts.
    m_list.AddOrReplace(Contact("PETER", 1));
    int type = 0;
    EXPECT_TRUE(m_list.Contains("Peter", type));
    EXPECT_EQ(type, 1) << "a user contact comes before a phone contact";
    EXPECT_EQ(m_list.GetCount(), 3);

    CString text;
    type = 0;
    // This name is found although no test code stored it. It is reported as a user contact with
    // its own name as display name.
    EXPECT_TRUE(m_list.GetDisplayName("ECHO123", type, text));
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(text, "ECHO123");
    // The call above wrote 1 into type, so it is set back to 0 to ask without a type again.
    type = 0;
    EXPECT_TRUE(m_list.GetDisplayName("peter", type, text));
    EXPECT_STREQ(text, "PETER") << "the user name when no display name is set";
    m_list.GetStored("peter", 1)->m_displayName = "Pete";
    EXPECT_TRUE(m_list.GetDisplayName("peter", type, text));
    EXPECT_STREQ(text, "Pete");
    type = 0;
    EXPECT_FALSE(m_list.GetDisplayName("nobody", type, text));

    // Removing what is not stored does nothing.
    type = 0;
    m_list.Remove("nobody", type);
    EXPECT_EQ(m_list.GetCount(), 3);
    type = 0;
    // With type 0 the user contact goes first, as in look-ups, and the phone contact of the same
    // name stays.
    m_list.Remove("peter", type);
    EXPECT_EQ(type, 1);
    EXPECT_TRUE(m_list.Find("peter", 2, nullptr));
    m_list.RemoveOutlookEntry("Olga");
    // Three contacts minus the user contact and the Outlook entry leaves the phone contact.
    EXPECT_EQ(m_list.GetCount(), 1);
}

TEST_F(ContactListTest, ReplacingReleasesTheOldRecordOnce)
{
    CContactRecord* first = Contact("ann", 1, 3);
    EXPECT_TRUE(m_list.AddOrReplace(first));
    // The list already holds this very object. Releasing the "old" record here would leave the
    // list with a deleted one.
    EXPECT_TRUE(m_list.AddOrReplace(first)) << "the same object stays";
    // "Ann" and "ann" are one key, so this replaces the first record, and first must not be used
    // from here on.
    EXPECT_TRUE(m_list.AddOrReplace(Contact("Ann", 1, 4)));
    int status = 0, type = 1;
    EXPECT_TRUE(m_list.GetStatus("ann", type, status));
    EXPECT_EQ(status, 4);
    EXPECT_EQ(m_list.GetCount(), 1);
}

TEST_F(ContactListTest, NamesAgreeingInTheirIndexedCharactersAreKeptApart)
{
    // The prefix fills the indexed characters exactly, so the names below differ only in the part
    // that the index does not see.
    const std::string prefix(CContactList::kNameDigits, 'x');
    EXPECT_TRUE(m_list.AddOrReplace(Contact((prefix + "-first").c_str(), 1, 3)));
    EXPECT_FALSE(m_list.AddOrReplace(Contact((prefix + "-second").c_str(), 1, 4)));
    // The refusal leaves one trace text, which names the contact that was turned away and not the
    // one that stays.
    ASSERT_EQ(m_traced.size(), 1u);
    EXPECT_NE(m_traced[0].find("-second"), std::string::npos);
    CContactRecord found;
    ASSERT_TRUE(m_list.Find((prefix + "-first").c_str(), 1, &found));
    EXPECT_EQ(found.m_status, 3) << "the first contact is not overwritten";
    EXPECT_FALSE(m_list.Find((prefix + "-second").c_str(), 1, &found));
    EXPECT_EQ(m_list.GetCount(), 1);

    // A rename onto such a name keeps the contact under its old name.
    m_list.AddOrReplace(Contact("phone", 2));
    CContactRecord renamed;
    renamed.m_userName = (prefix + "-third").c_str();
    renamed.m_contactType = 2;
    int type = 2;
    m_list.ApplyUpdate("phone", type, renamed);
    EXPECT_TRUE(m_list.Find("phone", 2, nullptr));
    // The "-first" contact and "phone" remain; the refused rename neither adds a record nor loses
    // one.
    EXPECT_EQ(m_list.GetCount(), 2);
}

TEST_F(ContactListTest, FindByNumber)
{
    CContactRecord* a = Contact("a", 2);
    // The three contacts keep their numbers in different fields, so the look-ups below have to
    // search all of them.
    a->m_numbers[2] = "+49 30 1";
    a->m_displayName = "Alpha";
    CContactRecord* b = Contact("b", 1);
    b->m_numbers2[0] = "49-30-1";
    b->m_voipInNumber = "555";
    CContactRecord* c = Contact("c", 3);
    // The empty first entry must neither match nor end the search before "777".
    c->m_numberList = {"", "777"};
    m_list.AddOrReplace(a);
    m_list.AddOrReplace(b);
    m_list.AddOrReplace(c);

    // The outputs start with values that no look-up below should give, which shows that the call
    // really writes them.
    CString name = "x";
    int type = 9;
    bool ambiguous = true;
    EXPECT_TRUE(m_list.FindByNumber("777", 276, &name, &type, &ambiguous, false));
    EXPECT_STREQ(name, "c");
    EXPECT_EQ(type, 3);
    EXPECT_FALSE(ambiguous);

    // "4930 1" reduces to 49301, which both a and b hold. The result is still true, so a caller
    // has to check ambiguous before using the name, which is left empty.
    EXPECT_TRUE(m_list.FindByNumber("4930 1", 276, &name, &type, &ambiguous, false));
    EXPECT_TRUE(ambiguous) << "two contacts hold the number";
    EXPECT_STREQ(name, "");
    EXPECT_EQ(type, 0);

    // The VoIP-in number ends the walk at once.
    a->m_voipInNumber = "555";
    // Contact b holds 555 as well, but the walk stops at a, so nothing is ambiguous. The type is
    // given as 0 even though a is stored with type 2.
    EXPECT_TRUE(m_list.FindByNumber("555", 276, &name, &type, &ambiguous, false));
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(type, 0);
    EXPECT_FALSE(ambiguous);
    // With the last argument true the user name "a" comes back in place of the display name
    // "Alpha".
    EXPECT_TRUE(m_list.FindByNumber("555", 276, &name, &type, &ambiguous, true));
    EXPECT_STREQ(name, "a");

    EXPECT_FALSE(m_list.FindByNumber("123", 276, &name, &type, &ambiguous, false));
    // An empty number finds nothing, although c has an empty entry in its list.
    EXPECT_FALSE(m_list.FindByNumber("", 276, &name, &type, &ambiguous, false));
}

TEST_F(ContactListTest, FindByNameWalksInInsertionOrder)
{
    // zed is stored first but sorts after amy, so insertion order and key order give different
    // results here.
    m_list.AddOrReplace(Contact("zed", 2));
    CContactRecord* user = Contact("amy", 1);
    // Matches "zed" when case is ignored, so one contact is found by its user name and the other
    // by its display name.
    user->m_displayName = "Zed";
    m_list.AddOrReplace(user);
    CContactRecord found;
    bool ambiguous = false;
    EXPECT_TRUE(m_list.FindByName("ZED", &found, &ambiguous));
    EXPECT_TRUE(ambiguous);
    EXPECT_STREQ(found.m_userName, "zed") << "the first in insertion order";
    EXPECT_TRUE(m_list.FindByName("Amy", &found, &ambiguous));
    EXPECT_FALSE(ambiguous);
    EXPECT_FALSE(m_list.FindByName("nobody", &found, &ambiguous));

    // Key order for GetFirst / GetNext.
    std::vector<std::string> walked;
    CContactRecord walk;
    // The record filled by one call is passed to the next, where it marks the position in the
    // walk.
    for (bool more = m_list.GetFirst(&walk); more; more = m_list.GetNext(&walk))
        walked.push_back(walk.m_userName.GetString());
    EXPECT_EQ(walked, (std::vector<std::string>{"amy", "zed"}));
}

TEST_F(ContactListTest, PresenceCountsAndOfflineTime)
{
    // Static, so that the clock lambda can read it without capturing anything. Tests move time by
    // adding seconds to it.
    static int64_t now = 1000000;
    m_list.SetClock([] { return now; });
    m_list.AddOrReplace(Contact("on", 1, 3));
    m_list.AddOrReplace(Contact("off", 1, 2));
    m_list.AddOrReplace(Contact("hidden", 1, 7));
    m_list.AddOrReplace(Contact("pending", 1, 101));
    m_list.AddOrReplace(Contact("v100", 1, 100));
    m_list.AddOrReplace(Contact("phone", 2, 101));
    m_list.AddOrReplace(Contact("outlook", 3, 101));
    EXPECT_EQ(m_list.CountContacts(), 6);
    // Of the user contacts only "on", with status 3, counts as online; 2, 7, 100 and 101 do not.
    EXPECT_EQ(m_list.CountOnlineUsers(), 1);

    int type = 0;
    EXPECT_TRUE(m_list.IsOfflineTimeElapsed("off", type)) << "never marked";
    EXPECT_FALSE(m_list.IsOfflineTimeElapsed("stranger", type));
    EXPECT_TRUE(m_list.MarkWentOffline("off", type));
    now += 300;
    EXPECT_FALSE(m_list.IsOfflineTimeElapsed("off", type)) << "exactly five minutes";
    // The time has to exceed 300 seconds: at 300 it hasn't elapsed, at 301 it has.
    now += 1;
    EXPECT_TRUE(m_list.IsOfflineTimeElapsed("off", type));
    EXPECT_TRUE(m_list.UpdateStatus("off", type, 3));
    EXPECT_EQ(m_list.CountOnlineUsers(), 2);
}

TEST_F(ContactListTest, UpdatesFromTheServer)
{
    CContactRecord* stored = Contact("oldname", 2);
    // The update below carries no group, so the 8 expected under the new name has to be taken over
    // from this record. The city, in contrast, comes from the update.
    stored->m_groupNumber = 8;
    m_list.AddOrReplace(stored);

    // A phone contact renamed: a copy under the new name in the same group.
    CContactRecord renamed;
    renamed.m_userName = "newname";
    renamed.m_contactType = 2;
    renamed.m_city = "Oslo";
    int type = 0;
    m_list.ApplyUpdate("oldname", type, renamed);
    EXPECT_EQ(type, 2);
    CContactRecord found;
    EXPECT_FALSE(m_list.Find("oldname", 0, &found));
    ASSERT_TRUE(m_list.Find("newname", 2, &found));
    EXPECT_EQ(found.m_groupNumber, 8u);
    EXPECT_STREQ(found.m_city, "Oslo");

    // The same name: the stored record takes the contact, keeping its group
    // and picture checksum, which the given contact receives too.
    m_list.GetStored("newname", 2)->m_localPictureChecksum = 0;
    CContactRecord* user = Contact("usr", 1);
    m_list.AddOrReplace(user);
    // These are set after the contact is stored, because storing a user contact takes its checksum
    // from the picture file and would overwrite 77.
    user->m_groupNumber = 4;
    user->m_localPictureChecksum = 77;
    CContactRecord changed;
    changed.m_userName = "USR";
    changed.m_contactType = 1;
    changed.m_status = 6;
    type = 1;
    // No contact has the name passed here. For a user contact the name inside the update finds the
    // record, whereas the phone contact above was found by its old name.
    m_list.ApplyUpdate("someone-else", type, changed); // a user's own name counts
    // ApplyUpdate writes to the record it is given: changed had neither the group nor the checksum
    // before the call.
    EXPECT_EQ(changed.m_groupNumber, 4u);
    EXPECT_EQ(changed.m_localPictureChecksum, 77u);
    ASSERT_TRUE(m_list.Find("usr", 1, &found));
    EXPECT_EQ(found.m_status, 6);
    EXPECT_EQ(found.m_groupNumber, 4u);

    // Nothing stored: nothing happens.
    CContactRecord unknown;
    unknown.m_userName = "ghost";
    unknown.m_contactType = 1;
    type = 0;
    // An update never adds a contact that isn't there.
    m_list.ApplyUpdate("ghost", type, unknown);
    EXPECT_FALSE(m_list.Find("ghost", 0, nullptr));
}

// Type 0 is what a look-up asks for, never what a record is: a contact the
// server sends without a type is refused, and an update without one keeps
// the stored contact's type.
TEST_F(ContactListTest, TypeZeroIsNoRecordsType)
{
    EXPECT_FALSE(m_list.AddOrReplace(Contact("bob", 0)));
    EXPECT_EQ(m_list.GetCount(), 0);
    ASSERT_EQ(m_traced.size(), 1u);

    m_list.AddOrReplace(Contact("carol", 1));
    CContactRecord update;
    update.m_userName = "Carol";
    update.m_contactType = 0;
    update.m_status = 5;
    int type = 0;
    m_list.ApplyUpdate("carol", type, update);
    // The type the update lacks is taken from the stored contact and also reported back to the
    // caller.
    EXPECT_EQ(type, 1);
    CContactRecord found;
    ASSERT_TRUE(m_list.Find("carol", 1, &found));
    EXPECT_EQ(found.m_contactType, 1);
    EXPECT_EQ(found.m_status, 5);

    // Renamed without a type: the contact stays under its name.
    m_list.AddOrReplace(Contact("dentist", 2));
    CContactRecord renamed;
    renamed.m_userName = "new dentist";
    renamed.m_contactType = 0;
    type = 2;
    // The look-up succeeds with type 2, but the new record has no type to be stored under, so the
    // old contact must not be removed. carol and dentist make up the count of two.
    m_list.ApplyUpdate("dentist", type, renamed);
    EXPECT_TRUE(m_list.Find("dentist", 2, nullptr));
    EXPECT_FALSE(m_list.Find("new dentist", 0, nullptr));
    EXPECT_EQ(m_list.GetCount(), 2);
}

TEST_F(ContactListTest, OutlookEntriesAndPictureChecksums)
{
    // Kinds 2, 3 and 4 are stored as 1, 2 and 3, and 9 becomes 0. A number keeps its place even
    // when its kind turns into 0.
    m_list.AddOutlookEntry("Mail Person", {"1", "2", "3", "4"}, {2, 3, 4, 9});
    CContactRecord found;
    ASSERT_TRUE(m_list.Find("mail person", 3, &found));
    EXPECT_EQ(found.m_numberKindList, (std::vector<uint32_t>{1, 2, 3, 0}));
    EXPECT_EQ(found.m_numberList.size(), 4u);
    // A second entry under the same name replaces the first: one number remains, not five.
    m_list.AddOutlookEntry("Mail Person", {"5"}, {4});
    ASSERT_TRUE(m_list.Find("mail person", 3, &found));
    EXPECT_EQ(found.m_numberList.size(), 1u);

    TempFolder data;
    // Set for the whole program, so it is taken out again at the end of the test, while the folder
    // still exists.
    SetUserDataDirectoryProvider(data.Provider());
    m_list.AddOrReplace(Contact("pic", 1));
    ASSERT_TRUE(m_list.Find("pic", 1, &found));
    EXPECT_EQ(found.m_localPictureChecksum, 0u);
    std::FILE* file = std::fopen(GetDisplayPicturePath("pic"), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("\x01\x02", file);
    // Closing writes the buffered bytes out. Before that the refresh below could find the file
    // still empty.
    std::fclose(file);
    EXPECT_TRUE(m_list.RefreshPictureChecksum("pic"));
    EXPECT_FALSE(m_list.RefreshPictureChecksum("nobody"));
    ASSERT_TRUE(m_list.Find("pic", 1, &found));
    EXPECT_EQ(found.m_localPictureChecksum, 3u);
    // This new record starts without a checksum and no refresh follows, so the 3 must have been
    // read while it was being stored.
    m_list.AddOrReplace(Contact("pic", 1));
    ASSERT_TRUE(m_list.Find("pic", 1, &found));
    EXPECT_EQ(found.m_localPictureChecksum, 3u) << "taken when a user contact is stored";
    SetUserDataDirectoryProvider(nullptr);
}

TEST(ContactGroupList, Operations)
{
    CKernelLock lock;
    CContactGroupList groups(lock);
    auto make = [](uint32_t number, const char* name) {
        auto* group = new CContactGroup;
        group->m_groupNumber = number;
        group->m_name = name;
        return group;
    };
    groups.AddOrReplace(make(2, "Work"));
    CContactGroup* family = make(5, "Family");
    groups.AddOrReplace(family);
    // Storing the same object twice must neither release it nor count it twice; the pointer
    // comparison near the end relies on it.
    groups.AddOrReplace(family);
    groups.AddOrReplace(make(2, "Office"));
    // "Office" took the place of "Work" under number 2, so four calls leave two groups.
    EXPECT_EQ(groups.GetCount(), 2);
    CString name;
    EXPECT_TRUE(groups.GetName(2, name));
    EXPECT_STREQ(name, "Office");

    CContactGroup update;
    update.m_groupNumber = 5;
    update.m_otherNumber = 9;
    update.m_name = "Kin";
    groups.Update(4, update); // not the group's own number
    CContactGroup found;
    ASSERT_TRUE(groups.Find(5, &found));
    EXPECT_STREQ(found.m_name, "Family");
    // Now the number passed and the number in the update agree, and all the fields are taken over.
    groups.Update(5, update);
    ASSERT_TRUE(groups.Find(5, &found));
    EXPECT_TRUE(found == update);
    // No group 7 is stored, and an update does not create one.
    groups.Update(7, update);
    EXPECT_FALSE(groups.Find(7, &found));

    // 9 is now group 5's other number. Removal goes by the group number alone, so this must leave
    // the group in place.
    groups.Remove(9);
    groups.Remove(2);
    EXPECT_FALSE(groups.Find(2, &found));
    EXPECT_EQ(groups.GetStored(5), family);
    groups.RemoveAll();
    EXPECT_EQ(groups.GetCount(), 0);
}

} // namespace
