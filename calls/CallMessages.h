#pragma once
// What the machines read of a decoded signalling message: a call's messages
// (302 to 311) and the session request (301), the answer to an SMS request
// (28) and the progress and end messages of a click-to-call session (302,
// 305, 312 to 317). Portable.
#include "calls/CallMachine.h"
#include "calls/Click2Call.h"
#include "calls/Sms.h"

class CVoipSignalingMessageV2;

TSmsAnswer ReadSmsAnswer(const CVoipSignalingMessageV2& message);
TClick2CallMessage ReadClick2CallMessage(const CVoipSignalingMessageV2& message);

// What the machines read of a received call message.
TCallMessage ReadCallMessage(const CVoipSignalingMessageV2& message);
// What the starts read of a session request (301) the service relayed;
// viaServiceLink: it came on the connection server's link (the kernel passes
// up no other call set-up).
TSessionRequest ReadSessionRequest(const CVoipSignalingMessageV2& message, bool viaServiceLink = false);
// The event a call message raises, with what the machine reads of it; a 302
// first gives the machine its charges, the peer's identity and the source.
// False for a type a call does not take.
bool ReadCallEvent(const CVoipSignalingMessageV2& message, CCallMachine& machine, TCallMessage& read,
                   CallEvent& event);
