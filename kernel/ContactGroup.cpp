/*
 * Resets and compares a contact group and converts it between its in-memory form and the group
 * element of the signalling messages.
 */
#include "kernel/ContactGroup.h"

#include "signalling/IeRecords.h"

void CContactGroup::Reset()
{
    m_groupNumber = 0;
    m_otherNumber = 0;
    m_name.Empty();
}

bool CContactGroup::Equals(const CContactGroup& other) const
{
    return m_groupNumber == other.m_groupNumber && m_otherNumber == other.m_otherNumber &&
           m_name == other.m_name;
}

void CContactGroup::ToContactGroupIe(const CContactGroup& group, IEContactGroupV1* element)
{
    // A group number of 65537 goes out as 1, so FromContactGroupIe yields a different key from the
    // sender's.
    element->otherNumber = static_cast<std::uint16_t>(group.m_otherNumber);
    element->groupNumber = static_cast<std::uint16_t>(group.m_groupNumber);
    element->name = group.m_name;
}

void CContactGroup::FromContactGroupIe(const IEContactGroupV1& element, CContactGroup* group)
{
    group->m_groupNumber = element.groupNumber;
    group->m_otherNumber = element.otherNumber;
    group->m_name = element.name;
}
