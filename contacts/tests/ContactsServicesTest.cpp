#include "contacts/ContactsServices.h"

#include "kernel/ContactRecord.h"

#include <gtest/gtest.h>

// The contact records' numbers are compared with this subsystem's rules once
// the start-up has installed them.
TEST(ContactsServices, RecordNumbersUseTheDiallingPlans)
{
    EXPECT_FALSE(ContactNumbersMatch("+49 170 123", "0170 123", 276)) << "nothing installed yet";
    InstallContactsServices();
    const struct
    {
        const char* asked;
        const char* stored;
        bool same;
    } rows[] = {
        {"+49 170 123", "0170 123", true},
        {"0049-170-123", "0170 123", true},
        {"004930555", "030 555", true},
        {"+49 30 999", "0170 123", false},
        {"", "", false}, // two empty numbers are not the same
        {"call me", "030 555", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.same, ContactNumbersMatch(row.asked, row.stored, 276))
            << row.asked << " / " << row.stored;
    SetContactNumberComparer(nullptr);
}
