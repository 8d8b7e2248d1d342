// CKernel: the user interface's way to the calls, click-to-call sessions and
// peer-to-peer sessions of the 64 session slots and to the call groups, and a
// few kernel-level queries.
#include "kernel/Kernel.h"

#include "foundation/VersionNumber.h"
#include "kernel/ICallDetails.h"
#include "kernel/IP2PItf.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <atomic>
#include <mutex>

namespace {

// Call states (the call's own machine).
enum : int32_t
{
    // Only states tested by name are listed. The range tests below also take in 2, 3, 6, 7 and 11,
    // so a renumbering in the call's machine has to be followed here.
    kStateLocalEnding = 4,
    kStateLocalHeld = 5,
    kStateLocalRinging = 8,
    kStateRemoteRinging = 9,
    kStateConnected = 10,
    kStateLocalAndRemoteHeld = 12,
};

// Location given when a whole group is ended, in place of the caller's.
constexpr int32_t kGroupEndLocation = 8000;
// Last distinguishing part of the timer key in StartAutoAddContactTimer, one value for calls and
// one for click-to-call sessions.
constexpr uintptr_t kCallPhonebookSubKind = 7;
constexpr uintptr_t kClick2CallPhonebookSubKind = 4;

// Includes kStateLocalEnding (4). GetActiveCalls takes that state out again by itself.
bool IsActiveState(int32_t state)
{
    return state >= 2 && state <= 12;
}

// Held by this side, alone (5) or along with the other side (12).
bool IsHeldState(int32_t state)
{
    return state == kStateLocalHeld || state == kStateLocalAndRemoteHeld;
}

// The range 10 to 12 includes a call held by both sides, but not one held only locally, whose
// state is 5.
bool IsConnectedState(int32_t state)
{
    return state >= kStateConnected && state <= kStateLocalAndRemoteHeld;
}

bool IsRingingState(int32_t state)
{
    return state == kStateLocalRinging || state == kStateRemoteRinging;
}

// Wider than IsRingingState: 6 and 7 count as well as the two ringing states 8 and 9.
bool IsAlertingState(int32_t state)
{
    return state >= 6 && state <= 9;
}

} // namespace

// --- look-ups (the caller holds the kernel lock) ---------------------------------------

ICallDetails* CKernel::GetCallDetails(int slot)
{
    // The cast gives null both for a missing call and for one that does not offer ICallDetails, so
    // every use has to test the result.
    return dynamic_cast<ICallDetails*>(GetCall(slot));
}

IClick2CallDetails* CKernel::GetClick2CallDetails(int slot)
{
    return dynamic_cast<IClick2CallDetails*>(GetClick2Call(slot));
}

IP2PSessionDetails* CKernel::GetP2PSessionDetails(int slot)
{
    return dynamic_cast<IP2PSessionDetails*>(GetP2PSession(slot));
}

// Group ids are asked for through the same int parameter as slots. The methods below try the
// slot's call first and only then take the number as a group id, so a call hides a group with the
// same number.
ICallGroup* CKernel::GetCallGroup(uint32_t groupId)
{
    ICallGroup* group = nullptr;
    return m_callGroups.Lookup(groupId, group) ? group : nullptr;
}

// Gives 0 for a slot out of range, for an empty slot and when there is no link.
int32_t CKernel::GetSessionKind(int slot)
{
    if (slot < 0 || slot >= IP2PItf::kSlots || !m_p2p)
        return 0;
    const CSession* session = m_p2p->GetSlotObject(slot);
    return session != nullptr ? int32_t(session->GetSessionKind()) : 0;
}

// Takes over the group. On failure it is deleted here, so after false the caller must not touch
// the pointer again.
bool CKernel::AddCallGroup(ICallGroup* group)
{
    if (group == nullptr)
        return false;
    std::scoped_lock lock(m_lock);
    ICallGroup* stored = nullptr;
    // A known id is refused rather than replaced: replacing it would lose the stored group without
    // deleting it.
    if (m_callGroups.Lookup(group->GetGroupId(), stored) ||
        !m_callGroups.Insert(group->GetGroupId(), group)) {
        delete group;
        return false;
    }
    return true;
}

