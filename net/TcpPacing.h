#pragma once
// Write pacing of a TCP engine connection, as pure decisions: a snapshot of
// the connection's pacing record with the time in it goes in, an action comes
// out, and the engine applies it. A connection whose writes come back slowly
// for long enough is overrun: its writes are refused until the peer drains it.
// Portable; times are millisecond ticks that wrap at 2^32.
#include <cstdint>

namespace TcpPacing {

enum class EState : uint8_t
{
    Normal = 0,
    Slow = 1,
    Overrun = 2,
};

// A write older than this has come back slowly.
inline constexpr uint32_t kSlowAgeMs = 1500;
// A write back within this is fast again.
inline constexpr uint32_t kFastAgeMs = 100;
// Slow for longer than this (with no fast write meanwhile) is overrun.
inline constexpr uint32_t kOverrunAfterMs = 2000;
// An overrun connection takes writes again once fewer are out.
inline constexpr int kOverrunClearsBelow = 10;

// The pacing record of one connection.
struct TPacing
{
    EState state = EState::Normal;
    uint32_t slowSince = 0; // tick at which the slow state began
    int outstanding = 0;    // writes out
};

struct TSnapshot
{
    EState state;
    uint32_t slowSince;
    uint32_t now;
    uint32_t age;    // of the write released, or of the oldest write still out
    int outstanding; // writes out, the one released no longer counted
};

enum class EAction : uint8_t
{
    Keep,
    EnterNormal,
    EnterSlow, // remembers now as the start of the slow state
    EnterOverrun,
};

// One step each time a write is released.
EAction AfterWrite(const TSnapshot& s);
// Before a write is accepted, judged by the oldest write still out: a peer
// that stops reading completes no write at all.
EAction BeforeWrite(const TSnapshot& s);
void Apply(TPacing& pacing, EAction action, uint32_t now);

enum class EAdmission : uint8_t
{
    Accept,
    RefuseOverrun,
    RefuseLimit,
};

// maxWrites -1: no limit; otherwise a write is refused once more writes than
// that are out.
EAdmission Admit(const TPacing& pacing, int maxWrites);

} // namespace TcpPacing
