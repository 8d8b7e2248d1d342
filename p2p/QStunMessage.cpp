/*
 * Turns the fields of a message into a byte buffer and back. Encode writes the type element, the
 * protocol name, the one body element the type selects and the end element, testing the room
 * before each, with m_cursor as the write position. Decode clears the presence flags, walks the
 * elements with the same cursor and hands each body to DecodeElement, which sets the flag of each
 * known element it accepts. Both leave their outcome in m_result; after Decode the flags tell
 * which values the data supplied.
 */
#include "p2p/QStunMessage.h"

#include "framework/ByteOrder.h"

#include <cstring>
#include <iterator>

namespace {

// Types 5 and 6 are shorter forms of the result element: they are decoded, but Encode writes
// results as type 7.
enum Element : uint8_t
{
    kIeMessageType = 1,
    kIeProtocolName = 2,
    kIeRequest = 3,
    kIeReply = 4,
    kIeResultShort = 5,
    kIeResultMiddle = 6,
    kIeResult = 7,
    kIeHeartbeat = 8,
    kIeEnd = 255,
};

constexpr int kElementHead = 3;      // type byte and 16-bit body length
constexpr int kMaxStringBytes = 255; // the length travels in one byte

// Appends elements to a buffer whose room was checked for the whole element.
struct Writer
{
    uint8_t* p;
    void Byte(uint32_t v) { *p++ = static_cast<uint8_t>(v); }
    void U16(uint32_t v)
    {
        StoreBe16(p, static_cast<uint16_t>(v));
        p += 2;
    }
    void U32(uint32_t v)
    {
        StoreBe32(p, v);
        p += 4;
    }
    void Head(uint8_t type, int bodyLength)
    {
        Byte(type);
        U16(static_cast<uint32_t>(bodyLength));
    }
    // Writes a length byte, the characters and a zero, so "abc" takes 5 bytes. The caller must
    // have refused more than 255 characters, since the length byte would be cut while the copy
    // would not.
    void String(const std::string& s)
    {
        Byte(static_cast<uint32_t>(s.size()));
        memcpy(p, s.data(), s.size());
        p += s.size();
        Byte(0);
    }
};

// Reads the fields of one element body; any field that would pass the end of
// the body fails the read, and the reader stays failed.
struct Reader
{
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    // Compares against the bytes left instead of advancing the pointer, so no pointer past the end
    // is ever formed. Once ok is false, each later read fails too, which lets callers test ok once
    // after the last field.
    bool Has(int n) const { return ok && end - p >= n; }
    uint32_t Byte()
    {
        if (!Has(1))
            return ok = false, 0;
        return *p++;
    }
    uint32_t U16()
    {
        if (!Has(2))
            return ok = false, 0;
        uint32_t v = LoadBe16(p);
        p += 2;
        return v;
    }
    uint32_t U32()
    {
        if (!Has(4))
            return ok = false, 0;
        uint32_t v = LoadBe32(p);
        p += 4;
        return v;
    }
    std::string String()
    {
        if (!Has(1))
            return ok = false, std::string();
        const int length = *p;
        // The 2 covers the length byte and the closing zero. The size test must come first,
        // because it makes reading p[1 + length] valid.
        if (!Has(length + 2) || p[1 + length] != 0)
            return ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(p + 1), length);
        p += length + 2;
        return s;
    }
};

int StringBytes(const std::string& s)
{
    return static_cast<int>(s.size()) + 2;
}

} // namespace

CQStunMessage::CQStunMessage() : m_protocolName("Q-Stun") {}

void CQStunMessage::Clear()
{
    m_typePresent = m_namePresent = m_requestPresent = false;
    m_resultPresent = m_replyPresent = m_heartbeatPresent = false;
}

void CQStunMessage::Encode(uint8_t* buffer, int capacity, int& outLength)
{
    // Set in advance so that the early return for a null buffer or negative capacity already
    // reports a failure.
    m_result = RV_INVALID_IE;
    m_cursor = 0;
    if (buffer == nullptr || capacity < 0)
        return;
    memset(buffer, 0, capacity);
    if (!EncodeBody(buffer, capacity))
        return;
    // EncodeBody checked the room for its own elements only, so the end element needs its own test
    // for 3 more bytes.
    if (capacity - m_cursor < kElementHead) {
        m_result = RV_IE_OVER_BOUNDARY;
        return;
    }
    Writer w{buffer + m_cursor};
    w.Head(kIeEnd, 0);
    m_cursor += kElementHead;
    outLength = m_cursor;
    m_result = RV_OK;
}

