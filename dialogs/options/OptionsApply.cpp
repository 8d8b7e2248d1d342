/*
 * Carries accepted option values into the running program, one group at a time: each group is
 * stored through the owner, then its effects are triggered. All stores read one working copy,
 * which is corrected along the way when a port setting did not really change or a protocol
 * registration turned out differently. Comparing with the values from before the dialog keeps
 * costly steps, such as logging on again, for real changes. The order matters, because some owner
 * calls work from settings stored just before.
 */
#include "dialogs/options/OptionsApply.h"

#include "app/Registration.h"
#include "dialogs/options/OptionsRules.h"

using namespace options_rules;

namespace {

class CSystemPlaces : public IOptionsSystem
{
public:
    bool IsCalltoRegistered() override { return IsCalltoProtocolRegistered(); }
    bool RegisterCallto(bool on) override { return RegisterCalltoProtocol(on); }
    // The leading :: is needed: inside the class the plain name finds this member, which would
    // call itself.
    void SetAutostart(bool on) override { ::SetAutostart(on); }
};

constexpr char kPortChangedText[] = "Port settings changed in the options screen";
constexpr int kPortChangedReason = 2;

} // namespace

IOptionsSystem& SystemOptionsPlaces()
{
    // One stateless object serves all callers and lives until the program ends; callers get a
    // reference and do not own it.
    static CSystemPlaces places;
    return places;
}

// Unregistering comes first because Windows keeps an old combination alongside a new one under the
// same window and id. It also lets the function run again after every change. The modifiers go to
// Windows as they are, so they must be in system form.
void RegisterOptionHotKeys(HWND window, bool enabled, const THotKeyValue (&hotKeys)[5])
{
    for (int i = 0; i < 5; ++i) {
        const THotKeyValue& key = hotKeys[i];
        // a combination another program holds is not reported: it just never fires
        ::UnregisterHotKey(window, i);
        if (enabled && key.enabled && key.virtualKey != 0)
            ::RegisterHotKey(window, i, key.modifiers, key.virtualKey);
    }
}

void ApplyOptions(const TOptionsValues& before, const TOptionsValues& after, IOptionsOwner& owner,
                  IOptionsSystem& system)
{
    TOptionsValues stored = after;

    owner.StoreOptions(EOptionsPart::General, stored);

    owner.StoreOptions(EOptionsPart::Privacy, stored);
    owner.SetKeepChatHistory(stored.keepChatHistory != 0);

    owner.StoreOptions(EOptionsPart::Notifications, stored);
    if (!stored.onTopWhenConnected)
        owner.LeaveTopMostBand();

    owner.StoreOptions(EOptionsPart::SoundDevices, stored);

    // Stored before the next call, which registers from the stored settings and would otherwise
    // use the old combinations.
    owner.StoreOptions(EOptionsPart::Hotkeys, stored);
    owner.RegisterHotKeys();

    const bool portChanged = PortSettingChanged(before.usePortSetting != 0, before.useOwnerPort,
                                                stored.usePortSetting != 0, stored.useOwnerPort);
    if (!portChanged) {
        // an unchanged setting keeps what was stored, a port typed while "Use port" is off too
        stored.usePortSetting = before.usePortSetting;
        // With the port switched off and 3830 stored, a typed 5000 is dropped and 3830 is stored
        // again.
        stored.useOwnerPort = before.useOwnerPort;
    }
    owner.StoreOptions(EOptionsPart::Connection, stored);
    owner.SetConnectionKind(stored.speed);
    if (portChanged) {
        // The port is set before the log-off and the new log-on, so the new session starts with it
        // in place.
        owner.SetUdpPort(UdpPortFor(stored.usePortSetting != 0, stored.useOwnerPort));
        owner.Logoff(kPortChangedReason, kPortChangedText);
        owner.LogonAgain();
    }

    const ECalltoStep step = CalltoStep(stored.otherAssociate != 0, system.IsCalltoRegistered());
    bool stepSucceeded = true;
    if (step == ECalltoStep::Register)
        stepSucceeded = system.RegisterCallto(true);
    else if (step == ECalltoStep::Unregister)
        stepSucceeded = system.RegisterCallto(false);
    // The stored setting follows the outcome of the step, so this must precede the Advanced store.
    // When no step was needed, stepSucceeded is still true.
    stored.otherAssociate = CalltoSettingAfter(step, stepSucceeded) ? 1 : 0;
    // Compared as on or off, so 1 against another nonzero value is no change.
    const bool startupChanged = (stored.startupOnWindows != 0) != (before.startupOnWindows != 0);
    const bool phonebookChanged = (stored.autoPhonebook != 0) != (before.autoPhonebook != 0);
    owner.StoreOptions(EOptionsPart::Advanced, stored);
    if (startupChanged)
        system.SetAutostart(stored.startupOnWindows != 0);
    if (phonebookChanged)
        owner.SetAutoPhonebook(stored.autoPhonebook != 0);
    owner.ShowMostUsedList(stored.showMostUsedList != 0, stored.maxMostUsedItems);

    owner.StoreOptions(EOptionsPart::CallSettings, stored);
    CContactRecord edited = stored.editedRecord;
    edited.m_forwardActive[0] = true;
    // Without a taken and changed record this falls back to the owner's current one, which leaves
    // nothing to send below.
    const CContactRecord toSend =
        stored.recordTaken && edited.Differs(stored.recordAtApply) ? edited : owner.OwnRecord();

    const bool speakerphone = owner.IsSpeakerphoneOn();
    // The references point into stored, and both devices come from the same set, chosen by the
    // speakerphone state read once above.
    const CString& input = speakerphone ? stored.inputSpeakerphone : stored.input;
    const CString& output = speakerphone ? stored.outputSpeakerphone : stored.output;
    owner.NotifyApiAudioDevices(input, output, speakerphone);
    owner.ChangeAudioDevices(input, output);
    owner.RefreshCaption();
    if (toSend.Differs(owner.OwnRecord()))
        owner.UpdateProfile(toSend);
    // The saves come last so that they cover everything stored above.
    owner.SaveUserSettings();
    owner.SaveSettings();
}
