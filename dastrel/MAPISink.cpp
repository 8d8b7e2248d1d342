/*
 * Forwards store notifications to a plain call-back and counts live sinks and running calls in one
 * shared number.
 */
#include "dastrel/MAPISink.h"

namespace {

volatile LONG g_activity = 0;

} // namespace

// References start at 0, so the creator must call AddRef before handing the sink on.
CMAPISink::CMAPISink(MapiNotifyCallback callback, void* context) : m_callback(callback), m_context(context)
{
    InterlockedIncrement(&g_activity);
}

CMAPISink::~CMAPISink()
{
    InterlockedDecrement(&g_activity);
}

LONG CMAPISink::Activity()
{
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&g_activity, 0, 0);
}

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
    // Counted apart from the sink itself: one live sink inside its call-back makes 2.
    InterlockedIncrement(&g_activity);
    if (m_callback)
        m_callback(m_context, count, notifications);
    InterlockedDecrement(&g_activity);
    return 0;
}
