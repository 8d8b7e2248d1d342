/*
 * Checks the speed-dial store through its public calls and through the bytes it leaves on disk.
 * The fixture points the user data directory at a temporary folder before a test body runs, so
 * Load and Save work on files in that folder. Parsing, saving, lookups in both directions, the
 * take-over from an older table and file failures have a test each. Where the exact format
 * matters, the raw bytes are compared, since reading them back through the store could hide an
 * error made the same way in both directions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs/contacts/SpeedDialStore.h"
#include "kernel/tests/TempFolder.h"

namespace {

// Binary mode keeps CR LF pairs as they are on Windows. A file that can't be opened gives an empty
// string, so a missing file shows up as a mismatch with the expected bytes.
std::string FileBytes(const CString& path)
{
    std::ifstream in(static_cast<const char*>(path), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteBytes(const CString& path, const std::string& bytes)
{
    // Without binary mode, Windows would turn the LF-only input of the last test into CR LF.
    std::ofstream out(static_cast<const char*>(path), std::ios::binary);
    out << bytes;
}

// Delete leaves the values in place and only flips exists, so deletes staying at 1 shows that a
// later Load went by Exists and did not take the table over again.
class FakeLegacy : public ISpeedDialLegacyTable
{
public:
    bool Exists() override { return exists; }
    CString Value(int index) override
    {
        const auto found = values.find(index);
        return found == values.end() ? CString() : CString(found->second.c_str());
    }
    void Delete() override
    {
        exists = false;
        ++deletes;
    }
    bool exists = true;
    int deletes = 0;
    std::map<int, std::string> values;
};

class SpeedDialStoreTest : public ::testing::Test
{
protected:
    // TearDown clears the provider while m_data still exists, so none is left behind that refers
    // to a destroyed fixture.
    void SetUp() override { SetUserDataDirectoryProvider(m_data.Provider()); }
    void TearDown() override { SetUserDataDirectoryProvider(nullptr); }
    TempFolder m_data;
};

} // namespace

TEST_F(SpeedDialStoreTest, LinesOfTheFileAreReadAsTheirTableSays)
{
    struct Row
    {
        // An escaped semicolon belongs to the text, a bare one starts the kind: the line for slot
        // 8 gives "Smith; John" and 2. A kind that is absent or not a number reads as 0. A doubled
        // backslash gives one, while the one before the d of c:\dir stays as it is.
        const char* line;
        bool taken;
        const char* slot;
        const char* text;
        int kind;
    } rows[] = {
        {"  12=user1;1  ", true, "12", "user1", 1},
        {"5=user1", true, "5", "user1", 0},
        {"6=user2;x", true, "6", "user2", 0},
        {"=user3;1", false, "", "", 0},
        {"user4;1", false, "", "", 0},
        {"7=;1", false, "7", "", 0},
        {"8=Smith\\; John;2", true, "8", "Smith; John", 2},
        {"a\\=b=x\\\\y;1", true, "a=b", "x\\y", 1},
        {"9=c:\\dir;2", true, "9", "c:\\dir", 2},
    };
    for (const Row& r : rows) {
        CSpeedDialStore store;
        store.ReadText(std::string(r.line) + "\r\n");
        CString text;
        // No row expects -1, so a GetSlot that succeeds without setting the kind fails the
        // comparison.
        int32_t kind = -1;
        EXPECT_EQ(r.taken, store.GetSlot(r.slot, &text, &kind)) << r.line;
        EXPECT_EQ(r.taken ? 1u : 0u, store.Count()) << r.line;
        if (r.taken) {
            EXPECT_EQ(CString(r.text), text) << r.line;
            EXPECT_EQ(r.kind, kind) << r.line;
        }
    }
}

TEST_F(SpeedDialStoreTest, TheFileIsWrittenInSlotOrderWithCrLfAndReadsBackByteForByte)
{
    CSpeedDialStore store;
    store.Load("user*one");
    ASSERT_TRUE(store.SetSlot("user1", 1, "2", false));
    ASSERT_TRUE(store.SetSlot("Smith; John", 2, "10", false));
    ASSERT_TRUE(store.SetSlot("a=b;c\\d", 2, "1", false));
    ASSERT_TRUE(store.SetSlot("x", 1, "k;=", false));
    ASSERT_TRUE(store.Save());
    const CString path = store.FilePath();
    EXPECT_TRUE(m_data.IsFile("SpeedDial_user@one.dat")) << "'*' becomes '@' in the file name";
    const std::string written = FileBytes(path);
    // Slots sort as text, so 10 comes before 2. Separators are escaped on both sides of the equals
    // sign: slot k;= is written as k\;\= and only the bare semicolon marks the kind.
    EXPECT_EQ("1=a\\=b\\;c\\\\d;2\r\n"
              "10=Smith\\; John;2\r\n"
              "2=user1;1\r\n"
              "k\\;\\==x;1\r\n",
              written);

    CSpeedDialStore again;
    again.Load("user*one");
    EXPECT_EQ(4u, again.Count());
    CString text;
    int32_t kind = 0;
    ASSERT_TRUE(again.GetSlot("10", &text, &kind));
    EXPECT_EQ(CString("Smith; John"), text);
    EXPECT_EQ(2, kind);
    ASSERT_TRUE(again.GetSlot("1", &text, &kind));
    EXPECT_EQ(CString("a=b;c\\d"), text);
    EXPECT_EQ(CString("k;="), again.FindSlot("x", 1));
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(written, FileBytes(path)) << "a reload and save changes no byte";
}

TEST_F(SpeedDialStoreTest, SlotsAndEntriesStayMirrored)
{
    CSpeedDialStore store;
    store.Load("me");
    EXPECT_FALSE(store.SetSlot("", 1, "3", true));
    EXPECT_FALSE(store.SetSlot("bob", 1, "", true));
    // A break written as it stands would split the entry over two lines of the file, and a reload
    // would take each as a line of its own.
    EXPECT_FALSE(store.SetSlot("bob", 1, "3\r\n4=x", true)) << "a line break in a slot";
    // Forty characters is the longest slot accepted; 41 are refused.
    EXPECT_FALSE(store.SetSlot("bob", 1, CString('1', 41), true));
    EXPECT_TRUE(store.SetSlot("bob", 1, CString('1', 40), false));
    EXPECT_EQ(1u, store.Count());

    EXPECT_TRUE(store.SetSlot("bob", 1, "A", true));
    EXPECT_TRUE(store.GetSlot("a", nullptr, nullptr)) << "slots compare without regard to case";
    // bob now has two slots, and the search gives the one assigned last. Names, like slots, match
    // without regard to case.
    EXPECT_EQ(CString("A"), store.FindSlot("BOB", 1));
    EXPECT_EQ(CString(), store.FindSlot("bob", 2));
    store.ReadText("5=carol\r\n");
    EXPECT_EQ(CString("5"), store.FindSlot("carol", 1)) << "an entry read without kind is found for any";

    // The search does not fall back to bob's older slot: FindSlot comes back empty although the
    // slot of forty 1s still holds him.
    store.RemoveSlot("a");
    EXPECT_FALSE(store.GetSlot("A", nullptr, nullptr));
    EXPECT_EQ(CString(), store.FindSlot("bob", 1));
    store.RemoveEntry("carol", 0);
    EXPECT_FALSE(store.GetSlot("5", nullptr, nullptr));
    // assigning "A" left the older slot in place (the contacts pane frees it first)
    EXPECT_TRUE(store.GetSlot(CString('1', 40), nullptr, nullptr));
    EXPECT_EQ(std::string(40, '1') + "=bob;1\r\n", FileBytes(store.FilePath())) << "every removal saves";

    store.Clear();
    EXPECT_EQ(0u, store.Count());
    EXPECT_TRUE(store.FilePath().IsEmpty());
    EXPECT_TRUE(store.Save()) << "no user: nothing to write";
}

TEST_F(SpeedDialStoreTest, TheOlderRegistryTableIsTakenOverOnceAndReplacesTheFile)
{
    {
        CSpeedDialStore earlier;
        earlier.Load("me");
        earlier.SetSlot("zoe", 1, "4", true);
    }
    FakeLegacy legacy;
    // The index becomes the slot. The value at 12 has a kind but no text and is dropped; user2 has
    // no kind and is saved with 0.
    legacy.values = {{7, "user1;1"}, {8, "user2"}, {12, ";1"}, {99, "last;2"}};
    CSpeedDialStore store;
    store.Load("me", &legacy);
    EXPECT_EQ(1, legacy.deletes);
    EXPECT_EQ("7=user1;1\r\n8=user2;0\r\n99=last;2\r\n", FileBytes(store.FilePath()))
        << "values without text are refused, the file's own table is replaced";
    // The fake reports Exists as false by now, so these three entries come from the file.
    CSpeedDialStore later;
    later.Load("me", &legacy);
    EXPECT_EQ(1, legacy.deletes) << "the key is gone after the first take-over";
    EXPECT_EQ(3u, later.Count());
}

TEST_F(SpeedDialStoreTest, AMissingOrUnwritableFolderLeavesAnEmptyTable)
{
    CSpeedDialStore store;
    store.Load("");
    EXPECT_TRUE(store.UserName().IsEmpty());
    // A directory under the file's own name can't be opened as a file, which forces the failure
    // without changing permissions.
    std::filesystem::create_directory(std::filesystem::path(static_cast<const char*>(m_data.Path())) /
                                      "SpeedDial_blocked.dat");
    store.Load("blocked");
    EXPECT_EQ(0u, store.Count());
    EXPECT_TRUE(store.SetSlot("bob", 1, "1", false));
    EXPECT_FALSE(store.Save()) << "a folder in the file's place: nothing written, failure reported";
    WriteBytes(m_data.Path() + "/SpeedDial_ok.dat", "1=a;1\n2=b;2");
    store.Load("ok");
    EXPECT_EQ(2u, store.Count()) << "LF line ends and a last line without one read too";
}
