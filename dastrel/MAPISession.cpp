/*
 * Walks Extended MAPI from log-on to opened contact messages. The calls build on each other:
 * Initialize, Logon, OpenMessageStore, then a folder, GetContents for its table and repeated
 * GetNextContacts to advance through the rows. Objects held in fields are released through
 * ReleaseObject, which nulls them, while row sets and property buffers go back through the library
 * object. Folder pointers returned to the caller carry a reference of their own, even when the
 * session keeps the folder too. Logout cancels the notification before it releases the objects.
 */
#include "dastrel/MAPISession.h"

#include "dastrel/MAPIContact.h"
#include "dastrel/MapiLibrary.h"

#include <cwchar>

namespace {

// Longer than any display name or phone number a store holds; a string with
// no terminator within it is not taken.
constexpr std::size_t kMaxStringChars = 32767;

template <class T> void ReleaseObject(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A binary value that can serve as an entry identifier.
bool IsEntryId(const SPropValue& value, ULONG tag)
{
    // A property MAPI could not supply comes back with its identifier but type PT_ERROR, so the
    // type is tested before the binary value is read.
    return PROP_ID(value.ulPropTag) == PROP_ID(tag) && PROP_TYPE(value.ulPropTag) == PT_BINARY &&
           value.Value.bin.cb > 0 && value.Value.bin.lpb;
}

} // namespace

const wchar_t* GetValidString(const SPropValue* value)
{
    if (!value || PROP_TYPE(value->ulPropTag) != PT_UNICODE || !value->Value.lpszW)
        return nullptr;
    // Scanning one character past the limit tells the two cases apart: 32767 characters pass,
    // while 32768 without a terminator give null.
    if (wcsnlen(value->Value.lpszW, kMaxStringChars + 1) > kMaxStringChars)
        return nullptr;
    return value->Value.lpszW;
}

CMAPISession::CMAPISession(const CMapiLibrary* library) : m_library(library) {}

CMAPISession::~CMAPISession()
{
    Logout();
}

bool CMAPISession::Initialize(bool multithread)
{
    const TMapiFunctions& mapi = m_library->Functions();
    mapi.Uninitialize();
    // The flag asks MAPI to deliver notifications on a thread of its own, rather than through the
    // initializing thread's message loop.
    MAPIINIT_0 init = {MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
    return mapi.Initialize(multithread ? &init : nullptr) == S_OK;
}

void CMAPISession::Uninitialize()
{
    m_library->Functions().Uninitialize();
}

bool CMAPISession::Logon(const char* profile)
{
    ReleaseObject(m_session);
    return m_library->Functions().LogonEx(0, const_cast<LPTSTR>(profile), nullptr,
                                          MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NEW_SESSION,
                                          &m_session) == S_OK &&
           m_session;
}

void CMAPISession::Logout()
{
    // Unadvise needs the store that issued the connection, so it comes before the store is
    // released.
    if (m_connection && m_store)
        m_store->Unadvise(m_connection);
    m_connection = 0;
    ReleaseContents();
    ReleaseObject(m_folder);
    ReleaseObject(m_store);
    ReleaseObject(m_session);
}

bool CMAPISession::OpenMessageStore(const wchar_t* name, ULONG flags)
{
    if (!m_session)
        return false;
    // Remembered for OpenInbox and OpenSpecialFolder; OpenFolderEntry passes 0 instead.
    m_openFlags = flags;
    LPMAPITABLE stores = nullptr;
    if (m_session->GetMsgStoresTable(0, &stores) != S_OK || !stores)
        return false;

    // Positions in each row; the order must match the column list below, since SetColumns fixes
    // the order of the values.
    enum
    {
        kName,
        kEntryId,
        kDefault
    };
    SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_W, PR_ENTRYID, PR_DEFAULT_STORE}};
    bool opened = false;
    if (stores->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0) == S_OK) {
        for (;;) {
            LPSRowSet rows = nullptr;
            // One row per call moves the table's cursor on; an empty row set marks the end.
            if (stores->QueryRows(1, 0, &rows) != S_OK || !rows) {
                m_library->FreeRows(rows);
                break;
            }
            if (rows->cRows == 0) {
                m_library->FreeRows(rows);
                break;
            }
            const SRow& row = rows->aRow[0];
            bool take = false;
            if (row.cValues >= 3 && row.lpProps && IsEntryId(row.lpProps[kEntryId], PR_ENTRYID)) {
                if (!name) {
                    const SPropValue& isDefault = row.lpProps[kDefault];
                    take = isDefault.ulPropTag == PR_DEFAULT_STORE && isDefault.Value.b;
                } else {
                    const wchar_t* storeName = GetValidString(&row.lpProps[kName]);
                    take = storeName && std::wcsstr(storeName, name);
                }
            }
            // The first match ends the search even when it cannot be opened; no later store is
            // tried.
            if (take) {
                ReleaseObject(m_store);
                // The identifier points into the row set, so the rows are freed only after
                // OpenMsgStore has used it.
                const SBinary& id = row.lpProps[kEntryId].Value.bin;
                opened = m_session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                                 MDB_NO_DIALOG | MAPI_BEST_ACCESS, &m_store) == S_OK &&
                         m_store;
                if (!opened)
                    ReleaseObject(m_store);
            }
            m_library->FreeRows(rows);
            if (take)
                break;
        }
    }
    stores->Release();
    return opened;
}

