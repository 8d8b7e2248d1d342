// The panes' shared acts on their own, over a fake kernel and a bare window:
// a key's tone into the connected call, the own number of phone-to-phone
// calls kept per user, the info box, and the refills asked before the panes
// are made.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mainwnd/PaneHosts.h"
#include "mainwnd/PanesArea.h"
#include "mainwnd/tests/AreaTestSite.h"

namespace {

// Stands in for the kernel: it records what the area asks of it and answers from plain fields that
// a test sets. The two calls that would need real panes throw, so a test that reaches them by
// mistake fails at once.
class FakePanesKernel final : public CPanesArea::IKernel
{
public:
    int32_t connected = -1;
    CString userName = "alice";
    std::vector<std::string> tones;
    // Raised by HasContactGroup and ContactKeys alike, so zero means neither was asked; the two
    // Count calls leave it as it is.
    int listsRead = 0;

    std::unique_ptr<CMainPaneHosts> MakePaneHosts() override { throw std::logic_error("no panes here"); }
    CHistoryStore& HistoryStore() override { throw std::logic_error("no panes here"); }
    bool HasContactGroup(int) override
    {
        ++listsRead;
        return false;
    }
    std::vector<CPanesArea::TContactKey> ContactKeys() override
    {
        ++listsRead;
        return {};
    }
    int CountContacts() override { return 0; }
    int CountOnlineUsers() override { return 0; }
    CString CurrentUserName() override { return userName; }
    int32_t ConnectedCall() override { return connected; }
    void PlayDtmfTone(int32_t slot, char key) override
    {
        // Slot and key as one text: key '7' in slot 4 gives "4 7". The key goes through a
        // one-character string because std::to_string would write its character code, 55.
        tones.push_back(std::to_string(slot) + " " + std::string(1, key));
    }
};

class PanesArea : public ::testing::Test
{
protected:
    // The process id keeps test runs at the same time out of each other's registry key. Declared
    // before m_site, which is built from it.
    std::string m_key = "Software\\BrivoraTests\\PanesArea" + std::to_string(GetCurrentProcessId());
    mainwnd_test::CAreaTestSite m_site{m_key};
    FakePanesKernel m_kernel;
    std::vector<std::string> m_sounds;
    // Shared by both pane links, so zero proves that neither ran.
    int m_linked = 0;
    // Declared last: it is built from the site and the kernel, and its links write to m_sounds and
    // m_linked, so all of these must exist before it and outlive it.
    CPanesArea m_area{m_site, m_kernel, Links()};

    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    CPanesArea::TLinks Links()
    {
        CPanesArea::TLinks links;
        links.keySound = [this](char key) { m_sounds.emplace_back(1, key); };
        links.showMostUsed = [this] { ++m_linked; };
        links.contactsListed = [this](const std::vector<CPanesArea::TContactKey>&) { ++m_linked; };
        return links;
    }
};

TEST_F(PanesArea, AKeysToneGoesIntoTheConnectedCallAndIsHeardEitherWay)
{
    const struct
    {
        int32_t connected;
        // Slot 0 is a connected call like any other; only the -1 row expects no tone.
        std::vector<std::string> tones;
    } rows[] = {
        {-1, {}},
        {0, {"0 7"}},
        {4, {"4 7"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.connected);
        m_kernel.tones.clear();
        m_sounds.clear();
        m_kernel.connected = row.connected;
        m_area.PlayKeyTone('7');
        EXPECT_EQ(row.tones, m_kernel.tones);
        EXPECT_EQ(std::vector<std::string>{"7"}, m_sounds);
    }
}

TEST_F(PanesArea, TheOwnNumberOfPhoneToPhoneCallsIsTheLoggedOnUsers)
{
    m_site.Profile().WriteText("Click2Call\\alice", "Cli", "+31205551234");
    EXPECT_EQ("+31205551234", std::string(m_area.ClickToCallNumber()));
    // The user name is part of the profile section, so bob's lookup misses the value written under
    // alice and comes back empty.
    m_kernel.userName = "bob";
    EXPECT_EQ("", std::string(m_area.ClickToCallNumber())) << "another user's number is not his";
}

TEST_F(PanesArea, BeforeThePanesAreMadeTheInfoBoxWorksAndRefillsDoNothing)
{
    ASSERT_TRUE(m_site.MakeWindow());
    m_area.SetInfoBoxText("0800 123");
    EXPECT_EQ("0800 123", std::string(m_area.InfoBoxText()));
    EXPECT_EQ(nullptr, m_area.ContactsPane());
    m_area.RefreshContactsPane(true);
    m_area.RefreshDirectCallBanner(true);
    m_area.DestroyPaneWindows();
    EXPECT_EQ(0, m_kernel.listsRead) << "no pane to fill";
    EXPECT_EQ(0, m_linked);
}

} // namespace
