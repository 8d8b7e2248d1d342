// The modify-contact dialog against the doubles: both layouts, the OK rule,
// the numbers check and request 10 under the contact's old key.
#include <gtest/gtest.h>

#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/ModifyContactDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "testing/gui/GuiHarness.h"

using namespace contactdlg_test;

// Each test fills a real dialog through SetContact, works its controls and then looks at what the
// kernel double recorded. An entry in its changes is a pair: the key the contact had before and
// the record as it should become. A phone contact and a service user share the dialog but not the
// layout, and their typed numbers go to different arrays. SetContact can be called again on the
// same dialog, which two of the tests use to check that nothing of the previous contact stays
// behind.
class ModifyContactDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::SetCursorPos(2, 2);
        m_dlg = std::make_unique<CModifyContactDlg>(nullptr, m_links);
        m_dlg->SetWindowPos(nullptr, 120, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    void TearDown() override
    {
        // The dialog is destroyed while the doubles it points to still exist.
        m_dlg.reset();
        CWnd::DeleteTempMaps();
    }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
    bool Shown(int id) { return ::IsWindowVisible(Item(id)) != FALSE; }
    // The key and the last name are separate, so a test can build a contact that has a key but no
    // name parts. Only the first number slot is filled.
    static CContactRecord Phone(const char* key, const char* last)
    {
        CContactRecord c;
        c.m_contactType = 2;
        c.m_userName = key;
        c.m_lastName = last;
        c.m_email = "jan@example.com";
        c.m_numbers[0] = "+31201234567";
        c.m_numberKinds[0] = 3;
        c.m_country = 528;
        return c;
    }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    // Holds addresses of the three doubles above, so they must be declared before it, and the
    // dialog that uses them after it.
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CModifyContactDlg> m_dlg;
};

TEST_F(ModifyContactDlgTest, APhoneContactIsSavedUnderItsOldKeyWithTheNumberTyped)
{
    m_dlg->SetContact(Phone("Jansen", "Jansen"));
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(CString(" Jansen"), m_dlg->GetShownTitle());
    EXPECT_EQ("", ItemText(m_dlg->m_hWnd, IDC_MOD_FIRST_NAME)) << "a last name only: no first name";
    EXPECT_FALSE(Shown(IDC_MOD_SUPPLIED_GROUP));
    EXPECT_TRUE(Shown(IDC_MOD_COUNTRY));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
    // Field 1020 shows the first number and the e-mail address is filled in as well, so the second
    // number field, 1021, is the first empty one.
    EXPECT_EQ(Item(1021), ::GetFocus()) << "the first empty of e-mail and numbers";

    testing_gui::ClickCentre(Item(1021));
    // Real key strokes go to the window with the focus, so typing has to wait for it.
    testing_gui::PumpUntil([&] { return ::GetFocus() == Item(1021); }, 2000);
    testing_gui::TypeText("+31 70 1112223");
    // The keys arrive through the message queue; the picture and the OK click below need the
    // complete text.
    testing_gui::PumpUntil([&] { return ItemText(m_dlg->m_hWnd, 1021) == "+31 70 1112223"; }, 3000);
    ::SendMessageA(Item(1096), CB_SETCURSEL, 2, 0);
    ExpectLooksAsReference(m_dlg->m_hWnd, "modify_phone");
    testing_gui::ClickCentre(Item(IDOK));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.changes.empty(); }, 3000));
    EXPECT_EQ("Jansen", m_kernel.changes[0].first);
    const CContactRecord& sent = m_kernel.changes[0].second;
    EXPECT_EQ(CString("Jansen"), sent.m_userName);
    // The number is stored as typed, spaces included.
    EXPECT_EQ(CString("+31 70 1112223"), sent.m_numbers[1]);
    // The position chosen in the combo box is the stored kind: 2 gives 2.
    EXPECT_EQ(2, sent.m_numberKinds[1]);
    EXPECT_EQ(528, sent.m_country);
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    EXPECT_EQ(IDOK, m_dlg->GetResult());

    // no name parts: the key shows as first name, and saving makes it one
    m_dlg->SetContact(Phone("Piet", ""));
    EXPECT_EQ("Piet", ItemText(m_dlg->m_hWnd, IDC_MOD_FIRST_NAME));
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_MOD_LAST_NAME, "Puk");
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);
    // SendMessage returns after the command has been handled, so no pumping is needed here, unlike
    // after the real click above.
    ASSERT_EQ(2u, m_kernel.changes.size());
    EXPECT_EQ("Piet", m_kernel.changes[1].first);
    // The new key is made from the name parts, "Piet" and "Puk", while the request still goes
    // under the old key "Piet", by which the contact is known.
    EXPECT_EQ(CString("Piet Puk"), m_kernel.changes[1].second.m_userName);
    EXPECT_EQ(CString("Piet"), m_kernel.changes[1].second.m_firstName);
}

