/*
 * Runs CUserSettings against the real registry below HKEY_CURRENT_USER. Tests load the account
 * "alice", change values through setters, save, and then check the result with a second settings
 * object or with direct registry reads. The dirty flag ties these steps together: a real change
 * sets it, and a successful save clears it. The application object supplies the key that
 * everything is stored under, so it has to exist before a load or save can reach the registry.
 */
#include "kernel/UserSettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/PassPhrase.h"
#include "framework/WinApp.h"
#include "kernel/Registry.h"
#include "testing/RegistryScope.h"

namespace {

using testing_support::ListedValue;
using testing_support::RegQuery;

// Gives the bytes as upper-case hex, for example "Pr" as "5072". The cast to an unsigned byte
// keeps values from 0x80 up at two digits, where a negative char would be widened to eight.
std::string Hex(const char* text)
{
    std::string hex;
    // Two digits and the terminating null.
    char two[3];
    for (const char* p = text; *p; ++p) {
        snprintf(two, sizeof(two), "%02X", unsigned(uint8_t(*p)));
        hex += two;
    }
    return hex;
}

// Lets hex digits be compared whatever case the listing uses. The cast matters because toupper is
// undefined for negative values other than EOF.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(uint8_t(c)));
    return text;
}

// Gives each test an application object and a registry tree of its own, and deletes the tree
// afterwards. Settings objects receive only the lock; they find their key through the application.
class UserSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test runs that go on at the same time out of each other's keys.
        m_company = "BrivoraKernelTests\\Settings" + std::to_string(GetCurrentProcessId());
        m_app = std::make_unique<CWinApp>("Talvane");
        m_app->SetRegistryKey(m_company.c_str());
    }
    void TearDown() override
    {
        m_app.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + m_company).c_str());
    }

    // The registry path of a section of the account "alice".
    std::string Section(const char* section) const
    {
        return "Software\\" + m_company + "\\Talvane\\alice\\" + section;
    }
    // Opening a key never creates it, so the check leaves the registry as it was. A key that
    // cannot be opened for another reason also counts as absent.
    bool KeyExists(const std::string& path) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_company;
    // A test may reset this to take the application key away and create it again later.
    std::unique_ptr<CWinApp> m_app;
    // Shared by the settings objects of a test; as a fixture member it outlives them.
    CCriticalSection m_lock;
};

TEST_F(UserSettingsTest, FirstLoadOfANewAccountKeepsTheDefaults)
{
    CUserSettings settings(m_lock);
    settings.Load("alice");
    // Loading creates the key of the account but none of its sections; those come with the first
    // save that has a change to write.
    EXPECT_TRUE(KeyExists("Software\\" + m_company + "\\Talvane\\alice"));
    EXPECT_FALSE(KeyExists(Section("VoiceMail")));
    EXPECT_EQ(settings.GetVoiceMailDelay(), 25);
    EXPECT_EQ(settings.GetChatHistoryStyleSheet(), 1);
    EXPECT_TRUE(settings.GetShowMostUsedContactList());
    EXPECT_EQ(settings.GetMaxMostUsedContactListItems(), 10);
    EXPECT_EQ(settings.GetCashedBestWanNumber(), -1);
    EXPECT_FALSE(settings.IsDirty());

    // Nothing to write right after a load.
    settings.Save();
    EXPECT_FALSE(KeyExists(Section("VoiceMail")));
}

