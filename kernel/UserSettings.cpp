/*
 * Holds one account's settings in memory and moves them to and from the registry, one subkey per
 * section. Load names the account and fills the fields, the setters raise the dirty flag, and Save
 * writes the sections only with an account named and the flag raised. To change accounts, call
 * SetDefaults before Load: it saves pending changes and resets the fields, while Load alone
 * overwrites the flag. ResetFields, LoadCallerId and SaveSections take no lock and rely on their
 * caller's.
 */
#include "kernel/UserSettings.h"

#include <vector>

#include "foundation/PassPhrase.h"
#include "foundation/StoredPassword.h"
#include "kernel/RegistryKey.h"

namespace {

// Flags are stored as 0 or 1; any other value reads as true.
DWORD Flag(bool value)
{
    return value ? 1 : 0;
}

// Overwrites a password in place before it is let go.
void Wipe(CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        text.SetAt(i, '\0');
}

} // namespace

CUserSettings::CUserSettings(CKernelLock& lock) : m_lock(lock)
{
    ResetFields();
}

CUserSettings::~CUserSettings()
{
    // The password does not outlive the store in memory.
    Wipe(m_connection.proxyPassword);
}

// Puts back the defaults and forgets the account. The dirty flag is not touched, but with the
// account name empty Save writes nothing whatever the flag says.
void CUserSettings::ResetFields()
{
    m_accountName.Empty();
    m_keepStoredPassword = false;
    // Comes before the assignment below, which would replace the text without overwriting its
    // characters first.
    Wipe(m_connection.proxyPassword);
    m_connection = TConnection{};
    m_voiceMail = TVoiceMail{};
    m_callerId = TCallerId{};
    // The numbers and flags from here on also stand in the member initialisers and in Load's
    // fallbacks; change them together.
    m_maxMostUsedItems = 10;
    m_myDisplayPicture.Empty();
    m_expandedGroups.Empty();
    m_chatHistoryStyleSheet = 1;
    m_showMostUsedList = true;
    m_showOutlookContacts = false;
    m_cachedBestWanNumber = -1;
}

// The save comes first because ResetFields empties the account name and the fields it needs. Save
// takes the lock a second time, which works because the kernel lock is recursive.
void CUserSettings::SetDefaults()
{
    std::scoped_lock lock(m_lock);
    Save();
    ResetFields();
}

bool CUserSettings::IsDirty()
{
    std::scoped_lock lock(m_lock);
    return m_dirty;
}

// The changed values stay in the fields; Save skips them until a setter changes something, then
// writes them along with the rest.
void CUserSettings::ClearDirty()
{
    std::scoped_lock lock(m_lock);
    m_dirty = false;
}

void CUserSettings::GetProxyAuthentication(bool& enabled, CString& userName, CString& password)
{
    std::scoped_lock lock(m_lock);
    enabled = m_connection.proxyAuthentication;
    userName = m_connection.proxyUsername;
    password = m_connection.proxyPassword;
}

CString CUserSettings::GetAccountName()
{
    std::scoped_lock lock(m_lock);
    return m_accountName;
}

void CUserSettings::Load(const char* accountName)
{
    std::scoped_lock lock(m_lock);
    if (accountName == nullptr || *accountName == '\0')
        return;
    // Set even when the subkey cannot be opened below; the fields then stay as they were and a
    // later Save uses this name.
    m_accountName = accountName;
    m_keepStoredPassword = false;
    bool rewrite = false;
    CRegistryKey account;
    if (account.OpenAppSubkey(accountName)) {
        CRegistryKey section;
        if (section.OpenOrCreate(account, "Connection", false)) {
            m_connection.proxyAuthentication = section.GetDword("ProxyAuthentication", 0) != 0;
            m_connection.proxyUsername = section.GetString("ProxyUsername", "");
            std::vector<uint8_t> stored;
            DWORD type = REG_NONE;
            bool opened = false;
            if (section.QueryBinaryAlloc("ProxyPassword", stored)) {
                CString password;
                bool legacy = false;
                if (UnprotectPassword(stored.data(), uint32_t(stored.size()), GetProxyPassPhrase(), password,
                                      legacy)) {
                    Wipe(m_connection.proxyPassword);
                    m_connection.proxyPassword = password;
                    rewrite = legacy;
                    opened = true;
                }
                Wipe(password);
            }
            // True only when a value exists but did not open. With no value at all, or one that
            // opened, it is false and the next save may write the field.
            m_keepStoredPassword = !opened && section.GetValueType("ProxyPassword", type);
        }
        account.DeleteSubkeyTree("CallSettings"); // obsolete
        if (section.OpenOrCreate(account, "VoiceMail", false)) {
            m_voiceMail.enabled = section.GetDword("Enabled", 0) != 0;
            m_voiceMail.delay = int32_t(section.GetDword("Delay", 25));
            m_voiceMail.notifyBySms = section.GetDword("NotifyBySms", 0) != 0;
            m_voiceMail.notifyNumbers = section.GetString("NotifyNumbers", "");
            m_voiceMail.remotePlayback = section.GetDword("RemotePlayback", 0) != 0;
            m_voiceMail.remotePlaybackNumbers = section.GetString("RemotePlaybackNumbers", "");
            m_voiceMail.useCustomWelcomeMessage = section.GetDword("UseCustomWelcomeMessage", 0) != 0;
        }
        if (section.OpenOrCreate(account, "CallerId", false))
            LoadCallerId(section);
        if (section.OpenOrCreate(account, "DisplayPicture", false))
            section.QueryString("MyDisplayPicture", m_myDisplayPicture);
        if (section.OpenOrCreate(account, "GroupStatus", false))
            section.QueryString("ExpandedGroups", m_expandedGroups);
        if (section.OpenOrCreate(account, "Revision", false))
            m_chatHistoryStyleSheet = int32_t(section.GetDword("ChatHistoryStyleSheet", 1));
        if (section.OpenOrCreate(account, "View", false)) {
            m_showMostUsedList = section.GetDword("ShowMostUsedContactList", 1) != 0;
            m_showOutlookContacts = section.GetDword("ShowYourOutlookContacts", 0) != 0;
        }
        if (section.OpenOrCreate(account, "Advanced", false))
            m_maxMostUsedItems = int32_t(section.GetDword("MaxMostUsedContactListItems", 10));
        // -1 survives the unsigned registry type: it is saved as 4294967295 and the cast turns
        // that back into -1.
        if (section.OpenOrCreate(account, "Misc", false))
            m_cachedBestWanNumber = int32_t(section.GetDword("CashedBestWanNumber", DWORD(-1)));
    }
    // A password of the old form goes out in the new form at the next save.
    m_dirty = rewrite;
}

