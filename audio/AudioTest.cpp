/*
 * Runs one sound test at a time on a voice engine, with the current phase held as a state object:
 * none, input or output. Start, stop, timer and engine events take the shared lock and go to the
 * current state, which works the engine and timers, reports codes to the owner and picks the next
 * state. Timer 1 paces microphone levels, timer 2 speaker levels, and timer 3 ends a recording to
 * file. Encoded frames from the engine are written straight back into it. Initialize has to come
 * first; a start without it is refused.
 */
#include "audio/AudioTest.h"

#include <cstring>
#include <vector>

#include "audio/AudioLog.h"
#include "voice/AudioSession.h"

// --- the states ------------------------------------------------------------------

class CAudioTest::CState
{
public:
    virtual ~CState() = default;
    // What a state does not override does nothing, so a start during a running test, or an event
    // that comes after its end, is dropped without a report.
    virtual void StartInputTestToFile(CAudioTest&, int, int, int, const char*) const {}
    virtual void StartInputTest(CAudioTest&, int, int) const {}
    virtual void StartOutputTest(CAudioTest&, int, int, bool, unsigned) const {}
    virtual void StartPlaybackOfFile(CAudioTest&, int, int, bool, const char*) const {}
    virtual void StartPlaybackOfRecording(CAudioTest&, int, int, bool) const {}
    virtual void StopInputTest(CAudioTest&) const {}
    virtual void StopOutputTest(CAudioTest&) const {}
    // The one default that acts: the new pair is remembered in every state, and an engine that is
    // already up is switched over without ending the test.
    virtual void OnSetAudioDevice(CAudioTest& t, int input, int output) const
    {
        t.m_input = input;
        t.m_output = output;
        if (t.m_engine && t.m_engine->IsInitialized()) {
            t.m_engine->ChangeDevice(input, output);
        }
    }
    virtual void OnRecordingEnded(CAudioTest&, int) const {}
    virtual void OnInputLevelTimer(CAudioTest&) const {}
    virtual void OnOutputLevelTimer(CAudioTest&) const {}
    virtual void OnPlaybackEnded(CAudioTest&, int) const {}
    virtual const char* GetName() const = 0;
};

namespace {

// Stateless, and of static storage: they outlive every audio test.
const CAudioTest::CState& NullState();
// Declared ahead because CStateNull changes to states whose classes are defined after it.
const CAudioTest::CState& InputState();
const CAudioTest::CState& OutputState();

} // namespace

