#pragma once
// Links the main window into the application shell's start-up; called by the
// program before the shell starts.
#include "framework/String.h"

void LinkMainWindow();

// The proxy (dotted) the program's TCP link to the service runs through, for
// the options' connection status; false while the link runs direct or no
// program kernel runs.
bool GetProgramProxyAddress(CString& address);
