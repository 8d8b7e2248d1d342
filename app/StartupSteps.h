#pragma once
// Steps of the program's start that belong to the application shell: the
// clean-ups of files an older version left (a private GDI+ beside the
// program, "VoiceEngine.xml" in the drive's root folder), the splash picture
// of the active skin, and what the main window runs at its own start through
// the shell: the warning about a recording driver known to break calls, the
// firewall exception, and the live update an elevated restart asks for.
// Windows only; the GUI thread.
#include <windows.h>

#include "framework/String.h"

// Windows XP and later bring their own GDI+: a gdiplus.dll an old installer
// put beside the program goes (renamed to gdiplus.old while it is in use),
// and the gdiplus.old of an earlier start with it.
void RemovePrivateGdiPlus(const CString& programFolder);

// "VoiceEngine.xml" that older versions wrote to the current drive's root
// folder; the voice engine keeps its file in the user's data folder now.
void DeleteRootVoiceEngineFile();

// The active skin's "Splash.bmp" (the skin is loaded when it is not yet);
// null when the skin has none and the program's own picture is shown.
HBITMAP LoadSkinSplashPicture();

// The main window's start, step by step (each traces as it goes):
// The splash goes before the start shows a dialog of its own, the main
// window first: it stands top-most and would cover the dialog for what is
// left of its time.
void HideSplashForDialog();
// A recording driver ("TotalRecorder") among the sound devices: the splash
// goes and a message box the user can silence says why calls may sound bad.
// The detector is the device list's unless a test puts its own.
using RecordingDriverDetector = bool (*)();
void WarnAboutRecordingDriver(HWND owner, RecordingDriverDetector detector = nullptr);
// The program among the firewall's allowed programs (see Registration.h).
void AdjustFirewallSettings();
// The account the command line names with "Username" takes the stored one's
// place and, as the stored one does when the settings are loaded, becomes the
// process-wide current user at once; an empty value leaves no account, so the
// getting-started wizard opens. False (the name untouched) without the switch.
bool TakeCommandLineUserName(CString& userName);
// The live update a restart asks for with "DoLiveUpdate" and its kind; such
// a start skips the whole log-on and runs the update once the window is up.
bool GetStartLiveUpdateKind(unsigned& kind);
