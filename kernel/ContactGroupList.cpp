/*
 * Keeps heap-allocated contact groups in a table of raw pointers and frees them when they are
 * replaced or removed. Callers hand in groups and get copies back, made while the kernel lock is
 * held; GetStored is the exception and gives out the pointer in the table.
 */
#include "kernel/ContactGroupList.h"

#include <mutex>

CContactGroupList::CContactGroupList(CKernelLock& lock) : m_lock(lock) {}

CContactGroupList::~CContactGroupList()
{
    RemoveAll();
}

CContactGroup* CContactGroupList::GetStored(uint32_t number)
{
    CContactGroup* stored = nullptr;
    return m_table.Lookup(number, stored) ? stored : nullptr;
}

void CContactGroupList::AddOrReplace(CContactGroup* group)
{
    if (group == nullptr)
        return;
    std::scoped_lock lock(m_lock);
    // The old pointer is fetched before Insert overwrites the entry; afterwards nothing would lead
    // to it and it could not be freed.
    CContactGroup* stored = GetStored(group->m_groupNumber);
    if (stored == group)
        return;
    if (m_table.Insert(group->m_groupNumber, group, TTable::eTail) == 0) {
        delete group; // only a memory shortage refuses a number key
        return;
    }
    delete stored;
}

void CContactGroupList::Update(uint32_t number, const CContactGroup& group)
{
    std::scoped_lock lock(m_lock);
    CContactGroup* stored = GetStored(number);
    // Refusing a group with another number keeps the table key equal to the stored group's
    // m_groupNumber.
    if (number != group.m_groupNumber || stored == nullptr || stored == &group)
        return;
    *stored = group;
}

bool CContactGroupList::Find(uint32_t number, CContactGroup* group)
{
    std::scoped_lock lock(m_lock);
    const CContactGroup* stored = GetStored(number);
    if (stored == nullptr)
        return false;
    if (group != nullptr)
        *group = *stored;
    return true;
}

bool CContactGroupList::GetName(uint32_t number, CString& name)
{
    std::scoped_lock lock(m_lock);
    const CContactGroup* stored = GetStored(number);
    if (stored == nullptr)
        return false;
    name = stored->m_name;
    return true;
}

void CContactGroupList::Remove(uint32_t number)
{
    std::scoped_lock lock(m_lock);
    CContactGroup* stored = GetStored(number);
    if (stored == nullptr)
        return;
    m_table.Remove(number);
    delete stored;
}

void CContactGroupList::RemoveAll()
{
    std::scoped_lock lock(m_lock);
    unsigned number = 0;
    CContactGroup* stored = nullptr;
    // Restarts from the first entry every round, so no position has to survive a Remove.
    while (m_table.GetFirst(number, stored)) {
        m_table.Remove(number);
        delete stored;
    }
}

int CContactGroupList::GetCount()
{
    std::scoped_lock lock(m_lock);
    return m_table.GetCount();
}
