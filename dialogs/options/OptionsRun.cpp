/*
 * Carries one set of option values through a run of the modal dialog. CopyIn fills the page
 * members, DoModal lets the user edit them, and after IDOK CopyOut reads them back and
 * ApplyOptions receives the old and the new values together. An ordinary setting needs a line in
 * both copy functions: without the first the page would not show the stored value, without the
 * second the edit would be lost.
 */
#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsSheet.h"

namespace {

// Has to run before DoModal, because the pages load their controls from these members while their
// windows are created.
void CopyIn(const TOptionsValues& v, COptionsSheetV2& sheet, IOptionsSystem& system)
{
    sheet.m_general.m_awayMinutes = v.awayMinutes;
    sheet.m_general.m_notAvailableMinutes = v.notAvailableMinutes;
    sheet.m_privacy.m_allowCalls = v.allowCalls;
    sheet.m_privacy.m_allowChats = v.allowChats;
    sheet.m_privacy.m_keepChatHistory = v.keepChatHistory;
    COptionsPageNotfications& n = sheet.m_notifications;
    n.m_comesOnline = v.comesOnline;
    n.m_callMe = v.callMe;
    n.m_authorizesMe = v.authorizesMe;
    n.m_showOnIncomingCall = v.showOnIncomingCall;
    n.m_showOnOutgoingCall = v.showOnOutgoingCall;
    n.m_showOnError = v.showOnError;
    n.m_hideOnConnection = v.hideOnConnection;
    n.m_onTopWhenConnected = v.onTopWhenConnected;
    COptionsPageSoundDevices& s = sheet.m_soundDevices;
    s.m_input = v.input;
    s.m_output = v.output;
    s.m_ring = v.ring;
    s.m_inputSpeakerphone = v.inputSpeakerphone;
    s.m_outputSpeakerphone = v.outputSpeakerphone;
    s.m_pcSpeaker = v.pcSpeaker;
    s.m_autoVolumeControl = v.autoVolumeControl;
    COptionsPageHotKeys& h = sheet.m_hotKeys;
    h.m_enabled = v.hotKeysEnabled;
    // The values hold five hot keys, so kCount must not be larger. The modifiers cross over
    // unconverted, in the system form.
    for (int i = 0; i < COptionsPageHotKeys::kCount; ++i) {
        h.m_flags[i] = v.hotKeys[i].enabled;
        h.m_keys[i] = v.hotKeys[i].virtualKey;
        h.m_modifiers[i] = v.hotKeys[i].modifiers;
    }
    COptionsPageConnection& c = sheet.m_connection;
    c.m_speed = v.speed;
    c.m_usePort = v.usePortSetting;
    c.m_port = v.useOwnerPort;
    c.m_proxyAuthentication = v.proxyAuthentication;
    c.m_proxyUsername = v.proxyUsername;
    c.m_proxyPassword = v.proxyPassword;
    COptionsPageAdvanced& a = sheet.m_advanced;
    a.m_startupOnWindows = v.startupOnWindows;
    // the box shows the registration as it stands, not the stored wish
    a.m_otherAssociate = system.IsCalltoRegistered() ? 1 : 0;
    a.m_autoPhonebook = v.autoPhonebook;
    a.m_showMostUsedList = v.showMostUsedList;
    a.m_maxMostUsedItems = v.maxMostUsedItems;
    sheet.m_callSettings.m_callWaiting = v.allowMultiCalls;
}

// Meant for the time after OK, when the sheet has had its pages read their controls and apply.
// Only then have the sound device names lost their "not available" marker, for instance.
void CopyOut(COptionsSheetV2& sheet, TOptionsValues& v)
{
    v.awayMinutes = sheet.m_general.m_awayMinutes;
    v.notAvailableMinutes = sheet.m_general.m_notAvailableMinutes;
    v.allowCalls = sheet.m_privacy.m_allowCalls;
    v.allowChats = sheet.m_privacy.m_allowChats;
    v.keepChatHistory = sheet.m_privacy.m_keepChatHistory;
    const COptionsPageNotfications& n = sheet.m_notifications;
    v.comesOnline = n.m_comesOnline;
    v.callMe = n.m_callMe;
    v.authorizesMe = n.m_authorizesMe;
    v.showOnIncomingCall = n.m_showOnIncomingCall;
    v.showOnOutgoingCall = n.m_showOnOutgoingCall;
    v.showOnError = n.m_showOnError;
    v.hideOnConnection = n.m_hideOnConnection;
    v.onTopWhenConnected = n.m_onTopWhenConnected;
    const COptionsPageSoundDevices& s = sheet.m_soundDevices;
    v.input = s.m_input;
    v.output = s.m_output;
    v.ring = s.m_ring;
    v.inputSpeakerphone = s.m_inputSpeakerphone;
    v.outputSpeakerphone = s.m_outputSpeakerphone;
    v.pcSpeaker = s.m_pcSpeaker;
    v.autoVolumeControl = s.m_autoVolumeControl;
    const COptionsPageHotKeys& h = sheet.m_hotKeys;
    v.hotKeysEnabled = h.m_enabled;
    for (int i = 0; i < COptionsPageHotKeys::kCount; ++i)
        v.hotKeys[i] = {h.m_flags[i], h.m_keys[i], h.m_modifiers[i]};
    const COptionsPageConnection& c = sheet.m_connection;
    v.speed = c.m_speed;
    v.usePortSetting = c.m_usePort;
    v.useOwnerPort = c.m_port;
    v.proxyAuthentication = c.m_proxyAuthentication;
    v.proxyUsername = c.m_proxyUsername;
    v.proxyPassword = c.m_proxyPassword;
    const COptionsPageAdvanced& a = sheet.m_advanced;
    v.startupOnWindows = a.m_startupOnWindows;
    // This is the box's state, which began as the real registration. With a stored 1 and no
    // registration, an untouched box brings back 0, so the old and new values can differ without a
    // click.
    v.otherAssociate = a.m_otherAssociate;
    v.autoPhonebook = a.m_autoPhonebook;
    v.showMostUsedList = a.m_showMostUsedList;
    v.maxMostUsedItems = a.m_maxMostUsedItems;
    v.allowMultiCalls = sheet.m_callSettings.m_callWaiting;
    // The records and their flag only travel outwards; CopyIn has no counterpart for them.
    v.editedRecord = sheet.m_callSettings.m_editedRecord;
    v.recordAtApply = sheet.m_callSettings.m_recordAtApply;
    v.recordTaken = sheet.m_callSettings.m_applied;
}

} // namespace

// The page number is handed on as it is: -1 opens the page used last, another number that is no
// row opens the first. The result is DoModal's own.
INT_PTR RunOptionsDialog(CWnd* parent, IOptionsHost& host, IOptionsOwner& owner, IOptionsSystem& system,
                         TOptionsValues& values, int page)
{
    COptionsSheetV2 sheet(parent, host);
    sheet.m_pageToOpen = page;
    CopyIn(values, sheet, system);
    const INT_PTR result = sheet.DoModal();
    // Any result but IDOK leaves the caller's values untouched and applies nothing.
    if (result != IDOK)
        return result;
    // The copy must be taken before CopyOut overwrites the values; otherwise ApplyOptions would
    // compare the new values with themselves and find no change.
    const TOptionsValues before = values;
    CopyOut(sheet, values);
    ApplyOptions(before, values, owner, system);
    return result;
}