// Walks through all groups and their members, and returns the first group that lists the call, or
// null. The caller holds the kernel lock.
ICallGroup* CKernel::GroupOfCall(int32_t callId)
{
    unsigned id = 0;
    ICallGroup* group = nullptr;
    // id also marks the position in the map: LookupNext goes on from it, so the loop body must not
    // change it.
    for (bool more = m_callGroups.GetFirst(id, group); more; more = m_callGroups.LookupNext(id, group)) {
        for (int32_t member : group->GetCallIds()) {
            if (member == callId)
                return group;
        }
    }
    return nullptr;
}

void CKernel::DeleteCallGroup(uint32_t id)
{
    ICallGroup* group = nullptr;
    if (!m_callGroups.Lookup(id, group))
        return;
    // Out of the map first, so that it doesn't hold a pointer to a deleted group.
    m_callGroups.Remove(id);
    delete group;
}

void CKernel::ReleaseCallGroups()
{
    std::scoped_lock lock(m_lock);
    unsigned id = 0;
    ICallGroup* group = nullptr;
    // Starts again at the first entry each time, because DeleteCallGroup removes the entry just
    // found. The loop ends when the map is empty.
    while (m_callGroups.GetFirst(id, group))
        DeleteCallGroup(id);
}

// --- per slot -------------------------------------------------------------------------

// The calls of a group that are in their slots.
#define FOR_EACH_GROUP_CALL(group, call)                                                                     \
    for (int32_t member_ : (group)->GetCallIds())                                                            \
        if (ICallDetails* call = GetCallDetails(member_))

// For a group, the text comes from the member with the highest state number. This shows the
// pattern of the per-slot methods: call first, then group, then, where it applies, another kind of
// session.
CString CKernel::GetSessionStatusText(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return call->GetStatusText();
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        ICallDetails* highest = nullptr;
        // Member ids are used as slot numbers, and members whose slot holds no call are skipped.
        // The macro ends in an if, so an else after the body would attach to that.
        FOR_EACH_GROUP_CALL(group, call)
        {
            // Only a strictly higher state replaces the choice. With members in states 8, 10 and
            // 10, the second one is shown.
            if (highest == nullptr || call->GetState() > highest->GetState())
                highest = call;
        }
        return highest != nullptr ? highest->GetStatusText() : CString();
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot))
        return session->GetStatusText();
    return CString();
}

// A group takes the duration of the first member that has one, in the order of its id list, not
// the longest.
bool CKernel::GetSessionDurationText(int slot, CString& text)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return call->GetDurationText(text);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (call->GetDurationText(text))
                return true;
        }
        return false;
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot))
        return session->GetDurationText(text);
    return false;
}

bool CKernel::GetSessionTimeText(int slot, CString& text, bool flag)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot)) {
        call->GetTimeText(text, flag);
        return true;
    }
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        // The loop stops at the first member present in its slot. False therefore means that no
        // member of the group has a call any more.
        FOR_EACH_GROUP_CALL(group, call)
        {
            call->GetTimeText(text, flag);
            return true;
        }
        return false;
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot)) {
        session->GetTimeText(text, flag);
        return true;
    }
    return false;
}

// A group passes on the first member that can give a text. A click-to-call session answers true
// even if its text is empty.
bool CKernel::GetSessionPartyText(int slot, CString& text)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return call->GetPartyText(text);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (call->GetPartyText(text))
                return true;
        }
        return false;
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot)) {
        text = session->GetDisplayText();
        return true;
    }
    return false;
}

// One active member is enough for a group. A click-to-call session judges its own state, as the
// numbers above belong to calls only.
bool CKernel::IsSessionActive(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return IsActiveState(call->GetState());
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (IsActiveState(call->GetState()))
                return true;
        }
        return false;
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot))
        return session->IsActive();
    return false;
}

