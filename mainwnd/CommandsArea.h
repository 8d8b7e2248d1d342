#pragma once
// CCommandsArea: the main window's menus and keys: the menu bar and its
// states, the languages, the system-wide hot keys, the keyboard as a key pad,
// the info box with the call, direct-call and hang-up buttons, the account
// commands beside log-on and log-off, the speaker button, the options, the
// Help menu's tool dialogs, the skin choice, the calls and SMS other programs
// hand over and the sound devices coming and going. GUI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/String.h"
#include "framework/StringArray.h"
#include "mainwnd/CallRequest.h"
#include "mainwnd/LanguagesArea.h"
#include "nettest/NetTestServers.h"

class CCmdUI;
class CContactRecord;
class CChildDlgContacts;
class CChildDlgHistory;
class CKernelEventPayload;
class CQuvAsyncSocket;
class CSyncObject;
class CUserSettings;
class CWnd;
class IMainSite;
class IOptionsSystem;
struct TOptionsValues;

class CCommandsArea
{
public:
    // What the commands ask of the kernel.
    class IKernel
    {
    public:
        virtual ~IKernel() = default;
        // The calls in progress move to the devices (nothing while the kernel is stopped).
        virtual void ChangeAudioDevices(const char* input, const char* output) = 0;
        // The lock of the kernel's calls; null while the kernel is stopped.
        virtual CSyncObject* CallsLock() = 0;
        // The per-user settings kept by the kernel (the proxy, the most-used list).
        virtual CUserSettings& UserSettings() = 0;
        virtual void SaveUserSettings() = 0;
        virtual void RegisterListener(bool add, HWND window, UINT message) = 0;
        // The connection as the service sees it; false unless logged on.
        virtual bool NetworkInfo(int32_t& transport, CString& publicAddress, int32_t& natType) = 0;
        virtual void SetAutoPhonebook(bool on) = 0;
        // The own profile sent to the service (only while logged on); it marks
        // the record's forwarding as sent.
        virtual void UpdateProfile(CContactRecord& own) = 0;
    };
    // What the commands do outside the window; the program's are the kernel's
    // and the system's, tests put their own in.
    struct THooks
    {
        // the kernel's connected or held calls (what a log-off asks about)
        std::function<int()> connectedCalls;
        std::function<void(const char* input, const char* output)> changeAudioDevices;
        // Where a started call, an answered and an ended call go (the calls
        // area's unless a test puts its own in).
        std::function<void(const TCallRequest& request)> startCall;
        std::function<void(int32_t slot)> answerCall;
        std::function<void(const char* reason, int32_t cause)> endCall;
        // The first ringing call's slot, or -1.
        std::function<int32_t()> ringingCall;
        // A key's tone ('0'..'9', '*', '#', '-').
        std::function<void(char tone)> playKeyTone;
        // The options dialog run over the values; true on OK. Unset: the real one.
        std::function<bool(TOptionsValues& values, int page)> runOptions;
        // Where the options' "callto" protocol and autostart go; null: the system.
        IOptionsSystem* optionsSystem = nullptr;
        std::function<void(int port)> setUdpPort;
        std::function<void(int speed)> setConnectionSpeed;
        // The tick count the call buttons' guard reads.
        std::function<uint32_t()> tickCount;
        // The text of the clipboard after the copy keystroke; false when it cannot be opened.
        std::function<bool(CString& text)> copySelection;
        // An SMS handed over by another program; unset, it waits in the registry.
        std::function<void(const CString& recipients, const CString& text)> sendSms;
        // The price of the number in the info box.
        std::function<void()> requestChargeInfo;
        // The sound devices present now.
        std::function<void(CStringArray& inputs, CStringArray& outputs)> listDevices;
        // A value of the program's command line.
        std::function<bool(const char* name, CString& value)> commandLineValue;
        // Where the bandwidth test (Help's and the wizard's) finds its
        // servers; unset: the service's, as they are when a run starts.
        std::function<TNetTestServers()> bandwidthServers;
    };
    // What the commands ask of the window's other areas.
    struct TLinks
    {
        // the calls area's
        std::function<void(const TCallRequest& request)> startCall;
        std::function<void(int32_t slot)> answerCall;
        std::function<void(const char* reason, int32_t cause)> endCall;
        // the contact selected in the shown contact list and its row's name
        std::function<bool(CContactRecord& contact, CString& rowName)> selectedContact;
        std::function<int32_t()> ringingCall;
        // the messages area's: an SMS sent, the price of the info box's number
        // asked, whether the service answers such questions, the price shown
        // emptied
        std::function<void(const CString& recipients, const CString& text)> sendSms;
        std::function<void()> requestChargeInfo;
        std::function<bool()> chargeInfoWanted;
        std::function<void()> clearChargeInfo;
        // the calls the active-calls pane lists (ringing, dialling, connected
        // or held), and the kernel's count of connected or held calls
        std::function<int()> activeCallCount;
        std::function<int()> connectedCalls;
        std::function<void()> updateCallButtons;
        std::function<CChildDlgHistory*()> historyPane;
        std::function<CChildDlgContacts*()> contactsPane;
        // the panes whose own buttons keep their keys
        std::function<CWnd*()> smsPane;
        std::function<CWnd*()> directCallPane;
        // the next (+1) or previous (-1) visible view
        std::function<void(int step)> selectNeighbourView;
        std::function<void()> startUpdateCheck;
        // the outside programs told of the devices in use, of what the user
        // typed into the info box, and kept from the window's news while the
        // sound devices change
        std::function<void()> reportApiAudioDevices;
        std::function<void(const CString& text)> notifyApiDialText;
        // the window's own writes into the info box, which notify nothing
        std::function<void()> infoTextWritten;
        std::function<void()> muteApiOutput;
        std::function<void(const char* input, const char* output, bool speakerphone)> notifyApiAudioDevice;
        // the volume slider follows an output device
        std::function<void(const CString& output)> changeMixer;
        // the call sounds': the players of the tones and of the ring closed,
        // their device gone; a ring-back that plays brought back
        std::function<void()> closeTonePlayers;
        std::function<void()> closeRingPlayer;
        std::function<void()> restartRingBack;
        // the password entered kept; true when one is stored now
        std::function<bool(const CString& password)> keepPassword;
        // a log-on with the stored credentials, a log-off
        std::function<void()> logonAgain;
        std::function<void(int32_t reason, const char* text)> logoff;
        std::function<void()> loadSettings;
        std::function<void()> editProfile;
        // the own record, which the options' personal pages change
        std::function<CContactRecord&()> ownProfile;
        std::function<void(bool loggedOn)> refreshDirectCallBanner;
        std::function<void()> updateTitle;
        std::function<void(bool show, int maxItems)> applyMostUsed;
        // the window's skin: its source path, kind and built-in index, and
        // the skin applied again
        std::function<void(CString& path, int& source, int& internalSkin)> skinChoice;
        std::function<void(const CString& path, int source, int internalSkin)> setSkinChoice;
        std::function<void(bool keepPlacement, bool reload)> applySkin;
        // the window's TCP engine, lent to the bandwidth test; null while it does not run
        std::function<CQuvAsyncSocket*()> socketEngine;
    };

