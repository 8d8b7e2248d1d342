/*
 * Runs a five-page audio wizard: welcome, speakers and ring device, microphone, record and play
 * back, finish. CAudioWizard creates the pages inside a frame, and m_flow decides which one
 * ShowPage brings up. The three pages that test sound hold an IPageTest and register their window
 * as its event target; PostAudioTestEvent delivers a code and a level there as WM_APP, TakeEvent
 * unpacks them, and the handler updates the page. Device names live in the pages as strings, from
 * which the lists are refilled and to which a selection is written back. Leaving or destroying a
 * test page stops its test.
 */
#include "dialogs/account/AudioWizardDlg.h"

#include <commctrl.h>
#include <mmsystem.h>

#include "app/TalvaneApp.h"
#include "audio/AudioDeviceLookup.h"
#include "audio/AudioPlatform.h"
#include "audio/MixerApi.h"
#include "audio/VolumeControl.h"
#include "audio/VolumeSliderWin.h"
#include "controls/GdiImage.h"
#include "controls/HtmlDraw.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "foundation/ProductInfo.h"
#include "skin/SkinDraw.h"

using namespace audio_wizard;

namespace {

// Meters show -70..0 dB, in their second colour from -20 dB.
constexpr double kMeterTop = 0.0, kMeterSecondColour = -20.0;

void SetMeter(CSkinProgressCtrl& meter, float level)
{
    // Levels can be set before the meter is bound to its control; they are then ignored.
    if (meter.m_hWnd != nullptr)
        meter.SetValue(level);
}

// The template's meter bound on first use, its scale set and its bar emptied.
void ResetMeter(CSkinProgressCtrl& meter, CWnd* page, int id)
{
    // SubclassDlgItem fills m_hWnd, so later calls skip the binding and only reset the bar. If the
    // control cannot be bound, the meter stays unbound and SetMeter passes it over.
    if (meter.m_hWnd == nullptr && !meter.SubclassDlgItem(id, page))
        return;
    meter.SetRange(kMeterFloor, kMeterTop, kMeterSecondColour);
    meter.SetValue(kMeterFloor);
}

// HTML text into the rectangle of a hidden placeholder, in the page's font.
void DrawInto(HWND page, HDC dc, int placeholder, const CString& text)
{
    HWND place = ::GetDlgItem(page, placeholder);
    if (place == nullptr)
        return;
    // The placeholder's rectangle comes in screen coordinates, even while it is hidden, and is
    // mapped into the page's client area, where dc draws. Moving the placeholder in the template
    // therefore moves the text.
    RECT r;
    ::GetWindowRect(place, &r);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    CDC::CTempDC cdc(dc);
    CRect rect(r);
    CHtmlDraw html;
    html.SetFont(reinterpret_cast<HFONT>(::SendMessageA(page, WM_GETFONT, 0, 0)));
    html.DrawHtml(&cdc, text, rect, 0);
}

// Pairs BeginPaint with EndPaint for a WM_PAINT handler. It has to be a named local that outlives
// the drawing; the destructor puts the old font back before the device context is given up.
struct PagePaint
{
    explicit PagePaint(HWND w) : page(w)
    {
        dc = ::BeginPaint(page, &ps);
        old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(page, WM_GETFONT, 0, 0)));
        ::SetBkMode(dc, TRANSPARENT);
    }
    ~PagePaint()
    {
        ::SelectObject(dc, old);
        ::EndPaint(page, &ps);
    }
    HWND page;
    PAINTSTRUCT ps{};
    HDC dc;
    HGDIOBJ old;
};

// Resetting the content also drops the selection, so it is set again from ChooseDevice's index
// into names; the list must keep the order of insertion for that index to fit. A negative index
// leaves nothing selected. stored goes in by reference, and callers compare it before and after to
// see whether the device changed. CB_SETCURSEL sends no CBN_SELCHANGE, so a refill does not run
// OnSelection again.
void FillList(HWND page, int id, const std::vector<std::string>& names, std::string& stored)
{
    HWND list = ::GetDlgItem(page, id);
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : names)
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    const int chosen = ChooseDevice(names, stored);
    if (chosen >= 0)
        ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

