#pragma once
// Links the main window into the application shell's start-up; called by the
// program before the shell starts.
#include "calls/LiveCall.h"
#include "framework/String.h"

class CSyncObject;
class CTalvaneDlg;
class CWebConfig;

void LinkMainWindow();

// The proxy (dotted) the program's TCP link to the service runs through, for
// the options' connection status; false while the link runs direct or no
// program kernel runs.
bool GetProgramProxyAddress(CString& address);

// The start of the process's name-resolution service once the kernel runs:
// the DNS settings of the kernel's web configuration handed over, its worker
// answering with the kernel lock held. False when it cannot start.
bool StartProgramDns(CSyncObject* kernelLock, CWebConfig* webConfig);

// What a call the window starts takes of its settings: the device pair in use,
// the automated volume control, the line's speed and the data folder.
CLiveCall::TSetup ProgramCallSetup(CTalvaneDlg& window);
