// Calls and SMS handed over by other starts of the program, and the sound
// devices coming and going.
#include "mainwnd/CommandsArea.h"

#include "app/AppMessages.h"
#include "app/CommandLine.h"
#include "audio/OutputMixer.h"
#include "mainwnd/HandOver.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"

namespace {

// Directly in the application key, not in a section of it.
constexpr const char* kHandOverKey = "";

// The command line is handed over once per process, at its first log-on.
bool g_commandLineHandedOver = false;

} // namespace

void CCommandsArea::OnRegisteredCallto()
{
    SetInfoComboText(m_site.Profile().GetText(kHandOverKey, "TempNumber", ""));
    SetInfoComboText(StripLinkPrefix(GetInfoComboText(), "callto"));
    const CString number = GetInfoComboText();
    if (!number.IsEmpty()) {
        m_site.BringToFront();
        if (m_hooks.startCall)
            m_hooks.startCall(TCallRequest::Typed(number));
        // emptied whether the call could start or not
        m_site.Profile().WriteText(kHandOverKey, "TempNumber", "");
    }
    const CString smsNumber = m_site.Profile().GetText(kHandOverKey, "TempSmsNumber", "");
    const CString smsText = m_site.Profile().GetText(kHandOverKey, "TempSmsMessage", "");
    if (!smsNumber.IsEmpty() && !smsText.IsEmpty() && m_hooks.sendSms) {
        m_site.BringToFront();
        m_hooks.sendSms(smsNumber, smsText);
        m_site.Profile().WriteText(kHandOverKey, "TempSmsNumber", "");
        m_site.Profile().WriteText(kHandOverKey, "TempSmsMessage", "");
    }
}

void CCommandsArea::OnRegisteredVoipto()
{
    // only the price is looked up; the number stays for the next message
    SetInfoComboText(m_site.Profile().GetText(kHandOverKey, "TempNumberV2", ""));
    SetInfoComboText(StripLinkPrefix(GetInfoComboText(), "voipto"));
    if (m_hooks.requestChargeInfo)
        m_hooks.requestChargeInfo();
}

void CCommandsArea::HandOverCommandLine()
{
    if (g_commandLineHandedOver)
        return;
    g_commandLineHandedOver = true;
    auto value = [this](const char* name, CString& text) {
        return m_hooks.commandLineValue ? m_hooks.commandLineValue(name, text)
                                        : GetCommandLineOptionValue(name, text);
    };
    CString number, text;
    if (value("callto", number) || value("call", number)) {
        m_site.Profile().WriteText(kHandOverKey, "TempNumber", TrimSlashes(number));
    } else if ((value("sms", number) || value("smsnumber", number)) && value("smstext", text)) {
        m_site.Profile().WriteText(kHandOverKey, "TempSmsNumber", TrimSlashes(number));
        m_site.Profile().WriteText(kHandOverKey, "TempSmsMessage", text);
    } else {
        return;
    }
    // every running instance's window hears it, this one included
    if (const UINT protocol = GetApplicationMessages().protocol)
        ::SendNotifyMessageA(HWND_BROADCAST, protocol, 0, 0);
}

void CCommandsArea::OnAudioDevicesChanged()
{
    // the device texts below would only tell the programs of the change itself
    if (m_links.muteApiOutput)
        m_links.muteApiOutput();
    // a renumbered output device keeps its users and its mixer
    EnumerateWaveOutDevices();
    CStringArray inputs, outputs;
    ListDevices(inputs, outputs);
    CMainSettings& settings = m_site.Settings();
    bool changed = false;
    changed |= RematchDeviceName(settings.input, inputs);
    changed |= RematchDeviceName(settings.inputSpeakerphone, inputs);
    // the tones' players close before their device's name moves on
    for (CString* output : {&settings.output, &settings.outputSpeakerphone}) {
        if (!DeviceListed(*output, outputs) && m_links.closeTonePlayers)
            m_links.closeTonePlayers();
        changed |= RematchDeviceName(*output, outputs);
    }
    // the ring device keeps its name: only its player closes
    if (!DeviceListed(settings.ring, outputs) && m_links.closeRingPlayer)
        m_links.closeRingPlayer();
    if (changed)
        m_site.SaveSettings();
    if (m_links.restartRingBack)
        m_links.restartRingBack();
    // the volume slider follows the output in use
    const CString& input = m_speakerphone ? settings.inputSpeakerphone : settings.input;
    const CString& output = m_speakerphone ? settings.outputSpeakerphone : settings.output;
    if (m_links.changeMixer)
        m_links.changeMixer(output);
    // calls in progress move to the pair in use, the programs told first: a
    // call still ringing or being set up, too, so that it talks on the pair
    const bool calls = m_links.activeCallCount && m_links.activeCallCount() > 0;
    if (calls && m_links.reportApiAudioDevices)
        m_links.reportApiAudioDevices();
    if (calls && m_hooks.changeAudioDevices)
        m_hooks.changeAudioDevices(input, output);
}
