#pragma once
// The main window's site for an area under test: the dialog object (made
// only for the areas that arm timers or own windows), the settings and a
// profile under the test's own key.
#include <windows.h>

#include <string>

#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"

namespace mainwnd_test {

class CAreaTestSite final : public IMainSite
{
public:
    explicit CAreaTestSite(const std::string& profileKey) : m_profile(HKEY_CURRENT_USER, profileKey.c_str())
    {
    }
    ~CAreaTestSite()
    {
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
    }
    CAreaTestSite(const CAreaTestSite&) = delete;
    CAreaTestSite& operator=(const CAreaTestSite&) = delete;

    bool MakeWindow() { return m_window.Create(IDD_TALVANE_MAIN) != FALSE; }

    CSkinDialog& Window() override { return m_window; }
    CMainSettings& Settings() override { return m_settings; }
    CMainProfile& Profile() override { return m_profile; }
    void SaveSettings() override {}
    bool ShowsLoggedOn() override { return shownLoggedOn; }
    void BringToFront() override {}
    void RequestExit(int32_t, const char*, bool) override {}

    bool shownLoggedOn = true;

private:
    CSkinDialog m_window{IDD_TALVANE_MAIN, false};
    CMainSettings m_settings;
    CMainProfile m_profile;
};

} // namespace mainwnd_test
