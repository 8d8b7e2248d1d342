#pragma once
// CCallGroup: the calls placed at once for one forwarded P2P call, which the
// user interface sees as one call. The group knows its members by call id
// only (they stay in their slots); what it asks of a member or does to it
// goes through ICallGroupMembers, which skips ids whose slot no longer holds
// a call. As soon as one member is answered the others are ended.
//
// Group ids come from one process-wide counter that starts above the 64
// slots (at 65) and never hands an id out twice, so a slot value and a group
// id never meet. No lock of its own: used under the kernel's calls lock.
// Portable.
#include <cstdint>
#include <vector>

#include "calls/CallRecord.h"
#include "framework/String.h"

// What the group reads of one member call.
struct TCallGroupMember
{
    int32_t state = 0;
    int32_t direction = 0;
};

class ICallGroupMembers
{
public:
    // False when the id names no call (any more).
    virtual bool GetMember(int32_t callId, TCallGroupMember& member) = 0;
    virtual void EndCall(int32_t callId, const CString& text, int32_t cause, uint32_t releaseMs) = 0;

protected:
    ~ICallGroupMembers() = default;
};

class CCallGroup
{
public:
    static constexpr uint32_t kFirstGroupId = 65;

    explicit CCallGroup(const CString& name) : m_name(name) {}

    // Takes the next group id; called once, when the group is handed to the
    // kernel's table.
    void AssignId();
    uint32_t GetGroupId() const { return m_id; }
    const CString& GetName() const { return m_name; }
    const std::vector<int32_t>& GetCallIds() const { return m_calls; }
    void AddCall(int32_t callId) { m_calls.push_back(callId); }
    // Every entry of the id goes; the number of members left.
    int RemoveCall(int32_t callId, bool& empty);

    void EndOthers(ICallGroupMembers& members, int32_t answeredCallId);
    // The kernel answers the window's questions about a group (state text,
    // times, held, ended all at once) from the members in their slots; the
    // legs ask this only.
    bool IsRinging(ICallGroupMembers& members, int32_t* direction = nullptr);

private:
    uint32_t m_id = 0;
    CString m_name;
    std::vector<int32_t> m_calls;
};
