/*
 * Checks the decision rules behind the contact dialogs with fixed inputs, without a window, a
 * kernel or a server. The rules take plain values or records and return a page choice, a text, a
 * flag or a finished record, so a table of rows or a few calls is enough to pin them down.
 * CPhoneRows keeps state from call to call, so the steps of its test depend on their order. The
 * record test feeds such a row state into BuildPhoneContact, which shows how visibility decides
 * what is stored.
 */
#include <gtest/gtest.h>

#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/ContactDlgRules.h"

TEST(AddContactOpening, EachHintDecidesThePageTheTextAndWhereTheAnswerGoes)
{
    // The forward flag cannot be derived from the page: StrangerCallParty turns the user page off
    // like the two hints above it, yet it does not forward.
    struct Row
    {
        EAddContactHint hint;
        bool userPage;
        unsigned text;
        bool forward;
    } rows[] = {
        {EAddContactHint::EnterNumbers, false, IDS_ENTER_NUMBERS_HINT, true},
        {EAddContactHint::StrangerRecipient, false, IDS_STRANGER_RECIPIENT_HINT, true},
        {EAddContactHint::StrangerCallParty, false, IDS_STRANGER_CALL_PARTY_HINT, false},
        {EAddContactHint::None, true, IDS_PHONE_CONTACT_INSTRUCTION, false},
    };
    for (const Row& r : rows) {
        const TAddContactOpening o = AddContactOpening(r.hint);
        EXPECT_EQ(r.userPage, o.userPageEnabled) << r.text;
        EXPECT_EQ(r.text, o.instructionId);
        EXPECT_EQ(r.forward, o.forwardMode) << r.text;
    }
}

TEST(PhoneContactPage, APresetNumberKeepsOnlyDigitsAndPlusSignsInOrder)
{
    // The zero in brackets is a digit like the others and stays; only brackets, blanks and the
    // dash go.
    EXPECT_EQ(CString("+49012345"), KeepDialableCharacters("+49 (0) 123-45"));
    // A plus sign is kept wherever it stands, not just in front.
    EXPECT_EQ(CString("0031+2"), KeepDialableCharacters("tel: 00 31 / +2x"));
    EXPECT_EQ(CString(), KeepDialableCharacters("abc"));
}

TEST(PhoneContactPage, RowsFollowTheNumberAboveThemAndAnEmptiedNumberHidesAllBelow)
{
    CPhoneRows rows;
    EXPECT_TRUE(rows.IsVisible(0));
    EXPECT_FALSE(rows.IsVisible(1));
    // The flag says whether the number is now empty. Indexes count from 0 while the remarks below
    // count from 1, so index 1 is number 2. A filled number shows the row after it: filling 0, 1
    // and 2 opens row 3 but not row 4.
    rows.OnNumberChanged(0, false);
    rows.OnNumberChanged(1, false);
    rows.OnNumberChanged(2, false);
    EXPECT_TRUE(rows.IsVisible(3));
    EXPECT_FALSE(rows.IsVisible(4));
    // number 2 emptied: rows 3, 4 and 5 go, number 3 keeps its text
    rows.OnNumberChanged(1, true);
    // The emptied row itself stays, so that a number can be typed into it again.
    EXPECT_TRUE(rows.IsVisible(1));
    EXPECT_FALSE(rows.IsVisible(2));
    EXPECT_FALSE(rows.IsVisible(3));
    // number 1 retyped: only row 2 comes back
    rows.OnNumberChanged(0, true);
    rows.OnNumberChanged(0, false);
    EXPECT_TRUE(rows.IsVisible(1));
    // A change opens only the next row, even though number 3 still holds text further down.
    EXPECT_FALSE(rows.IsVisible(2));
    rows.OnNumberChanged(4, false); // the last row has none below it
    // Index 5 lies past the last row, and asking for it must simply give false.
    EXPECT_FALSE(rows.IsVisible(5));
}

