// The TCP framing both ways, and the proxy handshakes. The first byte picks:
//  - a round trip: messages and keep-alive frames the input describes are
//    framed by the encoder in a mode, cut into reads of the sizes the input
//    gives, and must come out of the parser whole, in order and unchanged,
//    also when the sink stops a read part-way and the rest is fed again;
//  - a hostile stream: any bytes, in any mode; every message within bounds;
//  - a proxy handshake or proxy list fed any answer.
#include "net/ProxyHandshake.h"
#include "net/ProxyList.h"
#include "net/TcpFraming.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

// What the stream is to carry: a message (control 3) or a keep-alive frame.
struct Item
{
    uint8_t control;
    uint32_t length;
};

uint8_t PayloadByte(size_t item, uint32_t i)
{
    return static_cast<uint8_t>(item * 131 + i * 7 + (i >> 8));
}

// Checks every event against the items in order; stops the read after the
// message the input chose.
struct RoundTripSink : ITcpFrameSink
{
    TcpFraming::EMode mode;
    TcpFraming::EMode expectedMode; // what a detecting parser turns into
    const std::vector<Item>* items;
    size_t next = 0;
    size_t stopAfter = SIZE_MAX; // item index after which OnMessage says stop
    bool stopped = false;

    TcpFraming::EMode FramingMode() override { return mode; }
    void FramingModeChanged(TcpFraming::EMode from, TcpFraming::EMode to) override
    {
        Check(from == mode && from == TcpFraming::eModeDetect && to == expectedMode);
        mode = to;
    }
    bool OnMessage(const uint8_t* data, uint32_t length, uint32_t&) override
    {
        Check(!stopped && next < items->size());
        const Item& item = (*items)[next];
        Check(item.control == TcpFraming::eData && item.length == length);
        for (uint32_t i = 0; i < length; ++i)
            Check(data[i] == PayloadByte(next, i));
        stopped = next++ == stopAfter;
        return !stopped;
    }
    void OnControl(uint8_t control) override
    {
        Check(!stopped && next < items->size());
        Check((*items)[next++].control == control);
    }
    void OnProtocolError(bool) override { std::abort(); }
};

void Encode(TcpFraming::EMode mode, const std::vector<Item>& items, std::vector<uint8_t>& stream,
            std::vector<size_t>& ends)
{
    uint8_t header[TcpFraming::kMaxHeader];
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        if (item.control != TcpFraming::eData) {
            TcpFraming::WriteControlFrame(item.control, header);
            stream.insert(stream.end(), header, header + TcpFraming::kMaxHeader);
        } else {
            Check(TcpFraming::FrameSize(mode, item.length) != 0);
            const size_t n = TcpFraming::WriteHeader(mode, item.length, header);
            stream.insert(stream.end(), header, header + n);
            for (uint32_t i = 0; i < item.length; ++i)
                stream.push_back(PayloadByte(k, i));
        }
        ends.push_back(stream.size());
    }
}

