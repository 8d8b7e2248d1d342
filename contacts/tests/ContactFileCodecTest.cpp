/*
 * Checks one codec that turns contact records into vCards, XML contact lists and messenger lists,
 * and reads them back a line at a time. Helpers split and unfold text and build sample records.
 * The tests compare written text byte for byte, feed lines to the readers, and check both the
 * returned line codes and the filled fields. What a reader must remember between lines lies in the
 * record and group passed in, so a record is Reset before its first line and both are kept until
 * the card or contact ends. Later tests take cards of other programs from fixture files, through
 * splitting, unfolding and the choice between two readers. One test, left out on Windows, compares
 * those results with a Python reader.
 */
#include "contacts/ContactFileCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by all tests and const, so no test can leave state in it for the next one through its
// public calls. Progress between lines is kept in the record and group arguments.
const CContactFileCodec codec;

// The lines of a written text; with unfold, folded lines joined again.
std::vector<CString> Lines(const CString& text, bool unfold = true)
{
    // Text after the last "\r\n" still counts as a line, but a closing "\r\n" adds no empty one:
    // "A\r\nB\r\n" has length 6, and after B start is 6, which ends the loop with two lines.
    std::vector<CString> lines;
    int start = 0;
    while (start < text.GetLength()) {
        int end = text.Find("\r\n", start);
        if (end < 0)
            end = text.GetLength();
        const CString line = text.Mid(start, end - start);
        // Only the one leading blank or tab is dropped when joining, so "AB\r\n C" gives "ABC" and
        // further blanks belong to the value. The empty() test keeps an indented first line from
        // reaching back() of an empty vector.
        if (unfold && !lines.empty() && (line.Left(1) == " " || line.Left(1) == "\t"))
            lines.back() += line.Mid(1);
        else
            lines.push_back(line);
        // Steps over the two characters of "\r\n". After a last line without an ending, start
        // lands beyond the length, which ends the loop as well.
        start = end + 2;
    }
    return lines;
}

// Feeds the unfolded lines one by one into the same record, because the reader sees a single line
// per call and builds the contact up over the calls. The line codes are dropped, so text without
// BEGIN and END lines can be read too; two cards in one text would run together into one record.
CContactRecord ReadCard(const CString& text, CContactGroup* group = nullptr)
{
    CContactRecord contact;
    // Must come before the first line: the reader lets several fields keep a value they already
    // have, so leftovers would win over the card's own values.
    contact.Reset();
    CContactGroup scratch;
    for (const CString& line : Lines(text))
        codec.ReadVCardLine(line, &contact, group != nullptr ? group : &scratch);
    return contact;
}

// A contact with every field the vCard carries set, and names that need escapes.
CContactRecord FullContact(int type)
{
    CContactRecord c;
    c.Reset();
    c.m_contactType = type;
    c.m_userName = "anna <k> & \"co\"";
    // The comma and semicolon are separators in a vCard and the backslash is its escape sign. The
    // one at the very end would swallow whatever follows it if it were written unescaped.
    c.m_firstName = "Anna, Maria; \\A\\";
    // A raw line break in a value would start a new line in the card, so it must be written as an
    // escape and come back as "\r\n".
    c.m_middleName = "line\r\nbreak";
    // Contains the closing line's text inside a value; a reader that searched for it anywhere in
    // the line would end the card too early.
    c.m_lastName = "O'Keller END:VCARD";
    c.m_sex = 2;
    // Two letters packed into one number, the first in the high byte: 'd' is 0x64 and 'e' is 0x65,
    // giving 0x6465.
    c.m_language = 'd' << 8 | 'e';
    c.m_country = 276;
    c.m_province = "Bavaria";
    c.m_city = "Munich";
    c.m_street = "Hauptstr. 1; Hinterhaus";
    c.m_birthDate = TDate(1980, 2, 15);
    c.m_email = "anna@example.org";
    c.m_homePage = "http://example.org/a?b=1&c=2";
    // The value looks like a property of its own in the middle, and with 21 + 90 = 111 characters
    // it can't fit on one line of 75, so the writer has to fold it.
    c.m_company = "Keller COMPANY: GmbH " + CString('x', 90);
    c.m_voipInNumber = "4989555";
    // A different kind in each slot, so that a swap of slots or kinds on the way out or back shows
    // up.
    const int kinds[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) {
        c.m_numberKinds[i] = kinds[i];
        c.m_numbers[i].Format("+49 89 100%d", i);
    }
    // Fills two of the three forward slots; the third stays as Reset left it, which lets the round
    // trip also check an unused slot.
    c.m_forwardNumbers[0] = "4930111";
    c.m_forwardActive[0] = true;
    c.m_forwardNumbers[1] = "4930222";
    c.m_forwardActive[1] = true;
    return c;
}

} // namespace

