#pragma once
// IMainSite: what each area of the main window reaches of the window itself:
// the window (the parent of the area's dialogs and the owner of its timers
// and messages), the settings and the profile, and the window's few shared
// acts. The window implements it and hands it to every area it makes; an
// area reaches the rest of the program only through what it is given.
// GUI thread only.
#include <windows.h>

#include <cstdint>

class CMainProfile;
class CMainSettings;
class CSkinDialog;

class IMainSite
{
public:
    virtual CSkinDialog& Window() = 0;
    virtual CMainSettings& Settings() = 0;
    virtual CMainProfile& Profile() = 0;
    // Writes the settings; the volume sliders then follow the speaker in use.
    virtual void SaveSettings() = 0;
    // The window shows the logged-on view.
    virtual bool ShowsLoggedOn() = 0;
    virtual void BringToFront() = 0;
    // Every way out of the program (reason, text, whether the user is asked).
    virtual void RequestExit(int32_t reason, const char* text, bool ask) = 0;

protected:
    ~IMainSite() = default;
};
