/*
 * Carries out what the conference logic decides, on a mixing engine and on the member calls. Joins
 * and removals enter through the kernel's interface or a slot number, pass into the conference
 * object, and come back as host callbacks that add or drop engine parties and switch each call's
 * own voice path. Encoded frames start at the engine's callback, go through the conference and
 * leave by the member call. The engine is given the kernel's calls lock, so its work and the
 * calls' work exclude each other.
 */
#include "calls/LiveConference.h"

#include "framework/Sync.h"
#include "voice/VoiceEngine.h"

namespace {

constexpr int kHeadRoom = 12;

} // namespace

// The engine lock wraps the kernel's own lock and is no second one. Registration comes in the
// body, after the members exist, so the kernel is never handed a half-built conference.
CLiveConference::CLiveConference(CKernel& kernel, std::function<void(const CString&)> trace)
    : m_kernel(kernel), m_trace(std::move(trace)), m_engineLock(*kernel.GetLockPointer())
{
    m_kernel.SetConference(this);
}

CLiveConference::~CLiveConference()
{
    // Unregistering comes first so the kernel no longer has this object to pass calls to while the
    // engine is being stopped and freed.
    m_kernel.SetConference(nullptr);
    Lock();
    // Members outlive the conference in their slots: they go back to their
    // own engines' hands without one.
    if (m_engine)
        m_engine->Stop();
    m_engine.reset();
    Unlock();
}

bool CLiveConference::AddCallBySlot(int slot)
{
    Lock();
    // The lookup and the join share one hold of the lock, so the call cannot leave its slot
    // between them. An empty slot or another kind of call fails the cast and is passed over.
    if (auto* call = dynamic_cast<CLiveCall*>(m_kernel.GetCall(slot)))
        m_conference.AddCall(&call->Machine());
    Unlock();
    return true;
}

bool CLiveConference::IsRunning()
{
    Lock();
    const bool running = m_conference.IsRunning();
    Unlock();
    return running;
}

void CLiveConference::Leave(CLiveCall& call, bool hold)
{
    if (hold)
        m_conference.RemoveCall(&call.Machine());
    else
        m_conference.RemoveCallNoHold(&call.Machine());
}

bool CLiveConference::AddCall(ICallDetails& call)
{
    auto* live = dynamic_cast<CLiveCall*>(&call);
    // A call of another kind is answered with true although nothing joins; false comes only from
    // the conference itself.
    return live == nullptr || m_conference.AddCall(&live->Machine());
}

void CLiveConference::RemoveCall(ICallDetails& call)
{
    if (auto* live = dynamic_cast<CLiveCall*>(&call))
        m_conference.RemoveCall(&live->Machine());
}

void CLiveConference::Lock()
{
    // Waits without limit. No guard object releases it, so every path after a Lock has to reach
    // its Unlock.
    m_kernel.GetLockPointer()->Lock(INFINITE);
}

void CLiveConference::Unlock()
{
    m_kernel.GetLockPointer()->Unlock();
}

void CLiveConference::Trace(const CString& line)
{
    if (m_trace)
        m_trace(line);
    OutputDebugStringA((line + "\n").GetString());
}

CLiveCall* CLiveConference::Live(CCallMachine& call)
{
    auto* live = dynamic_cast<CLiveCall*>(m_kernel.GetCall(call.m_callId));
    // The slot number alone is not enough, because a slot can be given to a new call. If a machine
    // says slot 3 but slot 3 now holds another call, the result is null and the callers leave that
    // other call alone.
    return live != nullptr && &live->Machine() == &call ? live : nullptr;
}

