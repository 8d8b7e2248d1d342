#pragma once
// CKernelTransaction: one pending request, waiting for its answer under its
// transaction number: the window to tell, its message number, the time-out on
// top of the base one, and how many answers complete it (-1: any number; the
// request then ends by cancellation or a time-out after the last answer).
//
// A plain value kept by copy in the kernel's pending-request table, touched
// only under the kernel lock. The owner window hears, in the high word of
// wParam, the transaction number, and in the low word 0 for an answer (a heap
// copy of it in lParam, which the window deletes) or 1 for a time-out.
#include <windows.h>

#include <cstdint>

class CTimerService;
class CVoipSignalingMessageV2;

class CKernelTransaction
{
public:
    static constexpr uint32_t kBaseTimeoutMs = 30000;
    static constexpr int32_t kDefaultExtraTimeoutMs = 30000;
    static constexpr uintptr_t kTimerId = 9; // the kernel's tmrRequest

    // The count after this answer (-1 stays -1); 0 when the window is gone or
    // could not be sent to, which completes the request.
    int32_t NotifyWithMessage(uint16_t transaction, const CVoipSignalingMessageV2& message);
    void NotifyTimeout(uint16_t transaction) const;
    // (Re)starts the request's timer: extra time-out + the base one.
    void StartTimer(CTimerService& timers) const;

    uint16_t m_transaction = 0;
    HWND m_window = nullptr;
    UINT m_message = 0;
    int32_t m_extraTimeout = kDefaultExtraTimeoutMs;
    int32_t m_remaining = -1;
};