TEST(ContactFileCodec, VCardOfAPhoneContact)
{
    CContactRecord c;
    c.Reset();
    c.m_contactType = 2;
    c.m_userName = "Plumber";
    c.m_numberKinds[0] = 1;
    c.m_numbers[0] = "030 123";
    c.m_numberKinds[1] = 3;
    c.m_numbers[1] = "0170 456";
    // Kind 0 has no TEL line: this number is missing from the expected text below, although its
    // slot is filled.
    c.m_numberKinds[2] = 0;
    c.m_numbers[2] = "no kind";
    CString card;
    codec.WriteVCard(&card, c);
    // The first number goes out twice, as the PSTN number and again as TEL;HOME with its kind. The
    // display name was never set, and the user name is written in its place.
    EXPECT_EQ(card, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Plumber\r\nX-VOIP-USERNAME:Plumber\r\n"
                    "X-VOIP-PSTNNUMBER:030 123\r\nX-VOIP-DISPLAYNAME:Plumber\r\nX-VOIP-SEX:Unknown\r\n"
                    "BDAY:19000101\r\nTEL;HOME:030 123\r\nTEL;CELL:0170 456\r\nEND:VCARD\r\n\r\n");

    // The PSTN line fills slot 0 first. The TEL;HOME line then repeats the same number and takes
    // no second slot, so the mobile number lands in slot 1 and not in slot 2.
    CContactRecord back = ReadCard(card);
    EXPECT_EQ(back.m_contactType, 2);
    EXPECT_EQ(back.m_userName, "Plumber");
    EXPECT_EQ(back.m_displayName, "Plumber");
    EXPECT_EQ(back.m_numbers[0], "030 123");
    EXPECT_EQ(back.m_numberKinds[0], 1); // the PSTN number's slot takes the TEL line's kind
    EXPECT_EQ(back.m_numbers[1], "0170 456");
    EXPECT_EQ(back.m_numberKinds[1], 3);
    EXPECT_TRUE(back.m_birthDate == TDate(1900, 1, 1));

    // Without a user name: neither sex nor birthday.
    CContactRecord anonymous;
    anonymous.Reset();
    anonymous.m_displayName = "Shown";
    // Writes into the same string as before. The comparison with the whole text shows that the
    // writer replaces the old content and doesn't append to it.
    codec.WriteVCard(&card, anonymous);
    EXPECT_EQ(card,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Shown\r\nX-VOIP-DISPLAYNAME:Shown\r\nEND:VCARD\r\n\r\n");
}

TEST(ContactFileCodec, VCardRoundTripOfAFullContact)
{
    // Both contact types go through the same steps, since the type itself has to be recovered from
    // the lines and the display name is treated differently for the two.
    for (int type : {1, 2}) {
        const CContactRecord sent = FullContact(type);
        CString card;
        codec.WriteVCard(&card, sent);
        // Works on unfolded lines. If the middle name's break went out raw, a line "break" without
        // a colon would appear here.
        for (const CString& line : Lines(card)) {
            // No value opens a line of its own, and folded lines stay short.
            EXPECT_TRUE(line.Find(':') > 0 || line.IsEmpty()) << line.GetString();
        }
        // Walks the card as written, folds included, and so can't use the unfolding helper. The 75
        // characters are counted without the line ending.
        int start = 0;
        while (start < card.GetLength()) {
            const int end = card.Find("\r\n", start);
            // Has to be fatal: with no "\r\n" left, end would be -1 and start would go back to 1,
            // and the loop would never finish.
            ASSERT_GE(end, 0);
            EXPECT_LE(end - start, 75);
            start = end + 2;
        }

        CContactRecord got = ReadCard(card);
        EXPECT_EQ(got.m_contactType, type);
        // Pointers to members let one loop compare all these text fields; a new text field of the
        // vCard has to be added here as well as in FullContact. The failing field is recognised by
        // the sent value printed with it.
        for (auto field :
             {&CContactRecord::m_userName, &CContactRecord::m_firstName, &CContactRecord::m_middleName,
              &CContactRecord::m_lastName, &CContactRecord::m_province, &CContactRecord::m_city,
              &CContactRecord::m_street, &CContactRecord::m_email, &CContactRecord::m_homePage,
              &CContactRecord::m_company, &CContactRecord::m_voipInNumber})
            EXPECT_EQ(got.*field, sent.*field) << (sent.*field).GetString();
        EXPECT_EQ(got.m_sex, sent.m_sex);
        EXPECT_EQ(got.m_language, sent.m_language);
        EXPECT_EQ(got.m_country, sent.m_country);
        EXPECT_TRUE(got.m_birthDate == sent.m_birthDate);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got.m_numbers[i], sent.m_numbers[i]) << i;
            EXPECT_EQ(got.m_numberKinds[i], sent.m_numberKinds[i]) << i;
        }
        // Slot 2 was never filled, so this also checks that the two forward lines don't spill into
        // it.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got.m_forwardNumbers[i], sent.m_forwardNumbers[i]) << i;
            EXPECT_EQ(got.m_forwardActive[i], sent.m_forwardActive[i]) << i;
        }
        // A phone contact's display name falls back to its user name.
        EXPECT_EQ(got.m_displayName, type == 1 ? CString() : sent.m_userName);
    }
}

