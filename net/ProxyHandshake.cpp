/*
 * Carries the client side of opening a tunnel through a SOCKS4, SOCKS5 or HTTP CONNECT proxy,
 * working only on byte strings: the caller sends what is handed out and passes in what arrives.
 * Begin must come first; it resets the state and builds the opening request. Feed then collects
 * the incoming bytes in m_in and runs the parser of the chosen kind until a reply is incomplete,
 * the tunnel stands or the handshake fails. SOCKS5 alone takes several rounds, tracked in m_step,
 * and its follow-up messages are appended to the caller's send string.
 */
#include "net/ProxyHandshake.h"

#include "framework/ByteOrder.h"

#include <cstdio>
#include <cstring>

// Turns each three bytes into four characters of six bits, so "Man" becomes "TWFu". A rest of one
// or two bytes is padded with "=" to a full group; empty input gives an empty string.
std::string Base64Encode(const void* data, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // A single byte left fills two characters, the second with four zero bits at its end: "M"
    // becomes "TQ==".
    if (length - i == 1) {
        const uint32_t v = uint32_t{p[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

namespace {

// The default also covers code 90 when the reply's first byte is not 0, since ParseSocks4 refuses
// that reply too.
const char* Socks4Text(int code)
{
    switch (code) {
    case 91:
        return "Socks4 request rejected or failed";
    case 92:
        return "Socks4 request rejected because SOCKS server connect connect to identd on the client";
    case 93:
        return "Request rejected because the client program and identd report different user-ids";
    default:
        return "Socks4 reports undefined error";
    }
}

const char* Socks5ReplyText(int code)
{
    switch (code) {
    case 1:
        return "Socks5 - general SOCKS server failure";
    case 2:
        return "Socks5 - connection not allowed by ruleset";
    case 3:
        return "Socks5 - Network unreachable";
    case 4:
        return "Socks5 - Host unreachable";
    case 5:
        return "Socks5 - Connection refused";
    case 6:
        return "Socks5 - TTL expired";
    case 7:
        return "Socks5 - Command not supported";
    case 8:
        return "Socks5 - Address type not supported";
    default:
        return "Socks5 - Unspecified error";
    }
}

// Plain char may be signed, so a byte of 0x80 or more would compare as negative, or give a wrong
// length, without this cast.
uint8_t Byte(const std::string& s, size_t i)
{
    return static_cast<uint8_t>(s[i]);
}

} // namespace

// Resets all the handshake state, so an object can be used again for another connection. A direct
// connection is finished at once with an empty request.
void CProxyHandshake::Begin(int kind, const uint8_t target[4], uint16_t port, const std::string& user,
                            const std::string& password, std::string& request)
{
    m_kind = static_cast<EKind>(kind);
    m_step = eGreetingSent;
    m_reply = 0;
    m_finished = kind == eDirect;
    std::memcpy(m_target, target, 4);
    m_port = port;
    m_user = user;
    m_password = password;
    m_in.clear();
    m_failure.clear();
    request.clear();
    switch (kind) {
    case eSocks4: {
        // Version 4, CONNECT, the port (big-endian), the address, an empty user.
        uint8_t connect[9] = {4, 1, 0, 0, target[0], target[1], target[2], target[3], 0};
        // Fills the two zeros at index 2 and 3; port 1080 (0x0438) goes out as 4, 56.
        StoreBe16(connect + 2, port);
        request.assign(reinterpret_cast<const char*>(connect), sizeof connect);
        break;
    }
    case eSocks5:
        // Version 5 and two methods on offer: 0 (none) and 2 (user name and password). The list
        // form keeps the zero byte, at which a string literal would end.
        request = {'\x05', '\x02', '\x00', '\x02'};
        break;
    case eHttpConnect: {
        char line[64];
        // The longest line, with a twelve-digit address and a five-digit port, takes 40 characters
        // and fits the buffer.
        std::snprintf(line, sizeof line, "CONNECT %d.%d.%d.%d:%d HTTP/1.1\r\n", target[0], target[1],
                      target[2], target[3], port);
        request = line;
        // An empty user name leaves the credentials out, even when a password is set.
        if (user.empty()) {
            request += "\r\n";
        } else {
            const std::string pair = user + ":" + password;
            request += "Proxy-authorization: Basic ";
            request += Base64Encode(pair.data(), pair.size());
            request += "\r\n\r\n";
        }
        break;
    }
    default:
        break;
    }
}

// Ends the handshake but leaves m_step as it was, so CloseText still names the step that failed.
// The text is passed by value and is therefore complete before m_in is cleared.
CProxyHandshake::EOutcome CProxyHandshake::Fail(EOutcome outcome, std::string text)
{
    m_finished = true;
    m_failure = std::move(text);
    m_in.clear();
    return outcome;
}

void CProxyHandshake::AppendConnectRequest(std::string& send) const
{
    // Version 5, CONNECT, reserved, an IPv4 address, then the port (big-endian).
    uint8_t request[10] = {5, 1, 0, 1, m_target[0], m_target[1], m_target[2], m_target[3], 0, 0};
    StoreBe16(request + 8, m_port);
    send.append(reinterpret_cast<const char*>(request), sizeof request);
}

// Takes chunks cut at any point. On eEstablished, the last trailing bytes of data already belong
// to the tunnel and are the caller's to process. Once finished, further calls ignore their data
// and return eContinue, so a failure is reported only once. The caller must transmit what was
// added to send even when the outcome is eContinue.
CProxyHandshake::EOutcome CProxyHandshake::Feed(const uint8_t* data, size_t n, std::string& send,
                                                size_t& trailing)
{
    trailing = 0;
    if (m_finished)
        return eContinue;
    m_in.append(reinterpret_cast<const char*>(data), n);
    for (;;) {
        size_t used = 0;
        EOutcome outcome = eContinue;
        switch (m_kind) {
        case eSocks4:
            outcome = ParseSocks4(used);
            break;
        case eSocks5:
            outcome = ParseSocks5(send, used);
            break;
        case eHttpConnect:
            outcome = ParseHttp(used);
            break;
        default:
            return eContinue;
        }
        if (outcome == eEstablished) {
            // Whatever came after the final reply arrived in this chunk: the
            // reply was incomplete before it.
            trailing = m_in.size() - used;
            m_in.clear();
            m_finished = true;
            return eEstablished;
        }
        if (outcome != eContinue)
            return outcome;
        // A parser leaves used at 0 while it waits for more bytes; a completed step sets it above
        // 0, which keeps this loop moving.
        if (used == 0)
            return eContinue; // the reply is not complete yet
        m_in.erase(0, used);  // one step done; the next reply may already be here
    }
}

// The reply has a fixed eight bytes: 0, then the code, 90 for granted. The other six are skipped
// unread.
CProxyHandshake::EOutcome CProxyHandshake::ParseSocks4(size_t& used)
{
    if (m_in.size() < 8)
        return eContinue;
    used = 8;
    if (Byte(m_in, 0) == 0 && Byte(m_in, 1) == 90)
        return eEstablished;
    return Fail(eRejected, Socks4Text(Byte(m_in, 1)));
}

CProxyHandshake::EOutcome CProxyHandshake::ParseSocks5(std::string& send, size_t& used)
{
    switch (m_step) {
    case eGreetingSent:
        return ParseSocks5Greeting(send, used);
    case eAuthenticationSent:
        // The authentication reply carries its own version number, 1, not 5; a status of 0 means
        // accepted.
        if (m_in.size() < 2)
            return eContinue;
        used = 2;
        if (Byte(m_in, 0) == 1 && Byte(m_in, 1) == 0) {
            m_step = eConnectSent;
            AppendConnectRequest(send);
            return eContinue;
        }
        return Fail(eFailed, CloseText());
    case eConnectSent:
        return ParseSocks5Connect(used);
    default:
        return eContinue;
    }
}

// The method the server chose: none, or user name and password (RFC 1929).
CProxyHandshake::EOutcome CProxyHandshake::ParseSocks5Greeting(std::string& send, size_t& used)
{
    if (m_in.size() < 2)
        return eContinue;
    used = 2;
    if (Byte(m_in, 0) == 5 && Byte(m_in, 1) == 0) {
        AppendConnectRequest(send);
        m_step = eConnectSent;
        return eContinue;
    }
    if (Byte(m_in, 0) != 5 || Byte(m_in, 1) != 2)
        return Fail(eFailed, CloseText());
    // Set before the length check, so both outcomes leave the step past the greeting.
    m_step = eAuthenticationSent;
    // Each length goes out as a single byte, so an overlong string must be refused before anything
    // is appended to send.
    if (m_user.size() > kMaxCredential || m_password.size() > kMaxCredential)
        return Fail(eFailed, "Socks5 user name or password longer than RFC1929 allows");
    send += '\x01';
    send += static_cast<char>(m_user.size());
    send += m_user;
    send += static_cast<char>(m_password.size());
    send += m_password;
    return eContinue;
}

// Three bytes are enough to recognise a refusal, so an error is reported even if the proxy sends
// no address after it.
CProxyHandshake::EOutcome CProxyHandshake::ParseSocks5Connect(size_t& used)
{
    if (m_in.size() < 3)
        return eContinue;
    if (Byte(m_in, 0) != 5 || Byte(m_in, 2) != 0)
        return Fail(eFailed, CloseText());
    if (Byte(m_in, 1) != 0) {
        // Stored first because CloseText picks its message from m_reply.
        m_reply = Byte(m_in, 1);
        return Fail(eFailed, CloseText());
    }
    // The bound address that closes the reply decides its length: version,
    // reply, reserved and type, the address, then the port.
    if (m_in.size() < 5)
        return eContinue;
    // For a name of 9 characters the reply is 4 + 1 + 9 + 2 = 16 bytes. The fifth byte holds that
    // length, hence the wait for five; every form is longer than that.
    size_t length = 0;
    switch (Byte(m_in, 3)) {
    case 1: // IPv4
        length = 4 + 4 + 2;
        break;
    case 3: // a name of the length given
        length = 4 + 1 + Byte(m_in, 4) + 2;
        break;
    case 4: // IPv6
        length = 4 + 16 + 2;
        break;
    default:
        return Fail(eFailed, CloseText());
    }
    if (m_in.size() < length)
        return eContinue;
    // Set only for a whole reply: counting short would pass leftover reply bytes to the tunnel as
    // data.
    used = length;
    m_step = eTunnel;
    return eEstablished;
}

// Waits for the blank line that ends the headers, then judges by the status line alone. Only code
// 200 opens the tunnel.
CProxyHandshake::EOutcome CProxyHandshake::ParseHttp(size_t& used)
{
    const size_t blank = m_in.find("\r\n\r\n");
    if (blank == std::string::npos) {
        // Bounds what is buffered from a proxy that does not end its headers.
        if (m_in.size() > kMaxHttpAnswer)
            return Fail(eRejected, "HTTP proxy answer too long");
        return eContinue;
    }
    used = blank + 4;
    const std::string line = m_in.substr(0, m_in.find("\r\n"));
    // "HTTP/" version, one blank, three digits, then a blank or the line's end.
    int code = -1;
    const size_t space = line.find(' ');
    // In "HTTP/1.1 200 OK" the blank is at 8, the digits at 9 to 11 and the next blank at 12.
    // "HTTP/1.1 2000" has a digit at 12 and leaves code at -1.
    if (line.compare(0, 5, "HTTP/") == 0 && space != std::string::npos && line.size() >= space + 4) {
        bool digits = true;
        for (size_t i = space + 1; i < space + 4; ++i)
            digits = digits && line[i] >= '0' && line[i] <= '9';
        if (digits && (line.size() == space + 4 || line[space + 4] == ' '))
            code = std::stoi(line.substr(space + 1, 3));
    }
    if (code == 200)
        return eEstablished;
    // A readable status is reported from its code on, such as "407 Proxy Authentication Required";
    // an unreadable line is reported whole.
    return Fail(eRejected, code < 0 ? line : line.substr(space + 1));
}

// Explains a close or refusal by the step reached. Before a connect reply has arrived m_reply is
// 0, which gives the unspecified error; SOCKS4 and HTTP get the general text.
std::string CProxyHandshake::CloseText() const
{
    if (m_kind == eSocks5) {
        switch (m_step) {
        case eGreetingSent:
            return "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 "
                   "User/Password authorisation";
        case eAuthenticationSent:
            return "Socks5 server replies User authentication failed";
        case eConnectSent:
            return Socks5ReplyText(m_reply);
        default:
            break;
        }
    }
    return "Proxy closed the connection during the handshake";
}
