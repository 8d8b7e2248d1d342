#pragma once
// The double's session, message store, folders and contact messages. Each
// implements only the calls the code under test makes; every such call is a
// step a test can fail (TestMapiStep).
#include "testing/mapi/StubBases.h"

class CTestSession : public CSessionStubs
{
public:
    STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override;
    STDMETHODIMP OpenMsgStore(ULONG_PTR uiParam, ULONG size, LPENTRYID id, LPCIID iid, ULONG flags,
                              LPMDB* store) override;
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                           LPUNKNOWN* object) override;
};

class CTestStore : public CStoreStubs
{
public:
    explicit CTestStore(uint32_t id) : m_id(id) {}

    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override;
    STDMETHODIMP Advise(ULONG size, LPENTRYID id, ULONG mask, LPMAPIADVISESINK sink,
                        ULONG* connection) override;
    STDMETHODIMP Unadvise(ULONG connection) override;
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                           LPUNKNOWN* object) override;
    STDMETHODIMP GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* size, LPENTRYID* id,
                                  LPTSTR* explicitClass) override;

private:
    uint32_t m_id;
};

class CTestFolder : public CFolderStubs
{
public:
    explicit CTestFolder(int folder) : m_folder(folder) {}

    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override;
    STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override;

private:
    int m_folder;
};

// A snapshot of one contact, taken when it was opened.
class CTestMessage : public CMessageStubs
{
public:
    explicit CTestMessage(TPropList props);
    ~CTestMessage() override;

    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override;

private:
    TPropList m_props;
};

// A message object for an entry identifier, or the MAPI error.
HRESULT OpenMessage(ULONG size, LPENTRYID id, ULONG* type, LPUNKNOWN* object);
