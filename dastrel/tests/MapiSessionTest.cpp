// The MAPI wrappers and the contact reader one call at a time, against the
// provider double loaded the way the worker loads it.
#include "dastrel/BoundaryStrings.h"
#include "dastrel/Contact.h"
#include "dastrel/ContactReader.h"
#include "dastrel/MAPIContact.h"
#include "dastrel/MAPISession.h"
#include "dastrel/MapiLibrary.h"
#include "dastrel/tests/DastrelHarness.h"

#include <mapix.h>

#include <cstring>
#include <memory>

using namespace dastrel_test;

namespace {

// Adds the size of the batch, not one per call, so a single call with two notifications raises the
// total by 2. The context must be a ULONG that outlives the registration.
ULONG WINAPI CountNotifications(void* context, ULONG count, LPNOTIFICATION)
{
    *static_cast<ULONG*>(context) += count;
    return 0;
}

std::string Lower(std::string text)
{
    // tolower is defined only for EOF and values that fit an unsigned char, so a plain char above
    // 127, negative where char is signed, has to be cast first.
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// A session logged on to the double's default store with its contacts folder open.
class MapiSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestMapiRegister());
        TestMapiReset();
        ASSERT_TRUE(m_library.Load((ModuleFolder() + "brivora_test_mapi.dll").c_str()));
        m_session = std::make_unique<CMAPISession>(&m_library);
        ASSERT_TRUE(m_session->Initialize(true));
        ASSERT_TRUE(m_session->Logon(nullptr));
    }
    void TearDown() override
    {
        // gtest runs TearDown even when an assertion in SetUp has failed, so the session may not
        // have been made yet.
        if (m_session) {
            m_session->Logout();
            m_session->Uninitialize();
        }
        // The session goes before the counters are read, so that whatever its destructor gives
        // back is counted too. A leaked object or buffer in any test of this fixture therefore
        // fails here, after the test's own checks.
        m_session.reset();
        const TestMapiCounters c = Counters();
        EXPECT_EQ(0, c.liveObjects);
        EXPECT_EQ(0, c.liveBuffers);
        EXPECT_EQ(0, c.badFrees);
        EXPECT_EQ(0, c.adviseConnections);
        EXPECT_EQ(0, c.initializeBalance);
        m_library.Unload();
    }
    // Passing true makes the session keep the folder as its current one. The pointer handed back
    // carries a reference of its own, which is released here, and GetCurrentFolder stays usable
    // afterwards.
    void OpenContacts()
    {
        ASSERT_TRUE(m_session->OpenMessageStore(nullptr, MAPI_MODIFY));
        LPMAPIFOLDER folder = m_session->OpenContacts(true);
        ASSERT_TRUE(folder);
        folder->Release();
    }

    // Declared before the session, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the library outlives the session.
    CMapiLibrary m_library;
    std::unique_ptr<CMAPISession> m_session;
};

} // namespace

TEST_F(MapiSession, MessageStoreByDefaultFlagOrByName)
{
    // The first argument decides whether a store row carries the default flag, the second whether
    // the store supports notifications.
    TestMapiSetStore(FALSE, TRUE);
    EXPECT_FALSE(m_session->OpenMessageStore(nullptr, 0)) << "no row has the default flag";
    EXPECT_FALSE(m_session->OpenMessageStore(L"personal", 0)) << "names match with regard to case";
    // Any run of characters inside the store's name is enough, as this piece from the middle
    // shows. The case must still agree, which is why "personal" failed above.
    EXPECT_TRUE(m_session->OpenMessageStore(L"sonal Fold", 0));
    EXPECT_TRUE(m_session->GetStore());
    TestMapiSetStore(TRUE, TRUE);
    EXPECT_TRUE(m_session->OpenMessageStore(nullptr, 0));
    // Only the default store has the folders; the archive comes first in the table.
    LPMAPIFOLDER contacts = m_session->OpenContacts(false);
    // With false the reference belongs to the caller alone, so the test must release it itself.
    ASSERT_NE(nullptr, contacts);
    EXPECT_EQ(nullptr, m_session->GetCurrentFolder()) << "not kept";
    contacts->Release();
}

