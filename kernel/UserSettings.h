#pragma once
// CUserSettings: the settings that belong to one account rather than to the
// installation (proxy credentials, voicemail options, caller ids, the own
// display picture, expanded contact groups, view options and two cached
// numbers). The kernel owns one; the user interface reads and changes single
// values through the named accessors and asks the store to save.
//
// Registry: below the application key, a subkey named after the account with
// one subkey per section ("Connection", "VoiceMail", "CallerId",
// "DisplayPicture", "GroupStatus", "Revision", "View", "Advanced", "Misc").
// The proxy password is stored sealed (foundation/StoredPassword.h); a value
// of the older pass-phrase form is read and rewritten at the next save; a
// value that cannot be opened is kept as it is.
//
// Lock: every field, the dirty flag and the account name are guarded by the
// kernel lock given to the constructor (recursive, never owned here). Each
// accessor holds it for its one access, Load for its whole run, Save from the
// dirty test to the clearing of the flag, SetDefaults across its save and the
// reset. Any thread may call. Windows only.
#include <cstdint>
#include <mutex>

#include "framework/String.h"
#include "kernel/KernelLock.h"
#include "kernel/KernelStores.h"

class CRegistryKey;

class CUserSettings : public IUserSettings
{
public:
    struct TConnection
    {
        bool proxyAuthentication = false;
        CString proxyUsername;
        CString proxyPassword; // in plain text; never traced
    };
    struct TVoiceMail
    {
        bool enabled = false;
        int32_t delay = 25;
        bool notifyBySms = false;
        CString notifyNumbers;
        bool remotePlayback = false;
        CString remotePlaybackNumbers;
        bool useCustomWelcomeMessage = false;
    };
    struct TCallerId
    {
        CString forSms;
        CString forCalls;
    };

    explicit CUserSettings(CKernelLock& lock);
    CUserSettings(const CUserSettings&) = delete;
    CUserSettings& operator=(const CUserSettings&) = delete;
    virtual ~CUserSettings();

    // Saves pending changes of the loaded account, then forgets the account
    // and takes the defaults.
    void SetDefaults() override;
    // The account's settings (its subkey is created when missing); sections
    // that are missing leave their fields as they were. An empty name does
    // nothing.
    void Load(const char* accountName) override;
    // Writes every section when something changed. A save that could not
    // write everything leaves the store dirty, so the next save tries again.
    void Save();
    bool IsDirty();
    void ClearDirty();
    CString GetAccountName();

