// A user with a thousand contacts whose service sends the contact list whole,
// as lists of records in messages 107 as long as a message may be (about
// 64 KB, far more packets of the reliable layer than its window), logs on
// over UDP and over TCP: the program lists every contact.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "panes/HistoryPanesRes.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/ClientWindow.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kContacts = 1000;
// the log-on and a thousand contacts listed, on a loaded machine
constexpr unsigned kListedMs = 120000;

class ContactListFlows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        e2e::WriteProgramInt("Advanced", "OtherAssociate", 0);
        e2e::WriteProgramInt("Advanced", "StartupOnWindows", 0);
        // the other flows leave these in the shared registry: the picture
        // must not depend on which ran before
        e2e::HideMostUsedGroups();
        e2e::ForgetOpenGroups();
        // the double runs on the host: it reads the file by its host path
        m_accountsHost = "/tmp/e2e-contact-list-" + std::to_string(::GetCurrentProcessId()) + ".json";
        {
            std::ofstream file(testing_support::WindowsPath(m_accountsHost));
            file << R"({"alice": {"password": "secret", "display": "Alice", "contacts": [)";
            for (int i = 0; i < kContacts; ++i) {
                char contact[96];
                std::snprintf(contact, sizeof contact,
                              R"(%s{"user": "friend%04d", "display": "Friend %04d"})", i == 0 ? "" : ", ", i,
                              i);
                file << contact;
            }
            file << "]}}";
        }
        std::string why;
        ASSERT_TRUE(m_service.Start({"--accounts", m_accountsHost, "--whole-contact-list"}, why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure())
            printf("service log:\n%s\n", m_service.server.Log().c_str());
        m_alice.Kill();
        m_service.Stop();
        ::DeleteFileA(testing_support::WindowsPath(m_accountsHost).c_str());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        WSACleanup();
    }

    // The start pane's line "You have a total of .. contacts (.. online)".
    std::string CountLine() const
    {
        HWND count = m_alice.PaneControl(IDC_HP_START_COUNT);
        char text[256] = {};
        DWORD_PTR copied = 0;
        if (count != nullptr)
            ::SendMessageTimeoutA(count, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                  5000, &copied);
        return text;
    }
    // What the service told of since the last look.
    std::vector<std::string> Events()
    {
        return testing_support::JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events");
    }
    static int Count(const std::vector<std::string>& events, const std::string& start,
                     const std::string& part = std::string())
    {
        int count = 0;
        for (const std::string& event : events)
            count += event.rfind(start, 0) == 0 && event.find(part) != std::string::npos ? 1 : 0;
        return count;
    }

    testing_support::ServiceDoubles m_service;
    e2e::CClient m_alice;
    std::string m_accountsHost;
};

TEST_F(ContactListFlows, AThousandContactsInLongMessagesAreAllListedOverEitherLink)
{
    const std::string all = "You have a total of " + std::to_string(kContacts) + " contacts (0 online)";
    for (const char* link : {" -udp", " -https"}) {
        SCOPED_TRACE(link);
        m_alice.Kill();
        // a fresh start that asks for the log-on again
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        m_service.server.Command(R"({"cmd": "restart"})");
        Events();
        std::string why;
        m_alice.SetExtraArguments(link);
        ASSERT_TRUE(m_alice.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return CountLine() == all; }, kListedMs))
            << "the window shows \"" << CountLine() << "\"";
        // one log-on over the link asked for, and the whole list in two
        // messages, the first of far more packets than the reliable layer's
        // window
        const std::vector<std::string> events = Events();
        EXPECT_EQ(1, Count(events, "RECV type=1 ", std::string(" link=") + (link[2] == 'u' ? "udp" : "tcp")));
        EXPECT_EQ(2, Count(events, "SENT type=107 "));
        ASSERT_TRUE(m_alice.ShowContacts());
        std::string picture;
        EXPECT_TRUE(m_alice.WaitForPicture("thousand_contacts", {}, 20000, picture)) << picture;
    }
}

} // namespace
