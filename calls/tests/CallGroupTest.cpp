/*
 * Exercises CCallGroup's numbering, membership and ringing state. Where call details matter, the
 * group holds only call ids and asks a fake ICallGroupMembers for the state behind them. Requests
 * to end a call go back to the same fake, which logs them for the test to compare.
 */
#include "calls/CallGroup.h"

#include "calls/CallStates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Members : ICallGroupMembers
{
    std::map<int32_t, TCallGroupMember> calls;
    std::vector<std::string> ended;

    void Set(int32_t id, CallState state, int32_t direction = 2)
    {
        TCallGroupMember member;
        member.state = int32_t(state);
        member.direction = direction;
        calls[id] = member;
    }
    bool GetMember(int32_t id, TCallGroupMember& member) override
    {
        const auto found = calls.find(id);
        if (found == calls.end())
            return false;
        member = found->second;
        return true;
    }
    // Only logs the request; the entry stays in calls, so GetMember still finds it afterwards.
    void EndCall(int32_t id, const CString& text, int32_t cause, uint32_t releaseMs) override
    {
        ended.push_back(std::to_string(id) + " " + static_cast<const char*>(text) + " " +
                        std::to_string(cause) + " " + std::to_string(releaseMs));
    }
};

TEST(CallGroup, IdsStartAboveTheSlotsAndAreNeverReused)
{
    CCallGroup first("Ann");
    CCallGroup second("Bob");
    first.AssignId();
    second.AssignId();
    EXPECT_GE(first.GetGroupId(), 65u);
    // The exact step of one needs a counter shared by all groups and no other AssignId in between.
    EXPECT_EQ(second.GetGroupId(), first.GetGroupId() + 1);
    CCallGroup third("Cy");
    third.AssignId();
    EXPECT_EQ(third.GetGroupId(), second.GetGroupId() + 1);
}

TEST(CallGroup, AnsweringOneLegEndsTheOthers)
{
    Members members;
    CCallGroup group("Ann");
    for (int32_t id : {3, 4, 9}) {
        group.AddCall(id);
        members.Set(id, CallState::RemoteRinging);
    }
    // Id 9 stays in the group but its lookup now fails, so EndOthers must pass over it as well as
    // the answered 4.
    members.calls.erase(9); // its slot holds no call any more
    group.EndOthers(members, 4);
    EXPECT_EQ(members.ended, (std::vector<std::string>{"3 Forwarded call was answered 31 8000"}));

    bool empty = true;
    // EndOthers removes no members: 3, 4 and 9 were still there, so two remain.
    EXPECT_EQ(group.RemoveCall(3, empty), 2);
    EXPECT_FALSE(empty);
    group.RemoveCall(4, empty);
    EXPECT_EQ(group.RemoveCall(9, empty), 0);
    EXPECT_TRUE(empty);
}

TEST(CallGroup, RingsWhileAnyMemberRings)
{
    Members members;
    CCallGroup group("Ann");
    EXPECT_FALSE(group.IsRinging(members));
    for (int32_t id : {1, 2, 3})
        group.AddCall(id);
    members.Set(1, CallState::Null);
    members.Set(2, CallState::RemoteRinging);
    members.Set(3, CallState::Connected, 1);
    // Starting at 0 shows that the group wrote the 2, and call 3 would have given 1.
    int32_t direction = 0;
    EXPECT_TRUE(group.IsRinging(members, &direction));
    EXPECT_EQ(direction, 2);
    members.Set(2, CallState::Final);
    EXPECT_FALSE(group.IsRinging(members));
}

} // namespace
