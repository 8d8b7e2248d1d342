#pragma once
// CContactGroupList: the user's contact groups, owned by the kernel: heap
// groups on a table keyed by the group number, listed in insertion order.
//
// Lock: the kernel lock, taken by every operation but GetStored (whose caller
// holds it and must not keep the pointer beyond it). Portable.
#include <cstdint>

#include "framework/String.h"
#include "kernel/ContactGroup.h"
#include "kernel/KernelLock.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsKey.h"

class CContactGroupList
{
public:
    explicit CContactGroupList(CKernelLock& lock);
    CContactGroupList(const CContactGroupList&) = delete;
    CContactGroupList& operator=(const CContactGroupList&) = delete;
    ~CContactGroupList();

    // Takes the heap group; one stored under its number is released and
    // replaced (the same object stays).
    void AddOrReplace(CContactGroup* group);
    // The stored group of that number takes the group's values, when the
    // number is the group's own.
    void Update(uint32_t number, const CContactGroup& group);
    bool Find(uint32_t number, CContactGroup* group);
    bool GetName(uint32_t number, CString& name);
    void Remove(uint32_t number);
    void RemoveAll();
    int GetCount();

    // The stored group itself, or null; no lock.
    CContactGroup* GetStored(uint32_t number);

private:
    using TTable = CMemDbs<CMemDbsUInt, CContactGroup*>;

    CKernelLock& m_lock;
    TTable m_table{TTable::eOverwrite};
};
