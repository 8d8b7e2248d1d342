// The contacts area on its own, over a kernel double: where no hook stands in,
// the offers, the trial calls' bonus, the polling of online contacts, the
// per-user offer values and the back-up's file name ask the kernel through the
// area's seam, and the area reads the user's name from it before the settings.
#include <gtest/gtest.h>

#include "app/ShellServices.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/tests/AreaTestSite.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Drives the contacts area against a scripted kernel: a test sets the kernel's answers through
// public fields, calls one of the area's entry points and then reads what was recorded. Questions
// to the kernel end up in its counters and in the list of asked numbers, account pages in the
// fixture's list, and the kept answers in a registry key of this process. The fixture makes the
// window before a test starts, since the timers are armed on it. Timer ticks, kernel events and
// window messages are handed to the area by direct calls, so the counts don't depend on the clock.
class SeamKernel final : public CContactsArea::IKernel
{
public:
    IContactKernel& DialogLink() override { return dialogs; }
    CKernel* ImportKernel() override { return nullptr; }
    bool LoggedOn() override { return loggedOn; }
    CString CurrentUserName() override { return user.c_str(); }
    // The question is noted before it is answered, as "number/country", so a test can check both
    // what was asked and that nothing was.
    bool NumberIsContact(const CString& number, int country) override
    {
        asked.push_back(std::string(number) + "/" + std::to_string(country));
        return known;
    }
    CString OfferedNumber(int slot, bool clickToCall) override
    {
        // Only slot 3 as a click-to-call has a number. Any other pair gives the empty text, which
        // is how a test gets a call without a number.
        return slot == 3 && clickToCall ? "+31201234567" : "";
    }
    void RequestBonusInfo() override { ++bonusRequests; }
    void AnswerRequest(const CContactRecord&, bool) override {}
    // An ask is counted even when the kernel is offline, so a tick that is refused still raises
    // the count.
    bool AskOnlineContacts() override
    {
        ++onlineAsks;
        return loggedOn;
    }
    bool FindUser(const CString&, CContactRecord&) override { return false; }
    bool ContactExists(const CString&, int, CContactRecord*) override { return false; }
    bool FirstContact(CContactRecord*) override { return false; }
    bool NextContact(CContactRecord*) override { return false; }
    bool AddContact(HWND, UINT, uint16_t*, CContactRecord&) override { return false; }

    contactdlg_test::FakeKernel dialogs;
    bool loggedOn = true, known = false;
    std::string user;
    std::vector<std::string> asked;
    int bonusRequests = 0, onlineAsks = 0;
};

class ContactsAreaSeam : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\ContactsArea" + std::to_string(GetCurrentProcessId());
    SeamKernel m_kernel;
    mainwnd_test::CAreaTestSite m_site{m_key};
    std::vector<std::string> m_pages;
    // The site and the kernel are passed in here, so they have to be declared before the area.
    CContactsArea m_area{m_site, m_kernel, Links()};
    TWebConfigValues m_config;

    // Called while the area member is being built, when m_config doesn't exist yet: the links may
    // capture the fixture but must not read the configuration here.
    CContactsArea::TLinks Links()
    {
        CContactsArea::TLinks links;
        links.ownProfile = [] {
            CContactRecord own;
            own.m_country = 31;
            return own;
        };
        links.runAccountPage = [this](const CString& text, int kind) {
            // The kind comes first and a blank ends it, so tests can read it from the front of the
            // entry: kind 12 gives "12 " and then the text.
            m_pages.push_back(std::to_string(kind) + " " + text.GetString());
        };
        return links;
    }
    void SetUp() override
    {
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        ASSERT_TRUE(m_site.MakeWindow());
        // The configuration is copied at each call, so a test can change m_config between two
        // steps and the area sees the new values.
        m_area.Hooks().webConfig = [this] { return m_config; };
    }
    void TearDown() override
    {
        if (CAddContactV4Dlg* add = m_area.AddContactDialog(); add && add->m_hWnd)
            add->DestroyWindow();
        if (m_site.Window().m_hWnd)
            m_site.Window().DestroyWindow();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        // The loader is set for the whole process, not for this fixture, so it is taken back for
        // the tests that follow.
        SetTranslatedTextLoader(nullptr);
        CWnd::DeleteTempMaps();
    }
    // KillTimer succeeds only for a timer that exists, so asking also disarms it. A second true
    // therefore proves that the timer was armed again in between.
    bool TimerArmed(UINT_PTR id) { return ::KillTimer(m_site.Window().m_hWnd, id) != FALSE; }
};

} // namespace

TEST_F(ContactsAreaSeam, ACallPartysNumberIsOfferedOnlyWhenTheKernelKnowsNoContactWithIt)
{
    m_kernel.known = true;
    m_area.OfferCallPartyAsContact(3, true);
    EXPECT_EQ(std::vector<std::string>{"+31201234567/31"}, m_kernel.asked) << "the own country goes along";
    EXPECT_EQ(nullptr, m_area.AddContactDialog());

    // a call without a number asks nothing
    m_area.OfferCallPartyAsContact(4, false);
    EXPECT_EQ(1u, m_kernel.asked.size());

    m_kernel.known = false;
    // The same call as the first one; only the kernel's answer differs, so that answer alone
    // decides whether the dialog opens.
    m_area.OfferCallPartyAsContact(3, true);
    CAddContactV4Dlg* add = m_area.AddContactDialog();
    ASSERT_NE(nullptr, add);
    EXPECT_TRUE(add->m_hWnd && ::IsWindowVisible(add->m_hWnd));
}