    CCommandsArea(IMainSite& site, IKernel& kernel, TLinks links);
    ~CCommandsArea();
    CCommandsArea(const CCommandsArea&) = delete;
    CCommandsArea& operator=(const CCommandsArea&) = delete;

    THooks& Hooks() { return m_hooks; }
    CLanguagesArea& Languages() { return m_languages; }

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnKernelEvent(const CKernelEventPayload& event);
    // A menu item's state; false when no command here answers it.
    bool UpdateItem(CCmdUI& item);
    // The hot keys and the window's keys before the dialog sees them; true
    // when the key was taken.
    bool PreTranslate(MSG* msg);

    // What the creation does for the menus, the language and the keys: the
    // chosen language loaded, the menu bar (menu 214) with its languages, the
    // system menu's About, the hot keys, the update check.
    bool Create();

    // The account commands beside log-on and log-off.
    void OnLogonAsAnotherUser();
    void OnLogonAsNewUser();
    // An account registered in this run: "Logon as New User..." stays greyed.
    void OnAccountRegistered();
    bool NewAccountRegistered() const { return m_newAccountRegistered; }
    // With calls in progress the user confirms a log-off; true to go on.
    bool ConfirmLogoff();
    // The hands-free device pair in turn with the normal one.
    void OnSpeakerButton();
    bool SpeakerphoneOn() const { return m_speakerphone; }