class CStateNull final : public CAudioTest::CState
{
public:
    void StartInputTestToFile(CAudioTest& t, int input, int output, int seconds,
                              const char* file) const override
    {
        if (!Ready(t)) {
            return;
        }
        t.ResetAllData();
        t.m_input = input;
        t.m_output = output;
        t.m_seconds = seconds;
        t.m_recordingFile = file ? file : "";
        if (!t.StartVoiceEngine()) {
            t.Report(CAudioTest::kEngineFailed);
            t.ChangeState(NullState());
            return;
        }
        t.StartTimer(1, 100, true);
        if (t.m_recordingFile.empty()) {
            // What was started for the recording ends with it.
            t.StopTimer(1);
            t.StopVoiceEngine();
            t.Report(CAudioTest::kNoFileName);
            t.ChangeState(NullState());
            return;
        }
        // One-shot: 5 seconds give 5000 ms, after which TimerCallback ends the recording through
        // OnRecordingEnded. The plain input test sets no such timer and runs until it is stopped.
        t.StartTimer(3, uint32_t(seconds) * 1000u, false);
        t.StartRecording();
        t.ChangeState(InputState());
    }
    void StartInputTest(CAudioTest& t, int input, int output) const override
    {
        if (!Ready(t)) {
            return;
        }
        t.ResetAllData();
        t.m_input = input;
        t.m_output = output;
        if (!t.StartVoiceEngine()) {
            t.Report(CAudioTest::kEngineFailed);
            t.ChangeState(NullState());
            return;
        }
        t.StartTimer(1, 100, true);
        t.MuteSpeaker(false);
        t.ChangeState(InputState());
    }
    void StartOutputTest(CAudioTest& t, int input, int output, bool loop, unsigned resourceId) const override
    {
        if (!Ready(t)) {
            return;
        }
        t.ResetAllData();
        t.m_input = input;
        t.m_output = output;
        t.m_resourceId = resourceId;
        Play(t, loop, false);
    }
    void StartPlaybackOfFile(CAudioTest& t, int input, int output, bool loop, const char* file) const override
    {
        if (!Ready(t)) {
            return;
        }
        t.ResetAllData();
        t.m_input = input;
        t.m_output = output;
        t.m_voiceFile = file ? file : "";
        Play(t, loop, false);
    }
    void StartPlaybackOfRecording(CAudioTest& t, int input, int output, bool loop) const override
    {
        if (!Ready(t)) {
            return;
        }
        // No ResetAllData here, unlike the other starts: it would clear m_recordingFile, the name
        // the last recording left behind and the very file to be played.
        t.m_input = input;
        t.m_output = output;
        Play(t, loop, true);
    }
    const char* GetName() const override { return "Null"; }

private:
    static bool Ready(CAudioTest& t)
    {
        if (!t.m_initialized) {
            t.Report(CAudioTest::kNotInitialized);
            return false;
        }
        return true;
    }
    static void Play(CAudioTest& t, bool loop, bool recording)
    {
        // Loading comes before the engine start, so a missing or unreadable file leaves nothing
        // running that would have to be stopped.
        if (!t.LoadFileToPlay(recording)) {
            t.Report(CAudioTest::kLoadFailed);
            t.ChangeState(NullState());
            return;
        }
        if (!t.StartVoiceEngine()) {
            t.Report(CAudioTest::kEngineFailed);
            t.ChangeState(NullState());
            return;
        }
        t.StartTimer(2, 100, true);
        t.StartPlayback(loop);
        t.ChangeState(OutputState());
    }
};

class CStateTestingInputDevice final : public CAudioTest::CState
{
public:
    void StopInputTest(CAudioTest& t) const override
    {
        t.StopTimer(1);
        t.StopVoiceEngine();
        // Both input tests share this state; a non-empty file name is what marks the one that
        // records and so has timer 3 and an open recording to end.
        if (!t.m_recordingFile.empty()) {
            t.StopTimer(3);
            t.StopRecording();
            t.Report(CAudioTest::kRecordingToFileAborted);
        } else {
            t.Report(CAudioTest::kInputTestAborted);
        }
        t.ChangeState(NullState());
    }
    void OnRecordingEnded(CAudioTest& t, int code) const override
    {
        t.StopTimer(1);
        t.StopTimer(3);
        if (code == CAudioTest::kRecordingToFileFinished) {
            t.StopRecording(); // the file is whole before the owner plays it
        }
        t.StopVoiceEngine();
        // The report goes out while this state is still current, so a start made from inside the
        // callback falls on an empty operation. The owner has to start playing the recording after
        // the callback has returned.
        t.Report(code);
        t.ChangeState(NullState());
    }
    void OnInputLevelTimer(CAudioTest& t) const override
    {
        t.Report(CAudioTest::kMicrophoneLevel, t.Level(1));
    }
    const char* GetName() const override { return "TestingInputDevice"; }
};

class CStateTestingOutputDevice final : public CAudioTest::CState
{
public:
    void StopOutputTest(CAudioTest& t) const override { OnPlaybackEnded(t, CAudioTest::kPlaybackAborted); }
    void OnOutputLevelTimer(CAudioTest& t) const override { t.Report(CAudioTest::kSpeakerLevel, t.Level(3)); }
    void OnPlaybackEnded(CAudioTest& t, int code) const override
    {
        t.StopTimer(2);
        // A sound that finished has run out by itself; only an aborted one must still be taken out
        // of the engine.
        if (code == CAudioTest::kPlaybackAborted) {
            t.StopPlayback();
        }
        t.StopVoiceEngine();
        t.Report(code);
        t.ChangeState(NullState());
    }
    const char* GetName() const override { return "TestingOutputDevice"; }
};

