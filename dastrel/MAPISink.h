#pragma once
// The advise sink handed to the message store: turns MAPI's notifications
// into one plain call-back. MAPI holds it once Advise succeeded and releases
// it after Unadvise; it deletes itself with its last reference. OnNotify runs
// on MAPI's notification thread.
#include <windows.h>

#include <mapidefs.h>

using MapiNotifyCallback = ULONG(WINAPI*)(void* context, ULONG count, LPNOTIFICATION notifications);

class CMAPISink : public IMAPIAdviseSink
{
public:
    CMAPISink(MapiNotifyCallback callback, void* context);
    CMAPISink(const CMAPISink&) = delete;
    CMAPISink& operator=(const CMAPISink&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP_(ULONG) OnNotify(ULONG count, LPNOTIFICATION notifications) override;

    // Sinks not yet deleted plus calls of OnNotify under way, in this library:
    // while not 0, MAPI can still run the library's code.
    static LONG Activity();

private:
    virtual ~CMAPISink();

    MapiNotifyCallback m_callback;
    void* m_context;
    volatile LONG m_references = 0;
};
