/*
 * Moves a connection between normal, slow and overrun by the age of its writes. AfterWrite and
 * BeforeWrite only judge a snapshot; Apply changes the record, and Admit reads the state it left.
 */
#include "net/TcpPacing.h"

namespace TcpPacing {

EAction AfterWrite(const TSnapshot& s)
{
    switch (s.state) {
    case EState::Normal:
        return s.age > kSlowAgeMs ? EAction::EnterSlow : EAction::Keep;
    case EState::Slow:
        if (s.age <= kFastAgeMs)
            return EAction::EnterNormal;
        // Unsigned subtraction survives the tick wrap: slowSince 0xFFFFFF00 and now 0x700 give
        // 0x800, 2048 ms, which is overrun.
        return s.now - s.slowSince > kOverrunAfterMs ? EAction::EnterOverrun : EAction::Keep;
    case EState::Overrun:
        return s.outstanding < kOverrunClearsBelow ? EAction::EnterNormal : EAction::Keep;
    }
    return EAction::Keep;
}

// Only tightens: the way back to Normal, from Slow or Overrun, is through AfterWrite.
EAction BeforeWrite(const TSnapshot& s)
{
    if (s.state == EState::Normal && s.age > kSlowAgeMs)
        return EAction::EnterSlow;
    if (s.state == EState::Slow && s.age > kFastAgeMs && s.now - s.slowSince > kOverrunAfterMs)
        return EAction::EnterOverrun;
    return EAction::Keep;
}

void Apply(TPacing& pacing, EAction action, uint32_t now)
{
    switch (action) {
    case EAction::Keep:
        break;
    case EAction::EnterNormal:
        pacing.state = EState::Normal;
        break;
    case EAction::EnterSlow:
        pacing.state = EState::Slow;
        pacing.slowSince = now;
        break;
    case EAction::EnterOverrun:
        pacing.state = EState::Overrun;
        break;
    }
}

EAdmission Admit(const TPacing& pacing, int maxWrites)
{
    if (pacing.state == EState::Overrun)
        return EAdmission::RefuseOverrun;
    // With maxWrites 5, a write is accepted while 5 are out and refused at 6.
    if (maxWrites >= 0 && pacing.outstanding > maxWrites)
        return EAdmission::RefuseLimit;
    return EAdmission::Accept;
}

} // namespace TcpPacing
