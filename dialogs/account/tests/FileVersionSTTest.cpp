#include "dialogs/account/FileVersionST.h"

#include <gtest/gtest.h>

TEST(FileVersionST, ReadsTheRunningProgramOnce)
{
    CFileVersionST& instance = CFileVersionST::GetInstance();
    EXPECT_EQ(&instance, &CFileVersionST::GetInstance());
    EXPECT_TRUE(instance.HasVersionData());
    EXPECT_STREQ(instance.GetValue("ProductName"), "Brivora account tests");
    EXPECT_STREQ(instance.GetValue("CompanyName"), BRIVORA_EXPECTED_COMPANY);
    EXPECT_STREQ(instance.GetProductVersionText(), BRIVORA_EXPECTED_VERSION);
    EXPECT_STREQ(instance.GetSpecialBuildText(), ""); // the resource has none
}
