#pragma once
// CTalvaneDlg: the program's one main window, a skinned dialog that carries
// the view tabs, the call buttons, the info box, the credit texts and the
// panes. The application shell creates it through IMainWindow; the kernel
// reads the stored account password through ITalvaneDlg. GUI thread only,
// except the password, which any thread may read.
#include "app/MainWindowLink.h"
#include "kernel/ITalvaneDlg.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "skin/SkinDialog.h"
#include "skin/SkinStatic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CTalvaneDlg : public CSkinDialog, public IMainWindow, public ITalvaneDlg
{
public:
    // The profile holds the settings and the window's place; the program's
    // is the application key.
    explicit CTalvaneDlg(CMainProfile profile = CMainProfile::ForApplication());
    ~CTalvaneDlg() override;

    // IMainWindow
    bool CreateMainWindow() override;
    HWND GetMainWindowHandle() const override { return m_hWnd; }

    // ITalvaneDlg
    CString DecipherStoredPassword() override { return m_password.Decipher(); }
    bool DecipherStoredPasswordTo(CString& password) { return m_password.DecipherTo(password); }
    bool EncipherPasswordForStorage(CString password);
    void ClearStoredPassword() { m_password.Clear(); }

    void LoadSettings();
    void SaveSettings();
    CMainSettings& Settings() { return m_settings; }

    // Loads the chosen skin (the built-in one unless skin editing is
    // switched on) and applies it to the window and its panes.
    bool ApplySkin(bool keepPlacement, bool reload);
    void SaveMainWindowPosition();
    void RestoreMainWindowPosition();

    // Shows the panes' view tab: 1050..1056, 0 hides every pane.
    void SelectViewTab(int tab);
    int CurrentViewTab() const { return m_currentViewTab; }

    int InternalSkin() const { return m_internalSkin; }
    int SkinSourceType() const { return m_skinSourceType; }

    // The user's own presence (2 offline .. 7), as the kernel last reported it.
    void SetOwnStatus(int status) { m_ownStatus = status; }
    int OwnStatus() const { return m_ownStatus; }
    // Where the idle time and the presence requests of the automatic away
    // come from and go to: the system's last input and the kernel, unless a
    // test puts its own in.
    void SetIdleClock(std::function<bool(uint32_t&)> idleMs) { m_idleClock = std::move(idleMs); }
    void SetPresenceRequester(std::function<void(int)> request) { m_requestPresence = std::move(request); }
    // Where a log-on with the stored credentials goes: the kernel, unless a
    // test puts its own in.
    void SetLogonRequester(std::function<void(const char*, CString&)> logon) { m_logon = std::move(logon); }

    // The log-on command: the dialog when a user name or password is
    // missing, else a log-on with the stored ones.
    void OnLogon();
    // The log-off command: without automatic log-on the stored password goes.
    void OnLogoff();
    void SetLogoffRequester(std::function<void(int32_t, const char*)> logoff)
    {
        m_logoff = std::move(logoff);
    }
    // Starts the kernel on this window (its events come as kKernelEventMessage);
    // false with the failing stage and code ends the program. The program's
    // start-up installs the real kernel's; a window without one starts none.
    using KernelStarter = std::function<bool(CTalvaneDlg&, int32_t& stage, int32_t& code)>;
    void SetKernelStarter(KernelStarter start) { m_startKernel = std::move(start); }
    // What a failed kernel start does once the user has answered: restart
    // (true) or not, then end the process. Tests put their own in.
    void SetFatalExit(std::function<void(bool restart)> exit) { m_fatalExit = std::move(exit); }

    static constexpr UINT kCommandLogon = 32790;
    static constexpr UINT kCommandLogoff = 32789;
    // The kernel's event message (code in wParam, heap payload in lParam).
    static constexpr UINT kKernelEventMessage = WM_APP + 5;
    // Posted at creation: the start's log-on once the window is up.
    static constexpr UINT kStartLogonMessage = WM_APP + 40;

    BOOL OnInitDialog() override;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    int ReservedHeight() const override;
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnKernelEvent(WPARAM code, LPARAM payload);
    afx_msg LRESULT OnStartLogon(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void BindSkin();
    void ChooseSkin();
    void ApplyViewSkinProperties();
    void ShowLoggedOff(UINT statusText);
    void PromptForLogon();

    CMainProfile m_profile;
    CMainSettings m_settings;
    CStoredAccountPassword m_password;
    std::array<std::unique_ptr<CSkinDialog>, 7> m_panes;
    CSkinText m_credits, m_freedays;
    HICON m_icon = nullptr;
    CString m_skinSource;
    int m_skinSourceType = 0;
    int m_internalSkin = 2;
    int m_currentViewTab = 0;
    bool m_sizeAutoHide = false;
    int m_smallWidth = -1, m_smallHeight = -1, m_largeWidth = -1, m_largeHeight = -1;
    bool m_activeCallsAutoHide = false;
    int m_ownStatus = 2;
    std::function<bool(uint32_t&)> m_idleClock;
    std::function<void(int)> m_requestPresence;
    std::function<void(const char*, CString&)> m_logon;
    std::function<void(int32_t, const char*)> m_logoff;
    KernelStarter m_startKernel;
    std::function<void(bool)> m_fatalExit;
};
