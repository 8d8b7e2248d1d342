#pragma once
// The client side of the SOCKS4, SOCKS5 (RFC 1928, with RFC 1929 user name and
// password) and HTTP CONNECT handshakes, on a byte stream (portable).
//
// One object per connection. Replies may arrive in pieces of any size: the
// handshake collects them, takes exactly a reply's bytes and leaves whatever
// follows the final reply to the tunnel.

#include <cstddef>
#include <cstdint>
#include <string>

std::string Base64Encode(const void* data, size_t length);

class CProxyHandshake
{
public:
    enum EKind : int
    {
        eSocks4 = 0,
        eSocks5 = 1,
        eHttpConnect = 2,
        eDirect = 3,
    };

    enum EOutcome
    {
        eContinue,    // waiting for more of the proxy's answer
        eEstablished, // the tunnel stands
        eRejected,    // the proxy said no (SOCKS4, HTTP): report FailureText now
        eFailed,      // SOCKS5 failure: disconnect; report CloseText once closed
    };

    // SOCKS5 steps.
    enum EStep : int
    {
        eGreetingSent = 0,
        eAuthenticationSent = 1,
        eConnectSent = 2,
        eTunnel = 3,
    };

    // HTTP answers longer than this without their blank line are refused.
    static constexpr size_t kMaxHttpAnswer = 16384;
    // RFC 1929 carries each length in one byte.
    static constexpr size_t kMaxCredential = 255;

    // target: IPv4 address in network byte order, port in host order. The
    // first request to send once the proxy connection stands goes to `request`.
    void Begin(int kind, const uint8_t target[4], uint16_t port, const std::string& user,
               const std::string& password, std::string& request);

    // Takes received bytes. Requests to send next are appended to `send`.
    // `trailing` is the number of bytes at the end of this chunk that follow
    // the final reply (only with eEstablished). After eRejected or eFailed the
    // handshake swallows whatever else comes and reports nothing more.
    EOutcome Feed(const uint8_t* data, size_t n, std::string& send, size_t& trailing);

    const std::string& FailureText() const { return m_failure; }
    // What the owner is told when the proxy connection closes before the tunnel.
    std::string CloseText() const;

    int Kind() const { return m_kind; }
    int Step() const { return m_step; }
    int ReplyCode() const { return m_reply; }
    bool Finished() const { return m_finished; }

private:
    EOutcome ParseSocks4(size_t& used);
    EOutcome ParseSocks5(std::string& send, size_t& used);
    EOutcome ParseSocks5Greeting(std::string& send, size_t& used);
    EOutcome ParseSocks5Connect(size_t& used);
    EOutcome ParseHttp(size_t& used);
    void AppendConnectRequest(std::string& send) const;
    EOutcome Fail(EOutcome outcome, std::string text);

    EKind m_kind = eDirect;
    EStep m_step = eGreetingSent;
    int m_reply = 0;
    bool m_finished = false;
    uint8_t m_target[4] = {};
    uint16_t m_port = 0;
    std::string m_user;
    std::string m_password;
    std::string m_in; // the proxy's answer so far
    std::string m_failure;
};
