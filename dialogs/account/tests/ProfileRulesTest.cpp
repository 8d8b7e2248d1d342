/*
 * Runs the rules behind the profile's phone rows on plain arrays, with no window involved. The
 * first test lets ComputeCallerId compare a set of rows with the rows as stored, and checks the
 * chosen caller ID, the verified marks and the offers to verify. The second turns a choice back
 * into its text and runs the number check made on OK. Stored and AsStored describe the same
 * numbers, so a table row states just the one edit it makes.
 */
#include "dialogs/account/ProfileRules.h"

#include <gtest/gtest.h>

using namespace profile_rules;

namespace {

// Row 2 is stored without its mark, which is why most cases expect canVerify there. Rows 3 and 4
// are empty and get neither a mark nor an offer.
std::array<TStoredRow, kRows> Stored()
{
    return {TStoredRow{"+31612345678", 3, true}, TStoredRow{"+31201234567", 1, true},
            TStoredRow{"+4930111", 2, false}, TStoredRow{}, TStoredRow{}};
}

// Must agree with Stored in number and kind, row by row. A difference here would count as a user's
// edit and take the mark off rows that the table expects to keep it.
std::array<TRow, kRows> AsStored()
{
    return {TRow{"+31612345678", 3}, TRow{"+31201234567", 1}, TRow{"+4930111", 2}, TRow{}, TRow{}};
}

} // namespace

TEST(ProfileRules, OnlyRowsAsTheServiceStoredThemAreVerified)
{
    struct Row
    {
        const char* title;
        // -1 edits no row: the rows stay equal to the stored ones and edit is ignored.
        int editedRow;
        TRow edit;
        const char* callerId;
        bool hasVoipIn, withheld, allowed;
        int choice;
        std::array<bool, kRows> verified, canVerify;
    } rows[] = {
        {"as stored, caller ID the mobile",
         -1,
         {},
         "+31612345678",
         false,
         false,
         true,
         0,
         {true, true, false, false, false},
         {false, false, true, false, false}},
        {"caller ID the landline",
         -1,
         {},
         "+31201234567",
         true,
         false,
         true,
         1,
         {true, true, false, false, false},
         {false, false, true, false, false}},
        {"edited number loses its mark",
         0,
         {"+31612345679", 3},
         "+31612345678",
         false,
         false,
         true,
         kChoiceNone,
         {false, true, false, false, false},
         {true, false, true, false, false}},
        {"edited kind loses its mark",
         1,
         {"+31201234567", 2},
         "+31201234567",
         true,
         false,
         true,
         kChoiceVoipIn,
         {true, false, false, false, false},
         {false, true, true, false, false}},
        {"no kind: neither mark nor verify",
         2,
         {"+4930111", 0},
         "",
         false,
         false,
         true,
         kChoiceNone,
         {true, true, false, false, false},
         {false, false, false, false, false}},
        {"VoIP-in withheld",
         -1,
         {},
         "+49",
         true,
         true,
         true,
         kChoiceNone,
         {true, true, false, false, false},
         {false, false, true, false, false}},
        {"custom caller IDs disallowed",
         -1,
         {},
         "+31612345678",
         true,
         false,
         false,
         kChoiceNone,
         {true, true, false, false, false},
         {false, false, true, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        std::array<TRow, kRows> edited = AsStored();
        if (row.editedRow >= 0)
            edited[row.editedRow] = row.edit;
        const TCallerIdView view =
            ComputeCallerId(edited, Stored(), row.callerId, row.hasVoipIn, row.withheld, row.allowed);
        EXPECT_EQ(row.choice, view.choice);
        EXPECT_EQ(row.verified, view.verified);
        EXPECT_EQ(row.canVerify, view.canVerify);
    }
}

TEST(ProfileRules, TheCallerIdTextOfAChoiceAndOksNumberCheck)
{
    const std::array<TRow, kRows> rows = AsStored();
    EXPECT_EQ("+31201234567", CallerIdText(1, rows, "+3185", "presentation restricted"));
    EXPECT_EQ("+3185", CallerIdText(kChoiceVoipIn, rows, "+3185", "presentation restricted"));
    EXPECT_EQ("presentation restricted", CallerIdText(kChoiceNone, rows, "+3185", "presentation restricted"));
    EXPECT_EQ("", CallerIdText(-1, rows, "+3185", "presentation restricted"));

    std::array<TRow, kRows> empty{};
    // A kind without a number has to be cleared to 0 by the check. The predicate below refuses
    // everything, so a pass shows that empty numbers are not judged by it.
    for (TRow& r : empty)
        r.kind = 3;
    EXPECT_EQ(-1, CheckRowsForOk(empty, [](const std::string&) { return false; })) << "empty numbers pass";
    for (const TRow& r : empty)
        EXPECT_EQ(0, r.kind) << "and lose their kind";

    std::array<TRow, kRows> some = AsStored();
    // Rows 0 to 2 hold no "a" or "b" and pass the predicate. "12ab" fails it, so the index of the
    // bad row, 3, comes back instead of -1.
    some[3] = TRow{"12ab", 1};
    EXPECT_EQ(3, CheckRowsForOk(
                     some, [](const std::string& n) { return n.find_first_of("ab") == std::string::npos; }));
}