    // Named accessors; each setter returns whether the value changed (texts
    // compared case-sensitively) and only then marks the store dirty.
    bool GetProxyAuthentication() { return Get(m_connection.proxyAuthentication); }
    // The three proxy values at once, as the connection reads them.
    void GetProxyAuthentication(bool& enabled, CString& userName, CString& password) override;
    bool SetProxyAuthentication(bool value) { return Set(m_connection.proxyAuthentication, value); }
    CString GetProxyUsername() { return Get(m_connection.proxyUsername); }
    bool SetProxyUsername(const char* value) { return Set(m_connection.proxyUsername, CString(value)); }
    CString GetProxyPassword() { return Get(m_connection.proxyPassword); }
    // A new password replaces a stored one this store could not open.
    bool SetProxyPassword(const char* value)
    {
        std::scoped_lock lock(m_lock);
        const bool changed = Set(m_connection.proxyPassword, CString(value));
        if (changed)
            m_keepStoredPassword = false;
        return changed;
    }
    bool GetVoiceMailEnabled() { return Get(m_voiceMail.enabled); }
    bool SetVoiceMailEnabled(bool value) { return Set(m_voiceMail.enabled, value); }
    int32_t GetVoiceMailDelay() { return Get(m_voiceMail.delay); }
    bool SetVoiceMailDelay(int32_t value) { return Set(m_voiceMail.delay, value); }
    bool GetNotifyBySms() { return Get(m_voiceMail.notifyBySms); }
    bool SetNotifyBySms(bool value) { return Set(m_voiceMail.notifyBySms, value); }
    CString GetNotifyNumbers() { return Get(m_voiceMail.notifyNumbers); }
    bool SetNotifyNumbers(const char* value) { return Set(m_voiceMail.notifyNumbers, CString(value)); }
    bool GetRemotePlayback() { return Get(m_voiceMail.remotePlayback); }
    bool SetRemotePlayback(bool value) { return Set(m_voiceMail.remotePlayback, value); }
    CString GetRemotePlaybackNumbers() { return Get(m_voiceMail.remotePlaybackNumbers); }
    bool SetRemotePlaybackNumbers(const char* value)
    {
        return Set(m_voiceMail.remotePlaybackNumbers, CString(value));
    }
    bool GetUseCustomWelcomeMessage() { return Get(m_voiceMail.useCustomWelcomeMessage); }
    bool SetUseCustomWelcomeMessage(bool value) { return Set(m_voiceMail.useCustomWelcomeMessage, value); }
    CString GetCallerIdForSMS() { return Get(m_callerId.forSms); }
    bool SetCallerIdForSMS(const char* value) { return Set(m_callerId.forSms, CString(value)); }
    CString GetCallerIdForCalls() { return Get(m_callerId.forCalls); }
    bool SetCallerIdForCalls(const char* value) { return Set(m_callerId.forCalls, CString(value)); }
    int32_t GetMaxMostUsedContactListItems() { return Get(m_maxMostUsedItems); }
    bool SetMaxMostUsedContactListItems(int32_t value) { return Set(m_maxMostUsedItems, value); }
    CString GetMyDisplayPicture() override { return Get(m_myDisplayPicture); }
    bool SetMyDisplayPicture(const char* value) { return Set(m_myDisplayPicture, CString(value)); }
    CString GetExpandedGroups() { return Get(m_expandedGroups); }
    bool SetExpandedGroups(const char* value) { return Set(m_expandedGroups, CString(value)); }
    int32_t GetChatHistoryStyleSheet() { return Get(m_chatHistoryStyleSheet); }
    bool SetChatHistoryStyleSheet(int32_t value) { return Set(m_chatHistoryStyleSheet, value); }
    bool GetShowMostUsedContactList() { return Get(m_showMostUsedList); }
    bool SetShowMostUsedContactList(bool value) { return Set(m_showMostUsedList, value); }
    bool GetShowYourOutlookContacts() { return Get(m_showOutlookContacts); }
    bool SetShowYourOutlookContacts(bool value) { return Set(m_showOutlookContacts, value); }
    int32_t GetCashedBestWanNumber() { return Get(m_cachedBestWanNumber); }
    bool SetCashedBestWanNumber(int32_t value) { return Set(m_cachedBestWanNumber, value); }

private:
    // The typed accessors under the named ones.
    template <typename T> T Get(const T& field)
    {
        std::scoped_lock lock(m_lock);
        return field;
    }
    template <typename T> bool Set(T& field, const T& value)
    {
        std::scoped_lock lock(m_lock);
        if (field == value)
            return false;
        field = value;
        m_dirty = true;
        return true;
    }

    void ResetFields();
    void LoadConnection(const CRegistryKey& section);
    void LoadCallerId(CRegistryKey& section);
    // False when a section or value could not be written.
    bool SaveSections(CRegistryKey& account);

    CKernelLock& m_lock;
    bool m_dirty = false;
    CString m_accountName;
    TConnection m_connection;
    // The stored password could not be read or opened (sealed on another
    // machine or by another user, damaged, of another kind): it is left as
    // it is until a new password is set.
    bool m_keepStoredPassword = false;
    TVoiceMail m_voiceMail;
    TCallerId m_callerId;
    int32_t m_maxMostUsedItems = 10;
    CString m_myDisplayPicture;
    CString m_expandedGroups;
    int32_t m_chatHistoryStyleSheet = 1;
    bool m_showMostUsedList = true;
    bool m_showOutlookContacts = false;
    int32_t m_cachedBestWanNumber = -1;
};
