/*
 * Carries speech both ways between the owner and the audio devices. A received frame is decoded,
 * searched for DTMF digits and put into the jitter buffer, which plays it through CPlayout to the
 * speaker; a captured frame goes through the processing, if there is one, and is encoded and
 * handed to the owner's call-back. In a conference the conferencer mixes the other parties into
 * both paths, while the local party uses this transport's own codec and devices. Init must come
 * before Start, and each Stop goes back one of these two levels. m_codec guards the vocoder and
 * what belongs to it, m_playLock the speaker and the frame being gathered for it.
 */
#include "voice/VoipTransport.h"

#include "voice/CodecKind.h"
#include "voice/EngineLog.h"
#include "voice/FrameSizeCheck.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// Atomic, so it can be set and read from different threads without a lock. The pointer is not
// owned.
std::atomic<IVoiceDeviceFactory*> g_factory{nullptr};
// Upper limit for the offset at which EncodeAndSend lets the encoder write into m_send.
constexpr int kMaxHeadRoom = 64;
} // namespace

void SetVoiceDeviceFactory(IVoiceDeviceFactory* factory)
{
    // An engine copies the pointer when it is constructed, so a change here reaches engines made
    // afterwards. The factory must outlive those that took it.
    g_factory.store(factory);
}

IVoiceDeviceFactory* GetVoiceDeviceFactory()
{
    return g_factory.load();
}

CVoipTransport::CVoipTransport(IVoiceDeviceFactory* factory)
    : m_factory(factory ? factory : GetVoiceDeviceFactory())
{
}

CVoipTransport::~CVoipTransport()
{
    // The parts end first because they still use the other two: the capture path mixes through the
    // conferencer, and sounds and digits are posted to the events.
    StopParts();
    m_conferencer.Stop();
    m_events.Stop();
}

bool CVoipTransport::Init(CQuvBase* log, IEngineLock* ownerLock, const uint8_t*, int headRoom, int overhead,
                          int microphoneId, int speakerId, void* owner, EventCallback eventCallback,
                          FrameCallback frameCallback, ConferenceFrameCallback conferenceCallback,
                          bool option)
{
    return InitCommon(log, ownerLock, headRoom, overhead, microphoneId, speakerId, owner, eventCallback,
                      frameCallback, conferenceCallback, false, option);
}

bool CVoipTransport::InitConference(CQuvBase* log, IEngineLock* ownerLock, int headRoom, int overhead,
                                    int microphoneId, int speakerId, void* owner, EventCallback eventCallback,
                                    ConferenceFrameCallback conferenceCallback, bool option)
{
    // The plain frame call-back stays null: with m_conference set, EncodeAndSend uses the
    // conference call-back.
    return InitCommon(log, ownerLock, headRoom, overhead, microphoneId, speakerId, owner, eventCallback,
                      nullptr, conferenceCallback, true, option);
}

bool CVoipTransport::InitCommon(CQuvBase* log, IEngineLock* ownerLock, int headRoom, int overhead,
                                int microphoneId, int speakerId, void* owner, EventCallback eventCallback,
                                FrameCallback frameCallback, ConferenceFrameCallback conferenceCallback,
                                bool conference, bool option)
{
    // Whatever ran before ends first, down to not initialised.
    while (Stop()) {
    }
    // a call's events lie milliseconds apart: the lines show by how much
    EngineLogMilliseconds();
    std::string microphone, speaker;
    // Both names are looked up before a member is overwritten, though the previous engine has
    // already ended by now. They are kept because they form the device key and let ChangeDevice
    // notice that an id has come to mean another device.
    if (m_factory == nullptr || !m_factory->DeviceName(1, microphoneId, microphone)) {
        EngineLog(log, 3, "CVoipTransport::Init - Specified microphone devicenr %d not found", microphoneId);
        return false;
    }
    if (!m_factory->DeviceName(2, speakerId, speaker)) {
        EngineLog(log, 3, "CVoipTransport::Init - Specified speaker devicenr %d not found", speakerId);
        return false;
    }
    // The head room is used as an offset into the send buffer, so a negative or too large value
    // must be refused here.
    if (headRoom < 0 || headRoom > kMaxHeadRoom)
        return false;
    m_log = log;
    m_ownerLock = ownerLock;
    m_headRoom = headRoom;
    m_overhead = overhead;
    m_microphoneId = microphoneId;
    m_speakerId = speakerId;
    m_microphoneName = microphone;
    m_speakerName = speaker;
    m_owner = owner;
    m_eventCallback = eventCallback;
    m_frameCallback = frameCallback;
    m_conferenceCallback = conferenceCallback;
    // Handed on when Start builds the parts: it lets the gain control steer the microphone and the
    // microphone enforce its settings.
    m_option = option;
    m_localPartyId = -1;
    {
        std::scoped_lock play(m_playLock);
        // Each Init leaves the speaker switched off; Start copies this value into the speaker it
        // makes, so SetRunning(true) is needed before sound is heard.
        m_running = false;
    }
    if (!m_events.Init(log, ownerLock, owner, eventCallback))
        return false;
    m_conference = conference;
    // A fiftieth of the rate is the number of samples in a 20 ms frame. The routine passed here
    // gets this object back as its first argument.
    if (conference && !m_conferencer.Init(log, ownerLock, this, &ConferenceFrameRoutine, kSpeakerValue,
                                          kConferenceRate, kConferenceRate / 50, headRoom)) {
        EngineLog(log, kEngineLogPlain, "CVoipTransport::Init - Conferencer init failed");
        m_conference = false;
        return false;
    }
    m_initialized = true;
    return true;
}

