#pragma once
// A window test's own profile and log-on prompt: a key of its own under the
// current user, deleted when the test ends (the window is kept from asking
// to become the default program), and the prompt its windows run instead of
// the log-on dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include "framework/Wnd.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainProfile.h"

#include <string>

namespace mainwnd_test {

template <class TPrompt> class PromptedWindowTest : public ::testing::Test
{
protected:
    // name: the key's, made unique to the process
    explicit PromptedWindowTest(const char* name)
        : m_key(std::string("Software\\BrivoraMainTests\\") + name + std::to_string(GetCurrentProcessId()))
    {
    }

    std::string m_key;
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    TPrompt m_prompt;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        SetMainLogonPrompt(&m_prompt);
    }
    void TearDown() override
    {
        SetMainLogonPrompt(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        CWnd::DeleteTempMaps();
    }
};

} // namespace mainwnd_test
