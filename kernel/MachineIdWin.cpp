/*
 * Copies the Windows interface table into the caller's rows. A first GetIfTable call only learns
 * the buffer size, a second fetches the table, and each entry becomes one row that owns its bytes.
 */
#include "kernel/MachineId.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

bool ReadSystemAdapterTable(void*, std::vector<CMachineId::TAdapterRow>& rows)
{
    ULONG size = 0;
    GetIfTable(nullptr, &size, FALSE);
    if (size == 0)
        return false;
    std::vector<uint8_t> buffer(size);
    auto* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
    // The table can grow between the two calls; the fetch then fails and the caller's rows stay as
    // they were.
    if (GetIfTable(table, &size, FALSE) != NO_ERROR)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IFROW& row = table->table[i];
        CMachineId::TAdapterRow adapter;
        DWORD descriptionLength = row.dwDescrLen < MAXLEN_IFDESCR ? row.dwDescrLen : MAXLEN_IFDESCR;
        // The description is counted and may carry its terminating zero.
        while (descriptionLength > 0 && row.bDescr[descriptionLength - 1] == 0)
            --descriptionLength;
        adapter.description = CString(reinterpret_cast<const char*>(row.bDescr), int(descriptionLength));
        adapter.type = row.dwType;
        adapter.operStatus = row.dwOperStatus;
        // Like the description, the address is cut to its array's size, so no reported length
        // makes the copy run past it.
        const DWORD addressLength = row.dwPhysAddrLen < MAXLEN_PHYSADDR ? row.dwPhysAddrLen : MAXLEN_PHYSADDR;
        adapter.physicalAddress.assign(row.bPhysAddr, row.bPhysAddr + addressLength);
        rows.push_back(std::move(adapter));
    }
    return true;
}