TEST_F(UserSettingsTest, SaveWritesEverySectionAndLoadReadsItBack)
{
    {
        // The inner scope destroys this object before the second one loads, so the values read
        // back can only come from the registry.
        CUserSettings settings(m_lock);
        settings.Load("alice");
        // Setters return true when the value differs from the one held, here the default of false.
        EXPECT_TRUE(settings.SetVoiceMailEnabled(true));
        settings.SetVoiceMailDelay(40);
        settings.SetNotifyNumbers("+31 20 555");
        settings.SetCallerIdForCalls("+4930123");
        settings.SetMyDisplayPicture("me.png");
        settings.SetExpandedGroups("1,4");
        settings.SetShowYourOutlookContacts(true);
        settings.SetCashedBestWanNumber(3);
        settings.SetProxyUsername("proxyuser");
        EXPECT_TRUE(settings.IsDirty());
        settings.Save();
        EXPECT_FALSE(settings.IsDirty());
    }
    const std::string voiceMail = RegQuery(Section("VoiceMail"));
    std::string type;
    EXPECT_EQ(ListedValue(voiceMail, "Enabled", &type), "0x1") << voiceMail;
    EXPECT_EQ(type, "REG_DWORD");
    // 40 is 0x28; the listing shows DWORD values in hex.
    EXPECT_EQ(ListedValue(voiceMail, "Delay"), "0x28");
    EXPECT_EQ(ListedValue(voiceMail, "NotifyNumbers", &type), "+31 20 555");
    EXPECT_EQ(type, "REG_SZ");
    EXPECT_EQ(ListedValue(RegQuery(Section("Misc")), "CashedBestWanNumber"), "0x3");
    // This value was not set above. A save writes the defaults too, not just what was changed.
    EXPECT_EQ(ListedValue(RegQuery(Section("View")), "ShowMostUsedContactList"), "0x1");
    EXPECT_EQ(ListedValue(RegQuery(Section("Revision")), "ChatHistoryStyleSheet"), "0x1");
    EXPECT_EQ(ListedValue(RegQuery(Section("Connection")), "ProxyUsername"), "proxyuser");

    CUserSettings again(m_lock);
    // A stored value must win over one set before the load, so this one has to give way to
    // "me.png".
    again.SetMyDisplayPicture("kept-before");
    again.Load("alice");
    EXPECT_TRUE(again.GetVoiceMailEnabled());
    EXPECT_EQ(again.GetVoiceMailDelay(), 40);
    EXPECT_STREQ(again.GetNotifyNumbers(), "+31 20 555");
    EXPECT_STREQ(again.GetCallerIdForCalls(), "+4930123");
    EXPECT_STREQ(again.GetMyDisplayPicture(), "me.png");
    EXPECT_STREQ(again.GetExpandedGroups(), "1,4");
    EXPECT_TRUE(again.GetShowYourOutlookContacts());
    EXPECT_EQ(again.GetCashedBestWanNumber(), 3);
    EXPECT_FALSE(again.IsDirty());
}

TEST_F(UserSettingsTest, StoredValuesAsOlderVersionsLeftThem)
{
    // An older name for the SMS caller id. Load moves its text to "CallerIdForSMS" and deletes the
    // old value.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, Section("CallerId").c_str(), "LastSelectedCallerId", "X"));
    // Any number other than 0 counts as true, so 7 reads as enabled.
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Section("VoiceMail").c_str(), "Enabled", 7));
    // The subkey makes sure that the whole tree of the section is deleted, not merely an empty
    // key.
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, Section("CallSettings\\Deep").c_str(), "v", 1));

    CUserSettings settings(m_lock);
    // Nothing is stored for this value, and Load then keeps what the object already holds instead
    // of going back to a default.
    settings.SetMyDisplayPicture("set-before-load");
    settings.Load("alice");
    EXPECT_STREQ(settings.GetCallerIdForSMS(), "X");
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Section("CallerId").c_str(), "CallerIdForSMS", ""), "X");
    CString gone;
    EXPECT_FALSE(
        RegQueryString(HKEY_CURRENT_USER, Section("CallerId").c_str(), "LastSelectedCallerId", gone));
    EXPECT_FALSE(KeyExists(Section("CallSettings"))) << "the obsolete section goes at every load";
    EXPECT_TRUE(settings.GetVoiceMailEnabled());
    EXPECT_STREQ(settings.GetMyDisplayPicture(), "set-before-load") << "no such value stored";

    // The flag of 7 is written back as 1 by the next save with a change.
    settings.SetVoiceMailDelay(30);
    settings.Save();
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, Section("VoiceMail").c_str(), "Enabled", 0), 1u);
}