void CMAPISession::ReplaceCurrentFolder(LPMAPIFOLDER folder)
{
    // Taking the new reference first keeps the folder alive when it is already the current one.
    if (folder)
        folder->AddRef();
    ReleaseObject(m_folder);
    m_folder = folder;
}

// Returns a folder the caller must release. With keep, the session holds a second reference, so
// releasing the result leaves the current folder usable.
LPMAPIFOLDER CMAPISession::OpenInbox(bool keep)
{
    if (!m_store)
        return nullptr;
    ULONG size = 0;
    LPENTRYID id = nullptr;
    LPTSTR explicitClass = nullptr;
    // A null message class asks for the default receive folder.
    if (m_store->GetReceiveFolder(nullptr, 0, &size, &id, &explicitClass) != S_OK || !id || size == 0) {
        m_library->FreeBuffer(id);
        m_library->FreeBuffer(explicitClass);
        return nullptr;
    }
    m_library->FreeBuffer(explicitClass);
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    const HRESULT hr = m_store->OpenEntry(size, id, nullptr, m_openFlags, &type, &object);
    m_library->FreeBuffer(id);
    if (hr != S_OK || !object) {
        ReleaseObject(object);
        return nullptr;
    }
    LPMAPIFOLDER inbox = reinterpret_cast<LPMAPIFOLDER>(object);
    if (keep)
        ReplaceCurrentFolder(inbox);
    return inbox;
}

LPMAPIFOLDER CMAPISession::OpenSpecialFolder(ULONG tag, bool keep)
{
    // The inbox is only a stepping stone here: its property `tag` holds the wanted folder's
    // identifier, and keep applies to that folder alone.
    LPMAPIFOLDER inbox = OpenInbox(false);
    if (!inbox)
        return nullptr;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    LPMAPIFOLDER folder = nullptr;
    if (inbox->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value) == S_OK && value &&
        count == 1 && IsEntryId(*value, tag)) {
        ULONG type = 0;
        LPUNKNOWN object = nullptr;
        if (m_store->OpenEntry(value->Value.bin.cb, reinterpret_cast<LPENTRYID>(value->Value.bin.lpb),
                               nullptr, m_openFlags, &type, &object) == S_OK &&
            object)
            folder = reinterpret_cast<LPMAPIFOLDER>(object);
        else
            ReleaseObject(object);
    }
    m_library->FreeBuffer(value);
    inbox->Release();
    if (folder && keep)
        ReplaceCurrentFolder(folder);
    return folder;
}

LPMAPIFOLDER CMAPISession::OpenFolderEntry(ULONG size, LPENTRYID id)
{
    if (!m_store || !id || size == 0)
        return nullptr;
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    if (m_store->OpenEntry(size, id, nullptr, 0, &type, &object) != S_OK || !object)
        return nullptr;
    // OpenEntry also opens messages, and the cast below is valid only for a folder.
    if (type != MAPI_FOLDER) {
        object->Release();
        return nullptr;
    }
    return reinterpret_cast<LPMAPIFOLDER>(object);
}