// Writes elements 1, 2 and the body element of the type; false with the
// result set when one does not fit or the type has no body.
bool CQStunMessage::EncodeBody(uint8_t* buffer, int capacity)
{
    auto room = [&](int needed) {
        if (capacity - m_cursor >= needed)
            return true;
        m_result = RV_IE_OVER_BOUNDARY;
        return false;
    };
    // Derives the cursor from the writer's position. It has to run after each finished element,
    // because room measures from m_cursor and not from the writer.
    auto advance = [&](const Writer& w) { m_cursor = static_cast<int>(w.p - buffer); };

    if (!room(kElementHead + 1))
        return false;
    Writer w{buffer + m_cursor};
    w.Head(kIeMessageType, 1);
    w.Byte(static_cast<uint32_t>(m_messageType));
    advance(w);
    m_typePresent = true;

    if (m_protocolName.size() > kMaxStringBytes) {
        m_result = RV_INVALID_IE;
        return false;
    }
    const int nameLength = static_cast<int>(m_protocolName.size());
    if (!room(kElementHead + nameLength + 2))
        return false;
    m_name = m_protocolName;
    m_nameFlag = 1;
    // Unlike the other strings, the name has no length byte of its own: the body is the name, a
    // zero and the flag. "Q-Stun" gives a body of 8 and an element of 11 bytes.
    w.Head(kIeProtocolName, nameLength + 2);
    memcpy(w.p, m_name.data(), nameLength);
    w.p += nameLength;
    w.Byte(0);
    w.Byte(static_cast<uint32_t>(m_nameFlag));
    advance(w);
    m_namePresent = true;

    switch (m_messageType) {
    case MT_REQUEST_INTERNETIPADDRESS_AND_PORT:
        if (!room(kElementHead + 5))
            return false;
        w.Head(kIeRequest, 5);
        w.U32(m_requestId);
        w.Byte(m_answerFromSecondPort ? 1 : 0);
        m_requestPresent = true;
        break;
    case MT_REPLY_INTERNETIPADDRESS_AND_PORT: {
        if (m_replyAddress.size() > kMaxStringBytes) {
            m_result = RV_INVALID_IE;
            return false;
        }
        const int body = 8 + StringBytes(m_replyAddress);
        if (!room(kElementHead + body))
            return false;
        w.Head(kIeReply, body);
        w.U32(m_replyRequestId);
        w.String(m_replyAddress);
        w.U32(m_replyPort);
        m_replyPresent = true;
        break;
    }
    case MT_RESULT_INTERNETIPADDRESS_AND_PORT: {
        for (const std::string* s : {&m_publicAddress, &m_localAddress, &m_resultText})
            if (s->size() > kMaxStringBytes) {
                m_result = RV_INVALID_IE;
                return false;
            }
        // The 14 is two ports and the NAT type at 4 bytes each plus 2 for m_prophecy. It must
        // match the writes below, as the room test relies on it.
        const int body =
            StringBytes(m_publicAddress) + StringBytes(m_localAddress) + StringBytes(m_resultText) + 14;
        if (!room(kElementHead + body))
            return false;
        w.Head(kIeResult, body);
        w.String(m_publicAddress);
        w.U32(static_cast<uint32_t>(m_publicPort));
        w.String(m_localAddress);
        w.U32(static_cast<uint32_t>(m_localPort));
        w.U32(static_cast<uint32_t>(m_natType));
        w.U16(static_cast<uint16_t>(m_prophecy));
        w.String(m_resultText);
        m_resultPresent = true;
        break;
    }
    case MT_REQUEST_NAT_PORT_HEARTBEAT:
        if (!room(kElementHead + 9))
            return false;
        w.Head(kIeHeartbeat, 9);
        w.U32(m_heartbeatRequestId);
        w.U32(m_heartbeatPort);
        w.Byte(m_heartbeatFlag ? 1 : 0);
        m_heartbeatPresent = true;
        break;
    default:
        m_result = RV_INVALID_MESSAGE_TYPE;
        return false;
    }
    advance(w);
    return true;
}

// Elements accepted before a failure keep their values and flags, so m_result has to be checked as
// well. Null data or a negative length ends with RV_OK and no flag set.
void CQStunMessage::Decode(const uint8_t* data, int length)
{
    m_cursor = 0;
    Clear();
    m_result = RV_OK;
    if (data == nullptr || length < 0)
        return;
    bool ended = false;
    while (!ended && length - m_cursor >= kElementHead) {
        const uint8_t* head = data + m_cursor;
        const int type = head[0];
        const int bodyLength = LoadBe16(head + 1);
        // The loop condition keeps the right side at zero or more. With length 10 and the cursor
        // at 4, a body of at most 3 bytes passes.
        if (bodyLength > length - m_cursor - kElementHead) {
            m_result = RV_IE_OVER_BOUNDARY;
            return;
        }
        // The end element stops the walk, so bytes behind it are not looked at.
        if (type == kIeEnd)
            ended = true;
        else if (!DecodeElement(type, head + kElementHead, bodyLength))
            return;
        m_cursor += kElementHead + bodyLength;
    }
}