TEST_F(UserSettingsTest, OnlyRealChangesMarkTheStoreDirty)
{
    CUserSettings settings(m_lock);
    settings.Load("alice");
    EXPECT_TRUE(settings.SetNotifyNumbers("abc"));
    // Clears the flag without writing, so the next checks depend on the setters alone.
    settings.ClearDirty();
    EXPECT_FALSE(settings.SetNotifyNumbers("abc"));
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_TRUE(settings.SetNotifyNumbers("ABC")) << "case counts";
    EXPECT_TRUE(settings.IsDirty());
    settings.ClearDirty();
    // 25 is the default delay, so setting it again is no change even though nothing was ever
    // stored.
    EXPECT_FALSE(settings.SetVoiceMailDelay(25));
    EXPECT_FALSE(settings.IsDirty());
}

TEST_F(UserSettingsTest, SetDefaultsWritesPendingChangesFirst)
{
    CUserSettings settings(m_lock);
    settings.Load("alice");
    settings.SetCallerIdForSMS("pending");
    // The save has to come before the account name is cleared; in the other order the pending
    // change would have no key to go to and would be lost.
    settings.SetDefaults();
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Section("CallerId").c_str(), "CallerIdForSMS", ""),
                 "pending");
    EXPECT_STREQ(settings.GetCallerIdForSMS(), "");
    EXPECT_STREQ(settings.GetAccountName(), "");

    // Without an account nothing is ever written.
    settings.SetCallerIdForSMS("nowhere");
    settings.Save();
    // The value saved earlier is still there, so "nowhere" did not reach the previous account.
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Section("CallerId").c_str(), "CallerIdForSMS", ""),
                 "pending");
}

TEST_F(UserSettingsTest, ProxyPasswordIsStoredSealed)
{
    const char* password = "Pr0xy-Geheimnis";
    {
        CUserSettings settings(m_lock);
        settings.Load("alice");
        settings.SetProxyAuthentication(true);
        settings.SetProxyPassword(password);
        settings.Save();
    }
    std::string type;
    const std::string listing = RegQuery(Section("Connection"));
    const std::string data = ListedValue(listing, "ProxyPassword", &type);
    EXPECT_EQ(type, "REG_BINARY") << listing;
    // The listing shows binary data as hex digits, and the 15 characters of the password alone
    // would take 30. More than 40 means that something beyond the password is stored, and it also
    // rules out an empty result, in which the search below could find nothing.
    ASSERT_GT(data.size(), 40u);
    // Searches for the password in its hex form, as its bytes would appear in a binary value; the
    // next check looks for it as plain text.
    EXPECT_EQ(Upper(data).find(Hex(password)), std::string::npos) << "the password shows in the registry";
    EXPECT_EQ(listing.find(password), std::string::npos);
    EXPECT_EQ(ListedValue(listing, "ProxyAuthentication"), "0x1");

    CUserSettings again(m_lock);
    again.Load("alice");
    EXPECT_TRUE(again.GetProxyAuthentication());
    EXPECT_STREQ(again.GetProxyPassword(), password);
    EXPECT_FALSE(again.IsDirty());
}

TEST_F(UserSettingsTest, OldPassPhrasePasswordIsReadAndRewrittenAtTheNextSave)
{
    uint8_t* old = nullptr;
    uint32_t length = 0;
    // The function allocates the buffer, and the caller frees it with delete[].
    ASSERT_TRUE(EncryptWithPassPhrase(GetProxyPassPhrase(), "legacy-pw", old, length));
    // Creates the section key when it is missing, so no earlier save is needed.
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, Section("Connection").c_str(), "ProxyPassword", REG_BINARY,
                              old, length),
              ERROR_SUCCESS);
    const std::string before = ListedValue(RegQuery(Section("Connection")), "ProxyPassword");
    delete[] old;

    CUserSettings settings(m_lock);
    settings.Load("alice");
    EXPECT_STREQ(settings.GetProxyPassword(), "legacy-pw");
    // Load marks the store dirty by itself, so the save below rewrites the password without any
    // setter being called.
    EXPECT_TRUE(settings.IsDirty()) << "the old form is to be replaced";
    settings.Save();
    const std::string after = ListedValue(RegQuery(Section("Connection")), "ProxyPassword");
    EXPECT_NE(after, before);
    // Eight hex digits are the first four bytes of the value: 01 00 00 00.
    EXPECT_EQ(after.substr(0, 8), "01000000") << "a sealed value now";

    CUserSettings again(m_lock);
    again.Load("alice");
    EXPECT_STREQ(again.GetProxyPassword(), "legacy-pw");
    // The value now has the new form, so this load has nothing left to replace and the flag stays
    // clear.
    EXPECT_FALSE(again.IsDirty());
}

