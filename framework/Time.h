#pragma once
// CTime: a clock value (seconds since 1970-01-01 00:00 UTC, 64-bit) shown in
// local time; CTimeSpan: a signed number of seconds.
//
// Nothing here throws. A CTime built from fields that name no representable
// time (before 1970 in local time, after the year 3000, or a date the C
// library rejects) holds -1: its field getters return -1, Format returns an
// empty text and GetAsSystemTime fails. Both builds format identically: the
// C-locale texts of the Microsoft strftime are produced here, not by the
// platform library (see Time.cpp).

#include "framework/String.h"

#include <cstdint>
#include <ctime>

class CTimeSpan
{
public:
    CTimeSpan() = default;
    CTimeSpan(std::int64_t seconds) : m_span(seconds) {}
    CTimeSpan(long days, int hours, int minutes, int seconds)
        : m_span(((std::int64_t(days) * 24 + hours) * 60 + minutes) * 60 + seconds)
    {
    }

    std::int64_t GetTimeSpan() const { return m_span; }
    std::int64_t GetDays() const { return m_span / 86400; }
    std::int64_t GetTotalHours() const { return m_span / 3600; }
    std::int64_t GetTotalMinutes() const { return m_span / 60; }
    std::int64_t GetTotalSeconds() const { return m_span; }
    // The parts below a day (hours) and below an hour and a minute; negative
    // for a negative span.
    int GetHours() const { return static_cast<int>(GetTotalHours() % 24); }
    int GetMinutes() const { return static_cast<int>(GetTotalMinutes() % 60); }
    int GetSeconds() const { return static_cast<int>(m_span % 60); }

    // "%D" whole days, "%H" hours of the day, "%M" minutes, "%S" seconds (two
    // digits each), "%%" a percent sign; any other "%x" is copied as written.
    CString Format(const char* format) const;

    CTimeSpan operator+(CTimeSpan other) const { return m_span + other.m_span; }
    CTimeSpan operator-(CTimeSpan other) const { return m_span - other.m_span; }
    CTimeSpan& operator+=(CTimeSpan other)
    {
        m_span += other.m_span;
        return *this;
    }
    CTimeSpan& operator-=(CTimeSpan other)
    {
        m_span -= other.m_span;
        return *this;
    }
    CTimeSpan operator-() const { return -m_span; }
    friend auto operator<=>(const CTimeSpan&, const CTimeSpan&) = default;

private:
    std::int64_t m_span = 0;
};

// windows.h maps GetCurrentTime to GetTickCount; both names are offered.
#pragma push_macro("GetCurrentTime")
#undef GetCurrentTime

class CTime
{
public:
    CTime() = default;
    CTime(std::int64_t time) : m_time(time) {}
    // Local time; dst -1 lets the system decide daylight saving, 0 standard
    // time, 1 daylight time. Fields out of their range carry over as mktime
    // does (month 13 is January of the next year).
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    // SYSTEMTIME (local time) without naming the Windows type.
    template <typename ST>
    requires requires(const ST& st) { st.wYear + st.wMonth + st.wDay + st.wHour + st.wMinute + st.wSecond; }
    explicit CTime(const ST& st, int dst = -1)
        : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dst)
    {
    }

    static CTime GetCurrentTime();
    static CTime GetTickCount() { return GetCurrentTime(); }

    std::int64_t GetTime() const { return m_time; }
    bool IsValid() const { return m_time >= 0 && m_time <= kLastTime; }
    // 3000-12-31 23:59:59 UTC, the last time the C library of Windows handles.
    static constexpr std::int64_t kLastTime = 32535215999;

    // Local-time fields; -1 for an invalid time. Day of week: 1 Sunday to 7 Saturday.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;
    // Fills *out with local (or UTC) fields; false and *out untouched for an invalid time.
    bool GetLocalTm(std::tm* out) const;

    template <typename ST> bool GetAsSystemTime(ST& st) const
    {
        std::tm t;
        if (!GetLocalTm(&t))
            return false;
        st.wYear = static_cast<decltype(st.wYear)>(t.tm_year + 1900);
        st.wMonth = static_cast<decltype(st.wMonth)>(t.tm_mon + 1);
        st.wDayOfWeek = static_cast<decltype(st.wDayOfWeek)>(t.tm_wday);
        st.wDay = static_cast<decltype(st.wDay)>(t.tm_mday);
        st.wHour = static_cast<decltype(st.wHour)>(t.tm_hour);
        st.wMinute = static_cast<decltype(st.wMinute)>(t.tm_min);
        st.wSecond = static_cast<decltype(st.wSecond)>(t.tm_sec);
        st.wMilliseconds = 0;
        return true;
    }

    // strftime conversions of the Microsoft C library in the C locale, with
    // the "#" flag; an invalid time gives an empty text.
    CString Format(const char* format) const;
    CString FormatGmt(const char* format) const;

    CTimeSpan operator-(CTime other) const { return m_time - other.m_time; }
    CTime operator+(CTimeSpan span) const { return m_time + span.GetTimeSpan(); }
    CTime operator-(CTimeSpan span) const { return m_time - span.GetTimeSpan(); }
    CTime& operator+=(CTimeSpan span)
    {
        m_time += span.GetTimeSpan();
        return *this;
    }
    CTime& operator-=(CTimeSpan span)
    {
        m_time -= span.GetTimeSpan();
        return *this;
    }
    friend auto operator<=>(const CTime&, const CTime&) = default;

private:
    int Field(int std::tm::*field, int offset) const;
    std::int64_t m_time = 0;
};

#pragma pop_macro("GetCurrentTime")

namespace framework {
// Formats broken-down time the way CTime::Format does.
CString FormatTm(const std::tm& t, const char* format);
} // namespace framework