namespace {

const CAudioTest::CState& NullState()
{
    static const CStateNull state;
    return state;
}
const CAudioTest::CState& InputState()
{
    static const CStateTestingInputDevice state;
    return state;
}
const CAudioTest::CState& OutputState()
{
    static const CStateTestingOutputDevice state;
    return state;
}

} // namespace

// --- CAudioTest -------------------------------------------------------------------

CAudioTest::CAudioTest(EngineMaker maker, void* makerContext)
    : m_maker(maker), m_makerContext(makerContext), m_state(&NullState())
{
}

CAudioTest::~CAudioTest()
{
    Shutdown();
}

bool CAudioTest::Initialize(CQuvBase* log, CEngineLock* lock, Callback callback, void* user)
{
    // A second Initialize first ends the running test and drops the old engine, sound and
    // callback. On a fresh object this returns at once.
    Shutdown();
    m_timers.Start(&TimerCallback, uintptr_t(this));
    m_lock = lock ? lock : &m_ownLock;
    m_callback = callback;
    m_user = user;
    m_engine = m_maker ? m_maker(m_makerContext) : MakeVoiceTestEngine(kProgramAudioSession);
    m_sound = std::make_unique<CWaveSound>();
    m_log = log;
    m_initialized = m_engine != nullptr;
    return m_initialized;
}

bool CAudioTest::Shutdown()
{
    if (!m_initialized) {
        return false;
    }
    m_initialized = false;
    // Done before the lock is taken, because TimerCallback takes the same lock: waiting for a
    // running callback while holding it could deadlock.
    m_timers.KillAllTimers();
    m_timers.Stop();
    {
        std::lock_guard<CEngineLock> hold(*m_lock);
        // Both stops are called without asking which test runs, since the one that does not fit
        // the state does nothing. The owner still gets the abort code, as the callback is cleared
        // only further down.
        m_state->StopInputTest(*this);
        m_state->StopOutputTest(*this);
        if (m_state != &NullState()) {
            return false;
        }
    }
    AudioLogPlain(m_log, "%s - delete m_pVoiceEngine", "CAudioTest::Shutdown");
    // Outside the lock's block, so that an engine thread waiting in FrameCallback can get the lock
    // and return while the engine is taken down.
    m_engine.reset();
    m_sound.reset();
    m_lock = &m_ownLock;
    m_callback = nullptr;
    m_user = nullptr;
    return true;
}

// Runs one operation of the current state under the lock. The operation may replace m_state while
// it runs, which is harmless because the state objects are static. The lock has to be re-entrant:
// an owner that calls the test again from its callback enters it twice on one thread.
#define AUDIO_TEST_DISPATCH(call)                                                                            \
    do {                                                                                                     \
        std::lock_guard<CEngineLock> hold(*m_lock);                                                          \
        m_state->call;                                                                                       \
    } while (0)

