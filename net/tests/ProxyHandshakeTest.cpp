/*
 * Checks a proxy handshake that does no input or output of its own: Begin picks the kind of proxy
 * and writes the first request, then Feed takes the bytes that arrived, appends what to send next
 * and counts the bytes lying behind the final reply. The Answer helper feeds a scripted reply in
 * pieces and gathers these results, so one table serves for whole and split replies. Begin also
 * restarts a used object, on which several tests rely. The last test reads proxy list texts into
 * the host and port to use for secure traffic.
 */
#include "net/ProxyHandshake.h"
#include "net/ProxyList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint8_t kTarget[4] = {10, 1, 2, 3};

// Builds the string byte by byte from ints, so zero bytes stay inside it and values such as 0xBB
// need no cast where they are listed.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// The sum of a whole run of Feed calls: the last outcome, everything to be sent, and the number of
// bytes behind the reply.
struct Step
{
    CProxyHandshake::EOutcome outcome;
    std::string sent;
    size_t trailing;
};

// Feeds `answer` in pieces of `step` bytes and gathers what came out.
Step Answer(CProxyHandshake& h, const std::string& answer, size_t step)
{
    Step result{CProxyHandshake::eContinue, "", 0};
    for (size_t i = 0; i < answer.size(); i += step) {
        const std::string piece = answer.substr(i, step);
        result.outcome = h.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), result.sent,
                                result.trailing);
        // Feed sees just its own piece, so the pieces not yet fed are added here. With 13 bytes in
        // steps of 2, the 8-byte reply ends with the piece at 6, and 13 - 8 = 5 bytes trail. The
        // min keeps the unsigned subtraction from going below zero on a short last piece.
        if (result.outcome == CProxyHandshake::eEstablished) // later pieces trail the reply too
            result.trailing += answer.size() - std::min(answer.size(), i + step);
        if (result.outcome != CProxyHandshake::eContinue)
            break;
    }
    return result;
}

} // namespace

TEST(ProxyHandshake, Base64)
{
    // Inputs of 0 to 3 bytes cover the padding forms; the last case has bytes above 127, which
    // must not be widened as negative characters.
    EXPECT_EQ("", Base64Encode("", 0));
    EXPECT_EQ("Zg==", Base64Encode("f", 1));
    EXPECT_EQ("Zm8=", Base64Encode("fo", 2));
    EXPECT_EQ("Zm9v", Base64Encode("foo", 3));
    EXPECT_EQ("dXNlcjpwYXNz", Base64Encode("user:pass", 9));
    EXPECT_EQ("//7/", Base64Encode("\xff\xfe\xff", 3));
}

TEST(ProxyHandshake, Requests)
{
    CProxyHandshake h;
    std::string request;
    h.Begin(CProxyHandshake::eSocks4, kTarget, 443, "", "", request);
    // Version 4, command 1, then port 443 as 0x01BB with the high byte first, the address, and a
    // zero that ends the empty user name.
    EXPECT_EQ(B({4, 1, 1, 0xBB, 10, 1, 2, 3, 0}), request);
    h.Begin(CProxyHandshake::eSocks5, kTarget, 443, "u", "p", request);
    // The greeting offers the methods 0, no login, and 2, user and password. The target goes out
    // later, once the proxy has chosen.
    EXPECT_EQ(B({5, 2, 0, 2}), request);
    h.Begin(CProxyHandshake::eHttpConnect, kTarget, 443, "", "", request);
    EXPECT_EQ("CONNECT 10.1.2.3:443 HTTP/1.1\r\n\r\n", request);
    h.Begin(CProxyHandshake::eHttpConnect, kTarget, 443, "user", "pass", request);
    EXPECT_EQ("CONNECT 10.1.2.3:443 HTTP/1.1\r\nProxy-authorization: Basic dXNlcjpwYXNz\r\n\r\n", request);
    h.Begin(CProxyHandshake::eDirect, kTarget, 443, "", "", request);
    // A direct connection has nothing to ask, so it is finished straight after Begin, and the text
    // left from the request before is cleared.
    EXPECT_EQ("", request);
    EXPECT_TRUE(h.Finished());
}

