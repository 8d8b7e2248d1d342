#pragma once
// Byte-level writer and reader of the signalling wire format: big-endian
// numbers, counted zero-terminated strings, dates, addresses and byte blocks.
//
// Both work in place on one buffer of at most 65535 bytes (the wire format's
// 16-bit cursor); the cursor is held in a full register-wide field all the same,
// so that reading it right after moving it never waits on a partial store. A
// failure leaves its code in the error code the owner passed in (the
// message's) and returns false; the cursor then stays where the failing field
// began.

#include "framework/ByteOrder.h"
#include "framework/String.h"
#include "signalling/DateTimeValues.h"

#include <algorithm>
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
    // capacity: bytes of the buffer the writer may fill (at most kSigMaxWire
    // count); position: where writing starts.
    CWireWriter(std::uint8_t* buffer, std::size_t capacity, std::size_t position, ESigError& error)
        : m_buf(buffer), m_cap(std::min<std::size_t>(capacity, kSigMaxWire)),
          m_pos(std::min(position, m_cap)), m_error(error)
    {
    }

    std::size_t Position() const { return m_pos; }
    std::size_t Room() const { return m_cap - m_pos; }
    // Moves the cursor back to an earlier position (to write over bytes again).
    void Seek(std::size_t position) { m_pos = std::min(position, m_cap); }

    bool Bytes(const void* data, std::size_t count)
    {
        if (count > Room())
            return Fail();
        if (count)
            std::memcpy(m_buf + m_pos, data, count);
        m_pos += count;
        return true;
    }
    bool U8(std::uint8_t v)
    {
        if (Room() < 1)
            return Fail();
        m_buf[m_pos++] = v;
        return true;
    }
    bool U16(std::uint16_t v)
    {
        if (Room() < 2)
            return Fail();
        StoreBe16(m_buf + m_pos, v);
        m_pos += 2;
        return true;
    }
    bool U32(std::uint32_t v)
    {
        if (Room() < 4)
            return Fail();
        StoreBe32(m_buf + m_pos, v);
        m_pos += 4;
        return true;
    }
    bool U64(std::uint64_t v)
    {
        if (Room() < 8)
            return Fail();
        StoreBe64(m_buf + m_pos, v);
        m_pos += 8;
        return true;
    }
    // Count (characters + 1), the characters, one NUL.
    bool String(const char* text, std::size_t length)
    {
        if (length + 3 > Room())
            return Fail();
        StoreBe16(m_buf + m_pos, static_cast<std::uint16_t>(length + 1));
        if (length)
            std::memcpy(m_buf + m_pos + 2, text, length);
        m_buf[m_pos + 2 + length] = 0;
        m_pos += length + 3;
        return true;
    }

private:
    bool Fail()
    {
        m_error = kSigErrNoRoom;
        return false;
    }

    std::uint8_t* m_buf;
    std::size_t m_cap;
    std::size_t m_pos;
    ESigError& m_error;
};

class CWireReader
{
public:
    // length: bytes of input (at most kSigMaxWire count); position: where
    // reading starts.
    CWireReader(const std::uint8_t* data, std::size_t length, std::size_t position, ESigError& error)
        : m_data(data), m_len(std::min<std::size_t>(length, kSigMaxWire)), m_pos(std::min(position, m_len)),
          m_error(error)
    {
    }

    std::size_t Position() const { return m_pos; }
    std::size_t Left() const { return m_len - m_pos; }
    const std::uint8_t* Here() const { return m_data + m_pos; }

    bool Skip(std::size_t count)
    {
        if (count > Left())
            return Fail(kSigErrShortRead);
        m_pos += count;
        return true;
    }
    bool Bytes(void* out, std::size_t count)
    {
        if (count > Left())
            return Fail(kSigErrShortRead);
        if (count)
            std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
        return true;
    }
    bool U8(std::uint8_t& v)
    {
        if (Left() < 1)
            return Fail(kSigErrShortRead);
        v = m_data[m_pos++];
        return true;
    }
    bool U16(std::uint16_t& v)
    {
        if (Left() < 2)
            return Fail(kSigErrShortRead);
        v = LoadBe16(m_data + m_pos);
        m_pos += 2;
        return true;
    }
    bool U32(std::uint32_t& v)
    {
        if (Left() < 4)
            return Fail(kSigErrShortRead);
        v = LoadBe32(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool U64(std::uint64_t& v)
    {
        if (Left() < 8)
            return Fail(kSigErrShortRead);
        v = LoadBe64(m_data + m_pos);
        m_pos += 8;
        return true;
    }
    // A counted string; maxCount (count including the NUL) 0 means no limit.
    // The value is the text up to the first NUL; the cursor moves past all
    // counted bytes. The string keeps its buffer when that is large enough.
    bool String(CString& out, std::uint16_t maxCount)
    {
        if (Left() < 3)
            return Fail(kSigErrShortRead);
        const std::size_t count = LoadBe16(m_data + m_pos);
        if (count == 0 || (maxCount && count > maxCount))
            return Fail(kSigErrBadString);
        if (count > Left() - 2)
            return Fail(kSigErrShortRead);
        const auto* text = reinterpret_cast<const char*>(m_data + m_pos + 2);
        if (text[count - 1] != '\0')
            return Fail(kSigErrBadString);
        // Most texts are a few characters, for which a plain scan beats a
        // library call; a longer one ends at the NUL checked above at the latest.
        std::size_t scanned = 0;
        while (scanned < 16 && text[scanned] != '\0')
            ++scanned;
        if (scanned == 16)
            scanned += std::strlen(text + 16);
        const auto length = static_cast<int>(scanned);
        if (length)
            std::memcpy(out.GetBufferSetLength(length), text, static_cast<std::size_t>(length));
        else
            out.Empty();
        m_pos += 2 + count;
        return true;
    }
    // Leaves the failure's code in the error code; kSigErrNone leaves it as it is.
    bool Fail(ESigError code)
    {
        if (code != kSigErrNone)
            m_error = code;
        return false;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_len;
    std::size_t m_pos;
    ESigError& m_error;
};
