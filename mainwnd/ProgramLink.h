#pragma once
// Links the main window into the application shell's start-up; called by the
// program before the shell starts.
#include "calls/LiveCall.h"
#include "framework/String.h"

class CTalvaneDlg;

void LinkMainWindow();

// The proxy (dotted) the program's TCP link to the service runs through, for
// the options' connection status; false while the link runs direct or no
// program kernel runs.
bool GetProgramProxyAddress(CString& address);

// What a call the window starts takes of its settings: the device pair in use,
// the automated volume control, the line's speed and the data folder.
CLiveCall::TSetup ProgramCallSetup(CTalvaneDlg& window);
