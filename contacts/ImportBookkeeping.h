#pragma once
// What the contacts import remembers between runs, in the user's registry
// below the application's key: the entries of a source found to belong to
// nobody of the service (not searched again for two days), the once-only
// Messenger import per user, the Messenger import counter, and the friend's
// user name an invitation leaves for the hidden tell-a-friend run.
//
// GUI thread only; registry failures read as defaults and are otherwise
// ignored. Windows only.
#include <windows.h>

#include <vector>

#include "framework/String.h"

class CImportBookkeeping
{
public:
    enum class ESource
    {
        Messenger, // subkey MsnContacts
        Outlook,   // subkey OutlookContacts
    };

    // `contactsKey` is the path below HKEY_CURRENT_USER of the section
    // Contacts; the default is "SOFTWARE\<company>\<product>\Contacts".
    explicit CImportBookkeeping(const CString& contactsKey = DefaultContactsKey());
    static CString DefaultContactsKey();

    // Reads the remembered entries of the source. A list whose InsertDate
    // lies two or more whole days before `now` (local time) is wiped and
    // started again today; a missing date starts the list today. Reading
    // stops at the first gap in the numbering.
    void Load(ESource source, const SYSTEMTIME& now);
    void Load(ESource source);
    bool IsKnownNonUser(const CString& entry) const;
    // Writes the entry at the next free number unless it is known already;
    // it is known from then on, so a repeated entry is written once.
    void Remember(const CString& entry);
    const std::vector<CString>& GetKnownNonUsers() const { return m_known; }
    int GetNextIndex() const { return m_next; }

    // The once-only Messenger import of the user (plain value names for an
    // empty user name): false when it has run already; otherwise marks it
    // as run and returns true.
    bool TakeOnceOnlyImport(const CString& userName);
    // Whether it has run, leaving the mark as it is.
    bool OnceOnlyImportTaken(const CString& userName) const;
    // Lowers the user's Messenger import counter by one.
    void LowerMessengerCounter(const CString& userName);
    int GetMessengerCounter(const CString& userName) const;

    // Deletes the application key's section TellAFriend (beside Contacts)
    // that holds the inviting friend's name, so an invitation is used once.
    void ForgetTellAFriend();

private:
    CString SourceKey() const;
    static CString UserValueName(const char* name, const CString& userName);

    CString m_contactsKey;
    ESource m_source = ESource::Messenger;
    std::vector<CString> m_known;
    int m_next = 0;
};