void RoundTrip(Input& in)
{
    // Modes that frame: 1, 2 and 4, and 0 detecting a stream of mode 1 or 2.
    static const TcpFraming::EMode kSent[] = {TcpFraming::eModeControl, TcpFraming::eModeLength,
                                              TcpFraming::eModeLengthInclusive, TcpFraming::eModeControl,
                                              TcpFraming::eModeLength};
    const uint8_t pick = in.Byte() % 5;
    const TcpFraming::EMode sent = kSent[pick];
    const bool detect = pick >= 3;
    std::vector<Item> items;
    for (int n = 1 + in.Byte() % 12; n > 0; --n) {
        const uint8_t kind = in.Byte();
        if (sent == TcpFraming::eModeControl && kind % 4 == 0) {
            items.push_back({static_cast<uint8_t>(1 + kind / 4 % 2), 0});
            continue;
        }
        // Lengths around the inline buffer and well beyond it.
        uint32_t length = (static_cast<uint32_t>(in.Byte()) << 8 | in.Byte()) % 9000;
        if (kind % 8 == 1)
            length = TcpFraming::kInlinePayload + kind % 3 - 1;
        // Mode 2 reads an empty header as the start of a mode-1 frame.
        if (sent == TcpFraming::eModeLength && length == 0)
            length = 1;
        items.push_back({TcpFraming::eData, length});
    }
    // A detecting listener takes a stream for mode 1 only by its first frame,
    // an empty one: the keep-alive request a mode-1 connection opens with.
    if (detect && sent == TcpFraming::eModeControl)
        items.insert(items.begin(), Item{TcpFraming::eKeepAliveRequest, 0});
    std::vector<uint8_t> stream;
    std::vector<size_t> ends;
    Encode(sent, items, stream, ends);

    CTcpFrameParser parser;
    RoundTripSink sink;
    sink.mode = detect ? TcpFraming::eModeDetect : sent;
    sink.expectedMode = sent;
    sink.items = &items;
    const uint8_t stopByte = in.Byte();
    if (stopByte % 2 == 0)
        sink.stopAfter = stopByte / 2 % items.size();
    size_t at = 0;
    while (at < stream.size()) {
        const size_t step = std::min<size_t>(1 + in.Byte() * 37 % 5000, stream.size() - at);
        const bool whole = parser.Consume(stream.data() + at, step, sink);
        if (whole) {
            Check(!sink.stopped);
            at += step;
            continue;
        }
        // Stopped by the sink: nothing more from this read; the parser waits
        // for a header and the rest of the read is fed again.
        Check(sink.stopped && parser.Phase() == 0);
        const size_t end = ends[sink.next - 1];
        Check(end > at && end <= at + step);
        at = end;
        sink.stopped = false;
        sink.stopAfter = SIZE_MAX;
    }
    Check(sink.next == items.size() && parser.Phase() == 0);
}

// Any bytes in any mode: messages stay within bounds, and a raw-mode sink
// may hand bytes back to be parsed again under a new mode.
struct HostileSink : ITcpFrameSink
{
    int mode = 0;
    uint64_t sum = 0;
    TcpFraming::EMode FramingMode() override { return static_cast<TcpFraming::EMode>(mode); }
    void FramingModeChanged(TcpFraming::EMode, TcpFraming::EMode to) override { mode = to; }
    bool OnMessage(const uint8_t* data, uint32_t length, uint32_t& unconsumed) override
    {
        Check(length <= TcpFraming::kMaxPayload);
        for (uint32_t i = 0; i < length; ++i)
            sum += data[i];
        if (mode == TcpFraming::eModeRaw && length > 0) {
            mode = TcpFraming::eModeControl;
            unconsumed = data[0] % (length + 1);
        }
        return true;
    }
    void OnControl(uint8_t control) override
    {
        Check(control == TcpFraming::eKeepAliveRequest || control == TcpFraming::eKeepAliveAnswer);
    }
    void OnProtocolError(bool) override {}
};

void Hostile(Input& in)
{
    CTcpFrameParser parser;
    HostileSink sink;
    sink.mode = in.Byte() % 5;
    const size_t step = 1 + in.Byte() % 64;
    for (size_t i = in.pos; i < in.size; i += step)
        if (!parser.Consume(in.data + i, std::min(step, in.size - i), sink))
            break;
}

void Proxy(Input& in, int kind)
{
    const uint8_t* data = in.data + in.pos;
    const size_t size = in.size - in.pos;
    if (kind > CProxyHandshake::eHttpConnect) {
        std::string host;
        int port = 0;
        ReadSecureProxy(std::string(reinterpret_cast<const char*>(data), size), host, port);
        Check(host.size() <= kMaxProxyHost);
        return;
    }
    const size_t step = 1 + in.Byte() % 64;
    CProxyHandshake handshake;
    const uint8_t target[4] = {1, 2, 3, 4};
    std::string request;
    handshake.Begin(kind, target, 443, "user", "password", request);
    for (size_t i = in.pos; i < in.size; i += step) {
        std::string send;
        size_t trailing = 0;
        const size_t n = std::min(step, in.size - i);
        if (handshake.Feed(in.data + i, n, send, trailing) == CProxyHandshake::eEstablished) {
            Check(trailing <= n);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const uint8_t choice = in.Byte() % 9;
    if (choice < 3)
        RoundTrip(in);
    else if (choice < 5)
        Hostile(in);
    else
        Proxy(in, choice - 5); // SOCKS4, SOCKS5, HTTP CONNECT, or the proxy list
    return 0;
}
