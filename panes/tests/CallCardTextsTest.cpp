// The rules behind the call panes' texts, as tables: where a status text is
// split and where its link goes, the title of a call's card, the detail lines
// of a click-to-call session and the price text of a direct call.
#include "kernel/KernelTexts.h"
#include "panes/CallCardTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The string table's English texts the rules use.
bool EnglishTexts(unsigned id, CString& text)
{
    switch (id) {
    case 196:
        text = "This call is FREE!";
        return true;
    case 334:
        text = "You have exceeded the fair use policy";
        return true;
    case 376:
        text = "connection fee:";
        return true;
    case 383:
        text = "Minute";
        return true;
    case 609:
        text = "Your freedays have expired; normal rates will be applied.";
        return true;
    case 749:
        text = "per call";
        return true;
    // An id that is not listed returns false and leaves the text as it was.
    default:
        return false;
    }
}

std::string Repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

TEST(CallCardTextsTest, StatusLayout)
{
    const std::string fifty = Repeat('a', 50);
    // 80 bytes: a space at 53, a link from 60 to the "</a>" at 75, text after it from 79
    const std::string withLink = Repeat('a', 53) + " bbbb c" + "<a href=x>info</a>" + std::string("!z");
    // The sum is 53 letters, 7 characters of " bbbb c", 18 of the link and 2 of "!z". The link
    // fills positions 60 to 77.
    ASSERT_EQ(80u, withLink.size());
    ASSERT_EQ(60u, withLink.find("<a href="));
    ASSERT_EQ(74u, withLink.find("</a>"));
    struct TCase
    {
        const char* name;
        std::string status;
        // Only 5 turns a link into a token link. The row with 3 shows another cause leaving it
        // plain, and the row with the link at the very start shows that 5 has no effect when no
        // link is recognised.
        int cause;
        // line2 is compared with status1 and line3 with status2: the names here follow the card's
        // lines, those in the result follow the status parts.
        std::string line2, line3, link;
        bool token;
    };
    const TCase cases[] = {
        {"50 bytes stay on one line", fifty, -1, fifty, "", "", false},
        {"51 bytes break at the first space from 50", Repeat('a', 55) + " tail", -1, Repeat('a', 55), "tail",
         "", false},
        {"no space from 50 on: all of it on line 3", Repeat('a', 49) + " " + Repeat('b', 20), -1, "",
         Repeat('a', 49) + " " + Repeat('b', 20), "", false},
        {"a short text's link goes to line 6", "Busy. <a href=x>more</a>", 3, "Busy.", "",
         "<a href=x>more</a>", false},
        {"end cause 5 makes it a token link", "No credit <a href=x>buy</a> now", 5, "No credit", "",
         "<a href=x>buy</a>", true},
        {"a link at the very start is no link", "<a href=x>y</a>", 5, "<a href=x>y</a>", "", "", false},
        {"a long text: lines 2 and 3 around the link", withLink, -1, Repeat('a', 53), "bbbb !z",
         "<a href=x>info</a>", false},
        {"a link before position 50 in a long text",
         "Ended " + std::string("<a href=x>why</a> ") + Repeat('z', 40), -1, "Ended", "", "<a href=x>why</a>",
         false},
        // mended: without "</a>" the link runs to the end, and no tag is cut apart
        {"a link without its closing tag", "Failed " + std::string("<a href=x>why"), -1, "Failed", "",
         "<a href=x>why", false},
        {"the only space from 50 on is inside the tag", Repeat('a', 52) + "<a href=x>y</a>", -1, "",
         Repeat('a', 51), "<a href=x>y</a>", false},
    };
    for (const TCase& c : cases) {
        const TStatusLayout out = LayoutStatusText(c.status.c_str(), c.cause);
        EXPECT_EQ(c.line2, out.status1.GetString()) << c.name;
        EXPECT_EQ(c.line3, out.status2.GetString()) << c.name;
        EXPECT_EQ(c.link, out.link.GetString()) << c.name;
        EXPECT_EQ(c.token, out.tokenLink) << c.name;
    }
}

TEST(CallCardTextsTest, StatusLinesBreakBetweenWordsWhereTheFirstIsFull)
{
    // six pixels a character, a card 120 pixels wide: 20 characters a line
    const auto measure = [](const CString& text) { return 6 * text.GetLength(); };
    const struct
    {
        const char *name, *status1, *status2, *line2, *line3;
    } cases[] = {
        {"a short text stays on line 2", "Connected", "", "Connected", ""},
        {"two short halves join on line 2", "Call", "ended", "Call ended", ""},
        {"a long first line gives its last words to line 3", "Call ended (Sorry, no data received from the",
         "other party)", "Call ended (Sorry,", "no data received from the other party)"},
        {"a break exactly at the width", "aaaa bbbb cccc ddddd eee", "", "aaaa bbbb cccc ddddd", "eee"},
        {"no word fits: the layout's break stays", "Unreachable-party-number-given", "x",
         "Unreachable-party-number-given", "x"},
    };
    for (const auto& c : cases) {
        // Both strings are input and output of FitStatusLines, so each row works on fresh copies.
        CString line2 = c.status1, line3 = c.status2;
        FitStatusLines(line2, line3, 120, measure);
        EXPECT_STREQ(c.line2, line2) << c.name;
        EXPECT_STREQ(c.line3, line3) << c.name;
    }
}

