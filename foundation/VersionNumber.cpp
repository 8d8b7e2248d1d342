/*
 * Reads, orders and prints version numbers. Both text forms fill the same four fields, and
 * revision -1 is the mark by which Format picks the form to write.
 */
#include "foundation/VersionNumber.h"

#include <cstdio>
#include <tuple>

void CVersionNumber::Set(int32_t major, int32_t minor, int32_t build, int32_t revision)
{
    m_major = major;
    m_minor = minor;
    m_build = build;
    m_revision = revision;
}

bool CVersionNumber::Set(const char* text)
{
    CString lower(text);
    lower.MakeLower();
    // sscanf stores parts as it matches them, so a text of "2.1" fails both forms yet sets major
    // and minor, while build and revision keep their old values.
    int major = m_major, minor = m_minor, build = m_build, revision = m_revision;
    bool matched = false;
    if (std::sscanf(lower.GetString(), "%d.%d build %d", &major, &minor, &build) == 3) {
        // The three-part form is marked by revision -1, whatever the object held.
        revision = -1;
        matched = true;
    } else if (std::sscanf(lower.GetString(), "%d.%d.%d.%d", &major, &minor, &build, &revision) == 4) {
        matched = true;
    }
    Set(major, minor, build, revision);
    return matched;
}

bool CVersionNumber::Compare(const CVersionNumber& other) const
{
    return std::tie(m_major, m_minor, m_build, m_revision) <
           std::tie(other.m_major, other.m_minor, other.m_build, other.m_revision);
}

CString CVersionNumber::Format() const
{
    CString text;
    if (m_revision == -1)
        text.Format("%d.%02d build %03d", m_major, m_minor, m_build);
    else
        text.Format("%d.%d.%d.%d", m_major, m_minor, m_build, m_revision);
    return text;
}