void CAudioTest::StartInputTest(int input, int output)
{
    AUDIO_TEST_DISPATCH(StartInputTest(*this, input, output));
}
void CAudioTest::StartInputTestToFile(int input, int output, int seconds, const char* file)
{
    AUDIO_TEST_DISPATCH(StartInputTestToFile(*this, input, output, seconds, file));
}
void CAudioTest::StartOutputTest(int input, int output, bool loop, unsigned resourceId)
{
    AUDIO_TEST_DISPATCH(StartOutputTest(*this, input, output, loop, resourceId));
}
void CAudioTest::StartPlaybackOfFile(int input, int output, bool loop, const char* file)
{
    AUDIO_TEST_DISPATCH(StartPlaybackOfFile(*this, input, output, loop, file));
}
void CAudioTest::StartPlaybackOfRecording(int input, int output, bool loop)
{
    AUDIO_TEST_DISPATCH(StartPlaybackOfRecording(*this, input, output, loop));
}
void CAudioTest::StopInputTest()
{
    AUDIO_TEST_DISPATCH(StopInputTest(*this));
}
void CAudioTest::StopOutputTest()
{
    AUDIO_TEST_DISPATCH(StopOutputTest(*this));
}
void CAudioTest::SetAudioDevices(int input, int output)
{
    std::lock_guard<CEngineLock> hold(*m_lock);
    // The same pair again leaves a running engine undisturbed.
    if (input != m_input || output != m_output) {
        m_state->OnSetAudioDevice(*this, input, output);
    }
}
void CAudioTest::OnPlaybackFinished()
{
    AUDIO_TEST_DISPATCH(OnPlaybackEnded(*this, kPlaybackFinished));
}
void CAudioTest::OnPlaybackAborted()
{
    AUDIO_TEST_DISPATCH(OnPlaybackEnded(*this, kPlaybackAborted));
}
void CAudioTest::OnRecordingFinished()
{
    AUDIO_TEST_DISPATCH(OnRecordingEnded(*this, kRecordingFinished));
}
void CAudioTest::OnRecordingToFileFinished()
{
    AUDIO_TEST_DISPATCH(OnRecordingEnded(*this, kRecordingToFileFinished));
}

const char* CAudioTest::StateName() const
{
    return m_state->GetName();
}

void CAudioTest::TimerCallback(uintptr_t value)
{
    CAudioTest& t = *reinterpret_cast<CAudioTest*>(value);
    std::lock_guard<CEngineLock> hold(*t.m_lock);
    uintptr_t id, p1, p2, p3;
    // Takes all expired timers in one go and reads m_state afresh for each. If timer 3 ends the
    // recording and timer 1 is still due, the level event meets the null state and is ignored.
    while (t.m_timers.GetExpiredTimer(id, p1, p2, p3)) {
        if (id == 1) {
            t.m_state->OnInputLevelTimer(t);
        } else if (id == 2) {
            t.m_state->OnOutputLevelTimer(t);
        } else if (id == 3) {
            t.m_state->OnRecordingEnded(t, t.m_recordingFile.empty() ? kRecordingFinished
                                                                     : kRecordingToFileFinished);
        }
    }
}

int CAudioTest::EventCallback(void* self, int type, int)
{
    CAudioTest& t = *static_cast<CAudioTest*>(self);
    if (type == 1) {
        t.OnPlaybackFinished();
    } else if (type == 4) {
        t.OnPlaybackAborted();
    }
    return 0;
}

void CAudioTest::FrameCallback(void* self, const uint8_t* frame, int length)
{
    CAudioTest& t = *static_cast<CAudioTest*>(self);
    std::lock_guard<CEngineLock> hold(*t.m_lock);
    if (t.m_engine) {
        // The microphone's frame goes back in as if received, which makes the round trip the user
        // hears. The 16-bit sequence number wraps from 65535 to 0.
        t.m_engine->WriteFrame(frame, length, t.m_sequence++);
    }
}

void CAudioTest::Report(int code, float value)
{
    if (m_callback) {
        m_callback(m_user, code, value);
    }
}

void CAudioTest::ChangeState(const CState& next)
{
    // Only the pointer changes; states have no entry or exit actions, so the caller must have set
    // up or stopped timers and engine itself.
    AudioLogPlain(m_log, "\nStateChange from %s to %s\n", m_state->GetName(), next.GetName());
    m_state = &next;
}

bool CAudioTest::StartVoiceEngine()
{
    if (!m_engine) {
        return false;
    }
    if (m_engine->IsInitialized()) {
        return true;
    }
    if (!m_engine->Init(m_log, m_lock, m_input, m_output, this, &EventCallback, &FrameCallback)) {
        return false;
    }
    // True silences the speaker, so each fresh engine begins mute. The plain input test then opens
    // it by MuteSpeaker(false) and playback by SetRunning(false), while a recording keeps it
    // silent.
    m_engine->SetRunning(true);
    return !m_engine->IsStartFailed() && m_engine->Start(1, this);
}

