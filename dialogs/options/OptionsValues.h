#pragma once
// TOptionsValues: every value the options dialog's pages edit, as the main
// window copies them in before the dialog runs and reads them back after OK
// (the per-user settings store's and the chat history's among them). The
// defaults are those of the profile. Windows only.
#include <cstdint>

#include "framework/String.h"
#include "kernel/ContactRecord.h"

struct THotKeyValue
{
    int enabled = 0;
    uint16_t virtualKey = 0;
    uint16_t modifiers = 0; // system form: 1 ALT, 2 CTRL, 4 SHIFT, 8 Windows key
};

struct TOptionsValues
{
    // "General"
    int awayMinutes = 5, notAvailableMinutes = 20;
    // "Privacy"; the keep flag is the chat history's
    int allowCalls = 0, allowChats = 0, keepChatHistory = 0;
    // "Notifications" and "View"
    int comesOnline = 1, callMe = 1, authorizesMe = 1;
    int showOnIncomingCall = 1, showOnOutgoingCall = 1, showOnError = 1, hideOnConnection = 0,
        onTopWhenConnected = 0;
    // "AudioDevices" and "SoundDevices"
    CString input, output, ring, inputSpeakerphone, outputSpeakerphone;
    int pcSpeaker = 0, autoVolumeControl = 1;
    // "Hotkeys": clipboard dial, dial, hang up, answer, off hook
    int hotKeysEnabled = 1;
    THotKeyValue hotKeys[5] = {{1, 123, 0}, {0, 'D', 6}, {0, 'H', 6}, {0, 'A', 6}, {0, 'O', 6}};
    // "Connection"; the proxy values are the per-user store's
    int speed = 0, usePortSetting = 0, useOwnerPort = 3830;
    int proxyAuthentication = 0;
    CString proxyUsername, proxyPassword;
    // "Advanced"; the most-used list's values are the per-user store's
    int startupOnWindows = 1, otherAssociate = 1, autoPhonebook = 1;
    int showMostUsedList = 1, maxMostUsedItems = 10;
    // "General" / "AllowMultiCalls"
    int allowMultiCalls = 0;
    // The call settings page's own record as edited, and as it was when the
    // page applied; filled by the page, read by the apply step.
    CContactRecord editedRecord, recordAtApply;
    // Set when the page applied: values that never went through the page
    // must not send an empty record as the user's profile.
    bool recordTaken = false;
};
