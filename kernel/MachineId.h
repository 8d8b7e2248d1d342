#pragma once
// CMachineId: the computer's identity for the service, the physical address of
// one of its network adapters, read from the system's interface table once
// and cached until the next connection attempt invalidates it.
//
// One object per process. Its own lock guards the cache, so the kernel (under
// its lock) and the problem-report sender may read it at the same time; the
// lock is never held while another lock is taken. Portable: the table comes
// from a source, by default the IP Helper's interface table on Windows and
// none elsewhere.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/String.h"

class CMachineId
{
public:
    // One row of the interface table, as much of it as the choice reads.
    struct TAdapterRow
    {
        CString description;
        uint32_t type = 0;       // 6 Ethernet, 71 IEEE 802.11
        uint32_t operStatus = 0; // 5 operational
        std::vector<uint8_t> physicalAddress;
    };
    // Fills the rows in table order; false when the table cannot be read.
    using TableSource = bool (*)(void* context, std::vector<TAdapterRow>& rows);

    static CMachineId& GetInstance();

    CMachineId();
    CMachineId(const CMachineId&) = delete;
    CMachineId& operator=(const CMachineId&) = delete;

    // Copies at most `length` bytes of the chosen address; false (the buffer
    // all zeros) when no adapter qualifies.
    bool GetMacAddress(uint8_t* buffer, int32_t length);
    // Upper-case hex, the separator between the bytes unless it is 0; empty
    // when no adapter qualifies.
    CString GetMacText(char separator);
    void Invalidate();

    // Test seam; null restores the system's table.
    void SetTableSource(TableSource source, void* context);

    // The row chosen: the first qualifying operational one, else the first
    // qualifying one; -1 when none qualifies.
    static int ChooseAdapter(const std::vector<TAdapterRow>& rows);

private:
    bool ReadLocked(uint8_t* buffer, int32_t length);

    std::mutex m_lock; // guards everything below
    bool m_cached = false;
    std::unique_ptr<uint8_t[]> m_address;
    int32_t m_addressLength = 0;
    TableSource m_source;
    void* m_context = nullptr;
};

// The system's interface table (MachineIdWin.cpp, MachineIdHost.cpp).
bool ReadSystemAdapterTable(void* context, std::vector<CMachineId::TAdapterRow>& rows);
