// The options command: the window's settings (and the kernel's per-user
// ones) into the options dialog, and after OK back and applied.
#include "mainwnd/TalvaneDlg.h"

#include "api/VoipApi.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsHost.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MainMostUsed.h"
#include "mainwnd/ProgramLink.h"

// Carries option values between the main window and the options dialog, in both directions.
// ShowOptions builds one on the stack, has Gather fill a TOptionsValues snapshot from m_settings
// and the kernel's user settings, then passes the same object as both host and owner. The host
// half answers questions about the program; the owner half takes values back one part at a time
// and passes live effects on to the window, the kernel or a command hook. Storing a part calls
// neither SaveSettings nor SaveUserSettings; those are separate steps.
class CMainOptionsLink : public IOptionsHost, public IOptionsOwner
{
public:
    explicit CMainOptionsLink(CTalvaneDlg& window) : m_window(window) {}

    TOptionsValues Gather()
    {
        const CMainSettings& s = m_window.m_settings;
        TOptionsValues v;
        v.awayMinutes = s.awayMinutes;
        v.notAvailableMinutes = s.notAvailableMinutes;
        v.allowCalls = s.allowCalls;
        v.allowChats = s.allowChats;
        // Comes back through SetKeepChatHistory; the Privacy part of StoreOptions does not write
        // it.
        v.keepChatHistory = s.keepChatHistory ? 1 : 0;
        v.comesOnline = s.comesOnline;
        v.callMe = s.callMe;
        v.authorizesMe = s.authorizesMe;
        v.showOnIncomingCall = s.showOnIncomingCall;
        v.showOnOutgoingCall = s.showOnOutgoingCall;
        v.showOnError = s.showOnError;
        v.hideOnConnection = s.hideOnConnection;
        v.onTopWhenConnected = s.onTopWhenConnected;
        v.input = s.input;
        v.output = s.output;
        v.ring = s.ring;
        v.inputSpeakerphone = s.inputSpeakerphone;
        v.outputSpeakerphone = s.outputSpeakerphone;
        v.pcSpeaker = s.pcSpeaker;
        v.autoVolumeControl = s.autoVolumeControl;
        v.hotKeysEnabled = s.hotKeysEnabled ? 1 : 0;
        // The five slots are matched by the loop in StoreOptions, so both loops and both arrays
        // must change together. The casts keep the low 16 bits: key 0x41 passes unchanged.
        for (int i = 0; i < 5; ++i) {
            v.hotKeys[i].enabled = s.hotKeys[i].enabled ? 1 : 0;
            v.hotKeys[i].virtualKey = uint16_t(s.hotKeys[i].virtualKey);
            v.hotKeys[i].modifiers = uint16_t(s.hotKeys[i].modifiers);
        }
        v.speed = s.speed;
        v.usePortSetting = s.usePortSetting;
        v.useOwnerPort = s.useOwnerPort;
        CUserSettings& user = CKernel::GetInstance().GetUserSettings();
        v.proxyAuthentication = user.GetProxyAuthentication() ? 1 : 0;
        v.proxyUsername = user.GetProxyUsername();
        v.proxyPassword = user.GetProxyPassword();
        v.startupOnWindows = s.startupOnWindows;
        v.otherAssociate = s.otherAssociate;
        v.autoPhonebook = s.autoPhonebook;
        // This pair returns through ShowMostUsedList, since StoreOptions has no part that carries
        // it.
        v.showMostUsedList = user.GetShowMostUsedContactList() ? 1 : 0;
        v.maxMostUsedItems = user.GetMaxMostUsedContactListItems();
        v.allowMultiCalls = s.allowMultiCalls ? 1 : 0;
        return v;
    }

