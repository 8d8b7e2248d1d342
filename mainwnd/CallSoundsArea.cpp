#include "mainwnd/CallSoundsArea.h"

#include <mmsystem.h>

#include <string>

#include "audio/AudioDeviceList.h"
#include "mainwnd/KeyTones.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "p2p/PcSpeakerRinger.h"
#include "skin/SkinDialog.h"
#include "skin/SkinShell.h"

using namespace main_ids;

namespace {

// Players left open after their sound are closed at this pace.
constexpr UINT kTonesIdleMs = 2000;
// The knock comes again after 5000 ms, twice after 7500 ms, then every 10000 ms.
constexpr UINT kKnockFirstMs = 5000, kKnockSoonMs = 7500, kKnockLaterMs = 10000;
// The ring loops until its call stops ringing.
constexpr int kRingLoops = 10000;

void TraceSound(const CString& line)
{
    if (ISkinShell* shell = GetSkinShell())
        shell->Trace(line);
}

// The device list's number of the named output device; a name no longer
// listed plays on the default device.
int OutputDeviceId(const CString& name)
{
    std::string listed = name.GetString();
    return CAudioDevice::GetDeviceId(2, listed);
}

} // namespace

CCallSoundsArea::CCallSoundsArea(IMainSite& site, TLinks links) : m_site(site), m_links(std::move(links)) {}

CCallSoundsArea::~CCallSoundsArea()
{
    ReleaseRingDevice();
    ReleaseDevice(m_ringBackDevice);
}

void CCallSoundsArea::StopRing()
{
    m_ringPlayer.Stop();
    ReleaseRingDevice();
}

void CCallSoundsArea::ReleaseDevice(TOutputRegistration& device)
{
    if (device)
        UnregisterVoiceEngine(device);
    device = TOutputRegistration{};
}

void CCallSoundsArea::ReleaseRingDevice()
{
    ReleaseDevice(m_ringDevice);
}

CString CCallSoundsArea::ToneDevice() const
{
    const CMainSettings& settings = m_site.Settings();
    const bool handsFree = m_links.speakerphoneOn && m_links.speakerphoneOn();
    return handsFree ? settings.outputSpeakerphone : settings.output;
}

void CCallSoundsArea::Started(int sound, const CString& device, int loops)
{
    if (m_hooks.played)
        m_hooks.played(sound, device, loops);
}

void CCallSoundsArea::ArmTimer(UINT_PTR id, UINT ms)
{
    if (m_hooks.armTimer)
        m_hooks.armTimer(id, ms);
    else if (m_site.Window().m_hWnd)
        m_site.Window().SetTimer(id, ms, nullptr);
}

void CCallSoundsArea::WatchPlayers()
{
    if (m_site.Window().m_hWnd)
        m_site.Window().SetTimer(kTimerTonesIdle, kTonesIdleMs, nullptr);
}

void CCallSoundsArea::PlayKeyTone(char key)
{
    const int16_t* samples = key_tones::Samples(key);
    if (!samples)
        return;
    const CString device = ToneDevice();
    Started(key, device, 1);
    std::string error;
    if (!m_keyTonePlayer.Open(OutputDeviceId(device), device, false, key_tones::kRate, 16, nullptr, &error) ||
        !m_keyTonePlayer.Play(samples, key_tones::kSamples * sizeof(int16_t), 1, &error))
        TraceSound(CString("Key tone: ") + error.c_str());
    WatchPlayers();
}

void CCallSoundsArea::PlayOnce(CSoundPlayer& player, CWaveSound& sound, int id, const char* what)
{
    if (!sound.GetData() && !sound.LoadFromResource(id))
        return;
    const CString device = ToneDevice();
    Started(id, device, 1);
    std::string error;
    if (!player.Open(OutputDeviceId(device), device, sound.IsStereo(), sound.GetSampleRate(),
                     sound.GetBitsPerSample(), nullptr, &error) ||
        !player.Play(sound.GetData(), sound.GetSize(), 1, &error))
        TraceSound(CString(what) + ": " + error.c_str());
    WatchPlayers();
}

void CCallSoundsArea::PlayCallWaitingSound()
{
    PlayOnce(m_callWaitingPlayer, m_callWaitingSound, kCallWaitingSound, "Call waiting");
}

void CCallSoundsArea::PlayDialTones()
{
    PlayOnce(m_dialTonesPlayer, m_dialTonesSound, kDialTonesSound, "Dialling tones");
}

void CCallSoundsArea::SetCallWaitingTone(bool on)
{
    if (!on) {
        m_callWaitingOn = false;
        if (m_site.Window().m_hWnd)
            m_site.Window().KillTimer(kTimerCallWaiting);
        return;
    }
    PlayCallWaitingSound();
    m_callWaitingOn = true;
    m_ringRepeatCount = 1;
    ArmTimer(kTimerCallWaiting, kKnockFirstMs);
}

