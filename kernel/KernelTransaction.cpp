/*
 * Tells a request's window about answers and the time-out by window message, and sets the timer
 * that limits the wait.
 */
#include "kernel/KernelTransaction.h"

#include "foundation/TimerService.h"
#include "kernel/NotifyPayload.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

int32_t CKernelTransaction::NotifyWithMessage(uint16_t transaction, const CVoipSignalingMessageV2& message)
{
    if (m_window == nullptr || !IsWindow(m_window))
        return 0;
    auto copy = std::make_unique<CVoipSignalingMessageV2>();
    copy->CopyFrom(message);
    if (!SendNotifyPayload(m_window, m_message, WPARAM(transaction) << 16, std::move(copy)))
        return 0;
    // Only a positive count goes down: 2 becomes 1, then 0, which completes the request.
    if (m_remaining > 0)
        --m_remaining;
    return m_remaining;
}

void CKernelTransaction::NotifyTimeout(uint16_t transaction) const
{
    if (m_window != nullptr && IsWindow(m_window))
        SendNotifyMessageA(m_window, m_message, (WPARAM(transaction) << 16) + 1, 0);
}

void CKernelTransaction::StartTimer(CTimerService& timers) const
{
    // A negative extra counts as 0, so the wait never drops below the base; the default gives
    // 30000 + 30000 = 60000 ms.
    const int64_t extra = m_extraTimeout > 0 ? m_extraTimeout : 0;
    timers.SetTimer(kTimerId, m_transaction, 0, 0, uint32_t(extra + kBaseTimeoutMs), false);
}
