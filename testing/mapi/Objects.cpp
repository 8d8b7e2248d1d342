/*
 * Answers the MAPI calls that lead a client from a session to a contact's properties: stores
 * table, store, folder, contents table, message. The objects keep only a store number, a folder
 * number or a copied property list; everything else is asked of the one CProvider. Entry
 * identifiers carry the kind and number of what they name, and the open calls parse them to choose
 * the object to create. Where a call is a step a test can fail, it asks CProvider::Fails before it
 * creates its result, and that question can also block while the test holds the step.
 */
#include "testing/mapi/Objects.h"

#include "testing/mapi/Table.h"

#include <cstring>

// The object pointer must not be null, which both callers check. It is written only on success, so
// the callers clear it first.
HRESULT OpenMessage(ULONG size, LPENTRYID id, ULONG* type, LPUNKNOWN* object)
{
    EntryKind kind{};
    uint32_t number = 0;
    if (!ParseEntryId(size, id, kind, number) || kind != EntryKind::Message)
        return MAPI_E_INVALID_ENTRYID;
    CProvider& provider = CProvider::Get();
    if (provider.Fails(TestMapiStepOpenMessage))
        return MAPI_E_CALL_FAILED;
    TPropList props;
    // Looked up after the step check, so a contact removed while the step is held is reported as
    // not found.
    if (!provider.ContactProps(number, props))
        return MAPI_E_NOT_FOUND;
    *object = static_cast<IMessage*>(new CTestMessage(std::move(props)));
    if (type)
        *type = MAPI_MESSAGE;
    return S_OK;
}

STDMETHODIMP CTestSession::GetMsgStoresTable(ULONG, LPMAPITABLE* table)
{
    if (!table)
        return MAPI_E_INVALID_PARAMETER;
    if (CProvider::Get().Fails(TestMapiStepStoresTable))
        return MAPI_E_CALL_FAILED;
    *table = new CTestTable(CProvider::Get().StoreRows(), false);
    return S_OK;
}

STDMETHODIMP CTestSession::OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID id, LPCIID, ULONG, LPMDB* store)
{
    if (!store)
        return MAPI_E_INVALID_PARAMETER;
    EntryKind kind{};
    uint32_t number = 0;
    // A well-formed identifier of a folder or message is refused as well.
    if (!ParseEntryId(size, id, kind, number) || kind != EntryKind::Store)
        return MAPI_E_INVALID_ENTRYID;
    if (CProvider::Get().Fails(TestMapiStepOpenStore))
        return MAPI_E_CALL_FAILED;
    *store = new CTestStore(number);
    return S_OK;
}

STDMETHODIMP CTestSession::OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, LPUNKNOWN* object)
{
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    return OpenMessage(size, id, type, object);
}

STDMETHODIMP CTestStore::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values)
{
    // The archive store never reports notification support, so the answer depends on which store
    // this is.
    return AnswerProps(CProvider::Get().StoreProps(m_id), tags, count, values);
}

STDMETHODIMP CTestStore::Advise(ULONG, LPENTRYID, ULONG mask, LPMAPIADVISESINK sink, ULONG* connection)
{
    if (!sink || !connection)
        return MAPI_E_INVALID_PARAMETER;
    if (CProvider::Get().Fails(TestMapiStepAdvise))
        return MAPI_E_CALL_FAILED;
    *connection = CProvider::Get().Advise(mask, sink);
    return S_OK;
}

STDMETHODIMP CTestStore::Unadvise(ULONG connection)
{
    return CProvider::Get().Unadvise(connection) ? S_OK : MAPI_E_NOT_FOUND;
}

