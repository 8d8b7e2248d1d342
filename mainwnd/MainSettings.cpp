/*
 * Moves the main window's settings between a CMainSettings object and the profile, and keeps the
 * account password as a sealed block behind a mutex. Load first clears the password holder, then
 * fills the fields, choosing devices for missing values and converting two older forms: a legacy
 * password block and a numeric language type. Those conversions make it write to and delete from
 * the profile as well as read it. Save writes the general settings but neither the user name nor
 * the password; those go through SaveAccount, which StoreChangedPassword calls once its conditions
 * hold.
 */
#include "mainwnd/MainSettings.h"

#include "foundation/PassPhrase.h"
#include "foundation/StoredPassword.h"
#include "mainwnd/MainProfile.h"

// Each name is both the profile value name and, by position, the index into soundAlerts: entry 5,
// MessageArrives, belongs to soundAlerts[5]. Load and Save walk the list alike, so a renamed entry
// would no longer find the value stored under its old name.
const char* const kSoundAlertNames[8] = {"Busy",   "CallResumed",      "ContactsOnline",
                                         "Hangup", "ICallSomeone",     "MessageArrives",
                                         "OnHold", "SomebodyIsCalling"};

namespace {

// The three hot key tables run parallel to hotKeys: index 1 is DialKey, DialVKCode and
// DialModifiers for hotKeys[1]. An entry moved in one table has to move in the others and in the
// constructor's defaults.
const char* const kHotKeyFlag[5] = {"ClipKey", "DialKey", "HangupKey", "AnswerKey", "OffhookKey"};
const char* const kHotKeyCode[5] = {"ClipboardVKCode", "DialVKCode", "HangupVKCode", "AnswerVKCode",
                                    "OffhookVKCode"};
const char* const kHotKeyModifiers[5] = {"ClipboardModifiers", "DialModifiers", "HangupModifiers",
                                         "AnswerModifiers", "OffhookModifiers"};

bool IsHeadset(const CString& name)
{
    // MakeLower changes the string in place, so the test works on a copy; "USB Headset" and
    // "headset (2)" both match.
    CString lower(name);
    lower.MakeLower();
    return lower.Find("headset") >= 0;
}

} // namespace

// With the devices "Speakers" and "USB Headset", "Output" gives "USB Headset", while "Ring" and
// "OutputSP" give "Speakers".
CString ChooseDefaultDevice(const char* setting, const CStringArray& devices)
{
    if (devices.GetSize() == 0)
        return CString();
    const CString name(setting);
    if (name == "OutputSP")
        return devices[0];
    // Any setting other than "Ring" and "OutputSP" looks for a headset, so a new setting name gets
    // that preference unless it is given a case here.
    const bool wantHeadset = name != "Ring";
    for (int i = 0; i < int(devices.GetSize()); ++i)
        if (IsHeadset(devices[i]) == wantHeadset)
            return devices[i];
    // No device is of the wanted kind, for example "Ring" with only headsets present: the first
    // one is better than none.
    return devices[0];
}

// Replaces the held password. A null pointer is sealed as an empty string, and when sealing fails
// the holder ends up empty instead of keeping the previous password.
bool CStoredAccountPassword::Encipher(const char* password)
{
    std::vector<uint8_t> sealed;
    const bool ok = ProtectPassword(password ? password : "", sealed);
    // Sealing is done before the lock is taken, so readers on other threads wait only for the
    // exchange of the block.
    std::lock_guard<std::mutex> guard(m_lock);
    m_block = ok ? std::move(sealed) : std::vector<uint8_t>();
    return ok;
}

bool CStoredAccountPassword::DecipherTo(CString& password) const
{
    // Held through the whole unsealing, because the call reads m_block's own memory, which
    // Encipher, TakeStored or Clear could otherwise replace meanwhile.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_block.empty())
        return false;
    // The call requires this flag, but only TakeStored acts on it; reading a password never
    // reseals it.
    bool legacy = false;
    return UnprotectPassword(m_block.data(), uint32_t(m_block.size()), GetAccountPassPhrase(), password,
                             legacy);
}

// Returns an empty string both when nothing can be opened and when the password itself is empty. A
// caller that must tell these apart needs DecipherTo.
CString CStoredAccountPassword::Decipher() const
{
    CString password;
    if (!DecipherTo(password))
        password.Empty();
    return password;
}

void CStoredAccountPassword::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Overwritten before clear(), which only sets the size to zero and may leave the old bytes in
    // the vector's memory.
    SecureZeroMemory(m_block.data(), m_block.size());
    m_block.clear();
}

