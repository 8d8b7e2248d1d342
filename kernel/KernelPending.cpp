// CKernel: requests that wait for their answer under a transaction number.
#include "kernel/Kernel.h"

#include "kernel/IP2PItf.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <mutex>

// False means nothing was sent. The number is written to *transaction before the record is
// inserted, so the caller may rely on it only when the result is true.
bool CKernel::SendRequest(HWND window, UINT message, uint16_t* transaction, CVoipSignalingMessageV2& request,
                          int32_t extraTimeoutMs, int32_t answers)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return false;
    const uint16_t number = AllocateTransaction();
    if (number == 0) {
        Trace("No transaction number is free: the request was not sent");
        return false;
    }
    if (transaction != nullptr)
        *transaction = number;
    CKernelTransaction record;
    record.m_transaction = number;
    record.m_window = window;
    record.m_message = message;
    record.m_extraTimeout = extraTimeoutMs;
    record.m_remaining = answers;
    if (!m_pending.Insert(number, record)) {
        Trace("The pending request could not be recorded: the request was not sent");
        return false;
    }
    record.StartTimer(m_timers);
    request.m_QueryIdV1 = number;
    request.SetPresent(EIe::QueryIdV1);
    SendToServer(request);
    AdvanceTransaction();
    return true;
}

bool CKernel::IsRequestPending(uint16_t transaction)
{
    std::scoped_lock lock(m_lock);
    CKernelTransaction record;
    return m_pending.Lookup(transaction, record);
}

// Freeing the number makes it available to a later request, so its timer, keyed by the same
// number, has to go too.
bool CKernel::CancelRequest(uint16_t transaction)
{
    std::scoped_lock lock(m_lock);
    CKernelTransaction record;
    if (!m_pending.Lookup(transaction, record))
        return false;
    m_pending.Remove(transaction);
    m_timers.KillTimer(CKernelTransaction::kTimerId, transaction, 0, 0);
    return true;
}

// Reserves nothing: a second call gives the same number until a record is inserted under it, so
// the caller keeps the lock throughout. 0 means none is free.
uint16_t CKernel::AllocateTransaction()
{
    // The numbers run from 1 to 59999; a pending one is passed over, and
    // with all of them pending there is none.
    CKernelTransaction record;
    // Visits each number once from wherever the count stands: with 59999 pending it goes to 60000,
    // which the next pass turns into 1.
    for (uint32_t tries = 0; tries < kLastTransaction; ++tries) {
        if (m_nextTransaction == 0 || m_nextTransaction > kLastTransaction)
            m_nextTransaction = 1;
        if (!m_pending.Lookup(m_nextTransaction, record))
            return m_nextTransaction;
        ++m_nextTransaction;
    }
    return 0;
}

// Moves past the number just used, so one freed by a quick answer is not given out again before
// the count has gone round.
void CKernel::AdvanceTransaction()
{
    ++m_nextTransaction;
    if (m_nextTransaction == 0 || m_nextTransaction > kLastTransaction)
        m_nextTransaction = 1;
}
