// The Help menu's tool dialogs: the bandwidth test and the audio wizard.
#include "mainwnd/TalvaneDlg.h"

#include <mmsystem.h>

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/account/AudioWizardTest.h"
#include "framework/Sync.h"
#include "kernel/Kernel.h"
#include "mainwnd/AccountLinks.h"
#include "net/QuvAsyncSocket.h"
#include "nettest/BandwidthTestDlg.h"
#include "nettest/NetTestRes.h"

#include <string>
#include <vector>

namespace {

// The bandwidth test's connections report through the test itself.
void IgnoreTcpEvents(void*, CQuvAsyncSocket*, int, int, CQuvAsyncSocket::THandle, const void*, int,
                     const void*, int, const void*, int, int)
{
}

// Copies the MFC array into the standard list the wizard's device callback returns; an empty array
// gives an empty list.
std::vector<std::string> ToNames(const CStringArray& names)
{
    std::vector<std::string> list;
    for (int i = 0; i < names.GetSize(); ++i)
        list.emplace_back(names[i].GetString());
    return list;
}

} // namespace

// A device whose capabilities can't be read is left out, so a position in either list need not be
// the device's system number. szPname holds 32 characters with its terminator, so a longer device
// name arrives cut off.
void CTalvaneDlg::ListSoundDevices(CStringArray& inputs, CStringArray& outputs)
{
    for (UINT i = 0, n = waveInGetNumDevs(); i < n; ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            inputs.Add(caps.szPname);
    }
    for (UINT i = 0, n = waveOutGetNumDevs(); i < n; ++i) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            outputs.Add(caps.szPname);
    }
}

void CTalvaneDlg::OnBandwidthTest()
{
    // the test's own TCP engine, for as long as the dialog is open
    CQuvAsyncSocket engine;
    // Tried before any window is built, so a failed start costs the user one message and no
    // half-working dialog.
    if (!engine.Init(&IgnoreTcpEvents, nullptr)) {
        AppMessageBox(m_hWnd, "The bandwidthtest failed. Please retry later.", nullptr, MB_ICONHAND);
        return;
    }
    CKernel& kernel = CKernel::GetInstance();
    CCriticalSection ownLock;
    // The page gets the kernel's lock while the kernel runs and has one, else the local one, so
    // SetOwner is never handed a null lock.
    CSyncObject* lock = kernel.IsStarted() && kernel.GetLockPointer() ? kernel.GetLockPointer() : &ownLock;
    {
        // The inner block destroys the dialog before the engine is shut down, so the engine and
        // the lock given to its page outlive it.
        CBandwidthTestParentDlg frame(this);
        CString caption = LoadTranslatedText(IDS_BWT_CAPTION);
        frame.SetCaption(caption.IsEmpty() ? CString("Bandwidth Test") : caption);
        frame.Page().SetOwner(lock, &engine, 1, nullptr);
        frame.DoModal();
    }
    engine.Shutdown(5000);
}

void CTalvaneDlg::OnAudioWizard()
{
    // One missing name of the three is enough to reload the settings before the wizard is filled
    // from them.
    if (m_settings.input.IsEmpty() || m_settings.output.IsEmpty() || m_settings.ring.IsEmpty())
        LoadSettings();
    auto list = m_commandHooks.listDevices ? m_commandHooks.listDevices : &CTalvaneDlg::ListSoundDevices;
    // Both lists are read afresh on each call and one is dropped: kind 1 returns the inputs,
    // another kind the outputs.
    TDeviceNames devices = [list](int kind) {
        CStringArray inputs, outputs;
        list(inputs, outputs);
        return ToNames(kind == 1 ? inputs : outputs);
    };
    CMainAccountShell shell;
    // Declared ahead of the wizard that is built on them, so they are destroyed after it.
    CAudioWizardTest speakers, microphone, check;
    CAudioWizard wizard(this, &shell, devices, speakers, microphone, check);
    wizard.SetAudioSetup(std::string(m_settings.input), std::string(m_settings.output),
                         std::string(m_settings.ring), 10);
    BringToFront();
    if (wizard.DoModal() != IDOK)
        return;
    m_settings.input = wizard.InputName().c_str();
    m_settings.output = wizard.OutputName().c_str();
    m_settings.ring = wizard.RingName().c_str();
    SaveSettings();
    // calls in progress take the new pair at once
    if (m_commandHooks.changeAudioDevices)
        m_commandHooks.changeAudioDevices(m_settings.input, m_settings.output);
}
