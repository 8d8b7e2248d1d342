// The contact-profile card: which rows show for which contact, the height
// that follows them, the links and the homepage that opens only as a web
// address.
#include <gtest/gtest.h>

#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "foundation/ExternalLink.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "testing/gui/GuiHarness.h"

using namespace contactdlg_test;

// Drives a real profile card window through SetContact and reads back what its controls show. The
// fixture wires the card to doubles of kernel, shell and owner, so a click ends up as an entry in
// one of their lists instead of a call or a browser. Most checks follow one path: fill a record,
// hand it to SetContact, then look at texts, visibility and height. Later SetContact calls reuse
// the same window, so a row left over from the previous contact would show up as a failure. The
// last test swaps in the program's own shell to check the homepage filter down to the link helper.
class ProfileDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::SetCursorPos(2, 2);
        m_dlg = std::make_unique<CProfileDlg>(nullptr, m_links);
        // A fixed day keeps the age row independent of the clock on the machine.
        m_dlg->SetToday(2026, 6, 14);
        m_dlg->SetWindowPos(nullptr, 200, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    void TearDown() override
    {
        m_dlg.reset();
        // MFC clears its temporary window objects when a message loop goes idle. The tests run no
        // such loop, so they clear them here, after the dialog is gone.
        CWnd::DeleteTempMaps();
    }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
    // IsWindowVisible also looks at the parents, so this is false for a row whose card is hidden
    // as a whole.
    bool Shown(int id) { return ::IsWindowVisible(Item(id)) != FALSE; }
    std::string Text(int id) { return ItemText(m_dlg->m_hWnd, id); }
    int Height()
    {
        CRect r;
        m_dlg->GetWindowRect(&r);
        return r.Height();
    }
    // The record with everything filled in, from which other cases take fields away. The number at
    // index 1 is left empty on purpose, to leave a gap between the two that are set.
    static CContactRecord Anna()
    {
        CContactRecord c = MakeUser("anna.smith", "Anna", "Smith", 528, "Delft");
        c.m_status = 4;
        c.m_birthDate = TDate{1990, 6, 15};
        c.m_sex = 2;
        // Two letters packed into one number, first letter high: 110 * 256 + 108 = 28268.
        c.m_language = ('n' << 8) | 'l';
        c.m_company = "Acme";
        c.m_province = "Zuid-Holland";
        c.m_voipInNumber = "31851234567";
        c.m_numbers[0] = "+31611111111";
        c.m_numberKinds[0] = 3;
        c.m_numbers[2] = "+31152222222";
        c.m_numberKinds[2] = 2;
        c.m_homePage = "https://anna.example.org";
        return c;
    }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CProfileDlg> m_dlg;
};

