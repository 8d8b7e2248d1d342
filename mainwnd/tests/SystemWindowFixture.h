/*
 * Gives the system area's tests a main window whose outward effects land in a list instead of
 * happening. A test builds the window on m_profile, creates it and then calls Hook, which replaces
 * the account, system, log-on and exit callbacks with lambdas. These append to m_calls in the
 * order they run, so one comparison checks both what happened and its sequence. The lambdas hold
 * the fixture's pointer, so the window must not outlive the fixture.
 */
#pragma once
// The window the system area's tests share: a profile of its own, no log-on
// dialog, and every way out of the window recorded in order.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "panes/StartPageRules.h"
#include "controls/HistoryCombo.h"
#include "controls/MessageBoxMemory.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/PromptedWindowTest.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace system_tests {

class NoPrompt : public IMainLogonPrompt
{
public:
    // Answers at once without a dialog and leaves both strings as they were.
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override { return false; }
};

class SystemWindow : public mainwnd_test::PromptedWindowTest<NoPrompt>
{
protected:
    SystemWindow() : PromptedWindowTest("System") {}
    std::vector<std::string> m_calls;
    std::vector<std::string> m_traces;
    // The hooks read both flags at each call, so a test can change them after Hook: a resume with
    // m_logonPending true records no log-on, a later one with it false does.
    bool m_loggedOn = false;
    bool m_logonPending = false;

    void SetUp() override
    {
        PromptedWindowTest::SetUp();
        m_profile.WriteInt("WindowPositions", "MainWindowX", 40);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }

    void Note(const std::string& what) { m_calls.push_back(what); }

    // Every way out of the window records itself in order.
    void Hook(CTalvaneDlg& window)
    {
        auto& hooks = window.Account().Hooks();
        auto& system = window.System().Hooks();
        system.trace = [this](const char* line) { m_traces.emplace_back(line); };
        hooks.isLoggedOn = [this] { return m_loggedOn; };
        system.isLogonPending = [this] { return m_logonPending; };
        hooks.openUrl = [this](const char* url) { Note(std::string("open ") + url); };
        system.openUrl = hooks.openUrl;
        hooks.apiUserStatus = [this](int status) { Note("api " + std::to_string(status)); };
        window.SetPresenceRequester([this](int status) { Note("presence " + std::to_string(status)); });
        // Only the user name is recorded; the second argument is dropped.
        window.Logon().SetLogonRequester(
            [this](const char* user, CString&) { Note(std::string("logon ") + user); });
        window.Logon().SetLogoffRequester(
            [this](int32_t code, const char* text) { Note("logoff " + std::to_string(code) + " " + text); });
        auto& exit = window.Exit().Hooks();
        exit.kernelIdle = [] { return true; };
        exit.saveUserSettings = [this] { Note("save"); };
        exit.shutdownKernel = [this](int32_t code, const char*) { Note("shutdown " + std::to_string(code)); };
        exit.startWatchdog = [](DWORD) {};
        // Records without posting WM_QUIT, so the test's own message loop keeps running after a
        // shutdown.
        exit.quit = [this] { Note("quit"); };
        exit.unloadContactsLibrary = [](bool) { return true; };
        exit.countUsage = [this](unsigned counter) { Note("count " + std::to_string(counter)); };
    }

    // Needs the whole line to match and ignores order; traces are not cleared between steps, so an
    // earlier one also counts.
    bool Traced(const std::string& line) const
    {
        for (const std::string& t : m_traces)
            if (t == line)
                return true;
        return false;
    }

    // The caller receives a raw pointer from new and must see to its release.
    static CVoipSignalingMessageV2* Balance(int64_t amount, const char* currency)
    {
        auto* m = new CVoipSignalingMessageV2;
        m->m_BalanceV4.amount = amount;
        m->m_BalanceV4.currency = currency;
        m->m_BalanceV4.balanceKind = 'N';
        m->SetPresent(EIe::BalanceV4);
        return m;
    }
};

} // namespace system_tests