bool CMAPISession::GetFolderName(LPMAPIFOLDER folder, std::wstring& name)
{
    if (!folder)
        return false;
    SizedSPropTagArray(1, tags) = {1, {PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    bool ok = false;
    if (folder->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value) == S_OK && value &&
        count == 1) {
        if (const wchar_t* text = GetValidString(value)) {
            name = text;
            ok = true;
        }
    }
    m_library->FreeBuffer(value);
    return ok;
}

// Answers 0 without a store or when the property cannot be read, which Notify takes as no support.
ULONG CMAPISession::GetStoreSupportMask()
{
    if (!m_store)
        return 0;
    SizedSPropTagArray(1, tags) = {1, {PR_STORE_SUPPORT_MASK}};
    ULONG count = 0;
    LPSPropValue value = nullptr;
    ULONG mask = 0;
    if (m_store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value) == S_OK && value &&
        count == 1 && value->ulPropTag == PR_STORE_SUPPORT_MASK)
        mask = value->Value.ul;
    m_library->FreeBuffer(value);
    return mask;
}

bool CMAPISession::Notify(MapiNotifyCallback callback, void* context, ULONG mask, ULONG size, LPENTRYID id)
{
    // This test also rejects a missing store, so m_store can be used below without another check.
    if (!(GetStoreSupportMask() & STORE_NOTIFY_OK))
        return false;
    if (m_connection)
        m_store->Unadvise(m_connection);
    m_connection = 0;
    if (!callback)
        return false;
    // Our own reference while Advise runs: the store takes its own, and a
    // refused sink goes away with ours.
    CMAPISink* sink = new CMAPISink(callback, context);
    sink->AddRef();
    ULONG connection = 0;
    const bool ok = m_store->Advise(size, id, mask, sink, &connection) == S_OK && connection != 0;
    sink->Release();
    if (ok)
        m_connection = connection;
    return ok;
}

void CMAPISession::ReleaseContents()
{
    ReleaseObject(m_contents);
}

bool CMAPISession::GetContents(LPMAPIFOLDER folder)
{
    if (!folder)
        folder = m_folder;
    if (!folder)
        return false;
    ReleaseContents();
    if (folder->GetContentsTable(MAPI_UNICODE, &m_contents) != S_OK || !m_contents) {
        m_contents = nullptr;
        return false;
    }
    SizedSPropTagArray(2, columns) = {2, {PR_MESSAGE_FLAGS, PR_ENTRYID}};
    if (m_contents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0) != S_OK) {
        // Rows of other columns would be read wrongly.
        ReleaseContents();
        return false;
    }
    return true;
}

bool CMAPISession::SortContents(ULONG order, ULONG tag)
{
    if (!m_contents)
        return false;
    // One sort key and no categories, so the table stays a flat list of message rows.
    SizedSSortOrderSet(1, sort) = {1, 0, 0, {{tag, order}}};
    return m_contents->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0) == S_OK;
}

// Successive calls continue where the table's cursor stopped, so 0 for a positive n means the end.
// The count includes rows whose message did not open, so the caller must check GetMessage for
// null.
int CMAPISession::GetNextContacts(CMAPIContact* contacts, int n)
{
    if (!m_contents || !contacts || n <= 0)
        return m_contents ? 0 : -1;
    LPSRowSet rows = nullptr;
    if (m_contents->QueryRows(n, 0, &rows) != S_OK || !rows) {
        m_library->FreeRows(rows);
        return -1;
    }
    // With n = 10 and 3 rows left, slots 0 to 2 are reopened or closed and the rest keep what they
    // held.
    const int count = rows->cRows < ULONG(n) ? static_cast<int>(rows->cRows) : n;
    for (int i = 0; i < count; ++i) {
        const SRow& row = rows->aRow[i];
        // Index 1 is PR_ENTRYID, the second column GetContents sets.
        if (row.cValues >= 2 && row.lpProps && IsEntryId(row.lpProps[1], PR_ENTRYID))
            contacts[i].Open(this, row.lpProps[1].Value.bin.cb,
                             reinterpret_cast<LPENTRYID>(row.lpProps[1].Value.bin.lpb));
        else
            contacts[i].Close(); // no message of an earlier batch is read again
    }
    m_library->FreeRows(rows);
    return count;
}