TEST_F(ProfileDlgTest, AFullProfileShowsEveryRowAndItsLinksCallAndOpen)
{
    const CContactRecord anna = Anna();
    m_dlg->SetContact(&anna, false);
    EXPECT_EQ("Profile for Anna Smith (anna.smith)", testing_gui::WindowText(m_dlg->m_hWnd));
    EXPECT_EQ("anna.smith", Text(IDC_CARD_USER));
    EXPECT_EQ("(Away)", Text(IDC_CARD_STATUS));
    EXPECT_EQ(4, m_dlg->GetStatusIcon());
    // 2026 - 1990 gives 36, less one because 14 June comes before the birthday on 15 June.
    EXPECT_EQ("35", Text(IDC_CARD_AGE)) << "one day before the birthday";
    EXPECT_EQ("Female", Text(IDC_CARD_GENDER));
    EXPECT_EQ("Dutch", Text(IDC_CARD_LANGUAGE));
    EXPECT_EQ("Delft, Zuid-Holland, Netherlands", Text(IDC_CARD_LOCATION));
    EXPECT_EQ("+31851234567", Text(IDC_CARD_VOIP));
    // Number i has its label at 1330 + i and its link at 1335 + i. Index 0 is therefore 1330 and
    // 1335, and index 2 is 1332 and 1337. The empty index 1 hides 1336 without moving index 2 up.
    EXPECT_EQ("Mobile:", Text(1330));
    EXPECT_EQ("Office:", Text(1332));
    EXPECT_FALSE(Shown(1336)) << "an empty number has no row";
    EXPECT_FALSE(Shown(IDC_CARD_ADD));
    ASSERT_EQ(1u, m_owner.pictures.size());
    EXPECT_EQ("anna.smith", m_owner.pictures[0]);
    ExpectLooksAsReference(m_dlg->m_hWnd, "profile_user");

    // A real mouse click arrives through the message queue, hence the pumping. The two calls below
    // are sent straight to the dialog and are handled before SendMessage returns.
    testing_gui::ClickCentre(Item(IDC_CARD_HOMEPAGE));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_shell.links.empty(); }, 3000));
    EXPECT_EQ("https://anna.example.org", m_shell.links[0]);
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(1337, BN_CLICKED), reinterpret_cast<LPARAM>(Item(1337)));
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CARD_VOIP, BN_CLICKED),
                       reinterpret_cast<LPARAM>(Item(IDC_CARD_VOIP)));
    // The VoIP number is dialled as the record stores it, without the plus sign that the card puts
    // in front for display.
    EXPECT_EQ((std::vector<std::string>{"+31152222222", "31851234567"}), m_owner.calls);

    // someone else's homepage that is no web address stays shut
    CContactRecord mallory = Anna();
    mallory.m_homePage = "file:///c:/windows/system32/calc.exe";
    m_dlg->SetContact(&mallory, false);
    m_dlg->SendMessage(WM_HYPERLINK_CLICKED, IDC_CARD_HOMEPAGE, 0);
    // The one link is still the web address opened earlier. The notification was sent, not posted,
    // so a second one would already be in the list.
    EXPECT_EQ(1u, m_shell.links.size());
}

TEST_F(ProfileDlgTest, OnlyTheRowsWithDataShowAndTheCardShrinks)
{
    const CContactRecord anna = Anna();
    m_dlg->SetContact(&anna, false);
    // The height with all of this contact's rows is the yardstick for the short card further down.
    const int full = Height();

    struct Row
    {
        const char* title;
        CContactRecord contact;
        std::string titleText, user, status;
        int icon;
        bool separators, numbers;
    };
    CContactRecord bare = MakeUser("bob");
    bare.m_status = 2;
    // The names differ from the user name in case alone, and the user row is still expected to be
    // empty.
    CContactRecord same = MakeUser("Bob.Builder", "bob.builder", "");
    CContactRecord waiting = Anna();
    // The copy keeps its phone numbers, yet the table expects no number rows: in this state the
    // card holds them back although the data is there.
    waiting.m_status = 101;
    CContactRecord phone;
    phone.m_contactType = 2;
    phone.m_userName = "Jan Jansen";
    phone.m_firstName = "Jan";
    phone.m_lastName = "Jansen";
    phone.m_numbers[0] = "+31201234567";
    CContactRecord echo = MakeUser("ECHO123");
    Row rows[] = {
        {"a user name alone", bare, "bob", "", "(Offline)", 1, false, false},
        {"names equal to the user name", same, "Bob.Builder", "", "(Online)", 2, false, false},
        {"waiting for approval", waiting, "Anna Smith", "anna.smith", "(Unknown)", 7, true, false},
        {"a phone contact", phone, "Jan Jansen", "This is a VoipOut contact", "", 0, true, true},
        {"the test call", echo, "Make a free test call", "ECHO123", "(Test call)", 0, true, false},
    };
    // One card takes all the contacts in turn, so a row must also disappear again when the next
    // contact lacks its data.
    for (const Row& r : rows) {
        m_dlg->SetContact(&r.contact, false);
        EXPECT_EQ(r.user, Text(IDC_CARD_USER)) << r.title;
        EXPECT_EQ(r.status, Text(IDC_CARD_STATUS)) << r.title;
        EXPECT_EQ(r.icon, m_dlg->GetStatusIcon()) << r.title;
        EXPECT_EQ(r.separators, Shown(IDC_CARD_SEP3)) << r.title;
        EXPECT_EQ(r.numbers, Shown(1335)) << r.title;
    }
    // This reads the card as the loop left it, so the test call has to stay the last entry of the
    // table.
    EXPECT_TRUE(Shown(IDC_CARD_HOMEPAGE)) << "the test call links the service's site";
    EXPECT_EQ("https://www.brivora.example", Text(IDC_CARD_HOMEPAGE));

    m_dlg->SetContact(&bare, false);
    EXPECT_FALSE(Shown(IDC_CARD_SEP1));
    EXPECT_FALSE(Shown(IDC_CARD_SEP2));
    EXPECT_LT(Height(), full - 60) << "no rows: a short card";

    CContactRecord unborn = Anna();
    // 1 January 1900 stands for no birth date, so both the date and the age computed from it must
    // go.
    unborn.m_birthDate = TDate{1900, 1, 1};
    unborn.m_country = 65535;
    // City and province are emptied along with the country, so that no part is left to build the
    // location row from. The language stays set and shows that the other rows are not affected.
    unborn.m_city.Empty();
    unborn.m_province.Empty();
    m_dlg->SetContact(&unborn, false);
    EXPECT_FALSE(Shown(IDC_CARD_BIRTH));
    EXPECT_FALSE(Shown(IDC_CARD_AGE));
    EXPECT_FALSE(Shown(IDC_CARD_LOCATION)) << "country 65535 is none";
    EXPECT_TRUE(Shown(IDC_CARD_LANGUAGE));
}

