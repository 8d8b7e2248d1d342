#pragma once
// What the SMS and click-to-call machines read of a decoded signalling
// message: the answer to an SMS request (28) and the progress and end
// messages of a click-to-call session (302, 305, 312 to 317). Portable.
#include "calls/Click2Call.h"
#include "calls/Sms.h"

class CVoipSignalingMessageV2;

TSmsAnswer ReadSmsAnswer(const CVoipSignalingMessageV2& message);
TClick2CallMessage ReadClick2CallMessage(const CVoipSignalingMessageV2& message);
