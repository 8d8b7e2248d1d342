/*
 * Drives the most-used store against a real folder and checks both what it returns and the exact
 * text it saves. The fixture gives a test an empty folder, a clock that stands still until moved,
 * and one attached store, which asks for the time and the folder through callbacks. Counting and
 * removing save at once, so many tests attach a second store with the same user and call LoadUser
 * to see what reached the disk. Write failures come from a hook outside the fixture, which the
 * test that sets it has to reset.
 */
#include "contacts/MostUsedContacts.h"

#include "framework/DurableFile.h"
#include "framework/Time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ISO 3166 numeric country code, not the calling code: under 276 the number 030 123456 is matched
// as 4930123456.
constexpr int kGermany = 276;

// A store on a folder of its own, with a clock the test moves.
class MostUsed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts up over the whole process, so two tests of one run do not get the same folder.
        static int s_run = 0;
        m_folder =
            fs::temp_directory_path() /
            ("brivora-mostused-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(++s_run) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name may remain from an earlier run that ended before TearDown; its
        // file would be loaded as if this test had saved it.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Attach(m_store);
        m_store.SetUser("anna*k");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Stores attached here share one clock and one folder, so a second store with the same user
    // opens the file the first one saved. The callbacks hold the fixture's address; a store must
    // not outlive it.
    void Attach(CMostUsedContacts& store)
    {
        // Reads m_now at the time of the call, so a test moves the clock by assigning to it,
        // without attaching again.
        store.SetClock([this] { return m_now; });
        store.SetDataFolderFunction([this](const CString& user, CString* folder) {
            // Kept so that a test can check the user name arrives unaltered, asterisk included.
            m_askedFor = user;
            *folder = m_folder.string().c_str();
            return m_folderAvailable;
        });
    }

    fs::path File() const { return m_folder / "MostUsedContacts.dat"; }

    // Binary mode keeps the \r\n pairs visible to the comparisons. A file that is missing gives
    // "", the same as an empty one.
    std::string ReadFile() const
    {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteFile(const std::string& text) const
    {
        // Replaces the whole file, and binary mode writes \n and \r\n just as the test spells
        // them. The stream closes on return, so a Load that follows sees all of the text.
        std::ofstream out(File(), std::ios::binary);
        out << text;
    }

    // The usage order as (destination, total) pairs.
    std::vector<std::pair<std::string, unsigned>> Order(CMostUsedContacts& store)
    {
        // Key and sequence carry the position from one call to the next and must be passed back
        // unchanged. The key is also the total: two calls and one SMS give 3.
        std::vector<std::pair<std::string, unsigned>> order;
        unsigned key = 0;
        std::uint32_t sequence = 0;
        TMostUsedEntry entry;
        for (bool more = store.GetFirst(&key, &sequence, &entry); more;
             more = store.GetNext(&key, &sequence, &entry)) {
            EXPECT_EQ(key, entry.usageCount + entry.usageCountSms);
            order.emplace_back(entry.destination.GetString(), key);
        }
        return order;
    }

    // Expected times are formatted here instead of being written out, so the comparison with the
    // file does not depend on the machine's time zone.
    static std::string LocalText(std::int64_t time)
    {
        return CTime(time).Format("%Y-%m-%d %H:%M:%S").GetString();
    }

    fs::path m_folder;
    std::int64_t m_now = CTime(2024, 5, 17, 10, 30, 15).GetTime();
    bool m_folderAvailable = true;
    CString m_askedFor;
    // Declared last, so it is destroyed first, while the clock and folder members its callbacks
    // use still exist.
    CMostUsedContacts m_store;
};

} // namespace

