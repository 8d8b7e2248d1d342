/*
 * Checks the registry-backed memory of an import: a dated list of entries known not to be users
 * for each source, plus a once-only mark and a counter per user name. Each test builds the object
 * on a test key under HKEY_CURRENT_USER and compares its getters with a listing of the raw values.
 * The list tests call Load before Remember, because Load receives the source and the present day
 * and sets the next free index. The mark and the counter are used without Load.
 */
#include "contacts/ImportBookkeeping.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/Registry.h"
#include "testing/RegistryScope.h"

namespace {

using testing_support::ListedValue;
using testing_support::RegQuery;

const char kContacts[] = "SOFTWARE\\BrivoraTest\\ImportBookkeeping\\Contacts";
const char kMsn[] = "SOFTWARE\\BrivoraTest\\ImportBookkeeping\\Contacts\\MsnContacts";

// Value-initialisation zeroes the fields that are not set, so minutes are 0 and wDayOfWeek stays 0
// whatever the date.
SYSTEMTIME Day(int year, int month, int day, int hour = 0)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    return time;
}

class ImportBookkeeping : public ::testing::Test
{
protected:
    // Deletes the common parent of both source subkeys, so values left by a run that broke off
    // cannot reach the next test.
    void SetUp() override { RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\BrivoraTest\\ImportBookkeeping"); }
    void TearDown() override
    {
        RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\BrivoraTest\\ImportBookkeeping");
    }
    // Numbers the entries from 0 without a gap, because Load stops at the first missing index. Two
    // entries become NonVoipList_0 and NonVoipList_1.
    static void Store(const char* date, std::initializer_list<const char*> entries)
    {
        RegWriteString(HKEY_CURRENT_USER, kMsn, "InsertDate", date);
        int index = 0;
        for (const char* entry : entries) {
            CString name;
            name.Format("NonVoipList_%d", index++);
            RegWriteString(HKEY_CURRENT_USER, kMsn, name, entry);
        }
    }
};

TEST_F(ImportBookkeeping, ListAgesByItsInsertDate)
{
    struct Case
    {
        const char* title;
        const char* stored;
        SYSTEMTIME now;
        bool kept;
    };
    // Counted from midnight of the stored day, 20261213 is 47 hours old at 23:00 on the 14th and
    // is kept, while 20261212 is exactly 48 hours old at 0:00 and is wiped. Text that is no
    // calendar date leaves both list and date as they were.
    const Case cases[] = {
        {"a date of 2005 never expires", "20050101", Day(2026, 12, 14, 12), true},
        {"yesterday is kept", "20261213", Day(2026, 12, 14, 23), true},
        {"two days back is wiped", "20261212", Day(2026, 12, 14, 0), false},
        {"across a year end", "20261230", Day(2027, 1, 1, 8), false},
        {"not a date", "20261399", Day(2026, 12, 14), true},
        {"31 February", "20260231", Day(2026, 12, 14), true},
        {"text", "soon", Day(2026, 12, 14), true},
    };
    for (const Case& c : cases) {
        // gtest runs SetUp once per test and not per row, so this call empties the key between
        // rows.
        SetUp();
        Store(c.stored, {"Anna <anna@example.org>", "Bo <bo@example.org>"});
        CImportBookkeeping book(kContacts);
        book.Load(CImportBookkeeping::ESource::Messenger, c.now);
        EXPECT_EQ(c.kept ? 2u : 0u, book.GetKnownNonUsers().size()) << c.title;
        const std::string listing = RegQuery(kMsn);
        // Arithmetic keeps the zeros in place: 2027, 1 and 1 give 20270000 + 100 + 1 = 20270101. A
        // wiped list must carry this new date.
        const std::string today = std::to_string(c.now.wYear * 10000 + c.now.wMonth * 100 + c.now.wDay);
        EXPECT_EQ(c.kept ? std::string(c.stored) : today, ListedValue(listing, "InsertDate")) << c.title;
        // Shows that wiping removes the stored values too and does not just empty the list in
        // memory.
        EXPECT_EQ(c.kept ? "Bo <bo@example.org>" : "<missing>", ListedValue(listing, "NonVoipList_1"))
            << c.title;
    }
}

TEST_F(ImportBookkeeping, MissingDateStartsTodayAndGapEndsTheList)
{
    RegWriteString(HKEY_CURRENT_USER, kMsn, "NonVoipList_0", "A <a@example.org>");
    // Index 1 is left out on purpose: Load reads index 0, stops at the gap and makes 1 the next
    // index, so C stays in the registry but is not in the list.
    RegWriteString(HKEY_CURRENT_USER, kMsn, "NonVoipList_2", "C <c@example.org>");
    CImportBookkeeping book(kContacts);
    book.Load(CImportBookkeeping::ESource::Messenger, Day(2026, 12, 14, 9));
    ASSERT_EQ(1u, book.GetKnownNonUsers().size());
    EXPECT_EQ(1, book.GetNextIndex());
    book.Remember("B <b@example.org>");
    book.Remember("B <b@example.org>"); // written once
    // A came in through Load and not through Remember, yet it counts as known, so the next index
    // moves only from 1 to 2.
    book.Remember("A <a@example.org>");
    const std::string listing = RegQuery(kMsn);
    EXPECT_EQ("20261214", ListedValue(listing, "InsertDate"));
    EXPECT_EQ("B <b@example.org>", ListedValue(listing, "NonVoipList_1"));
    EXPECT_EQ("C <c@example.org>", ListedValue(listing, "NonVoipList_2"));
    EXPECT_EQ(2, book.GetNextIndex());
    EXPECT_TRUE(book.IsKnownNonUser("B <b@example.org>"));
}

TEST_F(ImportBookkeeping, OutlookKeepsItsOwnList)
{
    CImportBookkeeping book(kContacts);
    book.Load(CImportBookkeeping::ESource::Outlook, Day(2026, 12, 14));
    book.Remember("O <o@example.org>");
    EXPECT_EQ("O <o@example.org>",
              ListedValue(RegQuery(std::string(kContacts) + "\\OutlookContacts"), "NonVoipList_0"));
    EXPECT_EQ("<missing>", ListedValue(RegQuery(kMsn), "NonVoipList_0"));
}

TEST_F(ImportBookkeeping, OnceOnlyImportAndCounterPerUser)
{
    CImportBookkeeping book(kContacts);
    // Asking must not set the mark, or the take that follows would return false.
    EXPECT_FALSE(book.OnceOnlyImportTaken("alice"));
    EXPECT_TRUE(book.TakeOnceOnlyImport("alice"));
    EXPECT_TRUE(book.OnceOnlyImportTaken("alice")) << "the mark is read as the take leaves it";
    EXPECT_FALSE(book.TakeOnceOnlyImport("alice"));
    EXPECT_FALSE(book.OnceOnlyImportTaken("bob"));
    EXPECT_TRUE(book.TakeOnceOnlyImport("bob"));
    // An empty user name gives the value name without suffix or underscore, so its mark is
    // separate from those of alice and bob.
    EXPECT_TRUE(book.TakeOnceOnlyImport(""));
    RegWriteDword(HKEY_CURRENT_USER, kContacts, "MsnMessengerCounter_alice", 3);
    book.LowerMessengerCounter("alice");
    book.LowerMessengerCounter("");
    const std::string listing = RegQuery(kContacts);
    EXPECT_EQ("0x1", ListedValue(listing, "DoNotImportMsnContactsAgain_alice"));
    EXPECT_EQ("0x1", ListedValue(listing, "DoNotImportMsnContactsAgain_bob"));
    EXPECT_EQ("0x1", ListedValue(listing, "DoNotImportMsnContactsAgain"));
    EXPECT_EQ("0x2", ListedValue(listing, "MsnMessengerCounter_alice"));
    EXPECT_EQ("0xffffffff", ListedValue(listing, "MsnMessengerCounter"));
}

} // namespace
