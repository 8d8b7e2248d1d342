// Dates and times of the signalling messages against clock values.

#include "signalling/DateTimeValues.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Converts calendar fields to a clock value. EXPECT_TRUE is used because ASSERT_TRUE cannot stand
// in a function that returns a value, so the test goes on after a failed conversion. The casts are
// needed as braces reject narrowing from int.
std::int64_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    TDateTime dt{
        TDate(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d)),
        TTime{static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s)}};
    std::int64_t clock = 0;
    EXPECT_TRUE(dt.ToTime(clock));
    return clock;
}

} // namespace

TEST(DateTime, DefaultsAndNoTime)
{
    const TDateTime dt;
    EXPECT_EQ(dt.date, TDate(1980, 1, 1));
    EXPECT_EQ(dt.time, TTime{});
    const CTime nextDay(1980, 1, 2, 0, 0, 0);
    EXPECT_TRUE(dt < nextDay);
    EXPECT_FALSE(dt > nextDay);
    EXPECT_FALSE(dt == nextDay);

    // Clock value 0 means no time: it converts successfully, but to an all-zero date instead of
    // 1970, replacing the 1980-01-01 a new object starts with.
    TDateTime zero;
    ASSERT_TRUE(zero.SetFromTime(CTime(0)));
    EXPECT_EQ(zero.date, TDate(0, 0, 0));
    EXPECT_EQ(zero.time, TTime{});
    TDate d;
    ASSERT_TRUE(d.SetFromTime(0));
    EXPECT_EQ(d, TDate(0, 0, 0));
}

TEST(DateTime, ComparisonsAreYearMonthDay)
{
    // The greater date has the smaller day, and here also the smaller month, so only a year-first
    // comparison passes.
    EXPECT_LT(TDate(2009, 12, 31), TDate(2010, 1, 1));
    EXPECT_LT(TDate(2010, 1, 31), TDate(2010, 2, 1));
    EXPECT_GT(TDate(2010, 2, 1), TDate(2010, 1, 31));
    EXPECT_FALSE(TDate(2010, 2, 1) > TDate(2010, 2, 1));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_LT((TTime{1, 59, 59}), (TTime{2, 0, 0}));

    const std::int64_t noon = Local(2010, 6, 15, 12, 30, 45);
    const TDateTime same{TDate(2010, 6, 15), TTime{12, 30, 45}};
    EXPECT_TRUE(same.EqualsTime(noon));
    EXPECT_FALSE(same.LessThanTime(noon));
    EXPECT_FALSE(same.GreaterThanTime(noon));
    const CTime clock(noon);
    EXPECT_TRUE(same == clock);
    EXPECT_FALSE(same < clock || same > clock);
    // A date alone is compared with the clock's date, a time alone with its time of day: 15 June
    // equals a clock at 12:30:45, and 12:31:00 is later although its seconds are lower.
    EXPECT_TRUE(TDate(2010, 6, 15) == clock);
    EXPECT_TRUE(TDate(2010, 6, 14) < clock);
    EXPECT_TRUE((TTime{12, 31, 0}) > clock);
    CTime made;
    ASSERT_TRUE(same.ToTime(made));
    EXPECT_EQ(made, clock);
    const TDateTime earlier{TDate(2010, 6, 15), TTime{12, 30, 44}};
    EXPECT_TRUE(earlier.LessThanTime(noon));
    EXPECT_TRUE(TDate(2010, 6, 15).EqualsTime(noon));
    EXPECT_TRUE(TDate(2010, 6, 14).LessThanTime(noon));
    EXPECT_TRUE(TDate(2010, 6, 16).GreaterThanTime(noon));
    EXPECT_TRUE((TTime{12, 30, 45}).EqualsTime(noon));
    EXPECT_TRUE((TTime{13, 0, 0}).GreaterThanTime(noon));

    TDateTime back;
    ASSERT_TRUE(back.SetFromTime(noon));
    EXPECT_EQ(back, same);
}

TEST(DateTime, ImpossibleFieldsFailCleanly)
{
    // 2010 is not a leap year, so 29 February fails here while 2012-02-29 passes below. The
    // all-zero date that SetFromTime gives for clock 0 does not convert back.
    const TDateTime cases[] = {
        {TDate(1899, 12, 31), TTime{}},
        {TDate(3001, 1, 1), TTime{}},
        {TDate(2010, 0, 1), TTime{}},
        {TDate(2010, 13, 1), TTime{}},
        {TDate(2010, 1, 0), TTime{}},
        {TDate(2010, 1, 32), TTime{}},
        {TDate(2010, 2, 29), TTime{}},
        {TDate(2010, 4, 31), TTime{}},
        {TDate(2010, 1, 1), TTime{24, 0, 0}},
        {TDate(2010, 1, 1), TTime{0, 60, 0}},
        {TDate(2010, 1, 1), TTime{0, 0, 60}},
        {TDate(0, 0, 0), TTime{}},
        {TDate(65535, 65535, 65535), TTime{65535, 65535, 65535}},
    };
    for (const TDateTime& dt : cases) {
        // Marker value: a failed conversion must leave its output untouched, in the integer form
        // and the CTime form alike.
        std::int64_t clock = 12345;
        EXPECT_FALSE(dt.ToTime(clock)) << dt.date.year << "-" << dt.date.month << "-" << dt.date.day;
        EXPECT_EQ(clock, 12345);
        CTime time(777);
        EXPECT_FALSE(dt.ToTime(time));
        EXPECT_EQ(time.GetTime(), 777);
    }
    std::int64_t clock = 0;
    EXPECT_TRUE((TDateTime{TDate(2012, 2, 29), TTime{23, 59, 59}}).ToTime(clock));
}