bool CLiveConference::InitConference(CCallMachine& first)
{
    CLiveCall* call = Live(first);
    if (call == nullptr)
        return false;
    // An engine from an earlier run may still be here; it is stopped before being replaced.
    if (m_engine)
        m_engine->Stop();
    m_engine = std::make_unique<CVoiceEngine>(call->Devices());
    // Kept in a named variable so the pointer from GetString stays valid throughout the call
    // below.
    const CString configuration = call->DeviceConfiguration();
    if (!m_engine->InitConference(nullptr, &m_engineLock, configuration.GetString(), kHeadRoom, 0,
                                  call->InputDeviceId(), call->OutputDeviceId(), this, &OnEngineEvent,
                                  &OnPartyFrame, call->RegistersEngine())) {
        // With the pointer cleared, the engine tests in the other methods treat a failed start as
        // no engine at all.
        m_engine.reset();
        return false;
    }
    return true;
}

bool CLiveConference::ConferenceAdd(CCallMachine& call, int32_t& partyId)
{
    CLiveCall* live = Live(call);
    int party = -1;
    // The engine keeps the call as an untyped owner pointer and hands it back in OnPartyFrame and
    // ConferenceRemove, which cast it to CLiveCall. It must therefore be passed as exactly that
    // type. On failure neither partyId nor the call's mixer is changed.
    if (live == nullptr || !m_engine || !m_engine->ConferenceAdd(live, call.m_nCodec, party))
        return false;
    partyId = party;
    live->SetMixer(this);
    return true;
}

void CLiveConference::ConferenceActivate(int32_t partyId)
{
    if (m_engine)
        m_engine->ConferenceActivate(partyId);
}

void CLiveConference::ConferenceRemove(int32_t partyId)
{
    if (!m_engine)
        return;
    // Stays null if the engine names no owner; then there is no call whose mixer link needs
    // clearing.
    void* owner = nullptr;
    m_engine->ConferenceRemove(partyId, owner);
    if (owner != nullptr)
        static_cast<CLiveCall*>(owner)->SetMixer(nullptr);
}

void CLiveConference::ConferenceWriteFrame(int32_t partyId, const uint8_t* data, uint32_t length,
                                           uint16_t sequence)
{
    if (m_engine)
        m_engine->ConferenceWriteFrame(partyId, data, int(length), sequence);
}

void CLiveConference::StopConference()
{
    if (m_engine)
        m_engine->Stop();
}

void CLiveConference::SetLocalHold(CCallMachine& call, bool hold, bool marker)
{
    CLiveCall* live = Live(call);
    // Only the hold direction is filtered: a call already holding itself is not held again, while
    // a release is passed on.
    if (live == nullptr || (hold && live->IsHoldingItself()))
        return;
    live->Hold(hold, marker);
}

void CLiveConference::StopOwnEngine(CCallMachine& call)
{
    if (CLiveCall* live = Live(call))
        live->StopOwnEngine();
}

void CLiveConference::StartVoicePath(CCallMachine& call)
{
    if (CLiveCall* live = Live(call))
        live->StartVoicePath();
}

void CLiveConference::SendMediaFrame(CCallMachine& call, uint32_t counter, const uint8_t* data,
                                     uint32_t length)
{
    if (CLiveCall* live = Live(call))
        live->SendConferenceFrame(counter, data, length);
}

void CLiveConference::OnPartyFrame(void* partyOwner, int partyId, const uint8_t* buffer, int length)
{
    auto* call = static_cast<CLiveCall*>(partyOwner);
    // The length is checked while still signed, since -1 would turn into 4294967295 in the cast
    // below. A call whose mixer link was cleared drops its frame.
    if (call == nullptr || length <= 0)
        return;
    // The engine's thread holds the owner's lock (the calls lock) here; the
    // conference takes it again, which is how a removal and a frame never
    // cross.
    if (CLiveConference* mixer = call->Mixer())
        mixer->m_conference.OnEncodedFrame(partyId, buffer, uint32_t(length));
}

int CLiveConference::OnEngineEvent(void* owner, int, int)
{
    auto* self = static_cast<CLiveConference*>(owner);
    self->Lock();
    self->Unlock();
    return 0;
}
