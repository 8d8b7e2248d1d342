/*
 * Checks time formatting, time spans, local calendar times and the arithmetic between them.
 * Formatting tests feed a fixed broken-down time or a number of seconds through tables of format
 * and expected text. The local time tests build times from calendar fields and read them back, so
 * they hold in whatever time zone the machine uses.
 */
#include "framework/Time.h"

#include <gtest/gtest.h>

namespace {

// Saturday 2026-03-07 09:05:01, the 66th day of the year.
std::tm Sample()
{
    std::tm t{};
    // Years count from 1900 and months from 0, so 126 and 2 mean March 2026; tm_yday counts from 0
    // as well, so 65 is the 66th day.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 1;
    t.tm_wday = 6;
    t.tm_yday = 65;
    return t;
}

TEST(TimeFormat, ConversionsOfTheCLocale)
{
    // The # flag drops leading zeros or picks the long date. Unknown conversions such as %Q, and a
    // lone % at the end, come out unchanged.
    struct Case
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2026-03-07 09:05:01"},
        {", %d-%m-%Y %H:%M:%S", ", 07-03-2026 09:05:01"},
        {"%a %A %b %B", "Sat Saturday Mar March"},
        {"%c", "03/07/26 09:05:01"},
        {"%#c", "Saturday, March 7, 2026, 09:05:01"},
        {"%x|%#x|%X", "03/07/26|Saturday, March 7, 2026|09:05:01"},
        {"%I %p %j %U %W %w %y", "09 AM 066 09 09 6 26"},
        {"%#d %#H %#j %#m %#Y", "7 9 66 3 2026"},
        {"100%% %Q end%", "100% %Q end%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, framework::FormatTm(Sample(), c.format)) << c.format;
    std::tm evening = Sample();
    // Hour 0 must print as 12 AM, and hour 23 as 23 - 12 = 11 PM.
    evening.tm_hour = 0;
    EXPECT_STREQ("12 AM", framework::FormatTm(evening, "%I %p"));
    evening.tm_hour = 23;
    EXPECT_STREQ("11 PM", framework::FormatTm(evening, "%I %p"));
}

TEST(TimeFormat, SpanDaysHoursMinutesSeconds)
{
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Days have no upper limit, and a negative
    // span carries its sign into each field.
    struct Case
    {
        std::int64_t seconds;
        const char* format;
        const char* expected;
    } cases[] = {
        {90061, "%D days %H:%M:%S", "1 days 01:01:01"},
        {0, "%D days %H:%M:%S", "0 days 00:00:00"},
        {86399, "%H:%M:%S", "23:59:59"},
        {400 * 86400LL + 5, "%D|%S", "400|05"},
        {-90061, "%D %H:%M:%S", "-1 -1:-1:-1"},
        {5, "100%% %x %", "100% %x %"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.expected, CTimeSpan(c.seconds).Format(c.format)) << c.seconds << " " << c.format;
    const CTimeSpan span(2, 3, 4, 5);
    EXPECT_EQ(2, span.GetDays());
    EXPECT_EQ(3, span.GetHours());
    EXPECT_EQ(2 * 24 + 3, span.GetTotalHours());
    EXPECT_EQ(4, span.GetMinutes());
    EXPECT_EQ(5, span.GetSeconds());
    EXPECT_EQ(((2 * 24 + 3) * 60 + 4) * 60 + 5, span.GetTotalSeconds());
    // A null format gives empty text.
    EXPECT_STREQ("", CTimeSpan(1).Format(nullptr));
}

TEST(TimeLocal, FieldsRoundTripThroughLocalTime)
{
    const CTime t(2026, 3, 7, 9, 5, 1);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(2026, t.GetYear());
    EXPECT_EQ(3, t.GetMonth());
    EXPECT_EQ(7, t.GetDay());
    EXPECT_EQ(9, t.GetHour());
    EXPECT_EQ(5, t.GetMinute());
    EXPECT_EQ(1, t.GetSecond());
    // Days of the week count from 1 for Sunday here, while the system time below counts from 0, so
    // Saturday is 7 in one and 6 in the other.
    EXPECT_EQ(7, t.GetDayOfWeek()); // Saturday
    EXPECT_STREQ("2026-03-07 09:05:01", t.Format("%Y-%m-%d %H:%M:%S"));

    // fields beyond their range carry over
    EXPECT_EQ(CTime(2026, 1, 1, 0, 0, 0), CTime(2025, 13, 1, 0, 0, 0));
    EXPECT_EQ(CTime(2026, 3, 1, 0, 0, 0), CTime(2026, 2, 29, 0, 0, 0));

    // A type local to this test, so the conversions both ways must work with any structure that
    // has these field names.
    struct SystemTime
    {
        unsigned short wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
    } st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(2026, st.wYear);
    EXPECT_EQ(6, st.wDayOfWeek);
    EXPECT_EQ(1, st.wSecond);
    EXPECT_EQ(t, CTime(st));

    // 123456 is one day (86400) plus 37056 seconds, which is 10:17:36.
    EXPECT_STREQ("1970-01-02 10:17:36", CTime(123456).FormatGmt("%Y-%m-%d %H:%M:%S"));
    const CTime now = CTime::GetCurrentTime();
    EXPECT_GE(now.GetYear(), 2024);
}

TEST(TimeLocal, InvalidTimesNeitherThrowNorFormat)
{
    // Covers dates before 1970, dates past the year 3000, and a sum that falls below zero: 100
    // years of seconds exceed the time since 1970.
    const CTime invalid[] = {
        CTime(1969, 12, 31, 0, 0, 0), CTime(1800, 1, 1, 0, 0, 0),
        CTime(3001, 6, 1, 0, 0, 0),   CTime(-1),
        CTime(40000000000LL),         CTime(2026, 1, 1, 0, 0, 0) - CTimeSpan(100LL * 365 * 86400),
    };
    for (const CTime& t : invalid) {
        EXPECT_FALSE(t.IsValid()) << t.GetTime();
        EXPECT_EQ(-1, t.GetYear());
        EXPECT_EQ(-1, t.GetDayOfWeek());
        EXPECT_STREQ("", t.Format("%Y-%m-%d"));
        std::tm tm{};
        EXPECT_FALSE(t.GetLocalTm(&tm));
    }
    // Fields that can't be represented collapse to -1, the same value an invalid time built from a
    // number can hold.
    EXPECT_EQ(-1, CTime(1969, 12, 31, 0, 0, 0).GetTime());
    EXPECT_TRUE(CTime(3000, 12, 30, 0, 0, 0).IsValid());
}

TEST(TimeArithmetic, DifferencesAndSums)
{
    const CTime a(2026, 3, 7, 9, 0, 0);
    const CTime b = a + CTimeSpan(0, 1, 30, 0);
    EXPECT_EQ(90 * 60, (b - a).GetTotalSeconds());
    // The total keeps its sign: 90 minutes taken the other way round is -90.
    EXPECT_EQ(-90, (a - b).GetTotalMinutes());
    EXPECT_TRUE(a < b);
    CTime c = b;
    c -= CTimeSpan(90 * 60);
    EXPECT_EQ(a, c);
    EXPECT_EQ(CTimeSpan(10), CTimeSpan(4) + CTimeSpan(6));
}

} // namespace
