#pragma once
// CKernel's requests of one element; included by the kernel's own sources.
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

template <class T>
void CKernel::SendElement(int32_t type, EIe element, T CVoipSignalingMessageV2::*field, const T& value)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = type;
    message.*field = value;
    message.SetPresent(element);
    SendToServer(message);
}
