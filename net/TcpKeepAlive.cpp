/*
 * Holds no state of its own: OnTick picks an action, After turns it into the next state, and
 * between two ticks only OnAnswer keeps the second from closing.
 */
#include "net/TcpKeepAlive.h"

namespace TcpKeepAlive {

EAction OnTick(EState state)
{
    switch (state) {
    case EState::Idle:
    case EState::Answered:
        return EAction::SendRequest;
    case EState::RequestSent:
        return EAction::CloseByWatchdog;
    case EState::TimedOut:
        return EAction::None;
    }
    return EAction::None;
}

EState After(EState state, EAction action)
{
    switch (action) {
    case EAction::SendRequest:
        return EState::RequestSent;
    case EAction::CloseByWatchdog:
        return EState::TimedOut;
    case EAction::None:
        return state;
    }
    return state;
}

// A late answer must not revive a connection the watchdog has closed.
EState OnAnswer(EState state)
{
    return state == EState::TimedOut ? state : EState::Answered;
}

// TimedOut prints as 1, like RequestSent; WatchdogFlag tells them apart.
int StateNumber(EState state)
{
    return state == EState::TimedOut ? static_cast<int>(EState::RequestSent) : static_cast<int>(state);
}

int WatchdogFlag(EState state)
{
    return state == EState::TimedOut ? 1 : 0;
}

} // namespace TcpKeepAlive