    // The options dialog (page -1: the one used last) and, after OK, its
    // values applied to the window, the kernel and the system.
    void ShowOptions(int page);
    // The five hot keys as the settings give them (all off with the switch).
    void RegisterHotKeys();
    // The info box: the number or user name to call.
    HWND InfoComboEdit();
    void WriteInfoCombo(HWND edit, const CString& text);
    CString GetInfoComboText();
    void SetInfoComboText(CString text);
    void AppendInfoComboChar(char character) { AppendInfoComboText(CString(character, 1)); }
    void AppendInfoComboText(const CString& text);
    void DeleteLastInfoComboChar();
    void ClearInfoComboText();
    // The call, direct-call and hang-up buttons; a second press within two
    // seconds of a call's start is ignored.
    void OnCallButton();
    void OnDirectCallButton();
    void OnHangUpButton();
    uint32_t LastCallButtonTick() const { return m_lastCallButtonTick; }
    // Keys of the window and keys relayed by outside programs (kDialKeyMessage)
    // as a telephone key pad; true when the key was taken.
    bool HandleDialKeyDown(const MSG& msg);
    bool HandleDialChar(const MSG& msg);
    void AddKeyExcludedWindow(HWND window) { m_keyExcludedWindows.push_back(window); }
    const std::vector<HWND>& KeyExcludedWindows() const { return m_keyExcludedWindows; }
    // The info box changed since its price was last asked for.
    bool ChargeInfoPending() const { return m_chargeInfoPending; }

    // A call or SMS handed over through the registry by another start of the
    // program ("talvane protocol"), a "voipto:" number ("... v2"); the own
    // command line's once after the first log-on of the process.
    void OnRegisteredCallto();
    void OnRegisteredVoipto();
    void HandOverCommandLine();
    // The sound devices changed: the configured names follow the present ones.
    void OnAudioDevicesChanged();
    // The tool dialogs of the Help menu: the bandwidth test and the audio
    // wizard (its choice kept and handed to the calls).
    void OnBandwidthTest();
    void OnAudioWizard();
    // The skin's source chosen by the user.
    void OnSelectSkin();

private:
    // Escape and a relayed Enter press a button only while it can be pressed.
    bool ButtonEnabled(UINT id);
    bool KeysKeptBy(HWND window);
    friend class CMainOptionsLink;
    void InstallDefaults();
    void OnHotKey(int id);
    // The pointer over the Call button asks the price of the typed number.
    void OnMouseMove(const MSG& msg);
    bool SkinChoiceCommand(UINT id);
    void ListDevices(CStringArray& inputs, CStringArray& outputs);

    IMainSite& m_site;
    IKernel& m_kernel;
    TLinks m_links;
    THooks m_hooks;
    CLanguagesArea m_languages;
    uint32_t m_lastCallButtonTick = 0;
    // a new window, or one logged off, asks the price of what the box holds
    bool m_chargeInfoPending = true;
    bool m_newAccountRegistered = false;
    bool m_speakerphone = false;
    std::vector<HWND> m_keyExcludedWindows;
};
