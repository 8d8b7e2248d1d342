/*
 * Holds the lParam of a kernel event as a bare value and works out its kind once, from the code.
 * The accessors ask Held for their own kind, and the destructor picks the accessor by the same
 * kind, so the type read is also the type deleted. A pointer got from an accessor is good only as
 * long as this object lives.
 */
#include "kernel/KernelEventPayload.h"

#include "kernel/ContactGroup.h"
#include "kernel/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"

CKernelEventPayload::CKernelEventPayload(KernelEvent code, LPARAM payload)
    : m_code(code), m_kind(PayloadOf(code)), m_payload(payload)
{
}

CKernelEventPayload::~CKernelEventPayload()
{
    // In each case Held matches and gives the stored pointer; a zero lParam becomes a null
    // pointer, whose delete does nothing.
    switch (m_kind) {
    // The value is no heap address here.
    case KernelPayload::Number:
        break;
    case KernelPayload::Message:
        delete Message();
        break;
    case KernelPayload::Text:
        delete Text();
        break;
    case KernelPayload::GroupId:
        delete GroupId();
        break;
    case KernelPayload::StatusChange:
        delete StatusChange();
        break;
    case KernelPayload::ContactChange:
        delete ContactChange();
        break;
    case KernelPayload::Group:
        delete Group();
        break;
    case KernelPayload::Contact:
        delete Contact();
        break;
    }
}

const CVoipSignalingMessageV2* CKernelEventPayload::Message() const
{
    return static_cast<const CVoipSignalingMessageV2*>(Held(KernelPayload::Message));
}

const CString* CKernelEventPayload::Text() const
{
    return static_cast<const CString*>(Held(KernelPayload::Text));
}

const uint32_t* CKernelEventPayload::GroupId() const
{
    return static_cast<const uint32_t*>(Held(KernelPayload::GroupId));
}

const CKernel::TStatusChange* CKernelEventPayload::StatusChange() const
{
    return static_cast<const CKernel::TStatusChange*>(Held(KernelPayload::StatusChange));
}

const CKernel::TContactChange* CKernelEventPayload::ContactChange() const
{
    return static_cast<const CKernel::TContactChange*>(Held(KernelPayload::ContactChange));
}

const CContactGroup* CKernelEventPayload::Group() const
{
    return static_cast<const CContactGroup*>(Held(KernelPayload::Group));
}

const CContactRecord* CKernelEventPayload::Contact() const
{
    return static_cast<const CContactRecord*>(Held(KernelPayload::Contact));
}
