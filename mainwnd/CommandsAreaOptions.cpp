// The options command: the window's settings (and the kernel's per-user
// ones) into the options dialog, and after OK back and applied.
#include "mainwnd/CommandsArea.h"

#include "api/VoipApi.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/SystemHelpers.h"
#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsHost.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactRecord.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/ProgramLink.h"
#include "skin/SkinDialog.h"

// Connects the options dialog with the main window. ShowOptions gathers the current settings into
// one set of values and passes it with this object, which serves the dialog both as host, for
// texts, profile access and account data, and as owner, for storing and applying changes. The
// values come from two places, the window's settings and the kernel's per-user settings, and go
// back part by part. Storing only changes the settings in memory; saving them and passing them on
// to hot keys, calls or the connection are separate calls. The object holds references into the
// commands area and must not outlive it.
class CMainOptionsLink : public IOptionsHost, public IOptionsOwner
{
public:
    explicit CMainOptionsLink(CCommandsArea& area) : m_area(area), m_site(area.m_site), m_links(area.m_links)
    {
    }

    // Takes a copy, so editing the values changes no setting until they are stored. A field added
    // here also needs its way back, in StoreOptions or in one of the setters below.
    TOptionsValues Gather()
    {
        const CMainSettings& s = m_site.Settings();
        TOptionsValues v;
        v.awayMinutes = s.awayMinutes;
        v.notAvailableMinutes = s.notAvailableMinutes;
        v.allowCalls = s.allowCalls;
        v.allowChats = s.allowChats;
        // The values hold numbers where some settings are bools, so those become exactly 1 or 0
        // here. StoreOptions turns them back.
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
        for (int i = 0; i < 5; ++i) {
            v.hotKeys[i].enabled = s.hotKeys[i].enabled ? 1 : 0;
            v.hotKeys[i].virtualKey = uint16_t(s.hotKeys[i].virtualKey);
            v.hotKeys[i].modifiers = uint16_t(s.hotKeys[i].modifiers);
        }
        v.speed = s.speed;
        v.usePortSetting = s.usePortSetting;
        v.useOwnerPort = s.useOwnerPort;
        // The proxy log-on and the most-used list are kept by the kernel for the user, not in the
        // window's settings, so they are read from there.
        CUserSettings& user = m_area.m_kernel.UserSettings();
        v.proxyAuthentication = user.GetProxyAuthentication() ? 1 : 0;
        v.proxyUsername = user.GetProxyUsername();
        v.proxyPassword = user.GetProxyPassword();
        v.startupOnWindows = s.startupOnWindows;
        v.otherAssociate = s.otherAssociate;
        v.autoPhonebook = s.autoPhonebook;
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
        // The folder depends on the user name in the settings, so it changes with the account. The
        // result tells whether the path could be prepared.
        return PrepareUserDataDirectory(m_site.Settings().userName, "", path);
    }
    int GetProfileInt(const char* section, const char* name, int defaultValue) override
    {
        return m_site.Profile().GetInt(section, name, defaultValue);
    }
    void WriteProfileInt(const char* section, const char* name, int value) override
    {
        m_site.Profile().WriteInt(section, name, value);
    }
    CString GetProfileText(const char* section, const char* name, const char* defaultText) override
    {
        return m_site.Profile().GetText(section, name, defaultText);
    }
    void WriteProfileText(const char* section, const char* name, const char* text) override
    {
        m_site.Profile().WriteText(section, name, text);
    }
    bool IsLoggedOn() override { return m_site.ShowsLoggedOn(); }
    void RegisterListener(bool add, HWND window, UINT message) override
    {
        m_area.m_kernel.RegisterListener(add, window, message);
    }
    TServerAddress GetServerAddress() override
    {
        TServerAddress address;
        int32_t transport = -1, natType = 0;
        // Without network information the address goes back without transport, NAT type and proxy,
        // which are filled in only after this succeeds. The public address is written straight
        // into the result by the call itself.
        if (!m_area.m_kernel.NetworkInfo(transport, address.publicAddress, natType))
            return address;
        address.transport = transport;
        address.natType = natType;
        address.viaProxy = GetProgramProxyAddress(address.proxyAddress);
        return address;
    }
    CString CurrentUserName() override { return m_site.Settings().userName; }
    void OnPersonalProfile() override { m_links.editProfile(); }
    const CContactRecord& OwnRecord() override { return m_links.ownProfile(); }
    void RefreshDirectCallBanner(bool loggedOn) override { m_links.refreshDirectCallBanner(loggedOn); }

