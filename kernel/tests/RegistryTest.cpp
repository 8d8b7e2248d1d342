/*
 * Exercises the registry helpers against the real HKEY_CURRENT_USER hive, covering both the free
 * read and write functions and the CRegistryKey object. The fixture builds a base key from the
 * process id, and the tests place their keys below it through Path. Raw and Exists go straight to
 * the Windows API, so that planted values and existence checks don't depend on the helpers under
 * test. SetUp and TearDown both delete the base key, which gives a test an empty tree to start
 * from.
 */
#include "kernel/Registry.h"
#include "kernel/RegistryKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/WinApp.h"

namespace {

// Every test works below a key of its own process, removed at the end.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's keys.
        m_base = "Software\\BrivoraKernelTests\\Registry" + std::to_string(GetCurrentProcessId());
        // The result is ignored because the key is normally absent here. The call matters when an
        // earlier process with the same id ended before its TearDown.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_base.c_str());
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_base.c_str()); }

    // Returns a temporary, so a c_str() taken from it is valid only within the full expression of
    // the call. Tests that need the path for longer store it in a std::string first, as k does
    // below.
    std::string Path(const char* below) const { return m_base + "\\" + below; }

    // RegSetKeyValueA creates the key when it is missing and takes any type with any bytes, so
    // kinds without a setter in these tests can be planted too. The ASSERT leaves only this
    // helper: the failure is recorded, but the calling test goes on.
    void Raw(const char* below, const char* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, Path(below).c_str(), name, type, data, size),
                  ERROR_SUCCESS);
    }

    // Any failure to open counts as absent, including a denied access. Opening through the API
    // creates nothing, so the check can't bring about what it looks for.
    bool Exists(const char* below) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path(below).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_base;
};

TEST_F(RegistryTest, LeadingBackslashesOpenTheSameKey)
{
    // (appended, not added: GCC 12 warns falsely on a literal + a temporary)
    std::string slashed = "\\\\";
    // Two backslashes go in front here and one goes in front of oneSlash below. The write uses the
    // double form and the reads the plain and the single one, so the three must resolve to one
    // key.
    slashed += Path("a");
    std::string oneSlash = "\\";
    oneSlash += Path("a");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, slashed.c_str(), "v", "x"));
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Path("a").c_str(), "v", "d"), "x");
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, oneSlash.c_str(), "v", "d"), "x");

    CRegistryKey key;
    // With false as last argument a missing key isn't created, so success proves that the write
    // above landed in the key itself and not under an odd name.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, slashed.c_str(), false));
    EXPECT_STREQ(key.GetString("v", "d"), "x");
    CRegistryKey parent;
    ASSERT_TRUE(parent.Open(HKEY_CURRENT_USER, m_base.c_str(), false));
    // The object is still open from the check above and is reused, now with a path relative to an
    // open parent instead of a root hive.
    ASSERT_TRUE(key.OpenOrCreate(parent, "\\a", false));
    EXPECT_STREQ(key.GetString("v", "d"), "x");
}

