/*
 * Keeps the list of call ids in a group and acts on the calls only through ICallGroupMembers, so
 * an id whose call is gone is passed over. EndOthers leaves the list itself alone; ids leave it
 * through RemoveCall.
 */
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
    // Removes duplicates too; an unknown id changes nothing, and empty still reports the current
    // state.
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

bool CCallGroup::IsRinging(ICallGroupMembers& members, int32_t* direction)
{
    TCallGroupMember member;
    // The first ringing member in order of adding decides the direction, which is written only
    // when the result is true.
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