// Runs a table of short line sequences, each against a fresh record and group, and lets the case's
// own function look at the outcome. The order of the lines matters in many cases, because they
// settle which of two competing lines wins.
TEST(ContactFileCodec, VCardReaderCases)
{
    struct Case
    {
        const char* title;
        std::vector<const char*> lines;
        // A plain function pointer, so the lambdas below can't capture anything and see only the
        // contact and the group handed to them.
        void (*check)(const CContactRecord&, const CContactGroup&);
    } cases[] = {
        {"N after X-VOIP-USERNAME keeps the user name; second FN ignored",
         {"X-VOIP-USERNAME:real", "N:other", "FN:First", "FN:Second"},
         [](const CContactRecord& c, const CContactGroup&) {
             // N fills the user name only while it is empty, so the earlier X-VOIP-USERNAME stays.
             // FN goes into the first name here, and again the first line wins.
             EXPECT_EQ(c.m_userName, "real");
             EXPECT_EQ(c.m_contactType, 1);
             EXPECT_EQ(c.m_firstName, "First");
         }},
        {"the number line forms",
         {"TEL;HOME;VOICE:1", "TEL;TYPE=home,voice:2", "TEL;WORK;VOICE:3", "TEL;TYPE=cell:4", "TEL;FAX:5",
          "X-VOIP-TEL;VOIP:6"},
         [](const CContactRecord& c, const CContactGroup&) {
             // Old bare parameters and the TYPE= form lead to the same kinds: home 1, work 2, cell
             // 3, fax 5. The sixth line finds the five slots taken and leaves them as they are.
             const char* numbers[] = {"1", "2", "3", "4", "5"};
             const int kinds[] = {1, 1, 2, 3, 5};
             for (int i = 0; i < 5; ++i) {
                 EXPECT_EQ(c.m_numbers[i], numbers[i]);
                 EXPECT_EQ(c.m_numberKinds[i], kinds[i]);
             }
         }},
        {"a PSTN number repeated as mobile keeps its slot",
         {"X-VOIP-PSTNNUMBER:0301", "TEL;HOME:0302", "TEL;CELL:0301"},
         [](const CContactRecord& c, const CContactGroup&) {
             // A PSTN number makes this a phone contact and, as no name is given, also serves as
             // its user name.
             EXPECT_EQ(c.m_contactType, 2);
             EXPECT_EQ(c.m_userName, "0301");
             EXPECT_EQ(c.m_numbers[0], "0301");
             // The TEL;CELL line repeats the number in slot 0, so it only sets that slot's kind to
             // 3. A new entry would have shown up in slot 2, which must be empty.
             EXPECT_EQ(c.m_numberKinds[0], 3);
             EXPECT_EQ(c.m_numbers[1], "0302");
             EXPECT_TRUE(c.m_numbers[2].IsEmpty());
         }},
        {"ADR fills street, city and country",
         {"ADR:;;Hauptstr. 1; Munich ;;; Germany"},
         [](const CContactRecord& c, const CContactGroup&) {
             // The semicolons separate positions: two empty ones, the street, the city, then an
             // empty province and postal code, and the country last. Blanks around the parts are
             // cut, and "Germany" becomes the country number 276.
             EXPECT_EQ(c.m_street, "Hauptstr. 1");
             EXPECT_EQ(c.m_city, "Munich");
             EXPECT_TRUE(c.m_province.IsEmpty());
             EXPECT_EQ(c.m_country, 276);
         }},
        {"ADR keeps the fields already set, fills the street",
         {"X-VOIP-CITY:Berlin", "X-VOIP-COUNTRY:France", "ADR:;;Street;Munich;Bavaria;;Germany",
          "ADR:;;Second;X;Y;;Spain"},
         [](const CContactRecord& c, const CContactGroup&) {
             // Each address part is decided on its own: city and country were set before and stay,
             // while street and province are still empty and get filled. The second ADR then finds
             // nothing left to fill.
             EXPECT_EQ(c.m_city, "Berlin");
             EXPECT_EQ(c.m_street, "Street");
             EXPECT_EQ(c.m_province, "Bavaria");
             EXPECT_EQ(c.m_country, 250);
         }},
        {"ADR;TYPE=home gives the whole value as street",
         {"ADR;TYPE=home:a;b;c"},
         [](const CContactRecord& c, const CContactGroup&) { EXPECT_EQ(c.m_street, "a;b;c"); }},
        {"company and birthday",
         {"COMPANY:ACME", "BDAY:19800215", "BDAY:19990101"},
         [](const CContactRecord& c, const CContactGroup&) {
             EXPECT_EQ(c.m_company, "ACME");
             EXPECT_TRUE(c.m_birthDate == TDate(1980, 2, 15));
         }},
        {"a short birthday",
         {"BDAY:12"},
         [](const CContactRecord& c, const CContactGroup&) {
             // Missing digits count as zero and aren't refused: "12" is taken as the year, with
             // month 0 and day 0.
             EXPECT_TRUE(c.m_birthDate == TDate(12, 0, 0));
         }},
        {"UTF-8 accents and the charset parameter",
         {"FN;CHARSET=UTF-8;ENCODING=8BIT:Ren\xC3\xA9 \xC6\x92", "LN:\xC3\x86\x92"},
         [](const CContactRecord& c, const CContactGroup&) {
             // The charset parameters don't hinder the property's recognition. C3 A9 becomes E9,
             // and C6 92 becomes 83, the Windows-1252 byte of that character.
             EXPECT_EQ(c.m_firstName, "Ren\xE9 \x83");
             // First C3 86 turns into C6, which together with the following 92 forms a new pair C6
             // 92, and a later repair turns that into 83. Changing the order of the repairs would
             // change this result.
             EXPECT_EQ(c.m_lastName, "\x83"); // repairs run in their order
         }},
        {"Skype properties",
         {"X-SKYPE-USERNAME:sky", "X-SKYPE-PSTNNUMBER:+4930", "X-SKYPE-DISPLAYNAME:Sky", "X-SKYPE-SEX:2",
          "X-SKYPE-LANGUAGE:German", "X-SKYPE-COUNTRY:at", "X-SKYPE-PROVINCE:Tyrol",
          "X-SKYPE-CITY:Innsbruck"},
         [](const CContactRecord& c, const CContactGroup&) {
             // Unlike the N line, which gives way to a name already there, the Skype number
             // replaces "sky" and makes the contact a phone contact.
             EXPECT_EQ(c.m_userName, "+4930"); // the Skype number overwrites
             EXPECT_EQ(c.m_contactType, 2);
             EXPECT_EQ(c.m_displayName, "Sky");
             EXPECT_EQ(c.m_sex, 2);
             // The language name "German" is stored as the packed letters 'd' and 'e'. The country
             // in the same case is given by its two-letter code instead and still yields a number.
             EXPECT_EQ(c.m_language, 0x6465);
             EXPECT_EQ(c.m_country, 40);
             EXPECT_EQ(c.m_province, "Tyrol");
             EXPECT_EQ(c.m_city, "Innsbruck");
         }},
        {"e-mail forms, first wins",
         {"EMAIL;TYPE=internet,pref:a@x.org", "EMAIL:b@x.org"},
         [](const CContactRecord& c, const CContactGroup&) { EXPECT_EQ(c.m_email, "a@x.org"); }},
        {"forward numbers: three slots",
         {"X-VOIP-FOWARD;STATUS=1:1", "X-VOIP-FOWARD;STATUS=0:2", "X-VOIP-FOWARD:3", "X-VOIP-FOWARD:4"},
         [](const CContactRecord& c, const CContactGroup&) {
             // STATUS=1 marks a forward as active and STATUS=0 as inactive. The fourth number
             // finds no slot, and the third keeps its "3". The property's spelling in these lines
             // is the one the reader matches, so it has to stay.
             EXPECT_EQ(c.m_forwardNumbers[0], "1");
             EXPECT_TRUE(c.m_forwardActive[0]);
             EXPECT_FALSE(c.m_forwardActive[1]);
             EXPECT_EQ(c.m_forwardNumbers[2], "3");
         }},
        {"group lines",
         {"X-GROUPCOUNT:4", "X-VOIP-GROUP:12,7", "X-VOIP-GROUPNR:3", "X-VOIP-GROUPNAME:Family"},
         [](const CContactRecord&, const CContactGroup& g) {
             // Three different lines feed one group: the number after GROUPNR, the part before the
             // comma of "12,7" as the other number, and the name. The count line changes none of
             // them.
             EXPECT_EQ(g.m_groupNumber, 3u);
             EXPECT_EQ(g.m_otherNumber, 12u);
             EXPECT_EQ(g.m_name, "Family");
         }},
        {"gender texts are exact",
         {"X-VOIP-SEX:male", "X-VOIP-SEX:Female"},
         [](const CContactRecord& c, const CContactGroup&) { EXPECT_EQ(c.m_sex, 2); }},
        {"unknown and ignored lines",
         {"NOTE:x", "TZ:+01:00", "X-VOIP-MOOD:happy", "PHOTO:abc", "garbage", ""},
         [](const CContactRecord& c, const CContactGroup&) {
             // Comparing with a freshly Reset record proves more than single fields would: none of
             // these lines, including the empty one, may leave a trace in what Equals compares.
             CContactRecord empty;
             empty.Reset();
             EXPECT_TRUE(c.Equals(empty));
         }},
        {"an old file's backslashes",
         {"URL:file:\\\\server\\share", "COMPANY:A\\B"},
         [](const CContactRecord& c, const CContactGroup&) {
             // A doubled backslash becomes one, but a single backslash before a letter that forms
             // no escape is kept. So "\\server\share" loses one sign at its start, and "A\B" stays
             // whole.
             EXPECT_EQ(c.m_homePage, "file:\\server\\share");
             EXPECT_EQ(c.m_company, "A\\B");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CContactRecord contact;
        contact.Reset();
        CContactGroup group;
        // 0 is the code for a line inside a card, whether it was used or ignored, so a caller
        // can't tell from it that a line was unknown.
        for (const char* line : c.lines)
            EXPECT_EQ(codec.ReadVCardLine(line, &contact, &group), 0) << line;
        c.check(contact, group);
    }

    CContactRecord contact;
    CContactGroup group;
    // Only the frame lines have codes of their own: 1 opens a card and 2 closes it. Blanks before
    // END:VCARD don't hide it.
    EXPECT_EQ(codec.ReadVCardLine("BEGIN:VCARD", &contact, &group), 1);
    EXPECT_EQ(codec.ReadVCardLine("  END:VCARD", &contact, &group), 2);
}

// Six numbers for five slots: the last one, "5", is dropped and must neither replace "4" in the
// last slot nor disturb the kinds.
TEST(ContactFileCodec, VCardNumbersBeyondTheFiveSlots)
{
    CContactRecord contact;
    contact.Reset();
    CContactGroup group;
    for (int i = 0; i < 6; ++i) {
        CString line;
        line.Format("TEL;WORK:%d", i);
        codec.ReadVCardLine(line, &contact, &group);
    }
    EXPECT_EQ(contact.m_numbers[4], "4");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(contact.m_numberKinds[i], 2);
}

// Writes a phone contact as XML, reads the same lines back, then covers the writer's special
// cases: a gap in the numbers, kind 0, no first number and no name.
TEST(ContactFileCodec, XmlList)
{
    CContactRecord phone;
    phone.Reset();
    phone.m_contactType = 2;
    phone.m_userName = "Tom & <Jerry> \"q\" 'a'\r\nline";
    const int kinds[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i) {
        phone.m_numberKinds[i] = kinds[i];
        phone.m_numbers[i].Format("0%d<&>", i);
    }
    CString text;
    codec.WriteXmlContact(&text, phone);
    // Left folded on purpose: XML lines are indented with blanks, and unfolding would join them
    // all into one. Seven lines are the opening, five phones and the closing.
    std::vector<CString> lines = Lines(text, false);
    ASSERT_EQ(lines.size(), 7u);
    // The line break in the name goes out as &#13;&#10;, which keeps the contact's opening on a
    // single line for a reader that works line by line.
    EXPECT_EQ(lines[0],
              "      <contact type=\"2\">Tom &amp; &lt;Jerry&gt; &quot;q&quot; &apos;a&apos;&#13;&#10;line");
    // The fourth slot has kind 4 but is written as element type 5. Kinds 4 and 5 change places in
    // the XML, and the reader swaps them back.
    EXPECT_EQ(lines[4], "        <phone type=\"5\">03&lt;&amp;&gt;</phone>");
    EXPECT_EQ(lines[6], "      </contact>");

    CContactRecord got;
    got.Reset();
    CContactGroup state;
    // Stops before the closing line, which has a code of its own: 3 says that a phone contact is
    // complete, while the lines before it give 1.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(codec.ReadXmlContactLine(lines[i], &got, &state), 1);
    EXPECT_EQ(codec.ReadXmlContactLine(lines.back(), &got, &state), 3);
    EXPECT_EQ(got.m_contactType, 2);
    EXPECT_EQ(got.m_userName, phone.m_userName);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got.m_numbers[i], phone.m_numbers[i]);
        EXPECT_EQ(got.m_numberKinds[i], phone.m_numberKinds[i]);
    }

    // Numbers up to the first empty slot; kind 0 is element type 6.
    phone.m_numbers[2].Empty();
    phone.m_numberKinds[0] = 0;
    codec.WriteXmlContact(&text, phone);
    // Slots 3 and 4 still hold numbers, but the writer stops at the empty slot 2: an opening, two
    // phones and a closing make four lines.
    EXPECT_EQ(Lines(text, false).size(), 4u);
    EXPECT_NE(text.Find("<phone type=\"6\">00"), -1);

    // A user, and a phone contact without a first number, are written as users.
    CContactRecord user;
    user.Reset();
    user.m_contactType = 1;
    user.m_userName = "bob";
    codec.WriteXmlContact(&text, user);
    EXPECT_EQ(text, "      <contact type=\"1\">bob\r\n      </contact>\r\n");
    phone.m_numbers[0].Empty();
    codec.WriteXmlContact(&text, phone);
    // The 24 characters are six blanks and the whole opening tag of 18, so the comparison covers
    // the type and leaves the name out.
    EXPECT_EQ(text.Left(24), "      <contact type=\"1\">");
    // Without a user name nothing is written at all, and the text of the call before is cleared.
    user.m_userName.Empty();
    codec.WriteXmlContact(&text, user);
    EXPECT_TRUE(text.IsEmpty());
}

