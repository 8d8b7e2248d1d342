#pragma once
// Dates and times as the signalling messages carry them: plain field triples,
// not clock values. No operation checks the fields; only the conversion to a
// clock value needs a real calendar value and refuses anything else.
//
// Clock values (CTime, or its seconds since 1970-01-01 00:00:00 UTC) are read
// and made in local time, as the program shows them.

#include "framework/Time.h"

#include <cstdint>

struct TDate
{
    std::uint16_t year = 1980;
    std::uint16_t month = 1;
    std::uint16_t day = 1;

    TDate() = default;
    constexpr TDate(std::uint16_t y, std::uint16_t m, std::uint16_t d) : year(y), month(m), day(d) {}

    // Local date of the clock value; 0 (no time) gives 0-0-0. False, fields
    // untouched, when the platform cannot convert the value.
    bool SetFromTime(std::int64_t clock);
    bool SetFromTime(const CTime& time) { return SetFromTime(time.GetTime()); }

    friend bool operator==(const TDate& a, const TDate& b)
    {
        return a.year == b.year && a.month == b.month && a.day == b.day;
    }
    friend bool operator<(const TDate& a, const TDate& b);
    friend bool operator>(const TDate& a, const TDate& b) { return !(a == b) && !(a < b); }

    // The same rules against the local date of a clock value.
    bool EqualsTime(std::int64_t clock) const;
    bool LessThanTime(std::int64_t clock) const;
    bool GreaterThanTime(std::int64_t clock) const;
    friend bool operator==(const TDate& a, const CTime& b) { return a.EqualsTime(b.GetTime()); }
    friend bool operator<(const TDate& a, const CTime& b) { return a.LessThanTime(b.GetTime()); }
    friend bool operator>(const TDate& a, const CTime& b) { return a.GreaterThanTime(b.GetTime()); }
};

struct TTime
{
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;

    bool SetFromTime(std::int64_t clock);
    bool SetFromTime(const CTime& time) { return SetFromTime(time.GetTime()); }

    friend bool operator==(const TTime& a, const TTime& b)
    {
        return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
    }
    friend bool operator<(const TTime& a, const TTime& b);

    bool EqualsTime(std::int64_t clock) const;
    bool LessThanTime(std::int64_t clock) const;
    bool GreaterThanTime(std::int64_t clock) const;
    friend bool operator==(const TTime& a, const CTime& b) { return a.EqualsTime(b.GetTime()); }
    friend bool operator<(const TTime& a, const CTime& b) { return a.LessThanTime(b.GetTime()); }
    friend bool operator>(const TTime& a, const CTime& b) { return a.GreaterThanTime(b.GetTime()); }
};

struct TDateTime
{
    TDate date;
    TTime time;

    bool SetFromTime(std::int64_t clock);
    bool SetFromTime(const CTime& time) { return SetFromTime(time.GetTime()); }

    // The clock value of the fields read as local time, daylight saving decided
    // by the system. False, out untouched, for a value that is no real
    // calendar moment (year before 1900 or after 3000, month, day, hour, minute
    // or second out of range, a day past the end of its month) or that the
    // platform cannot represent; it never throws.
    bool ToTime(std::int64_t& clock) const;
    bool ToTime(CTime& time) const
    {
        std::int64_t clock = 0;
        if (!ToTime(clock))
            return false;
        time = CTime(clock);
        return true;
    }

    friend bool operator==(const TDateTime& a, const TDateTime& b)
    {
        return a.date == b.date && a.time == b.time;
    }

    bool EqualsTime(std::int64_t clock) const;
    bool LessThanTime(std::int64_t clock) const;
    bool GreaterThanTime(std::int64_t clock) const;
    friend bool operator==(const TDateTime& a, const CTime& b) { return a.EqualsTime(b.GetTime()); }
    friend bool operator<(const TDateTime& a, const CTime& b) { return a.LessThanTime(b.GetTime()); }
    friend bool operator>(const TDateTime& a, const CTime& b) { return a.GreaterThanTime(b.GetTime()); }
};

// Local calendar fields of a clock value; false when the platform cannot
// convert it.
bool LocalTimeFields(std::int64_t clock, TDateTime& out);
