// Calls and SMS handed over by other starts of the program, and the sound
// devices coming and going.
#include "mainwnd/TalvaneDlg.h"

#include "app/AppMessages.h"
#include "app/CommandLine.h"
#include "kernel/Kernel.h"
#include "mainwnd/HandOver.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"

namespace {

// Directly in the application key, not in a section of it.
constexpr const char* kHandOverKey = "";

// The command line is handed over once per process, at its first log-on.
bool g_commandLineHandedOver = false;

} // namespace

void CTalvaneDlg::OnRegisteredCallto()
{
    SetInfoComboText(m_profile.GetText(kHandOverKey, "TempNumber", ""));
    SetInfoComboText(StripLinkPrefix(GetInfoComboText(), "callto"));
    const CString number = GetInfoComboText();
    if (!number.IsEmpty()) {
        BringToFront();
        if (m_commandHooks.startCall)
            m_commandHooks.startCall(TCallRequest::Typed(number));
        // emptied whether the call could start or not
        m_profile.WriteText(kHandOverKey, "TempNumber", "");
    }
    const CString smsNumber = m_profile.GetText(kHandOverKey, "TempSmsNumber", "");
    const CString smsText = m_profile.GetText(kHandOverKey, "TempSmsMessage", "");
    if (!smsNumber.IsEmpty() && !smsText.IsEmpty() && m_commandHooks.sendSms) {
        BringToFront();
        m_commandHooks.sendSms(smsNumber, smsText);
        m_profile.WriteText(kHandOverKey, "TempSmsNumber", "");
        m_profile.WriteText(kHandOverKey, "TempSmsMessage", "");
    }
}

void CTalvaneDlg::OnRegisteredVoipto()
{
    // only the price is looked up; the number stays for the next message
    SetInfoComboText(m_profile.GetText(kHandOverKey, "TempNumberV2", ""));
    SetInfoComboText(StripLinkPrefix(GetInfoComboText(), "voipto"));
    if (m_commandHooks.requestChargeInfo)
        m_commandHooks.requestChargeInfo();
}

void CTalvaneDlg::HandOverCommandLine()
{
    if (g_commandLineHandedOver)
        return;
    g_commandLineHandedOver = true;
    auto value = [this](const char* name, CString& text) {
        return m_commandHooks.commandLineValue ? m_commandHooks.commandLineValue(name, text)
                                               : GetCommandLineOptionValue(name, text);
    };
    CString number, text;
    if (value("callto", number) || value("call", number)) {
        m_profile.WriteText(kHandOverKey, "TempNumber", TrimSlashes(number));
    } else if ((value("sms", number) || value("smsnumber", number)) && value("smstext", text)) {
        m_profile.WriteText(kHandOverKey, "TempSmsNumber", TrimSlashes(number));
        m_profile.WriteText(kHandOverKey, "TempSmsMessage", text);
    } else {
        return;
    }
    // every running instance's window hears it, this one included
    if (const UINT protocol = GetApplicationMessages().protocol)
        ::SendNotifyMessageA(HWND_BROADCAST, protocol, 0, 0);
}

void CTalvaneDlg::OnAudioDevicesChanged()
{
    CStringArray inputs, outputs;
    if (m_commandHooks.listDevices)
        m_commandHooks.listDevices(inputs, outputs);
    else
        ListSoundDevices(inputs, outputs);
    bool changed = false;
    changed |= RematchDeviceName(m_settings.input, inputs);
    changed |= RematchDeviceName(m_settings.inputSpeakerphone, inputs);
    changed |= RematchDeviceName(m_settings.output, outputs);
    changed |= RematchDeviceName(m_settings.outputSpeakerphone, outputs);
    // the ring device keeps its name: only its player closes
    if (changed)
        SaveSettings();
    // the volume slider follows the output in use
    m_messages->Volume().ChangeMixer(m_bSpeakerphone ? m_settings.outputSpeakerphone : m_settings.output);
    // calls in progress move to the pair in use, the programs told first
    const int calls = m_commandHooks.connectedCalls ? m_commandHooks.connectedCalls() : 0;
    if (calls > 0)
        m_apiArea->ReportAudioDevices();
    if (calls > 0 && m_commandHooks.changeAudioDevices)
        m_commandHooks.changeAudioDevices(m_bSpeakerphone ? m_settings.inputSpeakerphone : m_settings.input,
                                          m_bSpeakerphone ? m_settings.outputSpeakerphone
                                                          : m_settings.output);
}