std::string ListChoice(HWND page, int id, const std::string& fallback)
{
    HWND list = ::GetDlgItem(page, id);
    const LRESULT at = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected; the caller then keeps the name it had
    // instead of an empty one.
    if (at < 0)
        return fallback;
    char text[256] = {};
    ::SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return text;
}

// Takes both cells of a test event; they are freed whatever happens.
bool TakeEvent(WPARAM codeCell, LPARAM levelCell, int& code, float& level)
{
    auto* c = reinterpret_cast<int*>(codeCell);
    auto* l = reinterpret_cast<float*>(levelCell);
    // An event needs both cells, but a single one is still freed below, as deleting null does
    // nothing. On false the outputs are left untouched.
    const bool ok = c != nullptr && l != nullptr;
    if (ok) {
        code = *c;
        level = *l;
    }
    // The handler owns the cells once the message arrives, so it must call this exactly once per
    // message and not read the parameters afterwards.
    delete c;
    delete l;
    return ok;
}

} // namespace

// An accepted message hands the cells to the receiver; a refused one leaves them here to be freed.
// SendNotifyMessage does not wait for a window of another thread, so the sender is not held up by
// the page. For a window of the calling thread, the handler has already run and freed them when
// the call returns.
void PostAudioTestEvent(HWND page, int code, float level)
{
    auto* codeCell = new int(code);
    auto* levelCell = new float(level);
    if (!::SendNotifyMessageA(page, WM_APP, reinterpret_cast<WPARAM>(codeCell),
                              reinterpret_cast<LPARAM>(levelCell))) {
        delete codeCell;
        delete levelCell;
    }
}

// --- welcome

BEGIN_MESSAGE_MAP(CAudioWizardWelcomeDlg, CChildDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAudioWizardWelcomeDlg::CAudioWizardWelcomeDlg(IAccountShell* shell)
    : CChildDialog(IDD_AUDIO_WELCOME, nullptr), m_shell(shell)
{
}

BOOL CAudioWizardWelcomeDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    return TRUE;
}

void CAudioWizardWelcomeDlg::OnPaint()
{
    PagePaint paint(m_hWnd);
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE1, m_shell->LoadText(IDS_AUDIO_CLICK_NEXT));
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE2, m_shell->LoadText(IDS_AUDIO_PLUGGED_IN));
}

// --- speakers and ring device

BEGIN_MESSAGE_MAP(CAudioWizardSpeakerSetupDlg, CChildDialog)
ON_WM_PAINT()
ON_CONTROL_RANGE(BN_CLICKED, IDC_AUDIO_PLAY_SPEAKERS, IDC_AUDIO_PLAY_RING,
                 &CAudioWizardSpeakerSetupDlg::OnPlay)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_AUDIO_SPEAKERS, IDC_AUDIO_RING, &CAudioWizardSpeakerSetupDlg::OnSelection)
ON_CONTROL_RANGE(CBN_DROPDOWN, IDC_AUDIO_SPEAKERS, IDC_AUDIO_RING, &CAudioWizardSpeakerSetupDlg::OnDropDown)
ON_MESSAGE(WM_APP, &CAudioWizardSpeakerSetupDlg::OnTestEvent)
ON_WM_DESTROY()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, &CAudioWizardSpeakerSetupDlg::OnMixerChange)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAudioWizardSpeakerSetupDlg::CAudioWizardSpeakerSetupDlg(IAccountShell* shell, TDeviceNames devices,
                                                         IPageTest& test)
    : CChildDialog(IDD_AUDIO_SPEAKERS, nullptr), m_shell(shell), m_devices(std::move(devices)), m_test(test)
{
}

// Defined where the slider and volume types are complete, which unique_ptr needs in order to
// delete them.
CAudioWizardSpeakerSetupDlg::~CAudioWizardSpeakerSetupDlg() = default;

BOOL CAudioWizardSpeakerSetupDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_hiddenSlider.SubclassDlgItem(IDC_AUDIO_HIDDEN_SLIDER, this);
    ResetMeters();
    m_test.SetEventTarget(m_hWnd);
    // Static, so the one lookup shared by both volume controls outlives them, however often the
    // page is created.
    static CSystemAudioDeviceLookup lookup;
    const bool vista = AudioIsVistaOrLater();
    m_speakerSlider = std::make_unique<CTrackBarSlider>(::GetDlgItem(m_hWnd, IDC_AUDIO_SPEAKER_VOLUME));
    m_ringSlider = std::make_unique<CTrackBarSlider>(::GetDlgItem(m_hWnd, IDC_AUDIO_RING_VOLUME));
    m_speakerVolume = std::make_unique<CVolumeControl>(SystemMixerApi(), lookup, vista);
    m_ringVolume = std::make_unique<CVolumeControl>(SystemMixerApi(), lookup, vista);
    m_speakerVolume->SetSlider(uintptr_t(m_hWnd), m_speakerSlider.get());
    m_ringVolume->SetSlider(uintptr_t(m_hWnd), m_ringSlider.get());
    // at 0 and disabled until a device is attached
    for (IVolumeSlider* slider : {static_cast<IVolumeSlider*>(m_speakerSlider.get()),
                                  static_cast<IVolumeSlider*>(m_ringSlider.get())}) {
        slider->SetRange(0, 100);
        slider->SetPos(0);
        slider->Enable(false);
    }
    return TRUE;
}

// The flags let a caller re-attach only the slider whose device changed. The controls do not exist
// before OnInitDialog or after OnDestroy, and the call then does nothing.
void CAudioWizardSpeakerSetupDlg::AttachVolumes(bool speaker, bool ring)
{
    if (speaker && m_speakerVolume)
        m_speakerVolume->AttachToDevice(m_output);
    if (ring && m_ringVolume)
        m_ringVolume->AttachToDevice(m_ring);
}

// Both sliders send their scrolling to the page, so the window handle tells which one moved. A
// null bar means the window's own scroll bar, which has no volume.
void CAudioWizardSpeakerSetupDlg::ApplyVolume(CScrollBar* bar)
{
    HWND h = bar != nullptr ? bar->m_hWnd : nullptr;
    if (h == nullptr)
        return;
    if (h == ::GetDlgItem(m_hWnd, IDC_AUDIO_SPEAKER_VOLUME) && m_speakerVolume)
        m_speakerVolume->ApplySlider(m_speakerSlider.get());
    else if (h == ::GetDlgItem(m_hWnd, IDC_AUDIO_RING_VOLUME) && m_ringVolume)
        m_ringVolume->ApplySlider(m_ringSlider.get());
}

// A track bar reports through the scroll messages, a horizontal one here and a vertical one in
// OnVScroll, so the sliders work in either orientation.
void CAudioWizardSpeakerSetupDlg::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    ApplyVolume(bar);
    CChildDialog::OnHScroll(code, position, bar);
}

void CAudioWizardSpeakerSetupDlg::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    ApplyVolume(bar);
    CChildDialog::OnVScroll(code, position, bar);
}

HBRUSH CAudioWizardSpeakerSetupDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // a track bar fills its background itself, so the page's see-through brush would paint it black
    const int id = pWnd != nullptr ? ::GetDlgCtrlID(pWnd->m_hWnd) : 0;
    // The system owns this brush, so nothing has to be deleted after returning it. A null pWnd
    // gives id 0 and goes to the base class.
    if (id == IDC_AUDIO_SPEAKER_VOLUME || id == IDC_AUDIO_RING_VOLUME)
        return ::GetSysColorBrush(COLOR_WINDOW);
    return CChildDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// The mixer handle and control id go to both controls without sorting; either may be missing
// outside the window's life.
LRESULT CAudioWizardSpeakerSetupDlg::OnMixerChange(WPARAM mixer, LPARAM control)
{
    // another program moved a volume (before Vista; the session's changes come by themselves)
    for (CVolumeControl* volume : {m_speakerVolume.get(), m_ringVolume.get()})
        if (volume != nullptr)
            volume->OnMixerControlChange(uintptr_t(mixer), uint32_t(control));
    return 0;
}

// Only stores the names; lists and sliders keep showing the old devices until they are next
// refilled, as in FillDeviceLists.
void CAudioWizardSpeakerSetupDlg::SetDevices(const std::string& input, const std::string& output,
                                             const std::string& ring)
{
    m_input = input;
    m_output = output;
    m_ring = ring;
}

// Filling comes first because it may replace the name of a device that is gone, and the sliders
// must attach to the final choice.
void CAudioWizardSpeakerSetupDlg::FillDeviceLists()
{
    FillLists();
    AttachVolumes(true, true);
}

