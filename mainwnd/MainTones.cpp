// The main window's tones beside the ring tone: the dial keys' tones, the
// call-waiting sound with its repetitions and the PC speaker's ring.
#include "mainwnd/TalvaneDlg.h"

#include <mmsystem.h>

#include "kernel/Kernel.h"
#include "mainwnd/KeyTones.h"
#include "p2p/PcSpeakerRinger.h"
#include "skin/SkinShell.h"

using namespace main_ids;

namespace {

// Plays the short tones of the window and looks after the players they use. Key tones and the
// call-waiting sound take the same path: choose the output device, report the start to the hook,
// open the player, play once and arm the idle timer. TonesTimer then closes players that have
// finished and repeats the call-waiting sound. The PC speaker's ring runs apart from this in its
// own object, created at the first ring. InstallToneDefaults fills empty hooks and leaves set ones
// alone, so it may run repeatedly.
void TraceTone(const CString& line)
{
    if (ISkinShell* shell = GetSkinShell())
        shell->Trace(line);
}

// The wave-API number of the named output device; an unknown name is the
// default device (-1).
int OutputDeviceId(const CString& name)
{
    // The name must match exactly, and the first match wins if two devices share a name.
    for (UINT i = 0, n = waveOutGetNumDevs(); i < n; ++i) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR && name == caps.szPname)
            return int(i);
    }
    return -1;
}

} // namespace

void CTalvaneDlg::InstallToneDefaults()
{
    TToneHooks& h = m_toneHooks;
    if (!h.connectedCall)
        h.connectedCall = [] {
            // The kernel is asked at the time of the call, not when the hook is installed, so the
            // default may be set before the kernel starts.
            CKernel& kernel = CKernel::GetInstance();
            return kernel.IsStarted() ? int32_t(kernel.FindConnectedCall()) : int32_t(-1);
        };
    if (!h.connectedOrHeldCalls)
        h.connectedOrHeldCalls = [] {
            CKernel& kernel = CKernel::GetInstance();
            return kernel.IsStarted() ? kernel.CountConnectedCalls() : 0;
        };
    if (!h.ringingCalls)
        h.ringingCalls = [](int32_t exceptSlot) {
            CKernel& kernel = CKernel::GetInstance();
            if (!kernel.IsStarted())
                return 0;
            int count = kernel.CountRingingCalls();
            // its own notice may come before the call has left the ringing state
            int32_t direction = 0;
            if (exceptSlot >= 0 && kernel.IsSessionRinging(exceptSlot, direction) && direction == 1)
                --count;
            return count;
        };
    if (!m_commandHooks.playKeyTone)
        m_commandHooks.playKeyTone = [this](char key) { PlayKeyTone(key); };
    if (!h.armTimer)
        h.armTimer = [this](UINT_PTR id, UINT ms) {
            // Without a window there is nothing to own the timer, and SetTimer would make one with
            // another id.
            if (m_hWnd)
                SetTimer(id, ms, nullptr);
        };
}

CString CTalvaneDlg::ToneOutputDevice() const
{
    return m_bSpeakerphone ? m_settings.outputSpeakerphone : m_settings.output;
}

void CTalvaneDlg::ToneStarted(int sound, const CString& device, int loops)
{
    if (m_toneHooks.played)
        m_toneHooks.played(sound, device, loops);
}

void CTalvaneDlg::ArmToneTimer(UINT_PTR id, UINT ms)
{
    // Makes sure that armTimer is filled, as an empty std::function would throw when called.
    InstallToneDefaults();
    m_toneHooks.armTimer(id, ms);
}

void CTalvaneDlg::PlayKeyToneSound(char key)
{
    const int16_t* samples = key_tones::Samples(key);
    // A key without a tone is passed over silently.
    if (!samples)
        return;
    const CString device = ToneOutputDevice();
    ToneStarted(key, device, 1);
    std::string error;
    // The length is given in bytes, hence the factor for 16-bit samples. A failure to open or play
    // is traced and does not disturb the dialling.
    if (!m_keyTonePlayer.Open(OutputDeviceId(device), device, false, key_tones::kRate, 16, nullptr, &error) ||
        !m_keyTonePlayer.Play(samples, key_tones::kSamples * sizeof(int16_t), 1, &error))
        TraceTone(CString("Key tone: ") + error.c_str());
    WatchTonePlayers();
}

