#pragma once
// COptionsPageSoundDevices: the options dialog's Sound Devices page. Five
// sorted lists choose devices by name (microphone, speaker, the speakerphone
// pair, the ring device) from the system's wave devices now present; a stored
// device that is gone stays chosen, listed once with " (Not available)"
// after its name, and the marker comes off again when the page applies. GUI
// thread. Windows only.
#include "controls/Decorations.h"
#include "controls/Labels.h"
#include "controls/SmallControls.h"
#include "dialogs/options/OptionsPage.h"

class IOptionsHost;

class COptionsPageSoundDevices : public COptionsPage
{
public:
    COptionsPageSoundDevices(CWnd* parent, IOptionsHost& host);

    CString m_input, m_output, m_ring, m_inputSpeakerphone, m_outputSpeakerphone;
    int m_pcSpeaker = 0, m_autoVolumeControl = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void FillDeviceLists();
    CString Marker();

    IOptionsHost& m_host;
    CGradientTitle m_title;
    CStaticAdvanced m_headings[3];
    CSeparator m_separators[2];
};