    // --- IOptionsHost
    CString LoadText(UINT id) override { return LoadTranslatedText(id); }
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override
    {
        return AppMessageBox(owner, text, caption, type);
    }
    CString ProductName() override { return GetProductName(); }
    CString SiteUrl(int page) override { return GetSiteUrl(uint32_t(page)); }
    bool UserDataFolder(CString& path) override
    {
        return PrepareUserDataDirectory(m_window.m_settings.userName, "", path);
    }
    int GetProfileInt(const char* section, const char* name, int defaultValue) override
    {
        return m_window.m_profile.GetInt(section, name, defaultValue);
    }
    void WriteProfileInt(const char* section, const char* name, int value) override
    {
        m_window.m_profile.WriteInt(section, name, value);
    }
    CString GetProfileText(const char* section, const char* name, const char* defaultText) override
    {
        return m_window.m_profile.GetText(section, name, defaultText);
    }
    void WriteProfileText(const char* section, const char* name, const char* text) override
    {
        m_window.m_profile.WriteText(section, name, text);
    }
    bool IsLoggedOn() override { return m_window.LoggedOn(); }
    // Before the kernel is started the request is dropped, and the caller gets no sign of it.
    void RegisterListener(bool add, HWND window, UINT message) override
    {
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted())
            kernel.RegisterListener(add, window, message);
    }
    TServerAddress GetServerAddress() override
    {
        TServerAddress address;
        CKernel& kernel = CKernel::GetInstance();
        // Started is tested first, so the log-on state is asked only of a running kernel.
        // Otherwise the caller gets the address as constructed, with no error.
        if (!kernel.IsStarted() || !kernel.IsLoggedOn())
            return address;
        int32_t transport = -1, natType = 0;
        // These two only complete the argument list of GetNetworkInfo; neither goes into the
        // result.
        bool localKnown = false;
        CString local;
        kernel.GetNetworkInfo(transport, address.publicAddress, localKnown, local, natType);
        address.transport = transport;
        address.natType = natType;
        address.viaProxy = GetProgramProxyAddress(address.proxyAddress);
        return address;
    }
    CString CurrentUserName() override { return m_window.m_settings.userName; }
    void OnPersonalProfile() override { m_window.ProfileEditor().Edit(); }
    // Hands out the window's live record, not a copy: a caller that keeps the reference sees what
    // UpdateProfile assigns later.
    const CContactRecord& OwnRecord() override { return m_window.m_ownProfile; }
    void RefreshDirectCallBanner(bool loggedOn) override
    {
        m_window.Panes().RefreshDirectCallBanner(loggedOn);
    }

    // --- IOptionsOwner
    void StoreOptions(EOptionsPart part, const TOptionsValues& v) override
    {
        CMainSettings& s = m_window.m_settings;
        CUserSettings& user = CKernel::GetInstance().GetUserSettings();
        // Only the fields of the named part are read, so values elsewhere in v cannot overwrite
        // settings. General, for example, copies the two minute counts and leaves the hot keys
        // alone. A part without a case stores nothing.
        switch (part) {
        case EOptionsPart::General:
            s.awayMinutes = v.awayMinutes;
            s.notAvailableMinutes = v.notAvailableMinutes;
            break;
        case EOptionsPart::Privacy:
            s.allowCalls = v.allowCalls;
            s.allowChats = v.allowChats;
            break;
        case EOptionsPart::Notifications:
            s.comesOnline = v.comesOnline;
            s.callMe = v.callMe;
            s.authorizesMe = v.authorizesMe;
            // From here on the flags are reduced to on or off, nonzero being on: a 2 stored here
            // is gathered as 1 next time. The three above are copied as they are.
            s.showOnIncomingCall = v.showOnIncomingCall != 0;
            s.showOnOutgoingCall = v.showOnOutgoingCall != 0;
            s.showOnError = v.showOnError != 0;
            s.hideOnConnection = v.hideOnConnection != 0;
            s.onTopWhenConnected = v.onTopWhenConnected != 0;
            break;
        case EOptionsPart::SoundDevices:
            s.input = v.input;
            s.output = v.output;
            s.ring = v.ring;
            s.inputSpeakerphone = v.inputSpeakerphone;
            s.outputSpeakerphone = v.outputSpeakerphone;
            s.pcSpeaker = v.pcSpeaker;
            s.autoVolumeControl = v.autoVolumeControl;
            break;
        case EOptionsPart::Hotkeys:
            s.hotKeysEnabled = v.hotKeysEnabled != 0;
            // The braces take enabled, modifiers, then key, while Gather fills key before
            // modifiers; keep this order when editing. Storing does not register anything,
            // RegisterHotKeys is a call of its own.
            for (int i = 0; i < 5; ++i)
                s.hotKeys[i] =
                    THotKey{v.hotKeys[i].enabled != 0, v.hotKeys[i].modifiers, v.hotKeys[i].virtualKey};
            break;
        case EOptionsPart::Connection:
            s.speed = v.speed;
            s.usePortSetting = v.usePortSetting;
            s.useOwnerPort = v.useOwnerPort;
            // The proxy login belongs to the kernel's per-user settings, so SaveUserSettings is
            // the call that saves it, while the speed and port fields above sit in m_settings.
            user.SetProxyAuthentication(v.proxyAuthentication != 0);
            user.SetProxyUsername(v.proxyUsername);
            user.SetProxyPassword(v.proxyPassword);
            break;
        case EOptionsPart::Advanced:
            s.startupOnWindows = v.startupOnWindows;
            s.otherAssociate = v.otherAssociate;
            s.autoPhonebook = v.autoPhonebook;
            break;
        case EOptionsPart::CallSettings:
            // Only exactly 1 turns this on; unlike the nonzero tests above, a 2 would store as
            // off.
            s.allowMultiCalls = v.allowMultiCalls == 1;
            break;
        }
    }
    void SetKeepChatHistory(bool keep) override { m_window.m_settings.keepChatHistory = keep; }
    void LeaveTopMostBand() override
    {
        // The zeros are ignored because of the no-move and no-size flags; only the z-order
        // changes, and the no-activate flag keeps the focus where it is.
        m_window.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0,
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    void RegisterHotKeys() override { m_window.RegisterHotKeys(); }
    void SetConnectionKind(int kind) override
    {
        // With no hook set the change is silently skipped; SetUdpPort and ChangeAudioDevices below
        // behave the same way.
        if (m_window.m_commandHooks.setConnectionSpeed)
            m_window.m_commandHooks.setConnectionSpeed(kind);
    }
    void SetUdpPort(int port) override
    {
        if (m_window.m_commandHooks.setUdpPort)
            m_window.m_commandHooks.setUdpPort(port);
    }
    void Logoff(int reason, const char* text) override
    {
        if (m_window.m_logoff)
            m_window.m_logoff(reason, text);
    }
    void LogonAgain() override
    {
        // The password is deciphered only for this call. The wipe below stands outside the test of
        // m_logon, so it also runs when there is nothing to log on with.
        CString password;
        m_window.m_password.DecipherTo(password);
        if (m_window.m_logon)
            m_window.m_logon(m_window.m_settings.userName, password);
        // SecureZeroMemory is not optimized away, as a plain memset on a buffer that is not read
        // again could be. ReleaseBuffer(0) then leaves an empty string.
        SecureZeroMemory(password.GetBuffer(), password.GetLength());
        password.ReleaseBuffer(0);
    }
    void SetAutoPhonebook(bool on) override { CKernel::SetAutoPhonebook(on); }
    void ShowMostUsedList(bool show, int maxItems) override
    {
        CUserSettings& user = CKernel::GetInstance().GetUserSettings();
        // Both setters must come before ApplySettings. Its timer runs ShowEntries, which reads
        // these settings again and compares them with the list. Raising the count from 10 to 20
        // gives the list 20 at once; were the settings still at 10, the timer would find a
        // difference and put 10 back.
        user.SetShowMostUsedContactList(show);
        user.SetMaxMostUsedContactListItems(maxItems);
        most_used::ApplySettings(m_window, show, maxItems);
    }
    bool IsSpeakerphoneOn() override { return m_window.m_bSpeakerphone; }
    void NotifyApiAudioDevices(const char* input, const char* output, bool speakerphone) override
    {
        m_window.m_apiArea->NotifyAudioDevice(input, output, speakerphone);
    }
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        if (m_window.m_commandHooks.changeAudioDevices)
            m_window.m_commandHooks.changeAudioDevices(input, output);
    }
    void RefreshCaption() override
    {
        // logged off, the caption keeps saying so
        if (m_window.LoggedOn())
            m_window.UpdateTitle();
        else
            m_window.SetWindowText(GetProductName() + " - " + LoadTranslatedText(IDS_NOT_LOGGED_ON));
    }
    void UpdateProfile(const CContactRecord& record) override
    {
        // The window's copy is replaced even when logged off; the kernel is told only while
        // started and logged on.
        m_window.m_ownProfile = record;
        CKernel& kernel = CKernel::GetInstance();
        if (kernel.IsStarted() && kernel.IsLoggedOn())
            kernel.UpdateProfile(m_window.m_ownProfile);
    }
    void SaveUserSettings() override
    {
        CKernel& kernel = CKernel::GetInstance();
        // A started kernel is enough here, no log-on is needed, unlike UpdateProfile.
        if (kernel.IsStarted())
            kernel.GetUserSettings().Save();
    }
    void SaveSettings() override { m_window.SaveSettings(); }

private:
    CTalvaneDlg& m_window;
};

void CTalvaneDlg::ShowOptions(int page)
{
    CMainOptionsLink link(*this);
    TOptionsValues values = link.Gather();
    IOptionsSystem& system =
        m_commandHooks.optionsSystem ? *m_commandHooks.optionsSystem : SystemOptionsPlaces();
    // The hook stands in for the dialog and edits values in place, so the copy has to be taken
    // before it runs. ApplyOptions then gets both the old and the new state; a false return
    // applies nothing.
    if (m_commandHooks.runOptions) {
        const TOptionsValues before = values;
        if (m_commandHooks.runOptions(values, page))
            ApplyOptions(before, values, link, system);
        return;
    }
    // The link goes in twice, first as host and then as owner. It and values live on this stack
    // frame, so neither may be used after this function returns.
    RunOptionsDialog(this, link, link, system, values, page);
}
