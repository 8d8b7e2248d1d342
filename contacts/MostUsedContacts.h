#pragma once
// CMostUsedContacts: how often, and when last, each destination was called or
// sent an SMS, per user, kept in memory and in the file MostUsedContacts.dat
// of the user's data folder.
//
// A destination is a contact (its key and contact type, 1 user, 2 phone
// contact) or a bare number (type 0), which is found again in any written form
// that converts to the same number for the user's country.
//
// The kernel owns the one instance; the main window and the panes call it on
// the GUI thread only, so it takes no lock. Entries are heap objects owned by
// the store; callers get copies.
//
// Uses that cannot be written (a full disk, a read-only folder, a file another
// program holds) stay in memory, and the file whole: they are written with
// the next save, when the program retries its pending saves
// (framework/PendingSaves.h) and, at the latest, when the store ends.

#include "framework/PendingSaves.h"
#include "framework/String.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsString.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TMostUsedEntry
{
    // Empty destination, type 0, both counts 0, both times the current time.
    TMostUsedEntry();
    void Reset();
    void Reset(std::int64_t now);

    CString destination;
    std::uint32_t destinationType = 0; // 0 a bare number, else the contact type
    std::int64_t lastUsed = 0;         // last call, seconds since 1970 (UTC)
    std::uint32_t usageCount = 0;      // calls
    std::int64_t lastUsedSms = 0;      // last SMS
    std::uint32_t usageCountSms = 0;   // SMS
};

class CMostUsedContacts final : public IPendingSave
{
public:
    // The shell's per-user data folder (created when missing); false when it
    // cannot be had. Supplied at start-up.
    using DataFolderFunction = std::function<bool(const CString& userName, CString* folder)>;
    // Seconds since 1970 (UTC).
    using ClockFunction = std::function<std::int64_t()>;

    CMostUsedContacts();
    CMostUsedContacts(const CMostUsedContacts&) = delete;
    CMostUsedContacts& operator=(const CMostUsedContacts&) = delete;
    ~CMostUsedContacts();

    void SetDataFolderFunction(DataFolderFunction function) { m_dataFolder = std::move(function); }
    void SetClock(ClockFunction clock) { m_clock = std::move(clock); }

    // The user whose file is used; with an empty name nothing is saved.
    // What the last user's store could not write is tried once more first.
    void SetUser(const CString& userName);
    const CString& GetUser() const { return m_userName; }
    // The user's file, with the uses kept beside it while it could not be
    // read (merged into it when it can be read again). While uses of this
    // user wait to be written, the store holds more than the file: it is
    // written instead of read.
    void LoadUser();
    bool GetFilePath(const CString& userName, CString* path) const;
    // Replaces the tables' content with the file's (version 2 only). A file
    // that cannot be read or understood (another version, a damaged version
    // line) leaves the store empty and is never overwritten: saves go to the
    // file beside it ("MostUsedContacts.dat.new") instead.
    void Load(const CString& path);
    bool IsFileKept() const { return m_keepFile; }
    static CString SideFilePath(const CString& path);
    // Rewrites the file whole, through a temporary file flushed to the disk
    // and renamed over it.
    bool Save();
    bool RetrySave() override { return !m_unsaved || Save(); }

    bool Find(const CString& destination, int country, std::uint32_t type, TMostUsedEntry* entry);
    // Count one use (creating the entry when needed), save, and return the
    // entry's new count of that kind.
    unsigned AddCall(const CString& destination, int country, std::uint32_t type);
    unsigned AddSms(const CString& destination, int country, std::uint32_t type);
    bool Remove(const CString& destination, int country, std::uint32_t type);
    // RemoveAll, then Save: the save's result.
    bool Clear();
    // Deletes every entry; the file is left alone.
    void RemoveAll();

    // Walk from the most used entry down: the cursor is the total (calls plus
    // SMS) and the duplicate sequence of the entry returned last.
    bool GetFirst(unsigned* key, std::uint32_t* sequence, TMostUsedEntry* entry);
    bool GetNext(unsigned* key, std::uint32_t* sequence, TMostUsedEntry* entry);

    int GetCount() const { return static_cast<int>(m_entries.GetCount() + m_apart.size()); }

private:
    enum class ELoad
    {
        Missing,
        Understood,
        NotUnderstood,
    };
    // Adds the file's entries to what the store holds.
    ELoad LoadFile(const CString& path);

    using EntryKeyClass = CMemDbsCombi<CMemDbsString<40, 0>, CMemDbsUInt>;
    using EntryKey = CMemDbsCombiData<CMemDbsString<40, 0>, CMemDbsUInt>;
    // The string key's digits cover this many characters.
    static constexpr int kKeyCharacters = 40;

    std::int64_t Now() const;
    TMostUsedEntry* FindEntry(const CString& destination, int country, std::uint32_t type);
    TMostUsedEntry* FindExact(const CString& destination, std::uint32_t type);
    // Adds the entry to both tables; an entry already stored under its key
    // takes over the new one's counts instead, and the new one is deleted.
    TMostUsedEntry* Store(TMostUsedEntry* entry);
    void Reorder(TMostUsedEntry* entry);
    bool TakeOutOfOrder(const TMostUsedEntry* entry);
    unsigned Count(const CString& destination, int country, std::uint32_t type, bool sms);
    // Every entry, in the order of the file: the table's key order, then the
    // long destinations.
    std::vector<TMostUsedEntry*> EntriesInKeyOrder();

    CString m_userName;
    // (destination, type) -> entry; owns the entries.
    CMemDbs<EntryKeyClass, TMostUsedEntry*> m_entries{1};
    // Destinations longer than the key's characters, kept apart so that two
    // of them that share their first characters are never taken for one;
    // owns its entries.
    std::vector<TMostUsedEntry*> m_apart;
    // Total use -> entry, duplicates in insertion order; owns nothing.
    CMemDbs<CMemDbsDup<CMemDbsUInt>, TMostUsedEntry*> m_order{2};
    bool m_keepFile = false;    // saves go beside the user's file
    bool m_unsaved = false;     // the last save failed: memory holds more than the file
    bool m_saveNowhere = false; // the file beside it cannot be read either
    DataFolderFunction m_dataFolder;
    ClockFunction m_clock;
};
