#pragma once
// One Extended MAPI log-on of the worker thread: session, message store, the
// folder kept open (the contacts folder), its contents table and the store
// notification. Every operation answers with a bool or a pointer (null on
// failure) and never throws; a failing MAPI call leaves the other fields as
// they were. Only the worker thread uses a session.
#include "dastrel/MAPISink.h"

#include <windows.h>

#include <mapix.h>

#include <string>

class CMapiLibrary;
class CMAPIContact;

// Outlook's contacts folder entry identifier, a property of the inbox.
constexpr ULONG PR_IPM_CONTACT_ENTRYID = PROP_TAG(PT_BINARY, 0x36D1);

// The value's wide string when it is one: of type PT_UNICODE, non-null and
// terminated within a sane length; null otherwise.
const wchar_t* GetValidString(const SPropValue* value);

class CMAPISession
{
public:
    explicit CMAPISession(const CMapiLibrary* library);
    CMAPISession(const CMAPISession&) = delete;
    CMAPISession& operator=(const CMAPISession&) = delete;
    ~CMAPISession();

    bool Initialize(bool multithread);
    void Uninitialize();
    // The default profile when `profile` is null, never with a dialog.
    bool Logon(const char* profile);
    // Cancels the notification and releases table, folder, store and session.
    void Logout();

    // With no name the default store; else the first whose display name
    // contains `name`. `flags` open folders through the store later.
    bool OpenMessageStore(const wchar_t* name, ULONG flags);
    LPMAPIFOLDER OpenInbox(bool keep);
    LPMAPIFOLDER OpenSpecialFolder(ULONG tag, bool keep);
    LPMAPIFOLDER OpenContacts(bool keep) { return OpenSpecialFolder(PR_IPM_CONTACT_ENTRYID, keep); }
    // A folder only: null for any other kind of entry.
    LPMAPIFOLDER OpenFolderEntry(ULONG size, LPENTRYID id);
    bool GetFolderName(LPMAPIFOLDER folder, std::wstring& name);
    ULONG GetStoreSupportMask();

    // Registers `callback` for the store's events (a registered one is
    // cancelled first); without a call-back only cancels, and answers false.
    bool Notify(MapiNotifyCallback callback, void* context, ULONG mask, ULONG size, LPENTRYID id);

    // Opens the contents table of `folder` (null: the current folder) with the
    // columns PR_MESSAGE_FLAGS and PR_ENTRYID.
    bool GetContents(LPMAPIFOLDER folder);
    bool SortContents(ULONG order, ULONG tag);
    // Reads up to n rows and opens their messages into contacts[0..]; the
    // number of rows, or -1 when the rows could not be read.
    int GetNextContacts(CMAPIContact* contacts, int n);

    LPMAPISESSION GetSession() const { return m_session; }
    LPMDB GetStore() const { return m_store; }
    LPMAPIFOLDER GetCurrentFolder() const { return m_folder; }
    ULONG GetConnection() const { return m_connection; }
    const CMapiLibrary* GetLibrary() const { return m_library; }

private:
    void ReplaceCurrentFolder(LPMAPIFOLDER folder);
    void ReleaseContents();

    LPMAPISESSION m_session = nullptr;
    LPMDB m_store = nullptr;
    LPMAPIFOLDER m_folder = nullptr;
    LPMAPITABLE m_contents = nullptr;
    ULONG m_connection = 0;
    ULONG m_openFlags = 0;
    const CMapiLibrary* m_library;
};