void CAudioWizardSpeakerSetupDlg::FillLists()
{
    // One query serves both lists, so they show the same set of devices. Without a callback both
    // are emptied.
    const std::vector<std::string> names = m_devices ? m_devices(2) : std::vector<std::string>{};
    FillList(m_hWnd, IDC_AUDIO_SPEAKERS, names, m_output);
    FillList(m_hWnd, IDC_AUDIO_RING, names, m_ring);
}

void CAudioWizardSpeakerSetupDlg::OnDropDown(UINT)
{
    // a device plugged in since shows; one gone gives way, and its slider follows
    const std::string output = m_output, ring = m_ring;
    // If the speaker device has gone, m_output changes here and differs from the copy, so its
    // slider is attached anew while the ring slider is left alone.
    FillLists();
    AttachVolumes(m_output != output, m_ring != ring);
}

void CAudioWizardSpeakerSetupDlg::ResetMeters()
{
    ResetMeter(m_speakerMeter, this, IDC_AUDIO_SPEAKER_LEVEL);
    ResetMeter(m_ringMeter, this, IDC_AUDIO_RING_LEVEL);
}

// Resets both buttons, because OnPlay relabels the one pressed and disables the other. With both
// flags cleared, a level event that arrives late no longer moves a meter.
void CAudioWizardSpeakerSetupDlg::Idle()
{
    for (int id : {IDC_AUDIO_PLAY_SPEAKERS, IDC_AUDIO_PLAY_RING}) {
        ::SetDlgItemTextA(m_hWnd, id, m_shell->LoadText(IDS_AUDIO_PLAY_SOUND));
        ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
    }
    ResetMeters();
    m_speakerPlaying = m_ringPlaying = false;
}

bool CAudioWizardSpeakerSetupDlg::CanLeavePage(bool)
{
    m_test.Stop();
    // Before the window exists there are no buttons or meters to reset, but the test is stopped
    // all the same.
    if (m_hWnd != nullptr)
        Idle();
    return true;
}

void CAudioWizardSpeakerSetupDlg::OnDestroy()
{
    m_test.Stop();
    // the mixers notify this window: closed while it exists
    m_speakerVolume.reset();
    m_ringVolume.reset();
    CChildDialog::OnDestroy();
}

LRESULT CAudioWizardSpeakerSetupDlg::OnTestEvent(WPARAM codeCell, LPARAM levelCell)
{
    int code = 0;
    float level = 0.0f;
    if (!TakeEvent(codeCell, levelCell, code, level))
        return 0;
    // 12 brings a playback level and counts only while something plays. OnPlay disables the other
    // button, so one flag at a time is set and picks the meter.
    if (code == 12 && (m_speakerPlaying || m_ringPlaying))
        SetMeter(m_speakerPlaying ? m_speakerMeter : m_ringMeter, level);
    else if (EndsTest(code))
        Idle();
    return 0;
}

void CAudioWizardSpeakerSetupDlg::OnPlay(UINT id)
{
    // A reference, so that toggling it changes the member which OnTestEvent and OnSelection read.
    bool& playing = id == IDC_AUDIO_PLAY_SPEAKERS ? m_speakerPlaying : m_ringPlaying;
    const int other = id == IDC_AUDIO_PLAY_SPEAKERS ? IDC_AUDIO_PLAY_RING : IDC_AUDIO_PLAY_SPEAKERS;
    playing = !playing;
    if (playing) {
        // Takes the current choice of both lists before the sound starts. The id 0 matches neither
        // list, so although the playing flag is already set, no ChangeDevices goes out for a sound
        // that has not started.
        OnSelection(0);
        // the playing device's bar starts full and sinks to the first level
        ResetMeters();
        SetMeter(id == IDC_AUDIO_PLAY_SPEAKERS ? m_speakerMeter : m_ringMeter, kMeterTop);
        if (m_test.Renew())
            m_test.StartSound(m_input, id == IDC_AUDIO_PLAY_SPEAKERS ? m_output : m_ring);
    } else {
        m_test.StopPlayback();
        m_test.Stop();
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, other), playing ? FALSE : TRUE);
    const CString label = playing
                              ? m_shell->LoadText(IDS_AUDIO_STOP) + " " + m_shell->LoadText(IDS_AUDIO_PLAY)
                              : m_shell->LoadText(IDS_AUDIO_PLAY_SOUND);
    ::SetDlgItemTextA(m_hWnd, id, label);
}

