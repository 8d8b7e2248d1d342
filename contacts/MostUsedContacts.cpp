/*
 * Counts the calls and SMS made to each destination and keeps the list sorted by total use, with
 * one text file per user as its lasting copy. LoadUser parses that file record by record into
 * entries; AddCall and AddSms find or create an entry, raise a count, move it in the order and
 * save the whole list again. An entry is owned by m_entries or m_apart while m_order holds a
 * second pointer to it, so a deleted entry has to leave both. SetUser must come before LoadUser,
 * and the flags m_keepFile and m_saveNowhere then decide where a save may write.
 */
#include "contacts/MostUsedContacts.h"

#include "contacts/PhoneNumbers.h"
#include "framework/DurableFile.h"
#include "framework/Time.h"

#include <climits>
#include <cstdio>
#include <string>

namespace {

const char* const kFileName = "MostUsedContacts.dat";
// Closes each record and also follows the version line. LoadFile accepts it only as a whole line,
// so a longer or shorter run of dashes does not end a record.
const char* const kSeparator = "----------";
const char* const kTimeFormat = "%04d-%02d-%02d %02d:%02d:%02d";
constexpr int kVersion = 2;
constexpr int kOldestYear = 1980;

#ifdef _WIN32
const char* const kPathFormat = "%s\\%s";
#else
const char* const kPathFormat = "%s/%s";
#endif

// The range test works because tab, line feed, vertical tab, form feed and carriage return have
// consecutive codes, 9 to 13.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decimal prefix as atoi reads it, held to the int range: "12x" is 12,
// "x" is 0.
int DecimalPrefix(const char* text, const char** end = nullptr)
{
    while (IsBlank(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    long long value = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Held one above INT_MAX so that "-2147483648" still reaches INT_MIN once the sign is
        // applied, while a long run of digits cannot overflow the long long. "99999999999" comes
        // out as 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    // A null end tells the caller that no digit was found, which the result cannot: "0" and "x"
    // both give 0.
    if (end != nullptr) {
        *end = text == digits ? nullptr : text;
    }
    value = negative ? -value : value;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Counts and types are unsigned 32-bit: read as strtoul reads them (a sign
// allowed, a negative value wrapping), held to 32 bits, so every value the
// store writes reads back the same.
std::uint32_t CountValue(const CString& text)
{
    const char* p = text;
    while (IsBlank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Capping after each digit keeps value * 10 + 9 within 64 bits however many digits follow:
        // "4294967296" reads as 4294967295.
        if (value > 0xFFFFFFFFu) {
            value = 0xFFFFFFFFu;
        }
    }
    const auto result = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps by definition: "-1" gives 4294967295.
    return negative ? 0u - result : result;
}

// "%d-%d-%d %d:%d:%d": six numbers with their literal separators (the blank
// may be any run of white space, or none).
bool ScanTime(const CString& text, int fields[6])
{
    const char* p = text;
    const char separators[] = {'-', '-', ' ', ':', ':'};
    // "2024-05-06 07:08:09" gives 2024, 5, 6, 7, 8 and 9. A date alone fails at the fourth field,
    // where DecimalPrefix finds no digit. A second dash counts as a sign, so "2024--5-06 07:08:09"
    // yields month -5, which ReadTime then refuses by its range.
    for (int i = 0; i < 6; ++i) {
        const char* end = nullptr;
        fields[i] = DecimalPrefix(p, &end);
        if (end == nullptr) {
            return false;
        }
        p = end;
        // Nothing is compared after the seconds, so text behind them is ignored.
        if (i == 5) {
            break;
        }
        if (separators[i] == ' ') {
            while (IsBlank(*p)) {
                ++p;
            }
        } else if (*p++ != separators[i]) {
            return false;
        }
    }
    return true;
}

// A time line of six numbers sets the time; fewer numbers, a field out of its
// calendar range or a moment the platform cannot represent leave it alone.
void ReadTime(const CString& text, std::int64_t* time)
{
    int f[6];
    // On false the array may be filled only in part, so it is not used. The caller's time keeps
    // its preset value, which in LoadFile is the moment of loading.
    if (!ScanTime(text, f)) {
        return;
    }
    // An early year is raised, not refused: 1975-03-01 is taken as 1980-03-01.
    if (f[0] < kOldestYear) {
        f[0] = kOldestYear;
    }
    if (f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] < 0 || f[3] > 23 || f[4] < 0 || f[4] > 59 ||
        f[5] < 0 || f[5] > 59) {
        return;
    }
    const CTime local(f[0], f[1], f[2], f[3], f[4], f[5]);
    if (local.IsValid()) {
        *time = local.GetTime();
    }
}

// Writes the fields in the order ScanTime reads them, padded with zeros, as in 2024-05-06
// 07:08:09.
CString FormatTime(std::int64_t time)
{
    const CTime local(time);
    CString text;
    text.Format(kTimeFormat, local.GetYear(), local.GetMonth(), local.GetDay(), local.GetHour(),
                local.GetMinute(), local.GetSecond());
    return text;
}

// Letters A to Z folded, as the entry table's string key folds them.
char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes outside A to Z must be equal, so accented letters in different case do not match.
bool SameTextNoCase(const CString& a, const CString& b)
{
    if (a.GetLength() != b.GetLength()) {
        return false;
    }
    for (int i = 0; i < a.GetLength(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Leaves *rest alone unless the prefix matches. LoadFile's prefixes end in "=", which keeps
// "USAGECOUNT=" from matching "USAGECOUNTSMS=4", so the order of its tests does not matter.
bool HasPrefixNoCase(const CString& line, const char* prefix, CString* rest)
{
    int n = 0;
    while (prefix[n] != '\0') {
        ++n;
    }
    if (line.GetLength() < n || !SameTextNoCase(line.Left(n), prefix)) {
        return false;
    }
    *rest = line.Mid(n);
    return true;
}

// One line of the text from the position on, without its end; false at the
// end. CR LF and LF end a line alike.
bool ReadLine(const std::string& text, std::size_t* position, CString* line)
{
    if (*position >= text.size()) {
        return false;
    }
    std::size_t end = text.find('\n', *position);
    // The next start is fixed before end steps back over a "\r". With "A\r\nB" the first call
    // returns "A" and moves the position to 3, the second returns "B" and moves it to 4, the third
    // returns false.
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) {
        end = text.size();
    }
    if (end > *position && text[end - 1] == '\r') {
        --end;
    }
    *line = CString(std::string_view(text).substr(*position, end - *position));
    *position = next;
    return true;
}

// The first line with the prefix decides, wherever it stands. An empty file counts as version 1
// and "FILEVERSION=" without digits as 0, so LoadFile leaves both unread.
int VersionOf(const std::string& text)
{
    std::size_t position = 0;
    CString line, rest;
    while (ReadLine(text, &position, &line)) {
        if (HasPrefixNoCase(line, "FILEVERSION=", &rest)) {
            return DecimalPrefix(rest);
        }
    }
    return 1;
}

// This sum is the key in m_order, so a change to either count has to be followed by Reorder.
std::uint32_t Total(const TMostUsedEntry* entry)
{
    return entry->usageCount + entry->usageCountSms;
}

} // namespace

// --- entry ---------------------------------------------------------------------

TMostUsedEntry::TMostUsedEntry()
{
    Reset();
}

// Uses the system time. The store calls the other overload, so that its own clock function
// applies.
void TMostUsedEntry::Reset()
{
    Reset(CTime::GetCurrentTime().GetTime());
}

void TMostUsedEntry::Reset(std::int64_t now)
{
    destination.Empty();
    destinationType = 0;
    lastUsed = now;
    usageCount = 0;
    lastUsedSms = now;
    usageCountSms = 0;
}

// --- store ---------------------------------------------------------------------

CMostUsedContacts::CMostUsedContacts() = default;

CMostUsedContacts::~CMostUsedContacts()
{
    // Must run before RemoveAll: Save writes what is in memory, and after it would write an empty
    // list.
    RetrySave();
    MarkSaveDone(this);
    RemoveAll();
}

void CMostUsedContacts::SetUser(const CString& userName)
{
    // Comes before m_userName changes, because Save derives its path from that name and its target
    // from m_keepFile, which still belong to the previous user.
    if (userName.CompareNoCase(m_userName) != 0 && m_unsaved)
        Save();
    if (userName.CompareNoCase(m_userName) != 0) {
        // Reached even when the save above failed. The flag must not carry over, or LoadUser would
        // write the previous user's entries into the new user's file instead of reading it.
        m_unsaved = false;
        MarkSaveDone(this);
    }
    m_userName = userName;
    m_keepFile = false;
    m_saveNowhere = false;
}

std::int64_t CMostUsedContacts::Now() const
{
    return m_clock ? m_clock() : CTime::GetCurrentTime().GetTime();
}

void CMostUsedContacts::LoadUser()
{
    CString path;
    if (!GetFilePath(m_userName, &path)) {
        return;
    }
    if (m_unsaved) {
        Save();
        return;
    }
    RemoveAll();
    const CString side = SideFilePath(path);
    // LoadFile adds to the store, so the two files sum up: 5 calls in the user's file and 2 in the
    // one beside it give 7. The second is read even if the first is not understood, so that
    // counting goes on from there.
    const ELoad own = LoadFile(path);
    const ELoad beside = LoadFile(side);
    m_keepFile = own == ELoad::NotUnderstood;
    // With both files unreadable there is no target left that a save could replace without losing
    // content, so Save refuses.
    m_saveNowhere = m_keepFile && beside == ELoad::NotUnderstood;
    if (m_keepFile)
        TellFileKept(path);
    if (!m_keepFile && beside == ELoad::Understood && Save()) {
        // One file again, with the uses counted while it was kept unread.
        std::remove(side);
    }
}

CString CMostUsedContacts::SideFilePath(const CString& path)
{
    return path + ".new";
}

bool CMostUsedContacts::GetFilePath(const CString& userName, CString* path) const
{
    CString folder;
    // The order matters: calling an empty std::function would throw. *path is written only on
    // success.
    if (userName.IsEmpty() || !m_dataFolder || !m_dataFolder(userName, &folder)) {
        return false;
    }
    path->Format(kPathFormat, folder, kFileName);
    return true;
}

void CMostUsedContacts::Load(const CString& path)
{
    // Loading replaces what the store holds: a second load must not count
    // the file's uses twice.
    RemoveAll();
    // A missing file is no reason to keep anything, so the next save may create it. The file
    // beside this one is not read here.
    m_keepFile = LoadFile(path) == ELoad::NotUnderstood;
}

CMostUsedContacts::ELoad CMostUsedContacts::LoadFile(const CString& path)
{
    std::string text;
    // Missing and unreadable are told apart because a missing file may be created by a save, while
    // an unreadable one must not be replaced.
    switch (ReadWholeFile(path, text)) {
    case EFileRead::Missing:
        return ELoad::Missing;
    case EFileRead::Unreadable:
        return ELoad::NotUnderstood;
    case EFileRead::Read:
        break;
    }
    // A file of another version, or whose version line is damaged, is not
    // read, and never overwritten.
    if (VersionOf(text) != kVersion) {
        return ELoad::NotUnderstood;
    }
    TMostUsedEntry* pending = new TMostUsedEntry;
    // Presets both times, so a record with a missing or bad time line gets the moment of loading.
    pending->Reset(Now());
    CString line, rest;
    // Ends a record. The separator under the version line arrives while the destination is still
    // empty and so stores nothing.
    auto close = [&] {
        if (pending->destination.IsEmpty()) {
            return;
        }
        // Store may delete pending and return the entry it was merged into, so the returned
        // pointer is the one to order, and pending is replaced at once.
        Reorder(Store(pending));
        pending = new TMostUsedEntry;
        pending->Reset(Now());
    };
    std::size_t position = 0;
    while (ReadLine(text, &position, &line)) {
        if (HasPrefixNoCase(line, "DESTINATION=", &rest)) {
            pending->destination = UnescapeLineValue(rest);
        } else if (HasPrefixNoCase(line, "DESTINATIONTYPE=", &rest)) {
            pending->destinationType = CountValue(rest);
        } else if (HasPrefixNoCase(line, "LASTUSED=", &rest)) {
            ReadTime(rest, &pending->lastUsed);
        } else if (HasPrefixNoCase(line, "USAGECOUNT=", &rest)) {
            pending->usageCount = CountValue(rest);
        } else if (HasPrefixNoCase(line, "LASTUSEDSMS=", &rest)) {
            ReadTime(rest, &pending->lastUsedSms);
        } else if (HasPrefixNoCase(line, "USAGECOUNTSMS=", &rest)) {
            pending->usageCountSms = CountValue(rest);
        } else if (SameTextNoCase(line, kSeparator)) {
            close();
        }
    }
    // A last record that lacks its separator (a file cut short) still counts.
    close();
    // Store did not take this last one, so it still belongs to this function.
    delete pending;
    return ELoad::Understood;
}

// Returns a separate list of pointers, so RemoveAll can delete the entries without walking a table
// at the same time. The pointers are good until an entry is deleted.
std::vector<TMostUsedEntry*> CMostUsedContacts::EntriesInKeyOrder()
{
    std::vector<TMostUsedEntry*> all;
    EntryKey key;
    TMostUsedEntry* entry = nullptr;
    for (bool more = m_entries.GetFirst(key, entry); more; more = m_entries.LookupNext(key, entry)) {
        all.push_back(entry);
    }
    all.insert(all.end(), m_apart.begin(), m_apart.end());
    return all;
}

bool CMostUsedContacts::Save()
{
    CString path;
    // These cases return false without setting m_unsaved, so nothing is queued for a retry.
    if (m_userName.IsEmpty() || !GetFilePath(m_userName, &path) || m_saveNowhere) {
        return false;
    }
    // The number must equal kVersion, or LoadFile would refuse the file written here.
    CString text = "FILEVERSION=2\r\n";
    text += kSeparator;
    text += "\r\n";
    for (const TMostUsedEntry* entry : EntriesInKeyOrder()) {
        // A destination keeps to its line: no line break in it starts a
        // record of its own.
        text += "DESTINATION=" + EscapeLineValue(entry->destination) + "\r\n";
        text.AppendFormat("DESTINATIONTYPE=%u\r\n", entry->destinationType);
        text += "LASTUSED=" + FormatTime(entry->lastUsed) + "\r\n";
        text.AppendFormat("USAGECOUNT=%u\r\n", entry->usageCount);
        text += "LASTUSEDSMS=" + FormatTime(entry->lastUsedSms) + "\r\n";
        text.AppendFormat("USAGECOUNTSMS=%u\r\n", entry->usageCountSms);
        text += kSeparator;
        text += "\r\n";
    }
    // A file that could not be read or understood stays as it is; the uses
    // go beside it until a later start reads it.
    const CString target = m_keepFile ? SideFilePath(path) : path;
    if (!WriteFileDurably(target, std::string_view(text.GetString(), std::size_t(text.GetLength())))) {
        // Keeps LoadUser from replacing these entries with the older file, and makes RetrySave try
        // again.
        m_unsaved = true;
        MarkSavePending(this, target);
        return false;
    }
    m_unsaved = false;
    MarkSaveDone(this);
    return true;
}

TMostUsedEntry* CMostUsedContacts::FindExact(const CString& destination, std::uint32_t type)
{
    // Has to use the same limit as Store, since it decides which container is searched.
    if (destination.GetLength() > kKeyCharacters) {
        for (TMostUsedEntry* entry : m_apart) {
            if (entry->destinationType == type && SameTextNoCase(entry->destination, destination)) {
                return entry;
            }
        }
        return nullptr;
    }
    TMostUsedEntry* entry = nullptr;
    return m_entries.Lookup(EntryKey(destination, type), entry) ? entry : nullptr;
}

TMostUsedEntry* CMostUsedContacts::FindEntry(const CString& destination, int country, std::uint32_t type)
{
    if (type == 0) {
        // A bare number matches a number entry written in another form;
        // never a contact's entry.
        for (TMostUsedEntry* entry : EntriesInKeyOrder()) {
            if (entry->destinationType == 0 &&
                NormalizePhoneNumbers(entry->destination, destination, country, true, true)) {
                return entry;
            }
        }
    }
    // Contacts by their key; a number no comparison matches (not a valid
    // number) still finds the entry stored under the very same key.
    return FindExact(destination, type);
}

// Takes ownership of the argument and may delete it, so callers go on with the result. m_order is
// not touched here; Reorder has to follow.
TMostUsedEntry* CMostUsedContacts::Store(TMostUsedEntry* entry)
{
    if (TMostUsedEntry* existing = FindExact(entry->destination, entry->destinationType)) {
        // A destination listed twice with 3 and 4 calls ends with 7 and the later of the two
        // times.
        existing->usageCount += entry->usageCount;
        existing->usageCountSms += entry->usageCountSms;
        existing->lastUsed = existing->lastUsed > entry->lastUsed ? existing->lastUsed : entry->lastUsed;
        existing->lastUsedSms =
            existing->lastUsedSms > entry->lastUsedSms ? existing->lastUsedSms : entry->lastUsedSms;
        delete entry;
        return existing;
    }
    // An entry the table does not take still goes into m_apart, so it is listed, saved and deleted
    // with the others.
    if (entry->destination.GetLength() > kKeyCharacters ||
        m_entries.Insert(EntryKey(entry->destination, entry->destinationType), entry) == 0) {
        m_apart.push_back(entry);
    }
    return entry;
}

// Searches by pointer, not by total, because Count has already raised the count and the entry
// still stands under its old key. False is normal for an entry that is not in the order yet.
bool CMostUsedContacts::TakeOutOfOrder(const TMostUsedEntry* entry)
{
    unsigned key = 0;
    std::uint32_t sequence = 0;
    TMostUsedEntry* data = nullptr;
    for (bool more = m_order.GetLast(key, data, sequence); more;
         more = m_order.LookupPrevDuplicate(key, data, sequence)) {
        if (data == entry) {
            return m_order.RemoveDuplicate(key, sequence);
        }
    }
    return false;
}

void CMostUsedContacts::Reorder(TMostUsedEntry* entry)
{
    TakeOutOfOrder(entry);
    m_order.Insert(Total(entry), entry);
}

bool CMostUsedContacts::Find(const CString& destination, int country, std::uint32_t type,
                             TMostUsedEntry* entry)
{
    const TMostUsedEntry* found = FindEntry(destination, country, type);
    if (found == nullptr) {
        return false;
    }
    *entry = *found;
    return true;
}

unsigned CMostUsedContacts::Count(const CString& destination, int country, std::uint32_t type, bool sms)
{
    TMostUsedEntry* entry = FindEntry(destination, country, type);
    const std::int64_t now = Now();
    // A new entry starts with both counts 0 and both times now, so the first call returns 1 while
    // the SMS count stays 0.
    if (entry == nullptr) {
        entry = new TMostUsedEntry;
        entry->Reset(now);
        entry->destination = destination;
        entry->destinationType = type;
        entry = Store(entry);
    }
    if (sms) {
        entry->lastUsedSms = now;
        ++entry->usageCountSms;
    } else {
        entry->lastUsed = now;
        ++entry->usageCount;
    }
    // Must follow the increment, as the new total becomes the key. The count is returned whether
    // or not the save succeeds.
    Reorder(entry);
    Save();
    return sms ? entry->usageCountSms : entry->usageCount;
}

unsigned CMostUsedContacts::AddCall(const CString& destination, int country, std::uint32_t type)
{
    return Count(destination, country, type, false);
}

unsigned CMostUsedContacts::AddSms(const CString& destination, int country, std::uint32_t type)
{
    return Count(destination, country, type, true);
}

bool CMostUsedContacts::Remove(const CString& destination, int country, std::uint32_t type)
{
    TMostUsedEntry* entry = FindEntry(destination, country, type);
    if (entry == nullptr) {
        return false;
    }
    // Both tables are cleared before the delete: m_order holds the bare pointer, and the key for
    // m_entries is built from the entry's own fields.
    TakeOutOfOrder(entry);
    bool apart = false;
    for (auto it = m_apart.begin(); it != m_apart.end(); ++it) {
        if (*it == entry) {
            m_apart.erase(it);
            apart = true;
            break;
        }
    }
    if (!apart) {
        m_entries.Remove(EntryKey(entry->destination, entry->destinationType));
    }
    delete entry;
    Save();
    return true;
}

// False means the file was not rewritten; the entries in memory are gone either way.
bool CMostUsedContacts::Clear()
{
    RemoveAll();
    return Save();
}

void CMostUsedContacts::RemoveAll()
{
    // Comes before the tables are emptied, since they are the source of the pointers. m_order must
    // be emptied too, or it would point to deleted entries.
    for (TMostUsedEntry* entry : EntriesInKeyOrder()) {
        delete entry;
    }
    m_apart.clear();
    m_entries.RemoveAll();
    m_order.RemoveAll();
}

// The last key is the largest total, so the walk begins there. The outputs are left for GetNext,
// which needs key and sequence unchanged.
bool CMostUsedContacts::GetFirst(unsigned* key, std::uint32_t* sequence, TMostUsedEntry* entry)
{
    TMostUsedEntry* data = nullptr;
    if (!m_order.GetLast(*key, data, *sequence)) {
        return false;
    }
    *entry = *data;
    return true;
}

// Steps to the entry before the cursor. The sequence tells entries with equal totals apart, so
// that none of them is passed over.
bool CMostUsedContacts::GetNext(unsigned* key, std::uint32_t* sequence, TMostUsedEntry* entry)
{
    TMostUsedEntry* data = nullptr;
    if (!m_order.LookupPrevDuplicate(*key, data, *sequence)) {
        return false;
    }
    *entry = *data;
    return true;
}
