/*
 * Picks one network adapter from a table of rows and keeps its six-byte address for later calls. A
 * request takes the lock, and only when nothing is cached does it ask the source for rows, choose
 * one and store its address. Invalidate and a change of source clear the cached flag, which makes
 * the next request read the table again.
 */
#include "kernel/MachineId.h"

#include <cstring>

namespace {

constexpr uint32_t kTypeEthernet = 6;
constexpr uint32_t kTypeWireless = 71;
constexpr uint32_t kOperational = 5;
constexpr int kAddressLength = 6;
// Address prefixes of the adapters the service accepts as a machine's own.
constexpr uint8_t kPrefixes[] = {0x00, 0x02, 0x04, 0x08, 0x10, 0x11, 0xA0, 0xAA, 0xAC};

bool Qualifies(const CMachineId::TAdapterRow& row)
{
    const CString& description = row.description;
    // Only the first 12 characters are compared, so "WAN Miniport (IP)" is dropped too.
    if (description.GetLength() >= 12 && description.Left(12).CompareNoCase("wan miniport") == 0)
        return false;
    if (row.type != kTypeEthernet && row.type != kTypeWireless)
        return false;
    // ReadLocked copies six bytes from the chosen row and the loop below reads the first, so other
    // lengths must not pass.
    if (row.physicalAddress.size() != kAddressLength)
        return false;
    for (uint8_t prefix : kPrefixes)
        if (row.physicalAddress[0] == prefix)
            return true;
    return false;
}

} // namespace

CMachineId& CMachineId::GetInstance()
{
    static CMachineId instance;
    return instance;
}

CMachineId::CMachineId() : m_source(ReadSystemAdapterTable) {}

void CMachineId::SetTableSource(TableSource source, void* context)
{
    std::scoped_lock lock(m_lock);
    m_source = source != nullptr ? source : ReadSystemAdapterTable;
    m_context = source != nullptr ? context : nullptr;
    // Otherwise the address from the former source would still be returned.
    m_cached = false;
}

int CMachineId::ChooseAdapter(const std::vector<TAdapterRow>& rows)
{
    int taken = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!Qualifies(rows[i]))
            continue;
        if (rows[i].operStatus == kOperational)
            return int(i);
        // Keeps the first fallback only: if rows 1 and 2 qualify but are not operational, the
        // result is 1, unless a later operational row returns at once.
        if (taken < 0)
            taken = int(i);
    }
    return taken;
}

bool CMachineId::GetMacAddress(uint8_t* buffer, int32_t length)
{
    std::scoped_lock lock(m_lock);
    return ReadLocked(buffer, length);
}

// Needs m_lock held by the caller. The buffer is zeroed before the table is read, so both failure
// returns leave zeros, and m_cached is set only on success, so a failed read is tried again next
// time.
bool CMachineId::ReadLocked(uint8_t* buffer, int32_t length)
{
    if (!m_cached) {
        m_address.reset();
        m_addressLength = 0;
        if (length > 0)
            std::memset(buffer, 0, size_t(length));
        std::vector<TAdapterRow> rows;
        if (!m_source(m_context, rows))
            return false;
        const int chosen = ChooseAdapter(rows);
        if (chosen < 0)
            return false;
        m_address.reset(new uint8_t[kAddressLength]);
        std::memcpy(m_address.get(), rows[size_t(chosen)].physicalAddress.data(), kAddressLength);
        m_addressLength = kAddressLength;
        m_cached = true;
    }
    if (length > 0)
        std::memcpy(buffer, m_address.get(), size_t(length < m_addressLength ? length : m_addressLength));
    return true;
}

CString CMachineId::GetMacText(char separator)
{
    uint8_t a[kAddressLength];
    if (!GetMacAddress(a, kAddressLength))
        return CString();
    CString text;
    if (separator == 0)
        text.Format("%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    else
        text.Format("%02X%c%02X%c%02X%c%02X%c%02X%c%02X", a[0], separator, a[1], separator, a[2], separator,
                    a[3], separator, a[4], separator, a[5]);
    return text;
}

void CMachineId::Invalidate()
{
    std::scoped_lock lock(m_lock);
    m_cached = false;
}