STDMETHODIMP CTestStore::OpenEntry(ULONG size, LPENTRYID id, LPCIID, ULONG, ULONG* type, LPUNKNOWN* object)
{
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    EntryKind kind{};
    uint32_t number = 0;
    if (!ParseEntryId(size, id, kind, number))
        return MAPI_E_INVALID_ENTRYID;
    // Messages open through either store, because the check for the default store comes later and
    // concerns folders.
    if (kind == EntryKind::Message)
        return OpenMessage(size, id, type, object);
    // Folders exist only in the default store. An identifier that names a store also ends here.
    if (kind != EntryKind::Folder || number >= TestMapiFolderCount || m_id != kDefaultStoreId)
        return MAPI_E_NOT_FOUND;
    CProvider& provider = CProvider::Get();
    // Counted before the step can fail, so failed attempts to open the folder are included.
    ++provider.m_folderOpens[number];
    if (provider.Fails(TestMapiStepOpenFolder))
        return MAPI_E_CALL_FAILED;
    *object = static_cast<IMAPIFolder*>(new CTestFolder(static_cast<int>(number)));
    if (type)
        *type = MAPI_FOLDER;
    return S_OK;
}

STDMETHODIMP CTestStore::GetReceiveFolder(LPTSTR, ULONG, ULONG* size, LPENTRYID* id, LPTSTR* explicitClass)
{
    if (!size || !id)
        return MAPI_E_INVALID_PARAMETER;
    *id = nullptr;
    // Both outputs are cleared before the first failure return that follows.
    if (explicitClass)
        *explicitClass = nullptr;
    if (m_id != kDefaultStoreId)
        return MAPI_E_NOT_FOUND;
    if (CProvider::Get().Fails(TestMapiStepReceiveFolder))
        return MAPI_E_CALL_FAILED;
    const std::vector<BYTE> inbox = MakeEntryId(EntryKind::Folder, TestMapiFolderInbox);
    void* block = nullptr;
    // The identifier goes into a root buffer, which the caller owns and must free.
    if (AllocateBuffer(static_cast<ULONG>(inbox.size()), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(block, inbox.data(), inbox.size());
    *id = static_cast<LPENTRYID>(block);
    *size = static_cast<ULONG>(inbox.size());
    // The class name is optional: if its buffer cannot be allocated, the pointer stays null and
    // the call still succeeds. The 4 bytes are three narrow characters and the NUL.
    if (explicitClass) {
        void* text = nullptr;
        if (AllocateBuffer(4, &text) == S_OK) {
            std::memcpy(text, "IPM", 4);
            *explicitClass = static_cast<LPTSTR>(text);
        }
    }
    return S_OK;
}

STDMETHODIMP CTestFolder::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values)
{
    if (CProvider::Get().Fails(TestMapiStepFolderProps))
        return MAPI_E_CALL_FAILED;
    return AnswerProps(CProvider::Get().FolderProps(m_folder), tags, count, values);
}

STDMETHODIMP CTestFolder::GetContentsTable(ULONG, LPMAPITABLE* table)
{
    if (!table)
        return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    CProvider& provider = CProvider::Get();
    // Only tables of the Contacts folder are counted, including those that fail at the next check.
    if (m_folder == TestMapiFolderContacts)
        ++provider.m_contentsTables;
    // The rows are built at this moment, so contacts added later are not among them. Folders other
    // than Contacts get an empty table.
    if (provider.Fails(TestMapiStepContentsTable))
        return MAPI_E_CALL_FAILED;
    *table = new CTestTable(
        m_folder == TestMapiFolderContacts ? provider.ContactRows() : std::vector<TPropList>(), true);
    return S_OK;
}

// Reports the message as open, which can also raise the recorded peak of messages open at once.
CTestMessage::CTestMessage(TPropList props) : m_props(std::move(props))
{
    CProvider::Get().MessageOpened();
}

CTestMessage::~CTestMessage()
{
    CProvider::Get().MessageClosed();
}

STDMETHODIMP CTestMessage::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values)
{
    CProvider& provider = CProvider::Get();
    // Failed calls count too.
    ++provider.m_messagePropsCalls;
    if (provider.Fails(TestMapiStepMessageProps))
        return MAPI_E_CALL_FAILED;
    // Answers from the copy taken at opening, so a contact changed or removed since then still
    // reads as it was.
    return AnswerProps(m_props, tags, count, values);
}