TEST_F(MapiSession, FolderEntriesOnlyForFolders)
{
    OpenContacts();
    std::wstring name;
    EXPECT_TRUE(m_session->GetFolderName(m_session->GetCurrentFolder(), name));
    EXPECT_EQ(L"Contacts", name);

    const unsigned anna = TestMapiAddContact(L"Anna");
    BYTE message[16] = {0, 0, 0, 0, 'B', 'T', 'M', 'P', 3, 0, 0, 0};
    // The contact's number fills the last four bytes, from offset 12, so the entry names a message
    // that does exist. It is refused for being no folder, not for being unknown.
    std::memcpy(message + 12, &anna, 4);
    EXPECT_EQ(nullptr, m_session->OpenFolderEntry(sizeof(message), reinterpret_cast<LPENTRYID>(message)));
    // Built like the message entry, but with 2 instead of 3 in byte 8 and a folder's number at
    // offset 12. That is enough for it to open.
    BYTE calendar[16] = {0, 0, 0, 0, 'B', 'T', 'M', 'P', 2, 0, 0, 0, TestMapiFolderCalendar, 0, 0, 0};
    LPMAPIFOLDER folder = m_session->OpenFolderEntry(sizeof(calendar), reinterpret_cast<LPENTRYID>(calendar));
    ASSERT_NE(nullptr, folder);
    EXPECT_TRUE(m_session->GetFolderName(folder, name));
    EXPECT_EQ(L"Calendar", name);
    folder->Release();
}

TEST_F(MapiSession, NotifyNeedsStoreSupportAndKeepsItsRegistration)
{
    OpenContacts();
    ULONG delivered = 0;
    ASSERT_TRUE(m_session->Notify(CountNotifications, &delivered, fnevObjectModified, 0, nullptr));
    const ULONG connection = m_session->GetConnection();
    EXPECT_NE(0u, connection);
    EXPECT_EQ(1, Counters().adviseConnections);

    // From here the store refuses notifications. A Notify that fails for this reason must leave
    // the earlier registration as it was: same connection number, still one advise connection.
    TestMapiSetStore(TRUE, FALSE);
    EXPECT_FALSE(m_session->Notify(CountNotifications, &delivered, fnevObjectModified, 0, nullptr));
    EXPECT_EQ(connection, m_session->GetConnection());
    EXPECT_EQ(1, Counters().adviseConnections);
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    // Delivery is waited for before the count is read. The single notification shows that the
    // first registration still works after the refused one.
    ASSERT_TRUE(TestMapiWaitDelivered(kWaitMs));
    EXPECT_EQ(1u, delivered);

    TestMapiSetStore(TRUE, TRUE);
    // A null callback with an empty event mask takes the registration away. The result is false
    // although it worked, so callers have to look at GetConnection, which is now 0.
    EXPECT_FALSE(m_session->Notify(nullptr, nullptr, 0, 0, nullptr)) << "cancelling answers false";
    EXPECT_EQ(0u, m_session->GetConnection());
    EXPECT_EQ(0, Counters().adviseConnections);

    // Here the store supports notifications but the advise call itself fails, and no connection
    // number may be left behind.
    TestMapiFailStep(TestMapiStepAdvise, 0, 1);
    EXPECT_FALSE(m_session->Notify(CountNotifications, &delivered, fnevObjectModified, 0, nullptr));
    EXPECT_EQ(0u, m_session->GetConnection());
}