// The caller holds m_codec, because both codec paths read the flag and use the filters under that
// lock. When on, the local party's codec runs at 8000 Hz inside a conference at kConferenceRate:
// received speech is converted up and sent speech down.
void CVoipTransport::SetNarrowband(bool on)
{
    m_narrowInConference = on;
    // Each party's signal starts the filters afresh.
    if (on) {
        m_confUp.Init(CConferenceResampler::Direction::Up);
        m_confDown.Init(CConferenceResampler::Direction::Down);
    } else {
        m_confUp.Reset();
        m_confDown.Reset();
    }
}

// Replaces the running codec. The old one is closed first, so a failure leaves none at all; kind 0
// records this and makes EncodeAndSend drop frames. The method takes m_codec itself, so callers
// take the lock only after it returns, to change m_kind.
bool CVoipTransport::InitCodec(int kind)
{
    std::scoped_lock codec(m_codec);
    m_vocoder.Close();
    const bool ok = m_vocoder.Init(kind, CodecFrameBytes(kind));
    m_codecHolderKind = ok ? kind : 0;
    return ok;
}

// The kind the vocoder really runs, 0 after a failure. m_kind is what the size check goes by and
// can differ from it.
int CVoipTransport::CodecHolderKind()
{
    std::scoped_lock codec(m_codec);
    return m_codecHolderKind;
}

bool CVoipTransport::Start(int kind, void* user)
{
    // A running engine keeps its codec and user; the arguments are ignored and the answer is still
    // true.
    if (m_started)
        return true;
    if (!m_initialized)
        return false;
    // Takes down whatever was built so far but leaves the engine initialised, so Start can be
    // tried again without Init.
    auto fail = [this](const char* text) {
        EngineLog(m_log, kEngineLogPlain, "%s", text);
        StopParts();
        return false;
    };
    const int codecRate = CodecSampleRate(kind);
    // The resampler serves 8000 Hz codecs alone, so any other rate must equal the conference's
    // own.
    if (m_conference && codecRate != 8000 && codecRate != kConferenceRate)
        return fail("CVoipTransport::Start - Vocoder init failed");
    // In a conference the devices, the processing and the jitter buffer run at the conference rate
    // whatever the codec. A rate of 0 marks a kind without a codec and is refused below.
    const int rate = m_conference ? kConferenceRate : codecRate;
    {
        std::scoped_lock codec(m_codec);
        SetNarrowband(m_conference && codecRate == 8000);
    }
    if (rate == 0 || !InitCodec(kind))
        return fail("CVoipTransport::Start - Vocoder init failed");
    m_rate = rate;
    // 20 ms of 16-bit mono is 40 bytes per 1000 Hz: at 8000 Hz this gives 320 bytes, or 160
    // samples.
    m_frameBytes = rate * 40 / 1000;
    m_kind = kind;
    m_deviceKey = MakeDeviceKey(m_speakerName, m_microphoneName, rate);
    m_processing = m_factory->CreateProcessing();
    if (m_processing)
        m_processing->UseGainControl(m_option);
    if (m_processing && !m_processing->Init(this, rate, m_frameBytes, m_microphoneName.c_str(), m_deviceKey))
        return fail("CVoipTransport::Start - Audio init failed");
    {
        std::scoped_lock play(m_playLock);
        // The gathered frame and the echo reference start empty and silent, so nothing of an
        // earlier run is played or cancelled.
        m_playFill = 0;
        m_lastPlayed.fill(0);
    }
    // Comes up before there is a speaker. CPlayout answers 0 bytes until one is installed, so an
    // early play-out attempt does no harm.
    if (!m_jitter.Init(m_log, m_ownerLock, &m_playout, 1, rate, 16, m_frameBytes, kCallMinBufferBase,
                       m_overhead))
        return fail("CVoipTransport::Start - Jitterbuffer init failed");
    m_dtmf = m_factory->CreateDtmfDetector();
    if (m_dtmf && !m_dtmf->Init(m_frameBytes / 2, rate))
        return fail("CVoipTransport::Start - Dtmfdetector init failed");
    {
        // The device is opened on a local pointer without the lock. It goes into m_speaker only
        // when it is ready and has the running switch, so other threads see either no speaker or a
        // finished one.
        auto speaker = m_factory->CreateSpeaker();
        if (!speaker || !speaker->Init(rate, m_frameBytes, m_speakerId))
            return fail("CVoipTransport::Start - Speaker init failed");
        std::scoped_lock play(m_playLock);
        speaker->SetRunning(m_running);
        m_speaker = std::move(speaker);
    }
    // Zero makes the next call pass on whatever minimum the new speaker reports, even if it equals
    // that of the previous run.
    m_lastSpeakerMinimum = 0;
    FollowSpeakerMinimum();
    // Made last, because its thread feeds the processing, the conferencer and the codec, which
    // must all be there by then.
    m_microphone = MakeMicrophone();
    if (!m_microphone || !m_microphone->Init(m_ownerLock, m_frameBytes, rate, m_microphoneId, this))
        return fail("CVoipTransport::Start - Microphone init failed");
    // Both are set before the capture thread starts: ProcessCapturedFrame drops frames while
    // m_started is false, and EncodeAndSend drops them without a user.
    m_user = user;
    m_started = true;
    if (!m_microphone->Start())
        return fail("CVoipTransport::Start - start of mic failed");
    return true;
}

