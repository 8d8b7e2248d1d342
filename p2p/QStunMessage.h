#pragma once
// One message of Q-Stun, the client's own protocol with the service's
// NAT-probing server: a run of type-length-value elements, big-endian,
// closed by an end element. Everything arriving here comes from the network,
// so the decoder checks every length against its element and the buffer.
// Portable; no locks (one thread uses a message at a time).
#include <cstdint>
#include <string>

enum QStunMessageType : int32_t
{
    MT_REQUEST_INTERNETIPADDRESS_AND_PORT = 1,
    MT_REPLY_INTERNETIPADDRESS_AND_PORT = 2,
    MT_RESULT_INTERNETIPADDRESS_AND_PORT = 3,
    MT_REQUEST_NAT_PORT_HEARTBEAT = 4,
};

enum QStunResult : int32_t
{
    RV_OK = 0,
    RV_INVALID_IE = 1,
    RV_INVALID_MESSAGE_TYPE = 2,
    RV_IE_OVER_BOUNDARY = 3,
    RV_WRONG_IE_SIZE = 4,
};

class CQStunMessage
{
public:
    CQStunMessage();

    // Clears the presence flags; the values stay.
    void Clear();
    // Sets m_result; outLength is written only when the result is RV_OK.
    void Encode(uint8_t* buffer, int capacity, int& outLength);
    void Decode(const uint8_t* data, int length);

    const char* GetTypeName() const;
    const char* GetResultName() const;
    static const char* TypeName(int32_t type);
    static const char* ResultName(int32_t result);

    std::string m_protocolName;
    bool m_typePresent = false;
    int32_t m_messageType = 0;
    bool m_namePresent = false;
    std::string m_name;
    int32_t m_nameFlag = 0;
    bool m_requestPresent = false;
    uint32_t m_requestId = 0;
    bool m_answerFromSecondPort = false;
    bool m_resultPresent = false;
    std::string m_publicAddress;
    int32_t m_publicPort = 0;
    std::string m_localAddress;
    int32_t m_localPort = 0;
    int32_t m_natType = 0;
    int16_t m_prophecy = 0;
    std::string m_resultText;
    bool m_replyPresent = false;
    uint32_t m_replyRequestId = 0;
    std::string m_replyAddress;
    uint32_t m_replyPort = 0;
    bool m_heartbeatPresent = false;
    uint32_t m_heartbeatRequestId = 0;
    uint32_t m_heartbeatPort = 0;
    bool m_heartbeatFlag = false;
    int32_t m_result = RV_OK;
    int32_t m_cursor = 0;

private:
    bool EncodeBody(uint8_t* buffer, int capacity);
    bool DecodeElement(int type, const uint8_t* body, int length);
};
