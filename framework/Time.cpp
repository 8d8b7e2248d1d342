/*
 * Converts between second counts and calendar fields through the C library, and expands format
 * strings by hand. Second counts outside the supported range are refused, and a failed conversion
 * surfaces as -1, false or an empty text. CTime::Format and FormatGmt first break the time down,
 * then pass the fields to FormatTm, which has Expand walk the format. CTimeSpan has a smaller
 * expansion of its own, based on plain division.
 */
#include "framework/Time.h"

#include <cstdio>

namespace {

// The host build keeps to the range of the Windows C library.
bool InRange(std::int64_t t)
{
    return t >= 0 && t <= CTime::kLastTime;
}

bool ToLocal(std::int64_t t, std::tm* out)
{
    if (!InRange(t))
        return false;
#ifdef _WIN32
    __time64_t v = t;
    return _localtime64_s(out, &v) == 0;
#else
    std::time_t v = static_cast<std::time_t>(t);
    return localtime_r(&v, out) != nullptr;
#endif
}

bool ToGmt(std::int64_t t, std::tm* out)
{
    if (!InRange(t))
        return false;
#ifdef _WIN32
    __time64_t v = t;
    return _gmtime64_s(out, &v) == 0;
#else
    std::time_t v = static_cast<std::time_t>(t);
    return gmtime_r(&v, out) != nullptr;
#endif
}

std::int64_t FromLocal(std::tm* t)
{
#ifdef _WIN32
    std::int64_t v = _mktime64(t);
#else
    std::int64_t v = mktime(t);
#endif
    // mktime answers -1 for a date it cannot represent, and a time before 1970 comes out negative;
    // both end as the one value -1.
    return InRange(v) ? v : -1;
}

constexpr const char* kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

void Number(CString& out, int value, int width, bool noLeadingZeros)
{
    // Width 1 pads nothing: 5 prints as 05 with width 2, and as 5 when leading zeros are off.
    out.AppendFormat("%0*d", noLeadingZeros ? 1 : width, value);
}

void Expand(CString& out, const std::tm& t, const char* format)
{
    // FormatTm accepts a tm from its caller, so a weekday or month outside its table falls back to
    // Sunday or January instead of indexing past the names.
    const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
    const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.AppendChar(*p);
            continue;
        }
        // Remembers the percent sign, so that an unknown conversion can be copied whole, including
        // its # flag.
        const char* start = p;
        bool alt = false;
        if (p[1] == '#') {
            alt = true;
            ++p;
        }
        const char conv = p[1];
        if (conv == '\0') {
            // The format ends inside a conversion: the remaining % or %# is copied, and leaving
            // the loop keeps p from stepping past the terminator.
            out.Append(start);
            break;
        }
        ++p;
        switch (conv) {
        case 'a':
            out.Append(kDays[wday], 3);
            break;
        case 'A':
            out.Append(kDays[wday]);
            break;
        case 'b':
            out.Append(kMonths[mon], 3);
            break;
        case 'B':
            out.Append(kMonths[mon]);
            break;
        case 'c':
            // The nested formats contain no %c, %x or %X, so the recursion goes one level deep.
            Expand(out, t, alt ? "%A, %B %#d, %Y, %H:%M:%S" : "%m/%d/%y %H:%M:%S");
            break;
        case 'x':
            Expand(out, t, alt ? "%A, %B %#d, %Y" : "%m/%d/%y");
            break;
        case 'X':
            Expand(out, t, "%H:%M:%S");
            break;
        case 'd':
            Number(out, t.tm_mday, 2, alt);
            break;
        case 'H':
            Number(out, t.tm_hour, 2, alt);
            break;
        case 'I':
            // Hours 0 and 12 both print as 12, and 13 prints as 1.
            Number(out, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, alt);
            break;
        case 'j':
            Number(out, t.tm_yday + 1, 3, alt);
            break;
        case 'm':
            Number(out, t.tm_mon + 1, 2, alt);
            break;
        case 'M':
            Number(out, t.tm_min, 2, alt);
            break;
        case 'S':
            Number(out, t.tm_sec, 2, alt);
            break;
        case 'p':
            out.Append(t.tm_hour < 12 ? "AM" : "PM");
            break;
        case 'U':
            // Weeks start on Sunday, and days before the first Sunday are week 0. If January 1 is
            // a Wednesday, it gives (0 + 7 - 3) / 7 = 0, and Sunday January 5 gives (4 + 7 - 0) /
            // 7 = 1.
            Number(out, (t.tm_yday + 7 - wday) / 7, 2, alt);
            break;
        case 'W':
            // The same count with weeks starting on Monday: (wday + 6) % 7 renumbers Monday as 0
            // and Sunday as 6.
            Number(out, (t.tm_yday + 7 - (wday + 6) % 7) / 7, 2, alt);
            break;
        case 'w':
            Number(out, wday, 1, alt);
            break;
        case 'y':
            Number(out, (t.tm_year + 1900) % 100, 2, alt);
            break;
        case 'Y':
            Number(out, t.tm_year + 1900, 4, alt);
            break;
        case '%':
            out.AppendChar('%');
            break;
        default:
            out.Append(start, static_cast<int>(p - start + 1));
            break;
        }
    }
}

} // namespace