void CCallSoundsArea::PlayRing(bool on, int32_t stoppedSlot)
{
    if (!on) {
        // another call still ringing keeps the ring, or waits beside a connected call
        if (m_hooks.ringingCalls(stoppedSlot) == 0) {
            SetCallWaitingTone(false);
            StopRing();
            RingPcSpeaker(false);
        } else if (m_hooks.connectedCall() >= 0) {
            StopRing();
            RingPcSpeaker(false);
            SetCallWaitingTone(true);
        }
        WatchPlayers();
        return;
    }
    // beside a connected or held call a new call only knocks
    if (m_hooks.connectedOrHeldCalls() > 0) {
        SetCallWaitingTone(true);
        return;
    }
    // rings even where no sound device plays the tone
    RingPcSpeaker(true);
    if (m_ringPlayer.IsPlaying())
        return;
    if (!m_ringSound.GetData() && !m_ringSound.LoadFromResource(kRingSound))
        return;
    const CString device = m_site.Settings().ring;
    Started(kRingSound, device, kRingLoops);
    std::string error;
    const int id = OutputDeviceId(device);
    if (!m_ringPlayer.Open(id, device, m_ringSound.IsStereo(), m_ringSound.GetSampleRate(),
                           m_ringSound.GetBitsPerSample(), nullptr, &error) ||
        !m_ringPlayer.Play(m_ringSound.GetData(), m_ringSound.GetSize(), kRingLoops, &error)) {
        TraceSound(CString("Ring tone: ") + error.c_str());
        return;
    }
    // before Vista the device's mixer is made audible while it rings; the
    // registry knows devices by name, so it learns the present numbering first
    if (!m_ringDevice && id >= 0) {
        EnumerateWaveOutDevices();
        m_ringDevice = RegisterVoiceEngine(uint32_t(id), nullptr);
    }
}

void CCallSoundsArea::PlayRingBack(bool on)
{
    m_ringBackPlaying = on;
    // The sound system's calls wait for its own thread, and the window takes
    // the calls' notices meanwhile: a notice that comes in then is taken up
    // once the player is free again.
    if (m_ringBackBusy)
        return;
    m_ringBackBusy = true;
    for (bool done = false; !done;) {
        const bool wanted = m_ringBackPlaying;
        if (!wanted) {
            if (m_ringBackPlayer.IsPlaying())
                m_ringBackPlayer.Stop();
            ReleaseDevice(m_ringBackDevice);
        } else if (!m_ringBackPlayer.IsPlaying() &&
                   (m_ringBackSound.GetData() || m_ringBackSound.LoadFromResource(kRingBackSound))) {
            const CString device = ToneDevice();
            Started(kRingBackSound, device, kRingLoops);
            std::string error;
            const int id = OutputDeviceId(device);
            if (!m_ringBackPlayer.Open(id, device, m_ringBackSound.IsStereo(),
                                       m_ringBackSound.GetSampleRate(), m_ringBackSound.GetBitsPerSample(),
                                       nullptr, &error) ||
                !m_ringBackPlayer.Play(m_ringBackSound.GetData(), m_ringBackSound.GetSize(), kRingLoops,
                                       &error)) {
                TraceSound(CString("Ring-back tone: ") + error.c_str());
            } else if (!m_ringBackDevice && id >= 0) {
                // audible before Vista as the ring is
                EnumerateWaveOutDevices();
                m_ringBackDevice = RegisterVoiceEngine(uint32_t(id), nullptr);
            }
        }
        done = m_ringBackPlaying == wanted;
    }
    m_ringBackBusy = false;
    WatchPlayers();
}

void CCallSoundsArea::OnCallOver()
{
    if (m_hooks.connectedCall() < 0 && m_hooks.ringingCalls(-1) > 0) {
        SetCallWaitingTone(false);
        PlayRing(true);
    }
}

bool CCallSoundsArea::OnTimer(UINT_PTR id)
{
    if (id == kTimerTonesIdle) {
        // an open player holds a sound stream, paused or not: closed once its sound is over
        bool playing = false;
        for (CSoundPlayer* player :
             {&m_keyTonePlayer, &m_callWaitingPlayer, &m_dialTonesPlayer, &m_ringPlayer, &m_ringBackPlayer}) {
            if (player->IsPlaying())
                playing = true;
            else if (player->IsOpen())
                player->Close();
        }
        if (!m_ringPlayer.IsPlaying())
            ReleaseRingDevice();
        if (!playing)
            m_site.Window().KillTimer(id);
        return true;
    }
    if (id != kTimerCallWaiting)
        return false;
    ++m_ringRepeatCount;
    if (m_ringRepeatCount == 4)
        ArmTimer(kTimerCallWaiting, kKnockLaterMs);
    else if (m_ringRepeatCount == 2)
        ArmTimer(kTimerCallWaiting, kKnockSoonMs);
    PlayCallWaitingSound();
    return true;
}

void CCallSoundsArea::OnDestroy()
{
    m_callWaitingPlayer.Stop();
    m_keyTonePlayer.Stop();
    m_dialTonesPlayer.Stop();
    m_ringBackPlayer.Stop();
}

void CCallSoundsArea::RingPcSpeaker(bool on)
{
    if (!on) {
        if (m_pcSpeakerRinger)
            m_pcSpeakerRinger->Stop();
        return;
    }
    if (m_site.Settings().pcSpeaker == 0)
        return;
    if (!m_pcSpeakerRinger)
        m_pcSpeakerRinger =
            std::make_unique<CPcSpeakerRinger>(m_hooks.pcSpeakerBeep ? m_hooks.pcSpeakerBeep : &::Beep);
    // a second ringing call keeps the bursts' rhythm
    if (!m_pcSpeakerRinger->IsRinging())
        m_pcSpeakerRinger->Start();
}

bool CCallSoundsArea::PcSpeakerRinging() const
{
    return m_pcSpeakerRinger && m_pcSpeakerRinger->IsRinging();
}
