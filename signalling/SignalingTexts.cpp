#include "signalling/SignalingTexts.h"

#include "signalling/VoipSignalingMessageV2.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace {

const char* NameOf(const char* const* names, std::size_t count, std::int64_t value)
{
    return value >= 0 && static_cast<std::uint64_t>(value) < count ? names[value] : "Unknown";
}

} // namespace

CString GetNumberKindName(std::int32_t kind)
{
    static const char* const kNames[] = {"Unspecified", "Home", "Office", "Mobile", "Voip", "Fax"};
    return NameOf(kNames, std::size(kNames), kind);
}

CString GetSexName(std::int32_t sex)
{
    static const char* const kNames[] = {"Unspecified", "Male", "Female"};
    return NameOf(kNames, std::size(kNames), sex);
}

CString GetIntervalUnitName(std::uint32_t unit)
{
    static const char* const kNames[] = {"Unspecified", "NanoSeconds", "Milliseconds",
                                         "Seconds",     "Minutes",     "Hours"};
    return NameOf(kNames, std::size(kNames), unit);
}

CString GetUserStatusName(std::int32_t)
{
    return "Unknown";
}

CString FormatIntervalValue(std::int32_t unit, std::int32_t value, bool plain)
{
    char text[64];
    if (plain)
        std::snprintf(text, sizeof text, "%d", value);
    else
        std::snprintf(text, sizeof text, "%d %s (%d)", value,
                      GetIntervalUnitName(static_cast<std::uint32_t>(unit)).GetString(), unit);
    return text;
}

CString FormatBalanceAmount(const IEBalanceV4& balance, bool enabled)
{
    if (!enabled)
        return CString();
    // shown = -amount, kept as a sign and a magnitude: the most negative
    // amount has no positive counterpart in 64 bits, and its magnitude 2^63
    // does fit an unsigned one. Whole units and hundredths truncate toward
    // zero; the whole part is printed in full (a 32-bit cut would show a
    // wrong number above 21 million units).
    const bool shownNegative = balance.amount > 0;
    const std::uint64_t magnitude = balance.amount < 0 ? 0 - static_cast<std::uint64_t>(balance.amount)
                                                       : static_cast<std::uint64_t>(balance.amount);
    const std::uint64_t wholeAbs = magnitude / 100000;
    const std::uint64_t centsAbs = (magnitude / 1000) % 100;
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02" PRIu64, shownNegative ? "-" : "", wholeAbs,
                  centsAbs);
    return text;
}

// --- the message's own text operations ------------------------------------------

namespace {

// The text form of one element or list: every one is empty, so a dump shows
// how many elements a message holds and nothing of what they hold.
CString ElementText()
{
    return CString();
}

} // namespace

CString CVoipSignalingMessageV2::GetErrorName(std::int32_t)
{
    return "Unknown";
}

CString CVoipSignalingMessageV2::Dump() const
{
    CString text;
    auto line = [&] {
        text += ElementText();
        text += "\n";
    };
    if (m_headerPresent)
        line();
    for (std::size_t code = 0; code < m_present.size(); ++code) {
        if (m_present[code])
            line();
        if (m_listPresent[code])
            line();
    }
    for (std::size_t i = 0; i < m_Unknown.size(); ++i)
        line();
    return text;
}