// Takes down a complete or half-built engine, since each part is tested first; Start relies on
// this when it fails midway. The initialised state, the events and the conferencer are left to the
// caller.
void CVoipTransport::StopParts()
{
    // Cleared before the threads are stopped, so a frame that still arrives is dropped and is not
    // sent to the user.
    m_started = false;
    m_user = nullptr;
    // The capture thread first (it encodes and mixes), then the play-out.
    if (m_microphone) {
        m_microphone->Stop();
        m_microphone.reset();
    }
    // The jitter buffer plays through m_speaker, so it ends before the speaker goes. It is stopped
    // outside m_playLock, which its play-out calls take.
    m_jitter.Stop();
    {
        std::scoped_lock play(m_playLock);
        if (m_speaker)
            m_speaker->Stop();
        m_speaker.reset();
        m_playFill = 0;
    }
    // The capture thread has ended by now, so no frame is inside the processing when it is
    // destroyed.
    if (m_processing) {
        m_processing->Stop();
        m_processing.reset();
    }
    if (m_dtmf) {
        m_dtmf->Stop();
        m_dtmf.reset();
    }
    std::scoped_lock codec(m_codec);
    m_vocoder.Close();
    m_codecHolderKind = 0;
}

// Goes down one level and tells whether there was one to leave. From started it ends the parts but
// stays initialised; from initialised it also ends the event thread; otherwise it answers false.
// Callers that need everything down loop until then.
bool CVoipTransport::Stop()
{
    if (m_started) {
        StopParts();
        // The conference ends with the engine, and its party ids with it, so the parties must be
        // added again after the next InitConference.
        if (m_conference) {
            m_conferencer.Stop();
            m_conference = false;
            m_localPartyId = -1;
        }
        m_narrowInConference = false;
        return true;
    }
    if (m_initialized) {
        StopParts();
        m_conferencer.Stop();
        m_conference = false;
        // Not initialised: no engine thread is left (Init starts the event thread again).
        m_events.Stop();
        m_initialized = false;
        return true;
    }
    return false;
}

void CVoipTransport::WriteFrame(const uint8_t* frame, int length, uint16_t sequence)
{
    // Received frames count only while the engine runs, is not muted and still captures; otherwise
    // they are dropped without a log line.
    if (!m_initialized || m_muted || !m_started || !m_microphone || !m_microphone->IsRunning())
        return;
    int decodedBytes = 0;
    {
        std::scoped_lock codec(m_codec);
        const int kind = m_kind;
        // The size is checked before the decoder sees the frame, and under the lock, so that
        // m_kind cannot change between the check and the decoding.
        if (!FrameSizeAccepted(kind, length)) {
            ++m_refusedFrames;
            const TFrameSizeRule rule = FrameSizeRule(kind);
            EngineLog(m_log, kEngineLogPlain,
                      rule.exact
                          ? "CVoipTransport::WriteFrame - Invalid datasize [%d] received ignored, %d bytes "
                            "expected"
                          : "CVoipTransport::WriteFrame - Invalid datasize [%d] received ignored, at most "
                            "%d bytes expected",
                      length, rule.bytes);
            return;
        }
        if (m_narrowInConference) {
            int narrow = 0;
            // The first half of the work buffer is the receive path's.
            if (!m_vocoder.Decode(frame, length, m_confWork.data(), int(m_confWork.size() / 2) * 2, narrow))
                return;
            // The limit of half of m_decoded leaves room for two output samples per input sample.
            // Process answers in samples, hence the factor 2 to get bytes.
            const int samples = std::min(narrow / 2, int(m_decoded.size()) / 2);
            decodedBytes = 2 * m_confUp.Process(m_confWork.data(), samples, m_decoded.data());
        } else if (!m_vocoder.Decode(frame, length, m_decoded.data(), int(m_decoded.size() * 2),
                                     decodedBytes)) {
            return;
        }
    }
    // Detection runs after the codec lock is released, and the digit is posted to the event
    // thread, so the owner is not called from inside this method.
    char digit = 0;
    if (m_dtmf && m_dtmf->Detect(m_decoded.data(), decodedBytes / 2, digit))
        m_events.Post(CCallbackEvents::kEventDtmf, digit);
    m_jitter.Put(reinterpret_cast<const uint8_t*>(m_decoded.data()), decodedBytes, sequence, length);
    // a wave-out speaker may need more once it plays
    FollowSpeakerMinimum();
}