void CUserSettings::LoadCallerId(CRegistryKey& section)
{
    // The older name is tried only when the newer is missing, so an existing newer value wins. The
    // move is written during the load, without waiting for a save.
    if (!section.QueryString("CallerIdForSMS", m_callerId.forSms) &&
        section.QueryString("LastSelectedCallerId", m_callerId.forSms)) {
        // The older name of the SMS caller id moves over.
        section.DeleteValue("LastSelectedCallerId");
        section.SetString("CallerIdForSMS", m_callerId.forSms);
    }
    m_callerId.forCalls = section.GetString("CallerIdForCalls", "");
}

void CUserSettings::Save()
{
    // Held until the flag is cleared: a setter on another thread that slipped in after the write
    // would otherwise have its change marked as saved.
    std::scoped_lock lock(m_lock);
    if (m_accountName.IsEmpty() || !m_dirty)
        return;
    CRegistryKey account;
    if (account.OpenAppSubkey(m_accountName) && SaveSections(account))
        m_dirty = false;
}

// Goes on after a failure and gathers the failures in one result. If only "View" cannot be opened,
// its two values are skipped, the other eight sections are still tried and the result is false, so
// the flag stays raised.
bool CUserSettings::SaveSections(CRegistryKey& account)
{
    bool complete = true;
    CRegistryKey section;
    auto open = [&](const char* name) {
        const bool opened = section.OpenOrCreate(account, name, true);
        complete = complete && opened;
        return opened;
    };
    // The write is an argument, so it has run before the test; an earlier failure does not stop
    // it.
    auto check = [&](bool written) { complete = complete && written; };

    if (open("Connection")) {
        check(section.SetDword("ProxyAuthentication", Flag(m_connection.proxyAuthentication)));
        check(section.SetString("ProxyUsername", m_connection.proxyUsername));
        // Writing here would replace a stored password that could not be opened with the text in
        // memory, which was not read from it.
        if (!m_keepStoredPassword) {
            std::vector<uint8_t> sealed;
            check(ProtectPassword(m_connection.proxyPassword, sealed) &&
                  section.SetBinary("ProxyPassword", sealed.data(), DWORD(sealed.size())));
        }
    }
    if (open("VoiceMail")) {
        check(section.SetDword("Enabled", Flag(m_voiceMail.enabled)));
        check(section.SetDword("Delay", DWORD(m_voiceMail.delay)));
        check(section.SetDword("NotifyBySms", Flag(m_voiceMail.notifyBySms)));
        check(section.SetString("NotifyNumbers", m_voiceMail.notifyNumbers));
        check(section.SetDword("RemotePlayback", Flag(m_voiceMail.remotePlayback)));
        check(section.SetString("RemotePlaybackNumbers", m_voiceMail.remotePlaybackNumbers));
        check(section.SetDword("UseCustomWelcomeMessage", Flag(m_voiceMail.useCustomWelcomeMessage)));
    }
    if (open("CallerId")) {
        check(section.SetString("CallerIdForSMS", m_callerId.forSms));
        check(section.SetString("CallerIdForCalls", m_callerId.forCalls));
    }
    if (open("DisplayPicture"))
        check(section.SetString("MyDisplayPicture", m_myDisplayPicture));
    if (open("GroupStatus"))
        check(section.SetString("ExpandedGroups", m_expandedGroups));
    if (open("Revision"))
        check(section.SetDword("ChatHistoryStyleSheet", DWORD(m_chatHistoryStyleSheet)));
    if (open("View")) {
        check(section.SetDword("ShowMostUsedContactList", Flag(m_showMostUsedList)));
        check(section.SetDword("ShowYourOutlookContacts", Flag(m_showOutlookContacts)));
    }
    if (open("Advanced"))
        check(section.SetDword("MaxMostUsedContactListItems", DWORD(m_maxMostUsedItems)));
    // The value name, spelled as it is, must match the one Load reads, or stored numbers are no
    // longer found.
    if (open("Misc"))
        check(section.SetDword("CashedBestWanNumber", DWORD(m_cachedBestWanNumber)));
    return complete;
}
