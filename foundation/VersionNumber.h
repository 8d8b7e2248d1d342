#pragma once
// A comparable version number of four signed parts, parsed from the two forms
// the program and the service write: "2.1 build 7" (three parts, revision -1)
// and "2.1.7.3".
#include <cstdint>

#include "framework/String.h"

class CVersionNumber
{
public:
    CVersionNumber() = default;
    CVersionNumber(int32_t major, int32_t minor, int32_t build, int32_t revision)
    {
        Set(major, minor, build, revision);
    }

    void Set(int32_t major, int32_t minor, int32_t build, int32_t revision);
    // Case does not matter. False when the text matches neither form; the
    // first parts may then have changed.
    bool Set(const char* text);

    bool operator==(const CVersionNumber& other) const = default;
    // True when this number is lower than the other.
    bool Compare(const CVersionNumber& other) const;
    bool IsGreater(const CVersionNumber& other) const { return other.Compare(*this); }
    bool IsGreaterOrEqual(const CVersionNumber& other) const { return !Compare(other); }

    // "%d.%02d build %03d" for the three-part form, else "%d.%d.%d.%d".
    CString Format() const;

    int32_t m_major = -1;
    int32_t m_minor = -1;
    int32_t m_build = -1;
    int32_t m_revision = -1;
};
