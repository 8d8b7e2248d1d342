#include "contacts/ContactsServices.h"

#include "kernel/ContactRecord.h"

#include <gtest/gtest.h>

// The contact record compares numbers with this subsystem's rules once the
// start-up has installed them.
TEST(ContactsServices, RecordNumbersUseTheDiallingPlans)
{
    CContactRecord own;
    own.m_country = 276;
    own.m_numbers[1] = "0170 123";
    own.m_verified[1] = true;
    own.m_numbers[2] = "030 999";
    InstallContactsServices();
    EXPECT_TRUE(own.MatchesNumber("+49 170 123"));
    EXPECT_TRUE(own.MatchesNumber("0049-170-123"));
    EXPECT_FALSE(own.MatchesNumber("+49 30 999")); // not verified
    EXPECT_FALSE(own.MatchesNumber(""));           // two empty numbers are not the same
    own.m_voipInNumber = "030 555";
    EXPECT_TRUE(own.MatchesNumber("004930555"));
    EXPECT_FALSE(own.MatchesNumber("call me"));
    SetContactNumberComparer(nullptr);
}