// Checks the code of each line in sequence. One state serves all lines of a case, because the
// meaning of a closing line depends on what was opened: 0 when nothing was, 2 after a user, 3
// after a phone contact. An empty name or number and a phone type above 6 also give 0.
TEST(ContactFileCodec, XmlReaderCases)
{
    struct Line
    {
        const char* text;
        int result;
    };
    struct Case
    {
        const char* title;
        std::vector<Line> lines;
    } cases[] = {
        {"frame lines",
         {{"<?xml version=\"1.0\"?>", 1},
          {"<voip>", 1},
          {"  <service name=\"Voip Service\">", 1},
          {"    <contactlist>", 1},
          {"    </contactlist>", 1},
          {"  </service>", 1},
          {"</voip>", 1}}},
        {"a close before any contact is unknown", {{"      </contact>", 0}}},
        {"a user", {{"      <contact type=\"1\">bob", 1}, {"      </contact>", 2}}},
        {"empty names and numbers",
         {{"      <contact type=\"1\">", 0},
          {"      <contact type=\"2\">x", 1},
          {"        <phone type=\"1\"></phone>", 0},
          {"        <phone type=\"7\">1</phone>", 0}}},
        {"a group line", {{"      <group id=\"1\">Friends</group>", 0}}},
        {"old files: a bare ampersand", {{"      <contact type=\"1\">AT&T", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CContactRecord contact;
        contact.Reset();
        CContactGroup state;
        for (const Line& line : c.lines)
            EXPECT_EQ(codec.ReadXmlContactLine(line.text, &contact, &state), line.result) << line.text;
    }

    CContactRecord contact;
    contact.Reset();
    CContactGroup state;
    // Named, decimal and hexadecimal references are resolved: &#65; is A and &#x42; is B. The bare
    // ampersand, &#999; and the unknown name are kept letter for letter.
    codec.ReadXmlContactLine("      <contact type=\"1\">AT&T &amp; &#65;&#x42; &#999; &bogus;", &contact,
                             &state);
    EXPECT_EQ(contact.m_userName, "AT&T & AB &#999; &bogus;");
}

// A crafted line of several megabytes of "&" (or of "&#" without a closing
// ";") costs time in its length: the reader does not look at the rest of the
// line again for every "&" (which took hours).
TEST(ContactFileCodec, LongLinesOfAmpersandsReadInLinearTime)
{
    // 2 << 20 is 2,097,152 characters. There is no time limit in the test: a reader that searched
    // the rest of the line for each "&" would need some 10^12 steps, and the run would simply not
    // end.
    constexpr size_t kLength = 2 << 20;
    for (const char* unit : {"&", "&#", "&a"}) {
        SCOPED_TRACE(unit);
        std::string name;
        while (name.size() < kLength)
            name += unit;
        CContactRecord contact;
        contact.Reset();
        CContactGroup state;
        // The string_view carries the length along with the bytes. The line has no closing tag, as
        // the XML list puts that on a line of its own.
        const CString line = CString("      <contact type=\"1\">") + CString(std::string_view(name));
        EXPECT_EQ(codec.ReadXmlContactLine(line, &contact, &state), 1);
        // None of the units forms a complete reference, so the text must come back with its length
        // unchanged.
        EXPECT_EQ(contact.m_userName.GetLength(), int(name.size()));
        CContactRecord email;
        email.Reset();
        // The messenger reader gets the same text with its closing tag on the line, since that
        // format keeps a whole contact on one line.
        EXPECT_EQ(codec.ReadMessengerLine(CString("      <contact type=\"1\">") +
                                              CString(std::string_view(name)) + "</contact>",
                                          &email, &state),
                  1);
    }
}

// Twice as many phone lines as slots: the surplus lines are still accepted with 1, the contact
// still closes with 3, and the first five numbers stay.
TEST(ContactFileCodec, XmlContactWithTenPhoneLines)
{
    CContactRecord contact;
    contact.Reset();
    CContactGroup state;
    EXPECT_EQ(codec.ReadXmlContactLine("      <contact type=\"2\">Big", &contact, &state), 1);
    for (int i = 0; i < 10; ++i) {
        CString line;
        // i % 6 + 1 runs through the types 1 to 6 and then 1 to 4 again, so the surplus lines
        // carry valid types and are dropped for lack of a slot alone.
        line.Format("        <phone type=\"%d\">%d</phone>", i % 6 + 1, i);
        EXPECT_EQ(codec.ReadXmlContactLine(line, &contact, &state), 1);
    }
    EXPECT_EQ(codec.ReadXmlContactLine("      </contact>", &contact, &state), 3);
    // While phone lines are read, the group's number field serves as the count of filled slots. It
    // stops at 5, which is what keeps the later lines out of the arrays.
    EXPECT_EQ(state.m_groupNumber, 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(contact.m_numbers[i], CString(std::to_string(i)));
    }
    EXPECT_EQ(contact.m_numberKinds[3], 5); // element type 4 is a fax
    EXPECT_EQ(contact.m_numberKinds[4], 4); // element type 5 is VoIP
}

// The messenger list has a contact per line, written as an e-mail address with type 1 or as a
// "tel:" number with type 4, and its reader uses codes that differ from those of the XML list.
TEST(ContactFileCodec, MessengerList)
{
    CContactRecord c;
    c.Reset();
    c.m_email = "a&b@x.org";
    CString line;
    codec.WriteMessengerContact(&line, c);
    EXPECT_EQ(line, "      <contact type=\"1\">a&amp;b@x.org</contact>\r\n");
    // The e-mail address is still set, but for a phone contact the first number is what gets
    // written.
    c.m_contactType = 2;
    c.m_numbers[0] = "+49 30";
    codec.WriteMessengerContact(&line, c);
    EXPECT_EQ(line, "      <contact type=\"4\">tel:+49 30</contact>\r\n");
    c.m_numbers[0].Empty();
    c.m_email.Empty();
    codec.WriteMessengerContact(&line, c);
    EXPECT_TRUE(line.IsEmpty());

    struct Case
    {
        const char* line;
        // 1 stands for an e-mail contact, 2 for a phone contact, 3 for a contact type that is
        // passed over, 4 for a frame line of this format and 0 for a line that is empty of content
        // or not known here, such as the other list's <voip>.
        int result;
        const char* email;
        const char* userName;
    } cases[] = {
        {"      <contact type=\"1\">a&amp;b@x.org</contact>", 1, "a&b@x.org", ""},
        {"      <contact type=\"1\"></contact>", 0, "", ""},
        {"      <contact type=\"4\">tel:+49 30</contact>", 2, "", "+49 30"},
        {"      <contact type=\"4\">tel:</contact>", 0, "", ""},
        {"      <contact type=\"2\">x</contact>", 3, "", ""},
        {"      <contact type=\"3\">x</contact>", 3, "", ""},
        {"<messenger>", 4, "", ""},
        {"  <service name=\".NET Messenger Service\">", 4, "", ""},
        {"<voip>", 0, "", ""},
    };
    for (const Case& k : cases) {
        CContactRecord got;
        got.Reset();
        CContactGroup group;
        EXPECT_EQ(codec.ReadMessengerLine(k.line, &got, &group), k.result) << k.line;
        EXPECT_EQ(got.m_email, k.email) << k.line;
        EXPECT_EQ(got.m_userName, k.userName) << k.line;
        // The number goes into the user name and the first slot alike, without the "tel:" prefix.
        // The format doesn't say what kind of phone it is, so the kind is 0.
        if (k.result == 2) {
            EXPECT_EQ(got.m_contactType, 2);
            EXPECT_EQ(got.m_numbers[0], k.userName);
            EXPECT_EQ(got.m_numberKinds[0], 0);
        }
    }
}

TEST(ContactFileCodec, Genders)
{
    EXPECT_EQ(GenderToText(1), "Male");
    EXPECT_EQ(GenderToText(2), "Female");
    EXPECT_EQ(GenderToText(0), "Unknown");
    // A number outside the known ones gives "Unknown" as well, so a damaged record still yields a
    // valid text.
    EXPECT_EQ(GenderToText(7), "Unknown");
    EXPECT_EQ(CContactFileCodec::GenderFromText("Male"), 1);
    EXPECT_EQ(CContactFileCodec::GenderFromText("Female"), 2);
    EXPECT_EQ(CContactFileCodec::GenderFromText("Unknown"), 0);
    // The comparison minds upper and lower case; another spelling counts as unknown, not as an
    // error.
    EXPECT_EQ(CContactFileCodec::GenderFromText("FEMALE"), 0);
}

TEST(ContactFileCodec, Utf8Repairs)
{
    // The first four pairs are in the repair list and shrink to one byte each; the last pair
    // isn't, and must pass through unharmed.
    CString line = "\xC3\xA9\xC3\xBC\xC2\xA3\xC3\x87 plain \xC3\xA3";
    CContactFileCodec::ReplaceUtf8Sequences(&line);
    EXPECT_EQ(line, "\xE9\xFC\xA3\xC7 plain \xC3\xA3"); // a tilde is not among them

    // The line reader takes a UTF-8 line whole (an export of another program
    // in the program's dialect); a line in the code page stays as it is.
    const CContactRecord utf8 = ReadCard("X-SKYPE-USERNAME:nu\xC3\xB1"
                                         "ez\r\nX-SKYPE-CITY:S\xC3\xA3o Paulo\r\n");
    // The literals are split because a hexadecimal escape takes in all hex digits that follow:
    // without the break, the "e" would become part of the escape.
    EXPECT_EQ(utf8.m_userName, "nu\xF1"
                               "ez");
    // This pair is left alone by ReplaceUtf8Sequences above, so its conversion here shows that the
    // line reader does more than those repairs.
    EXPECT_EQ(utf8.m_city, "S\xE3o Paulo");
    // F1 followed by "ez" is no valid UTF-8, so the line is taken as code-page text, and the lone
    // C3 at its end stays too.
    EXPECT_EQ(ReadCard("X-VOIP-USERNAME:nu\xF1"
                       "ez \xC3\r\n")
                  .m_userName,
              "nu\xF1"
              "ez \xC3");
}

// --- vCards of other programs --------------------------------------------------------

namespace {

// Opened in binary mode so that line endings and byte-order marks reach the splitter unchanged. A
// file that can't be opened gives an empty string, which the callers notice by the number of
// cards.
std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t read;
        while ((read = std::fread(block, 1, sizeof(block), file)) > 0)
            bytes.append(block, read);
        std::fclose(file);
    }
    return bytes;
}

// The cards of a file, each read as the restore reads it.
std::vector<CContactRecord> ReadFileCards(std::string_view bytes)
{
    std::vector<CContactRecord> cards;
    std::vector<CString> card;
    for (const CString& line :
         CContactFileCodec::UnfoldVCardLines(CContactFileCodec::SplitFileLines(bytes))) {
        // The whole card is collected before it is read, because the choice of the reader needs
        // all its lines. Lines after the last END:VCARD never make up a card and are dropped.
        card.push_back(line);
        if (line.Left(9).CompareNoCase("END:VCARD") != 0)
            continue;
        CContactRecord contact;
        contact.Reset();
        // This date stands for no birthday. The foreign reader leaves it alone when the card has
        // none it can use, so it has to be set beforehand.
        contact.m_birthDate = TDate(1900, 1, 1);
        if (CContactFileCodec::IsOwnVCard(card)) {
            CContactGroup group;
            for (const CString& own : card)
                codec.ReadVCardLine(own, &contact, &group);
        } else {
            // Takes the card as a whole, unlike the program's own reader: the contact's name may
            // come from FN, N or a number, whichever the card has.
            codec.ReadForeignVCard(card, &contact);
        }
        cards.push_back(contact);
        card.clear();
    }
    return cards;
}

// The macro has to be supplied by the build as a string literal with the source directory, without
// a slash at its end.
std::string FixturePath(const char* name)
{
    return std::string(BRIVORA_SOURCE_DIR) + "/contacts/tests/fixtures/vcards/" + name;
}

} // namespace

// Reads the fixture files of other programs in several vCard versions and encodings. The counts
// are asserted fatally because the records are then reached by index.
TEST(ContactFileCodec, ForeignVCards)
{
    const std::vector<CContactRecord> phone = ReadFileCards(ReadBytes(FixturePath("phone-export-21.vcf")));
    ASSERT_EQ(phone.size(), 2u);
    const CContactRecord& juergen = phone[0];
    EXPECT_EQ(juergen.m_contactType, 2);
    EXPECT_EQ(juergen.m_userName, "J\xFCrgen M\xFCller") << "quoted-printable UTF-8 in the code page";
    EXPECT_EQ(juergen.m_lastName, "M\xFCller");
    EXPECT_EQ(juergen.m_numbers[0], "+49 170 1234567");
    // The kinds are those of the program's own cards, so foreign TEL types are mapped to the same
    // numbers: here 3 for a mobile phone.
    EXPECT_EQ(juergen.m_numberKinds[0], 3);
    EXPECT_EQ(juergen.m_numbers[1], "+49 89 7654321");
    EXPECT_EQ(juergen.m_numberKinds[1], 5) << "a work fax is a fax";
    EXPECT_EQ(juergen.m_numberKinds[2], 1);
    EXPECT_EQ(juergen.m_email, "juergen@example.org");
    EXPECT_EQ(juergen.m_birthDate, TDate(1980, 2, 15));
    EXPECT_EQ(phone[1].m_middleName, "Marie");

    const std::vector<CContactRecord> book = ReadFileCards(ReadBytes(FixturePath("address-book-30.vcf")));
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].m_userName, "Dr. Ngozi Okafor");
    EXPECT_EQ(book[0].m_company, "Okafor Consulting, Ltd.");
    EXPECT_EQ(book[0].m_street, "12 Baker Street");
    EXPECT_EQ(book[0].m_city, "London");
    EXPECT_EQ(book[0].m_birthDate, TDate(1900, 2, 3)) << "the year left out";
    EXPECT_EQ(book[1].m_numbers[1], "+46 8 123 456");
    EXPECT_EQ(book[1].m_numberKinds[1], 0) << "TEL: without a type";
    EXPECT_EQ(book[1].m_birthDate, TDate(1975, 11, 30));
    // The e-mail address is still read; only the user name, which would make it a phone contact,
    // is withheld.
    EXPECT_TRUE(book[2].m_userName.IsEmpty()) << "no phone contact without a number";
    EXPECT_EQ(book[2].m_email, "nonumber@example.net");

    const std::vector<CContactRecord> server = ReadFileCards(ReadBytes(FixturePath("server-40.vcf")));
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0].m_numbers[0], "+1-555-555-0100") << "a tel: URI gives its number";
    EXPECT_EQ(server[0].m_numberKinds[0], 2);
    EXPECT_EQ(server[0].m_numberKinds[1], 3);
    EXPECT_EQ(server[0].m_numberKinds[2], 5);
    EXPECT_EQ(server[0].m_birthDate, TDate(1900, 2, 3));

    const std::vector<CContactRecord> latin = ReadFileCards(ReadBytes(FixturePath("latin1-21.vcf")));
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_EQ(latin[0].m_userName, "Jo\xE3o Gon\xE7"
                                   "alves");
}

