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

CString IEBinaryDataV1::GetText() const
{
    if (!m_data)
        return CString();
    const void* nul = std::memchr(m_data.get(), 0, m_size);
    const int length = nul ? static_cast<int>(static_cast<const std::uint8_t*>(nul) - m_data.get()) : m_size;
    return CString(reinterpret_cast<const char*>(m_data.get()), length);
}