void CAudioWizardSpeakerSetupDlg::OnSelection(UINT id)
{
    // Both lists are read, whichever sent the message, and the old names are kept for comparison.
    // Picking another ring device while the speaker sound plays changes m_ring and re-attaches the
    // ring slider, but the sound stays on the speakers.
    const std::string output = m_output, ring = m_ring;
    m_output = ListChoice(m_hWnd, IDC_AUDIO_SPEAKERS, m_output);
    m_ring = ListChoice(m_hWnd, IDC_AUDIO_RING, m_ring);
    // an open list is refilled as it drops down; refilling it under the
    // user's keys would lose their place
    const bool dropped = (id == IDC_AUDIO_SPEAKERS || id == IDC_AUDIO_RING) &&
                         ::SendDlgItemMessageA(m_hWnd, int(id), CB_GETDROPPEDSTATE, 0, 0) != 0;
    if (!dropped)
        FillLists();
    AttachVolumes(m_output != output, m_ring != ring);
    // the sound playing moves to the device just chosen
    if (id == IDC_AUDIO_SPEAKERS && m_speakerPlaying)
        m_test.ChangeDevices(m_input, m_output);
    else if (id == IDC_AUDIO_RING && m_ringPlaying)
        m_test.ChangeDevices(m_input, m_ring);
}

void CAudioWizardSpeakerSetupDlg::OnPaint()
{
    PagePaint paint(m_hWnd);
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE1, m_shell->LoadText(IDS_AUDIO_CLICK_NEXT));
}

// --- microphone

BEGIN_MESSAGE_MAP(CAudioWizardMicrophoneSetupDlg, CChildDialog)
ON_WM_PAINT()
ON_CBN_SELCHANGE(IDC_AUDIO_MICROPHONE, &CAudioWizardMicrophoneSetupDlg::OnSelection)
ON_CBN_DROPDOWN(IDC_AUDIO_MICROPHONE, &CAudioWizardMicrophoneSetupDlg::OnDropDown)
ON_MESSAGE(WM_APP, &CAudioWizardMicrophoneSetupDlg::OnTestEvent)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAudioWizardMicrophoneSetupDlg::CAudioWizardMicrophoneSetupDlg(IAccountShell* shell, TDeviceNames devices,
                                                               IPageTest& test)
    : CChildDialog(IDD_AUDIO_MICROPHONE, nullptr), m_shell(shell), m_devices(std::move(devices)), m_test(test)
{
}

// The order matters: filling the list can replace a missing microphone in m_input, and the test
// then uses the new name.
void CAudioWizardMicrophoneSetupDlg::OnPageStart()
{
    FillDeviceList();
    StartMicrophoneTest();
}

// Serves the first start and a change of microphone alike: the test is renewed and started again,
// where the speaker page calls ChangeDevices on the running one. If Renew fails nothing starts and
// the meter stays empty.
void CAudioWizardMicrophoneSetupDlg::StartMicrophoneTest()
{
    ResetMeter(m_meter, this, IDC_AUDIO_MIC_LEVEL);
    if (m_test.Renew())
        m_test.StartMicrophone(m_input, m_output);
}

bool CAudioWizardMicrophoneSetupDlg::CanLeavePage(bool)
{
    // Keeps the microphone test from running on behind another page; OnPageStart starts it again
    // when the user returns.
    m_test.Stop();
    return true;
}

void CAudioWizardMicrophoneSetupDlg::OnDestroy()
{
    m_test.Stop();
    CChildDialog::OnDestroy();
}

BOOL CAudioWizardMicrophoneSetupDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    ResetMeter(m_meter, this, IDC_AUDIO_MIC_LEVEL);
    // The target is set here but no test is started: the wizard creates its pages up front, and
    // this one may not be shown for a while.
    m_test.SetEventTarget(m_hWnd);
    return TRUE;
}

// Unlike the speaker page's SetDevices, this refills the list at once. Before the window exists
// only the names are kept, and OnPageStart shows them later.
void CAudioWizardMicrophoneSetupDlg::SetDevices(const std::string& input, const std::string& output)
{
    m_input = input;
    m_output = output;
    FillDeviceList();
}

