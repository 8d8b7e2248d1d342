// Profile values round-tripping through the registry of the test's Wine prefix.
#include "framework/WinApp.h"

#include <gtest/gtest.h>

namespace {

// Everything these tests write lies under this key, so one tree delete removes it.
constexpr const char* kCompany = "Brivora Framework Tests";

class WinAppTest : public ::testing::Test
{
protected:
    // Runs after each test of the fixture, also when an ASSERT ended it early, so values don't
    // leak into the next test.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, CString("Software\\") + kCompany); }
};

TEST_F(WinAppTest, ProfileValuesRoundTrip)
{
    CWinApp app;
    EXPECT_EQ(&app, AfxGetApp());
    EXPECT_STREQ("framework_tests", app.m_pszAppName);
    // From here on the profile has a place in the registry: Software, then this key, the profile
    // name and the section.
    app.SetRegistryKey(kCompany);
    EXPECT_STREQ(kCompany, app.m_pszRegistryKey);
    EXPECT_STREQ("framework_tests", app.m_pszProfileName);

    EXPECT_EQ(7u, app.GetProfileInt("Settings", "Missing", 7));
    EXPECT_STREQ("fallback", app.GetProfileString("Settings", "Missing", "fallback"));
    EXPECT_STREQ("", app.GetProfileString("Settings", "Missing"));

    // A backslash in a section makes nested keys. The numbers cover -1 and the largest int, and
    // the texts include a byte above 127 and an empty text, which must read back as present and
    // not as missing.
    struct Row
    {
        const char *section, *entry, *text;
        int number;
    } rows[] = {
        {"Settings", "Speed", "fast", 3},
        {"Click2Call\\alice", "Cli", "+31 20 555 0100", -1},
        {"Contacts", "DoNotImportMsnContactsAgain_bob", "caf\xE9", 0x7FFFFFFF},
        {"Settings", "Empty", "", 0},
    };
    for (const auto& r : rows) {
        // The text gets its own entry name because a registry key holds one value per name;
        // otherwise it would replace the number.
        CString textEntry = CString(r.entry) + "Text";
        EXPECT_TRUE(app.WriteProfileInt(r.section, r.entry, r.number));
        EXPECT_TRUE(app.WriteProfileString(r.section, textEntry, r.text));
        // The number is stored as 32 bits, so -1 comes back as 0xFFFFFFFF; the cast makes both
        // sides unsigned. The default 12345 matches no row, so a failed read can't pass.
        EXPECT_EQ(static_cast<UINT>(r.number), app.GetProfileInt(r.section, r.entry, 12345)) << r.entry;
        EXPECT_STREQ(r.text, app.GetProfileString(r.section, textEntry, "x")) << r.entry;
        // a value of the other kind reads as missing
        EXPECT_EQ(99u, app.GetProfileInt(r.section, textEntry, 99));
        EXPECT_STREQ("other", app.GetProfileString(r.section, r.entry, "other"));
    }

    // the values live where the rest of the program looks for them
    CUniqueRegKey key;
    // Reads past the profile methods with plain registry calls, so an error shared by the write
    // and read methods would still show.
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brivora Framework Tests\\framework_tests\\Settings",
                            0, KEY_READ, key.Put()));
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key.Get(), "Speed", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(3u, value);
    char text[16] = {};
    // The query overwrites size with the bytes it stored, so it must be set to the buffer's size
    // again before the next call.
    size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key.Get(), "SpeedText", nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(5u, size); // "fast" with its terminating zero
    // Closes this handle to the Settings key before that section is deleted below.
    key.Reset();

    // The caller owns the returned key; the temporary wrapper tests it and closes it.
    EXPECT_TRUE(CUniqueRegKey(app.GetAppRegistryKey()));

    // a null value deletes the entry, a null entry the section
    EXPECT_TRUE(app.WriteProfileString("Settings", "SpeedText", nullptr));
    EXPECT_STREQ("gone", app.GetProfileString("Settings", "SpeedText", "gone"));
    // Deleting one entry leaves its neighbours: the number written beside the text is still 3.
    EXPECT_EQ(3u, app.GetProfileInt("Settings", "Speed", 0));
    EXPECT_TRUE(app.WriteProfileString("Settings", nullptr, nullptr));
    EXPECT_EQ(0u, app.GetProfileInt("Settings", "Speed", 0));
    // other sections stay
    EXPECT_STREQ("+31 20 555 0100", app.GetProfileString("Click2Call\\alice", "CliText"));
}

TEST_F(WinAppTest, NoProfileWithoutRegistryKey)
{
    // SetRegistryKey isn't called, so there is no key: writes report failure and reads hand back
    // the caller's default.
    CWinApp app("Named");
    EXPECT_STREQ("Named", app.m_pszAppName);
    EXPECT_EQ(nullptr, app.GetAppRegistryKey());
    EXPECT_FALSE(app.WriteProfileInt("Settings", "Speed", 1));
    EXPECT_FALSE(app.WriteProfileString("Settings", "Speed", "1"));
    EXPECT_EQ(5u, app.GetProfileInt("Settings", "Speed", 5));
    EXPECT_STREQ("d", app.GetProfileString("Settings", "Speed", "d"));
}

TEST(WinAppGlobal, AccessorFollowsTheLivingObject)
{
    // Holds only while no application object is alive, so each test must let its own go before it
    // ends.
    EXPECT_EQ(nullptr, AfxGetApp());
    {
        CWinApp app;
        EXPECT_EQ(&app, AfxGetApp());
    }
    EXPECT_EQ(nullptr, AfxGetApp());
}

} // namespace
