/*
 * Builds the INVITE text and reads addresses and numbers from text. The two parsers write their
 * output argument only on success, so a refused input leaves the caller's value as it was.
 */
#include "p2p/SipProbe.h"

#include <cstdio>
#include <cstring>

std::string BuildSipInvite(const TSipInvite& s)
{
    const std::string port = std::to_string(s.MediaPort);
    std::string body;
    body += "v=0\r\n";
    body += "o=- 495564224 495564279 IN IP4 " + s.LocalAddress + "\r\n";
    body += "s=session\r\n";
    body += "c=IN IP4 " + s.LocalAddress + "\r\n";
    body += "t=0 0\r\n";
    body += "m=audio " + port + " RTP/AVP 0 8\r\n";
    body += "a=rtpmap:0 pcmu/8000\r\n";
    body += "a=rtpmap:8 pcma/8000\r\n";

    // The SDP body is built before the headers because Content-Length needs its size.
    std::string m;
    m += "INVITE sip:callednumber@" + s.Target + " SIP/2.0\r\n";
    m += "To: <sip:callednumber@" + s.Target + ">\r\n";
    m += "From: User<sip:username@" + s.Target + ">;tag=" + std::to_string(s.Tag) + "\r\n";
    m += "Via: SIP/2.0/UDP " + s.LocalAddress + ":" + port +
         ";branch=z9hG4bK-d87543-520093765-1--d87543-;rport\r\n";
    m += "Call-ID: " + std::to_string(s.CallId) + "\r\n";
    m += "CSeq: " + std::to_string(s.CSeq) + " INVITE\r\n";
    m += "Contact: <sip:username@" + s.LocalAddress + ":" + port + ">\r\n";
    m += "Max-Forwards: 70\r\n";
    m += "Content-Type: application/sdp\r\n";
    m += "User-Agent: " + s.UserAgent + "\r\n";
    m += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    m += "\r\n";
    return m + body;
}

std::string DottedAddress(uint32_t addressNet)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&addressNet);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool ParseDottedAddress(const std::string& text, uint32_t& addressNet)
{
    uint8_t bytes[4];
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Up to four digits are taken so that a fourth one is seen and refused below, while the
        // value stays too small to overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        bytes[part] = static_cast<uint8_t>(value);
    }
    if (i != text.size())
        return false;
    std::memcpy(&addressNet, bytes, 4);
    return true;
}

bool ExtractNumber(const std::string& text, const char* key, uint32_t& value)
{
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    size_t i = at + std::strlen(key);
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9'))
        ++i;
    if (i >= text.size())
        return false;
    uint64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + uint64_t(text[i] - '0');
        // Tested after each digit, so n stays far below the 64-bit limit however long the digit
        // run is.
        if (n > 0xFFFFFFFFull)
            return false; // a number from the network never wraps into another
    }
    // With key "id=", the text "id=12" is refused while "id=12;" gives 12.
    if (i >= text.size())
        return false; // nothing after the digits: the number may be cut off
    value = static_cast<uint32_t>(n);
    return true;
}
