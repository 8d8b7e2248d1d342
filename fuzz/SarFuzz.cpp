// The reliable message layer under a peer that sends anything: two layers
// back to back, with the fuzzer choosing which packets pass, which are lost,
// and which forged packets arrive between them, and when time moves on.
// Whatever arrives, the receiver must hold no more than its span and both
// sides must give every page back on Reset.
#include "net/SarLayer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

struct Side
{
    CSarLayer layer;
    std::deque<std::vector<uint8_t>> out; // transmitted, not yet carried
};

uint32_t g_now;

void Transmit(void* user, uint64_t, uint8_t* packet, uint32_t length)
{
    auto* side = static_cast<Side*>(user);
    if (side->out.size() < 4096)
        side->out.emplace_back(packet, packet + length);
}

void Event(void*, uint64_t, int) {}

void Deliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message, uint32_t length, bool)
{
    // Owners answer from inside a delivery; so does this one, now and then.
    auto* side = static_cast<Side*>(user);
    if (length > 0 && message[0] == 0xE1)
        side->layer.SendMessage(connection, message, length > 64 ? 64 : length, false);
}

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>((Byte() << 8) | Byte()); }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const uint32_t offset = in.Byte() % 4;
    const uint32_t window = 1 + in.Byte() % 120;
    const uint32_t maxPacket = 30 + in.Byte() * 4;
    g_now = 0xFFFF0000u + in.Word(); // near the clock's wrap now and then

    // Made once: Reset and Init give a layer that remembers nothing.
    static Side sides[2];
    for (Side& side : sides) {
        side.layer.Reset();
        side.out.clear();
        side.layer.SetClock([](void*) { return g_now; }, nullptr);
        side.layer.Init(nullptr, &side, &Transmit, &Event, &Deliver, maxPacket, 1000, 6, window, offset);
    }
    const uint32_t span = sides[0].layer.GetHoldLimit();

    uint8_t buffer[1200];
    while (in.More()) {
        const uint8_t op = in.Byte();
        Side& side = sides[op & 1];
        Side& other = sides[1 - (op & 1)];
        const uint64_t connection = (op >> 1) & 1;
        switch ((op >> 2) % 7) {
        case 0: { // a message handed in
            const uint32_t length = in.Word() % 3000;
            std::vector<uint8_t> message(length, in.Byte());
            side.layer.SendMessage(connection, message.data(), length, (in.Byte() & 7) == 0);
            break;
        }
        case 1: // carry some packets
        case 2: {
            int count = 1 + in.Byte() % 16;
            while (count-- > 0 && !side.out.empty()) {
                std::vector<uint8_t> packet = std::move(side.out.front());
                side.out.pop_front();
                if ((in.Byte() & 3) != 0)
                    other.layer.OnTransportRx(connection, 0, packet.data(), static_cast<uint32_t>(packet.size()));
            }
            break;
        }
        case 3: { // a forged packet, header fields chosen, payload from the input
            const uint32_t length = offset + 3 + in.Byte() % 80;
            for (uint32_t i = 0; i < length; ++i)
                buffer[i] = in.Byte();
            side.layer.OnTransportRx(connection, 0, buffer, length);
            break;
        }
        case 4: { // a raw packet of any length
            const uint32_t length = in.Word() % sizeof buffer;
            for (uint32_t i = 0; i < length; ++i)
                buffer[i] = in.Byte();
            side.layer.OnTransportRx(connection, 0, buffer, length);
            break;
        }
        case 5:
            g_now += static_cast<uint32_t>(in.Byte()) * 50;
            side.layer.OnTimer();
            break;
        case 6:
            if ((in.Byte() & 7) == 0)
                side.layer.CloseConnection(connection, (in.Byte() & 1) != 0);
            else
                side.out.clear();
            break;
        }
        for (Side& s : sides) {
            // Packets of at most 1200 bytes take one page each while held.
            Check(s.layer.GetRxHeldCount(0) <= span && s.layer.GetRxHeldCount(1) <= span);
            Check(s.layer.GetRxPagesInUse() <= 2 * span);
            Check(s.layer.GetHeldMessageCount(0) <= span && s.layer.GetHeldMessageCount(1) <= span);
        }
    }
    for (Side& side : sides) {
        side.layer.Reset();
        Check(side.layer.GetRxPagesInUse() == 0 && side.layer.GetTxPagesInUse() == 0);
    }
    return 0;
}
