#pragma once
// Byte-level writer and reader of the signalling wire format: big-endian
// numbers, counted zero-terminated strings, dates, addresses and byte blocks.
//
// Both work in place on one buffer with a 16-bit cursor, so neither can ever
// address more than 65535 bytes. A failure leaves its code in the error code
// the owner passed in (the message's) and returns false; the cursor then stays
// where the failing field began.

#include "framework/String.h"
#include "signalling/DateTimeValues.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Error codes left in a message when an operation fails.
enum ESigError : std::int32_t
{
    kSigErrNone = 0,
    kSigErrNoRoom = 1,         // a value does not fit the encode buffer
    kSigErrShortRead = 2,      // fewer bytes left than a field needs
    kSigErrBadString = 3,      // count 0, not NUL-terminated or above its maximum
    kSigErrMandatory = 5,      // a mandatory element or the header is missing
    kSigErrTooLong = 6,        // predicted encoding above kSigMaxPredicted
    kSigErrBlockTooLong = 7,   // byte block above its limit
    kSigErrLengthMismatch = 8, // body size differs from the element's length
};

// Largest encoding the encoder predicts before it gives up with error 6.
inline constexpr std::uint32_t kSigMaxPredicted = 0x200000;
// Largest buffer a 16-bit cursor can walk.
inline constexpr std::uint32_t kSigMaxWire = 0xFFFF;

class CWireWriter
{
public:
    CWireWriter(std::uint8_t* buffer, std::uint16_t capacity, std::uint16_t position, std::int32_t& error)
        : m_buf(buffer), m_cap(capacity), m_pos(position), m_error(error)
    {
    }

    std::uint16_t Position() const { return m_pos; }
    std::uint16_t Room() const { return static_cast<std::uint16_t>(m_cap - m_pos); }
    // Moves the cursor back to an earlier position (to write over bytes again).
    void Seek(std::uint16_t position) { m_pos = position <= m_cap ? position : m_cap; }

    bool Bytes(const void* data, std::size_t count)
    {
        if (count > Room())
            return Fail();
        if (count)
            std::memcpy(m_buf + m_pos, data, count);
        m_pos = static_cast<std::uint16_t>(m_pos + count);
        return true;
    }
    bool U8(std::uint8_t v) { return Bytes(&v, 1); }
    bool U16(std::uint16_t v)
    {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        return Bytes(b, 2);
    }
    bool U32(std::uint32_t v)
    {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        return Bytes(b, 4);
    }
    bool U64(std::uint64_t v)
    {
        return U32(static_cast<std::uint32_t>(v >> 32)) && U32(static_cast<std::uint32_t>(v));
    }
    // Count (characters + 1), the characters, one NUL.
    bool String(const char* text, std::size_t length)
    {
        if (length + 3 > Room())
            return Fail();
        U16(static_cast<std::uint16_t>(length + 1));
        Bytes(text, length);
        return U8(0);
    }

private:
    bool Fail()
    {
        m_error = kSigErrNoRoom;
        return false;
    }

    std::uint8_t* m_buf;
    std::uint16_t m_cap;
    std::uint16_t m_pos;
    std::int32_t& m_error;
};

class CWireReader
{
public:
    CWireReader(const std::uint8_t* data, std::uint16_t length, std::uint16_t position, std::int32_t& error)
        : m_data(data), m_len(length), m_pos(position <= length ? position : length), m_error(error)
    {
    }

    std::uint16_t Position() const { return m_pos; }
    std::uint16_t Left() const { return static_cast<std::uint16_t>(m_len - m_pos); }
    const std::uint8_t* Here() const { return m_data + m_pos; }

    bool Skip(std::size_t count)
    {
        if (count > Left())
            return Fail(kSigErrShortRead);
        m_pos = static_cast<std::uint16_t>(m_pos + count);
        return true;
    }
    bool Bytes(void* out, std::size_t count)
    {
        if (count > Left())
            return Fail(kSigErrShortRead);
        if (count)
            std::memcpy(out, m_data + m_pos, count);
        m_pos = static_cast<std::uint16_t>(m_pos + count);
        return true;
    }
    bool U8(std::uint8_t& v) { return Bytes(&v, 1); }
    bool U16(std::uint16_t& v)
    {
        if (Left() < 2)
            return Fail(kSigErrShortRead);
        v = static_cast<std::uint16_t>(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos = static_cast<std::uint16_t>(m_pos + 2);
        return true;
    }
    bool U32(std::uint32_t& v)
    {
        if (Left() < 4)
            return Fail(kSigErrShortRead);
        const std::uint8_t* p = m_data + m_pos;
        v = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        m_pos = static_cast<std::uint16_t>(m_pos + 4);
        return true;
    }
    bool U64(std::uint64_t& v)
    {
        std::uint32_t hi = 0, lo = 0;
        if (Left() < 8)
            return Fail(kSigErrShortRead);
        U32(hi);
        U32(lo);
        v = std::uint64_t(hi) << 32 | lo;
        return true;
    }
    // A counted string; maxCount (count including the NUL) 0 means no limit.
    // The value is the text up to the first NUL; the cursor moves past all
    // counted bytes.
    bool String(CString& out, std::uint16_t maxCount)
    {
        if (Left() < 3)
            return Fail(kSigErrShortRead);
        const std::uint16_t start = m_pos;
        std::uint16_t count = 0;
        U16(count);
        if (count == 0 || (maxCount && count > maxCount)) {
            m_pos = start;
            return Fail(kSigErrBadString);
        }
        if (count > Left()) {
            m_pos = start;
            return Fail(kSigErrShortRead);
        }
        const char* text = reinterpret_cast<const char*>(m_data + m_pos);
        if (text[count - 1] != '\0') {
            m_pos = start;
            return Fail(kSigErrBadString);
        }
        out.SetString(text, static_cast<int>(std::strlen(text)));
        m_pos = static_cast<std::uint16_t>(m_pos + count);
        return true;
    }
    bool Fail(std::int32_t code)
    {
        if (code)
            m_error = code;
        return false;
    }

private:
    const std::uint8_t* m_data;
    std::uint16_t m_len;
    std::uint16_t m_pos;
    std::int32_t& m_error;
};
