#pragma once
// CTrayArea: the main window's notification-area icon, its menus and the
// status bar: the presence on the tray icon and in the status bar, the
// blink while the connection changes, the status text, the tray menu, the
// window's own context menu and the presence menu of the status bar's icon.
// The icon is added at the window's creation, removed by the last exit step
// and added again when the shell restarts. GUI thread only.
#include <windows.h>

#include <array>
#include <functional>
#include <vector>

#include "framework/String.h"

class IMainSite;

class CTrayArea
{
public:
    // What the tray's call items reach of the kernel's calls.
    class ICalls
    {
    public:
        virtual ~ICalls() = default;
        virtual bool Running() = 0;
        virtual std::vector<int> ActiveCalls() = 0;
        virtual void EndCall(int slot, const char* reason) = 0;
    };
    // A call of the menus' "End call with" items: its slot and display text.
    struct TCallItem
    {
        int slot = -1;
        CString text;
    };
    // The own presence (2 offline .. 7), which a blink ended shows again; the
    // active-calls pane's calls that run, in its order.
    struct TLinks
    {
        std::function<int()> ownStatus;
        std::function<std::vector<TCallItem>()> listedCalls;
    };

    CTrayArea(IMainSite& site, ICalls& calls, TLinks links);
    ~CTrayArea();
    CTrayArea(const CTrayArea&) = delete;
    CTrayArea& operator=(const CTrayArea&) = delete;

    bool OnCommand(UINT id, UINT notify);
    void OnTimer(UINT_PTR id);
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // At the window's creation: the status bar's parts and presence icons
    // (the presence is shown by its owner).
    void Create(HICON programIcon);

    bool AddTrayIcon(bool modify);
    void RemoveTrayIcon();
    bool HasTrayIcon() const { return m_trayIconShown; }
    HICON TrayIconPicture() const { return m_trayIcon; }
    // The presence in the status bar (statuses 2..7) and on the tray icon.
    void ShowStatus(int status);
    void SetTrayStatus(int status);
    HICON StatusIcon(int status) const
    {
        return status >= 2 && status <= 7 ? m_statusIcons[size_t(status - 2)] : nullptr;
    }
    // The menus as they are shown (the caller destroys them).
    HMENU BuildTrayMenu();
    HMENU BuildContextMenu();
    HMENU BuildStatusMenu();
    void ShowStatusMenu();
    // The window's own menu, also the active-calls pane's when not exactly one call is selected.
    void ShowContextMenu(POINT point);
    // The status bar's text part; null shows the kept text again.
    void SetStatusBarText(const char* text);
    const CString& StatusBarText() const { return m_statusBarText; }
    // Online and offline in turn while the connection changes: the blink's
    // timer (4 connecting, 5 logging off), 0 for none. A blink that runs
    // already goes on undisturbed.
    void SetBlink(UINT_PTR id);
    UINT_PTR Blink() const { return m_blinkTimer; }
    // A call's picture in turn with the presence while calls run (timer 31);
    // it ends by itself some ticks after the last call, and the window stops
    // being topmost then.
    void StartCallBlink();
    void StopCallBlink();
    // The presence picture with one more image of the strip over it.
    void SetTrayOverlay(int image);

private:
    LRESULT OnTrayNotify(LPARAM mouseMessage);
    void ShowTrayPicture(int status, int image);
    void CallBlinkTick();
    void ShowTrayMenu();
    // At most ten "End call with" items at the menu's top, "End all calls" for two or more.
    void InsertActiveCallMenuItems(HMENU menu);
    // index: the tray menu's call entry; -1 every call the kernel holds
    void EndTrayCalls(int index);

    IMainSite& m_site;
    ICalls& m_calls;
    TLinks m_links;
    HICON m_programIcon = nullptr;
    bool m_trayIconShown = false;
    HICON m_trayIcon = nullptr;
    POINT m_trayClickPoint{};
    CString m_statusBarText;
    std::array<HICON, 6> m_statusIcons{};
    int m_blinkTicks = 0;
    UINT_PTR m_blinkTimer = 0; // the blink that runs, 0 for none
    // the calls of the tray menu's "End call with" entries, in menu order
    std::vector<int> m_trayMenuCallIds;
};
