/*
 * Joins, leaves and voice frames enter under the host's lock and become events for HandleEvent,
 * which chooses the action from the event and the NULL or RUNNING state. The first successful join
 * sets up the shared engine, and the removal of the last member stops it. The call list, the party
 * map and each member's m_nConferenceStream describe the same membership, so Join and Remove
 * change them together under that lock.
 */
#include "calls/Conference.h"

#include <algorithm>

#include "calls/CallMachine.h"

namespace {

const char* StateName(int32_t state)
{
    return state == 0 ? "NULL" : state == 1 ? "RUNNING" : "UNKNOWN";
}

const char* EventName(int32_t event)
{
    static const char* const kNames[] = {"ADDCALL", "REMOVECALL", "LOCALDATA", "REMOTEDATA"};
    return event >= 0 && event < 4 ? kNames[event] : "UNKNOWN";
}

bool IsTalking(CallState state)
{
    return state == CallState::Connected || state == CallState::LocalHeld || state == CallState::RemoteHeld ||
           state == CallState::LocalAndRemoteHeld;
}

// Releases the lock on every way out of the scope, including AddCall's early return for a null
// call.
struct Locked
{
    IConferenceHost& host;
    explicit Locked(IConferenceHost& h) : host(h) { host.Lock(); }
    ~Locked() { host.Unlock(); }
};

} // namespace

size_t CConference::GetCallCount()
{
    Locked lock(m_host);
    return m_calls.size();
}

bool CConference::AddCall(CCallMachine* call)
{
    Locked lock(m_host);
    if (call == nullptr)
        return true;
    // Any other state raises no event: a call in state 7 changes nothing here, yet its caller
    // still gets true.
    const auto state = call->GetState();
    if (state == CallState::LocalHeld || (int32_t(state) >= 8 && int32_t(state) <= 12))
        HandleEvent(kAddCall, call, TData{}, false);
    return true;
}

void CConference::RemoveCall(CCallMachine* call)
{
    Locked lock(m_host);
    HandleEvent(kRemoveCall, call, TData{}, true);
}

void CConference::RemoveCallNoHold(CCallMachine* call)
{
    Locked lock(m_host);
    HandleEvent(kRemoveCall, call, TData{}, false);
}

void CConference::RemoteData(int32_t partyId, const uint8_t* data, uint32_t length, uint16_t sequence)
{
    Locked lock(m_host);
    HandleEvent(kRemoteData, nullptr, TData{partyId, data, length, sequence}, false);
}

void CConference::OnEncodedFrame(int32_t partyId, const uint8_t* data, uint32_t length)
{
    Locked lock(m_host);
    // An id without a member is dropped here, so HandleEvent can dereference the call of a
    // kLocalData event unchecked.
    const auto found = m_parties.find(partyId);
    if (found != m_parties.end())
        HandleEvent(kLocalData, found->second, TData{partyId, data, length, 0}, false);
}

void CConference::SetState(State state)
{
    if (state == m_state)
        return;
    CString line;
    line.Format("CONFERENCE: statechange old=%s new=%s", StateName(m_state), StateName(state));
    m_host.Trace(line);
    m_state = state;
}

bool CConference::Join(CCallMachine& call)
{
    int32_t party = -1;
    // Nothing of the call has changed yet, so a refused party needs no undoing and its own engine
    // is not stopped.
    if (!m_host.ConferenceAdd(call, party))
        return false;
    m_parties[party] = &call;
    m_host.SetLocalHold(call, false, false);
    m_host.StopOwnEngine(call);
    m_host.ConferenceActivate(party);
    m_calls.push_back(&call);
    call.m_nConferenceStream = party;
    call.m_pConference = this;
    // A join takes the whole conference off hold: if two members were held, all three talk after
    // the third joins.
    for (CCallMachine* member : m_calls)
        m_host.SetLocalHold(*member, false, false);
    return true;
}

void CConference::Remove(CCallMachine& call, bool hold)
{
    const auto found = std::find(m_calls.begin(), m_calls.end(), &call);
    if (found != m_calls.end()) {
        // The stream id is the key in both the map and the engine, so both removals must come
        // before it is reset to -1.
        m_parties.erase(call.m_nConferenceStream);
        m_host.ConferenceRemove(call.m_nConferenceStream);
        call.m_nConferenceStream = -1;
        call.m_pConference = nullptr;
        m_calls.erase(found);
        // A call that still talks goes on on its own engine, held or not;
        // one that ends leaves and starts nothing.
        if (hold || IsTalking(call.GetState()))
            m_host.StartVoicePath(call);
        if (hold)
            m_host.SetLocalHold(call, true, true);
    }
    if (m_calls.empty()) {
        m_host.StopConference();
        SetState(kNull);
    }
}

void CConference::HandleEvent(Event event, CCallMachine* call, const TData& data, bool hold)
{
    CString line;
    // Frames are not traced on entry, only when no branch takes them, as with REMOTEDATA in state
    // NULL.
    if (event != kLocalData && event != kRemoteData) {
        line.Format("CONFERENCE: event=%s state=%s", EventName(event), StateName(m_state));
        m_host.Trace(line);
    }
    bool handled = true;
    if (m_state == kNull && event == kAddCall) {
        if (m_host.InitConference(*call)) {
            // If the engine starts but refuses the party, it is stopped and the state stays NULL,
            // so the next add begins with InitConference again.
            if (Join(*call))
                SetState(kRunning);
            else
                m_host.StopConference();
        }
    } else if (m_state == kRunning && event == kAddCall) {
        // A second add of a member is ignored; joining again would give it another party id and a
        // duplicate list entry.
        if (std::find(m_calls.begin(), m_calls.end(), call) == m_calls.end())
            Join(*call);
    } else if (m_state == kRunning && event == kRemoveCall && call != nullptr) {
        Remove(*call, hold);
    } else if (m_state == kRunning && event == kLocalData) {
        // The frame goes out with the count before the increment: at 41 it is sent as 41 and the
        // next as 42.
        m_host.SendMediaFrame(*call, call->m_nMediaSequence, data.data, data.length);
        ++call->m_nMediaSequence;
    } else if (m_state == kRunning && event == kRemoteData) {
        m_host.ConferenceWriteFrame(data.partyId, data.data, data.length, data.sequence);
    } else {
        handled = false;
    }
    if (!handled) {
        line.Format("CONFERENCE: Event %s not handled in state %s", EventName(event), StateName(m_state));
        m_host.Trace(line);
    }
}
