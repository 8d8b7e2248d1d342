/*
 * Owns the user's contact records through a table of raw pointers and answers the kernel's
 * searches, counts and status changes on them. Lookup finds a record by name and type, and Store
 * takes in new ones, owning them from the call on whether it accepts or refuses them; both expect
 * the kernel lock to be held already. Searches by content walk the table in insertion order
 * instead. Results are copied out before the lock is released, so a caller's record does not
 * follow later changes to the list.
 */
#include "kernel/ContactList.h"

#include <ctime>
#include <memory>
#include <mutex>

#include "kernel/UserFiles.h"

namespace {

// A contact seen going offline and back within this span raises no new
// came-online notice.
constexpr int64_t kOfflineNoticeSeconds = 5 * 60;

// The Outlook contacts library numbers kinds from 2 (home); the record's
// kinds begin at 1.
uint32_t OutlookKind(uint32_t libraryKind)
{
    // Library kind 4 becomes 3, the value the record's mobile searches look for. Kinds outside 2
    // to 4 become 0, which is neither mobile nor fax there, so GetCallableNumber still accepts
    // such a number.
    switch (libraryKind) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

// Reads from disk, so it is called outside the kernel lock. GetDisplayPicturePath also creates the
// picture folder on the way.
uint32_t PictureChecksum(const CString& userName)
{
    uint32_t sum = 0;
    ComputeFileByteSum(GetDisplayPicturePath(userName), sum);
    return sum;
}

} // namespace

CContactList::CContactList(CKernelLock& lock) : m_lock(lock) {}

CContactList::~CContactList()
{
    RemoveAll();
}

int64_t CContactList::Now() const
{
    // Both sources must count in the same seconds, because IsOfflineTimeElapsed subtracts a mark
    // stored earlier from a fresh reading.
    return m_clock != nullptr ? m_clock() : int64_t(std::time(nullptr));
}

CContactRecord* CContactList::GetStored(const CString& name, int type)
{
    // type is a copy here, so the type Lookup writes back is lost; a caller that passed 0 can read
    // it from the record.
    return Lookup(name, type);
}

// A non-zero type is looked up as given and stays unchanged; 0 is overwritten only on success. A
// name held both as user and as phone contact yields the user for type 0. After a hit, name and
// type together form the exact table key, which Remove relies on.
CContactRecord* CContactList::Lookup(const CString& name, int& type)
{
    CContactRecord* stored = nullptr;
    if (type != 0) {
        return m_table.Lookup(TKeyData(name, unsigned(type)), stored) ? stored : nullptr;
    }
    for (int candidate : {1, 2}) {
        if (m_table.Lookup(TKeyData(name, unsigned(candidate)), stored)) {
            type = candidate;
            return stored;
        }
    }
    return nullptr;
}

// Under the record's own key; a record stored there is released. False when
// the table refused the key (a name agreeing with a stored one in all its
// indexed characters): the record is released, and the stored one stays.
bool CContactList::Store(CContactRecord* contact)
{
    // Type 0 is the look-ups' "a user, else a phone contact", no record's own:
    // a record stored under it could never be found, changed or removed.
    if (contact->m_contactType == 0) {
        m_trace.Format("CContactList::AddOrReplace - contact %s refused: it has no contact type",
                       contact->m_userName);
        delete contact;
        return false;
    }
    const TKeyData key(contact->m_userName, unsigned(contact->m_contactType));
    CContactRecord* stored = nullptr;
    // The old pointer has to be read before Insert overwrites the entry, or the replaced record
    // could not be freed.
    const bool present = m_table.Lookup(key, stored);
    // Adding the object that is already stored must end here: going on would delete the record the
    // table still points to.
    if (present && stored == contact)
        return true;
    if (m_table.Insert(key, contact, TTable::eTail) == 0) {
        m_trace.Format("CContactList::AddOrReplace - contact %s (type %d) refused: its name cannot be told "
                       "apart from a stored one",
                       contact->m_userName, contact->m_contactType);
        delete contact;
        return false;
    }
    if (present)
        delete stored;
    return true;
}

// The record belongs to the list from the call on, even when false comes back: a refused record
// has been deleted, so the caller must not use or free it.
bool CContactList::AddOrReplace(CContactRecord* contact)
{
    if (contact == nullptr)
        return false;
    if (contact->m_contactType == 1)
        contact->m_localPictureChecksum = PictureChecksum(contact->m_userName);
    std::scoped_lock lock(m_lock);
    return Store(contact);
}

// When the name differs from the record's own, the contact is stored anew under the new name, even
// if the old one was unknown. When the names agree, the stored record is changed in place and an
// unknown contact is not added. In both cases the group comes from the stored record if there is
// one, not from the update, and a type of 0 is replaced by the type found.
void CContactList::ApplyUpdate(const CString& givenName, int& type, CContactRecord& contact)
{
    // A user's name never changes: the record's own name is the key.
    const CString name = contact.m_contactType == 1 ? contact.m_userName : givenName;
    std::scoped_lock lock(m_lock);
    // A change of letter case alone is no rename, in line with the table key, which ignores case
    // as well.
    if (name.CompareNoCase(contact.m_userName) != 0) {
        // Renamed: the stored record gives way to a copy under the new name,
        // in the same group.
        int found = type != 0 ? type : 1;
        CContactRecord* stored = Lookup(name, found);
        if (stored == nullptr && type == 0) {
            found = 2;
            stored = Lookup(name, found);
        }
        // A contact with nothing stored under the old name starts in group 1, the same value
        // CContactRecord::Reset gives.
        uint64_t group = 1;
        if (stored != nullptr) {
            group = stored->m_groupNumber;
            if (type == 0)
                type = found;
            // Taken off the table but not freed yet: if Store refuses the new name, this pointer
            // goes back in.
            m_table.Remove(TKeyData(name, unsigned(found)));
        }
        // Store keeps or deletes what it is given, so it gets a heap copy; contact itself remains
        // the caller's.
        auto copy = std::make_unique<CContactRecord>(contact);
        copy->m_groupNumber = group;
        if (Store(copy.release())) {
            delete stored;
        } else if (stored != nullptr) {
            // The new name could not be stored: the contact stays as it was.
            m_table.Insert(TKeyData(name, unsigned(found)), stored, TTable::eTail);
        }
        return;
    }
    // found is not 0 here, so Lookup tests exactly one type; the phone contact is tried further
    // down, and only if the caller left the type open.
    int found = type != 0 ? type : 1;
    if (CContactRecord* stored = Lookup(name, found)) {
        if (type == 0)
            type = found;
        // CopyFrom replaces the whole record, so the values that must outlive the update are
        // written into it first.
        contact.m_localPictureChecksum = stored->m_localPictureChecksum;
        contact.m_groupNumber = stored->m_groupNumber;
        stored->CopyFrom(contact);
        stored->m_contactType = found; // the type of its key, whatever the update said
        return;
    }
    if (type != 0)
        return;
    found = 2;
    if (CContactRecord* stored = Lookup(name, found)) {
        type = 2;
        contact.m_groupNumber = stored->m_groupNumber;
        stored->CopyFrom(contact);
        stored->m_contactType = found;
    }
}

bool CContactList::Find(const CString& name, int type, CContactRecord* contact)
{
    std::scoped_lock lock(m_lock);
    const CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    // With a null contact the call is a plain existence test.
    if (contact != nullptr)
        contact->CopyFrom(*stored);
    return true;
}

bool CContactList::Contains(const CString& name, int& type)
{
    std::scoped_lock lock(m_lock);
    return Lookup(name, type) != nullptr;
}

bool CContactList::GetFirst(CContactRecord* contact)
{
    std::scoped_lock lock(m_lock);
    TKeyData key;
    CContactRecord* stored = nullptr;
    if (!m_table.GetFirst(key, stored))
        return false;
    contact->CopyFrom(*stored);
    return true;
}

bool CContactList::GetNext(CContactRecord* contact)
{
    std::scoped_lock lock(m_lock);
    // The position of the walk is nothing but the name and type in the caller's copy, so these
    // must not be altered between calls. The lock is free in between, and contacts may come and go
    // during a walk.
    TKeyData key(contact->m_userName, unsigned(contact->m_contactType));
    CContactRecord* stored = nullptr;
    if (!m_table.LookupNext(key, stored))
        return false;
    contact->CopyFrom(*stored);
    return true;
}

bool CContactList::FindByName(const CString& name, CContactRecord* contact, bool* ambiguous)
{
    if (ambiguous != nullptr)
        *ambiguous = false;
    std::scoped_lock lock(m_lock);
    bool found = false;
    TKeyData key;
    CContactRecord* stored = nullptr;
    for (bool more = m_table.GetHead(key, stored); more; more = m_table.GetNext(key, stored)) {
        if (name.CompareNoCase(stored->m_userName) != 0 && name.CompareNoCase(stored->m_displayName) != 0)
            continue;
        // The first match stays the answer and the return value stays true; a second one sets only
        // the flag. A caller passing null for ambiguous cannot tell that there were two.
        if (found) {
            if (ambiguous != nullptr)
                *ambiguous = true;
            break;
        }
        found = true;
        if (contact != nullptr)
            contact->CopyFrom(*stored);
    }
    return found;
}

// Walks the contacts in insertion order. A VoIP-in match ends the search at once and replaces the
// name of an earlier match. A match among the other numbers is provisional, since a second
// matching contact makes the result ambiguous and stops the walk. Equality is decided by
// ContactNumbersMatch, so nothing is found until a comparer has been set.
bool CContactList::FindByNumber(const CString& number, int country, CString* name, int* type, bool* ambiguous,
                                bool preferUserName)
{
    bool dummyAmbiguous = false;
    int dummyType = 0;
    CString dummyName;
    // Outputs the caller left null are redirected to locals, so the search can write to them
    // without testing.
    bool& isAmbiguous = ambiguous != nullptr ? *ambiguous : dummyAmbiguous;
    int& foundType = type != nullptr ? *type : dummyType;
    CString& foundName = name != nullptr ? *name : dummyName;
    isAmbiguous = false;
    foundType = 0;

    auto matches = [&](const CString& text) { return ContactNumbersMatch(text, number, country); };
    auto takeName = [&](const CContactRecord& record) {
        foundName =
            preferUserName || record.m_displayName.IsEmpty() ? record.m_userName : record.m_displayName;
    };

    std::scoped_lock lock(m_lock);
    bool result = false;
    bool earlier = false;
    TKeyData key;
    CContactRecord* stored = nullptr;
    for (bool more = m_table.GetHead(key, stored); more; more = m_table.GetNext(key, stored)) {
        const CContactRecord& record = *stored;
        if (matches(record.m_voipInNumber)) {
            takeName(record);
            return true;
        }
        bool matched = false;
        // The break leaves one set only. A contact that matches in both sets and in its list still
        // counts once, because ambiguity is judged per record after these loops.
        for (const CString* set : {record.m_numbers, record.m_numbers2}) {
            for (int i = 0; i < CContactRecord::kNumbers; ++i) {
                if (matches(set[i])) {
                    takeName(record);
                    foundType = record.m_contactType;
                    matched = true;
                    break;
                }
            }
        }
        for (const CString& listed : record.m_numberList) {
            if (matches(listed)) {
                takeName(record);
                foundType = record.m_contactType;
                matched = true;
                break;
            }
        }
        if (matched && earlier) {
            isAmbiguous = true;
            break;
        }
        if (matched) {
            result = true;
            earlier = true;
        }
    }
    // An ambiguous number still returns true, set by the first match, but with an empty name and
    // type 0. Callers have to look at the flag or the name before using the result.
    if (isAmbiguous) {
        foundName.Empty();
        foundType = 0;
    }
    return result;
}

bool CContactList::GetDisplayName(const CString& name, int& type, CString& text)
{
    // Answered ahead of the lookup, so this name has a display text without being in the list, and
    // type becomes 1 whatever was asked for.
    if (name.CompareNoCase("echo123") == 0) {
        type = 1;
        text = name;
        return true;
    }
    std::scoped_lock lock(m_lock);
    const CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    text = stored->m_displayName.IsEmpty() ? stored->m_userName : stored->m_displayName;
    return true;
}

bool CContactList::GetStatus(const CString& name, int& type, int& status)
{
    std::scoped_lock lock(m_lock);
    const CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    status = stored->m_status;
    return true;
}

bool CContactList::UpdateStatus(const CString& name, int& type, int status)
{
    std::scoped_lock lock(m_lock);
    CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    stored->m_status = status;
    return true;
}

bool CContactList::MarkWentOffline(const CString& name, int& type)
{
    std::scoped_lock lock(m_lock);
    CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    stored->m_wentOfflineTime = Now();
    return true;
}

bool CContactList::IsOfflineTimeElapsed(const CString& name, int& type)
{
    std::scoped_lock lock(m_lock);
    const CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    const int64_t now = Now();
    // A mark of 1000 is not elapsed at 1300, since 300 is not more than 300, but is at 1301. The
    // first comparison gives false when the clock was set back behind the mark.
    return now > stored->m_wentOfflineTime && now - stored->m_wentOfflineTime > kOfflineNoticeSeconds;
}

int CContactList::CountContacts()
{
    std::scoped_lock lock(m_lock);
    int count = 0;
    TKeyData key;
    CContactRecord* stored = nullptr;
    for (bool more = m_table.GetHead(key, stored); more; more = m_table.GetNext(key, stored)) {
        // Phone and Outlook contacts count whatever their status; the exclusion concerns user
        // contacts with status 101.
        if (!(stored->m_contactType == 1 && stored->m_status == 101))
            ++count;
    }
    return count;
}

int CContactList::CountOnlineUsers()
{
    std::scoped_lock lock(m_lock);
    int count = 0;
    TKeyData key;
    CContactRecord* stored = nullptr;
    for (bool more = m_table.GetHead(key, stored); more; more = m_table.GetNext(key, stored)) {
        const int status = stored->m_status;
        // The test lists the statuses that do not count, so a status not named here, such as 0,
        // counts.
        if (stored->m_contactType == 1 && status != 2 && status != 7 && status != 100 && status != 101)
            ++count;
    }
    return count;
}

void CContactList::Remove(const CString& name, int& type)
{
    std::scoped_lock lock(m_lock);
    CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return;
    // Lookup has turned a type of 0 into the one found. A key built with 0 would remove nothing
    // and leave the table pointing to the record deleted next.
    m_table.Remove(TKeyData(name, unsigned(type)));
    delete stored;
}

void CContactList::RemoveAll()
{
    std::scoped_lock lock(m_lock);
    TKeyData key;
    CContactRecord* stored = nullptr;
    // The entry goes before its record is freed, so the table holds no pointer to a deleted record
    // between rounds.
    while (m_table.GetFirst(key, stored)) {
        m_table.Remove(key);
        delete stored;
    }
}

// Numbers and kinds belong together by position. A kinds list shorter than the numbers is
// accepted; SearchNumber treats the missing ones as unknown. An Outlook entry already stored under
// the name is replaced.
bool CContactList::AddOutlookEntry(const CString& name, const std::vector<CString>& numbers,
                                   const std::vector<uint32_t>& kinds)
{
    auto contact = std::make_unique<CContactRecord>();
    contact->m_contactType = 3;
    contact->m_userName = name;
    contact->m_numberList = numbers;
    for (uint32_t kind : kinds)
        contact->m_numberKindList.push_back(OutlookKind(kind));
    std::scoped_lock lock(m_lock);
    return Store(contact.release());
}

void CContactList::RemoveOutlookEntry(const CString& name)
{
    // The type has to be given, as a lookup with 0 does not reach Outlook contacts; Remove takes
    // it by reference, hence the local.
    int type = 3;
    Remove(name, type);
}

bool CContactList::RefreshPictureChecksum(const CString& name)
{
    // the file is read before the lock: the list is not held for the disk
    const uint32_t sum = PictureChecksum(name);
    std::scoped_lock lock(m_lock);
    // Type 1 rather than 0, so a phone contact of the same name is not touched.
    int type = 1;
    CContactRecord* stored = Lookup(name, type);
    if (stored == nullptr)
        return false;
    stored->m_localPictureChecksum = sum;
    return true;
}

int CContactList::GetCount()
{
    std::scoped_lock lock(m_lock);
    return m_table.GetCount();
}
