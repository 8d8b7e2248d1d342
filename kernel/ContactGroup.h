#pragma once
// CContactGroup: one contact group of the user's contact list. A plain value.

#include "framework/String.h"

#include <cstdint>

struct IEContactGroupV1;

class CContactGroup
{
public:
    CContactGroup() = default;

    void Reset();
    bool Equals(const CContactGroup& other) const;
    bool Differs(const CContactGroup& other) const { return !Equals(other); }
    friend bool operator==(const CContactGroup& a, const CContactGroup& b) { return a.Equals(b); }

    // Both numbers travel as 16 bits and are cut to them.
    static void ToContactGroupIe(const CContactGroup& group, IEContactGroupV1* element);
    static void FromContactGroupIe(const IEContactGroupV1& element, CContactGroup* group);

    std::uint32_t m_groupNumber = 0; // key of the group list
    std::uint32_t m_otherNumber = 0; // stored and sent unchanged
    CString m_name;
};