TEST(PhoneContactPage, TheRecordTakesOnlyVisibleNumbersAndIsKeyedByItsName)
{
    TPhoneContactFields f;
    f.lastName = "Jansen";
    f.numbers[0] = "+31201234567";
    f.numbers[1] = "+31207654321";
    f.numbers[2] = "+31209999999"; // its row is hidden
    f.kindIndex[1] = 4;
    f.country = 528;
    f.groupNumber = 1;
    EXPECT_TRUE(CanAddPhoneContact(f));
    CPhoneRows rows;
    // Filling row 0 makes rows 0 and 1 visible, so the number at index 2 must be left out of the
    // record although the field has text.
    rows.OnNumberChanged(0, false);
    const CContactRecord r = BuildPhoneContact(f, rows);
    EXPECT_EQ(2, r.m_contactType);
    EXPECT_EQ(CString("Jansen"), r.m_userName);
    EXPECT_EQ(3, r.m_numberKinds[0]) << "row 1 defaults to mobile";
    // The chosen index counts from 0 and the stored kind from 1, so index 4 becomes kind 5. Kind 0
    // below marks an unused slot.
    EXPECT_EQ(5, r.m_numberKinds[1]);
    EXPECT_EQ(CString("+31207654321"), r.m_numbers[1]);
    EXPECT_EQ(0, r.m_numberKinds[2]);
    EXPECT_TRUE(r.m_numbers[2].IsEmpty());
    EXPECT_EQ(528, r.m_country);

    // A name and a number are both required; the two records here each lack one of them.
    TPhoneContactFields noName;
    noName.numbers[0] = "+3120";
    EXPECT_FALSE(CanAddPhoneContact(noName));
    TPhoneContactFields noNumber;
    noNumber.company = "Acme";
    EXPECT_FALSE(CanAddPhoneContact(noNumber));
    TPhoneContactFields full;
    full.firstName = "Jan";
    full.middleName = "van";
    full.lastName = "Dijk";
    full.company = "Acme";
    full.numbers[0] = "1";
    // The key joins the name parts and the company with single blanks. A fresh CPhoneRows is
    // enough, since its first row is visible from the start.
    EXPECT_EQ(CString("Jan van Dijk Acme"), BuildPhoneContact(full, CPhoneRows()).m_userName);
}

TEST(SearchRules, TheEndOfASearchAndTheCriteria)
{
    // The order of precedence: a reached limit wins over everything, then found rows, and only a
    // search without rows looks at whether the text is an address.
    EXPECT_EQ(ESearchEnd::LimitReached, DecideSearchEnd(true, 0, true));
    EXPECT_EQ(ESearchEnd::ShowResults, DecideSearchEnd(false, 3, true));
    EXPECT_EQ(ESearchEnd::InviteAddress, DecideSearchEnd(false, 0, true));
    EXPECT_EQ(ESearchEnd::NoResultsText, DecideSearchEnd(false, 0, false));

    // Pairs of lowest and highest age, both inclusive, as 23 is followed by 24. A highest age of
    // -1 means no upper limit, so item 0 covers all ages; an item past the list, such as 9, is
    // open at the top as well.
    const int16_t ages[][2] = {{0, -1}, {20, 23}, {24, 27}, {28, 32}, {33, 39}, {40, 49}, {50, -1}};
    for (int item = 0; item < 7; ++item) {
        EXPECT_EQ(ages[item][0], AgeRangeOfItem(item).from) << item;
        EXPECT_EQ(ages[item][1], AgeRangeOfItem(item).to) << item;
    }
    EXPECT_EQ(-1, AgeRangeOfItem(9).to);

    EXPECT_FALSE(SearchHasMainCriterion("", "", "", 0, 0));
    // A lone blank counts as a criterion, so the texts are not trimmed here.
    EXPECT_TRUE(SearchHasMainCriterion(" ", "", "", 0, 0));
    EXPECT_TRUE(SearchHasMainCriterion("", "", "Delft", 0, 0));
    EXPECT_TRUE(SearchHasMainCriterion("", "", "", 3, 0));
    EXPECT_TRUE(SearchHasMainCriterion("", "", "", 0, 1));
}

