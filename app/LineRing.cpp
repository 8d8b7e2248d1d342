#include "app/LineRing.h"

#include <cstring>

void CLineRing::Add(const char* text)
{
    // A slot still being filled by a writer that was held up a whole lap ago
    // is not shared: take the next one, and after a few tries drop the line.
    constexpr int kTries = 4;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const uint64_t n = m_next.fetch_add(1, std::memory_order_relaxed);
        TSlot& slot = m_slots[n % kLines];
        uint64_t mark = slot.mark.load(std::memory_order_relaxed);
        if ((mark & 1) != 0 || !slot.mark.compare_exchange_strong(mark, 2 * n + 1, std::memory_order_acquire))
            continue;
        std::atomic_thread_fence(std::memory_order_release);
        const size_t length = text ? ::strnlen(text, kLineBytes - 1) : 0;
        std::memcpy(slot.text, text ? text : "", length);
        slot.text[length] = '\0';
        slot.mark.store(2 * n + 2, std::memory_order_release);
        return;
    }
}

CString CLineRing::Join() const
{
    const uint64_t end = m_next.load(std::memory_order_acquire);
    const uint64_t first = end > uint64_t(kLines) ? end - kLines : 0;
    CString joined;
    bool any = false;
    char copy[kLineBytes];
    for (uint64_t n = first; n < end; ++n) {
        const TSlot& slot = m_slots[n % kLines];
        const uint64_t before = slot.mark.load(std::memory_order_acquire);
        if (before != 2 * n + 2)
            continue; // still being written, or already overwritten
        std::memcpy(copy, slot.text, kLineBytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.mark.load(std::memory_order_relaxed) != before)
            continue;
        copy[kLineBytes - 1] = '\0';
        if (any)
            joined += "\r\n";
        joined += copy;
        any = true;
    }
    return joined;
}

void CLineRing::Clear()
{
    m_next.store(0, std::memory_order_release);
    for (TSlot& slot : m_slots)
        slot.mark.store(0, std::memory_order_relaxed); // only while no writer runs
}

CLineRing& GetTraceRing()
{
    static CLineRing ring;
    return ring;
}

CLineRing& GetLogRing()
{
    static CLineRing ring;
    return ring;
}