// A stored password this store cannot open (sealed by another user or on
// another machine, damaged, of another kind) survives every unrelated save;
// only a new password replaces it.
TEST_F(UserSettingsTest, StoredPasswordThatCannotBeOpenedIsKept)
{
    {
        // Saves a properly sealed password first, so that the damaged case starts from real data.
        CUserSettings settings(m_lock);
        settings.Load("alice");
        settings.SetProxyPassword("sealed-elsewhere");
        settings.Save();
    }
    HKEY section = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Section("Connection").c_str(), 0, KEY_ALL_ACCESS, &section),
              ERROR_SUCCESS);
    DWORD size = 0;
    // Without a buffer the call reports only the size; the second call fetches the bytes.
    ASSERT_EQ(RegQueryValueExA(section, "ProxyPassword", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    std::vector<uint8_t> blob(size);
    ASSERT_EQ(RegQueryValueExA(section, "ProxyPassword", nullptr, nullptr, blob.data(), &size),
              ERROR_SUCCESS);
    // XOR with a value other than 0 is certain to change the byte.
    blob[blob.size() / 2] ^= 0x5A; // the seal no longer opens
    // One stored value to try: its registry type and its raw bytes, with the name used in failure
    // messages.
    struct TStored
    {
        const char* name;
        DWORD type;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a damaged seal", REG_BINARY, blob},
        {"a value of another kind", REG_SZ, {'h', 'i', 0}},
    };
    for (const TStored& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetValueExA(section, "ProxyPassword", 0, c.type, c.bytes.data(), DWORD(c.bytes.size())),
                  ERROR_SUCCESS);
        const std::string before = RegQuery(Section("Connection"));
        CUserSettings settings(m_lock);
        settings.Load("alice");
        EXPECT_STREQ(settings.GetProxyPassword(), "");
        // The name differs in each round, so this is a real change even though the second round
        // loads the text saved by the first. Without a change Save would write nothing and the
        // check would prove nothing.
        settings.SetNotifyNumbers(c.name);
        // The password held is already empty, so setting an empty one does not count as a new
        // password and must not erase the stored value.
        settings.SetProxyPassword("");
        settings.Save();
        EXPECT_FALSE(settings.IsDirty());
        // Compares the stored data itself, since the getter gives an empty string for both cases.
        EXPECT_EQ(ListedValue(RegQuery(Section("Connection")), "ProxyPassword"),
                  ListedValue(before, "ProxyPassword"));
    }
    CUserSettings settings(m_lock);
    settings.Load("alice");
    // The registry still holds the text value of the last round; a password that is not empty
    // replaces it.
    settings.SetProxyPassword("new one");
    settings.Save();
    CUserSettings again(m_lock);
    again.Load("alice");
    EXPECT_STREQ(again.GetProxyPassword(), "new one");
    RegCloseKey(section);
}

TEST_F(UserSettingsTest, FailedSaveIsTriedAgain)
{
    CUserSettings settings(m_lock);
    settings.Load("alice");
    settings.SetNotifyNumbers("retry me");
    m_app.reset(); // no application key: nothing can be written
    settings.Save();
    // The flag must survive a failed save, as it is what makes a later save try again.
    EXPECT_TRUE(settings.IsDirty());

    m_app = std::make_unique<CWinApp>("Talvane");
    // The same company name leads back to the same registry path.
    m_app->SetRegistryKey(m_company.c_str());
    // No setter is called in between: the change was kept in memory and is written now.
    settings.Save();
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_STREQ(RegReadString(HKEY_CURRENT_USER, Section("VoiceMail").c_str(), "NotifyNumbers", ""),
                 "retry me");
}

} // namespace