// One element whose body lies inside the data; false with the result set.
bool CQStunMessage::DecodeElement(int type, const uint8_t* body, int length)
{
    auto fail = [&](QStunResult result) {
        m_result = result;
        return false;
    };
    Reader r{body, body + length};
    switch (type) {
    case kIeMessageType: {
        if (length != 1)
            return fail(RV_WRONG_IE_SIZE);
        const int value = body[0];
        if (value < MT_REQUEST_INTERNETIPADDRESS_AND_PORT || value > MT_REQUEST_NAT_PORT_HEARTBEAT)
            return fail(RV_INVALID_MESSAGE_TYPE);
        m_messageType = value;
        m_typePresent = true;
        return true;
    }
    case kIeProtocolName:
        if (length < 2)
            return fail(RV_WRONG_IE_SIZE);
        // The last byte is the flag and the one before it must be the zero. A body of 2 bytes is
        // therefore an empty name, and a zero inside the name cuts it short there.
        if (body[length - 2] != 0)
            return fail(RV_INVALID_IE);
        m_name.assign(reinterpret_cast<const char*>(body),
                      strnlen(reinterpret_cast<const char*>(body), length - 2));
        m_nameFlag = body[length - 1];
        m_namePresent = true;
        return true;
    case kIeRequest:
        if (length != 5)
            return fail(RV_WRONG_IE_SIZE);
        m_requestId = r.U32();
        m_answerFromSecondPort = r.Byte() == 1;
        m_requestPresent = true;
        return true;
    case kIeReply: {
        // The smallest body is the id (4), an empty string (2) and the port (4).
        if (length < 10)
            return fail(RV_WRONG_IE_SIZE);
        // Read into locals first, so a body that fails halfway leaves the earlier reply fields
        // untouched.
        const uint32_t id = r.U32();
        std::string address = r.String();
        const uint32_t port = r.U32();
        if (!r.ok)
            return fail(RV_INVALID_IE);
        m_replyRequestId = id;
        m_replyAddress = std::move(address);
        m_replyPort = port;
        m_replyPresent = true;
        return true;
    }
    case kIeResultShort:
    case kIeResultMiddle:
    case kIeResult: {
        // For types 6 and 7 the minimum is the body with empty strings: 2 + 4 + 2 + 4 + 4 + 2 =
        // 18, and 2 more for the text. Longer strings are checked by the reader against the real
        // end.
        const int minimum = type == kIeResultShort ? 10 : type == kIeResultMiddle ? 18 : 20;
        if (length < minimum)
            return fail(RV_WRONG_IE_SIZE);
        std::string publicAddress = r.String();
        const int32_t publicPort = static_cast<int32_t>(r.U32());
        std::string localAddress = r.String();
        // The fields must be read in wire order. The short form carries no local port, so nothing
        // is consumed and 0 is stored.
        const int32_t localPort = type == kIeResultShort ? 0 : static_cast<int32_t>(r.U32());
        const int32_t natType = static_cast<int32_t>(r.U32());
        const int16_t prophecy = static_cast<int16_t>(r.U16());
        std::string text = type == kIeResult ? r.String() : std::string();
        if (!r.ok)
            return fail(RV_INVALID_IE);
        m_publicAddress = std::move(publicAddress);
        m_publicPort = publicPort;
        m_localAddress = std::move(localAddress);
        m_localPort = localPort;
        m_natType = natType;
        m_prophecy = prophecy;
        m_resultText = std::move(text);
        m_resultPresent = true;
        return true;
    }
    case kIeHeartbeat:
        if (length != 9)
            return fail(RV_WRONG_IE_SIZE);
        m_heartbeatRequestId = r.U32();
        m_heartbeatPort = r.U32();
        m_heartbeatFlag = r.Byte() == 1;
        m_heartbeatPresent = true;
        return true;
    default:
        return true; // unknown elements are skipped
    }
}

const char* CQStunMessage::TypeName(int32_t type)
{
    static const char* const kNames[] = {
        "MT_REQUEST_INTERNETIPADDRESS_AND_PORT", "MT_REPLY_INTERNETIPADDRESS_AND_PORT",
        "MT_RESULT_INTERNETIPADDRESS_AND_PORT", "MT_REQUEST_NAT_PORT_HEARTBEAT"};
    // Types start at 1, so the name sits at type - 1. The assertion stops the build if the last
    // type moves without a matching table entry.
    static_assert(std::size(kNames) == MT_REQUEST_NAT_PORT_HEARTBEAT);
    return type >= 1 && type <= MT_REQUEST_NAT_PORT_HEARTBEAT ? kNames[type - 1] : "Unknown";
}

const char* CQStunMessage::ResultName(int32_t result)
{
    static const char* const kNames[] = {"RV_OK", "RV_INVALID_IE", "RV_INVALID_MESSAGE_TYPE",
                                         "RV_IE_OVER_BOUNDARY", "RV_WRONG_IE_SIZE"};
    static_assert(std::size(kNames) == RV_WRONG_IE_SIZE + 1);
    return result >= 0 && result <= RV_WRONG_IE_SIZE ? kNames[result] : "Unknown";
}

const char* CQStunMessage::GetTypeName() const
{
    return TypeName(m_messageType);
}
const char* CQStunMessage::GetResultName() const
{
    return ResultName(m_result);
}
