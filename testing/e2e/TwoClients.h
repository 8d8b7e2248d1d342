// Alice and Bob, each in a Brivora.exe of their own, logged on through their
// dialogs against the demo service: the set-up every end-to-end flow starts
// from, and what the flows ask of the service and the users' files.
#pragma once

#include <gtest/gtest.h>

#include <winsock2.h>

#include "mainwnd/MainWindowRes.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/ClientWindow.h"
#include "testing/gui/GuiHarness.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

constexpr unsigned kSeenMs = 60000;
// presence values of the service
constexpr int kOnline = 3, kAway = 4, kOffline = 7;
// rows of the status bar's presence menu
constexpr int kMenuOnline = 0, kMenuOffline = 2, kMenuAway = 3;

// what moves by itself in a window with a call: the cards' clock and
// duration column, the level meters; and the info box, which shows what the
// user dialled last in an earlier run
inline const std::vector<RECT> kCallMasks{{215, 165, 300, 350}, {85, 355, 340, 420}, {15, 458, 335, 480}};

// The presence of a user as the service has it; -1 for a user it lacks.
inline int ServicePresence(testing_support::ServiceDoubles& service, const std::string& user)
{
    const std::string accounts = service.server.Command(R"({"cmd": "accounts"})");
    const size_t at = accounts.find("\"" + user + "\": {");
    if (at == std::string::npos)
        return -1;
    const size_t status = accounts.find("\"status\": ", at);
    return status == std::string::npos ? -1 : std::atoi(accounts.c_str() + status + 10);
}

// Waits until the service has the user with that presence.
inline bool ServiceSees(testing_support::ServiceDoubles& service, const std::string& user, int presence)
{
    return testing_gui::PumpUntil([&] { return ServicePresence(service, user) == presence; }, kSeenMs);
}

// The window as the committed picture shows it, the pointer parked; a new
// picture is taken once the window had time to show the step.
inline void ExpectPicture(CClient& client, const std::string& name, const std::vector<RECT>& masks = {})
{
    std::string why;
    testing_gui::ParkPointer();
    if (client.WaitForPicture(name, masks, kSeenMs, why))
        return;
    if (why.rfind("no reference", 0) == 0) {
        testing_gui::PumpUntil([] { return false; }, 3000);
        client.Capture(name, masks);
    }
    ADD_FAILURE() << name << ": " << why;
}

// The flows' pictures and clicks know the contact list without the group of
// the destinations called most; the window's own suites show that group.
inline void HideMostUsedGroups()
{
    for (const char* user : {"alice", "bob", "carol"})
        WriteProgramInt(std::string(user) + "\\View", "ShowMostUsedContactList", 0);
}

// Each user's program keeps which groups of the contact list were open; a
// run starts, and leaves the next run, with every group closed.
inline void ForgetOpenGroups()
{
    for (const char* user : {"alice", "bob", "carol"})
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (ProgramKey() + "\\" + user + "\\GroupStatus").c_str());
}

class TwoClients : public ::testing::Test
{
protected:
    testing_support::ServiceDoubles m_service;
    CClient m_alice, m_bob;
    std::string m_events;

