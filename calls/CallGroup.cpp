#include "calls/CallGroup.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "calls/CallStates.h"

namespace {

std::atomic<uint32_t> g_nextGroupId{CCallGroup::kFirstGroupId};

constexpr uint32_t kReleaseMs = 8000;

bool InState(int32_t state, std::initializer_list<CallState> states)
{
    return std::find(states.begin(), states.end(), static_cast<CallState>(state)) != states.end();
}

} // namespace

void CCallGroup::AssignId()
{
    m_id = g_nextGroupId.fetch_add(1);
}

int CCallGroup::RemoveCall(int32_t callId, bool& empty)
{
    m_calls.erase(std::remove(m_calls.begin(), m_calls.end(), callId), m_calls.end());
    empty = m_calls.empty();
    return int(m_calls.size());
}

void CCallGroup::EndOthers(ICallGroupMembers& members, int32_t answeredCallId)
{
    TCallGroupMember member;
    // A copy: ending a call may take it out of the group.
    const std::vector<int32_t> calls = m_calls;
    for (int32_t id : calls) {
        if (id != answeredCallId && members.GetMember(id, member))
            members.EndCall(id, "Forwarded call was answered", kCauseAnsweredElsewhere, kReleaseMs);
    }
}

void CCallGroup::EndAll(ICallGroupMembers& members, const CString& text, int32_t cause)
{
    TCallGroupMember member;
    const std::vector<int32_t> calls = m_calls;
    for (int32_t id : calls) {
        if (members.GetMember(id, member))
            members.EndCall(id, text, cause, kReleaseMs);
    }
}

CString CCallGroup::GetStateText(ICallGroupMembers& members)
{
    int32_t best = 0;
    CString text;
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) && member.state > best) {
            best = member.state;
            text = member.stateText;
        }
    }
    return text;
}

bool CCallGroup::GetDurationText(ICallGroupMembers& members, CString& text)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) && member.hasDuration) {
            text = member.durationText;
            return true;
        }
    }
    return false;
}

bool CCallGroup::GetOtherPartyName(ICallGroupMembers& members, CString& name)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) && !member.otherPartyName.IsEmpty()) {
            name = member.otherPartyName;
            return true;
        }
    }
    return false;
}

bool CCallGroup::IsActive(ICallGroupMembers& members)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) && member.state >= 2 && member.state <= 12)
            return true;
    }
    return false;
}

bool CCallGroup::IsRinging(ICallGroupMembers& members, int32_t* direction)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) &&
            InState(member.state, {CallState::LocalRinging, CallState::RemoteRinging})) {
            if (direction != nullptr)
                *direction = member.direction;
            return true;
        }
    }
    return false;
}

bool CCallGroup::IsStarting(ICallGroupMembers& members, int32_t& direction)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) &&
            InState(member.state,
                    {CallState::LocalStarting, CallState::RemoteStarting, CallState::LocalAccepted,
                     CallState::RemoteAccepted, CallState::LocalRinging, CallState::RemoteRinging})) {
            direction = member.direction;
            return true;
        }
    }
    return false;
}

bool CCallGroup::IsConnectedOrHeld(ICallGroupMembers& members)
{
    TCallGroupMember member;
    for (int32_t id : m_calls) {
        if (members.GetMember(id, member) &&
            InState(member.state, {CallState::LocalHeld, CallState::Connected, CallState::RemoteHeld,
                                   CallState::LocalAndRemoteHeld}))
            return true;
    }
    return false;
}
