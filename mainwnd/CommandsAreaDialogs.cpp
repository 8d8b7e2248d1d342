// The Help menu's tool dialogs: the bandwidth test and the audio wizard.
#include "mainwnd/CommandsArea.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "audio/AudioDeviceList.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/account/AudioWizardTest.h"
#include "framework/Sync.h"
#include "kernel/IApplicationShell.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "nettest/BandwidthTestDlg.h"
#include "nettest/NetTestRes.h"
#include "skin/SkinDialog.h"

#include <string>
#include <vector>

namespace {

// Copies the names, in their order, into strings of their own, the form in which the wizard's
// device callback returns them. An empty array gives an empty list.
std::vector<std::string> ToNames(const CStringArray& names)
{
    std::vector<std::string> list;
    for (int i = 0; i < names.GetSize(); ++i)
        list.emplace_back(names[i].GetString());
    return list;
}

// Kind 1 lists the inputs, kind 2 the outputs. Names are added behind what the arrays already
// hold, so a caller passes empty ones.
void ListSoundDevices(CStringArray& inputs, CStringArray& outputs)
{
    for (const std::string& name : ListDeviceNames(1))
        inputs.Add(name.c_str());
    for (const std::string& name : ListDeviceNames(2))
        outputs.Add(name.c_str());
}

} // namespace

// A set hook replaces the system's list completely. The audio wizard and OnAudioDevicesChanged
// both ask here, so both work from the same source.
void CCommandsArea::ListDevices(CStringArray& inputs, CStringArray& outputs)
{
    if (m_hooks.listDevices)
        m_hooks.listDevices(inputs, outputs);
    else
        ListSoundDevices(inputs, outputs);
}

void CCommandsArea::OnBandwidthTest()
{
    // the window's TCP engine; each of the test's connections reports to the test
    CQuvAsyncSocket* engine = m_links.socketEngine ? m_links.socketEngine() : nullptr;
    if (!engine) {
        AppMessageBox(m_site.Window().m_hWnd, "The bandwidthtest failed. Please retry later.", nullptr,
                      MB_ICONHAND);
        return;
    }
    // Stands in when the kernel has no lock to share, so that the page gets a lock either way. It
    // is declared before the frame and therefore destroyed after it.
    CCriticalSection ownLock;
    CSyncObject* kernelLock = m_kernel.CallsLock();
    CSyncObject* lock = kernelLock ? kernelLock : &ownLock;
    CBandwidthTestParentDlg frame(&m_site.Window());
    CString caption = LoadTranslatedText(IDS_BWT_CAPTION);
    frame.SetCaption(caption.IsEmpty() ? CString("Bandwidth Test") : caption);
    // the application's trace: a problem report after a failed run carries its lines
    frame.Page().SetOwner(lock, engine, 1, GetApplicationShell().GetNetworkTrace());
    if (m_hooks.bandwidthServers)
        frame.Page().SetServers(m_hooks.bandwidthServers());
    frame.DoModal();
}

void CCommandsArea::OnAudioWizard()
{
    CMainSettings& settings = m_site.Settings();
    // One missing name is enough to load the settings again. They are held by reference, so names
    // the load puts there reach the wizard below.
    if ((settings.input.IsEmpty() || settings.output.IsEmpty() || settings.ring.IsEmpty()) &&
        m_links.loadSettings)
        m_links.loadSettings();
    // Lists the devices afresh on each call instead of keeping a list from the start. Kind 1 gives
    // the inputs, any other kind the outputs.
    TDeviceNames devices = [this](int kind) {
        CStringArray inputs, outputs;
        ListDevices(inputs, outputs);
        return ToNames(kind == 1 ? inputs : outputs);
    };
    CMainAccountShell shell;
    // Declared before the wizard, like the shell, and so destroyed after it.
    CAudioWizardTest speakers, microphone, check;
    CAudioWizard wizard(&m_site.Window(), &shell, devices, speakers, microphone, check);
    wizard.SetAudioSetup(std::string(settings.input), std::string(settings.output),
                         std::string(settings.ring), 10);
    wizard.SelectPage(0);
    m_site.BringToFront();
    // Leaving the wizard in any way but OK keeps the stored names and the calls as they are.
    if (wizard.DoModal() != IDOK)
        return;
    settings.input = wizard.InputName().c_str();
    settings.output = wizard.OutputName().c_str();
    settings.ring = wizard.RingName().c_str();
    m_site.SaveSettings();
    // calls in progress take the new pair at once
    if (m_hooks.changeAudioDevices)
        m_hooks.changeAudioDevices(settings.input, settings.output);
}
