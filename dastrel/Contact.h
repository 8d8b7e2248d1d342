#pragma once
// The library's own contact list: what one read of the Outlook contacts folder
// found, merged by display name, and what changed between two reads.
// Portable: no Windows header, so the host build checks it under the sanitizers.
// Used by the worker thread alone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CContact
{
public:
    // True when both hold the same numbers in the same order (compared exactly);
    // the kinds of the numbers are not compared.
    bool HasSameNumbers(const CContact* other) const;

    std::wstring m_name;                 // display name: the contact's identity
    std::vector<uint32_t> m_types;       // DastrelNumberType of each number
    std::vector<std::wstring> m_numbers; // non-empty, in reading order
};

// Owns its contacts; order is the order of first appearance in the read.
class CContactArray
{
public:
    // The first contact whose name equals `name` exactly, or null.
    CContact* FindByName(const std::wstring& name) const;

    // A contact of that name gets the numbers and types appended after its own;
    // otherwise a new contact is appended at the end.
    void AddOrMerge(const std::wstring& name, const std::vector<std::wstring>* numbers,
                    const std::vector<uint32_t>* types);

    int GetSize() const { return static_cast<int>(m_contacts.size()); }
    const CContact* GetAt(int index) const { return m_contacts[static_cast<std::size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<CContact>> m_contacts;
};

enum class ContactChangeKind
{
    Added,
    Changed,
    Removed,
};

struct TContactChange
{
    ContactChangeKind kind = ContactChangeKind::Added;
    const CContact* contact = nullptr; // in `current` for Added/Changed, in `previous` for Removed
};

// What one read reports against the read before it: additions and changes in
// the order of `current`, then removals in the order of `previous`. Without a
// previous read every contact is an addition.
std::vector<TContactChange> ContactChanges(const CContactArray* previous, const CContactArray& current);
