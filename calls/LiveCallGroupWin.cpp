/*
 * Bridges the group's list of ids to the kernel's calls: state queries and endings look the call
 * up afresh, while removal touches only the list.
 */
#include "calls/LiveCallGroup.h"

#include "calls/Call.h"
#include "kernel/Kernel.h"

bool CLiveCallGroup::OtherMemberActive(int32_t callId)
{
    for (int32_t id : m_group.GetCallIds()) {
        TCallGroupMember member;
        // GetMember must come before the state tests: when it fails, member is left unfilled.
        if (id != callId && GetMember(id, member) && member.state != int32_t(CallState::Null) &&
            member.state != int32_t(CallState::Final))
            return true;
    }
    return false;
}

bool CLiveCallGroup::RemoveCall(int32_t callId)
{
    bool empty = false;
    m_group.RemoveCall(callId, empty);
    // Tells whether the group is now empty, not whether callId was in it.
    return empty;
}

bool CLiveCallGroup::GetMember(int32_t callId, TCallGroupMember& member)
{
    // A null lookup and an object that isn't a CCall both give null here.
    auto* call = dynamic_cast<CCall*>(m_kernel.GetCall(callId));
    if (call == nullptr)
        return false;
    member.state = call->GetState();
    member.direction = call->GetDirection();
    return true;
}

void CLiveCallGroup::EndCall(int32_t callId, const CString& text, int32_t cause, uint32_t releaseMs)
{
    if (auto* call = dynamic_cast<CCall*>(m_kernel.GetCall(callId)))
        call->EndWithReason(text.GetString(), cause, int(releaseMs));
}