// Takes a block read from the profile and returns true only when a legacy block was opened and
// sealed again. False therefore does not mean failure: a current block is also kept and gives
// false, since there is nothing to write back.
bool CStoredAccountPassword::TakeStored(const std::vector<uint8_t>& block)
{
    CString plain;
    bool legacy = false;
    if (block.empty() ||
        !UnprotectPassword(block.data(), uint32_t(block.size()), GetAccountPassPhrase(), plain, legacy)) {
        // kept as it is: another user's or a damaged block opens to nothing
        std::lock_guard<std::mutex> guard(m_lock);
        m_block = block;
        return false;
    }
    if (!legacy) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_block = block;
        return false;
    }
    // Called without the lock, because Encipher takes the same non-recursive mutex. If it fails,
    // false is returned and Load leaves the profile's old block untouched.
    const bool sealed = Encipher(plain);
    // The opened password is wiped in the string's own buffer before the length is set to zero, as
    // shortening alone would leave the characters in memory.
    SecureZeroMemory(plain.GetBuffer(), plain.GetLength());
    plain.ReleaseBuffer(0);
    return sealed;
}

// Returns a copy made under the lock, so the caller can write it out while other threads go on
// using the holder. It is the sealed form, never the plain password.
std::vector<uint8_t> CStoredAccountPassword::Block() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_block;
}

bool CStoredAccountPassword::Empty() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_block.empty();
}

// Only the first hot key starts enabled, and without modifiers; the other four start disabled with
// modifiers 6. Load takes these values as its fallbacks too.
CMainSettings::CMainSettings()
{
    const uint32_t codes[5] = {0x7B, 0x44, 0x48, 0x41, 0x4F};
    for (int i = 0; i < 5; ++i) {
        hotKeys[i].enabled = i == 0;
        hotKeys[i].virtualKey = codes[i];
        hotKeys[i].modifiers = i == 0 ? 0 : 6;
    }
}

