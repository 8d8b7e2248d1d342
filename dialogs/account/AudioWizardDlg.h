#pragma once
// CAudioWizard: the modal "Audio Wizard" that walks through the speakers and
// ring device, the microphone and a record-and-play-back check, and hands the
// chosen device names back. The pages' rules live in CAudioWizardFlow and
// CVerifyPage; this is their windows. GUI thread. Windows only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/ChildDialog.h"
#include "controls/ThemedControls.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/AudioWizardFlow.h"
#include "skin/SkinProgress.h"

// Device names by kind (1 capture, 2 play-out) as the system lists them now.
using TDeviceNames = std::function<std::vector<std::string>(int kind)>;

class CAudioWizardWelcomeDlg : public CChildDialog
{
public:
    explicit CAudioWizardWelcomeDlg(IAccountShell* shell);
    bool CanLeavePage(bool) override { return true; } // the welcome page runs no test to stop

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    IAccountShell* m_shell;
};

class CTrackBarSlider;
class CVolumeControl;

class CAudioWizardSpeakerSetupDlg : public CChildDialog
{
public:
    CAudioWizardSpeakerSetupDlg(IAccountShell* shell, TDeviceNames devices, audio_wizard::IPageTest& test);
    ~CAudioWizardSpeakerSetupDlg() override;
    void SetDevices(const std::string& input, const std::string& output, const std::string& ring);
    void OnPageStart() override { FillDeviceLists(); }
    bool CanLeavePage(bool) override;
    std::string m_input, m_output, m_ring;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnPlay(UINT id);
    afx_msg void OnSelection(UINT id);
    afx_msg void OnDropDown(UINT id);
    afx_msg LRESULT OnTestEvent(WPARAM code, LPARAM level);
    afx_msg void OnDestroy();
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg LRESULT OnMixerChange(WPARAM mixer, LPARAM control);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    // Both lists refilled from the system (and the sliders pointed at their devices).
    void FillDeviceLists();
    void FillLists();
    void ResetMeters();
    void Idle();
    // Each slider follows the volume of its list's device.
    void AttachVolumes(bool speaker, bool ring);
    void ApplyVolume(CScrollBar* bar);
    IAccountShell* m_shell;
    TDeviceNames m_devices;
    audio_wizard::IPageTest& m_test;
    bool m_speakerPlaying = false, m_ringPlaying = false;
    // a hidden slider of the template, bound and never read
    CMySliderCtrl m_hiddenSlider;
    CSkinProgressCtrl m_speakerMeter, m_ringMeter;
    // the volume of the speaker device and of the ring device, each on its slider
    std::unique_ptr<CTrackBarSlider> m_speakerSlider, m_ringSlider;
    std::unique_ptr<CVolumeControl> m_speakerVolume, m_ringVolume;
};

class CAudioWizardMicrophoneSetupDlg : public CChildDialog
{
public:
    CAudioWizardMicrophoneSetupDlg(IAccountShell* shell, TDeviceNames devices, audio_wizard::IPageTest& test);
    void SetDevices(const std::string& input, const std::string& output);
    void OnPageStart() override;
    bool CanLeavePage(bool) override;
    std::string m_input, m_output;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnSelection();
    afx_msg void OnDropDown();
    afx_msg LRESULT OnTestEvent(WPARAM code, LPARAM level);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void FillDeviceList();
    void StartMicrophoneTest();
    IAccountShell* m_shell;
    TDeviceNames m_devices;
    audio_wizard::IPageTest& m_test;
    CSkinProgressCtrl m_meter;
};

class CAudioWizardVerifySetupDlg : public CChildDialog
{
public:
    CAudioWizardVerifySetupDlg(IAccountShell* shell, audio_wizard::IPageTest& test);
    void SetDevices(const std::string& microphone, const std::string& speaker)
    {
        m_model.SetDevices(microphone, speaker);
    }
    void SetRecordingLength(int seconds) { m_model.SetRecordingLength(seconds); }
    void OnPageStart() override;
    bool CanLeavePage(bool) override;
    const audio_wizard::CVerifyPage& Model() const { return m_model; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();
    afx_msg void OnRecord();
    afx_msg void OnPlay();
    afx_msg LRESULT OnTestEvent(WPARAM code, LPARAM level);
    DECLARE_MESSAGE_MAP()

private:
    void Show();
    IAccountShell* m_shell;
    audio_wizard::IPageTest& m_test;
    audio_wizard::CVerifyPage m_model;
    CSkinProgressCtrl m_meter;
};

class CAudioWizardFinishDlg : public CChildDialog
{
public:
    explicit CAudioWizardFinishDlg(IAccountShell* shell);
    void SetHintText(const CString& text);

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    IAccountShell* m_shell;
    CString m_hint;
};

// Posts a test event to a page as WM_APP with two heap cells (code and
// level) that the page frees; frees them itself when the post fails.
// Safe on any thread.
void PostAudioTestEvent(HWND page, int code, float level);

class CAudioWizard : public CDialog, private audio_wizard::IAudioPages
{
public:
    // One test per testing page: speakers, microphone, the check.
    CAudioWizard(CWnd* parent, IAccountShell* shell, TDeviceNames devices,
                 audio_wizard::IPageTest& speakerTest, audio_wizard::IPageTest& microphoneTest,
                 audio_wizard::IPageTest& verifyTest);
    void SetAudioSetup(const std::string& input, const std::string& output, const std::string& ring,
                       int recordingSeconds);
    void SelectPage(int index);
    int Current() const { return m_flow.Current(); }
    // After IDOK: the names the user chose.
    const std::string& InputName() const { return m_flow.m_input; }
    const std::string& OutputName() const { return m_flow.m_output; }
    const std::string& RingName() const { return m_flow.m_ring; }

    CAudioWizardWelcomeDlg m_welcome;
    CAudioWizardSpeakerSetupDlg m_speaker;
    CAudioWizardMicrophoneSetupDlg m_microphone;
    CAudioWizardVerifySetupDlg m_verify;
    CAudioWizardFinishDlg m_finish;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnNext();
    afx_msg void OnBack() { m_flow.Back(); }
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void StopSpeakerPage() override { m_speaker.CanLeavePage(false); }
    void StopMicrophonePage() override { m_microphone.CanLeavePage(false); }
    void StopVerifyPage() override { m_verify.CanLeavePage(false); }
    void SetSpeakerDevices(const std::string& input, const std::string& output,
                           const std::string& ring) override
    {
        m_speaker.SetDevices(input, output, ring);
    }
    void SetMicrophoneDevices(const std::string& input, const std::string& output) override
    {
        m_microphone.SetDevices(input, output);
    }
    void SetVerifyDevices(const std::string& microphone, const std::string& speaker) override
    {
        m_verify.SetDevices(microphone, speaker);
    }
    void ActivateSpeakerPage() override { m_speaker.OnPageStart(); }
    void ActivateMicrophonePage() override { m_microphone.OnPageStart(); }
    void ActivateVerifyPage() override { m_verify.OnPageStart(); }
    void SetFinishHint(unsigned id) override { m_finish.SetHintText(m_shell->LoadText(id)); }
    std::string ChosenMicrophone() override { return m_microphone.m_input; }
    std::string ChosenSpeaker() override { return m_speaker.m_output; }
    std::string ChosenRing() override { return m_speaker.m_ring; }
    void ShowPage(int from, int to, bool backEnabled, unsigned nextTextId) override;

    CChildDialog* Page(int index);
    IAccountShell* m_shell;
    audio_wizard::CAudioWizardFlow m_flow;
    int m_pendingPage = 0;
};
