// The main window's settings against the registry: what is written is read
// back by the system's own registry tool and by a fresh load; older values
// (language choice, the pass-phrase form of the password) are taken over.
#include "foundation/PassPhrase.h"
#include "foundation/StoredPassword.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "testing/RegistryScope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::RegQuery;

// "name  TYPE  data" of one value, blanks squeezed; empty when missing.
std::string Line(const std::string& listing, const std::string& name)
{
    size_t at = 0;
    while ((at = listing.find(name, at)) != std::string::npos) {
        // A hit counts only as a whole name: it must start the listing or follow a blank or a
        // newline, and a blank must come right after it. So "LanguageFile" is not found inside
        // "SelectedLanguageFile", nor "Input" at the head of "InputSP".
        const bool starts = at == 0 || listing[at - 1] == ' ' || listing[at - 1] == '\n';
        const size_t end = listing.find_first_of("\r\n", at);
        std::string line = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (starts && line.size() > name.size() && line[name.size()] == ' ') {
            std::string squeezed;
            // A blank is kept only after a character that is not a blank, so the indent goes and
            // each run shrinks to one. Runs inside the data shrink too, so expected texts must use
            // single blanks.
            for (char c : line)
                if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
                    squeezed += c;
            // A value with empty data would otherwise end in the blank after its type.
            while (!squeezed.empty() && squeezed.back() == ' ')
                squeezed.pop_back();
            return squeezed;
        }
        // Steps past the rejected hit so that the search moves on; this needs a name that is not
        // empty.
        at += name.size();
    }
    return "";
}

// Each test works on its own fixture object and a key named after the process id, so test
// processes running side by side do not touch each other's values.
class MainSettingsTest : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Settings" + std::to_string(GetCurrentProcessId());
    // Built from m_key, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    CMainSettings::Devices m_noDevices;

    // Runs even when an ASSERT has ended the test early, so the next test in this process, which
    // uses the same key, starts with no values.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }
    std::string Query(const char* section) { return RegQuery(m_key + "\\" + section); }
};

TEST_F(MainSettingsTest, SavedValuesReadBackByTheRegistryToolAndByALoad)
{
    // Minutes 12 and sort method 2 differ from the 5 and 1 that a load gives when nothing usable
    // is stored, so a value that was never written would show up in the second half.
    CMainSettings saved;
    saved.input = "USB Headset Mic";
    saved.ring = "";
    saved.showOnIncomingCall = false;
    saved.awayMinutes = 12;
    saved.allowMultiCalls = true;
    // The array index picks the value's name: alert 7 is stored as SomebodyIsCalling, and hot key
    // 2 below as the three Hangup values. Reordering either array would break these pairs.
    saved.soundAlerts[7] = 0;
    saved.hotKeys[2] = {true, 3, 0x51};
    saved.useOwnerPort = 40000;
    saved.startupOnWindows = 0;
    saved.customLanguageFile = "C:\\lang\\mine.lang";
    saved.sortMethod = 2;
    saved.Save(m_profile);

    const struct
    {
        // The tool prints numbers in hexadecimal, so 12 is expected as 0xc and port 40000 as
        // 0x9c40. ShowWizard, ChatHistory and ClipboardVKCode are not set above; their rows pin
        // the defaults that Save writes out.
        const char* section;
        const char* line;
    } expected[] = {
        {"AudioDevices", "Input REG_SZ USB Headset Mic"},
        {"AudioDevices", "ShowWizard REG_DWORD 0x1"},
        {"View", "ShowOnIncomingCall REG_DWORD 0x0"},
        {"General", "AwayMinutes REG_DWORD 0xc"},
        {"General", "AllowMultiCalls REG_DWORD 0x1"},
        {"SoundAlerts", "SomebodyIsCalling REG_DWORD 0x0"},
        {"Hotkeys", "HangupKey REG_DWORD 0x1"},
        {"Hotkeys", "HangupVKCode REG_DWORD 0x51"},
        {"Hotkeys", "HangupModifiers REG_DWORD 0x3"},
        {"Hotkeys", "ClipboardVKCode REG_DWORD 0x7b"},
        {"Connection", "UseOwnerPort REG_DWORD 0x9c40"},
        {"Advanced", "StartupOnWindows REG_DWORD 0x0"},
        {"Advanced", "ChatHistory REG_DWORD 0x0"},
        // an empty language name is stored as the built-in language
        {"Settings", "SelectedLanguageFile REG_SZ english"},
        {"Settings", "CustomLanguageFile REG_SZ C:\\lang\\mine.lang"},
    };
    for (const auto& e : expected) {
        // The name is the expected line up to its first blank, such as "AwayMinutes". A missing
        // value makes Line return an empty text, which fails the comparison.
        const std::string name(e.line, std::string(e.line).find(' '));
        EXPECT_EQ(e.line, Line(Query(e.section), name)) << e.section;
    }

    // A second object, so what is checked below can come only from the registry and not from what
    // was set in memory.
    CMainSettings loaded;
    CStoredAccountPassword password;
    loaded.Load(m_profile, password, m_noDevices, "C:\\prog\\");
    EXPECT_EQ("USB Headset Mic", loaded.input);
    EXPECT_EQ("", loaded.ring);
    EXPECT_FALSE(loaded.showOnIncomingCall);
    EXPECT_EQ(12, loaded.awayMinutes);
    EXPECT_TRUE(loaded.allowMultiCalls);
    EXPECT_EQ(0, loaded.soundAlerts[7]);
    EXPECT_TRUE(loaded.hotKeys[2].enabled);
    EXPECT_EQ(3u, loaded.hotKeys[2].modifiers);
    EXPECT_EQ(0x51u, loaded.hotKeys[2].virtualKey);
    EXPECT_EQ(40000, loaded.useOwnerPort);
    EXPECT_EQ("english", loaded.languageName);
    EXPECT_EQ(2, loaded.sortMethod);
}