void CAudioWizardMicrophoneSetupDlg::FillDeviceList()
{
    if (m_hWnd == nullptr)
        return;
    const std::vector<std::string> names = m_devices ? m_devices(1) : std::vector<std::string>{};
    FillList(m_hWnd, IDC_AUDIO_MICROPHONE, names, m_input);
}

void CAudioWizardMicrophoneSetupDlg::OnSelection()
{
    // the running test moves to the new microphone
    m_input = ListChoice(m_hWnd, IDC_AUDIO_MICROPHONE, m_input);
    // Keys can change the selection of a closed list, which is then refilled; an open one keeps
    // its rows so that the user's place is not lost.
    if (::SendDlgItemMessageA(m_hWnd, IDC_AUDIO_MICROPHONE, CB_GETDROPPEDSTATE, 0, 0) == 0)
        FillDeviceList();
    StartMicrophoneTest();
}

void CAudioWizardMicrophoneSetupDlg::OnDropDown()
{
    // a microphone plugged in since shows
    FillDeviceList();
}

LRESULT CAudioWizardMicrophoneSetupDlg::OnTestEvent(WPARAM codeCell, LPARAM levelCell)
{
    int code = 0;
    float level = 0.0f;
    if (!TakeEvent(codeCell, levelCell, code, level))
        return 0;
    // 11 is the level code on this page, where the speaker page takes 12. When the test ends the
    // bar is set to the floor, since no further level would bring it down.
    if (code == 11)
        SetMeter(m_meter, level);
    else if (EndsTest(code))
        SetMeter(m_meter, kMeterFloor);
    return 0;
}

void CAudioWizardMicrophoneSetupDlg::OnPaint()
{
    PagePaint paint(m_hWnd);
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE1, m_shell->LoadText(IDS_AUDIO_READ_ALOUD));
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE2, m_shell->LoadText(IDS_AUDIO_MIC_TROUBLE));
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE3, m_shell->LoadText(IDS_AUDIO_CLICK_NEXT));
}

// --- record and play back

BEGIN_MESSAGE_MAP(CAudioWizardVerifySetupDlg, CChildDialog)
ON_BN_CLICKED(IDC_AUDIO_RECORD, &CAudioWizardVerifySetupDlg::OnRecord)
ON_BN_CLICKED(IDC_AUDIO_PLAY, &CAudioWizardVerifySetupDlg::OnPlay)
ON_MESSAGE(WM_APP, &CAudioWizardVerifySetupDlg::OnTestEvent)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAudioWizardVerifySetupDlg::CAudioWizardVerifySetupDlg(IAccountShell* shell, IPageTest& test)
    : CChildDialog(IDD_AUDIO_VERIFY, nullptr), m_shell(shell), m_test(test), m_model(test)
{
}

BOOL CAudioWizardVerifySetupDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_STATUS), SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_SECONDS), SW_HIDE);
    ::SendDlgItemMessageA(m_hWnd, IDC_AUDIO_PROGRESS, PBM_SETRANGE32, 0, 100);
    ResetMeter(m_meter, this, IDC_AUDIO_VERIFY_LEVEL);
    m_test.SetEventTarget(m_hWnd);
    // Puts the model's starting state into the controls, so that labels and buttons are right
    // before the first click.
    Show();
    return TRUE;
}

void CAudioWizardVerifySetupDlg::OnDestroy()
{
    // Stops the model rather than m_test directly, because the model was given the test and also
    // holds the button states that Show reads.
    m_model.Stop();
    CChildDialog::OnDestroy();
}

void CAudioWizardVerifySetupDlg::OnPageStart()
{
    // Prepare has to come before Show, which only copies what the model says at that moment.
    m_model.Prepare();
    ResetMeter(m_meter, this, IDC_AUDIO_VERIFY_LEVEL);
    Show();
}

bool CAudioWizardVerifySetupDlg::CanLeavePage(bool)
{
    m_model.Stop();
    return true;
}

// Clicks follow the same path as test events: the model changes first, then Show carries the
// result to the controls. These handlers set no control themselves, so the model stays the one
// source of the page's state.
void CAudioWizardVerifySetupDlg::OnRecord()
{
    m_model.ToggleRecording(true);
    Show();
}

