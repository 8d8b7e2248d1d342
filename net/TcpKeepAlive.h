#pragma once
// The keep-alive watchdog of a framed (mode-1) TCP engine connection, as a
// pure decision: at every tick of the connection's keep-alive timer a request
// goes out, and a request left unanswered until the next tick closes the
// connection. So a peer that stops answering is closed between one and two
// intervals after its last answer. Data frames are no answer. Portable.
#include <cstdint>

namespace TcpKeepAlive {

enum class EState : uint8_t
{
    Idle = 0,        // nothing sent since the connection began
    RequestSent = 1, // no answer yet
    Answered = 2,
    TimedOut = 3, // the watchdog closed the connection; nothing changes it any more
};

enum class EAction : uint8_t
{
    None,
    SendRequest,
    CloseByWatchdog,
};

// A tick of the timer on a connection that stands in mode 1.
EAction OnTick(EState state);
// The state after the action was taken.
EState After(EState state, EAction action);
// An answer from the peer.
EState OnAnswer(EState state);

// The state and the watchdog flag as the engine's trace texts print them.
int StateNumber(EState state);
int WatchdogFlag(EState state);

} // namespace TcpKeepAlive