// Raises or lowers the jitter buffer's minimum when the speaker reports another one. Called again
// for received frames, because the figure can change during play.
void CVoipTransport::FollowSpeakerMinimum()
{
    int minimum = 0;
    {
        std::scoped_lock play(m_playLock);
        if (m_speaker)
            minimum = m_speaker->GetMinimumBufferMs();
    }
    // Zero means the speaker cannot tell, and keeps the last value. Reports of 0, 60, 60 and 80
    // lead to two calls, with 60 and 80. They are made after m_playLock is released, since the
    // jitter buffer takes that lock through CPlayout.
    if (minimum > 0 && minimum != m_lastSpeakerMinimum) {
        m_lastSpeakerMinimum = minimum;
        m_jitter.SetMinimumBuffer(minimum);
    }
}

void CVoipTransport::EncodeAndSend(const int16_t* frame, int bytes)
{
    // Read once, so that the test and the call-back use the same value even if the member is
    // cleared in between.
    void* user = m_user;
    if (user == nullptr)
        return;
    int encoded = 0;
    {
        std::scoped_lock codec(m_codec);
        // No codec runs after a failed InitCodec or after StopParts, so there is nothing to send.
        if (m_codecHolderKind == 0)
            return;
        // The encoder writes behind the head room, while the call-back gets the start of the
        // buffer and a length that includes it. With a head room of 12 and 20 encoded bytes the
        // length is 32, and the first 12 bytes are not written here.
        uint8_t* out = m_send.data() + m_headRoom;
        if (m_narrowInConference) {
            // The second half of the work buffer is the send path's.
            int16_t* half = m_confWork.data() + m_confWork.size() / 2;
            const int samples =
                m_confDown.Process(frame, std::min(bytes / 2, int(m_confWork.size() / 2)), half);
            m_vocoder.Encode(half, samples * 2, out, encoded);
        } else {
            m_vocoder.Encode(frame, std::min(bytes, kMaxFrameBytes), out, encoded);
        }
    }
    // The call-back runs after m_codec is released, so the owner's code does not hold up the
    // receive path or a codec change.
    if (m_conference) {
        if (m_conferenceCallback)
            m_conferenceCallback(user, m_localPartyId, m_send.data(), m_headRoom + encoded);
    } else if (m_frameCallback) {
        m_frameCallback(user, m_send.data(), m_headRoom + encoded);
    }
}

// Start and ChangeDevice both make their microphone here, so that it gets the configuration and
// the enforce option before Init, as the interface asks. The lock is the one under which
// SetConfiguration creates the reader; the reader may still be null.
std::unique_ptr<IVoiceMicrophone> CVoipTransport::MakeMicrophone()
{
    auto microphone = m_factory->CreateMicrophone();
    if (microphone) {
        std::scoped_lock codec(m_codec);
        microphone->UseConfiguration(m_configurationReader.get());
        microphone->UseEnforce(m_option);
    }
    return microphone;
}

// Builds the device table's key: speaker "A", microphone "B" and 16000 give "A-B[16000]". The rate
// is part of it, so what was learned at one rate is not used at another.
std::string CVoipTransport::MakeDeviceKey(const std::string& speaker, const std::string& microphone, int rate)
{
    char rateText[16];
    std::snprintf(rateText, sizeof rateText, "[%d]", rate);
    return speaker + "-" + microphone + rateText;
}

void CVoipTransport::ProcessCapturedFrame(int16_t* frame, int bytes, uint64_t captureTime, bool inserted)
{
    // Later steps assume exactly one frame of the current size, so any other length is dropped.
    if (!m_started || bytes != m_frameBytes)
        return;
    // The processing encodes the frame itself at its end, so going on below would send it twice.
    if (m_processing) {
        m_processing->Process(frame, bytes, captureTime, inserted);
        return;
    }
    if (m_conference) {
        {
            // The copy lets the conferencer mix after the lock is released, so the play-out need
            // not wait for it.
            std::scoped_lock play(m_playLock);
            std::copy_n(m_lastPlayed.data(), bytes / 2, m_mixed.data());
        }
        m_conferencer.MixMicrophone(frame, m_mixed.data());
    }
    EncodeAndSend(frame, bytes);
}

int CVoipTransport::CPlayout::GetBufferedBytes()
{
    std::scoped_lock play(m_t.m_playLock);
    // Samples still being gathered for a conference frame count as buffered too: 640 bytes in the
    // speaker and 40 gathered samples give 720.
    return (m_t.m_speaker ? m_t.m_speaker->GetBufferedBytes() : 0) + 2 * m_t.m_playFill;
}