// Each answer, whole and split byte by byte, with framed data behind it.
TEST(ProxyHandshake, AnswersSplitAnywhere)
{
    // Data of the connection itself that arrives together with the reply. It must be counted as
    // trailing and not taken for part of the handshake.
    const std::string tail = B({0, 0, 0, 0, 1});
    // The SOCKS5 connect request: version, command, a reserved zero, address type 1 for IPv4, the
    // address, and port 443 high byte first.
    const std::string connectRequest = B({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB});
    // The end of a SOCKS5 reply depends on its address type: a name has a length byte, and IPv6
    // takes 16 bytes plus 2 for the port, hence the 18 zeros. A refusal is judged from the first
    // four bytes. For HTTP the status is looked for in the first line, so a 200 in a header or
    // inside 2000 does not count.
    struct Case
    {
        const char* name;
        int kind;
        std::string user;
        std::string answer;
        CProxyHandshake::EOutcome outcome;
        std::string sent;
        size_t trailing;
        std::string text;
    } cases[] = {
        {"socks4 granted", 0, "", B({0, 90, 0, 0, 0, 0, 0, 0}) + tail, CProxyHandshake::eEstablished, "", 5,
         ""},
        {"socks4 91", 0, "", B({0, 91, 0, 0, 0, 0, 0, 0}), CProxyHandshake::eRejected, "", 0,
         "Socks4 request rejected or failed"},
        {"socks4 92", 0, "", B({0, 92, 0, 0, 0, 0, 0, 0}), CProxyHandshake::eRejected, "", 0,
         "Socks4 request rejected because SOCKS server connect connect to identd on the client"},
        {"socks4 other", 0, "", B({0, 1, 0, 0, 0, 0, 0, 0}), CProxyHandshake::eRejected, "", 0,
         "Socks4 reports undefined error"},
        {"socks5 no auth", 1, "", B({5, 0}) + B({5, 0, 0, 1, 1, 2, 3, 4, 0, 80}) + tail,
         CProxyHandshake::eEstablished, connectRequest, 5, ""},
        {"socks5 auth", 1, "bob", B({5, 2, 1, 0}) + B({5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80}),
         CProxyHandshake::eEstablished, B({1, 3, 'b', 'o', 'b', 2, 'p', 'w'}) + connectRequest, 0, ""},
        {"socks5 ipv6 bound address", 1, "", B({5, 0, 5, 0, 0, 4}) + std::string(18, '\0') + tail,
         CProxyHandshake::eEstablished, connectRequest, 5, ""},
        {"socks5 method FF", 1, "", B({5, 0xFF}), CProxyHandshake::eFailed, "", 0,
         "Socks server has a protocol failure, does not allow anonymous authentication or RFC1929 "
         "User/Password authorisation"},
        {"socks5 auth refused", 1, "bob", B({5, 2, 1, 1}), CProxyHandshake::eFailed,
         B({1, 3, 'b', 'o', 'b', 2, 'p', 'w'}), 0, "Socks5 server replies User authentication failed"},
        {"socks5 refused", 1, "", B({5, 0, 5, 5, 0, 1}), CProxyHandshake::eFailed, connectRequest, 0,
         "Socks5 - Connection refused"},
        {"socks5 unknown code", 1, "", B({5, 0, 5, 42, 0, 1}), CProxyHandshake::eFailed, connectRequest, 0,
         "Socks5 - Unspecified error"},
        {"socks5 bad version", 1, "", B({5, 0, 4, 0, 0, 1}), CProxyHandshake::eFailed, connectRequest, 0,
         "Socks5 - Unspecified error"},
        {"http 200", 2, "", "HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\n\r\n" + tail,
         CProxyHandshake::eEstablished, "", 5, ""},
        {"http 407", 2, "", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", CProxyHandshake::eRejected,
         "", 0, "407 Proxy Authentication Required"},
        {"http 200 only in a header", 2, "", "HTTP/1.1 403 Forbidden\r\nX-Note: 200 \r\n\r\n",
         CProxyHandshake::eRejected, "", 0, "403 Forbidden"},
        {"http 2000", 2, "", "HTTP/1.1 2000 Odd\r\n\r\n", CProxyHandshake::eRejected, "", 0,
         "HTTP/1.1 2000 Odd"},
    };
    for (const auto& c : cases) {
        // Single bytes put a break at each possible place, pieces of two join neighbouring fields,
        // and the whole answer tests several replies arriving in one call.
        for (size_t step : {size_t{1}, size_t{2}, c.answer.size()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << step);
            CProxyHandshake h;
            std::string request;
            h.Begin(c.kind, kTarget, 443, c.user, "pw", request);
            const Step got = Answer(h, c.answer, step);
            EXPECT_EQ(c.outcome, got.outcome);
            EXPECT_EQ(c.sent, got.sent);
            EXPECT_EQ(c.trailing, got.trailing);
            // An established case compares two empty texts, so FailureText is read after failures
            // only.
            EXPECT_EQ(c.text, c.outcome == CProxyHandshake::eEstablished ? "" : h.FailureText());
        }
    }
}