void CMainSettings::Load(const CMainProfile& profile, CStoredAccountPassword& password,
                         const Devices& devices, const CString& programFolder)
{
    // Comes first so that a password held from before does not survive when the profile has no
    // block or names another PasswordMethod.
    password.Clear();
    userName = profile.GetText("Accounts", "Username", "");
    if (profile.GetInt("Accounts", "PasswordMethod", 0) == 0) {
        std::vector<uint8_t> block;
        // The write happens only when TakeStored has resealed the block, so an ordinary start
        // leaves the stored password as it is.
        if (profile.GetBytes("Accounts", "Password", block) && password.TakeStored(block))
            profile.WriteBytes("Accounts", "Password", password.Block());
    }

    const struct
    {
        const char* name;
        CString* member;
        bool input;
    } deviceValues[] = {{"Input", &input, true},
                        {"Output", &output, false},
                        {"InputSP", &inputSpeakerphone, true},
                        {"OutputSP", &outputSpeakerphone, false},
                        {"Ring", &ring, false}};
    for (const auto& d : deviceValues) {
        // A stored name wins without being checked against the present devices, so the choice of a
        // device that is unplugged for now is kept.
        if (profile.QueryText("AudioDevices", d.name, *d.member))
            continue;
        const CStringArray& list = d.input ? devices.inputs : devices.outputs;
        // With an empty list the member is not assigned, so no default is chosen on a machine
        // without devices.
        if (list.GetSize() > 0)
            *d.member = ChooseDefaultDevice(d.name, list);
    }

    hotKeysEnabled = profile.GetFlag("Hotkeys", "Enabled", true);
    showOnIncomingCall = profile.GetFlag("View", "ShowOnIncomingCall", true);
    showOnOutgoingCall = profile.GetFlag("View", "ShowOnOutgoingCall", true);
    hideOnConnection = profile.GetFlag("View", "HideOnConnection", false);
    showOnError = profile.GetFlag("View", "ShowOnError", true);
    onTopWhenConnected = profile.GetFlag("View", "OnTopWhenConnected", false);
    showWizard = profile.GetFlag("AudioDevices", "ShowWizard", true);
    awayMinutes = profile.GetInt("General", "AwayMinutes", 5);
    notAvailableMinutes = profile.GetInt("General", "NotAvailableMinutes", 20);
    allowMultiCalls = profile.GetFlag("General", "AllowMultiCalls", false);
    allowCalls = profile.GetInt("Privacy", "AllowCalls", 0);
    allowChats = profile.GetInt("Privacy", "AllowChats", 0);
    keepChatHistory = profile.GetFlag("Privacy", "KeepChatHistory", false);
    authorizesMe = profile.GetInt("Notifications", "AuthorizesMe", 1);
    callMe = profile.GetInt("Notifications", "CallMe", 1);
    comesOnline = profile.GetInt("Notifications", "ComesOnline", 1);
    for (int i = 0; i < 8; ++i)
        soundAlerts[i] = profile.GetInt("SoundAlerts", kSoundAlertNames[i], 1);
    autoVolumeControl = profile.GetInt("SoundDevices", "AutoVolumeControl", 1);
    pcSpeaker = profile.GetInt("SoundDevices", "PcSpeaker", 0);
    enterWill = profile.GetInt("Hotkeys", "EnterWill", 0);
    // Fallbacks come from a fresh object rather than from this one, whose hot keys may already
    // have been changed; loading again then gives the same result for values missing from the
    // profile.
    const CMainSettings defaults;
    for (int i = 0; i < 5; ++i) {
        hotKeys[i].enabled = profile.GetFlag("Hotkeys", kHotKeyFlag[i], defaults.hotKeys[i].enabled);
        hotKeys[i].virtualKey =
            uint32_t(profile.GetInt("Hotkeys", kHotKeyCode[i], int(defaults.hotKeys[i].virtualKey)));
        hotKeys[i].modifiers =
            uint32_t(profile.GetInt("Hotkeys", kHotKeyModifiers[i], int(defaults.hotKeys[i].modifiers)));
    }
    alternatives = profile.GetInt("Connection", "Alternatives", 1);
    usePortSetting = profile.GetInt("Connection", "UsePortSetting", 0);
    useOwnerPort = profile.GetInt("Connection", "UseOwnerPort", 3830);
    detection = profile.GetInt("Connection", "Detection", 0);
    port = profile.GetInt("Connection", "Port", 0);
    speed = profile.GetInt("Connection", "Speed", 0);
    chatPopup = profile.GetInt("Advanced", "ChatPopup", 1);
    chatShowTime = profile.GetInt("Advanced", "ChatShowTime", 1);
    otherAssociate = profile.GetInt("Advanced", "OtherAssociate", 1);
    otherWinamp = profile.GetInt("Advanced", "OtherWinamp", 0);
    startupOnWindows = profile.GetInt("Advanced", "StartupOnWindows", 1);
    startupUpdates = profile.GetInt("Advanced", "StartupUpdates", 1);
    chatStyle = profile.GetInt("Advanced", "ChatStyle", 0);
    autoPhonebook = profile.GetInt("Advanced", "AutoPhonebook", 1);
    languageName = profile.GetText("Settings", "SelectedLanguageFile", "");
    customLanguageFile = profile.GetText("Settings", "CustomLanguageFile", "");

    int languageType = 0;
    // The older numeric setting, when present, overrides the name read above: -1 takes
    // LanguageFile, and 2 gives programFolder followed by "german.lang". The parts are joined
    // without a separator, so programFolder must end with one. Other numbers leave the name alone.
    if (profile.QueryInt("Settings", "LanguageType", languageType)) {
        static const char* const files[] = {"dutch.lang", "german.lang", "french.lang"};
        if (languageType == -1)
            languageName = profile.GetText("Settings", "LanguageFile", "");
        else if (languageType >= 1 && languageType <= 3)
            languageName = programFolder + files[languageType - 1];
        // Deleted whatever the number was, so the conversion runs once and cannot override a
        // language chosen later.
        profile.DeleteValue("Settings", "LanguageType");
        profile.DeleteValue("Settings", "LanguageFile");
    }
    sortMethod = profile.GetInt("Settings", "SortMethod", 1);
}

