#include "signalling/IeRecords.h"

#include <cstring>

IEBinaryDataV1& IEBinaryDataV1::operator=(const IEBinaryDataV1& other)
{
    if (this != &other)
        SetData(other.m_data.get(), other.m_size);
    return *this;
}

void IEBinaryDataV1::SetData(const void* bytes, std::uint16_t count)
{
    // The buffer is kept while the current size covers the new one, so a file
    // transfer sending equal blocks allocates once.
    if (m_size < count || !m_data) {
        m_data.reset();
        if (count)
            m_data = std::make_unique<std::uint8_t[]>(count);
    }
    m_size = count;
    if (count)
        std::memmove(m_data.get(), bytes, count);
}