// One held member makes the whole group count as held. A click-to-call session is never reported
// as held.
bool CKernel::IsSessionHeld(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return IsHeldState(call->GetState());
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (IsHeldState(call->GetState()))
                return true;
        }
    }
    return false;
}

// direction is written only when the answer is true; otherwise the caller's value stays. For a
// group it is that of the first ringing member.
bool CKernel::IsSessionRinging(int slot, int32_t& direction)
{
    std::scoped_lock lock(m_lock);
    auto ringing = [&](ICallDetails* call) {
        if (!IsRingingState(call->GetState()))
            return false;
        direction = call->GetDirection();
        return true;
    };
    if (ICallDetails* call = GetCallDetails(slot))
        return ringing(call);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (ringing(call))
                return true;
        }
    }
    return false;
}

// Works like IsSessionRinging with the wider range: a call in state 6 is starting but not yet
// ringing, while one in state 8 is both.
bool CKernel::IsSessionStarting(int slot, int32_t& direction)
{
    std::scoped_lock lock(m_lock);
    auto alerting = [&](ICallDetails* call) {
        if (!IsAlertingState(call->GetState()))
            return false;
        direction = call->GetDirection();
        return true;
    };
    if (ICallDetails* call = GetCallDetails(slot))
        return alerting(call);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (alerting(call))
                return true;
        }
    }
    return false;
}

// A call held by both sides (12) is connected here and held in IsSessionHeld, so the two answers
// don't exclude each other. A call held only locally (5) is just held.
bool CKernel::IsSessionConnected(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return IsConnectedState(call->GetState());
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (IsConnectedState(call->GetState()))
                return true;
        }
    }
    return false;
}

CString CKernel::GetSessionDisplayText(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return call->GetDisplayText();
    if (ICallGroup* group = GetCallGroup(uint32_t(slot)))
        return group->GetName();
    // Without a display name the peer's user name is shown. A click-to-call session has no branch
    // here and gives an empty text.
    if (IP2PSessionDetails* session = GetP2PSessionDetails(slot)) {
        const CString name = session->GetPeerDisplayName();
        return name.IsEmpty() ? session->GetPeerUserName() : name;
    }
    return CString();
}

// For a group only name is filled: number and storedName keep what the caller put there, although
// the result is true.
bool CKernel::GetSessionOtherParty(int slot, CString& number, CString& name, CString* storedName)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot)) {
        call->GetOtherParty(number, name);
        if (storedName != nullptr)
            *storedName = call->GetStoredName();
        return true;
    }
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        name = group->GetName();
        return true;
    }
    return false;
}

bool CKernel::GetSessionPeerName(int slot, CString& name)
{
    std::scoped_lock lock(m_lock);
    // Only calls of types 3, 4, 7 and 12 give a user name, and for them the result is true even if
    // the name is empty.
    auto peerName = [&](ICallDetails* call) {
        const int32_t type = call->GetCallType();
        if (type != 3 && type != 4 && type != 7 && type != 12)
            return false;
        name = call->GetOtherPartyUserName();
        return true;
    };
    if (ICallDetails* call = GetCallDetails(slot))
        return peerName(call);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            // Within a group the call type is not looked at; the first member with a name that
            // isn't empty decides.
            const CString user = call->GetOtherPartyUserName();
            if (!user.IsEmpty()) {
                name = user;
                return true;
            }
        }
        return false;
    }
    if (IP2PSessionDetails* session = GetP2PSessionDetails(slot)) {
        name = session->GetPeerUserName();
        return true;
    }
    return false;
}

// Looks at calls only: 0 is the answer for an empty slot, a group or a click-to-call session.
int32_t CKernel::GetSessionCallType(int slot)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr ? call->GetCallType() : 0;
}