TEST_F(RegistryTest, ValueKindsAsTheReadersTakeThem)
{
    const char sz[] = "text";
    const char empty[] = "";
    // The second zero is written out and the compiler adds a third, so sizeof gives 14 bytes: two
    // terminated strings and the extra zero that ends a REG_MULTI_SZ list.
    const char multi[] = "first\0second\0";
    const char expand[] = "%SystemRoot%\\x";
    const uint8_t bigEndian[4] = {0x12, 0x34, 0x56, 0x78};
    const DWORD dword = 7;
    const uint64_t qword = 0x1122334455667788ull;
    Raw("k", "sz", REG_SZ, sz, sizeof(sz));
    Raw("k", "empty", REG_SZ, empty, sizeof(empty));
    Raw("k", "multi", REG_MULTI_SZ, multi, sizeof(multi));
    Raw("k", "expand", REG_EXPAND_SZ, expand, sizeof(expand));
    Raw("k", "be", REG_DWORD_BIG_ENDIAN, bigEndian, sizeof(bigEndian));
    Raw("k", "dword", REG_DWORD, &dword, sizeof(dword));
    Raw("k", "qword", REG_QWORD, &qword, sizeof(qword));
    const std::string k = Path("k");

    // The free readers want exactly their kind.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, k.c_str(), "sz", 99), 99u);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, k.c_str(), "dword", 99), 7u);
    // The free reader turns the big-endian kind down and returns the default 99, while
    // CRegistryKey::GetDword further down accepts the same value.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, k.c_str(), "be", 99), 99u);
    EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, k.c_str(), "qword", 1), qword);
    // No widening takes place: the stored 7 is a REG_DWORD, so the 64-bit reader answers with its
    // default 1.
    EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, k.c_str(), "dword", 1), 1u);
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, k.c_str(), "multi", "d"), "d");
    // The 5 is a marker. A failed query must leave the caller's variable as it was, whether the
    // value or the whole key is missing.
    DWORD untouched = 5;
    EXPECT_FALSE(RegQueryDword(HKEY_CURRENT_USER, k.c_str(), "missing", untouched));
    EXPECT_EQ(untouched, 5u);
    EXPECT_FALSE(RegQueryDword(HKEY_CURRENT_USER, Path("nokey").c_str(), "dword", untouched));

    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, k.c_str(), false));
    EXPECT_STREQ(key.GetString("sz", "d"), "text");
    // A stored empty string must stay distinct from a missing value, which gives the default "d"
    // on the next line.
    EXPECT_STREQ(key.GetString("empty", "d"), "");
    EXPECT_STREQ(key.GetString("missing", "d"), "d");
    // Unlike the free reader above, the object takes a REG_MULTI_SZ and ends at its first zero, so
    // "second" doesn't show.
    EXPECT_STREQ(key.GetString("multi", "d"), "first");
    EXPECT_STREQ(key.GetString("expand", "d"), "%SystemRoot%\\x");
    EXPECT_STREQ(key.GetString("dword", "d"), "d");
    // The four bytes are expected as they lie in memory, without a swap: 12 34 56 78 reads as
    // 0x78563412 on a little-endian machine, not as 0x12345678.
    DWORD raw = 0;
    std::memcpy(&raw, bigEndian, 4);
    EXPECT_EQ(key.GetDword("be", 0), raw);
    EXPECT_EQ(key.GetDword("sz", 3), 3u);
    uint64_t q = 0;
    EXPECT_TRUE(key.QueryQword("qword", q));
    EXPECT_EQ(q, qword);
    DWORD type = 0, size = 0;
    EXPECT_TRUE(key.GetValueType("multi", type));
    EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
    EXPECT_TRUE(key.GetValueSize("sz", size));
    // Four letters and the terminating zero.
    EXPECT_EQ(size, 5u);
}

TEST_F(RegistryTest, StringsRoundTripIncludingTheEmptyOne)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, Path("s").c_str(), true));
    // The texts cover the edge cases: an empty one, whose stored size is still 1, characters that
    // are special in paths and quoting, and bytes above 0x7f.
    for (const char* text : {"", "plain", "with \"quotes\" and \\backslash", "\xe4\xf6\xfc"}) {
        ASSERT_TRUE(key.SetString("v", text));
        EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Path("s").c_str(), "v", "default"), text);
        DWORD size = 0;
        ASSERT_TRUE(key.GetValueSize("v", size));
        EXPECT_EQ(size, std::strlen(text) + 1) << "the terminating zero is counted";
    }
    ASSERT_TRUE(key.SetDefaultString("dflt"));
    EXPECT_STREQ(RegReadDefaultString(HKEY_CURRENT_USER, Path("s").c_str(), "x"), "dflt");
    EXPECT_TRUE(key.DeleteDefaultValue());
    EXPECT_STREQ(RegReadDefaultString(HKEY_CURRENT_USER, Path("s").c_str(), "x"), "x");
}

TEST_F(RegistryTest, OpenCreatesEveryMissingLevelOnlyWhenAsked)
{
    CRegistryKey key;
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, Path("x\\y\\z").c_str(), false));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(Exists("x"));
    EXPECT_TRUE(key.Open(HKEY_CURRENT_USER, Path("x\\y\\z").c_str(), true));
    EXPECT_TRUE(Exists("x\\y\\z"));
    // The leading backslash is dropped and the path is taken relative to the open key, with both
    // missing levels created in one call.
    EXPECT_TRUE(key.CreateSubkey("\\q\\r"));
    EXPECT_TRUE(Exists("x\\y\\z\\q\\r"));
    // After Close the object must refuse writes and answer reads with the default, without falling
    // back to the key it held before.
    key.Close();
    EXPECT_FALSE(key.CreateSubkey("t"));
    EXPECT_FALSE(key.SetDword("v", 1));
    EXPECT_EQ(key.GetDword("v", 4), 4u);

    // A reader on a key that is not there creates nothing.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, Path("never").c_str(), "v", 2), 2u);
    EXPECT_FALSE(Exists("never"));
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesNestedKeys)
{
    // The tree is three levels deep with a sibling branch, because Windows' plain RegDeleteKey
    // refuses a key that still has subkeys. The second delete must then report failure, as nothing
    // is left.
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("t\\a\\b\\c").c_str(), "v", 1));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("t\\d").c_str(), "v", 1));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("t").c_str(), "v", 1));
    EXPECT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, Path("t").c_str()));
    EXPECT_FALSE(Exists("t"));
    EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, Path("t").c_str()));

    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("u\\a\\b").c_str(), "v", 1));
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, m_base.c_str(), false));
    EXPECT_TRUE(key.DeleteSubkeyTree("u"));
    EXPECT_FALSE(Exists("u"));
}

