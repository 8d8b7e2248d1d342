#include <windows.h>

#include "app/AppMessages.h"
#include "app/TalvaneApp.h"

// The program's one application object: its start-up is the program's.
static CTalvaneApp theApp;

void LinkMainWindow(); // the main window's library

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    RegisterApplicationMessages();
    LinkMainWindow();
    return AfxWinMain(instance, previous, commandLine, show);
}