int32_t CKernel::GetSessionDirection(int slot)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr ? call->GetDirection() : 0;
}

bool CKernel::GetSessionEndCause(int slot, int32_t& cause)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    if (call == nullptr)
        return false;
    cause = call->GetEndCause();
    return true;
}

// Looks for the group through the call's id. id is written only if the slot holds a call that
// belongs to a group.
bool CKernel::GetCallGroupId(int slot, uint32_t& id)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    ICallGroup* group = call != nullptr ? GroupOfCall(call->GetCallId()) : nullptr;
    if (group == nullptr)
        return false;
    id = group->GetGroupId();
    return true;
}

bool CKernel::CallHasSubSession(int slot)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr && call->HasLinkedCall();
}

bool CKernel::PassToCall(int slot, TEngineStatistics& statistics)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr && call->GetStatistics(statistics);
}

bool CKernel::QueryCallVad(int slot, float* buffer, int32_t capacity, int32_t& count)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr && call->QueryVad(buffer, capacity, count);
}

// A group gives the levels of the first member that has them; they are not added up or mixed over
// the members.
bool CKernel::GetSessionAudioLevels(int slot, float& first, float& second, float& third, float& fourth)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        return call->GetAudioLevels(first, second, third, fourth);
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        {
            if (call->GetAudioLevels(first, second, third, fourth))
                return true;
        }
    }
    return false;
}

// Both strings keep their old content if the slot has no click-to-call session.
void CKernel::GetClick2CallParties(int slot, CString& aSide, CString& bSide)
{
    std::scoped_lock lock(m_lock);
    if (IClick2CallDetails* session = GetClick2CallDetails(slot))
        session->GetParties(aSide, bSide);
}

bool CKernel::GetClick2CallEndCause(int slot, int32_t& cause)
{
    std::scoped_lock lock(m_lock);
    IClick2CallDetails* session = GetClick2CallDetails(slot);
    if (session == nullptr)
        return false;
    cause = session->GetEndCause();
    return true;
}

void CKernel::AnswerCall(int slot)
{
    std::scoped_lock lock(m_lock);
    // Only a call of direction 1 can be answered. For other calls, groups and empty slots the
    // request is dropped without a sign to the caller.
    if (ICallDetails* call = GetCallDetails(slot); call != nullptr && call->GetDirection() == 1)
        call->Answer();
}

void CKernel::HoldSession(int slot, bool hold, bool second)
{
    std::scoped_lock lock(m_lock);
    // The call keeps the second flag and decides on a resume.
    if (ICallDetails* call = GetCallDetails(slot)) {
        call->Hold(hold, second);
        return;
    }
    // Every member still in its slot gets the same two flags.
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        call->Hold(hold, second);
    }
}

bool CKernel::PlayDtmfTone(int slot, char digit)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot)) {
        call->PlayDtmfTone(digit);
    } else if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        FOR_EACH_GROUP_CALL(group, call)
        call->PlayDtmfTone(digit);
    }
    return false;
}

void CKernel::SetSessionOtherPartyName(int slot, const char* name)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot))
        call->SetOtherPartyName(name);
}

namespace {

// One switch for the whole process. It is atomic, so SetAutoPhonebook and IsAutoPhonebookEnabled
// work without the kernel lock.
std::atomic<bool> g_autoPhonebook{false};

// The call types for which StartAutoAddContactTimer sets a timer; calls of other types are passed
// over.
bool IsTelephoneCall(int32_t type)
{
    return type == 1 || type == 2 || type == 31;
}

} // namespace

void CKernel::SetAutoPhonebook(bool on)
{
    g_autoPhonebook = on;
}

bool CKernel::IsAutoPhonebookEnabled()
{
    return g_autoPhonebook;
}