TEST_F(MostUsed, FirstCallMakesOneRecord)
{
    // The result is the number of calls after this one. No LoadUser is needed before counting.
    EXPECT_EQ(m_store.AddCall("030 123 456", kGermany, 0), 1u);
    EXPECT_EQ(m_askedFor, "anna*k");
    TMostUsedEntry entry;
    ASSERT_TRUE(m_store.Find("030 123 456", kGermany, 0, &entry));
    EXPECT_EQ(entry.usageCount, 1u);
    EXPECT_EQ(entry.usageCountSms, 0u);
    EXPECT_EQ(entry.lastUsed, m_now);
    // A new entry gets the current time in both fields, although no SMS was sent; only the SMS
    // count stays 0.
    EXPECT_EQ(entry.lastUsedSms, m_now);
    const std::string time = LocalText(m_now);
    // The whole file is compared, so a change in key order, line ends or separators fails here.
    // One separator follows the version line and one closes the record. AddCall alone has written
    // it.
    EXPECT_EQ(ReadFile(), "FILEVERSION=2\r\n----------\r\nDESTINATION=030 123 456\r\nDESTINATIONTYPE=0\r\n"
                          "LASTUSED=" +
                              time + "\r\nUSAGECOUNT=1\r\nLASTUSEDSMS=" + time +
                              "\r\nUSAGECOUNTSMS=0\r\n----------\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(MostUsed, OneNumberInTwoForms)
{
    EXPECT_EQ(m_store.AddCall("030 123456", kGermany, 0), 1u);
    // Without this step the check of lastUsed below could not tell the second call's time from the
    // first's.
    m_now += 60;
    EXPECT_EQ(m_store.AddCall("+49 (30) 123-456", kGermany, 0), 2u);
    // Calls and SMS have counters of their own: this returns 1 although two calls are already on
    // the entry.
    EXPECT_EQ(m_store.AddSms("0049 30 123456", kGermany, 0), 1u);
    EXPECT_EQ(m_store.GetCount(), 1);
    TMostUsedEntry entry;
    // A number without a leading zero is taken as international. 030 123456 loses its 0 and gains
    // 49, so all the forms meet at 4930123456, while the entry keeps the spelling counted first.
    ASSERT_TRUE(m_store.Find("4930123456", kGermany, 0, &entry));
    EXPECT_EQ(entry.destination, "030 123456");
    EXPECT_EQ(entry.lastUsed, m_now);

    // A bare number never counts on a contact's entry, nor a contact on a number's.
    EXPECT_EQ(m_store.AddCall("030 123456", kGermany, 2), 1u);
    EXPECT_EQ(m_store.AddCall("Anna", kGermany, 1), 1u);
    EXPECT_EQ(m_store.AddCall("Anna", kGermany, 2), 1u);
    EXPECT_EQ(m_store.AddCall("ANNA", kGermany, 1), 2u); // contact keys ignore case
    // The four are the number as type 0, the number as type 2, and Anna as types 1 and 2; ANNA
    // went onto the type 1 entry.
    EXPECT_EQ(m_store.GetCount(), 4);
    EXPECT_FALSE(m_store.Find("Anna", kGermany, 0, &entry));
}

// Text that cannot be converted to a number is still counted, under its own text with case
// ignored. Two calls and one SMS make the total of 3, under the first spelling.
TEST_F(MostUsed, InvalidNumberCountsOnItsOwnKey)
{
    EXPECT_EQ(m_store.AddCall("call me", kGermany, 0), 1u);
    EXPECT_EQ(m_store.AddCall("call me", kGermany, 0), 2u);
    EXPECT_EQ(m_store.AddSms("CALL ME", kGermany, 0), 1u);
    EXPECT_EQ(m_store.GetCount(), 1);
    EXPECT_EQ(Order(m_store), (std::vector<std::pair<std::string, unsigned>>{{"call me", 3}}));
}

TEST_F(MostUsed, LongDestinationsStayApart)
{
    // The two numbers have 44 digits and differ only in the last four, and the 40-digit stem is
    // counted as a third. A key cut off at 40 characters would put them all on one entry.
    const CString stem(std::string(40, '7').c_str());
    const CString first = stem + "1111", second = stem + "2222";
    EXPECT_EQ(m_store.AddCall(first, kGermany, 2), 1u);
    EXPECT_EQ(m_store.AddCall(second, kGermany, 2), 1u);
    EXPECT_EQ(m_store.AddCall(second, kGermany, 2), 2u);
    EXPECT_EQ(m_store.AddCall(stem, kGermany, 2), 1u);
    EXPECT_EQ(m_store.GetCount(), 3);

    CMostUsedContacts reloaded;
    Attach(reloaded);
    reloaded.SetUser("anna*k");
    reloaded.LoadUser();
    EXPECT_EQ(reloaded.GetCount(), 3);
    TMostUsedEntry entry;
    // The long keys have to survive the file as well: second must come back with its own 2 calls,
    // and removing first must leave it in place.
    ASSERT_TRUE(reloaded.Find(second, kGermany, 2, &entry));
    EXPECT_EQ(entry.usageCount, 2u);
    EXPECT_TRUE(reloaded.Remove(first, kGermany, 2));
    EXPECT_FALSE(reloaded.Find(first, kGermany, 2, &entry));
    EXPECT_TRUE(reloaded.Find(second, kGermany, 2, &entry));
    EXPECT_EQ(reloaded.GetCount(), 2);
}

TEST_F(MostUsed, ReadingTheFile)
{
    // Numbers are read from their leading digits: " 2x" is version 2 and " 4 calls" is 4, while
    // "x5" and "-" give 0. Bare \n line ends are accepted. In the last case a and A share a key,
    // so 2 + 3 + 1 gives 6 under the first spelling.
    struct Case
    {
        const char* title;
        const char* text;
        std::vector<std::pair<std::string, unsigned>> order;
    } cases[] = {
        {"version 1 loads nothing",
         "FILEVERSION=1\r\n----------\r\nDESTINATION=a\r\nUSAGECOUNT=3\r\n----------\r\n",
         {}},
        {"no version line loads nothing", "DESTINATION=a\r\nUSAGECOUNT=3\r\n----------\r\n", {}},
        {"keys in lower case",
         "fileversion=2\r\n----------\r\ndestination=a\r\ndestinationtype=1\r\nusagecount=3\r\nusagecountsms="
         "4\r\n"
         "----------\r\n",
         {{"a", 7}}},
        {"a last record without its separator is kept",
         "FILEVERSION=2\r\n----------\r\nDESTINATION=a\r\nUSAGECOUNT=1\r\n----------\r\nDESTINATION=b\r\n"
         "USAGECOUNTSMS=2",
         {{"b", 2}, {"a", 1}}},
        {"malformed values count 0; empty destinations are no record",
         "FILEVERSION= 2x\n----------\nDESTINATION=a\nUSAGECOUNT=x5\nUSAGECOUNTSMS=-\n----------\n"
         "USAGECOUNT=9\n----------\nDESTINATION=b\nUSAGECOUNT= 4 calls\nbogus line\n----------\n",
         {{"b", 4}, {"a", 0}}},
        {"equal totals in reverse file order",
         "FILEVERSION=2\r\n----------\r\nDESTINATION=a\r\nUSAGECOUNT=2\r\n----------\r\nDESTINATION=b\r\n"
         "USAGECOUNTSMS=2\r\n----------\r\nDESTINATION=c\r\nUSAGECOUNT=5\r\n----------\r\n",
         {{"c", 5}, {"b", 2}, {"a", 2}}},
        {"one key twice: counted on the first",
         "FILEVERSION=2\r\n----------\r\nDESTINATION=a\r\nUSAGECOUNT=2\r\n----------\r\nDESTINATION=A\r\n"
         "USAGECOUNT=3\r\nUSAGECOUNTSMS=1\r\n----------\r\n",
         {{"a", 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        WriteFile(c.text);
        // One store takes all the cases in turn, so a Load that added to the old entries instead
        // of replacing them would fail from the second non-empty case on.
        m_store.Load(File().string().c_str());
        EXPECT_EQ(Order(m_store), c.order);
    }

    // Counts are unsigned 32-bit, read back as written.
    WriteFile(
        "FILEVERSION=2\r\n----------\r\nDESTINATION=big\r\nUSAGECOUNT=4294967295\r\nUSAGECOUNTSMS=-2\r\n"
        "DESTINATIONTYPE=99999999999\r\n----------\r\n");
    m_store.Load(File().string().c_str());
    TMostUsedEntry big;
    // The type 99999999999 does not fit 32 bits and is held at the maximum, 0xFFFFFFFF, so that is
    // the type to search for. The count -2 wraps around instead, to 4294967294.
    ASSERT_TRUE(m_store.Find("big", kGermany, 0xFFFFFFFFu, &big));
    EXPECT_EQ(big.usageCount, 4294967295u);
    EXPECT_EQ(big.usageCountSms, 4294967294u);

    // Loading twice does not count twice.
    WriteFile(cases[std::size(cases) - 1].text);
    m_store.Load(File().string().c_str());
    m_store.Load(File().string().c_str());
    EXPECT_EQ(Order(m_store), cases[std::size(cases) - 1].order);
    // Loading a file that does not exist empties the store; the entry loaded just before is gone.
    m_store.Load((m_folder / "missing.dat").string().c_str());
    EXPECT_EQ(m_store.GetCount(), 0);
}

// A file the store cannot read or understand is never overwritten: the uses
// counted meanwhile go beside it and are merged when it can be read again.
TEST_F(MostUsed, AFileNotUnderstoodIsKept)
{
    // "FILEVERSION=2" has 13 characters, so substr(13) below keeps everything from the first \r\n
    // on and lets a case put another version line in front. substr(15) drops the line with its
    // \r\n.
    const std::string good = "FILEVERSION=2\r\n----------\r\nDESTINATION=a\r\nDESTINATIONTYPE=1\r\n"
                             "USAGECOUNT=3\r\n----------\r\n";
    const fs::path side = m_folder / "MostUsedContacts.dat.new";
    struct Case
    {
        const char* title;
        std::string text;
    } cases[] = {
        {"version 1", "FILEVERSION=1" + good.substr(13)},
        {"no version line", good.substr(15)},
        {"damaged version line", "FILEVERSIOM=2" + good.substr(13)},
        {"newer version", "FILEVERSION=3" + good.substr(13)},
        {"cannot be read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(File());
        // Uses left here by the case before would be merged into this one and raise its counts.
        fs::remove(side);
        if (c.text.empty()) {
            // A folder in its place: it exists but gives no content.
            fs::create_directories(File());
        } else {
            WriteFile(c.text);
        }
        CMostUsedContacts store;
        Attach(store);
        store.SetUser("anna*k");
        store.LoadUser();
        EXPECT_TRUE(store.IsFileKept());
        // The record of the file is not taken over, even where only the version line is wrong.
        EXPECT_EQ(store.GetCount(), 0);
        store.AddCall("a", kGermany, 1);
        store.AddCall("b", kGermany, 1);
        if (!c.text.empty()) {
            EXPECT_EQ(ReadFile(), c.text) << "untouched";
        }
        EXPECT_TRUE(fs::exists(side));

        CMostUsedContacts again;
        Attach(again);
        again.SetUser("anna*k");
        again.LoadUser();
        // The main file still cannot be used, so these two uses can only come from the side file.
        // b was counted last and leads at equal totals.
        EXPECT_EQ(Order(again), (std::vector<std::pair<std::string, unsigned>>{{"b", 1}, {"a", 1}}));
    }

    // Readable again: one file with both.
    fs::remove_all(File());
    // The side file of the last case is still there with one use each of a and b, which this step
    // relies on. Together with the 3 in the good file, a comes to 4. Afterwards the side file is
    // gone and the main one holds b too.
    WriteFile(good);
    CMostUsedContacts merged;
    Attach(merged);
    merged.SetUser("anna*k");
    merged.LoadUser();
    EXPECT_FALSE(merged.IsFileKept());
    EXPECT_EQ(Order(merged), (std::vector<std::pair<std::string, unsigned>>{{"a", 4}, {"b", 1}}));
    EXPECT_FALSE(fs::exists(side));
    EXPECT_NE(ReadFile().find("DESTINATION=b\r\n"), std::string::npos);
}

TEST_F(MostUsed, LineBreaksInADestinationStayOnItsLine)
{
    // Written as it stands, this text would close its record and open another for "evil" with 999
    // uses. It ends in a backslash and the letter n, not a line break, so the file has to tell the
    // two apart.
    const CString crafted = "+4930\r\n----------\r\nDESTINATION=evil\nUSAGECOUNT=999\\n";
    m_store.AddCall(crafted, kGermany, 2);
    m_store.AddSms("back\\slash", kGermany, 1);
    CMostUsedContacts again;
    Attach(again);
    again.SetUser("anna*k");
    again.LoadUser();
    EXPECT_EQ(again.GetCount(), 2);
    TMostUsedEntry entry;
    ASSERT_TRUE(again.Find(crafted, kGermany, 2, &entry));
    EXPECT_STREQ(entry.destination, crafted);
    EXPECT_EQ(entry.usageCount, 1u);
    EXPECT_FALSE(again.Find("evil", kGermany, 0, &entry));
    // A backslash that is part of the name must come back as a single one, not be taken with the s
    // after it.
    ASSERT_TRUE(again.Find("back\\slash", kGermany, 1, &entry));
    EXPECT_STREQ(entry.destination, "back\\slash");
}

TEST_F(MostUsed, ReadingTimes)
{
    // Doubles as the mark for a rejected time in the table, so no valid case may expect this
    // moment. Times before 1980 are raised to its first second, and spaces or single digits are
    // accepted.
    const std::int64_t earlier = CTime(2020, 1, 2, 3, 4, 5).GetTime();
    struct Case
    {
        const char* line;
        std::int64_t expected;
    } cases[] = {
        {"1970-01-01 00:00:00", CTime(1980, 1, 1, 0, 0, 0).GetTime()},
        {"2021-12-31 23:59:59", CTime(2021, 12, 31, 23, 59, 59).GetTime()},
        {" 2021-6-7  8:9:10", CTime(2021, 6, 7, 8, 9, 10).GetTime()},
        {"2021-06-07", earlier},          // fewer than six numbers
        {"2021-13-07 08:09:10", earlier}, // month out of range
        {"2021-06-07 24:00:00", earlier}, // hour out of range
        {"2021/06/07 08:09:10", earlier},
        {"99999-06-07 08:09:10", earlier}, // no representable moment
    };
    for (const Case& c : cases) {
        // LASTUSED appears twice: a second value that cannot be read leaves the first in force.
        // LASTUSEDSMS has no such earlier line.
        std::string file = "FILEVERSION=2\r\n----------\r\nDESTINATION=a\r\nLASTUSED=" + LocalText(earlier) +
                           "\r\nLASTUSED=" + c.line + "\r\nLASTUSEDSMS=" + c.line + "\r\n----------\r\n";
        WriteFile(file);
        m_store.Load(File().string().c_str());
        TMostUsedEntry entry;
        // The record has no DESTINATIONTYPE line, and is found as type 0.
        ASSERT_TRUE(m_store.Find("a", kGermany, 0, &entry)) << c.line;
        EXPECT_EQ(entry.lastUsed, c.expected) << c.line;
        // With nothing earlier to fall back on, a rejected SMS time leaves the current time.
        EXPECT_EQ(entry.lastUsedSms, c.expected == earlier ? m_now : c.expected) << c.line;
    }
}

TEST_F(MostUsed, UsageOrder)
{
    unsigned key = 0;
    std::uint32_t sequence = 0;
    TMostUsedEntry entry;
    EXPECT_FALSE(m_store.GetFirst(&key, &sequence, &entry));

    // An entry without uses can only come from a file, since counting creates one with at least 1.
    WriteFile("FILEVERSION=2\r\n----------\r\nDESTINATION=idle\r\nDESTINATIONTYPE=1\r\n----------\r\n");
    m_store.LoadUser();
    m_store.AddCall("a", kGermany, 1);
    m_store.AddCall("b", kGermany, 1);
    m_store.AddSms("a", kGermany, 1);
    m_store.AddCall("c", kGermany, 1);
    using Order_ = std::vector<std::pair<std::string, unsigned>>;
    // Equal totals: the one counted most recently first; unused entries last.
    EXPECT_EQ(Order(m_store), (Order_{{"a", 2}, {"c", 1}, {"b", 1}, {"idle", 0}}));
    // Two uses bring idle level with a at 2, and it goes ahead because it was counted later.
    m_store.AddSms("idle", kGermany, 1);
    m_store.AddCall("idle", kGermany, 1);
    EXPECT_EQ(Order(m_store), (Order_{{"idle", 2}, {"a", 2}, {"c", 1}, {"b", 1}}));
    EXPECT_TRUE(m_store.Remove("a", kGermany, 1));
    EXPECT_FALSE(m_store.Remove("a", kGermany, 1));
    EXPECT_EQ(Order(m_store), (Order_{{"idle", 2}, {"c", 1}, {"b", 1}}));
    // Remove saves by itself, so the record must be gone from the file without a further call.
    EXPECT_EQ(ReadFile().find("DESTINATION=a\r\n"), std::string::npos);
}

TEST_F(MostUsed, SavingAndClearing)
{
    m_store.AddCall("a", kGermany, 1);
    const std::string saved = ReadFile();

    // Nothing saved for a failed removal.
    WriteFile("kept");
    EXPECT_FALSE(m_store.Remove("zzz", kGermany, 1));
    EXPECT_EQ(ReadFile(), "kept");
    WriteFile(saved);

    // The file is written beside the old one and renamed over it: when the
    // new file cannot be written whole (a full disk), the old one is untouched.
    SetDurableFileFault([](const char*) { return true; });
    // The count is returned as usual although the save failed; the caller does not learn of it
    // here.
    EXPECT_EQ(m_store.AddCall("b", kGermany, 1), 1u);
    EXPECT_EQ(ReadFile(), saved);
    // False means that the empty list was not saved. The entries in memory are gone all the same.
    EXPECT_FALSE(m_store.Clear());
    EXPECT_EQ(m_store.GetCount(), 0);
    EXPECT_EQ(ReadFile(), saved);
    SetDurableFileFault(nullptr);

    // Clearing an already empty store still writes, leaving the version line and one separator.
    EXPECT_TRUE(m_store.Clear());
    EXPECT_EQ(ReadFile(), "FILEVERSION=2\r\n----------\r\n");

    // No user, or no data folder: counting works in memory, nothing is saved.
    m_store.SetUser("");
    EXPECT_EQ(m_store.AddCall("c", kGermany, 1), 1u);
    EXPECT_FALSE(m_store.Clear());
    m_store.SetUser("anna*k");
    m_folderAvailable = false;
    EXPECT_FALSE(m_store.Clear());
    CString path;
    EXPECT_FALSE(m_store.GetFilePath("anna*k", &path));
    m_folderAvailable = true;
    EXPECT_TRUE(m_store.GetFilePath("anna*k", &path));
    // The folder is available again, so it is the empty user name alone that makes this fail.
    EXPECT_FALSE(m_store.GetFilePath("", &path));
}

// Uses that could not be written (a full disk) are kept: a reload does not
// drop or count them twice, and they reach the file once it takes them
// again, at the latest as the program ends.
TEST_F(MostUsed, UsesThatCannotBeWrittenAreKeptAndWrittenLater)
{
    using Order_ = std::vector<std::pair<std::string, unsigned>>;
    m_store.AddCall("a", kGermany, 1);
    // Each LoadUser reads the file that already holds this call. Adding the saved use again would
    // give 2 or 3.
    m_store.LoadUser();
    m_store.LoadUser();
    EXPECT_EQ(Order(m_store), (Order_{{"a", 1}}));
    {
        // The block ends this store's life before the next one reads the file, so that its last
        // chance to write has passed.
        CMostUsedContacts store;
        Attach(store);
        store.SetUser("anna*k");
        store.LoadUser();
        SetDurableFileFault([](const char*) { return true; });
        store.AddCall("a", kGermany, 1);
        store.AddSms("b", kGermany, 1);
        SetDurableFileFault(nullptr);
        // The file still has a at 1. The reload must add the unsaved call to reach 2 and bring in
        // b, which is in no file yet.
        store.LoadUser(); // the next log-on
        EXPECT_EQ(Order(store), (Order_{{"a", 2}, {"b", 1}}));
    }
    CMostUsedContacts again;
    Attach(again);
    again.SetUser("anna*k");
    again.LoadUser();
    EXPECT_EQ(Order(again), (Order_{{"a", 2}, {"b", 1}}));
}