TEST(ContactTexts, RemoteTextIsEscapedAndNamesAreJoinedWithTheUserName)
{
    // Angle brackets, double quotes and ampersands are replaced while the apostrophe stays. The
    // ampersands that the escaping itself adds must not be escaped a second time.
    EXPECT_EQ(CString("&lt;a href=&quot;file:x&quot;&gt;Bob &amp; co's&lt;/a&gt;"),
              EscapeHtml("<a href=\"file:x\">Bob & co's</a>"));
    EXPECT_EQ(CString("bob"), NameWithUserName("", "bob"));
    EXPECT_EQ(CString("Bobby (bob)"), NameWithUserName("Bobby", "bob"));
    // A text equal to the proposed one is sent as empty. Leaving out just the full stop makes it
    // the user's own text, which is sent as typed.
    EXPECT_EQ(CString(), ApprovalTextToSend("Please allow me.", "Please allow me."));
    EXPECT_EQ(CString("Please allow me"), ApprovalTextToSend("Please allow me", "Please allow me."));

    // The index is the kind. Kinds 0 and 6 lie outside the five special ones and fall back to the
    // plain phone text.
    const unsigned ids[] = {IDS_KIND_PHONE, IDS_KIND_HOME, IDS_KIND_OFFICE, IDS_KIND_MOBILE,
                            IDS_KIND_VOIP,  IDS_KIND_FAX,  IDS_KIND_PHONE};
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(ids[kind], NumberKindTextId(kind)) << kind;
}

TEST(ModifyContactRules, TitleFittingAndTheOkRule)
{
    CContactRecord c;
    c.m_userName = "key";
    // The user name serves as title only as long as the record has no other name.
    EXPECT_EQ(CString("key"), ModifyContactTitle(c));
    c.m_lastName = "Jansen";
    c.m_company = "Acme";
    EXPECT_EQ(CString("Jansen (Acme)"), ModifyContactTitle(c));

    // 10 digits of 7 pixels need 6 + 10 widths = 112 pixels
    EXPECT_EQ(CString("0123456789"), FitTitleText("0123456789", 112, 7));
    EXPECT_EQ(CString("012345678..."), FitTitleText("0123456789", 111, 7)); // 111/7 - 6 = 9
    EXPECT_EQ(CString("0123456789"), FitTitleText("0123456789", 200, 0));   // width floor of 1
    EXPECT_EQ(CString("012345678..."), FitTitleText("0123456789", 105, 7)); // 105/7 - 6 = 9
    EXPECT_EQ(CString("01234567..."), FitTitleText("0123456789", 104, 7));  // 104/7 - 6 = 8
    // 20/7 - 6 is -4, so no character fits and only the dots remain; a negative count must not
    // reach the cutting of the text.
    EXPECT_EQ(CString("..."), FitTitleText("0123456789", 20, 7));

    CString numbers[10];
    EXPECT_FALSE(ModifyOkState(true, numbers, "Jan", "", "", "").okEnabled)
        << "a phone contact needs a number";
    EXPECT_FALSE(ModifyOkState(true, numbers, "Jan", "", "", "").nameMissing);
    EXPECT_TRUE(ModifyOkState(false, numbers, "Jan", "", "", "").okEnabled) << "a user needs none";
    // Slot 7 is used to show that the number need not be in the first slot.
    numbers[7] = "  ";
    EXPECT_FALSE(ModifyOkState(true, numbers, "Jan", "", "", "").okEnabled) << "blanks are no number";
    numbers[7] = " 12 ";
    EXPECT_TRUE(ModifyOkState(true, numbers, "Jan", "", "", "").okEnabled);
    const TModifyOkState noName = ModifyOkState(true, numbers, "", "", "", "");
    // With a valid number present, the missing name alone disables OK, and the separate flag tells
    // the dialog which of the two is lacking.
    EXPECT_FALSE(noName.okEnabled);
    EXPECT_TRUE(noName.nameMissing);
}