// Starts or resumes the timer for the automatic phonebook entry. Nothing happens while the switch
// is off, or for a slot with neither a suitable call nor a click-to-call session.
void CKernel::StartAutoAddContactTimer(int slot, uint32_t delayMs)
{
    std::scoped_lock lock(m_lock);
    if (!IsAutoPhonebookEnabled())
        return;
    uintptr_t kind = 0, id = 0, subKind = 0;
    if (ICallDetails* call = GetCallDetails(slot)) {
        if (!IsTelephoneCall(call->GetCallType()))
            return;
        // Kind, id and sub-kind together make the timer's key. The different kinds keep a call and
        // a click-to-call session with the same id from sharing a timer.
        kind = tmrCall;
        id = uintptr_t(call->GetCallId());
        subKind = kCallPhonebookSubKind;
    } else if (IClick2CallDetails* session = GetClick2CallDetails(slot)) {
        kind = tmrClick2Call;
        id = uintptr_t(session->GetCallId());
        subKind = kClick2CallPhonebookSubKind;
    } else {
        return;
    }
    // a call that left Connected paused its timer: it counts connected time only
    if (m_timers.IsTimerSet(kind, id, subKind, 0))
        m_timers.ResumeTimer(kind, id, subKind, 0);
    else
        m_timers.SetTimer(kind, id, subKind, 0, delayMs, false);
}

void CKernel::SetConference(IConference* conference)
{
    std::scoped_lock lock(m_lock);
    // Null is allowed: AddCallToConference then returns false and RemoveCallFromConference does
    // nothing.
    m_conference = conference;
}

bool CKernel::AddCallToConference(int slot)
{
    std::scoped_lock lock(m_lock);
    ICallDetails* call = GetCallDetails(slot);
    return call != nullptr && m_conference != nullptr && m_conference->AddCall(*call);
}

void CKernel::RemoveCallFromConference(int slot)
{
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot); call != nullptr && m_conference != nullptr)
        m_conference->RemoveCall(*call);
}

// --- the whole table ---------------------------------------------------------------

int CKernel::GetActiveCalls(std::vector<int>* slots)
{
    // Counts the calls that are under way and, if asked, collects their slots in rising order.
    // Groups and click-to-call sessions don't count, as only GetCall is used.
    std::scoped_lock lock(m_lock);
    int count = 0;
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        const ICall* call = GetCall(slot);
        // State 4 lies inside the active range 2 to 12, so a call that is already ending has to be
        // taken out by name.
        if (call == nullptr || !IsActiveState(call->GetState()) || call->GetState() == kStateLocalEnding)
            continue;
        ++count;
        // Slots are appended and the vector is not cleared. Unless it comes in empty, its size
        // differs from the returned count.
        if (slots != nullptr)
            slots->push_back(slot);
    }
    return count;
}

// Counts locally held calls (5) along with the connected range 10 to 12, since a held call still
// exists. With states 5, 8, 10 and 12 the result is 3.
int CKernel::CountConnectedCalls()
{
    std::scoped_lock lock(m_lock);
    int count = 0;
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        const ICall* call = GetCall(slot);
        if (call != nullptr && (call->GetState() == kStateLocalHeld || IsConnectedState(call->GetState())))
            ++count;
    }
    return count;
}

// Only calls that ring on this side (8) count, not those that ring at the other party (9).
int CKernel::CountRingingCalls()
{
    std::scoped_lock lock(m_lock);
    int count = 0;
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        const ICall* call = GetCall(slot);
        if (call != nullptr && call->GetState() == kStateLocalRinging)
            ++count;
    }
    return count;
}

// Returns the lowest slot whose call is in state 10 exactly, so calls on hold are passed over. -1
// means there is none.
int CKernel::FindConnectedCall()
{
    std::scoped_lock lock(m_lock);
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        const ICall* call = GetCall(slot);
        if (call != nullptr && call->GetState() == kStateConnected)
            return slot;
    }
    return -1;
}