TEST_F(ModifyContactDlgTest, OkWantsANameAndANumberAndEveryNumberValid)
{
    m_dlg->SetContact(Phone("Jansen", "Jansen"));
    ::SetDlgItemTextA(m_dlg->m_hWnd, 1020, " ");
    // A field with nothing but a space counts as empty.
    EXPECT_FALSE(::IsWindowEnabled(Item(IDOK))) << "no number left";
    ::SetDlgItemTextA(m_dlg->m_hWnd, 1020, "+31201234567");
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_MOD_LAST_NAME, "");
    EXPECT_FALSE(::IsWindowEnabled(Item(IDOK)));
    EXPECT_TRUE(Shown(IDC_MOD_MARK_FIRST));
    EXPECT_EQ(m_shell.LoadText(IDS_NAME_REQUIRED), m_dlg->Info().GetText());
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_MOD_COMPANY, "Acme");
    // A company name is enough as a name, so the mark and the block on OK both go.
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
    EXPECT_FALSE(Shown(IDC_MOD_MARK_FIRST));

    ::SetDlgItemTextA(m_dlg->m_hWnd, 1023, "12ab");
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);
    // A malformed number does not disable OK; it is found when OK is pressed. Then nothing is
    // sent, the dialog stays and the focus moves to the field concerned.
    EXPECT_TRUE(m_kernel.changes.empty());
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(Item(1023), ::GetFocus());
    EXPECT_EQ(m_shell.LoadText(IDS_BAD_PHONE_NUMBER), m_dlg->Info().GetText());

    ::SendMessageA(m_dlg->m_hWnd, LoggedOffMessage(m_shell), 0, 0);
    // Logging off closes the dialog with a result of its own, and the edited values are dropped.
    EXPECT_EQ(CModifyContactDlg::kLoggedOff, m_dlg->GetResult());
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    EXPECT_TRUE(m_kernel.changes.empty());
}

TEST_F(ModifyContactDlgTest, AUserKeepsItsPublishedNumbersAndOnlyTheOwnersOwnChange)
{
    CContactRecord bob = MakeUser("bob");
    bob.m_displayName = "Bobby";
    // One slot for each kind, in the order of the labels expected below: 1 is Home, 2 Office, 3
    // Mobile, 4 Voip and 0 the general Phone.
    const int kinds[] = {1, 2, 3, 4, 0};
    for (int i = 0; i < 5; ++i) {
        bob.m_numberKinds[i] = kinds[i];
        // Gives +31200000000 to +31200000004, so each slot can be told from the others.
        bob.m_numbers[i].Format("+3120000000%d", i);
    }
    bob.m_numbers2[0] = "+4930123456";
    bob.m_numberKinds2[0] = 2;
    m_dlg->SetContact(bob);
    EXPECT_EQ(CString(" bob"), m_dlg->GetShownTitle()) << "without name parts the user name comes first";
    const char* labels[] = {"Home:", "Office:", "Mobile:", "Voip:", "Phone:"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(labels[i], ItemText(m_dlg->m_hWnd, 1475 + i));
    // For a user the edit fields show the owner's own numbers from m_numbers2; for a phone contact
    // the same fields show m_numbers.
    EXPECT_EQ("+4930123456", ItemText(m_dlg->m_hWnd, 1020));
    EXPECT_FALSE(Shown(IDC_MOD_COUNTRY));
    EXPECT_TRUE(Shown(IDC_MOD_SUPPLIED_GROUP));
    ExpectLooksAsReference(m_dlg->m_hWnd, "modify_user");
    ::SetDlgItemTextA(m_dlg->m_hWnd, 1021, "+31611111111");
    ::SendMessageA(Item(1096), CB_SETCURSEL, 3, 0);
    m_dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_EQ(1u, m_kernel.changes.size());
    const CContactRecord& sent = m_kernel.changes[0].second;
    EXPECT_EQ(CString("bob"), sent.m_userName);
    // The second edit field goes to the second slot of the owner's numbers, with combo position 3
    // as its kind.
    EXPECT_EQ(CString("+31611111111"), sent.m_numbers2[1]);
    EXPECT_EQ(3, sent.m_numberKinds2[1]);
    EXPECT_EQ(CString("+31200000000"), sent.m_numbers[0]) << "what the user publishes stays";
    // The user name is not turned into a first name here, as happens with the key of a phone
    // contact.
    EXPECT_TRUE(sent.m_firstName.IsEmpty());

    // a phone contact after the user: its numbers emptied disable OK
    CContactRecord phone = Phone("Long", "A very long family name that cannot fit in the bar at all, no way");
    m_dlg->SetContact(phone);
    // A title too long for the bar is cut and ends in three dots.
    EXPECT_EQ(CString("..."), m_dlg->GetShownTitle().Right(3));
    EXPECT_FALSE(Shown(IDC_MOD_SUPPLIED_GROUP));
    ::SetDlgItemTextA(m_dlg->m_hWnd, 1020, "");
    EXPECT_FALSE(::IsWindowEnabled(Item(IDOK)));
}
