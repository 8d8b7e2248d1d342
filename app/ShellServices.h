#pragma once
// What the application shell gives the layers below it at start-up: the
// kernel's view of the shell (trace, command line, problem reports, the user
// data folder, the local address, the current user name), the user data
// folder's provider and the translated-text loader, and the kernel itself
// with the shell attached. Windows only.
#include "framework/String.h"

class CTalvaneApp;
class IApplicationShell;

void InstallShellServices(CTalvaneApp& app);
IApplicationShell& GetApplicationShell();

// A string-table text of the program through the active language file.
CString LoadTranslatedText(unsigned id);
