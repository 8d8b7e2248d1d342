/*
 * Hands speech operations on to one owned transport and keeps the use count of the output device
 * in step with it. The initialising methods give up the old count, bring up the transport, load
 * the device configuration and then count the new speaker; a Start that follows a Stop counts it
 * again. Stopping, changing the device and a failing Start give the count back through the same
 * pair of helpers, which share the registered id and flags. Calls meant for the per-frame
 * processing pass through the transport and are dropped, or answered with false or zeros, while it
 * has none.
 */
#include "voice/VoiceEngine.h"

#include <new>

// The nothrow new turns a failed allocation into a null m_transport, which the methods test before
// they use it. The transport gets the raw argument and falls back to the installed factory by
// itself, as m_factory does here.
CVoiceEngine::CVoiceEngine(IVoiceDeviceFactory* factory)
    : m_transport(new (std::nothrow) CVoipTransport(factory)),
      m_factory(factory ? factory : GetVoiceDeviceFactory())
{
}

CVoiceEngine::~CVoiceEngine()
{
    if (m_transport) {
        // One Stop goes down one level, so a running engine needs two: started to initialised,
        // then initialised to nothing. The third call answers false and ends the loop.
        while (m_transport->Stop()) {
        }
    }
    Unregister();
}

// Registration is counted per device id in the table; the facade keeps at
// most one count of its own.
void CVoiceEngine::Register()
{
    // The m_registered test makes a second call harmless: Init has normally taken the count
    // already when Start calls this again.
    if (!m_registration || m_registered || m_factory == nullptr)
        return;
    m_factory->RegisterEngine(m_registeredId, m_log);
    m_registered = true;
}

void CVoiceEngine::Unregister()
{
    // Reads the flag and id the count was taken with, so both must still hold their old values
    // when this runs.
    if (!m_registration || !m_registered || m_factory == nullptr)
        return;
    m_factory->UnregisterEngine(m_registeredId);
    m_registered = false;
}

bool CVoiceEngine::Init(CQuvBase* log, IEngineLock* ownerLock, const uint8_t* sessionGuid,
                        const char* configuration, int headRoom, int overhead, int microphoneId,
                        int speakerId, void* owner, EventCallback eventCallback, FrameCallback frameCallback,
                        bool registration)
{
    if (!m_transport)
        return false;
    // Must come before the members below are overwritten. With speaker 2 counted and 5 asked for,
    // this releases 2; after the assignment it would release 5 and leave 2 counted for good.
    Unregister();
    m_log = log;
    m_registration = registration;
    m_registeredId = speakerId;
    const bool ok = m_transport->Init(log, ownerLock, sessionGuid, headRoom, overhead, microphoneId,
                                      speakerId, owner, eventCallback, frameCallback, nullptr, registration);
    // Read after Init, whose stop of a running engine still stores into the
    // device table, and with the log the engine writes to now.
    if (ok && configuration)
        m_transport->SetConfiguration(configuration);
    // A failed Init leaves no count behind, since the old one was already given back above.
    if (ok)
        Register();
    return ok;
}

bool CVoiceEngine::InitConference(CQuvBase* log, IEngineLock* ownerLock, const char* configuration,
                                  int headRoom, int overhead, int microphoneId, int speakerId, void* owner,
                                  EventCallback eventCallback, ConferenceFrameCallback conferenceCallback,
                                  bool registration)
{
    if (!m_transport)
        return false;
    // As in Init, the old count goes back while m_registration and m_registeredId still describe
    // it.
    Unregister();
    m_log = log;
    m_registration = registration;
    m_registeredId = speakerId;
    const bool ok = m_transport->InitConference(log, ownerLock, headRoom, overhead, microphoneId, speakerId,
                                                owner, eventCallback, conferenceCallback, registration);
    if (ok && configuration)
        m_transport->SetConfiguration(configuration);
    if (ok)
        Register();
    return ok;
}

bool CVoiceEngine::Start(int kind, void* user)
{
    if (!m_transport)
        return false;
    const bool ok = m_transport->Start(kind, user);
    // A Start that fails leaves the device uncounted. If the transport is still initialised, a
    // later Start can succeed and takes the count again below.
    if (!ok)
        Unregister();
    else
        Register(); // again after a Stop, when Start follows without Init
    // An on switch is repeated to the speaker; an off switch stays off, so a call that keeps its
    // speaker silent stays silent.
    if (m_transport->GetRunning())
        m_transport->SetRunning(true);
    return ok;
}

bool CVoiceEngine::IsStarted() const
{
    return m_transport && m_transport->IsStarted();
}

bool CVoiceEngine::IsInitialized() const
{
    return !m_transport || m_transport->IsInitialized();
}

bool CVoiceEngine::ChangeDevice(int microphoneId, int speakerId)
{
    if (!m_transport)
        return false;
    Unregister();
    const bool ok = m_transport->ChangeDevice(microphoneId, speakerId);
    // The new id is taken over on success alone. If a change from 2 to 5 is refused, the Register
    // below counts 2 again.
    if (ok)
        m_registeredId = speakerId;
    Register();
    return ok;
}