TEST(CallCardTextsTest, TitleRulesAndClickToCallDetails)
{
    const struct
    {
        // The contact's name wins over the plain name, and the number follows in brackets. With no
        // name at all the number stands without brackets, and with nothing given the title is
        // empty.
        const char *number, *name, *contact, *title;
    } cases[] = {
        {"+4930555", "bert", "Bert Hahn", "Bert Hahn (+4930555)"},
        {"+4930555", "bert", "", "bert (+4930555)"},
        {"+4930555", "", "", "+4930555"},
        {"", "bert", "Bert Hahn", "Bert Hahn"},
        {"", "bert", "", "bert"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.title, CallCardTitle(c.number, c.name, c.contact)) << c.number << "/" << c.name;
    CString first, second;
    // The split falls right before "B-side", so the space ahead of it stays at the end of the
    // first part.
    SplitClick2CallDetail("A-side: 31205550123 B-side: 4930555", first, second);
    EXPECT_STREQ("A-side: 31205550123 ", first);
    EXPECT_STREQ("B-side: 4930555", second);
    // A match at position 0 does not split. The strings are reused on purpose: second still holds
    // "B-side: 4930555" and has to come back empty.
    SplitClick2CallDetail("B-side at the start", first, second);
    EXPECT_STREQ("B-side at the start", first);
    EXPECT_STREQ("", second);
}

CString Amount(uint64_t millionths)
{
    CString text;
    // Prints the plain number behind an E, so the expected texts show exactly which sum was
    // formatted, whatever the real amount format is. The cast makes the argument match %llu.
    text.Format("E%llu", static_cast<unsigned long long>(millionths));
    return text;
}

TEST(DirectCallChargeTextTest, FromTheAnswer)
{
    // The loader stays set until it is replaced, so the last line of the test takes it off again.
    // Only EXPECT checks stand in between, and a failing one does not skip that line.
    SetTranslatedTextLoader(&EnglishTexts);
    struct TCase
    {
        const char* name;
        bool charge;
        // The two parts of a kind are added before formatting: fees of 400000 and 100000 show as
        // E500000, rates of 20000 and 1000 as E21000. Without a charge element the amounts are
        // ignored and the text is empty, not free.
        uint64_t fee0, fee1, rate0, rate1;
        // 0 adds nothing, 1 adds the expired free days text and 2 the fair use text, in brackets
        // after the price.
        int notice;
        const char* text;
    };
    const TCase cases[] = {
        {"no charge element", false, 5, 0, 5, 0, 0, ""},
        {"all four amounts 0", true, 0, 0, 0, 0, 0, "This call is FREE!"},
        {"a rate alone", true, 0, 0, 21000, 0, 0, "E21000 / Minute"},
        {"a fee alone", true, 500000, 0, 0, 0, 0, "E500000 per call"},
        {"both", true, 400000, 100000, 20000, 1000, 0, "E21000 / Minute (connection fee: E500000)"},
        {"fair use exceeded", true, 0, 0, 21000, 0, 2,
         "E21000 / Minute (You have exceeded the fair use policy)"},
        {"free days expired", true, 0, 0, 0, 0, 1,
         "This call is FREE! (Your freedays have expired; normal rates will be applied.)"},
    };
    for (const TCase& c : cases) {
        TChargeAnswer answer;
        answer.hasCharge = c.charge;
        answer.fee[0] = c.fee0;
        answer.fee[1] = c.fee1;
        answer.rate[0] = c.rate0;
        answer.rate[1] = c.rate1;
        answer.notice = c.notice;
        EXPECT_STREQ(c.text, BuildChargeText(answer, &Amount)) << c.name;
    }
    // A leading plus and leading zeros do not count, on either side: both spellings come down to
    // 31205550123.
    EXPECT_TRUE(SameOwnNumber("+0031205550123", "31205550123"));
    EXPECT_TRUE(SameOwnNumber("0031205550123", "+31205550123"));
    // A shared beginning is not enough; the second number lacks the last digit.
    EXPECT_FALSE(SameOwnNumber("+31205550123", "3120555012"));
    SetTranslatedTextLoader(nullptr);
}

} // namespace
