/*
 * Keeps two kinds of records in the registry: a numbered, dated list for each source in a subkey,
 * and per-user values directly in the contacts key. Load selects the source, fills m_known and
 * leaves m_next at the next free number, so it has to run before IsKnownNonUser and Remember.
 * Remember then updates registry and memory together. Wiping an expired list removes just the
 * source's subkey, so the per-user marks and counters outlive it.
 */
#include "contacts/ImportBookkeeping.h"

#include <cstdlib>

#include "foundation/ProductInfo.h"
#include "kernel/Registry.h"

namespace {

constexpr int kOldestDateNumber = 20060000;
constexpr long long kTicksPerDay = 86400LL * 10000000LL;

// Packs the date into decimal digits that sort by time: 5 March 2024 gives 20240000 + 300 + 5 =
// 20240305.
CString DateNumber(const SYSTEMTIME& time)
{
    CString text;
    text.Format("%d", time.wYear * 10000 + time.wMonth * 100 + time.wDay);
    return text;
}

// Joins the two halves into one count of 100-nanosecond units, so that dates can be subtracted
// across month and year ends. The result counts only when *valid is true.
long long Ticks(const SYSTEMTIME& time, bool* valid)
{
    FILETIME file{};
    *valid = SystemTimeToFileTime(&time, &file) != FALSE;
    return (static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// True when the stored date is a real date two or more whole days back.
bool IsExpired(const CString& stored, const SYSTEMTIME& now)
{
    const long number = std::strtol(stored, nullptr, 10);
    // Text without leading digits reads as 0 and ends here too. An unreadable date thus counts as
    // not expired and the list is kept.
    if (number <= kOldestDateNumber)
        return false;
    // The time of day stays zero, so age runs from midnight: a list dated 20240305 expires at
    // 00:00 on 7 March, whatever hour it was started.
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(number / 10000);
    date.wMonth = static_cast<WORD>(number / 100 % 100);
    date.wDay = static_cast<WORD>(number % 100);
    if (date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1 || date.wDay > 31)
        return false;
    bool dateValid = false, nowValid = false;
    const long long then = Ticks(date, &dateValid);
    const long long current = Ticks(now, &nowValid);
    // SystemTimeToFileTime refuses 31 February and the like
    return dateValid && nowValid && current - then >= 2 * kTicksPerDay;
}

} // namespace

CImportBookkeeping::CImportBookkeeping(const CString& contactsKey) : m_contactsKey(contactsKey) {}

CString CImportBookkeeping::DefaultContactsKey()
{
    CString key;
    key.Format("SOFTWARE\\%s\\%s\\Contacts", GetCompanyName().GetString(), GetProductName().GetString());
    return key;
}

CString CImportBookkeeping::SourceKey() const
{
    return m_contactsKey + (m_source == ESource::Outlook ? "\\OutlookContacts" : "\\MsnContacts");
}

void CImportBookkeeping::Load(ESource source)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    Load(source, now);
}

void CImportBookkeeping::Load(ESource source, const SYSTEMTIME& now)
{
    m_source = source;
    m_known.clear();
    m_next = 0;
    const CString key = SourceKey();
    const CString stored = RegReadString(HKEY_CURRENT_USER, key, "InsertDate", "");
    // A missing date is filled in, but reading goes on below, so entries stored without a date are
    // still used.
    if (stored.IsEmpty()) {
        RegWriteString(HKEY_CURRENT_USER, key, "InsertDate", DateNumber(now));
    } else if (IsExpired(stored, now)) {
        RegDeleteKeyTree(HKEY_CURRENT_USER, key);
        RegWriteString(HKEY_CURRENT_USER, key, "InsertDate", DateNumber(now));
        // Nothing is left to read after the wipe; m_known is empty and numbering restarts at 0.
        return;
    }
    // With the values 0, 1 and 3 stored, the loop takes 0 and 1 and stops with m_next at 2, the
    // number Remember will write next.
    for (;;) {
        CString name;
        name.Format("NonVoipList_%d", m_next);
        const CString entry = RegReadString(HKEY_CURRENT_USER, key, name, "");
        if (entry.IsEmpty())
            break;
        m_known.push_back(entry);
        ++m_next;
    }
}

bool CImportBookkeeping::IsKnownNonUser(const CString& entry) const
{
    for (const CString& known : m_known)
        if (known.Compare(entry) == 0)
            return true;
    return false;
}

void CImportBookkeeping::Remember(const CString& entry)
{
    // An empty entry must not be stored, because Load takes an empty value for the end of the
    // list.
    if (entry.IsEmpty() || IsKnownNonUser(entry))
        return;
    CString name;
    name.Format("NonVoipList_%d", m_next);
    RegWriteString(HKEY_CURRENT_USER, SourceKey(), name, entry);
    m_known.push_back(entry);
    ++m_next;
}

// "MsnMessengerCounter" for the user anna becomes "MsnMessengerCounter_anna"; readers and writers
// must both build the name here to meet at the same value.
CString CImportBookkeeping::UserValueName(const char* name, const CString& userName)
{
    CString value = name;
    if (!userName.IsEmpty())
        value.AppendFormat("_%s", userName.GetString());
    return value;
}

bool CImportBookkeeping::OnceOnlyImportTaken(const CString& userName) const
{
    return RegReadDword(HKEY_CURRENT_USER, m_contactsKey,
                        UserValueName("DoNotImportMsnContactsAgain", userName), 0) == 1;
}

// The mark is set when the import is claimed, not when it succeeds, so a caller that gets true has
// the one chance for this user.
bool CImportBookkeeping::TakeOnceOnlyImport(const CString& userName)
{
    const CString name = UserValueName("DoNotImportMsnContactsAgain", userName);
    if (OnceOnlyImportTaken(userName))
        return false;
    RegWriteDword(HKEY_CURRENT_USER, m_contactsKey, name, 1);
    return true;
}

int CImportBookkeeping::GetMessengerCounter(const CString& userName) const
{
    return static_cast<int>(
        RegReadDword(HKEY_CURRENT_USER, m_contactsKey, UserValueName("MsnMessengerCounter", userName), 0));
}

// There is no floor: a missing counter reads as 0 and is stored as 0xFFFFFFFF, which
// GetMessengerCounter casts back to -1.
void CImportBookkeeping::LowerMessengerCounter(const CString& userName)
{
    const int counter = GetMessengerCounter(userName);
    RegWriteDword(HKEY_CURRENT_USER, m_contactsKey, UserValueName("MsnMessengerCounter", userName),
                  static_cast<DWORD>(counter - 1));
}

void CImportBookkeeping::ForgetTellAFriend()
{
    const int last = m_contactsKey.ReverseFind('\\');
    // A key without a parent path has no neighbouring section, so nothing is deleted.
    if (last <= 0)
        return;
    RegDeleteKeyTree(HKEY_CURRENT_USER, m_contactsKey.Left(last) + "\\TellAFriend");
}
