/*
 * Offers the audio devices in five combo boxes and keeps a stored device selectable while it is
 * absent. When the page opens, FillDeviceLists fills the boxes and marks the absent names, and the
 * data exchange then selects each member's text. On OK the sheet has the texts read back and sends
 * kApply, upon which OnApply takes the markers off, so a device keeps its plain name in the
 * settings.
 */
#include "dialogs/options/SoundDevicesPage.h"

#include <string>

#include "audio/AudioDeviceList.h"
#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(COptionsPageSoundDevices, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageSoundDevices::OnApply)
END_MESSAGE_MAP()

COptionsPageSoundDevices::COptionsPageSoundDevices(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_SOUND_DEVICES, parent), m_host(host)
{
}

CString COptionsPageSoundDevices::Marker()
{
    return options_rules::DeviceMarker(std::string(m_host.LoadText(IDS_NOT_AVAILABLE))).c_str();
}

void COptionsPageSoundDevices::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SOUND_TITLE, m_title);
    const int headings[3] = {IDC_SOUND_DEVICE_HEADING, IDC_SOUND_SPEAKERPHONE_HEADING,
                             IDC_SOUND_RING_HEADING};
    for (int i = 0; i < 3; ++i)
        DDX_Control(pDX, headings[i], m_headings[i]);
    DDX_Control(pDX, IDC_SOUND_SEPARATOR_1, m_separators[0]);
    DDX_Control(pDX, IDC_SOUND_SEPARATOR_2, m_separators[1]);
    // These look for an entry equal to the whole text, so the boxes must be filled first and an
    // absent device's member must carry the marker just like its entry.
    DDX_CBStringExact(pDX, IDC_SOUND_INPUT, m_input);
    DDX_CBStringExact(pDX, IDC_SOUND_OUTPUT, m_output);
    DDX_CBStringExact(pDX, IDC_SOUND_RING, m_ring);
    DDX_CBStringExact(pDX, IDC_SOUND_INPUT_SP, m_inputSpeakerphone);
    DDX_CBStringExact(pDX, IDC_SOUND_OUTPUT_SP, m_outputSpeakerphone);
    DDX_Check(pDX, IDC_SOUND_PC_SPEAKER, m_pcSpeaker);
    DDX_Check(pDX, IDC_SOUND_AUTO_VOLUME, m_autoVolumeControl);
}

BOOL COptionsPageSoundDevices::OnInitDialog()
{
    TranslateWindowTexts(this, false);
    // Must come before the base class's OnInitDialog, whose data exchange makes the selections;
    // with empty boxes it would find nothing to select.
    FillDeviceLists();
    COptionsPage::OnInitDialog();
    for (CStaticAdvanced& heading : m_headings)
        heading.SetFontBold(true);
    return TRUE;
}

void COptionsPageSoundDevices::FillDeviceLists()
{
    const int all[5] = {IDC_SOUND_INPUT, IDC_SOUND_OUTPUT, IDC_SOUND_RING, IDC_SOUND_INPUT_SP,
                        IDC_SOUND_OUTPUT_SP};
    for (int id : all)
        ::SendDlgItemMessageA(m_hWnd, id, CB_RESETCONTENT, 0, 0);
    const CString marker = Marker();
    CAudioDeviceList devices;
    // a stored name that is not present is listed in its own list only, marked
    auto choose = [&](int id, CString& name) {
        if (!devices.Contains(std::string(name))) {
            // The name is a reference to the page's member. An absent "Headset" becomes "Headset
            // (not available)" in both the member and the box, if that is the translated text.
            name += marker;
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(static_cast<const char*>(name)));
        }
    };
    devices.FillInputDevices();
    for (int i = 0; i < devices.GetCount(); ++i)
        for (int id : {IDC_SOUND_INPUT, IDC_SOUND_INPUT_SP})
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(devices.GetName(i).c_str()));
    // choose checks against what the device list holds at that moment, so the input names have to
    // be settled before the output devices are filled in.
    choose(IDC_SOUND_INPUT, m_input);
    choose(IDC_SOUND_INPUT_SP, m_inputSpeakerphone);
    devices.FillOutputDevices();
    for (int i = 0; i < devices.GetCount(); ++i)
        for (int id : {IDC_SOUND_OUTPUT, IDC_SOUND_RING, IDC_SOUND_OUTPUT_SP})
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(devices.GetName(i).c_str()));
    choose(IDC_SOUND_OUTPUT, m_output);
    choose(IDC_SOUND_RING, m_ring);
    choose(IDC_SOUND_OUTPUT_SP, m_outputSpeakerphone);
}

LRESULT COptionsPageSoundDevices::OnApply(WPARAM, LPARAM)
{
    const std::string notAvailable(m_host.LoadText(IDS_NOT_AVAILABLE));
    // Has to follow UpdateData(TRUE), which would otherwise put the marked texts back into the
    // members. "Headset (not available)" becomes "Headset" again; a name without the marker stays
    // as it is.
    for (CString* name : {&m_input, &m_output, &m_ring, &m_inputSpeakerphone, &m_outputSpeakerphone})
        *name = options_rules::WithoutDeviceMarker(std::string(*name), notAvailable).c_str();
    return 0;
}
