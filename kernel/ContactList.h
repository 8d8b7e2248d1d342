#pragma once
// CContactList: the user's contacts, owned by the kernel. Heap records on a
// table keyed by (user name, contact type), the name compared without regard
// to case (A-Z folded) and taking part in the index with its first 40
// characters; listed in insertion order. Every record leaves the table only
// by being released.
//
// Two names that agree in their first 40 characters but differ after them
// cannot share the index: the second is refused with a trace (and released),
// never stored over the first.
//
// Type 0 in a lookup means a user contact (1) or else a phone contact (2);
// Outlook contacts (3) are found only when asked for by type. Operations that
// take the type by reference give back the type found. No record is stored
// with type 0, and an update leaves a record the type of its key.
//
// Lock: the kernel lock, taken by every operation but GetStored (whose caller
// holds it and must not keep the pointer beyond it). Copies handed out are the
// caller's. Portable.
#include <cstdint>
#include <vector>

#include "framework/String.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelLock.h"
#include "kernel/StoreTrace.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsKey.h"
#include "tables/MemDbsString.h"

class CContactList
{
public:
    static constexpr int kNameDigits = 40;
    using TKey = CMemDbsCombi<CMemDbsString<kNameDigits, 0>, CMemDbsUInt>;
    // Seconds since 1970; the clock of the went-offline marks.
    using ClockFn = int64_t (*)();

    explicit CContactList(CKernelLock& lock);
    CContactList(const CContactList&) = delete;
    CContactList& operator=(const CContactList&) = delete;
    ~CContactList();

    void SetTrace(const TStoreTrace& trace) { m_trace = trace; }
    void SetClock(ClockFn clock) { m_clock = clock; }

    // Takes the heap record. A user contact's local picture checksum is taken
    // from its display-picture file first. A record stored under the key is
    // released and replaced (the same object stays). False when the record
    // was refused (and released).
    bool AddOrReplace(CContactRecord* contact);
    // A contact from the server, possibly renamed (see the .cpp); contact is
    // changed on the way (group number, picture checksum).
    void ApplyUpdate(const CString& name, int& type, CContactRecord& contact);
    bool Find(const CString& name, int type, CContactRecord* contact);
    bool Exists(const CString& name, int type, CContactRecord* contact) { return Find(name, type, contact); }
    bool Contains(const CString& name, int& type);
    // Key order: the smallest key, and the one after the contact's key.
    bool GetFirst(CContactRecord* contact);
    bool GetNext(CContactRecord* contact);
    // In insertion order, the user name or display name equal without regard
    // to case; ambiguous when a second record matches too.
    bool FindByName(const CString& name, CContactRecord* contact, bool* ambiguous);
    bool FindByNumber(const CString& number, int country, CString* name, int* type, bool* ambiguous,
                      bool preferUserName);
    bool GetDisplayName(const CString& name, int& type, CString& text);
    bool GetStatus(const CString& name, int& type, int& status);
    bool UpdateStatus(const CString& name, int& type, int status);
    bool MarkWentOffline(const CString& name, int& type);
    // More than five minutes since the contact went offline.
    bool IsOfflineTimeElapsed(const CString& name, int& type);
    int CountContacts();
    int CountOnlineUsers();
    void Remove(const CString& name, int& type);
    void RemoveAll();
    // A contact of the Outlook contacts library (type 3); its kinds arrive in
    // the library's numbering (2 home, 3 office, 4 mobile).
    bool AddOutlookEntry(const CString& name, const std::vector<CString>& numbers,
                         const std::vector<uint32_t>& kinds);
    void RemoveOutlookEntry(const CString& name);
    // The user contact's local picture checksum follows its picture file again
    // (a new picture arrived); false when there is no such contact.
    bool RefreshPictureChecksum(const CString& name);
    int GetCount();

    // The stored record itself, or null; no lock.
    CContactRecord* GetStored(const CString& name, int type);

private:
    using TTable = CMemDbs<TKey, CContactRecord*>;
    using TKeyData = CMemDbsCombiData<CMemDbsString<kNameDigits, 0>, CMemDbsUInt>;

    // type 0: 1, then 2; the type found written back.
    CContactRecord* Lookup(const CString& name, int& type);
    bool Store(CContactRecord* contact);
    int64_t Now() const;

    CKernelLock& m_lock;
    TTable m_table{TTable::eOverwrite};
    TStoreTrace m_trace;
    ClockFn m_clock = nullptr;
};
