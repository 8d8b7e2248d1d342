/*
 * Checks that the version object is a single shared instance and that its strings equal the
 * constants of the test program's version header; a value the resource lacks reads as an empty
 * string.
 */
#include "dialogs/account/FileVersionST.h"

#include <gtest/gtest.h>

#include "dialogs/account/tests/AccountTestVersion.h"

TEST(FileVersionST, ReadsTheRunningProgramOnce)
{
    CFileVersionST& instance = CFileVersionST::GetInstance();
    EXPECT_EQ(&instance, &CFileVersionST::GetInstance());
    EXPECT_TRUE(instance.HasVersionData());
    EXPECT_STREQ(instance.GetValue("ProductName"), ACCOUNT_TESTS_PRODUCT_NAME);
    EXPECT_STREQ(instance.GetValue("CompanyName"), ACCOUNT_TESTS_COMPANY);
    EXPECT_STREQ(instance.GetProductVersionText(), ACCOUNT_TESTS_PRODUCT_VERSION);
    EXPECT_STREQ(instance.GetSpecialBuildText(), ""); // the resource has none
}