TEST_F(RegistryTest, EnumerationsGiveNamesInOrderOrNone)
{
    // A missing key and a key without subkeys both give a null pointer, not an empty list, so
    // callers must test the pointer before they use it.
    EXPECT_EQ(RegEnumSubkeyNames(HKEY_CURRENT_USER, Path("e").c_str()), nullptr);
    // (Names in their creation order sort alike: Wine keeps values sorted.)
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("e").c_str(), "a_one", 1));
    EXPECT_EQ(RegEnumSubkeyNames(HKEY_CURRENT_USER, Path("e").c_str()), nullptr) << "a key without subkeys";
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("e").c_str(), "b_two", 2));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("e\\k1").c_str(), "v", 1));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Path("e\\k2").c_str(), "v", 1));
    // A value whose data does not fit the enumeration's buffer still counts.
    std::string big(3000, 'b');
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, Path("e").c_str(), "c_big", big.c_str()));

    const auto keys = RegEnumSubkeyNames(HKEY_CURRENT_USER, Path("e").c_str());
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetSize(), 2);
    EXPECT_STREQ(keys->GetAt(0), "k1");
    EXPECT_STREQ(keys->GetAt(1), "k2");
    const auto values = RegEnumValueNames(HKEY_CURRENT_USER, Path("e").c_str());
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->GetSize(), 3);
    EXPECT_STREQ(values->GetAt(0), "a_one");
    EXPECT_STREQ(values->GetAt(1), "b_two");
    EXPECT_STREQ(values->GetAt(2), "c_big");
}

TEST_F(RegistryTest, BinaryValues)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, Path("b").c_str(), true));
    // Starts with a zero byte and ends with 0xff, so handling the data as text would cut or change
    // it.
    const uint8_t bytes[5] = {0, 1, 2, 0xfe, 0xff};
    ASSERT_TRUE(key.SetBinary("bin", bytes, sizeof(bytes)));

    DWORD size = 0;
    // A null buffer asks for the size alone.
    EXPECT_TRUE(key.QueryBinary("bin", nullptr, size));
    EXPECT_EQ(size, 5u);
    uint8_t small[2] = {};
    // The size goes in as the room available and comes out as the bytes stored. It is set again
    // before each call, since the previous one may have changed it: 2 is too small for 5 bytes, 8
    // is enough and comes back as 5.
    size = sizeof(small);
    EXPECT_FALSE(key.QueryBinary("bin", small, size));
    uint8_t room[8] = {};
    size = sizeof(room);
    EXPECT_TRUE(key.QueryBinary("bin", room, size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(room, bytes, 5), 0);

    // The two old bytes must be replaced, not added to. On failure, as with "missing" below, the
    // vector keeps its content.
    std::vector<uint8_t> data{9, 9};
    EXPECT_TRUE(key.QueryBinaryAlloc("bin", data));
    EXPECT_EQ(data, std::vector<uint8_t>(bytes, bytes + 5));
    std::vector<uint8_t> none{9};
    EXPECT_FALSE(key.QueryBinaryAlloc("missing", none));
    EXPECT_EQ(none, std::vector<uint8_t>{9});

    // A value of another kind gives no bytes, not a zero-filled buffer.
    ASSERT_TRUE(key.SetString("text", "not binary"));
    ASSERT_TRUE(key.SetDword("number", 7));
    for (const char* name : {"text", "number"}) {
        std::vector<uint8_t> other{9};
        EXPECT_FALSE(key.QueryBinaryAlloc(name, other)) << name;
        EXPECT_EQ(other, std::vector<uint8_t>{9}) << name;
    }
}

