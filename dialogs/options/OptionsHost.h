#pragma once
// What the options dialog and its pages need of the program around them, as
// one narrow interface so they run against a test double: texts and message
// boxes of the application shell, the application profile values the pages
// read and write themselves, the kernel's connection state and listener list,
// and the few main-window commands a page starts (the profile editor, the
// direct-call banner). The main window implements it. GUI thread only.
// Windows only.
#include <windows.h>

#include "framework/String.h"

class CContactRecord;

// What the kernel tells about the connection to the service while logged on.
struct TServerAddress
{
    int transport = -1; // 0 UDP, 1 TCP
    CString publicAddress;
    bool viaProxy = false;
    CString proxyAddress;
    int natType = 0;
};

class IOptionsHost
{
public:
    // --- application shell
    virtual CString LoadText(UINT id) = 0;
    // caption null: the product name.
    virtual int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) = 0;
    virtual CString ProductName() = 0;
    // The address of a page of the service's web site (0 to 15).
    virtual CString SiteUrl(int page) = 0;
    // The current user's own data folder, made when missing; false when
    // there is none.
    virtual bool UserDataFolder(CString& path) = 0;

    // --- application profile
    virtual int GetProfileInt(const char* section, const char* name, int defaultValue) = 0;
    virtual void WriteProfileInt(const char* section, const char* name, int value) = 0;
    virtual CString GetProfileText(const char* section, const char* name, const char* defaultText) = 0;
    virtual void WriteProfileText(const char* section, const char* name, const char* text) = 0;

    // --- kernel
    virtual bool IsLoggedOn() = 0;
    // Adds or removes a window of the connection-state listeners: it gets
    // message with the state in wParam on every change.
    virtual void RegisterListener(bool add, HWND window, UINT message) = 0;
    // Cleared when not logged on.
    virtual TServerAddress GetServerAddress() = 0;
    virtual CString CurrentUserName() = 0;

    // --- main window
    // "Your Personal Profile...": the profile editor, or "not logged on".
    virtual void OnPersonalProfile() = 0;
    virtual const CContactRecord& OwnRecord() = 0;
    // When the direct-call pane exists.
    virtual void RefreshDirectCallBanner(bool loggedOn) = 0;

    template <typename... Args> CString FormatText(UINT id, const Args&... args)
    {
        CString text;
        text.Format(LoadText(id), args...);
        return text;
    }

protected:
    ~IOptionsHost() = default;
};