void CAudioWizardVerifySetupDlg::OnPlay()
{
    m_model.TogglePlayback(true);
    Show();
}

LRESULT CAudioWizardVerifySetupDlg::OnTestEvent(WPARAM codeCell, LPARAM levelCell)
{
    int code = 0;
    float level = 0.0f;
    // TakeEvent stands first so that the cells are freed even when the code is unknown and the
    // event is ignored.
    if (TakeEvent(codeCell, levelCell, code, level) && IsKnownCode(code)) {
        m_model.OnEvent(code, level);
        Show();
    }
    return 0;
}

// Writes the model's state to the controls without tracking what changed, so it can be called
// after any step. Without a window it returns, and OnInitDialog calls it again later.
void CAudioWizardVerifySetupDlg::Show()
{
    if (m_hWnd == nullptr)
        return;
    const CVerifyPage& m = m_model;
    auto label = [this](unsigned id, unsigned idle) {
        // While recording, the button shows the stop text followed by the record text, and
        // likewise for playback; idle names the action being stopped. Other ids are shown as they
        // are.
        return id == IDS_AUDIO_STOP ? m_shell->LoadText(IDS_AUDIO_STOP) + " " + m_shell->LoadText(idle)
                                    : m_shell->LoadText(id);
    };
    ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_RECORD, label(m.m_recordLabel, IDS_AUDIO_RECORD));
    ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_PLAY, label(m.m_playLabel, IDS_AUDIO_PLAY));
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_RECORD), m.m_recordEnabled);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_PLAY), m.m_playEnabled);
    ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_INSTRUCTION, m_shell->FormatText(IDS_AUDIO_SPEAK_FOR, m.m_seconds));
    SetMeter(m_meter, m.m_meter);
    ::SendDlgItemMessageA(m_hWnd, IDC_AUDIO_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(m.m_progress), 0);
    // Nothing in this method hides the status again: once shown, it and the seconds stay visible.
    if (m.m_statusShown) {
        ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_STATUS, m_shell->LoadText(m.m_status));
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_STATUS), SW_SHOW);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_SECONDS), SW_SHOW);
    }
    const double seconds = m.ShownSeconds();
    // A negative value means there is no time to show, and the text already there is kept.
    if (seconds >= 0.0)
        ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_SECONDS, m_shell->FormatText(IDS_AUDIO_SECONDS, seconds));
}

// --- finish

BEGIN_MESSAGE_MAP(CAudioWizardFinishDlg, CChildDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAudioWizardFinishDlg::CAudioWizardFinishDlg(IAccountShell* shell)
    : CChildDialog(IDD_AUDIO_FINISH, nullptr), m_shell(shell)
{
}

// FormatText hands its arguments to a printf-style Format, so the product name goes in as a
// character pointer; its temporary string lives until the whole call is done.
BOOL CAudioWizardFinishDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_TUNED,
                      m_shell->FormatText(IDS_AUDIO_TUNED, GetProductName().GetString()));
    return TRUE;
}

