#pragma once
// What the main window keeps in the application profile for the whole
// computer (devices, hot keys, window behaviour, privacy, notifications,
// sounds, connection, chat, start-up, language, list order) and the stored
// account password. Loaded at start, saved after every change. Windows only.
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/String.h"
#include "framework/StringArray.h"

class CMainProfile;

struct THotKey
{
    bool enabled = false;
    uint32_t modifiers = 0;
    uint32_t virtualKey = 0;
};

// The device a first start picks for a setting when the profile names none:
// "Input", "Output", "InputSP" prefer a headset, "Ring" avoids one,
// "OutputSP" takes the first. Empty when there is no device.
CString ChooseDefaultDevice(const char* setting, const CStringArray& devices);

// The account password, held sealed (foundation/StoredPassword.h) from load
// until it is cleared. The kernel reads it from its own threads.
class CStoredAccountPassword
{
public:
    bool Encipher(const char* password);
    CString Decipher() const;
    bool DecipherTo(CString& password) const;
    void Clear();
    // The stored block as it was read; an old block is sealed anew, and
    // true tells the caller to write it back.
    bool TakeStored(const std::vector<uint8_t>& block);
    std::vector<uint8_t> Block() const;
    bool Empty() const;

private:
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_block;
};

struct CMainSettings
{
    // "AudioDevices"
    CString input, output, inputSpeakerphone, outputSpeakerphone, ring;
    bool showWizard = true;
    // "Hotkeys"
    bool hotKeysEnabled = true;
    int enterWill = 0;
    THotKey hotKeys[5];
    // "View"
    bool showOnIncomingCall = true, showOnOutgoingCall = true, hideOnConnection = false, showOnError = true,
         onTopWhenConnected = false;
    // "General"
    int awayMinutes = 5, notAvailableMinutes = 20;
    bool allowMultiCalls = false;
    // "Privacy"
    int allowCalls = 0, allowChats = 0;
    bool keepChatHistory = false;
    // "Notifications"
    int authorizesMe = 1, callMe = 1, comesOnline = 1;
    // "SoundAlerts", in the order of kSoundAlertNames
    int soundAlerts[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // "SoundDevices"
    int autoVolumeControl = 1, pcSpeaker = 0;
    // "Connection"
    int alternatives = 1, usePortSetting = 0, useOwnerPort = 3830, detection = 0, port = 0, speed = 0;
    // "Advanced"
    int chatPopup = 1, chatShowTime = 1, chatStyle = 0, chatHistory = 0, otherWinamp = 0,
        startupOnWindows = 1, startupUpdates = 1, otherAssociate = 1, autoPhonebook = 1;
    // "Settings"
    CString languageName, customLanguageFile;
    int sortMethod = 1;
    // "Accounts"
    CString userName;

    CMainSettings();

    // Device lists are asked for only when a device value is missing.
    struct Devices
    {
        CStringArray inputs, outputs;
    };
    void Load(const CMainProfile& profile, CStoredAccountPassword& password, const Devices& devices,
              const CString& programFolder);
    void Save(const CMainProfile& profile) const;
    // The account and its sealed password ("Accounts").
    static void SaveAccount(const CMainProfile& profile, const CString& userName,
                            const CStoredAccountPassword& password);
    // After a change of password at the service: the stored account takes
    // the new one when it is this user's and logs on automatically (only
    // then is a password stored), so that the next start is not refused.
    // True when it was written.
    static bool StoreChangedPassword(const CMainProfile& profile, const CString& userName,
                                     const CStoredAccountPassword& password);
};

extern const char* const kSoundAlertNames[8];
