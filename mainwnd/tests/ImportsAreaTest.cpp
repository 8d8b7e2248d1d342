// The imports area on its own, over a kernel double with a real contact list:
// which destination a placed call counts for in the most-used store, and the
// store following the log-on's user.
#include <gtest/gtest.h>

#include "contacts/DastrelLoader.h"
#include "contacts/MostUsedContacts.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "kernel/ContactList.h"
#include "kernel/UserSettings.h"
#include "mainwnd/ImportsArea.h"
#include "mainwnd/tests/AreaTestSite.h"

#include <string>
#include <vector>

namespace {

class ImportsKernel final : public CImportsArea::IKernel
{
public:
    CKernel* DialogKernel() override { return nullptr; }
    IContactKernel& DialogLink() override { return dialogs; }
    CContactList& Contacts() override { return contacts; }
    CUserSettings& UserSettings() override { return settings; }
    CString CurrentUserName() override { return user.c_str(); }
    bool SessionPeerName(int, CString&) override { return false; }

    CKernelLock lock;
    CContactList contacts{lock};
    CUserSettings settings{lock};
    contactdlg_test::FakeKernel dialogs;
    std::string user = "alice";
};

class ImportsArea : public ::testing::Test
{
protected:
    ImportsArea()
    {
        // the program installs the dialling plan's comparison; equal texts do here
        SetContactNumberComparer([](const CString& first, const CString& second, int) {
            return !first.IsEmpty() && first == second;
        });
        // Bob has a number of his own; Carl and Dora share one
        AddContact("bob", 2, 276, "+49 30 111");
        AddContact("carl", 2, 276, "+49 30 222");
        AddContact("dora", 2, 276, "+49 30 222");
    }

    ~ImportsArea() override { SetContactNumberComparer(nullptr); }

    void AddContact(const char* name, int type, int country, const char* number)
    {
        auto* contact = new CContactRecord;
        contact->m_userName = name;
        contact->m_contactType = type;
        contact->m_country = country;
        contact->m_numbers[2] = number;
        m_kernel.contacts.AddOrReplace(contact);
    }

    // every entry of the store as "destination/type/calls"
    std::vector<std::string> Entries()
    {
        std::vector<std::string> entries;
        unsigned key = 0;
        std::uint32_t sequence = 0;
        TMostUsedEntry entry;
        for (bool more = m_store.GetFirst(&key, &sequence, &entry); more;
             more = m_store.GetNext(&key, &sequence, &entry))
            entries.push_back(std::string(entry.destination) + "/" + std::to_string(entry.destinationType) +
                              "/" + std::to_string(entry.usageCount));
        return entries;
    }

    CImportsArea::TLinks Links()
    {
        CImportsArea::TLinks links;
        links.mostUsedStore = [this] { return m_storeShown ? &m_store : nullptr; };
        links.ownCountry = [] { return 276; };
        return links;
    }

    std::string m_key = "Software\\BrivoraMainTests\\ImportsArea" + std::to_string(GetCurrentProcessId());
    ImportsKernel m_kernel;
    mainwnd_test::CAreaTestSite m_site{m_key};
    CDastrelLoader m_loader;
    CMostUsedContacts m_store;
    bool m_storeShown = true;
    CImportsArea m_area{m_site, m_kernel, m_loader, Links()};
};

TEST_F(ImportsArea, APlacedCallCountsForTheContactOrUserItReached)
{
    struct TRow
    {
        const char* name;
        const char* number;
        const char* counted; // destination/type/calls
    };
    const TRow rows[] = {
        // a contact by name counts under his own key and type
        {"bob", "", "bob/2/1"},
        // a name nobody in the list has counts as a user of the service
        {"erin", "", "erin/1/1"},
        // a number one contact owns counts as that contact
        {"", "+49 30 111", "bob/2/1"},
        // a number two contacts share, or nobody's, counts as the bare number
        {"", "+49 30 222", "+49 30 222/0/1"},
        {"", "+1 555 0100", "+1 555 0100/0/1"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "|" + row.number);
        m_store.RemoveAll();
        m_area.CountCall(row.name, row.number);
        EXPECT_EQ(Entries(), std::vector<std::string>{row.counted});
    }

    // before the panes made their store nothing counts, and nothing breaks
    m_store.RemoveAll();
    m_storeShown = false;
    m_area.CountCall("bob", "");
    m_storeShown = true;
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ImportsArea, TheStoreTakesTheLoggedOnUserAndIsEmptiedAtLogOff)
{
    m_area.MostUsedLoggedOn();
    EXPECT_STREQ(m_store.GetUser(), "alice");
    m_area.CountMostUsed("bob", 276, 1, true);
    m_area.CountMostUsed("", 276, 1, false);
    ASSERT_EQ(m_store.GetCount(), 1) << "an empty destination is never counted";

    m_area.MostUsedLoggedOff();
    EXPECT_STREQ(m_store.GetUser(), "");
    EXPECT_EQ(m_store.GetCount(), 0);
}

} // namespace