// Works before and after the window exists: an early hint waits for the first OnPaint, a later one
// forces a repaint with the background erased.
void CAudioWizardFinishDlg::SetHintText(const CString& text)
{
    m_hint = text;
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CAudioWizardFinishDlg::OnPaint()
{
    PagePaint paint(m_hWnd);
    DrawInto(m_hWnd, paint.dc, IDC_AUDIO_PLACE1, m_hint);
}

// --- the wizard

BEGIN_MESSAGE_MAP(CAudioWizard, CDialog)
ON_BN_CLICKED(IDC_AUDIO_NEXT, &CAudioWizard::OnNext)
ON_BN_CLICKED(IDC_AUDIO_BACK, &CAudioWizard::OnBack)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAudioWizard::CAudioWizard(CWnd* parent, IAccountShell* shell, TDeviceNames devices, IPageTest& speakerTest,
                           IPageTest& microphoneTest, IPageTest& verifyTest)
    : CDialog(IDD_AUDIO_WIZARD, parent), m_welcome(shell), m_speaker(shell, devices, speakerTest),
      m_microphone(shell, devices, microphoneTest), m_verify(shell, verifyTest), m_finish(shell),
      m_shell(shell), m_flow(*this)
{
}

void CAudioWizard::SetAudioSetup(const std::string& input, const std::string& output, const std::string& ring,
                                 int recordingSeconds)
{
    m_flow.SetDevices(input, output, ring);
    m_verify.SetRecordingLength(recordingSeconds);
}

// This order numbers the pages and has to match the template list in OnInitDialog. An index out of
// range gives null, which lets ShowPage cope with having no previous page.
CChildDialog* CAudioWizard::Page(int index)
{
    CChildDialog* pages[kPageCount] = {&m_welcome, &m_speaker, &m_microphone, &m_verify, &m_finish};
    return index >= 0 && index < kPageCount ? pages[index] : nullptr;
}

void CAudioWizard::SelectPage(int index)
{
    if (m_hWnd == nullptr) {
        // No page can be shown without a window, so the index is kept and OnInitDialog selects it
        // at its end.
        m_pendingPage = index;
        return;
    }
    m_flow.Select(index);
}

BOOL CAudioWizard::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWnd* frame = GetDlgItem(IDC_AUDIO_FRAME);
    const UINT templates[kPageCount] = {IDD_AUDIO_WELCOME, IDD_AUDIO_SPEAKERS, IDD_AUDIO_MICROPHONE,
                                        IDD_AUDIO_VERIFY, IDD_AUDIO_FINISH};
    // The page windows are created before the first Select, because ShowPage measures and moves
    // the page's window.
    for (int i = 0; i < kPageCount; ++i)
        Page(i)->Create(templates[i], frame);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_NOSHOW), SW_HIDE);
    CTalvaneApp::SetDialogIcons(m_hWnd);
    // the pages have translated themselves; what is left are the wizard's own texts
    TranslateWindowTexts(this, false);
    m_flow.Select(m_pendingPage);
    return TRUE;
}

void CAudioWizard::OnNext()
{
    // True from Next ends the wizard with IDOK; otherwise the dialog stays open.
    if (m_flow.Next())
        EndDialog(IDOK);
}

// from may be no page at all, and when it equals to, the page stays visible while it is placed
// again. to must be a valid index, because its page is used without a check.
void CAudioWizard::ShowPage(int from, int to, bool backEnabled, unsigned nextTextId)
{
    if (CChildDialog* old = Page(from); old != nullptr && from != to)
        old->ShowWindow(SW_HIDE);
    CChildDialog* page = Page(to);
    RECT inFrame{}, pageRect{};
    ::GetClientRect(::GetDlgItem(m_hWnd, IDC_AUDIO_FRAME), &inFrame);
    ::GetWindowRect(page->m_hWnd, &pageRect);
    // The page is a child of the frame, so its position is relative to the frame's client area: a
    // page 360 wide in a frame 400 wide starts at (400 - 360) / 2 = 20.
    const int w = pageRect.right - pageRect.left, h = pageRect.bottom - pageRect.top;
    ::SetWindowPos(page->m_hWnd, nullptr, (inFrame.right - w) / 2, (inFrame.bottom - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    page->ShowWindow(SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_AUDIO_BACK), backEnabled);
    ::SetDlgItemTextA(m_hWnd, IDC_AUDIO_NEXT, m_shell->LoadText(nextTextId));
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// The header depends on the current page, which is why ShowPage invalidates the whole window.
// Background, band and logo are drawn in that order, as the later ones lie on top of the earlier.
void CAudioWizard::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    RECT frame;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_AUDIO_FRAME), &frame);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&frame), 2);
    // the left band: the skin's picture (the getting-started wizard's), the emblem on it
    RECT panel{0, 0, frame.left - (client.right - frame.right), client.bottom};
    // The band ends before the frame by as much as the frame ends before the right edge: with a
    // client width of 600 and a frame from 180 to 590, the margin is 10 and the band stops at 170.
    DrawGettingStartedBand(dc, panel);
    CGdiImage logo;
    // If the picture cannot be loaded, the band is left without it and painting goes on.
    if (logo.LoadFromResource(IDR_AUDIO_LOGO, "PNG"))
        logo.DrawAtPoint(CDC::FromHandle(dc), 5, 5);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    ::SetBkMode(dc, TRANSPARENT);
    DrawInto(m_hWnd, dc, IDC_AUDIO_PLACE1, m_shell->LoadText(HeaderStringId(m_flow.Current())));
    ::SelectObject(dc, old);
    ::EndPaint(m_hWnd, &ps);
}
