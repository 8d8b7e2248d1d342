#pragma once
// The last lines of one output channel kept in memory for problem reports: a
// fixed ring of fixed-size slots. Writers never wait and never allocate (any
// thread writes, the audio threads included): each takes the next slot by an
// atomic counter and marks it with a sequence number around the copy; a reader
// keeps only the slots whose mark did not change while it copied them, so a
// line being written at that moment is left out rather than waited for.
// Portable.
#include <atomic>
#include <cstdint>

#include "framework/String.h"

class CLineRing
{
public:
    static constexpr int kLines = 50;
    // Longer lines are cut; a report line needs no more.
    static constexpr int kLineBytes = 512;

    CLineRing() = default;
    CLineRing(const CLineRing&) = delete;
    CLineRing& operator=(const CLineRing&) = delete;

    void Add(const char* text);
    // The lines, oldest first, each followed by "\r\n" but the last.
    CString Join() const;
    // Only while no writer runs (tests, start-up).
    void Clear();

private:
    struct TSlot
    {
        // 2n+1 while line n is copied in, 2n+2 when it is complete.
        std::atomic<uint64_t> mark{0};
        char text[kLineBytes] = {};
    };
    TSlot m_slots[kLines];
    std::atomic<uint64_t> m_next{0};
};

// The program's two rings: the last trace lines and the last log lines.
CLineRing& GetTraceRing();
CLineRing& GetLogRing();
