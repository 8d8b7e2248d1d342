#pragma once
// The echo test's recorder of one call: a prompt beep, then what the caller
// says is kept for a few seconds and played back to the caller once, then the
// line is done. The microphone's frames are the clock (one frame every 20 ms
// from the moment the call is armed), so the phases follow the audio that was
// sent, not the wall clock of a loaded machine. Called from the call's
// speaker and microphone threads and from the answerer; all under one lock.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct TEchoTiming
{
    int beepMs = 400;
    int beepHz = 1000;
    // How long the caller is heard before the playback starts.
    int recordMs = 8000;
};

class CEchoTape
{
public:
    enum class Phase
    {
        Waiting,     // not connected yet: nothing kept, silence sent
        Recording,   // the beep, then silence while the caller is kept
        PlayingBack, // the caller's own words go back
        Done,        // everything played back: silence until the call ends
    };

    explicit CEchoTape(const TEchoTiming& timing) : m_timing(timing) {}

    void SetSpeakerRate(int rate);
    void SetMicrophoneRate(int rate);
    // The call is connected: the next microphone frame starts the recording.
    void Arm();
    // What the call plays to us (the caller's voice), at the speaker's rate.
    void Heard(const int16_t* samples, size_t count);
    // What the call sends to the caller, at the microphone's rate.
    void Speak(int16_t* samples, size_t count);
    Phase GetPhase() const;
    // Samples kept of the caller, at the speaker's rate.
    size_t Kept() const;

private:
    int16_t Beep(size_t at) const;

    const TEchoTiming m_timing;
    mutable std::mutex m_lock;
    Phase m_phase = Phase::Waiting;
    int m_speakerRate = 8000;
    int m_microphoneRate = 8000;
    size_t m_spoken = 0; // microphone samples since armed
    size_t m_playedAt = 0;
    std::vector<int16_t> m_kept;
};