int CVoipTransport::CPlayout::Write(const uint8_t* pcm, int bytes)
{
    std::scoped_lock play(m_t.m_playLock);
    if (!m_t.m_speaker || bytes <= 0)
        return 0;
    // A plain call needs no mixing; the speaker takes the bytes directly and its own count is the
    // answer.
    if (!m_t.m_conference)
        return m_t.m_speaker->Write(pcm, bytes);
    // The conference mixes whole frames: gather them.
    const int frameSamples = m_t.m_frameBytes / 2;
    int taken = 0;
    // Goes on while a whole sample is left, so an odd last byte is not taken: of 321 bytes, 320
    // are.
    while (taken + 1 < bytes) {
        // Takes what the input has or what the frame still lacks, whichever is less. With
        // 320-sample frames, 100 gathered and 640 bytes coming in, 220 samples complete and play a
        // frame and the other 100 begin the next.
        const int n = std::min((bytes - taken) / 2, frameSamples - m_t.m_playFill);
        std::memcpy(m_t.m_playFrame.data() + m_t.m_playFill, pcm + taken, size_t(n) * 2);
        m_t.m_playFill += n;
        taken += n * 2;
        if (m_t.m_playFill == frameSamples) {
            // Saved before the conferencer gets the frame, so m_lastPlayed holds the local party's
            // speech without the others. The capture path relies on this, as it adds the others
            // itself.
            std::copy_n(m_t.m_playFrame.data(), frameSamples, m_t.m_lastPlayed.data());
            m_t.m_conferencer.MixSpeakerWrite(m_t.m_playFrame.data(), m_t.m_frameBytes, 0, 0);
            m_t.m_speaker->Write(reinterpret_cast<const uint8_t*>(m_t.m_playFrame.data()), m_t.m_frameBytes);
            m_t.m_playFill = 0;
        }
    }
    return taken;
}

uint32_t CVoipTransport::GetPlayoutPosition(uint64_t captureTime)
{
    std::scoped_lock play(m_playLock);
    return m_speaker ? m_speaker->GetPlayoutPosition(captureTime) : 0;
}

const int16_t* CVoipTransport::GetLastSpeakerFrame(uint32_t position, bool& beyond, bool& underrunEnded)
{
    beyond = false;
    underrunEnded = false;
    // In a conference the speaker played the parties mixed in; the
    // processing mixes them into this frame itself.
    if (!m_conference) {
        std::scoped_lock play(m_playLock);
        if (m_speaker)
            if (const int16_t* frame = m_speaker->GetPlayedFrame(position, false, beyond, underrunEnded))
                return frame;
    }
    // The fallback when the speaker keeps no history. Write fills this buffer in a conference
    // alone, so in a plain call it is still the silence set by Start.
    return m_lastPlayed.data();
}

// Asks for the frame that plays from the position on. Unlike GetLastSpeakerFrame it asks the
// speaker in a conference too, and so gets the sound with the parties mixed in.
const int16_t* CVoipTransport::GetLastSpeakerFrameMix(uint32_t position, bool& beyond, bool& underrunEnded)
{
    {
        std::scoped_lock play(m_playLock);
        if (m_speaker)
            if (const int16_t* frame = m_speaker->GetPlayedFrame(position, true, beyond, underrunEnded))
                return frame;
    }
    // Cleared again because the speaker may have set them before it answered null, and they do not
    // apply to the fallback frame.
    beyond = false;
    underrunEnded = false;
    return m_lastPlayed.data();
}

bool CVoipTransport::GetCaptureRatio(double& ratio)
{
    return m_microphone && m_microphone->GetCaptureRatio(ratio);
}

bool CVoipTransport::GetRenderRatio(double& ratio)
{
    std::scoped_lock play(m_playLock);
    return m_speaker && m_speaker->GetRenderRatio(ratio);
}

void CVoipTransport::SetMicLevel(int level)
{
    if (m_microphone)
        m_microphone->SetLevel(level);
}

void CVoipTransport::SetMicBoost(bool on)
{
    if (m_microphone)
        m_microphone->SetBoost(on);
}

bool CVoipTransport::HasMicBoost()
{
    return m_microphone && m_microphone->HasBoost();
}

void CVoipTransport::SetConfiguration(const char* text)
{
    // The text is kept, with null as empty, because GetConfiguration hands it back when the
    // factory makes no reader.
    m_configuration = text ? text : "";
    {
        std::scoped_lock codec(m_codec);
        // Made once and kept. It works on m_deviceTable, which must therefore live as long as the
        // reader.
        if (!m_configurationReader && m_factory)
            m_configurationReader = m_factory->CreateConfiguration(m_deviceTable);
    }
    if (!m_configurationReader)
        return;
    m_configurationReader->Load(m_configuration);
    if (m_deviceTable.GetCount() == 0)
        EngineLog(m_log, 0, "No previous device configuration loaded");
}

std::string CVoipTransport::GetConfiguration()
{
    if (!m_configurationReader)
        return m_configuration;
    // A call asks before it stops the engine: what the running processing
    // learned would otherwise reach the table only after the text was taken.
    if (m_started && m_processing)
        m_processing->StoreLearned();
    return m_configurationReader->Save(kVersionHigh, kVersionLow);
}