// Compares with the name that GetOtherParty gives, not with the number. If several calls match,
// the lowest slot wins; -1 means no match.
int CKernel::FindCallByName(const char* name)
{
    std::scoped_lock lock(m_lock);
    const CString wanted(name);
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        ICallDetails* call = GetCallDetails(slot);
        if (call == nullptr)
            continue;
        CString number, otherName;
        call->GetOtherParty(number, otherName);
        if (otherName == wanted)
            return slot;
    }
    return -1;
}

void CKernel::ChangeAudioDevices(const char* input, const char* output)
{
    std::scoped_lock lock(m_lock);
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        // Each call gets the new devices, whatever its state.
        if (ICallDetails* call = GetCallDetails(slot))
            call->ChangeAudioDevices(input, output);
    }
}

// --- ending sessions --------------------------------------------------------------------

void CKernel::EndSession(int slot, const char* text, int32_t reason, int32_t location)
{
    // The slot is tried as a call, then as a group, then as a click-to-call session. For a call,
    // the reason may be refined before it is passed on. The objects stay in place;
    // EndSessionInSlot is what deletes them.
    std::scoped_lock lock(m_lock);
    if (ICallDetails* call = GetCallDetails(slot)) {
        // Only reason 1 for a call of direction 1 that is still in states 6 to 9 is refined. Any
        // other reason is the caller's explicit choice and passes unchanged.
        if (IsAlertingState(call->GetState()) && call->GetDirection() == 1 && reason == 1) {
            bool otherConnected = false;
            for (int other = 0; other < IP2PItf::kSlots && !otherConnected; ++other) {
                const ICall* candidate = GetCall(other);
                // The call's own slot is left out, and only state 10 counts, so a call on hold
                // does not make this side engaged.
                otherConnected =
                    other != slot && candidate != nullptr && candidate->GetState() == kStateConnected;
            }
            CVersionNumber peer;
            if (otherConnected)
                reason = 2;
            else if (call->GetPeerVersion(peer) && peer.IsGreaterOrEqual(CVersionNumber(2, 7, 238, 0)))
                reason = 24;
        }
        call->EndWithReason(text, reason, location);
        return;
    }
    if (ICallGroup* group = GetCallGroup(uint32_t(slot))) {
        // Members get the reason as given, without the refinement above, and the group's own
        // location.
        FOR_EACH_GROUP_CALL(group, call)
        call->EndWithReason(text, reason, kGroupEndLocation);
        return;
    }
    if (IClick2CallDetails* session = GetClick2CallDetails(slot))
        session->EndWithReason(text, reason);
}

// Empties the slot and deletes its call or click-to-call session, so pointers to them are void
// afterwards. groupId tells the caller which group was dissolved along with it, and is -1 if none
// was.
void CKernel::EndSessionInSlot(int slot, int32_t& groupId)
{
    std::scoped_lock lock(m_lock);
    groupId = -1;
    ICallGroup* group = nullptr;
    if (ICall* call = GetCall(slot)) {
        // The group has to be found while the call still exists, because the search needs its id.
        group = GroupOfCall(call->GetCallId());
        // The slot is closed before the call is deleted, so that it doesn't refer to a freed
        // object.
        EndP2PSessionSlot(slot);
        delete call;
    } else if (IClick2Call* session = GetClick2Call(slot)) {
        EndP2PSessionSlot(slot);
        delete session;
        // The group step below is for calls, so a click-to-call session is finished here with
        // groupId still -1.
        return;
    } else {
        group = GetCallGroup(uint32_t(slot));
    }
    if (group != nullptr && group->RemoveCall(slot)) {
        // The id is read first, as DeleteCallGroup frees the group and the pointer is then void.
        const uint32_t id = group->GetGroupId();
        groupId = int32_t(id);
        DeleteCallGroup(id);
    }
}

// --- peer-to-peer sessions -----------------------------------------------------------------

void CKernel::AcceptP2PSession(int slot, int32_t value)
{
    std::scoped_lock lock(m_lock);
    if (IP2PSessionDetails* session = GetP2PSessionDetails(slot))
        session->Accept(value);
}

