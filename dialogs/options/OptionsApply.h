#pragma once
// The main window's part of the options dialog: RunOptionsDialog copies the
// values into the pages, runs the dialog and, after OK, reads them back and
// applies them; ApplyOptions is that last step, in the order the dialog's
// pages stand (general, privacy, notifications, sound devices, hot keys,
// connection, advanced, call settings), then the audio devices, the caption,
// the own profile and the saves. Cancel applies nothing.
//
// IOptionsOwner is what the apply step does to the main window and the
// kernel; IOptionsSystem is the program's places in Windows (the "callto"
// protocol and the Run list), the system's own unless a test gives another.
// GUI thread. Windows only.
#include <windows.h>

#include "dialogs/options/OptionsValues.h"

class CWnd;
class IOptionsHost;

// The parts of the values, in apply order.
enum class EOptionsPart
{
    General,
    Privacy,
    Notifications,
    SoundDevices,
    Hotkeys,
    Connection,
    Advanced,
    CallSettings,
};

class IOptionsOwner
{
public:
    // Copies that part of the values into the main window's settings (and
    // the per-user store); nothing else.
    virtual void StoreOptions(EOptionsPart part, const TOptionsValues& values) = 0;
    virtual void SetKeepChatHistory(bool keep) = 0;
    // Out of the top-most band, without moving, sizing or activating.
    virtual void LeaveTopMostBand() = 0;
    // Registers the hot keys from the stored settings (RegisterOptionHotKeys).
    virtual void RegisterHotKeys() = 0;
    // 0 high speed, 1 dial-up: the kernel's log-on values.
    virtual void SetConnectionKind(int kind) = 0;
    virtual void SetUdpPort(int port) = 0;
    virtual void Logoff(int reason, const char* text) = 0;
    // With the stored account name and password.
    virtual void LogonAgain() = 0;
    virtual void SetAutoPhonebook(bool on) = 0;
    // The contacts pane's most-used list, then its entries refreshed a moment later.
    virtual void ShowMostUsedList(bool show, int maxItems) = 0;
    virtual bool IsSpeakerphoneOn() = 0;
    // The outside-application API's notice (only when the API is enabled).
    virtual void NotifyApiAudioDevices(const char* input, const char* output, bool speakerphone) = 0;
    virtual void ChangeAudioDevices(const char* input, const char* output) = 0;
    virtual void RefreshCaption() = 0;
    virtual const CContactRecord& OwnRecord() = 0;
    virtual void UpdateProfile(const CContactRecord& record) = 0;
    virtual void SaveUserSettings() = 0;
    virtual void SaveSettings() = 0;

protected:
    ~IOptionsOwner() = default;
};

class IOptionsSystem
{
public:
    virtual bool IsCalltoRegistered() = 0;
    virtual bool RegisterCallto(bool on) = 0;
    virtual void SetAutostart(bool on) = 0;

protected:
    ~IOptionsSystem() = default;
};

// The system's: app/Registration.
IOptionsSystem& SystemOptionsPlaces();

// before: the values as copied into the dialog; after: as read back.
void ApplyOptions(const TOptionsValues& before, const TOptionsValues& after, IOptionsOwner& owner,
                  IOptionsSystem& system);

// Runs the options dialog on page (-1: the one used last) over values; on OK
// reads them back into values, applies them and answers IDOK.
INT_PTR RunOptionsDialog(CWnd* parent, IOptionsHost& host, IOptionsOwner& owner, IOptionsSystem& system,
                         TOptionsValues& values, int page = -1);

// For hot key 0 to 4: registered for window with id = index when the switch
// and its flag are on and its key is not 0, else unregistered.
void RegisterOptionHotKeys(HWND window, bool enabled, const THotKeyValue (&hotKeys)[5]);