    // What a flow's programs must find (or not find) as they start.
    virtual void BeforeStart() {}
    // What one user's program must find as it starts (each reads its sound
    // devices then).
    virtual void BeforeClientStart(const std::string& /*user*/) {}

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ForgetAccountsAndPrograms();
        WriteProgramInt("Advanced", "OtherAssociate", 0);
        WriteProgramInt("Advanced", "StartupOnWindows", 0);
        HideMostUsedGroups();
        ForgetOpenGroups();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (ProgramKey() + "\\CallHistory").c_str());
        // a program writes back the history it read as it started
        ::DeleteFileA(HistoryPath("alice").c_str());
        ::DeleteFileA(HistoryPath("bob").c_str());
        // and the destinations each called most, which their contact lists show
        for (const char* user : {"alice", "bob", "carol"})
            ::DeleteFileA((AppDataFolder() + user + "\\MostUsedContacts.dat").c_str());
        BeforeStart();
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
        // one after the other: each reads the window's place when it starts
        BeforeClientStart("alice");
        ASSERT_TRUE(m_alice.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
        // else Bob's program would log on with the account Alice's just kept
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (ProgramKey() + "\\Accounts").c_str());
        BeforeClientStart("bob");
        ASSERT_TRUE(m_bob.Start(m_service.address, m_service.udpPort, 420, 20, why)) << why;
        ASSERT_TRUE(m_bob.LogOn("bob", "secret", why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("service log:\n%s\n%s\n", m_service.server.Log().c_str(), Events().c_str());
            printf("received: %s\n", m_service.server.Command(R"({"cmd": "received"})").c_str());
            const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            printf("the screen: %s\n",
                   testing_gui::CaptureWindow(::GetDesktopWindow(), "e2e_failed_" + test).c_str());
        }
        m_alice.Kill();
        m_bob.Kill();
        m_service.Stop();
        ForgetAccountsAndPrograms();
        ForgetOpenGroups();
        WSACleanup();
    }
    // No kept account; the user is asked about an outside program once, and
    // a run starts unasked.
    static void ForgetAccountsAndPrograms()
    {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (ProgramKey() + "\\Accounts").c_str());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (ProgramKey() + "\\ApiPrograms").c_str());
    }

    static std::string AppDataFolder()
    {
        char folder[MAX_PATH] = {};
        ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        return std::string(folder) + "\\Brivora\\";
    }
    // The user's history of calls and messages.
    static std::string HistoryPath(const std::string& user)
    {
        return AppDataFolder() + "History_" + user + ".dat";
    }
    // Where the program keeps a user's chat with a peer.
    static std::string ChatHistoryPath(const std::string& user, const std::string& peer)
    {
        return AppDataFolder() + user + "\\ChatHistory_" + peer + ".xml";
    }
    static std::string FileText(const std::string& path) { return ReadSharedFile(path); }
    // The user's history once it holds a call with the peer and the field
    // (such as "DURATION=", which the call's end writes), or as it is when
    // that did not come in time.
    static std::string HistoryOfCall(const std::string& user, const std::string& peer,
                                     const std::string& field, unsigned timeoutMs = kSeenMs)
    {
        std::string history;
        testing_gui::PumpUntil(
            [&] {
                history = FileText(HistoryPath(user));
                return history.find("NAME=" + peer) != std::string::npos &&
                       history.find(field) != std::string::npos;
            },
            timeoutMs);
        return history;
    }

    // The service's events since the start, gathered.
    const std::string& Events()
    {
        for (const std::string& event :
             testing_support::JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
            m_events += event + "\n";
        return m_events;
    }
    bool ServiceSaw(const std::string& what)
    {
        return testing_gui::PumpUntil([&] { return Events().find(what) != std::string::npos; }, kSeenMs);
    }
    int ServicePresence(const std::string& user) { return e2e::ServicePresence(m_service, user); }
    bool ServiceSees(const std::string& user, int presence)
    {
        return e2e::ServiceSees(m_service, user, presence);
    }
    // A user types a name into the window's box and clicks Call.
    void Dial(CClient& client, const std::string& name)
    {
        HWND combo = ::GetDlgItem(client.Main(), IDC_MAIN_INFOCOMBO);
        ASSERT_NE(nullptr, combo);
        HWND edit = ::GetWindow(combo, GW_CHILD);
        ASSERT_NE(nullptr, edit);
        ASSERT_TRUE(client.Front());
        ASSERT_TRUE(testing_gui::TypeIntoField(edit, name));
        ASSERT_TRUE(client.ClickControl(IDC_MAIN_OFFHOOK));
    }
};

} // namespace e2e
