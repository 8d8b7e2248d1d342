/*
 * Pins down the rules behind the options pages as plain function calls, with no window involved.
 * The larger rule sets are tables of rows, where a row holds the input and the expected answer, so
 * a new case is one more row. The tests share no state and can run in any sequence.
 */
#include <gtest/gtest.h>

#include "dialogs/options/OptionsRules.h"

using namespace options_rules;

TEST(OptionsRulesTest, HotKeyModifierFormsExchangeAltAndShiftOnly)
{
    // In the system form 1 is ALT, 2 CTRL and 4 SHIFT, so 6 (SHIFT and CTRL) becomes 3, and 9
    // becomes 12 because bit 8 stays put. 0x106 must come back whole: its low bits alone would
    // turn into 3, but a value above 15 is left as it is.
    struct Row
    {
        uint32_t system, control;
    } rows[] = {{0, 0}, {1, 4},   {2, 2},  {4, 1},   {6, 3},        {8, 8},
                {5, 5}, {15, 15}, {9, 12}, {16, 16}, {0x106, 0x106}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.system);
        EXPECT_EQ(row.control, SwapHotKeyModifiers(row.system));
        EXPECT_EQ(row.system, SwapHotKeyModifiers(row.control));
    }
    // Swapping twice must give the start value, also for 16 to 39, which lie past the four
    // modifier bits.
    for (uint32_t m = 0; m < 40; ++m)
        EXPECT_EQ(m, SwapHotKeyModifiers(SwapHotKeyModifiers(m))) << m;
    EXPECT_EQ("CTRL + SHIFT + ", HotKeyModifierPrefix(6));
    EXPECT_EQ("CTRL + ALT + SHIFT + ", HotKeyModifierPrefix(7 | 8));
    // Bit 8 has no text of its own, so alone it gives an empty prefix.
    EXPECT_EQ("", HotKeyModifierPrefix(8));
}

TEST(OptionsRulesTest, PagePortAndCountLimits)
{
    EXPECT_EQ(0, PageToOpen(-1));
    EXPECT_EQ(0, PageToOpen(8));
    EXPECT_EQ(7, PageToOpen(7));
    EXPECT_FALSE(IsMostUsedCountValid(0));
    EXPECT_TRUE(IsMostUsedCountValid(1));
    EXPECT_TRUE(IsMostUsedCountValid(10));
    EXPECT_FALSE(IsMostUsedCountValid(11));
    EXPECT_TRUE(IsPortValid(0));
    EXPECT_TRUE(IsPortValid(65535));
    EXPECT_FALSE(IsPortValid(65536));
    EXPECT_FALSE(IsPortValid(-1));
}

TEST(OptionsRulesTest, OnlyASwitchedOrMovedPortLogsOnAgain)
{
    // A changed port counts only while the port is used before and after: 3830 to 4000 is no
    // change when switched off, but is one when switched on.
    struct Row
    {
        bool usedBefore;
        int portBefore;
        bool useNow;
        int portNow;
        bool changed;
    } rows[] = {
        {false, 3830, false, 3830, false}, {false, 3830, false, 4000, false}, {false, 3830, true, 3830, true},
        {true, 3830, false, 3830, true},   {true, 3830, true, 3830, false},   {true, 3830, true, 4000, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.changed, PortSettingChanged(row.usedBefore, row.portBefore, row.useNow, row.portNow))
            << row.usedBefore << row.portBefore << row.useNow << row.portNow;
    // -1 stands for no fixed port, whatever number is stored.
    EXPECT_EQ(-1, UdpPortFor(false, 4000));
    EXPECT_EQ(4000, UdpPortFor(true, 4000));
}

TEST(OptionsRulesTest, TheStoredCalltoSettingFollowsTheRealRegistration)
{
    // After a failed step the setting falls back to what is really registered, so a wish for true
    // with a failed Register ends as false.
    struct Row
    {
        bool wished, registered;
        ECalltoStep step;
        bool afterSuccess, afterFailure;
    } rows[] = {
        {true, false, ECalltoStep::Register, true, false},
        {true, true, ECalltoStep::Keep, true, true},
        {false, true, ECalltoStep::Unregister, false, true},
        {false, false, ECalltoStep::Nothing, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wished << row.registered);
        EXPECT_EQ(row.step, CalltoStep(row.wished, row.registered));
        EXPECT_EQ(row.afterSuccess, CalltoSettingAfter(row.step, true));
        EXPECT_EQ(row.afterFailure, CalltoSettingAfter(row.step, false));
    }
}

TEST(OptionsRulesTest, TextRules)
{
    EXPECT_EQ("Mic", WithoutDeviceMarker("Mic (Not available)", "Not available"));
    EXPECT_EQ("", WithoutDeviceMarker(" (Not available)", "Not available"));
    EXPECT_EQ("Speakers (USB)", WithoutDeviceMarker("Speakers (USB)", "Not available"));
    // A marker that was added twice is removed twice.
    EXPECT_EQ("A", WithoutDeviceMarker("A (Not available) (Not available)", "Not available"));

    std::string code = "12a3";
    // The result tells whether the text was altered, not whether it is valid.
    EXPECT_TRUE(KeepDigitsOnly(code));
    EXPECT_EQ("123", code);
    code = "020";
    EXPECT_FALSE(KeepDigitsOnly(code));
    EXPECT_EQ("020", code);

    // Types 0 and 5 have no line, and neither has 12, the first value past the table.
    const int nat[12] = {0, 797, 798, 799, 800, 0, 800, 800, 800, 800, 800, 800};
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ(nat[type], NatLineText(type)) << type;
    EXPECT_EQ(0, NatLineText(12));

    EXPECT_FALSE(ShowsVersionNote(""));
    // The suppressed names match as a whole and in any case, so "beta 2" still shows the note.
    EXPECT_FALSE(ShowsVersionNote("BeTa"));
    EXPECT_FALSE(ShowsVersionNote("Zantoria Edition"));
    EXPECT_TRUE(ShowsVersionNote("beta 2"));
    EXPECT_TRUE(ShowsVersionNote("internal test"));
}
