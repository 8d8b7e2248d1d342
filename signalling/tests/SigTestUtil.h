#pragma once
// Helpers of the signalling tests: byte builders and a tiny frame parser of
// their own (independent of the decoder under test).

#include "signalling/VoipSignalingMessageV2.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sigtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline void Append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

inline Bytes U16(unsigned v)
{
    return B({static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)});
}

inline Bytes U32(std::uint32_t v)
{
    return B({static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
              static_cast<int>(v & 0xFF)});
}

// A wire string: count (characters + 1), characters, NUL.
inline Bytes Str(const std::string& s)
{
    const std::size_t count = s.size() + 1;
    Bytes out(s.size() + 3, 0);
    out[0] = static_cast<std::uint8_t>(count >> 8);
    out[1] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < s.size(); ++i)
        out[2 + i] = static_cast<std::uint8_t>(s[i]);
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        Append(out, p);
    return out;
}

// One element frame with the given declared length (default: the body's size).
inline Bytes Frame(unsigned code, const Bytes& body, int declared = -1)
{
    Bytes out = U16(code);
    Append(out, U16(declared < 0 ? static_cast<unsigned>(body.size()) : static_cast<unsigned>(declared)));
    Append(out, body);
    return out;
}

inline Bytes HeaderV2Body(unsigned type, const std::string& user = "abc", bool p2p = false,
                          std::uint32_t session = 7, std::uint32_t seq = 1)
{
    return Cat({U16(1), U32(session), U32(seq), U16(type), Str(user), B({p2p ? 1 : 0})});
}

// Flags byte and a HeaderV2 of the given type: the start of a decodable message.
inline Bytes MessageStart(unsigned type, const std::string& user = "abc")
{
    return Cat({B({0}), Frame(37, HeaderV2Body(type, user))});
}

inline const Bytes kEnd = B({0x00, 0x2E, 0x00, 0x00});

struct TFrame
{
    unsigned code;
    Bytes body;
};

// Frames of an encoded message (from after the flags byte at `offset`).
inline std::vector<TFrame> ParseFrames(const std::uint8_t* data, std::size_t length, std::size_t offset = 0)
{
    std::vector<TFrame> frames;
    std::size_t pos = offset + 1;
    while (pos + 4 <= length) {
        const unsigned code = data[pos] << 8 | data[pos + 1];
        const unsigned size = data[pos + 2] << 8 | data[pos + 3];
        pos += 4;
        if (pos + size > length)
            break;
        frames.push_back({code, Bytes(data + pos, data + pos + size)});
        pos += size;
    }
    return frames;
}

inline Bytes Encoded(const CVoipSignalingMessageV2& m)
{
    return Bytes(m.GetBuffer(), m.GetBuffer() + m.GetBufferLength());
}

inline std::vector<unsigned> Codes(const std::vector<TFrame>& frames)
{
    std::vector<unsigned> codes;
    for (const TFrame& f : frames)
        codes.push_back(f.code);
    return codes;
}

// Body of the first frame of `code`, or an empty vector with found = false.
inline Bytes BodyOf(const std::vector<TFrame>& frames, unsigned code, bool* found = nullptr)
{
    for (const TFrame& f : frames) {
        if (f.code == code) {
            if (found)
                *found = true;
            return f.body;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Encodes with no rules and returns the frames.
inline std::vector<TFrame> EncodeFrames(CVoipSignalingMessageV2& m)
{
    if (!m.Encode())
        return {};
    return ParseFrames(m.GetBuffer(), m.GetBufferLength());
}

inline bool Decode(CVoipSignalingMessageV2& m, const Bytes& bytes, bool strict = true, std::uint32_t mode = 0)
{
    return m.Decode(mode, bytes.data(), static_cast<std::uint32_t>(bytes.size()), strict);
}

} // namespace sigtest