    // --- IOptionsOwner
    void StoreOptions(EOptionsPart part, const TOptionsValues& v) override
    {
        // Writes just the fields of the given part and leaves the others as they are, so parts can
        // be stored one at a time. There is no saving here: SaveSettings and SaveUserSettings do
        // that for the two places.
        CMainSettings& s = m_site.Settings();
        CUserSettings& user = m_area.m_kernel.UserSettings();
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
            // THotKey takes the modifiers before the key, while the THotKeyValue built in
            // RegisterHotKeys takes the key first. All are plain numbers, so a mix-up would
            // compile: key 0x74 with modifiers 2 has to become {true, 2, 0x74}.
            for (int i = 0; i < 5; ++i)
                s.hotKeys[i] =
                    THotKey{v.hotKeys[i].enabled != 0, v.hotKeys[i].modifiers, v.hotKeys[i].virtualKey};
            break;
        case EOptionsPart::Connection:
            s.speed = v.speed;
            s.usePortSetting = v.usePortSetting;
            s.useOwnerPort = v.useOwnerPort;
            // These three go to the kernel's user settings, so SaveSettings alone does not cover
            // them.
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
            // Only 1 allows several calls; any other number turns them off, unlike the tests
            // against 0 in the parts above.
            s.allowMultiCalls = v.allowMultiCalls == 1;
            break;
        }
    }
    // Kept apart from StoreOptions, which has no case that writes this setting.
    void SetKeepChatHistory(bool keep) override { m_site.Settings().keepChatHistory = keep; }
    void LeaveTopMostBand() override
    {
        // Only the window's place in the stacking order changes. The flags make the call ignore
        // the four zeros and keep the window from being activated or its owner from being moved.
        m_site.Window().SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    // Reads the keys from the settings, not from the dialog's values, so the hot key part has to
    // be stored before this is called.
    void RegisterHotKeys() override { m_area.RegisterHotKeys(); }
    void SetConnectionKind(int kind) override
    {
        // This hook and the ones for the port and the audio devices may be unset; the change then
        // stays in the settings without reaching a running connection or call.
        if (m_area.m_hooks.setConnectionSpeed)
            m_area.m_hooks.setConnectionSpeed(kind);
    }
    void SetUdpPort(int port) override
    {
        if (m_area.m_hooks.setUdpPort)
            m_area.m_hooks.setUdpPort(port);
    }
    void Logoff(int reason, const char* text) override
    {
        if (m_links.logoff)
            m_links.logoff(reason, text);
    }
    void LogonAgain() override
    {
        if (m_links.logonAgain)
            m_links.logonAgain();
    }
    void SetAutoPhonebook(bool on) override { m_area.m_kernel.SetAutoPhonebook(on); }
    void ShowMostUsedList(bool show, int maxItems) override
    {
        // Stores both values first, in the place where Gather reads them for the next dialog, and
        // then lets the window show the list accordingly.
        CUserSettings& user = m_area.m_kernel.UserSettings();
        user.SetShowMostUsedContactList(show);
        user.SetMaxMostUsedContactListItems(maxItems);
        if (m_links.applyMostUsed)
            m_links.applyMostUsed(show, maxItems);
    }
    bool IsSpeakerphoneOn() override { return m_area.m_speakerphone; }
    void NotifyApiAudioDevices(const char* input, const char* output, bool speakerphone) override
    {
        if (m_links.notifyApiAudioDevice)
            m_links.notifyApiAudioDevice(input, output, speakerphone);
    }
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        if (m_area.m_hooks.changeAudioDevices)
            m_area.m_hooks.changeAudioDevices(input, output);
    }
    void RefreshCaption() override
    {
        // logged off, the caption keeps saying so
        if (m_site.ShowsLoggedOn()) {
            if (m_links.updateTitle)
                m_links.updateTitle();
        } else {
            // With no account to name, the caption is put together here from the product name, a
            // dash and the translated text for not being logged on.
            m_site.Window().SetWindowText(GetProductName() + " - " + LoadTranslatedText(IDS_NOT_LOGGED_ON));
        }
    }
    void UpdateProfile(const CContactRecord& record) override
    {
        // The link returns a reference, so the assignment changes the window's own record. The
        // kernel is then given that same record, and the two agree.
        CContactRecord& own = m_links.ownProfile();
        own = record;
        m_area.m_kernel.UpdateProfile(own);
    }
    void SaveUserSettings() override { m_area.m_kernel.SaveUserSettings(); }
    void SaveSettings() override { m_site.SaveSettings(); }

private:
    CCommandsArea& m_area;
    IMainSite& m_site;
    CCommandsArea::TLinks& m_links;
};

void CCommandsArea::ShowOptions(int page)
{
    // Lives on the stack for the length of this call, which is enough because the dialog or the
    // hook is finished before the method returns.
    CMainOptionsLink link(*this);
    TOptionsValues values = link.Gather();
    IOptionsSystem& system = m_hooks.optionsSystem ? *m_hooks.optionsSystem : SystemOptionsPlaces();
    // A set hook takes the place of the dialog and edits the values directly. The copy made
    // beforehand lets ApplyOptions compare old with new; if the hook returns false, nothing is
    // applied.
    if (m_hooks.runOptions) {
        const TOptionsValues before = values;
        if (m_hooks.runOptions(values, page))
            ApplyOptions(before, values, link, system);
        return;
    }
    // The link is passed twice, once in each of its roles, as host and as owner.
    RunOptionsDialog(&m_site.Window(), link, link, system, values, page);
}