TEST(ProxyHandshake, RefusesWhatItCannotCarry)
{
    CProxyHandshake h;
    std::string request;
    std::string sent;
    size_t trailing = 0;
    // The login message holds the name length in one byte, so 255 is the limit. The refusal comes
    // when the proxy chooses method 2, not in Begin.
    h.Begin(CProxyHandshake::eSocks5, kTarget, 443, std::string(256, 'u'), "pw", request);
    const std::string method = B({5, 2});
    EXPECT_EQ(CProxyHandshake::eFailed,
              h.Feed(reinterpret_cast<const uint8_t*>(method.data()), method.size(), sent, trailing));
    EXPECT_EQ("", sent) << "nothing of an over-long user name goes out";

    h.Begin(CProxyHandshake::eHttpConnect, kTarget, 443, "", "", request);
    // One byte over the limit without any line end; a proxy that never finishes its answer must
    // not keep the handshake waiting.
    const std::string endless(CProxyHandshake::kMaxHttpAnswer + 1, 'a');
    EXPECT_EQ(CProxyHandshake::eRejected,
              h.Feed(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), sent, trailing));

    // after a rejection the rest of the answer is swallowed, not judged again
    h.Begin(CProxyHandshake::eHttpConnect, kTarget, 443, "", "", request);
    const std::string answer = "HTTP/1.1 407 No\r\n\r\n";
    EXPECT_EQ(CProxyHandshake::eRejected,
              h.Feed(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), sent, trailing));
    EXPECT_EQ(CProxyHandshake::eContinue,
              h.Feed(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), sent, trailing));
}

TEST(ProxyList, ReadsTheSecureProxy)
{
    struct Case
    {
        const char* list;
        int result;
        const char* host;
        int port;
    } cases[] = {
        {"http=p1:80;https=p2:8443", eProxyListFound, "p2", 8443},
        {"myproxy:3128", eProxyListFound, "myproxy", 3128},
        {"10.0.0.1:8080", eProxyListFound, "10.0.0.1", 8080},
        {"HTTPS=p3:1 ftp=p4:2", eProxyListFound, "p3", 1},
        {"p0:81;http=p1:80", eProxyListFound, "p0", 81},
        {"127.0.0.1:3128; 127.0.0.2:3129", eProxyListFound, "127.0.0.1", 3128},
        {"https=http://p5:3128/", eProxyListFound, "p5", 3128},
        {"http=p1:80", eProxyListNoSecureProxy, "", 0},
        {"http=p1:80;ftp=p2:21", eProxyListNoSecureProxy, "", 0},
        {"https=p2", eProxyListUnreadableHttps, "", 0},
        {"myproxy", eProxyListUnreadable, "", 0},
        {"myproxy:99999", eProxyListUnreadable, "", 0},
        {"myproxy:80x", eProxyListUnreadable, "", 0},
        {"", eProxyListEmpty, "", 0},
        {" ; ", eProxyListEmpty, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Fresh values for each list, so a failed read that leaves part of a host or port behind
        // shows up below.
        std::string host;
        int port = 0;
        EXPECT_EQ(c.result, ReadSecureProxy(c.list, host, port));
        EXPECT_EQ(c.host, host);
        EXPECT_EQ(c.port, port);
    }
    // a host of any length is read within bounds, and refused when too long
    std::string host;
    int port = 0;
    EXPECT_EQ(eProxyListFound, ReadSecureProxy(std::string(255, 'h') + ":80", host, port));
    EXPECT_EQ(eProxyListUnreadable, ReadSecureProxy(std::string(100000, 'h') + ":80", host, port));
}
