/*
 * Objects built on these templates start with one reference, count themselves in the provider's
 * live-object counter and delete themselves when the last reference is released. Stores, folders
 * and messages go through the property layer, while tables and sessions sit directly on the
 * counting layer. A concrete object such as CTestTable overrides the methods it serves and
 * inherits the refusal for the others.
 */
#pragma once
// Bases of the double's MAPI objects: reference counting, and every method of
// an interface answering MAPI_E_NO_SUPPORT, so that each object implements
// only what the code under test calls. The method lists are the mingw-w64
// headers' own.
#include "testing/mapi/Provider.h"

#include <windows.h>

#include <mapix.h>

// Handed to the header method lists as the text that follows each declaration, so it has to supply
// both the override and the body.
#define TESTMAPI_NO_SUPPORT                                                                                  \
    override                                                                                                 \
    {                                                                                                        \
        return MAPI_E_NO_SUPPORT;                                                                            \
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

template <class Interface> class CUnknownBase : public Interface
{
public:
    explicit CUnknownBase(const IID& iid) : m_iid(iid) { ++CProvider::Get().m_liveObjects; }
    CUnknownBase(const CUnknownBase&) = delete;
    CUnknownBase& operator=(const CUnknownBase&) = delete;

    // Answers only IUnknown and the one IID given at construction, so a store asked for
    // IID_IMAPIProp is refused although it has those methods. Success adds a reference that the
    // caller must release.
    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override
    {
        if (!object)
            return MAPI_E_INVALID_PARAMETER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
            *object = this;
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because no member may be touched after the delete.
        const LONG count = InterlockedDecrement(&m_references);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

protected:
    virtual ~CUnknownBase() { --CProvider::Get().m_liveObjects; }

private:
    // A reference, not a copy: the IID passed in must outlive the object, as the global IID
    // constants do.
    const IID& m_iid;
    volatile LONG m_references = 1;
};

template <class Interface> class CPropBase : public CUnknownBase<Interface>
{
public:
    using CUnknownBase<Interface>::CUnknownBase;
    MAPI_IMAPIPROP_METHODS(TESTMAPI_NO_SUPPORT)
};

class CTableStubs : public CUnknownBase<IMAPITable>
{
public:
    CTableStubs() : CUnknownBase<IMAPITable>(IID_IMAPITable) {}
    MAPI_IMAPITABLE_METHODS(TESTMAPI_NO_SUPPORT)
};

class CSessionStubs : public CUnknownBase<IMAPISession>
{
public:
    CSessionStubs() : CUnknownBase<IMAPISession>(IID_IMAPISession) {}
    MAPI_IMAPISESSION_METHODS(TESTMAPI_NO_SUPPORT)
};

class CStoreStubs : public CPropBase<IMsgStore>
{
public:
    CStoreStubs() : CPropBase<IMsgStore>(IID_IMsgStore) {}
    MAPI_IMSGSTORE_METHODS(TESTMAPI_NO_SUPPORT)
};

class CFolderStubs : public CPropBase<IMAPIFolder>
{
public:
    CFolderStubs() : CPropBase<IMAPIFolder>(IID_IMAPIFolder) {}
    MAPI_IMAPICONTAINER_METHODS(TESTMAPI_NO_SUPPORT)
    MAPI_IMAPIFOLDER_METHODS(TESTMAPI_NO_SUPPORT)
};

class CMessageStubs : public CPropBase<IMessage>
{
public:
    CMessageStubs() : CPropBase<IMessage>(IID_IMessage) {}
    MAPI_IMESSAGE_METHODS(TESTMAPI_NO_SUPPORT)
};

#pragma GCC diagnostic pop
