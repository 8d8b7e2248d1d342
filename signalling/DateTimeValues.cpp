/*
 * Converts between clock values, in seconds since 1970, and date and time fields in local time,
 * and compares the two. Readings of a clock go through LocalTimeFields, and the comparisons with a
 * clock go through Fields, which turns a failed conversion into zero fields. ToTime is the way
 * back and checks the fields before the C library sees them. Because local time is used, the same
 * clock value can give other fields under another time zone setting.
 */
#include "signalling/DateTimeValues.h"

#include <ctime>
#include <time.h>

namespace {

// The two library calls take their arguments in opposite order and report success differently:
// zero from one, a non-null pointer from the other.
bool ToLocalTm(std::int64_t clock, std::tm& out)
{
#ifdef _WIN32
    const __time64_t t = clock;
    return _localtime64_s(&out, &t) == 0;
#else
    const std::time_t t = static_cast<std::time_t>(clock);
    return localtime_r(&t, &out) != nullptr;
#endif
}

// The library call may rewrite the fields it is given, so the parameter is not const. The clock is
// stored even when the answer is false, because ToTime must look at a -1 itself.
bool FromLocalTm(std::tm& in, std::int64_t& clock)
{
#ifdef _WIN32
    const __time64_t t = _mktime64(&in);
#else
    const std::time_t t = std::mktime(&in);
#endif
    clock = static_cast<std::int64_t>(t);
    return clock != -1;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Lexicographic comparison of two field triples.
int CompareTriple(unsigned a0, unsigned a1, unsigned a2, unsigned b0, unsigned b1, unsigned b2)
{
    // The first differing field decides: (2024, 1, 31) against (2023, 12, 1) gives 1 on the year
    // alone.
    if (a0 != b0)
        return a0 < b0 ? -1 : 1;
    if (a1 != b1)
        return a1 < b1 ? -1 : 1;
    if (a2 != b2)
        return a2 < b2 ? -1 : 1;
    return 0;
}

// Clock value as local fields, or all zero when it cannot be converted (so a
// comparison never reads stale fields).
TDateTime Fields(std::int64_t clock)
{
    TDateTime dt;
    if (!LocalTimeFields(clock, dt))
        dt = TDateTime{TDate(0, 0, 0), TTime{}};
    return dt;
}

int CompareDate(const TDate& a, const TDate& b)
{
    return CompareTriple(a.year, a.month, a.day, b.year, b.month, b.day);
}

int CompareTime(const TTime& a, const TTime& b)
{
    return CompareTriple(a.hour, a.minute, a.second, b.hour, b.minute, b.second);
}

} // namespace

// The output is written only after the conversion succeeds, so on failure the caller's value is
// unchanged.
bool LocalTimeFields(std::int64_t clock, TDateTime& out)
{
    std::tm tm{};
    if (!ToLocalTm(clock, tm))
        return false;
    // The library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    out.date.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    out.date.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
    out.date.day = static_cast<std::uint16_t>(tm.tm_mday);
    out.time.hour = static_cast<std::uint16_t>(tm.tm_hour);
    out.time.minute = static_cast<std::uint16_t>(tm.tm_min);
    out.time.second = static_cast<std::uint16_t>(tm.tm_sec);
    return true;
}

// --- TDate -------------------------------------------------------------------

bool operator<(const TDate& a, const TDate& b)
{
    return CompareDate(a, b) < 0;
}

bool TDate::SetFromTime(std::int64_t clock)
{
    // Zero stands for no date here and gives zero fields instead of a day around the start of
    // 1970.
    if (clock == 0) {
        year = month = day = 0;
        return true;
    }
    TDateTime dt;
    if (!LocalTimeFields(clock, dt))
        return false;
    *this = dt.date;
    return true;
}

// Clocks within the same local day are equal to the date. One that cannot be converted compares as
// the zero date.
bool TDate::EqualsTime(std::int64_t clock) const
{
    return CompareDate(*this, Fields(clock).date) == 0;
}

bool TDate::LessThanTime(std::int64_t clock) const
{
    return CompareDate(*this, Fields(clock).date) < 0;
}

bool TDate::GreaterThanTime(std::int64_t clock) const
{
    return CompareDate(*this, Fields(clock).date) > 0;
}

// --- TTime -------------------------------------------------------------------

bool operator<(const TTime& a, const TTime& b)
{
    return CompareTime(a, b) < 0;
}

bool TTime::SetFromTime(std::int64_t clock)
{
    if (clock == 0) {
        hour = minute = second = 0;
        return true;
    }
    TDateTime dt;
    if (!LocalTimeFields(clock, dt))
        return false;
    *this = dt.time;
    return true;
}

// Only the time of day counts, so 08:00:00 equals that moment on whatever day the clock falls.
bool TTime::EqualsTime(std::int64_t clock) const
{
    return CompareTime(*this, Fields(clock).time) == 0;
}

bool TTime::LessThanTime(std::int64_t clock) const
{
    return CompareTime(*this, Fields(clock).time) < 0;
}

bool TTime::GreaterThanTime(std::int64_t clock) const
{
    return CompareTime(*this, Fields(clock).time) > 0;
}

// --- TDateTime ---------------------------------------------------------------

bool TDateTime::SetFromTime(std::int64_t clock)
{
    if (clock == 0) {
        date = TDate(0, 0, 0);
        time = TTime{};
        return true;
    }
    // May write straight into this object, since a failed conversion leaves it as it was.
    return LocalTimeFields(clock, *this);
}

bool TDateTime::ToTime(std::int64_t& clock) const
{
    const TDate& d = date;
    const TTime& t = time;
    // The library would quietly turn 31 April into 1 May, so impossible fields are refused first.
    // The month is tested before DaysInMonth uses it. Zero fields fail on the year and do not
    // convert back to clock 0.
    if (d.year < 1900 || d.year > 3000 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DaysInMonth(d.year, d.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets the library work out whether summer time applies; a fixed 0 would put summer times an
    // hour off.
    tm.tm_isdst = -1;
    std::int64_t value = 0;
    if (!FromLocalTm(tm, value)) {
        // -1 is also one second before 1970 (UTC): accept it only when it reads
        // back as the same fields.
        TDateTime back;
        if (value != -1 || !LocalTimeFields(-1, back) || !(back == *this))
            return false;
    }
    clock = value;
    return true;
}

bool TDateTime::EqualsTime(std::int64_t clock) const
{
    const TDateTime f = Fields(clock);
    return CompareDate(date, f.date) == 0 && CompareTime(time, f.time) == 0;
}

bool TDateTime::LessThanTime(std::int64_t clock) const
{
    const TDateTime f = Fields(clock);
    const int c = CompareDate(date, f.date);
    // The time decides only when the dates are equal.
    return c < 0 || (c == 0 && CompareTime(time, f.time) < 0);
}

bool TDateTime::GreaterThanTime(std::int64_t clock) const
{
    // Date and time together have a total order, so what is neither equal nor less must be
    // greater.
    return !EqualsTime(clock) && !LessThanTime(clock);
}
