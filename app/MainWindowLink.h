#pragma once
// Where the application shell hands over to the visible main window: the
// hidden dialog asks the linked main window to create itself (its whole
// initialisation: settings, kernel start, log-on) and owns nothing of it.
// The main window's subsystem links itself in at start-up; a program built
// without one has no main window and its start-up ends there. Windows only.
#include <windows.h>

class IMainWindow
{
public:
    // Creates the window modeless, without a parent; false ends the program.
    virtual bool CreateMainWindow() = 0;
    virtual HWND GetMainWindowHandle() const = 0;

protected:
    ~IMainWindow() = default;
};

// The process's one main window, made on first use; the object lives until
// the program ends.
using MainWindowProvider = IMainWindow& (*)();
// Installed before start-up.
void SetMainWindowProvider(MainWindowProvider provider);
// Null while no main window is linked.
IMainWindow* GetMainDialog();
