// Q-Stun datagrams from the network: decoding never reads outside the input,
// and a message that decoded with its body encodes to bytes that decode to
// the same fields.

#include "p2p/QStunMessage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Picks the presence flag that belongs to the message's own type. A type outside the four listed
// counts as having no body, so such a message is never encoded.
bool BodyPresent(const CQStunMessage& m)
{
    switch (m.m_messageType) {
    case MT_REQUEST_INTERNETIPADDRESS_AND_PORT:
        return m.m_requestPresent;
    case MT_REPLY_INTERNETIPADDRESS_AND_PORT:
        return m.m_replyPresent;
    case MT_RESULT_INTERNETIPADDRESS_AND_PORT:
        return m.m_resultPresent;
    case MT_REQUEST_NAT_PORT_HEARTBEAT:
        return m.m_heartbeatPresent;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size copy so the sanitizer sees any read past the datagram.
    std::vector<uint8_t> datagram(data, data + size);
    CQStunMessage in;
    in.Decode(datagram.data(), static_cast<int>(datagram.size()));
    Check(in.m_result >= RV_OK && in.m_result <= RV_WRONG_IE_SIZE);
    // The cursor may equal the size, which is where it stands once the whole datagram is consumed.
    Check(in.m_cursor >= 0 && in.m_cursor <= static_cast<int>(size));
    // Input that was refused, or that lacks a type or the body of its type, passes here: there is
    // nothing to carry through the round trip.
    if (in.m_result != RV_OK || !in.m_typePresent || !BodyPresent(in))
        return 0;

    // Encode leaves its result in the object it runs on, so it gets a copy and the decoded fields
    // stay as the reference.
    CQStunMessage out = in;
    std::vector<uint8_t> wire(2048);
    int length = 0;
    out.Encode(wire.data(), static_cast<int>(wire.size()), length);
    Check(out.m_result == RV_OK);
    CQStunMessage again;
    // Only the encoded length is decoded; the zero bytes filling the rest of the 2048 are not part
    // of the message.
    again.Decode(wire.data(), length);
    Check(again.m_result == RV_OK && again.m_messageType == in.m_messageType);
    Check(BodyPresent(again));
    // Only the body element of the type travels again.
    switch (in.m_messageType) {
    case MT_REQUEST_INTERNETIPADDRESS_AND_PORT:
        Check(again.m_requestId == in.m_requestId &&
              again.m_answerFromSecondPort == in.m_answerFromSecondPort);
        break;
    case MT_REPLY_INTERNETIPADDRESS_AND_PORT:
        Check(again.m_replyRequestId == in.m_replyRequestId && again.m_replyAddress == in.m_replyAddress &&
              again.m_replyPort == in.m_replyPort);
        break;
    case MT_RESULT_INTERNETIPADDRESS_AND_PORT:
        Check(again.m_publicAddress == in.m_publicAddress && again.m_publicPort == in.m_publicPort &&
              again.m_localAddress == in.m_localAddress && again.m_localPort == in.m_localPort);
        Check(again.m_natType == in.m_natType && again.m_prophecy == in.m_prophecy &&
              again.m_resultText == in.m_resultText);
        break;
    default:
        // Only a heartbeat can arrive here, because BodyPresent has already turned away every type
        // without a case of its own.
        Check(again.m_heartbeatRequestId == in.m_heartbeatRequestId &&
              again.m_heartbeatPort == in.m_heartbeatPort && again.m_heartbeatFlag == in.m_heartbeatFlag);
        break;
    }
    return 0;
}