void CVoipTransport::WriteJitterFrame(const int16_t* frame, int bytes, uint16_t sequence)
{
    // These samples are already decoded, so the codec is skipped and the same size serves as both
    // the decoded and the received length.
    m_jitter.Put(reinterpret_cast<const uint8_t*>(frame), bytes, sequence, bytes);
}

bool CVoipTransport::SetCodec(int kind)
{
    if (kind == m_kind)
        return true;
    // The devices, the jitter buffer and the processing were opened for one rate, so a change from
    // an 8000 Hz to a 16000 Hz codec is refused. Rate 0 is a kind without a codec.
    if (CodecSampleRate(kind) != CodecSampleRate(m_kind) || CodecSampleRate(kind) == 0)
        return false;
    if (!InitCodec(kind))
        return false;
    // m_kind changes after the new codec has come up, under the lock with which WriteFrame reads
    // it for the size check.
    std::scoped_lock codec(m_codec);
    m_kind = kind;
    return true;
}

bool CVoipTransport::ChangeDevice(int microphoneId, int speakerId)
{
    if (!m_initialized || m_factory == nullptr)
        return false;
    std::string microphone, speaker;
    // An unknown id is refused before anything is stopped, so the current devices go on.
    if (!m_factory->DeviceName(1, microphoneId, microphone) || !m_factory->DeviceName(2, speakerId, speaker))
        return false;
    // The name is compared too, because the same id can stand for another device once devices have
    // been plugged in or removed.
    const bool micChanged = microphoneId != m_microphoneId || microphone != m_microphoneName;
    const bool speakerChanged = speakerId != m_speakerId || speaker != m_speakerName;
    if (!micChanged && !speakerChanged)
        return true;
    // A running engine swaps its devices in place, and the codec, the jitter buffer and the
    // conference go on. Otherwise the engine is initialised afresh further down.
    if (m_started && m_microphone && m_microphone->IsRunning()) {
        // With a new microphone the capture thread ends before the processing changes its key, so
        // no frame is handled in between.
        if (micChanged)
            m_microphone->Stop();
        // What was learned of the old pair stays under its key; the new
        // pair starts from its own record.
        m_deviceKey = MakeDeviceKey(speaker, microphone, m_rate);
        if (m_processing)
            m_processing->ChangeDevice(m_deviceKey);
        if (micChanged) {
            m_microphoneId = microphoneId;
            m_microphoneName = microphone;
            // A call that rings unanswered keeps the room from its caller
            // with the capture mute: the new device must keep it too.
            const bool speakerMute = m_microphone->GetSpeakerMute();
            m_microphone = MakeMicrophone();
            if (!m_microphone || !m_microphone->Init(m_ownerLock, m_frameBytes, m_rate, microphoneId, this)) {
                EngineLog(m_log, kEngineLogPlain, "CVoipTransport::Start - Microphone init failed");
                // One step down: the engine stays initialised but no longer runs, and a conference
                // is over.
                Stop();
                return false;
            }
            m_microphone->SetSpeakerMute(speakerMute);
            if (!m_microphone->Start()) {
                Stop();
                return false;
            }
        }
        if (speakerChanged) {
            m_speakerId = speakerId;
            m_speakerName = speaker;
            // The new speaker is opened while the old one still plays; the swap under the lock
            // then takes the running switch along. A play-out call meets one or the other, never a
            // gap.
            auto next = m_factory->CreateSpeaker();
            if (!next || !next->Init(m_rate, m_frameBytes, speakerId)) {
                EngineLog(m_log, kEngineLogPlain, "CVoipTransport::ChangeDevice - Speaker init failed");
                Stop();
                return false;
            }
            {
                std::scoped_lock play(m_playLock);
                next->SetRunning(m_running);
                m_speaker->Stop();
                m_speaker = std::move(next);
            }
            FollowSpeakerMinimum();
        }
        return true;
    }
    // Saved first, because Stop clears m_conference and the following Init switches the speaker
    // off.
    const bool conference = m_conference;
    // A call dialling out keeps its speaker silent from Init on: the new
    // devices must keep that too, or the gateway's early sound is heard.
    const bool running = GetRunning();
    Stop();
    // On success the engine is initialised but not started, so the owner still has to call Start.
    const bool ready =
        conference ? InitConference(m_log, m_ownerLock, m_headRoom, m_overhead, microphoneId, speakerId,
                                    m_owner, m_eventCallback, m_conferenceCallback, m_option)
                   : Init(m_log, m_ownerLock, nullptr, m_headRoom, m_overhead, microphoneId, speakerId,
                          m_owner, m_eventCallback, m_frameCallback, m_conferenceCallback, m_option);
    if (ready)
        SetRunning(running);
    return ready;
}

void CVoipTransport::MuteOn()
{
    if (!m_initialized)
        return;
    // Set before the restart, so that frames received from now on do not fill the emptied buffer
    // again.
    m_muted = true;
    if (m_processing)
        m_processing->SetMute(true);
    m_jitter.Restart();
}

