/*
 * Keeps contacts unique by display name and works out what differs between two lists. AddOrMerge
 * looks a name up before appending, and ContactChanges relies on the same lookup to pair the
 * contacts of both lists. The lookup is a linear scan, so comparing two lists takes time
 * proportional to the product of their sizes.
 */
#include "dastrel/Contact.h"

bool CContact::HasSameNumbers(const CContact* other) const
{
    return other && m_numbers == other->m_numbers;
}

CContact* CContactArray::FindByName(const std::wstring& name) const
{
    for (const auto& contact : m_contacts) {
        if (contact->m_name == name)
            return contact.get();
    }
    return nullptr;
}

void CContactArray::AddOrMerge(const std::wstring& name, const std::vector<std::wstring>* numbers,
                               const std::vector<uint32_t>* types)
{
    CContact* contact = FindByName(name);
    if (!contact) {
        // The list stores pointers, so a contact stays at its address when the vector grows.
        m_contacts.push_back(std::make_unique<CContact>());
        contact = m_contacts.back().get();
        contact->m_name = name;
    }
    // Either list may be null and is then skipped; existing entries are kept, and duplicates are
    // not filtered out.
    if (numbers)
        contact->m_numbers.insert(contact->m_numbers.end(), numbers->begin(), numbers->end());
    if (types)
        contact->m_types.insert(contact->m_types.end(), types->begin(), types->end());
}

// The result points into both lists, so they must outlive it. With A and B before, and B with a
// new number and C now, it holds Changed B, Added C, Removed A.
std::vector<TContactChange> ContactChanges(const CContactArray* previous, const CContactArray& current)
{
    std::vector<TContactChange> changes;
    for (int i = 0; i < current.GetSize(); ++i) {
        const CContact* contact = current.GetAt(i);
        const CContact* before = previous ? previous->FindByName(contact->m_name) : nullptr;
        if (!before)
            changes.push_back({ContactChangeKind::Added, contact});
        else if (!contact->HasSameNumbers(before))
            changes.push_back({ContactChangeKind::Changed, contact});
    }
    if (previous) {
        for (int i = 0; i < previous->GetSize(); ++i) {
            const CContact* contact = previous->GetAt(i);
            if (!current.FindByName(contact->m_name))
                changes.push_back({ContactChangeKind::Removed, contact});
        }
    }
    return changes;
}