void CAudioTest::StopVoiceEngine()
{
    if (m_engine && m_engine->IsInitialized()) {
        m_engine->Stop();
    }
}

void CAudioTest::StartTimer(int number, uint32_t milliseconds, bool periodic)
{
    m_timers.SetTimer(uintptr_t(number), 0, 0, 0, milliseconds, periodic);
}

void CAudioTest::StopTimer(int number)
{
    m_timers.KillTimer(uintptr_t(number), 0, 0, 0);
}

void CAudioTest::ResetAllData()
{
    m_seconds = 0;
    m_resourceId = 0;
    m_sequence = 0;
    m_voiceFile.clear();
    m_recordingFile.clear();
}

bool CAudioTest::LoadFileToPlay(bool recording)
{
    if (!m_sound) {
        return false;
    }
    // The sources are tried in order: the last recording if asked for, then the named file, then
    // the built-in resource. StartOutputTest clears both names first, so it gets to the resource;
    // with resource id 0 the load fails.
    if (recording && !m_recordingFile.empty()) {
        return m_sound->LoadFromFile(m_recordingFile.c_str());
    }
    if (m_voiceFile.empty()) {
#ifdef _WIN32
        return m_resourceId != 0 && m_sound->LoadFromResource(m_resourceId);
#else
        return false;
#endif
    }
    return m_sound->LoadFromFile(m_voiceFile.c_str());
}

void CAudioTest::StartRecording()
{
    if (!m_engine || !m_engine->IsInitialized()) {
        return;
    }
    m_engine->SetSpeakerMute(false);
    m_engine->SetRunning(true);
    m_engine->SetProcessingFlag(false);
    for (int which = 0; which < 3; ++which) {
        m_engine->SetVadOption(which, false);
    }
    m_engine->StartRecordingToFile(m_recordingFile.c_str());
}

void CAudioTest::StopRecording()
{
    // IsInitialized is not asked, unlike in StartRecording, because StopInputTest calls this after
    // it has stopped the engine.
    if (!m_engine) {
        return;
    }
    m_engine->SetRunning(true);
    m_engine->SetProcessingFlag(true);
    m_engine->StopRecordingToFile();
}

void CAudioTest::StartPlayback(bool loop)
{
    if (!m_engine || !m_engine->IsInitialized() || !m_sound || m_sound->GetSize() == 0) {
        return;
    }
    m_engine->SetRunning(false);
    m_engine->SetSpeakerMute(true);
    m_engine->SetProcessingFlag(false);
    for (int which = 0; which < 3; ++which) {
        m_engine->SetVadOption(which, false);
    }
    // The size is in bytes and the engine counts 16-bit samples: 16000 bytes are 8000 samples.
    m_engine->InsertSound(reinterpret_cast<const int16_t*>(m_sound->GetData()), int(m_sound->GetSize() / 2),
                          m_sound->GetSampleRate(), loop, 2);
}

void CAudioTest::StopPlayback()
{
    if (!m_engine) {
        return;
    }
    m_engine->SetRunning(true);
    m_engine->StopSound();
}

void CAudioTest::MuteSpeaker(bool mute)
{
    // Without an initialized engine the wish is dropped, not kept for the next start.
    if (m_engine && m_engine->IsInitialized()) {
        m_engine->SetRunning(mute);
    }
}

float CAudioTest::Level(int which)
{
    // The order is microphone peak, microphone level, speaker peak, speaker level, so the states
    // ask for 1 and 3. which must lie in 0..3; without a running engine the answer is 0.
    float levels[4] = {0, 0, 0, 0};
    if (m_engine && m_engine->IsInitialized()) {
        m_engine->GetLevels(levels[0], levels[1], levels[2], levels[3]);
    }
    return levels[which];
}