void CVoipTransport::MuteOff()
{
    if (!m_initialized)
        return;
    m_muted = false;
    m_jitter.Restart();
    if (m_processing)
        m_processing->SetMute(false);
}

void CVoipTransport::SetSpeakerMute(bool on)
{
    // The microphone holds this switch and exists from Start on; set earlier, it is lost.
    // ChangeDevice carries it over to a new microphone.
    if (m_microphone)
        m_microphone->SetSpeakerMute(on);
}

void CVoipTransport::SetRunning(bool on)
{
    std::scoped_lock play(m_playLock);
    // Kept even without a speaker: Start and ChangeDevice give the value to the speaker they make.
    m_running = on;
    if (m_speaker)
        m_speaker->SetRunning(on);
}

bool CVoipTransport::GetRunning()
{
    std::scoped_lock play(m_playLock);
    return m_running;
}

int CVoipTransport::InsertSound(const int16_t* samples, int count, int rate, int a, int b)
{
    if (!m_initialized || !m_microphone)
        return 0;
    return m_microphone->InsertSound(samples, count, rate, a, b);
}

bool CVoipTransport::InsertDtmfTone(char digit, int value)
{
    if (!m_initialized || !m_microphone || m_factory == nullptr)
        return false;
    std::vector<int16_t> tone;
    // A character without a tone is refused here, as is an empty result, so the microphone is not
    // given a sound of no samples.
    if (!m_factory->MakeDtmfTone(digit, m_rate, tone) || tone.empty())
        return false;
    // The tone is in a local vector, so its samples are valid during this call and no longer.
    return m_microphone->InsertSound(tone.data(), int(tone.size()), m_rate, value, 0) != 0;
}

void CVoipTransport::SetRecordingOption(int which, bool on, const char* fileName)
{
    // Number 0 is the jitter buffer's and needs no processing. Numbers 1 to 6 become the
    // processing's 0 to 5, and others are ignored.
    if (which == 0)
        m_jitter.Concealment().SetPlayoutRecording(on, fileName);
    else if (m_processing && which >= 1 && which <= 6)
        m_processing->SetRecording(which - 1, on, fileName);
}

int CVoipTransport::StopSound()
{
    return m_microphone ? m_microphone->StopSound() : 0;
}

void CVoipTransport::GetStatistics(TVoiceStatistics& out)
{
    out = {};
    // a call stops its engine before it reports the figures to the service
    if (!m_initialized)
        return;
    const TJitterStatistics s = m_jitter.GetStatistics();
    out.packetsReceived = uint32_t(s.packetsReceived);
    out.bytesReceived = s.bytesReceived;
    out.packetsLost = uint32_t(s.lostPackets);
    // The share of lost packets among all expected ones: 95 received and 5 lost give 5 percent.
    // The lower limit of 1 avoids dividing by zero before the first packet; 0 received and 3 lost
    // give 75.
    out.lossPercentage = double(s.lostPackets) * 100.0 / (std::max(s.packetsReceived, 1) + s.lostPackets);
    out.receiveRate = uint32_t(s.receiveRate);
    out.filteredDelay = s.filteredDelayMs;
    out.delay = s.delayMs;
    out.latePackets = uint32_t(s.latePackets);
    // Without a decision both shares stay 0 and the division is avoided. With 50 decisions, 5
    // compressions give 10 percent.
    if (s.stretchDecisions > 0) {
        out.compressionShare = s.compressions * 100.0 / s.stretchDecisions;
        out.expansionShare = s.expansions * 100.0 / s.stretchDecisions;
    }
    out.silencePlayouts = uint32_t(s.silencePlayouts);
    out.speakerBufferMs = uint32_t(m_jitter.BytesToMs(m_playout.GetBufferedBytes()));
    if (m_processing)
        out.processingValue = m_processing->GetClockRatio();
    out.qualityLevel = s.quality;
}

void CVoipTransport::ResetStatistics()
{
    m_jitter.ResetStatistics();
}

// The conferencer knows no transport type, so it hands back the pointer given at its Init, and
// this passes the party's frame on to the owner's call-back.
void CVoipTransport::ConferenceFrameRoutine(void* transport, void* owner, int partyId, const uint8_t* buffer,
                                            int length)
{
    auto* self = static_cast<CVoipTransport*>(transport);
    if (self->m_conferenceCallback)
        self->m_conferenceCallback(owner, partyId, buffer, length);
}

bool CVoipTransport::ConferenceAdd(void* owner, int kind, int& partyId)
{
    if (!m_conference)
        return false;
    CSpeaker_conference* speaker = nullptr;
    bool local = false;
    if (!m_conferencer.Add(kind, owner, partyId, speaker, local))
        return false;
    // The conferencer decides which party is local. That one uses this transport's codec and
    // jitter buffer; the others are served by the conferencer.
    if (local)
        m_localPartyId = partyId;
    return true;
}