namespace framework {

CString FormatTm(const std::tm& t, const char* format)
{
    CString out;
    if (format)
        Expand(out, t, format);
    return out;
}

} // namespace framework

// Division truncates toward zero, so each nonzero part of a negative span carries its own minus
// sign: -90061 seconds is -1 day, -1 hour, -1 minute and -1 second.
CString CTimeSpan::Format(const char* format) const
{
    CString out;
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') {
            out.AppendChar(*p);
            continue;
        }
        switch (p[1]) {
        case 'D':
            out.AppendFormat("%I64d", GetDays());
            break;
        case 'H':
            out.AppendFormat("%02d", GetHours());
            break;
        case 'M':
            out.AppendFormat("%02d", GetMinutes());
            break;
        case 'S':
            out.AppendFormat("%02d", GetSeconds());
            break;
        case '%':
            out.AppendChar('%');
            break;
        case '\0':
            out.AppendChar('%');
            // Returns at once, because the increment below the switch would carry p past the
            // terminating zero.
            return out;
        default:
            out.AppendChar('%');
            out.AppendChar(p[1]);
            break;
        }
        ++p;
    }
    return out;
}

#pragma push_macro("GetCurrentTime")
#undef GetCurrentTime

// The year is checked as given, before mktime carries other fields into it. Year 3001 is let
// through: east of Greenwich the last UTC hours of 3000 already belong to it, and FromLocal
// rejects later times.
CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
    // Years beyond the C library's range would overflow its arithmetic.
    m_time = year >= 1900 && year <= 3001 ? FromLocal(&t) : -1;
}

CTime CTime::GetCurrentTime()
{
    return CTime(static_cast<std::int64_t>(std::time(nullptr)));
}

#pragma pop_macro("GetCurrentTime")

bool CTime::GetLocalTm(std::tm* out) const
{
    std::tm t;
    // Converts into a local copy, since a failing library call may still write to its target.
    if (!out || !ToLocal(m_time, &t))
        return false;
    *out = t;
    return true;
}

// Converts the whole time anew and picks one field by member pointer. The offset turns the C
// library's base into the calendar's, as in 124 + 1900 = 2024; a failure returns -1 without it.
int CTime::Field(int std::tm::*field, int offset) const
{
    std::tm t;
    return ToLocal(m_time, &t) ? t.*field + offset : -1;
}

int CTime::GetYear() const
{
    return Field(&std::tm::tm_year, 1900);
}

int CTime::GetMonth() const
{
    return Field(&std::tm::tm_mon, 1);
}

int CTime::GetDay() const
{
    return Field(&std::tm::tm_mday, 0);
}

int CTime::GetHour() const
{
    return Field(&std::tm::tm_hour, 0);
}

int CTime::GetMinute() const
{
    return Field(&std::tm::tm_min, 0);
}

int CTime::GetSecond() const
{
    return Field(&std::tm::tm_sec, 0);
}

int CTime::GetDayOfWeek() const
{
    return Field(&std::tm::tm_wday, 1);
}

CString CTime::Format(const char* format) const
{
    std::tm t;
    return ToLocal(m_time, &t) ? framework::FormatTm(t, format) : CString();
}

CString CTime::FormatGmt(const char* format) const
{
    std::tm t;
    return ToGmt(m_time, &t) ? framework::FormatTm(t, format) : CString();
}
