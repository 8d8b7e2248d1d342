// The TCP frame parser and the proxy handshakes on hostile streams: the first
// byte picks the framing mode (or a handshake), the second how the rest is
// split into reads; every message must come out whole and within bounds.
#include "net/ProxyHandshake.h"
#include "net/ProxyList.h"
#include "net/TcpFraming.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Sink : ITcpFrameSink
{
    int mode = 0;
    std::uint64_t sum = 0;
    TcpFraming::EMode FramingMode() override { return static_cast<TcpFraming::EMode>(mode); }
    void FramingModeChanged(TcpFraming::EMode, TcpFraming::EMode to) override { mode = to; }
    bool OnMessage(const std::uint8_t* data, std::uint32_t length, std::uint32_t& unconsumed) override
    {
        if (length > TcpFraming::kMaxPayload)
            std::abort();
        for (std::uint32_t i = 0; i < length; ++i)
            sum += data[i];
        if (mode == TcpFraming::eModeRaw && length > 0) {
            mode = TcpFraming::eModeControl;
            unconsumed = data[0] % (length + 1);
        }
        return true;
    }
    void OnControl(std::uint8_t) override {}
    void OnProtocolError(bool) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int choice = data[0] % 9;
    const std::size_t step = 1 + data[1] % 64;
    data += 2;
    size -= 2;
    if (choice <= 4) {
        CTcpFrameParser parser;
        Sink sink;
        sink.mode = choice;
        for (std::size_t i = 0; i < size; i += step)
            if (!parser.Consume(data + i, std::min(step, size - i), sink))
                break;
        return 0;
    }
    if (choice == 8) {
        std::string host;
        int port = 0;
        ReadSecureProxy(std::string(reinterpret_cast<const char*>(data), size), host, port);
        if (host.size() > kMaxProxyHost)
            std::abort();
        return 0;
    }
    CProxyHandshake handshake;
    const std::uint8_t target[4] = {1, 2, 3, 4};
    std::string request;
    handshake.Begin(choice - 5, target, 443, "user", "password", request);
    for (std::size_t i = 0; i < size; i += step) {
        std::string send;
        std::size_t trailing = 0;
        const std::size_t n = std::min(step, size - i);
        if (handshake.Feed(data + i, n, send, trailing) == CProxyHandshake::eEstablished) {
            if (trailing > n)
                std::abort();
            break;
        }
    }
    return 0;
}