// Small hand-made cards for single rules of the foreign reader. They pass through the same
// unfolding and choice of reader as the files do.
TEST(ContactFileCodec, ForeignVCardLineForms)
{
    struct Case
    {
        const char* title;
        std::vector<const char*> lines;
        void (*check)(const CContactRecord&);
    } cases[] = {
        {"parameters in lower case, bare and in the TYPE= form alike",
         {"FN:A", "tel;type=work:1", "TEL;Type=Home:2", "Tel;cell:3", "TEL;TYPE=\"fax\":4",
          "TEL;X-CUSTOM=1:5"},
         [](const CContactRecord& c) {
             // Slot by slot: work, home, cell, a quoted "fax", and a parameter that names no type,
             // which leaves kind 0 while the number is still taken.
             const int kinds[] = {2, 1, 3, 5, 0};
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(c.m_numberKinds[i], kinds[i]) << i;
         }},
        {"a quoted-printable value broken over lines",
         {"FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Ren=C3=A9e Very Long Na=", "me Continued", "TEL:1"},
         [](const CContactRecord& c) {
             // The "=" at the end of the line announces its continuation. The next line has no
             // leading blank, so unfolding has to go by the encoding here; "Na=" and "me" join to
             // "Name". The bytes =C3=A9 are decoded and then become E9.
             EXPECT_EQ(c.m_userName, "Ren\xE9"
                                     "e Very Long Name Continued");
         }},
        {"UTF-8 without a charset, and escapes",
         {"FN:Bj\xC3\xB6rk\\, G.", "TEL:1", "EMAIL;TYPE=INTERNET:b@example.is"},
         [](const CContactRecord& c) {
             EXPECT_EQ(c.m_userName, "Bj\xF6rk, G.");
             EXPECT_EQ(c.m_email, "b@example.is");
         }},
        {"code-page text stays as it is",
         {"FN:Jos\xE9", "TEL:1"},
         [](const CContactRecord& c) { EXPECT_EQ(c.m_userName, "Jos\xE9"); }},
        {"named by the names, then by the number",
         {"N:Doe;John;Q;;", "TEL:+1 2"},
         [](const CContactRecord& c) {
             // N lists the last name first; the user name is put together as first, middle, last.
             // The display name stays empty because it isn't derived from N.
             EXPECT_EQ(c.m_userName, "John Q Doe");
             EXPECT_EQ(c.m_displayName, "");
         }},
        {"only a number",
         {"TEL;TYPE=CELL:+1 3"},
         [](const CContactRecord& c) { EXPECT_EQ(c.m_userName, "+1 3"); }},
        {"birthdays",
         {"BDAY:1980-02-15T00:00:00Z", "BDAY:1990-01-01"},
         [](const CContactRecord& c) {
             EXPECT_EQ(c.m_birthDate, TDate(1980, 2, 15)) << "the first one counts";
         }},
        {"a birthday without a day is none",
         {"BDAY:1980-02"},
         [](const CContactRecord& c) { EXPECT_EQ(c.m_birthDate, TDate(1900, 1, 1)); }},
        {"a photo is passed over",
         {"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ", "TEL:1"},
         [](const CContactRecord& c) { EXPECT_EQ(c.m_numbers[1], ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<CString> lines{"BEGIN:VCARD", "VERSION:3.0"};
        for (const char* line : c.lines)
            lines.push_back(line);
        lines.push_back("END:VCARD");
        CContactRecord contact;
        contact.Reset();
        contact.m_birthDate = TDate(1900, 1, 1);
        const std::vector<CString> logical = CContactFileCodec::UnfoldVCardLines(lines);
        // If the card passed for one of the program's own, the rest of the case would test the
        // wrong path, so the test stops here.
        ASSERT_FALSE(CContactFileCodec::IsOwnVCard(logical));
        codec.ReadForeignVCard(logical, &contact);
        c.check(contact);
    }

    // The program's own cards go to its own reader, exactly as before.
    CString own;
    // A full contact has folded lines, and the check is made on the unfolded ones, just as for
    // cards from a file.
    codec.WriteVCard(&own, FullContact(2));
    EXPECT_TRUE(CContactFileCodec::IsOwnVCard(Lines(own)));
}

TEST(ContactFileCodec, FileTextInOtherEncodings)
{
    // The empty line in the middle is part of the result: the splitter must keep it and yet add
    // none for an ending at the very end.
    const std::vector<CString> expected{"BEGIN:VCARD", "FN:Jos\xE9", "", "END:VCARD"};
    // CR alone ends a line as well.
    EXPECT_EQ(CContactFileCodec::SplitFileLines("BEGIN:VCARD\rFN:Jos\xE9\r\rEND:VCARD"), expected);
    // Mixes the endings: "\n" closes the name line and the "\r\n" after it is the empty line, so
    // "\n\r" must not be taken as one ending.
    EXPECT_EQ(CContactFileCodec::SplitFileLines("BEGIN:VCARD\r\nFN:Jos\xE9\n\r\nEND:VCARD\r\n"), expected);
    // The UTF-8 mark must not stick to BEGIN:VCARD, and C3 A9 comes out as the single byte E9, the
    // same as from a file in the code page.
    EXPECT_EQ(CContactFileCodec::SplitFileLines("\xEF\xBB\xBF"
                                                "BEGIN:VCARD\nFN:Jos\xC3\xA9\n\nEND:VCARD"),
              expected);
    // UTF-16 with its byte-order mark, in both byte orders.
    const std::string text = "BEGIN:VCARD\r\nFN:Jos\xE9\r\n\r\nEND:VCARD";
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    for (const char c : text) {
        // A zero byte beside each character is enough for UTF-16 here, since all of them, E9
        // included, have the same value in Unicode. The little-endian form puts the zero second,
        // the big-endian form first.
        little += c;
        little += '\0';
        big += '\0';
        big += c;
    }
    EXPECT_EQ(CContactFileCodec::SplitFileLines(little), expected);
    EXPECT_EQ(CContactFileCodec::SplitFileLines(big), expected);
}

#ifndef _WIN32
// What python3-vobject reads from the same files: names, e-mail, numbers and
// their types agree (the kinds by the reader's order: fax, mobile, work,
// home).
TEST(ContactFileCodec, ForeignVCardsAsVobjectReadsThem)
{
    for (const char* name :
         {"phone-export-21.vcf", "address-book-30.vcf", "server-40.vcf", "latin1-21.vcf"}) {
        SCOPED_TRACE(name);
        const std::vector<CContactRecord> ours = ReadFileCards(ReadBytes(FixturePath(name)));
        // Needs Python at this path and the reference script in the source tree. Output that
        // differs from six tab-separated fields per card fails the checks below.
        const std::string command = "/usr/bin/python3 " + std::string(BRIVORA_SOURCE_DIR) +
                                    "/contacts/tests/peers/vcard_reference.py " + FixturePath(name);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char block[4096];
        std::size_t read;
        while ((read = std::fread(block, 1, sizeof(block), pipe)) > 0)
            output.append(block, read);
        // pclose returns the command's status, and 0 means that it ran and ended without an error.
        // It may come only after the output is read to its end.
        ASSERT_EQ(pclose(pipe), 0) << output;
        std::vector<std::vector<std::string>> cards;
        std::size_t start = 0;
        // A card is a line of the output; text without a closing newline is left out.
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> fields;
            std::string line = output.substr(start, end - start);
            // Splits at tabs and keeps empty fields, so a missing e-mail address doesn't shift the
            // fields behind it.
            for (std::size_t at = 0;;) {
                const std::size_t tab = line.find('\t', at);
                fields.push_back(line.substr(at, tab - at));
                if (tab == std::string::npos)
                    break;
                at = tab + 1;
            }
            cards.push_back(fields);
        }
        ASSERT_EQ(cards.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const std::vector<std::string>& ref = cards[i];
            ASSERT_EQ(ref.size(), 6u);
            const CContactRecord& c = ours[i];
            EXPECT_EQ(std::string(c.m_displayName), ref[0]);
            EXPECT_EQ(std::string(c.m_lastName), ref[1]);
            EXPECT_EQ(std::string(c.m_firstName), ref[2]);
            EXPECT_EQ(std::string(c.m_middleName), ref[3]);
            EXPECT_EQ(std::string(c.m_email), ref[4]);
            int slot = 0;
            for (std::size_t at = 0; at < ref[5].size() && slot < CContactRecord::kNumbers;) {
                std::size_t end = ref[5].find(';', at);
                // The last field holds entries of the form number|types, separated by semicolons.
                std::string tel = ref[5].substr(at, end == std::string::npos ? std::string::npos : end - at);
                // A tel: URI's own ";ext=" belongs to it.
                while (end != std::string::npos && tel.rfind("tel:", 0) == 0 &&
                       tel.find('|') == std::string::npos) {
                    // The separator also occurs inside a tel: URI. From "tel:+1;ext=5|work" the
                    // first cut gives "tel:+1", which has no "|" yet, so the entry is extended to
                    // the next semicolon or the end.
                    const std::size_t next = ref[5].find(';', end + 1);
                    tel = ref[5].substr(at, next == std::string::npos ? std::string::npos : next - at);
                    end = next;
                }
                at = end == std::string::npos ? ref[5].size() : end + 1;
                std::string number = tel.substr(0, tel.find('|'));
                // Commas at both ends let the search below match whole type names only, also for
                // the first and the last in the list.
                const std::string types = "," + tel.substr(tel.find('|') + 1) + ",";
                // Takes off the four characters of "tel:" and whatever follows the first
                // semicolon: in "tel:+1;ext=5" that is at index 6, so 6 - 4 = 2 characters remain,
                // "+1".
                if (number.rfind("tel:", 0) == 0)
                    number = number.substr(4, number.find(';') == std::string::npos ? std::string::npos
                                                                                    : number.find(';') - 4);
                auto has = [&](const char* type) {
                    return types.find("," + std::string(type) + ",") != std::string::npos;
                };
                // The order decides when a number has several types: "work,fax" is a fax, 5, and
                // not a work number, 2.
                const int kind = has("fax") ? 5 : has("cell") ? 3 : has("work") ? 2 : has("home") ? 1 : 0;
                EXPECT_EQ(std::string(c.m_numbers[slot]), number);
                EXPECT_EQ(c.m_numberKinds[slot], kind) << number;
                ++slot;
            }
        }
    }
}
#endif
