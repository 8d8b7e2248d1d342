#include "dastrel/MAPISink.h"

CMAPISink::CMAPISink(MapiNotifyCallback callback, void* context) : m_callback(callback), m_context(context) {}

STDMETHODIMP CMAPISink::QueryInterface(REFIID riid, LPVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMAPISink::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

STDMETHODIMP_(ULONG) CMAPISink::Release()
{
    const LONG count = InterlockedDecrement(&m_references);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP_(ULONG) CMAPISink::OnNotify(ULONG count, LPNOTIFICATION notifications)
{
    if (m_callback)
        m_callback(m_context, count, notifications);
    return 0;
}