void CVoiceEngine::Stop()
{
    if (!m_transport)
        return;
    // A single step: a running engine stays initialised and can be started again without Init. The
    // count is given back after the transport has stopped, so the device stays counted while it
    // may still play.
    m_transport->Stop();
    Unregister();
}

bool CVoiceEngine::SetCodec(int kind)
{
    return m_transport && m_transport->SetCodec(kind);
}

void CVoiceEngine::WriteFrame(const uint8_t* frame, int length, uint16_t sequence)
{
    if (m_transport)
        m_transport->WriteFrame(frame, length, sequence);
}

bool CVoiceEngine::ConferenceAdd(void* owner, int kind, int& partyId)
{
    return m_transport && m_transport->ConferenceAdd(owner, kind, partyId);
}

void CVoiceEngine::ConferenceActivate(int partyId)
{
    if (m_transport)
        m_transport->ConferenceActivate(partyId);
}

void CVoiceEngine::ConferenceRemove(int partyId, void*& owner)
{
    // Cleared first, so the caller reads null when no transport can fill it in.
    owner = nullptr;
    if (m_transport)
        m_transport->ConferenceRemove(partyId, owner);
}

void CVoiceEngine::ConferenceWriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence)
{
    if (m_transport)
        m_transport->ConferenceWriteFrame(partyId, frame, length, sequence);
}

bool CVoiceEngine::ConferenceSetCodec(int partyId, int kind)
{
    return m_transport && m_transport->ConferenceSetCodec(partyId, kind);
}

void CVoiceEngine::ConferenceGetStatistics(int partyId, TConferenceStreamStatistics& out)
{
    out = {};
    if (m_transport)
        m_transport->ConferenceGetStatistics(partyId, out);
}

void CVoiceEngine::SetMicrophoneMute()
{
    if (m_transport)
        m_transport->MuteOn();
}

void CVoiceEngine::ClearMicrophoneMute()
{
    if (m_transport)
        m_transport->MuteOff();
}

void CVoiceEngine::SetSpeakerMute(bool on)
{
    if (m_transport)
        m_transport->SetSpeakerMute(on);
}

void CVoiceEngine::SetRunning(bool on)
{
    if (m_transport)
        m_transport->SetRunning(on);
}

int CVoiceEngine::InsertSound(const int16_t* samples, int count, int rate, int a, int b)
{
    return m_transport && m_transport->IsInitialized() ? m_transport->InsertSound(samples, count, rate, a, b)
                                                       : 0;
}

int CVoiceEngine::StopSound()
{
    return m_transport ? m_transport->StopSound() : 0;
}

void CVoiceEngine::GetStatistics(TVoiceStatistics& out)
{
    out = {};
    if (m_transport)
        m_transport->GetStatistics(out);
}

void CVoiceEngine::ResetStatistics()
{
    if (m_transport)
        m_transport->ResetStatistics();
}

std::string CVoiceEngine::GetConfiguration()
{
    return m_transport ? m_transport->GetConfiguration() : std::string();
}

bool CVoiceEngine::InsertDtmfTone(char digit, int value)
{
    return m_transport && m_transport->InsertDtmfTone(digit, value);
}

void CVoiceEngine::SetProcessingFlag(bool on)
{
    // Nothing here remembers the switch: set while there is no processing, it is lost and must be
    // set again later.
    if (m_transport && m_transport->Processing())
        m_transport->Processing()->SetProcessingFlag(on);
}

void CVoiceEngine::SetVadOption(int which, bool on)
{
    if (m_transport && m_transport->Processing())
        m_transport->Processing()->SetVadOption(which, on);
}

void CVoiceEngine::QueryVad(float* buffer, int capacity, int& count)
{
    // Set before the test, so a caller without a processing sees no values and leaves the buffer
    // unread.
    count = 0;
    if (m_transport && m_transport->Processing())
        m_transport->Processing()->QueryVad(buffer, capacity, count);
}

void CVoiceEngine::GetLevels(float& a, float& b, float& c, float& d)
{
    // The zeros are the answer when there is no processing to fill the array.
    float levels[4] = {};
    if (m_transport && m_transport->Processing())
        m_transport->Processing()->GetLevels(levels);
    a = levels[0];
    b = levels[1];
    c = levels[2];
    d = levels[3];
}

bool CVoiceEngine::StartRecordingToFile(const char* fileName)
{
    return m_transport && m_transport->Processing() &&
           m_transport->Processing()->StartRecordingToFile(fileName);
}

void CVoiceEngine::StopRecordingToFile()
{
    if (m_transport && m_transport->Processing())
        m_transport->Processing()->StopRecordingToFile();
}

void CVoiceEngine::SetRecordingOption(int which, bool on, const char* fileName)
{
    // Goes to the transport instead of the processing, because recording 0 belongs to the jitter
    // buffer and works without a processing.
    if (m_transport)
        m_transport->SetRecordingOption(which, on, fileName);
}