void CMainSettings::Save(const CMainProfile& profile) const
{
    profile.WriteText("AudioDevices", "Input", input);
    profile.WriteText("AudioDevices", "Output", output);
    profile.WriteText("AudioDevices", "InputSP", inputSpeakerphone);
    profile.WriteText("AudioDevices", "OutputSP", outputSpeakerphone);
    profile.WriteText("AudioDevices", "Ring", ring);
    profile.WriteFlag("AudioDevices", "ShowWizard", showWizard);
    profile.WriteFlag("Hotkeys", "Enabled", hotKeysEnabled);
    profile.WriteFlag("View", "ShowOnIncomingCall", showOnIncomingCall);
    profile.WriteFlag("View", "ShowOnOutgoingCall", showOnOutgoingCall);
    profile.WriteFlag("View", "HideOnConnection", hideOnConnection);
    profile.WriteFlag("View", "ShowOnError", showOnError);
    profile.WriteFlag("View", "OnTopWhenConnected", onTopWhenConnected);
    profile.WriteInt("General", "AwayMinutes", awayMinutes);
    profile.WriteInt("General", "NotAvailableMinutes", notAvailableMinutes);
    profile.WriteFlag("General", "AllowMultiCalls", allowMultiCalls);
    profile.WriteInt("Privacy", "AllowCalls", allowCalls);
    profile.WriteInt("Privacy", "AllowChats", allowChats);
    profile.WriteFlag("Privacy", "KeepChatHistory", keepChatHistory);
    profile.WriteInt("Notifications", "AuthorizesMe", authorizesMe);
    profile.WriteInt("Notifications", "CallMe", callMe);
    profile.WriteInt("Notifications", "ComesOnline", comesOnline);
    for (int i = 0; i < 8; ++i)
        profile.WriteInt("SoundAlerts", kSoundAlertNames[i], soundAlerts[i]);
    profile.WriteInt("SoundDevices", "AutoVolumeControl", autoVolumeControl);
    profile.WriteInt("SoundDevices", "PcSpeaker", pcSpeaker);
    profile.WriteInt("Hotkeys", "EnterWill", enterWill);
    // Hot keys are written from the same tables that Load reads, which keeps the value names of
    // both directions in step.
    for (int i = 0; i < 5; ++i)
        profile.WriteFlag("Hotkeys", kHotKeyFlag[i], hotKeys[i].enabled);
    for (int i = 0; i < 5; ++i)
        profile.WriteInt("Hotkeys", kHotKeyCode[i], int(hotKeys[i].virtualKey));
    for (int i = 0; i < 5; ++i)
        profile.WriteInt("Hotkeys", kHotKeyModifiers[i], int(hotKeys[i].modifiers));
    profile.WriteInt("Connection", "Alternatives", alternatives);
    profile.WriteInt("Connection", "UsePortSetting", usePortSetting);
    profile.WriteInt("Connection", "UseOwnerPort", useOwnerPort);
    profile.WriteInt("Connection", "Detection", detection);
    profile.WriteInt("Connection", "Port", port);
    profile.WriteInt("Connection", "Speed", speed);
    profile.WriteInt("Advanced", "ChatPopup", chatPopup);
    profile.WriteInt("Advanced", "ChatShowTime", chatShowTime);
    profile.WriteInt("Advanced", "ChatStyle", chatStyle);
    profile.WriteInt("Advanced", "ChatHistory", chatHistory);
    profile.WriteInt("Advanced", "OtherWinamp", otherWinamp);
    profile.WriteInt("Advanced", "StartupOnWindows", startupOnWindows);
    profile.WriteInt("Advanced", "StartupUpdates", startupUpdates);
    profile.WriteInt("Advanced", "OtherAssociate", otherAssociate);
    profile.WriteInt("Advanced", "AutoPhonebook", autoPhonebook);
    // An empty language name is stored as "english", so the next Load returns that word and not an
    // empty string.
    profile.WriteText("Settings", "SelectedLanguageFile",
                      languageName.IsEmpty() ? CString("english") : languageName);
    profile.WriteText("Settings", "CustomLanguageFile", customLanguageFile);
    profile.WriteInt("Settings", "SortMethod", sortMethod);
}

void CMainSettings::SaveAccount(const CMainProfile& profile, const CString& userName,
                                const CStoredAccountPassword& password)
{
    profile.WriteText("Accounts", "Username", userName);
    // Load opens the password only under method 0, so the method is written together with the
    // block.
    profile.WriteInt("Accounts", "PasswordMethod", 0);
    profile.WriteBytes("Accounts", "Password", password.Block());
}

// AutoLogon must be exactly 1, a name must be stored, and the new password must not be empty;
// otherwise the profile stays unchanged and the result is false.
bool CMainSettings::StoreChangedPassword(const CMainProfile& profile, const CString& userName,
                                         const CStoredAccountPassword& password)
{
    const CString stored = profile.GetText("Accounts", "Username", "");
    if (profile.GetInt("Accounts", "AutoLogon", 0) != 1 || stored.IsEmpty() ||
        stored.CompareNoCase(userName) != 0 || password.Empty())
        return false;
    // The comparison ignores case, and the stored spelling is the one written back: with "Anna"
    // stored, a change made as "anna" keeps "Anna".
    SaveAccount(profile, stored, password);
    return true;
}