TEST_F(RegistryTest, IndexedAccessAndDeletingEverything)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, Path("i").c_str(), true));
    ASSERT_TRUE(key.SetString("a", "x"));
    ASSERT_TRUE(key.SetDword("b", 2));
    // Creates two levels, but "deep" lies below "s1", so the count of direct subkeys further down
    // is 2 and not 3.
    ASSERT_TRUE(key.CreateSubkey("s1\\deep"));
    ASSERT_TRUE(key.CreateSubkey("s2"));
    EXPECT_EQ(key.GetValueCount(), 2);
    EXPECT_EQ(key.GetSubkeyCount(), 2);

    CString name;
    EXPECT_TRUE(key.GetValueName(1, name));
    EXPECT_STREQ(name, "b");
    // Indexes start at 0, so with two values index 2 is the first one past the end.
    EXPECT_FALSE(key.GetValueName(2, name));
    EXPECT_EQ(key.GetDwordAt(1, 0), 2u);
    EXPECT_STREQ(key.GetStringAt(0, "d"), "x");
    EXPECT_TRUE(key.SetDwordAt(0, 5)); // "a" becomes a DWORD
    EXPECT_EQ(key.GetDword("a", 0), 5u);
    // Writing by index keeps the name and replaces the kind: "b" was a DWORD and now reads as a
    // string.
    EXPECT_TRUE(key.SetStringAt(1, "y"));
    EXPECT_STREQ(key.GetString("b", "d"), "y");
    EXPECT_TRUE(key.GetSubkeyName(0, name));
    EXPECT_STREQ(name, "s1");

    EXPECT_TRUE(key.DeleteValueAt(0));
    EXPECT_EQ(key.GetValueCount(), 1);
    EXPECT_TRUE(key.DeleteAllValues());
    EXPECT_EQ(key.GetValueCount(), 0);
    // "s1" still holds "deep", so this has to remove whole trees and not just leaf keys.
    EXPECT_TRUE(key.DeleteAllSubkeys());
    EXPECT_EQ(key.GetSubkeyCount(), 0);
}

TEST_F(RegistryTest, ApplicationKeyFunctions)
{
    // Without an application object there is no application key.
    EXPECT_FALSE(RegWriteAppString("Sub", "v", "x"));
    EXPECT_STREQ(RegGetAppString("Sub", "v", "d"), "d");
    CRegistryKey key;
    EXPECT_FALSE(key.OpenAppKey());

    // The same text as m_base without its "Software\\" prefix. The application's key therefore
    // lands below the fixture's base, where Exists can find it and TearDown removes it.
    const std::string company = "BrivoraKernelTests\\Registry" + std::to_string(GetCurrentProcessId());
    // Constructed only after the checks above, which need a process without an application object.
    CWinApp app("AppKey");
    app.SetRegistryKey(company.c_str());
    ASSERT_TRUE(RegWriteAppString("Sub", "v", "x"));
    EXPECT_STREQ(RegGetAppString("Sub", "v", "d"), "x");
    EXPECT_EQ(RegGetAppDword("Sub", "v", 4), 4u) << "a text is no DWORD";
    // The number is 2 to the power of 32, so its low 32 bits are zero and a cut to a DWORD would
    // read back as 0.
    ASSERT_TRUE(RegWriteAppValue("Sub", "q", 0x100000000ull));
    EXPECT_EQ(RegReadAppValue("Sub", "q", 0), 0x100000000ull);
    EXPECT_EQ(RegReadAppValue("Sub", "v", 8), 8u);
    DWORD d = 6;
    const DWORD seven = 7;
    ASSERT_TRUE(RegWriteAppValueEx("Sub", "d", &seven, nullptr, nullptr, nullptr));
    EXPECT_TRUE(RegReadAppDword("Sub", "d", d));
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(RegGetAppDword2("Sub", "d", 0), 7u);
    CString text("untouched");
    EXPECT_FALSE(RegReadAppString("Sub", "d", text));
    EXPECT_STREQ(text, "untouched");

    // Readers never create the subkey.
    EXPECT_EQ(RegGetAppDword("Missing", "v", 1), 1u);
    EXPECT_FALSE(Exists("AppKey\\Missing"));

    ASSERT_TRUE(key.OpenAppSubkey("Made"));
    EXPECT_TRUE(Exists("AppKey\\Made"));
    ASSERT_TRUE(key.OpenAppKey());
    // The two are "Sub" from the writes and "Made" from OpenAppSubkey. A key left behind by the
    // read of "Missing" would make it three.
    EXPECT_EQ(key.GetSubkeyCount(), 2);
}

} // namespace