TEST(ProfileRules, StatusAgeLocationAndHomepage)
{
    // Several codes share a result: 2 and 7 are both offline, and 0 and 1 both mean that the
    // contact is not in the list. Icon 7 serves the unknown states too.
    struct Row
    {
        int status;
        unsigned text;
        int icon;
    } rows[] = {
        {2, IDS_STATUS_OFFLINE, 1},      {7, IDS_STATUS_OFFLINE, 1},       {3, IDS_STATUS_ONLINE, 2},
        {4, IDS_STATUS_AWAY, 4},         {5, IDS_STATUS_NOT_AVAILABLE, 5}, {6, IDS_STATUS_BUSY, 6},
        {8, IDS_STATUS_ONLINE_SIP, 2},   {100, IDS_STATUS_UNKNOWN, 7},     {101, IDS_STATUS_UNKNOWN, 7},
        {0, IDS_NOT_IN_CONTACT_LIST, 7}, {1, IDS_NOT_IN_CONTACT_LIST, 7}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.text, ProfileStatusOf(r.status).textId) << r.status;
        EXPECT_EQ(r.icon, ProfileStatusOf(r.status).icon) << r.status;
    }

    // born 1990-06-15
    EXPECT_EQ(35, AgeOn(1990, 6, 15, 2026, 6, 14));
    // The new age counts from the birthday itself: 36 on 15 June, still 35 the day before.
    EXPECT_EQ(36, AgeOn(1990, 6, 15, 2026, 6, 15));
    EXPECT_EQ(36, AgeOn(1990, 6, 15, 2026, 7, 1));
    // The month decides before the day: the 30th is later than the 15th, but May comes before
    // June, so 2026 - 1990 is lowered by one.
    EXPECT_EQ(35, AgeOn(1990, 6, 15, 2026, 5, 30));
    EXPECT_EQ(6, AgeOn(2020, 2, 29, 2026, 3, 1));
    // Someone born on 29 February is not yet a year older on 28 February: 2025 - 2020 - 1 = 4.
    EXPECT_EQ(4, AgeOn(2020, 2, 29, 2025, 2, 28));
    // A birth date in the future has no age and gives -1.
    EXPECT_EQ(-1, AgeOn(2030, 1, 1, 2026, 1, 1));

    // Case is ignored, but the whole name must match; one more character makes it an ordinary
    // contact.
    EXPECT_TRUE(IsTestCallContact("ECHO123"));
    EXPECT_FALSE(IsTestCallContact("echo1234"));

    EXPECT_EQ(CString("Delft, Zuid-Holland, Netherlands"),
              ProfileLocation("Delft", "Zuid-Holland", "Netherlands"));
    // Empty parts leave no comma behind.
    EXPECT_EQ(CString("Netherlands"), ProfileLocation("", "", "Netherlands"));
    EXPECT_EQ(CString("Delft"), ProfileLocation("Delft", "", ""));

    for (const char* ok : {"http://example.com/me", "https://example.com", "HTTPS://Example.com/x"})
        EXPECT_TRUE(IsOpenableHomepage(ok)) << ok;
    // Only http and https addresses may be opened. A path or a file address could start a program,
    // and an address without a scheme is refused too, not completed.
    for (const char* refused : {"file:///c:/windows/system32/calc.exe", "\\\\server\\share\\x.exe",
                                "c:\\evil.exe", "mailto:a@b.c", "javascript:alert(1)", "www.example.com", ""})
        EXPECT_FALSE(IsOpenableHomepage(refused)) << refused;
}

TEST(SendContactsRules, ItemTextsAndRecipients)
{
    CContactRecord c;
    c.m_userName = "bob";
    EXPECT_EQ(CString("bob"), SendContactItemText(c));
    c.m_displayName = "Bobby";
    EXPECT_EQ(CString("Bobby (bob)"), SendContactItemText(c));
    // Without a display name, the first and last names take its place.
    c.m_displayName.Empty();
    c.m_firstName = "Bob";
    c.m_lastName = "Builder";
    EXPECT_EQ(CString("Bob Builder (bob)"), SendContactItemText(c));
    CContactRecord phone;
    phone.m_userName = "Jan Jansen";
    phone.m_firstName = "Jan";
    phone.m_lastName = "Jansen";
    // The user name equals the joined names here, so it is not repeated in brackets. Neither
    // record sets a contact type, so the comparison of names makes the difference.
    EXPECT_EQ(CString("Jan Jansen"), SendContactItemText(phone));

    // Splitting at the semicolons gives four pieces, of which the last two are empty and dropped;
    // blanks around a name are trimmed.
    const std::vector<CString> names = ParseRecipients("alice;  bob ;;");
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(CString("alice"), names[0]);
    EXPECT_EQ(CString("bob"), names[1]);
    EXPECT_TRUE(ParseRecipients(" ; ;").empty());
    EXPECT_EQ(1u, ParseRecipients("carol").size());
}