TEST_F(MainSettingsTest, MissingAndOddValuesAndOlderLanguageChoice)
{
    m_profile.WriteInt("View", "ShowOnIncomingCall", 2); // only 1 is true
    m_profile.WriteText("AudioDevices", "Input", "");    // an empty choice stays empty
    m_profile.WriteText("General", "AwayMinutes", "9");  // the wrong kind reads as missing
    // The older choice is a number with a file name beside it. Type 2 leads to german.lang in the
    // program folder given to Load, and "x.lang" plays no part in the result.
    m_profile.WriteInt("Settings", "LanguageType", 2);
    m_profile.WriteText("Settings", "LanguageFile", "x.lang");

    // The headset stands second in both lists, so taking simply the first device would fail for
    // the output and the speakerphone input.
    CMainSettings::Devices devices;
    devices.inputs.Add("Line In");
    devices.inputs.Add("Headset Microphone");
    devices.outputs.Add("Speakers");
    devices.outputs.Add("Headset Earphone");
    CMainSettings loaded;
    CStoredAccountPassword password;
    loaded.Load(m_profile, password, devices, "C:\\prog\\");
    EXPECT_FALSE(loaded.showOnIncomingCall);
    EXPECT_EQ("", loaded.input);
    EXPECT_EQ("Headset Microphone", loaded.inputSpeakerphone);
    EXPECT_EQ("Headset Earphone", loaded.output);
    EXPECT_EQ("Speakers", loaded.outputSpeakerphone);
    EXPECT_EQ("Speakers", loaded.ring);
    EXPECT_EQ(5, loaded.awayMinutes);
    EXPECT_EQ(1, loaded.sortMethod);
    EXPECT_EQ("C:\\prog\\german.lang", loaded.languageName);
    int left = 0;
    EXPECT_FALSE(m_profile.QueryInt("Settings", "LanguageType", left));
    // The fallback text tells a deleted value from one that is stored but empty.
    EXPECT_EQ("<gone>", std::string(m_profile.GetText("Settings", "LanguageFile", "<gone>")));

    // type 0 changes nothing but still drops the older values
    m_profile.WriteInt("Settings", "LanguageType", 0);
    m_profile.WriteText("Settings", "SelectedLanguageFile", "french");
    loaded.Load(m_profile, password, devices, "C:\\prog\\");
    EXPECT_EQ("french", loaded.languageName);
    EXPECT_FALSE(m_profile.QueryInt("Settings", "LanguageType", left));
}

