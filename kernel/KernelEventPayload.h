#pragma once
// One kernel event as its window receives it: the code and the payload of
// its lParam, owned from the moment the message arrives and deleted by its
// kind on every path, whether the window acts on the event or not. The typed
// accessors give the payload of the event's kind and null for any other.
// Windows only.
#include <windows.h>

#include "kernel/Kernel.h"
#include "kernel/KernelEvents.h"

class CKernelEventPayload
{
public:
    CKernelEventPayload(KernelEvent code, LPARAM payload);
    ~CKernelEventPayload();
    CKernelEventPayload(const CKernelEventPayload&) = delete;
    CKernelEventPayload& operator=(const CKernelEventPayload&) = delete;

    KernelEvent Code() const { return m_code; }
    // The plain number of the events that carry one (the reason's text id,
    // the own presence, the reconnect delay).
    intptr_t Number() const { return m_kind == KernelPayload::Number ? intptr_t(m_payload) : 0; }
    const CVoipSignalingMessageV2* Message() const;
    const CString* Text() const;
    const uint32_t* GroupId() const;
    const CKernel::TStatusChange* StatusChange() const;
    const CKernel::TContactChange* ContactChange() const;
    const CContactGroup* Group() const;
    const CContactRecord* Contact() const;

private:
    const void* Held(KernelPayload kind) const
    {
        return m_kind == kind ? reinterpret_cast<const void*>(m_payload) : nullptr;
    }

    KernelEvent m_code;
    KernelPayload m_kind;
    LPARAM m_payload;
};
