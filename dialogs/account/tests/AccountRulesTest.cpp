/*
 * Checks the account rules and the captcha helpers as plain functions, without a window or a
 * kernel. Most tests walk a table whose rows hold the input and the expected outcome, and a trace
 * or a streamed value names the row that fails. The captcha tests draw from a generator with a
 * fixed start, so their draws repeat on each run, and they check ranges and sets instead of single
 * values.
 */
#include "dialogs/account/AccountRules.h"

#include <gtest/gtest.h>

#include <set>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/CaptchaText.h"

using namespace account_rules;

// The order is length, then forbidden characters, then the need for a letter. "a b" holds a space
// but has 3 characters, so it is reported as too short; "1234+" lacks a letter too, but the plus
// sign is reported.
TEST(AccountRules, NewUserNameChecksRunInOrderAndStopAtTheFirst)
{
    // One name on each side of the upper limit.
    const std::string n39(39, 'a'), n40(40, 'a');
    struct Row
    {
        const char* title;
        std::string name;
        // Decides whether "@" belongs to the permitted set; the other punctuation does not depend
        // on it.
        bool allowAt;
        unsigned textId;
        // The limit to show in the message, 39 or 4; it is 0 when length is not the trouble.
        int number;
        // The first offending character, or 0. In the row above 127 the literal is split after
        // \xe9, since the "c" that follows would otherwise be read as another hex digit.
        char character;
    } rows[] = {
        {"39 characters pass", n39, true, 0, 0, 0},
        {"40 characters are too long", n40, true, IDS_NAME_TOO_LONG, 39, 0},
        {"4 characters pass", "abcd", true, 0, 0, 0},
        {"3 characters are too short", "abc", true, IDS_NAME_TOO_SHORT, 4, 0},
        {"length wins over a bad character", "a b", true, IDS_NAME_TOO_SHORT, 4, 0},
        {"the first bad character is named", "ab c!d", true, IDS_NAME_BAD_CHARACTER, 0, ' '},
        {"digits only", "12345", true, IDS_NAME_NEEDS_LETTER, 0, 0},
        {"punctuation of the set with letters", "a.b-c_d(e)@f", true, 0, 0, 0},
        {"an at sign where it is not allowed", "john@home", false, IDS_NAME_BAD_CHARACTER, 0, '@'},
        {"a character above 127",
         "ab\xe9"
         "cd",
         true, IDS_NAME_BAD_CHARACTER, 0, '\xe9'},
        {"a bad character wins over no letter", "1234+", true, IDS_NAME_BAD_CHARACTER, 0, '+'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const TNameCheck check = CheckNewUserName(row.name, row.allowAt);
        EXPECT_EQ(row.textId, check.textId);
        EXPECT_EQ(row.number, check.number);
        EXPECT_EQ(row.character, check.character);
    }
    // A failed check also names the control to return to, which the table has no column for.
    EXPECT_EQ(unsigned(IDC_NEW_USERNAME), CheckNewUserName("1234", true).focusControl);
}

TEST(AccountRules, EveryRegistrationAnswerHasItsEffect)
{
    using A = RegistrationAction;
    struct Row
    {
        // No message at all, and a message without the result element, are separate cases. They
        // show the same text but get the captions -1 and -2 in place of a server code.
        bool message, result;
        int32_t code;
        // Matters for the unknown code 77: with a server text the message becomes the one that
        // includes it, without one the general error.
        bool textEmpty;
        A action;
        int caption;
        unsigned textId;
        // counted is set for 15, 19, 20, 21 and the unknown 77. It stays clear when the name,
        // password or e-mail is refused, and for a failed connection (14).
        bool counted, nameRejected, passwordRejected, emailRejected;
        // 0 means that no control is named. A taken name (2) rejects the name yet names no
        // control, while an invalid one (8) does.
        unsigned focus;
    } rows[] = {
        {false, false, 0, true, A::ShowError, -1, IDS_REG_UNKNOWN_ERROR, false, false, false, false, 0},
        {true, false, 0, true, A::ShowError, -2, IDS_REG_UNKNOWN_ERROR, false, false, false, false, 0},
        {true, true, 1, true, A::Accepted, 1, 0, false, false, false, false, 0},
        {true, true, 2, true, A::NameTaken, 2, 0, false, true, false, false, 0},
        {true, true, 8, true, A::ShowError, 8, IDS_REG_NAME_INVALID, false, true, false, false,
         IDC_NEW_USERNAME},
        {true, true, 9, true, A::ShowError, 9, IDS_REG_PASSWORD_INVALID, false, false, true, false,
         IDC_NEW_PASSWORD},
        {true, true, 14, true, A::ShowError, 14, IDS_REG_CONNECTION_FAILED, false, false, false, false, 0},
        {true, true, 15, true, A::VersionRefused, 15, IDS_REG_VERSION_INVALID, true, false, false, false, 0},
        {true, true, 18, true, A::ShowError, 18, IDS_REG_EMAIL_TAKEN, false, false, false, true,
         IDC_NEW_EMAIL},
        {true, true, 19, true, A::ShowError, 19, IDS_REG_REFUSED, true, false, false, false, 0},
        {true, true, 20, true, A::ShowError, 20, IDS_REG_TECHNICAL, true, false, false, false, 0},
        {true, true, 21, true, A::ShowError, 21, IDS_REG_NOT_AVAILABLE, true, false, false, false, 0},
        {true, true, 39, true, A::Close, 39, 0, false, false, false, false, 0},
        {true, true, 77, true, A::ShowError, 77, IDS_REG_UNKNOWN_ERROR, true, false, false, false, 0},
        {true, true, 77, false, A::ShowError, 77, IDS_REG_DENIED_WITH_INFO, true, false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "code " << row.code << " message " << row.message << " result "
                                        << row.result << " empty text " << row.textEmpty);
        const TRegistrationVerdict v =
            DecideRegistrationAnswer(row.message, row.result, row.code, row.textEmpty);
        EXPECT_EQ(row.action, v.action);
        EXPECT_EQ(row.caption, v.captionCode);
        EXPECT_EQ(row.textId, v.textId);
        EXPECT_EQ(row.counted, v.counted);
        EXPECT_EQ(row.nameRejected, v.userNameRejected);
        EXPECT_EQ(row.passwordRejected, v.passwordRejected);
        EXPECT_EQ(row.emailRejected, v.emailRejected);
        EXPECT_EQ(row.focus, v.focusControl);
        // Derived from the text id instead of a column: only the text with server information
        // takes the server's words.
        EXPECT_EQ(row.textId == IDS_REG_DENIED_WITH_INFO, v.textTakesServerText);
    }
}

TEST(AccountRules, TheWizardPageKeepsKnownCodesAndFoldsTheRest)
{
    // Without a message the code is ignored: even 1, the code of success, gives 45.
    EXPECT_EQ(45, RegistrationPageResult(false, 1));
    for (int code : {1, 2, 8, 9, 14, 15, 18, 19, 20, 21, 39})
        EXPECT_EQ(code, RegistrationPageResult(true, code));
    // Everything outside the known list becomes 22. That includes 45, so a server code cannot pass
    // for the missing message above.
    for (int code : {0, 3, 22, 45, -1})
        EXPECT_EQ(22, RegistrationPageResult(true, code));
}

TEST(AccountRules, OnlyTheFirstRefusalCountsInTheDialogAndEveryRefusalInTheWizard)
{
    TRejection both;
    both.userName = both.email = true;
    both.userNameValue = "taken";
    both.emailValue = "a@b.c";
    struct Row
    {
        const char* title;
        // Incomplete input is held back even when neither refused value is repeated.
        bool complete;
        const char* name;
        const char* email;
        bool wizard;
        bool allowed;
    } rows[] = {
        {"incomplete", false, "other", "x@y.z", false, false},
        {"dialog, refused name kept", true, "taken", "x@y.z", false, false},
        {"dialog, name changed, e-mail not: only the name counts", true, "other", "a@b.c", false, true},
        {"wizard, name changed, e-mail not", true, "other", "a@b.c", true, false},
        {"wizard, e-mail changed, name not", true, "taken", "x@y.z", true, false},
        {"wizard, both changed", true, "other", "x@y.z", true, true},
        {"comparison is case-sensitive", true, "Taken", "x@y.z", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.allowed, NewUserMayProceed(row.complete, both, row.name, "pw", row.email, row.wizard));
    }
    // With the password as the only refusal it is the one that counts. The whole value is
    // compared, so "secret2" passes although it begins with the refused "secret".
    TRejection password;
    password.password = true;
    password.passwordValue = "secret";
    EXPECT_FALSE(NewUserMayProceed(true, password, "n", "secret", "e", false));
    EXPECT_TRUE(NewUserMayProceed(true, password, "n", "secret2", "e", false));
}

TEST(AccountRules, TheCountdownShowsHoursPastSixtyMinutes)
{
    // Zero and negative times show dashes. Hours appear from 3600 seconds on, without a leading
    // zero, and do not turn over at 24: 25 * 3600 + 7 gives "25:00:07".
    struct Row
    {
        int64_t seconds;
        const char* text;
    } rows[] = {{65, "01:05"},   {0, "--:--"},      {-3, "--:--"},        {1, "00:01"},
                {3599, "59:59"}, {3600, "1:00:00"}, {61 * 60, "1:01:00"}, {25 * 3600 + 7, "25:00:07"}};
    for (const Row& row : rows)
        EXPECT_EQ(row.text, CountdownText(row.seconds)) << row.seconds;
}

TEST(AccountRules, SuggestionNumbersKeepTheirWidths)
{
    // The two ends of the random range, 0 and 32767, are where a wrong remainder or offset would
    // leave the width.
    const uint32_t extremes[] = {0, 1, 99, 32767};
    for (uint32_t r1 : extremes) {
        for (uint32_t r2 : extremes) {
            // Suggestion 0 has only an upper bound, so it may have a single digit.
            EXPECT_LT(SuggestionNumber(0, r1, r2), 100u);
            for (int i : {1, 2}) {
                EXPECT_GE(SuggestionNumber(i, r1, r2), 100u);
                EXPECT_LT(SuggestionNumber(i, r1, r2), 1000u);
            }
            // Four digits come from a remainder below 9000 plus 1000, as the last check spells out
            // for suggestion 3: 32767 * 32767 = 1073676289, which leaves 3289 and gives 4289.
            for (int i : {3, 4}) {
                EXPECT_GE(SuggestionNumber(i, r1, r2), 1000u);
                EXPECT_LT(SuggestionNumber(i, r1, r2), 10000u);
            }
        }
    }
    // 32767 * 32767 overflows 32 bits signed: the product must not wrap
    EXPECT_EQ(uint32_t(32767ull * 32767ull % 9000 + 1000), SuggestionNumber(3, 32767, 32767));
}

TEST(AccountRules, AccountPageAddressesEscapeTheUserName)
{
    struct Row
    {
        // Letters, digits, dot, underscore and hyphen stay as they are; the other characters here
        // become percent codes. Escaping goes byte by byte, so \xe9 turns into %E9.
        const char* user;
        const char* guid;
        int action;
        // An empty name gives the plain page under the first address, and the ticket and action
        // are dropped.
        const char* url;
    } rows[] = {
        {"alice", "1b4e28ba-2fa1-11d2-883f-0016d3cca427", 7,
         "https://s/myaccount/"
         "autologon.php?username=alice&guid=1b4e28ba-2fa1-11d2-883f-0016d3cca427&actionid=7"},
        {"a.b_c-d", "g", 0, "https://s/myaccount/autologon.php?username=a.b_c-d&guid=g&actionid=0"},
        // a name that tries to add its own keys stays one value
        {"eve&actionid=99", "g", 3,
         "https://s/myaccount/autologon.php?username=eve%26actionid%3D99&guid=g&actionid=3"},
        {"m@x (1)", "g", 12, "https://s/myaccount/autologon.php?username=m%40x%20%281%29&guid=g&actionid=12"},
        {"\xe9#", "g", 1, "https://s/myaccount/autologon.php?username=%E9%23&guid=g&actionid=1"},
        {"", "g", 7, "http://w/myaccount"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.url, AccountPageUrl("http://w", "https://s/myaccount/autologon.php", row.user, row.guid,
                                          row.action));
    // With a name the path gets a slash before the query; without one, both the slash and the
    // query are left out.
    EXPECT_EQ("http://w/myaccount/?username=eve%3Fx%3D1", PlainAccountPageUrl("http://w", "eve?x=1"));
    EXPECT_EQ("http://w/myaccount", PlainAccountPageUrl("http://w", ""));
}

TEST(AccountRules, CallEventsMapToTheAccountPagesReasons)
{
    // Pairs of event and action id. Events without a reason of their own, such as 28, give 0.
    const int call[][2] = {{17, 3}, {18, 4}, {19, 5}, {20, 6}, {21, 0}, {22, 7}, {0, 0}, {28, 0}};
    for (const auto& row : call)
        EXPECT_EQ(row[1], ActionIdForCallEvent(row[0])) << row[0];
    // A separate mapping with its own events; here too an unlisted event gives 0.
    const int click[][2] = {{12, 9}, {13, 10}, {14, 11}, {15, 0}, {16, 12}, {1, 0}};
    for (const auto& row : click)
        EXPECT_EQ(row[1], ActionIdForClickToCallEvent(row[0])) << row[0];
}

namespace {
// A replayable source of the C library's range.
struct Sequence
{
    // The fixed start makes each run draw the same numbers, the first being 21468.
    uint32_t state = 12345;
    int operator()()
    {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on.
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 30, so the result lies between 0 and 32767 and is never negative.
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};
} // namespace

TEST(CaptchaText, TheAlphabetHasNoLookAlikesAndNoZ)
{
    Sequence random;
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        // std::ref passes the generator itself, so its state carries on from call to call. A copy
        // would start again at 12345 and give the same six letters in each round.
        const std::string text = captcha::GenerateRandomText(6, "oOlLiI", std::ref(random));
        ASSERT_EQ(6u, text.size());
        seen.insert(text.begin(), text.end());
    }
    // The 52 letters less "z" and the six look-alikes passed in leave 45. With 12000 draws each of
    // them has ample chance to turn up.
    EXPECT_EQ(45u, seen.size());
    // The signs from "[" to the backquote lie between "Z" and "a" in ASCII, so a draw straight
    // across the letters would let them in.
    for (char c : std::string("zoOlLiI[\\]^_`"))
        EXPECT_EQ(0u, seen.count(c)) << c;
}

TEST(CaptchaText, LettersLeanAsTheirPlaceSays)
{
    Sequence random;
    for (int round = 0; round < 300; ++round) {
        const auto styles = captcha::ChooseStyles(6, std::ref(random));
        ASSERT_EQ(6u, styles.size());
        // The first letter never leans below 0 and the last never above it; the letters between
        // may go either way.
        EXPECT_GE(styles[0].escapement, 0);
        EXPECT_LE(styles[0].escapement, 149);
        EXPECT_LE(styles[5].escapement, 0);
        EXPECT_GE(styles[5].escapement, -149);
        for (const auto& s : styles) {
            EXPECT_GE(s.escapement, -150);
            EXPECT_LE(s.escapement, 149);
            EXPECT_GE(s.height, 90);
            EXPECT_LE(s.height, 119);
            EXPECT_LT(s.face, 23);
            // The colour keeps red in its lowest byte, then green, then blue.
            const int red = s.color & 0xFF, green = (s.color >> 8) & 0xFF, blue = (s.color >> 16) & 0xFF;
            // Red stays 120 above green, so green and blue cannot pass 135 without red leaving its
            // byte.
            EXPECT_EQ(red, green + 120);
            EXPECT_EQ(green, blue);
        }
    }
}

TEST(CaptchaText, NoiseLinesStayInsideAndATinySpanDividesByNothing)
{
    Sequence random;
    // 11 is the smallest span that gives ten lines a step: 11 / (10 + 1) = 1, while 10 / 11 is 0.
    for (int span : {11, 40, 113, 500}) {
        const auto lines = captcha::NoiseLinePositions(span, 10, std::ref(random));
        ASSERT_EQ(10u, lines.size());
        for (int p : lines) {
            EXPECT_GE(p, 0);
            EXPECT_LT(p, span);
        }
    }
    // span / (count + 1) is 0 here: no remainder by zero, every line at 0
    for (int span : {0, 5, 10}) {
        const auto lines = captcha::NoiseLinePositions(span, 10, std::ref(random));
        // The number of lines stays as asked even when they all fall on the same place.
        ASSERT_EQ(10u, lines.size()) << span;
        for (int p : lines)
            EXPECT_EQ(0, p);
    }
    // No lines asked for gives an empty list, whatever the span.
    EXPECT_TRUE(captcha::NoiseLinePositions(100, 0, std::ref(random)).empty());
}

TEST(CaptchaText, TheDigestIgnoresCase)
{
    // md5 of "abcdef"
    EXPECT_EQ("e80b5017098950fc58aad83c8c14978e", captcha::Digest("AbCdEf"));
    // Upper case gives the same digest as lower case because the text is folded to lower case
    // before it is hashed.
    EXPECT_EQ(captcha::Digest("abcdef"), captcha::Digest("ABCDEF"));
}