TEST_F(ProfileDlgTest, AStrangerCanBeAddedFromTheCard)
{
    CContactRecord stranger = MakeUser("dora", "Dora", "Explorer", 724, "Madrid");
    // The second argument is what brings up the Add button; the other tests pass false and expect
    // no button.
    m_dlg->SetContact(&stranger, true);
    ASSERT_TRUE(Shown(IDC_CARD_ADD));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_CARD_ADD)));
    ExpectLooksAsReference(m_dlg->m_hWnd, "profile_stranger");
    testing_gui::ClickCentre(Item(IDC_CARD_ADD));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_owner.requests.empty(); }, 3000));
    EXPECT_EQ(CString("dora"), m_owner.requests[0].m_userName);
    // Adding the contact also hides the card. The request is recorded first, which is why the wait
    // above is on the request.
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    // Without a record the old contact stays, but the flag still takes effect and the Add button
    // goes.
    m_dlg->SetContact(nullptr, false);
    EXPECT_EQ(CString("dora"), m_dlg->GetContact().m_userName) << "null keeps the contact";
    EXPECT_FALSE(Shown(IDC_CARD_ADD));
}

namespace {

// The opener is a plain function and can't capture a local list, so the record lives here and has
// to be cleared before use.
std::vector<std::string> g_opened;
bool RecordOpen(const char* link, int)
{
    g_opened.push_back(link);
    return true;
}

} // namespace

TEST_F(ProfileDlgTest, OnTheProgramsShellAHomepageReachesOnlyTheLinkHelper)
{
    // Here the real shell replaces the double, so the address passes through the program's own
    // code up to the replaced opener.
    CProgramContactShell shell;
    TContactLinks links{&m_kernel, &shell, &m_owner};
    // Declared after the shell and the links, so the card is destroyed before the objects it was
    // given.
    CProfileDlg card(nullptr, links);
    g_opened.clear();
    SetExternalLinkOpener(&RecordOpen);
    // Two web addresses surround a file address, a network path and a mail address. Only the two
    // starting with https or http may reach the opener, in the order they were clicked.
    for (const char* homepage :
         {"https://anna.example.org/", "file:///c:/windows/system32/calc.exe", "\\\\host\\share\\run.exe",
          "mailto:anna@example.org", "http://anna.example.org/x"}) {
        CContactRecord anna = Anna();
        anna.m_homePage = homepage;
        card.SetContact(&anna, false);
        card.SendMessage(WM_HYPERLINK_CLICKED, IDC_CARD_HOMEPAGE, 0);
    }
    // The opener is shared by the whole process, so it is put back before the test ends and later
    // tests don't reach the recorder.
    SetExternalLinkOpener(nullptr);
    EXPECT_EQ((std::vector<std::string>{"https://anna.example.org/", "http://anna.example.org/x"}), g_opened);
}