TEST_F(MapiSession, SinkAnswersOnlyForIUnknownAndPassesNotificationsOn)
{
    ULONG delivered = 0;
    CMAPISink* sink = new CMAPISink(CountNotifications, &delivered);
    // A new sink starts with no references. This call makes one and the successful QueryInterface
    // below makes two, while the refused one adds none. The two releases at the end therefore
    // answer 1 and then 0.
    sink->AddRef();
    void* object = nullptr;
    EXPECT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, &object));
    EXPECT_EQ(static_cast<IUnknown*>(sink), object);
    // The variable still holds the sink from the query before, so the null afterwards proves that
    // a refused query clears it, as COM requires.
    EXPECT_EQ(E_NOINTERFACE, sink->QueryInterface(IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    NOTIFICATION notifications[2] = {};
    EXPECT_EQ(0u, sink->OnNotify(2, notifications));
    EXPECT_EQ(2u, delivered);
    EXPECT_EQ(1u, sink->Release());
    EXPECT_EQ(0u, sink->Release());
}

TEST_F(MapiSession, NamesOnlyOfTheNameFields)
{
    OpenContacts();
    const unsigned anna = TestMapiAddContact(L"Anna Berg");
    TestMapiSetProperty(anna, PR_GIVEN_NAME_W, L"Anna");
    TestMapiSetProperty(anna, PR_COMPANY_NAME_W, L"Berg AG");
    ASSERT_TRUE(m_session->GetContents(nullptr));
    CMAPIContact contacts[2];
    // There is room for two contacts but the folder has one, so the result is the number of
    // contacts filled in and not the size of the array.
    ASSERT_EQ(1, m_session->GetNextContacts(contacts, 2));
    ASSERT_TRUE(contacts[0].GetMessage());

    std::wstring out = L"stale";
    EXPECT_TRUE(contacts[0].GetName(out, PR_DISPLAY_NAME_W));
    EXPECT_EQ(L"Anna Berg", out);
    EXPECT_TRUE(contacts[0].GetName(out, PR_GIVEN_NAME_W));
    EXPECT_EQ(L"Anna", out);
    // The company name is set on this contact, so the refusal comes from the tag not being a name
    // field. The output is emptied as well, so no earlier name can pass for this one.
    EXPECT_FALSE(contacts[0].GetName(out, PR_COMPANY_NAME_W));
    EXPECT_EQ(L"", out);
    // The refused call has just emptied the text. It needs new content, or the check that a
    // missing field clears it would prove nothing.
    out = L"stale";
    EXPECT_FALSE(contacts[0].GetName(out, PR_SURNAME_W)) << "a missing field is a failure";
    EXPECT_EQ(L"", out);
    contacts[0].Close();
    EXPECT_EQ(0, Counters().openMessages);
}

TEST(MapiStrings, ValidatedByTypeAndLength)
{
    std::wstring text = L"0301234";
    SPropValue value = {};
    value.ulPropTag = PR_HOME_TELEPHONE_NUMBER_W;
    value.Value.lpszW = text.data();
    // Both sides are pointers, so this compares addresses: the function returns the property's own
    // buffer and makes no copy.
    EXPECT_EQ(text.c_str(), GetValidString(&value));

    value.ulPropTag = PR_HOME_TELEPHONE_NUMBER; // an 8-bit string is not read as wide text
    EXPECT_EQ(nullptr, GetValidString(&value));
    // MAPI gives a property it could not read the type PT_ERROR, and its value is then a code and
    // not a pointer. The pointer here is still good, so only the type can cause the refusal.
    value.ulPropTag = PROP_TAG(PT_ERROR, 0x3A09);
    EXPECT_EQ(nullptr, GetValidString(&value));
    value.ulPropTag = PR_HOME_TELEPHONE_NUMBER_W;
    value.Value.lpszW = nullptr;
    EXPECT_EQ(nullptr, GetValidString(&value));
    EXPECT_EQ(nullptr, GetValidString(nullptr));

    // Type and pointer are in order and only the length is at fault. The limit lies somewhere
    // between the 7 characters accepted above and these 40000.
    std::wstring huge(40000, L'9');
    value.Value.lpszW = huge.data();
    EXPECT_EQ(nullptr, GetValidString(&value));
}

TEST_F(MapiSession, ReaderReportsAFolderItCannotRead)
{
    OpenContacts();
    TestMapiAddContact(L"Anna");
    // Only the first request for the contents table fails. The same call with the same list then
    // succeeds, so a failed read leaves nothing behind that hinders the next.
    TestMapiFailStep(TestMapiStepContentsTable, 0, 1);
    CContactArray list;
    EXPECT_FALSE(ReadContacts(m_session.get(), nullptr, &list));
    EXPECT_EQ(0, list.GetSize());
    EXPECT_TRUE(ReadContacts(m_session.get(), nullptr, &list));
    EXPECT_EQ(1, list.GetSize());
}

TEST_F(MapiSession, ReaderStopsAfterAShortBatch)
{
    OpenContacts();
    // Names run from 1000 to 1099, all different and of equal length.
    for (int i = 0; i < 100; ++i)
        TestMapiAddContact(std::to_wstring(1000 + i).c_str());
    CContactArray list;
    EXPECT_TRUE(ReadContacts(m_session.get(), nullptr, &list));
    EXPECT_EQ(100, list.GetSize());
    // Only a batch that comes back short ends the reading. A hundred rows fill the first one, so
    // the end shows only in the second.
    EXPECT_EQ(2, Counters().queryRows) << "exactly 100: a second read finds no rows";
    EXPECT_EQ(100, Counters().messagePropsCalls / 2) << "one read of the numbers and one of the name each";
}

TEST(MapiDllPath, ComesFromTheRegisteredMailClient)
{
    ASSERT_TRUE(TestMapiRegister());
    TestMapiReset();
    char path[256] = "x";
    GetMAPIDllPath(path, sizeof(path));
    // Windows paths ignore case, so both sides are lowered before they are compared.
    EXPECT_EQ(Lower(ModuleFolder() + "brivora_test_mapi.dll"), Lower(path));

    TestMapiSetQualifiers(0);
    GetMAPIDllPath(path, sizeof(path));
    // The buffer still held the path found above, so the empty string shows that a failed lookup
    // overwrites it.
    EXPECT_STREQ("", path);
    TestMapiReset();
}

TEST(BoundaryStrings, StringsAndArraysGoBackToTheLibraryHeap)
{
    ASSERT_TRUE(boundary_heap::Create());
    auto busyBlocks = [] {
        int busy = 0;
        PROCESS_HEAP_ENTRY entry = {};
        HeapLock(boundary_heap::Get());
        // A zeroed entry starts the walk at the beginning of the heap. Free ranges and region
        // records are visited too, so only entries with the busy flag are counted. The lock keeps
        // other threads from changing the heap meanwhile.
        while (HeapWalk(boundary_heap::Get(), &entry))
            busy += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        HeapUnlock(boundary_heap::Get());
        return busy;
    };
    // Later checks compare with this number and not with zero, since the heap may already hold
    // blocks.
    const int before = busyBlocks();
    DastrelString shared = {};
    {
        const CAnsiString name = WideToAnsi(L"Zo\u00eb");
        EXPECT_STREQ("Zo\xeb", name.GetString());
        EXPECT_EQ(3, name.GetLength());
        shared = name.Share();
        CAnsiStringArray numbers = ToAnsiStringArray({L"1", L"22"});
        CIntArray types = ToIntArray({4, 2});
        ASSERT_EQ(2, numbers.GetCount());
        EXPECT_STREQ("22", numbers.GetData()[1].text);
        EXPECT_EQ(2, DastrelStringLength(numbers.GetData()[1]));
        EXPECT_EQ(2, types.GetData()[1]);
        CAnsiStringArray none = ToAnsiStringArray({});
        CIntArray noTypes = ToIntArray({});
        // Even an array without elements gives a pointer that is not null, so a receiver has to go
        // by the count.
        EXPECT_NE(nullptr, none.GetData());
        EXPECT_NE(nullptr, noTypes.GetData());
        EXPECT_EQ(0, none.GetCount());
    }
    // The receiver's reference outlives the library's.
    EXPECT_STREQ("Zo\xeb", shared.text);
    // The string and array objects have given back their blocks at the end of the scope. The one
    // block left is the text that the shared reference keeps alive.
    EXPECT_EQ(before + 1, busyBlocks());
    DastrelStringRelease(&shared);
    EXPECT_EQ(nullptr, shared.text);
    EXPECT_EQ(before, busyBlocks());

    // Sharing an empty string yields a readable "" and not null, and it is released like any
    // other.
    DastrelString empty = CAnsiString().Share();
    EXPECT_STREQ("", empty.text);
    DastrelStringRelease(&empty);
    EXPECT_EQ(before, busyBlocks());
}