void CKernel::RejectP2PSession(int slot, int32_t reason, int32_t second)
{
    std::scoped_lock lock(m_lock);
    if (IP2PSessionDetails* session = GetP2PSessionDetails(slot))
        session->Reject(reason, second);
}

void CKernel::EndP2PSession(int slot, int32_t reason)
{
    std::scoped_lock lock(m_lock);
    if (IP2PSession* session = GetP2PSession(slot))
        session->End(reason);
}

bool CKernel::SendP2PSessionMessage(int slot, CVoipSignalingMessageV2& message)
{
    std::scoped_lock lock(m_lock);
    IP2PSessionDetails* session = GetP2PSessionDetails(slot);
    // A session that exists but isn't connected refuses the message as well, and the message is
    // then left unchanged.
    if (session == nullptr || !session->IsConnected())
        return false;
    // Whatever type the caller set is replaced: everything sent this way travels as session data.
    message.m_Header.messageType = kMsgSessionData;
    return session->Send(message);
}

bool CKernel::GetP2PSessionName(int slot, CString& name)
{
    std::scoped_lock lock(m_lock);
    IP2PSessionDetails* session = GetP2PSessionDetails(slot);
    if (session == nullptr)
        return false;
    name = session->GetPeerDisplayName();
    // The same fallback as in GetSessionDisplayText. The result is true for any existing session,
    // even if both names are empty.
    if (name.IsEmpty())
        name = session->GetPeerUserName();
    return true;
}

// Without a session both values stay as the caller set them, and there is no result to show it, so
// they should be given a start value.
void CKernel::GetP2PSessionEndReason(int slot, int32_t& reason, int32_t& group)
{
    std::scoped_lock lock(m_lock);
    if (IP2PSessionDetails* session = GetP2PSessionDetails(slot))
        session->GetEndInfo(reason, group);
}

bool CKernel::GetP2PSessionLastHeard(int slot, uint64_t& tick)
{
    std::scoped_lock lock(m_lock);
    IP2PSessionDetails* session = GetP2PSessionDetails(slot);
    if (session == nullptr)
        return false;
    tick = session->GetLastHeard();
    return true;
}

// --- kernel-level queries ---------------------------------------------------------------

CString CKernel::GetUserName()
{
    std::scoped_lock lock(m_lock);
    // m_currentUser is already set when SendConnectMessage runs, before the server has accepted
    // the user. The state test keeps that name back until the logon is complete.
    return m_state == eStateLoggedOn ? m_currentUser : CString();
}

void CKernel::GetNetworkInfo(int32_t& method, CString& publicAddress, bool& localAddressKnown,
                             CString& localAddress, int32_t& natType)
{
    std::scoped_lock lock(m_lock);
    // All five results are given a neutral value first, so they are defined even if the method
    // returns early.
    method = 0;
    publicAddress.Empty();
    localAddressKnown = false;
    localAddress.Empty();
    natType = 0;
    if (m_state != eStateLoggedOn || !m_p2p)
        return;
    natType = OwnNatType(&publicAddress);
    method = m_p2p->GetTransportMode();
    uint32_t address = 0;
    // The local address is asked for only with transport mode 1. In other modes, or if the link
    // can't tell it, localAddressKnown stays false and the text empty.
    if (method == 1 && m_p2p->GetLocalTcpAddress(address)) {
        localAddressKnown = true;
        // The bytes are printed in the order they have in memory, which fits an address in network
        // byte order: C0 A8 01 05 gives 192.168.1.5.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
        localAddress.AppendFormat("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
}

int32_t CKernel::GetConnectAttemptCount()
{
    std::scoped_lock lock(m_lock);
    return m_connectAttempt;
}

uint8_t CKernel::GetUsedSlotCount()
{
    // The table has 64 slots, so the count fits into eight bits. Without a link it is 0.
    return m_p2p ? uint8_t(m_p2p->GetUsedSlotCount()) : 0;
}