void CVoipTransport::ConferenceActivate(int partyId)
{
    void* owner = nullptr;
    int kind = 0;
    bool local = false;
    if (!m_conference || !m_conferencer.Lookup(partyId, owner, kind, local))
        return;
    if (local) {
        // With the devices already running, as after the last local party left, only the codec,
        // the resampling and the user change. Otherwise the whole engine is started for this
        // party.
        if (m_started && m_microphone && m_microphone->IsRunning()) {
            if (kind != CodecHolderKind() && !InitCodec(kind)) {
                Stop();
                return;
            }
            {
                std::scoped_lock codec(m_codec);
                m_kind = kind;
                SetNarrowband(CodecSampleRate(kind) == 8000);
            }
            m_user = owner;
        } else if (!Start(kind, owner)) {
            return;
        }
    }
    // Reached when the local party's codec and devices work, or at once for another party. A
    // failure above returns earlier and leaves the party inactive.
    m_conferencer.MarkActive(partyId);
}

void CVoipTransport::ConferenceRemove(int partyId, void*& owner)
{
    owner = nullptr;
    if (!m_conference)
        return;
    if (partyId != m_localPartyId) {
        m_conferencer.Remove(partyId, owner);
        return;
    }
    // Cleared first, so that no captured frame goes to the leaving owner while the codec is being
    // changed.
    m_user = nullptr;
    m_conferencer.Remove(partyId, owner);
    int next = -1;
    // With no active party to take over, the microphone runs on but EncodeAndSend drops its frames
    // for want of a user. The next local party to be activated finds the devices open.
    if (!m_conferencer.FindActiveRemote(next)) {
        m_localPartyId = -1;
        return;
    }
    // Another active party moves up: if 1 was local and 2 is active, removing 1 makes 2 local.
    // Lookup then tells the owner and codec kind that this transport has to take over.
    m_conferencer.MakeLocal(next);
    void* nextOwner = nullptr;
    int kind = 0;
    bool local = false;
    m_conferencer.Lookup(next, nextOwner, kind, local);
    m_localPartyId = next;
    if (!InitCodec(kind)) {
        Stop();
        return;
    }
    {
        // The size check and SetCodec follow the codec that now runs.
        std::scoped_lock codec(m_codec);
        m_kind = kind;
        SetNarrowband(CodecSampleRate(kind) == 8000);
    }
    // Set last, so sending resumes once the codec, its kind and the resampling all fit the new
    // local party.
    m_user = nextOwner;
}

void CVoipTransport::ConferenceWriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence)
{
    if (!m_conference)
        return;
    // The local party's speech is decoded and played by this transport; frames of the others go to
    // the conferencer, which adds them when it mixes.
    if (partyId == m_localPartyId)
        WriteFrame(frame, length, sequence);
    else
        m_conferencer.WriteFrame(partyId, frame, length, sequence);
}

bool CVoipTransport::ConferenceSetCodec(int partyId, int kind)
{
    void* owner = nullptr;
    int current = 0;
    bool local = false;
    if (!m_conference || !m_conferencer.Lookup(partyId, owner, current, local))
        return false;
    // As in SetCodec the rate must stay the same, here measured against the party's own codec,
    // since parties can differ.
    if (CodecSampleRate(kind) != CodecSampleRate(current) || CodecSampleRate(kind) == 0)
        return false;
    if (!local)
        return m_conferencer.SetCodec(partyId, kind);
    if (!InitCodec(kind))
        return false;
    std::scoped_lock codec(m_codec);
    m_kind = kind;
    return true;
}

void CVoipTransport::ConferenceGetStatistics(int partyId, TConferenceStreamStatistics& out)
{
    out = {};
    bool local = false;
    // For a party that is not local the conferencer's figures stand. The local party's speech runs
    // through this jitter buffer, so its words are filled in below.
    if (!m_conference || !m_conferencer.GetStatistics(partyId, out, local) || !local)
        return;
    const TJitterStatistics s = m_jitter.GetStatistics();
    // The order of the words is fixed. The 64-bit byte count takes two, low half first:
    // 0x100000005 is written as 5 and then 1.
    uint32_t* w = out.words;
    *w++ = uint32_t(m_jitter.BytesToMs(m_playout.GetBufferedBytes()));
    *w++ = uint32_t(s.delayMs);
    *w++ = uint32_t(s.filteredDelayMs);
    *w++ = uint32_t(s.latePackets);
    *w++ = uint32_t(s.expansions);
    *w++ = uint32_t(s.compressions);
    *w++ = uint32_t(s.stretchDecisions);
    *w++ = uint32_t(s.packetsReceived);
    *w++ = uint32_t(s.bytesReceived);
    *w++ = uint32_t(s.bytesReceived >> 32);
    *w++ = uint32_t(s.lostPackets);
    *w++ = uint32_t(s.receiveRate);
    *w++ = uint32_t(s.silencePlayouts);
    *w++ = uint32_t(s.quality);
}

void CVoipTransport::ProcessSoundEvent(int type, int value)
{
    // Posted, not called: the device thread must not wait for the owner's lock.
    m_events.Post(type, value);
}
