#pragma once
// CLiveCallGroup: the legs of a forwarded call between users, as the kernel
// keeps them in its call-group table (ICallGroup). The group itself is
// CCallGroup's; its members are the live calls in the kernel's slots, found
// by call id each time (a slot that no longer holds a call is skipped).
// Used under the kernel's calls lock. Windows only.
#include "calls/CallGroup.h"
#include "kernel/ICallDetails.h"

class CKernel;

class CLiveCallGroup final : public ICallGroup, public ICallGroupMembers
{
public:
    CLiveCallGroup(CKernel& kernel, const CString& name) : m_kernel(kernel), m_group(name) {}

    CCallGroup& Group() { return m_group; }
    bool IsEmpty() const { return m_group.GetCallIds().empty(); }
    // Any member other than the call still under way (neither Null nor Final).
    bool OtherMemberActive(int32_t callId);

    // --- ICallGroup
    uint32_t GetGroupId() const override { return m_group.GetGroupId(); }
    CString GetName() const override { return m_group.GetName(); }
    std::vector<int32_t> GetCallIds() const override { return m_group.GetCallIds(); }
    bool RemoveCall(int32_t callId) override;

    // --- ICallGroupMembers
    bool GetMember(int32_t callId, TCallGroupMember& member) override;
    void EndCall(int32_t callId, const CString& text, int32_t cause, uint32_t releaseMs) override;

private:
    CKernel& m_kernel;
    CCallGroup m_group;
};