void CTalvaneDlg::WatchTonePlayers()
{
    // Setting the same timer again restarts its interval, so a run of quick keys shares one timer.
    if (m_hWnd)
        SetTimer(kTimerTonesIdle, kTonesIdleMs, nullptr);
}

void CTalvaneDlg::PlayCallWaitingSound()
{
    // The sound is loaded at its first use and kept for the repetitions.
    if (!m_callWaitingSound.GetData() && !m_callWaitingSound.LoadFromResource(kCallWaitingSound))
        return;
    const CString device = ToneOutputDevice();
    ToneStarted(kCallWaitingSound, device, 1);
    std::string error;
    if (!m_callWaitingPlayer.Open(OutputDeviceId(device), device, m_callWaitingSound.IsStereo(),
                                  m_callWaitingSound.GetSampleRate(), m_callWaitingSound.GetBitsPerSample(),
                                  nullptr, &error) ||
        !m_callWaitingPlayer.Play(m_callWaitingSound.GetData(), m_callWaitingSound.GetSize(), 1, &error))
        TraceTone(CString("Call waiting: ") + error.c_str());
    WatchTonePlayers();
}

void CTalvaneDlg::SetCallWaitingTone(bool on)
{
    if (!on) {
        m_callWaitingOn = false;
        if (m_hWnd)
            KillTimer(kTimerCallWaiting);
        return;
    }
    PlayCallWaitingSound();
    m_callWaitingOn = true;
    // The first sound is already played here, so counting starts at 1 and the timer brings the
    // second.
    m_ringRepeatCount = 1;
    ArmToneTimer(kTimerCallWaiting, 5000);
}

bool CTalvaneDlg::TonesTimer(UINT_PTR id)
{
    if (id == kTimerTonesIdle) {
        // an open player holds a sound stream, paused or not: closed once its sound is over
        bool playing = false;
        // Each player is judged by itself: a finished one is closed even while another still
        // plays, and the timer goes on until none is playing.
        for (CSoundPlayer* player : {&m_keyTonePlayer, &m_callWaitingPlayer, &m_ringPlayer}) {
            if (player->IsPlaying())
                playing = true;
            else if (player->IsOpen())
                player->Close();
        }
        if (!playing)
            KillTimer(id);
        return true;
    }
    // False leaves timers of other parts to the caller.
    if (id != kTimerCallWaiting)
        return false;
    // after 5000 ms the sound comes again after 7500 ms twice, then every 10000 ms
    ++m_ringRepeatCount;
    // The count is 2 at the first tick and 4 at the third; between and after these the timer
    // simply repeats. The sounds thus come at 0, 5, 12.5, 20 and 30 seconds, then every 10.
    if (m_ringRepeatCount == 4)
        ArmToneTimer(kTimerCallWaiting, 10000);
    else if (m_ringRepeatCount == 2)
        ArmToneTimer(kTimerCallWaiting, 7500);
    PlayCallWaitingSound();
    return true;
}

void CTalvaneDlg::RingPcSpeaker(bool on)
{
    if (!on) {
        if (m_pcSpeakerRinger)
            m_pcSpeakerRinger->Stop();
        return;
    }
    // The setting is checked for starting only, so a ring can still be stopped after the user has
    // switched it off.
    if (m_settings.pcSpeaker == 0)
        return;
    if (!m_pcSpeakerRinger)
        m_pcSpeakerRinger = std::make_unique<CPcSpeakerRinger>(
            m_toneHooks.pcSpeakerBeep ? m_toneHooks.pcSpeakerBeep : &::Beep);
    // a second ringing call keeps the bursts' rhythm
    if (!m_pcSpeakerRinger->IsRinging())
        m_pcSpeakerRinger->Start();
}

bool CTalvaneDlg::PcSpeakerRinging() const
{
    return m_pcSpeakerRinger && m_pcSpeakerRinger->IsRinging();
}
