#pragma once
// CCallSoundsArea: the main window's call sounds: the ring of an incoming
// call (looped on the ring device, and through the PC speaker when the user
// chose it), the knock of a call waiting beside a connected one with its
// repetitions, the dial keys' tones and the tones of a number being dialled.
// The tones play on the output device, the hands-free one with the speaker
// on; each sound's player is closed a while after its sound has ended, as an
// open player holds a stream of the sound server.
// GUI thread only; the window owns the area and hands it the timers it
// arms (kTimerCallWaiting, kTimerTonesIdle).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/OutputMixer.h"
#include "audio/SoundPlayer.h"
#include "audio/WaveFile.h"
#include "framework/String.h"

class CPcSpeakerRinger;
class IMainSite;

class CCallSoundsArea
{
public:
    // What the area asks of the kernel's calls and of the window's timers;
    // the program's unless a test puts its own in.
    struct THooks
    {
        std::function<int32_t()> connectedCall; // slot, -1 when none
        std::function<int()> connectedOrHeldCalls;
        std::function<int(int32_t exceptSlot)> ringingCalls; // incoming calls ringing, but the one named
        // the window's timer when null
        std::function<void(UINT_PTR id, UINT ms)> armTimer;
        // told of every sound started: its id (a key's character for a key tone), device and loops
        std::function<void(int sound, const CString& device, int loops)> played;
        // the PC speaker's tone, which returns when it has ended (kernel32's Beep when null)
        BOOL(WINAPI* pcSpeakerBeep)(DWORD hz, DWORD ms) = nullptr;
    };
    struct TLinks
    {
        // the hands-free pair is in use (the speaker button)
        std::function<bool()> speakerphoneOn;
    };

    static constexpr int kCallWaitingSound = 836;
    static constexpr int kRingSound = 185;
    static constexpr int kRingBackSound = 180;
    static constexpr int kDialTonesSound = 832;

    CCallSoundsArea(IMainSite& site, TLinks links);
    ~CCallSoundsArea();
    CCallSoundsArea(const CCallSoundsArea&) = delete;
    CCallSoundsArea& operator=(const CCallSoundsArea&) = delete;

    THooks& Hooks() { return m_hooks; }

    // A dial key's tone (no sound for a character without one).
    void PlayKeyTone(char key);
    // The tones of a number being dialled, played once as a call starts.
    void PlayDialTones();
    void PlayCallWaitingSound();
    void SetCallWaitingTone(bool on);
    bool CallWaitingToneOn() const { return m_callWaitingOn; }
    // The ring of an incoming call; off names the call that stopped ringing,
    // which no longer counts as ringing.
    void PlayRing(bool on, int32_t stoppedSlot = -1);
    bool RingPlaying() { return m_ringPlayer.IsPlaying(); }
    // The ring-back of a call whose other side rings, looped on the tone device.
    void PlayRingBack(bool on);
    bool RingBackPlaying() const { return m_ringBackPlaying; }
    // The tones' output device, or the ring's, went away: the players on it
    // close, the ring-back's included (RestartRingBack brings it back). A
    // player in use further up this thread's stack is left to its idle close.
    void CloseTonePlayers();
    void CloseRingPlayer();
    // A ring-back that should play and whose player was closed plays again,
    // on the device in use now.
    void RestartRingBack();
    // The ring through the computer's own speaker ("SoundDevices", "PcSpeaker").
    bool PcSpeakerRinging() const;
    // A call has ended: a call still ringing rings aloud again once nothing
    // is connected.
    void OnCallOver();

    bool OnTimer(UINT_PTR id);
    // The window goes: the tones stop (the ring stops with its call).
    void OnDestroy();

private:
    CString ToneDevice() const;
    void Started(int sound, const CString& device, int loops);
    void ArmTimer(UINT_PTR id, UINT ms);
    // Closes the tone players a while after their sounds ended.
    void WatchPlayers();
    void PlayOnce(CSoundPlayer& player, CWaveSound& sound, int id, const char* what);
    void RingPcSpeaker(bool on);
    void StopRing();
    void ReleaseRingDevice();
    static void ReleaseDevice(TOutputRegistration& device);

    IMainSite& m_site;
    TLinks m_links;
    THooks m_hooks;
    CSoundPlayer m_keyTonePlayer, m_callWaitingPlayer, m_dialTonesPlayer, m_ringPlayer, m_ringBackPlayer;
    CWaveSound m_callWaitingSound, m_dialTonesSound, m_ringSound, m_ringBackSound;
    std::unique_ptr<CPcSpeakerRinger> m_pcSpeakerRinger;
    // the ring device counted in the output devices in use while it rings
    TOutputRegistration m_ringDevice;
    // and the ring-back's device while it plays
    TOutputRegistration m_ringBackDevice;
    int m_ringRepeatCount = 0;
    bool m_callWaitingOn = false;
    bool m_ringBackPlaying = false;
    bool m_ringBackBusy = false; // the player is in use further up this thread's stack
    int m_playersBusy = 0;       // so is one of the others
};