TEST_F(ContactsAreaSeam, UsedUpTrialCallsAskTheKernelForTheBonusOrOfferCredit)
{
    m_config.bonusEnabled = true;
    m_area.OnFreeTrialCallsReached(7);
    EXPECT_EQ(1, m_kernel.bonusRequests);
    EXPECT_TRUE(m_pages.empty());

    m_config.bonusEnabled = false;
    m_area.OnFreeTrialCallsReached(7);
    m_area.OnFreeTrialCallsReached(12);
    // Still the one request from the first part: with the bonus off, both calls led to a page
    // instead.
    EXPECT_EQ(1, m_kernel.bonusRequests);
    ASSERT_EQ(2u, m_pages.size());
    EXPECT_EQ('7', m_pages[0][0]);
    EXPECT_EQ("12", m_pages[1].substr(0, 2)) << "a click-to-call's page kind";
}

TEST_F(ContactsAreaSeam, OnlineContactsArePolledWhileTheKernelIsLoggedOn)
{
    m_config.showOnlineContacts = true;
    m_config.showOnlineContactsInterval = 60000;
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, 0));
    EXPECT_EQ(1, m_kernel.onlineAsks) << "asked at the log-on, not only at the first tick";
    m_area.OnTimer(main_ids::kTimerOnlineContacts);
    EXPECT_EQ(2, m_kernel.onlineAsks);
    EXPECT_TRUE(TimerArmed(main_ids::kTimerOnlineContacts));

    // a changed configuration arms the polling again without asking in between
    LRESULT result = 1;
    EXPECT_TRUE(m_area.OnMessage(main_ids::kWebConfigChangedMessage, 0, 0, result));
    EXPECT_EQ(2, m_kernel.onlineAsks);
    EXPECT_TRUE(TimerArmed(main_ids::kTimerOnlineContacts));

    // the kernel went offline before the area heard of it: the tick stops the polling
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, 0));
    m_kernel.loggedOn = false;
    // The log-on before made the third ask and this tick makes the fourth. The kernel refuses it,
    // and the timer must be gone afterwards.
    m_area.OnTimer(main_ids::kTimerOnlineContacts);
    EXPECT_EQ(4, m_kernel.onlineAsks);
    EXPECT_FALSE(TimerArmed(main_ids::kTimerOnlineContacts));

    // a configuration without the polling asks nothing and leaves no timer behind
    m_config.showOnlineContacts = false;
    m_kernel.loggedOn = true;
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, 0));
    EXPECT_EQ(4, m_kernel.onlineAsks);
    EXPECT_FALSE(TimerArmed(main_ids::kTimerOnlineContacts));
    m_config.showOnlineContacts = true;
    // This log-on arms the timer that the changed configuration has to remove. Checking it with
    // TimerArmed here would remove it too, and the last expectation would then hold without the
    // area doing anything.
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, 0));
    m_config.showOnlineContacts = false;
    EXPECT_TRUE(m_area.OnMessage(main_ids::kWebConfigChangedMessage, 0, 0, result));
    EXPECT_FALSE(TimerArmed(main_ids::kTimerOnlineContacts));
}

// The offers' answers are kept per user, and the back-up proposes the user's
// name as its file: the kernel's user, else the one of the settings.
TEST_F(ContactsAreaSeam, TheKernelsUserNamesTheOffersValuesAndTheBackupFile)
{
    // The last row shows that the two names are treated differently: the value name keeps "a/b:c"
    // as it is, while the file name gets an underscore for each character a file name can't hold.
    const struct
    {
        const char* kernelUser;
        const char* settingsUser;
        const char* valueName;
        const char* proposedFile;
    } rows[] = {
        {"bob", "anna", "DoNotAskSkypeContactsAgain_bob", "bob"},
        {"", "anna", "DoNotAskSkypeContactsAgain_anna", "anna"},
        {"", "", "DoNotAskSkypeContactsAgain", ""},
        {"a/b:c", "", "DoNotAskSkypeContactsAgain_a/b:c", "a_b_c"},
    };
    m_config.skypeImportMode = 1; // offered in the menu, never asked: the answer is kept at once
    m_config.skypeImportTimeout = 0;
    for (const auto& row : rows) {
        // Each round starts without kept answers, so the 1 read below was written in this round.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        m_kernel.user = row.kernelUser;
        m_site.Settings().userName = row.settingsUser;
        m_area.RunSkypeImportPrompt();
        EXPECT_EQ(1, m_site.Profile().GetInt("Contacts", row.valueName, 0)) << row.valueName;

        // A text that no row expects. If the hook were never called, even the row with the empty
        // name would fail.
        CString proposed = "-";
        // Set anew in each round because it captures that round's local by reference. It notes the
        // proposed name and returns false, as no file is chosen.
        m_area.BackupHooks().chooseFile = [&](bool save, const CString& name, CString&) {
            EXPECT_TRUE(save);
            proposed = name;
            return false;
        };
        EXPECT_TRUE(m_area.OnCommand(IDM_TOOLS_BACKUP, 0));
        EXPECT_STREQ(row.proposedFile, proposed.GetString()) << row.kernelUser << "|" << row.settingsUser;
    }
}
