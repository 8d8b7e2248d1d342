#pragma once
// The registered window messages through which instances of the program, the
// shell and the multimedia library talk to the main window. Registered once
// per process before start-up; every sender uses wParam 0 and lParam 0 (the
// values of a hand-over travel through the registry). Windows only.
#include <windows.h>

struct TApplicationMessages
{
    UINT taskbarCreated = 0;    // "TaskbarCreated"
    UINT secondStart = 0;       // product name + "SecondApplicationStart"
    UINT secondStartPlain = 0;  // "SecondApplicationStart"
    UINT sessionLoggedOff = 0;  // product name + "Session has been logged off"
    UINT audioDeviceChange = 0; // "winmm_devicechange"
    UINT protocol = 0;          // "talvane protocol": a call or SMS handed over
    UINT protocolV2 = 0;        // "talvane protocol v2"
};

// Registers every message (product name from the version resource).
void RegisterApplicationMessages();
const TApplicationMessages& GetApplicationMessages();