// Needs no registry, since the choice depends only on the setting's name and the device list.
// Input, Output and InputSP go to the headset, whatever the case of its name; OutputSP and Ring go
// to the other device. With only headsets Ring takes the first, and an empty list gives an empty
// name.
TEST(MainSettingsDevices, FirstStartChoice)
{
    CStringArray mixed, headsetsOnly, none;
    mixed.Add("Realtek Speakers");
    mixed.Add("Logitech HEADSET");
    headsetsOnly.Add("Headset A");
    headsetsOnly.Add("Headset B");
    const struct
    {
        const char* setting;
        const CStringArray* devices;
        const char* chosen;
    } cases[] = {
        {"Input", &mixed, "Logitech HEADSET"},
        {"Output", &mixed, "Logitech HEADSET"},
        {"InputSP", &mixed, "Logitech HEADSET"},
        {"OutputSP", &mixed, "Realtek Speakers"},
        {"Ring", &mixed, "Realtek Speakers"},
        {"Ring", &headsetsOnly, "Headset A"},
        {"Input", &none, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chosen, ChooseDefaultDevice(c.setting, *c.devices)) << c.setting;
}

TEST_F(MainSettingsTest, TheStoredPasswordMovesToTheSealedForm)
{
    // a block as older versions wrote it: RC4 under the account pass phrase
    uint8_t* old = nullptr;
    uint32_t oldLength = 0;
    ASSERT_TRUE(EncryptWithPassPhrase(GetAccountPassPhrase(), "s3cret!", old, oldLength));
    // The block is copied because the encryption hands over an array that the caller has to free
    // with delete[].
    const std::vector<uint8_t> oldBlock(old, old + oldLength);
    delete[] old;
    m_profile.WriteText("Accounts", "Username", "alice");
    m_profile.WriteBytes("Accounts", "Password", oldBlock);

    CMainSettings loaded;
    CStoredAccountPassword password;
    loaded.Load(m_profile, password, m_noDevices, "");
    EXPECT_EQ("alice", loaded.userName);
    EXPECT_EQ("s3cret!", password.Decipher());

    std::vector<uint8_t> rewritten;
    ASSERT_TRUE(m_profile.GetBytes("Accounts", "Password", rewritten));
    // Shows that Load itself replaced the stored block, and did not merely decipher it in memory.
    EXPECT_NE(oldBlock, rewritten);
    CString opened;
    // Starts as true, so the check below passes only if the call really reports the new form.
    bool legacy = true;
    ASSERT_TRUE(UnprotectPassword(rewritten.data(), uint32_t(rewritten.size()), "", opened, legacy));
    EXPECT_FALSE(legacy);
    EXPECT_EQ("s3cret!", opened);
    // the plain text is nowhere in the stored bytes
    const std::string stored(rewritten.begin(), rewritten.end());
    EXPECT_EQ(std::string::npos, stored.find("s3cret!"));

    // a method the program does not know loads no password
    m_profile.WriteInt("Accounts", "PasswordMethod", 1);
    // The password object still holds "s3cret!" from the first load, so Load has to empty it and
    // not just skip the reading.
    loaded.Load(m_profile, password, m_noDevices, "");
    EXPECT_TRUE(password.Empty());
    EXPECT_EQ("", password.Decipher());

    // the empty password is a password too; cleared, nothing is held
    ASSERT_TRUE(password.Encipher(""));
    EXPECT_FALSE(password.Empty());
    // Filled beforehand, to show that a successful call overwrites the text even with an empty
    // password. Only the return value or Empty() tells that case from holding nothing, as Decipher
    // gives an empty text when nothing is held.
    CString text("x");
    EXPECT_TRUE(password.DecipherTo(text));
    EXPECT_EQ("", text);
    password.Clear();
    EXPECT_FALSE(password.DecipherTo(text));
}

} // namespace
