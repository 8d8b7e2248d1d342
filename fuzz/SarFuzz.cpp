// The reliable message layer must deliver every message exactly once, in
// order and byte for byte, whatever the carrier does short of corrupting
// packets. Two layers back to back: one sends numbered messages, the fuzzer
// decides which packets the carrier loses, repeats, holds back or lets pass,
// when time moves on, and when the sender is flooded past its hold limit or
// driven across the 16-bit MesId wrap. When the input ends the carrier turns
// perfect, and every message accepted since the sender last went down must
// have arrived. Forged packets, which the layer must survive but cannot be
// expected to deliver around, come from a third layer that is checked only
// for its bounds.
//
// The layers, their page pools and tables, and the carrier's queues are made
// once and emptied between inputs (the pools keep their segments), so an input
// costs what its operations cost; the layers are checked empty after each. At
// the end the target says how many inputs it ran a second.
#include "net/SarLayer.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t g_now;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Packet
{
    uint8_t bytes[600];
    uint32_t length;
};

// One direction of the carrier: a ring of packets in flight; a carrier that
// full drops.
struct Queue
{
    static constexpr size_t kCapacity = 8192;
    std::vector<Packet> ring = std::vector<Packet>(kCapacity);
    size_t head = 0;
    size_t count = 0;

    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    void clear() { head = count = 0; }
    Packet* Push()
    {
        if (count == kCapacity)
            return nullptr;
        return &ring[(head + count++) % kCapacity];
    }
    // The first packet, out of the ring; valid until the next Push.
    const Packet& Pop()
    {
        const Packet& p = ring[head];
        head = (head + 1) % kCapacity;
        --count;
        return p;
    }
};

struct Side
{
    CSarLayer layer;
    Queue out; // transmitted, not yet carried
    std::vector<int> events;
};

// What the receiving side has delivered, checked as it comes.
struct Model
{
    uint32_t budget = 0;         // messages other than the runs toward the wrap
    uint32_t accepted = 0;       // messages the sender took, numbered from 0
    uint32_t acceptedAtDown = 0; // how many it had taken when it last went down
    int64_t lastDelivered = -1;
    bool expectFirst = true; // the next delivery starts a sequence
    uint32_t headerOffset = 0;
};

Side g_sides[2]; // made once: Reset and Init give layers that remember nothing
Model g_model;

// Held messages cost the most; an input floods with this many at most, so
// that most inputs run in a few milliseconds.
constexpr uint32_t kMessageBudget = 1024;

// Segments each page pool keeps from one input to the next: more than a
// connection at its hold limit fills (some hundred buffers of a page or two).
constexpr uint32_t kSpareSegments = 256;

// At least 13 bytes, so no V2 packet is short enough to travel padded.
constexpr uint32_t kMinLength = 13;

uint32_t MessageLength(uint32_t number, uint32_t spread)
{
    return kMinLength + (number * 7) % (spread + 1);
}

// The message's number and length, then bytes that depend on both.
void FillMessage(uint32_t number, uint32_t length, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(number >> 24);
    out[1] = static_cast<uint8_t>(number >> 16);
    out[2] = static_cast<uint8_t>(number >> 8);
    out[3] = static_cast<uint8_t>(number);
    out[4] = static_cast<uint8_t>(length >> 8);
    out[5] = static_cast<uint8_t>(length);
    for (uint32_t i = 6; i < length; ++i)
        out[i] = static_cast<uint8_t>(number * 31 + i);
}

void Transmit(void* user, uint64_t, uint8_t* packet, uint32_t length)
{
    auto* side = static_cast<Side*>(user);
    Check(length <= sizeof(Packet::bytes));
    Packet* p = side->out.Push();
    if (p == nullptr)
        return;
    std::memcpy(p->bytes, packet, length);
    p->length = length;
}

void Event(void* user, uint64_t, int reason)
{
    static_cast<Side*>(user)->events.push_back(reason);
}

void Deliver(void*, uint64_t, uintptr_t, const uint8_t* message, uint32_t length, bool first)
{
    Check(length >= 6 && length == ((uint32_t{message[4]} << 8) | message[5]));
    const uint32_t number = (uint32_t{message[0]} << 24) | (uint32_t{message[1]} << 16) |
                            (uint32_t{message[2]} << 8) | message[3];
    Check(number < g_model.accepted);
    Check(static_cast<int64_t>(number) > g_model.lastDelivered); // never twice, never backwards
    // Skipping messages is allowed only over those lost when the sender went down.
    if (static_cast<int64_t>(number) != g_model.lastDelivered + 1)
        Check(number <= g_model.acceptedAtDown);
    Check(first == g_model.expectFirst);
    g_model.expectFirst = false;
    static uint8_t expected[1600];
    FillMessage(number, length, expected);
    Check(std::memcmp(expected, message, length) == 0);
    g_model.lastDelivered = number;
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

// The sender went down: what was on the way is lost with it, as on a dead
// carrier; a packet of the old sequence arriving later could be taken for
// one of the new.
void OnSenderDown()
{
    g_sides[0].events.clear();
    g_sides[0].out.clear();
    g_sides[1].out.clear();
    g_model.acceptedAtDown = g_model.accepted;
    g_model.expectFirst = true;
}

// A message of up to kMinLength + spread bytes.
void Send(uint32_t spread)
{
    static uint8_t message[1600];
    const uint32_t number = g_model.accepted;
    const uint32_t length = MessageLength(number, spread);
    FillMessage(number, length, message);
    ++g_model.accepted; // numbered before the call: the delivery may come within it
    if (!g_sides[0].layer.SendMessage(0, message, length, false))
        --g_model.accepted;
    if (!g_sides[0].events.empty())
        OnSenderDown();
}

void CarryOne(Side& from, Side& to, uint8_t how)
{
    if (from.out.empty())
        return;
    // A copy: the layer may transmit, and push into this ring, while it takes the packet.
    static Packet p;
    const Packet& front = from.out.Pop();
    std::memcpy(p.bytes, front.bytes, front.length);
    p.length = front.length;
    switch (how & 3) {
    case 0: // lost
        break;
    case 1:                                 // held back behind the others
        if (Packet* back = from.out.Push()) // the slot it left: never full here
            *back = p;
        break;
    case 2: // repeated
        to.layer.OnTransportRx(0, 0, p.bytes, p.length);
        [[fallthrough]];
    default:
        to.layer.OnTransportRx(0, 0, p.bytes, p.length);
        break;
    }
    if (!g_sides[0].events.empty())
        OnSenderDown();
}

void CarryAll()
{
    for (int round = 0; round < 64 && (!g_sides[0].out.empty() || !g_sides[1].out.empty()); ++round) {
        for (int s = 0; s < 2; ++s) {
            for (size_t n = g_sides[s].out.size(); n > 0; --n)
                CarryOne(g_sides[s], g_sides[1 - s], 3);
        }
    }
}

void Tick(uint32_t ms)
{
    g_now += ms;
    g_sides[0].layer.OnTimer();
    g_sides[1].layer.OnTimer();
    if (!g_sides[0].events.empty())
        OnSenderDown();
}

// The receiver's pages are those of the packets it holds, within its budget.
void CheckBounds(CSarLayer& layer)
{
    Check(layer.GetRxHeldPages(0) <= layer.GetRxHeldBudget());
    Check(layer.GetRxHeldPages(0) == layer.GetRxPagesInUse());
    Check(layer.GetHeldMessageCount(0) <= layer.GetHoldLimit());
}

// A third layer under packets of any shape, on two connections: each must
// hold no more than its budget, and every page must come back.
void Forged(Input& in, uint32_t offset)
{
    static CSarLayer target;
    static const bool spares = (target.SetSpareSegments(kSpareSegments), true);
    (void)spares;
    static uint8_t buffer[700];
    target.Reset();
    target.Init(nullptr, nullptr, nullptr, nullptr, nullptr, 534, 1000, 6, 8, offset);
    for (int n = in.Byte() % 32; n > 0; --n) {
        const uint32_t length = in.Byte() * 2 % sizeof buffer;
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = in.Byte();
        target.OnTransportRx(in.Byte() & 1, 0, buffer, length);
        for (uint64_t connection : {0, 1})
            Check(target.GetRxHeldPages(connection) <= target.GetRxHeldBudget());
        Check(target.GetRxHeldPages(0) + target.GetRxHeldPages(1) == target.GetRxPagesInUse());
    }
    target.Reset();
    Check(target.GetRxPagesInUse() == 0 && target.GetTxPagesInUse() == 0);
}

uint64_t g_inputs = 0;
std::chrono::steady_clock::time_point g_start;

void ReportRate()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
    std::fprintf(stderr, "fuzz_sar: %llu inputs in %.1f s, %.0f a second\n",
                 static_cast<unsigned long long>(g_inputs), seconds, seconds > 0 ? g_inputs / seconds : 0.0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_start = std::chrono::steady_clock::now();
    std::atexit(&ReportRate);
    for (Side& side : g_sides)
        side.layer.SetSpareSegments(kSpareSegments);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ++g_inputs;
    Input in{data, size};
    const uint32_t offset = in.Byte() % 4;
    const uint32_t window = 1 + in.Byte() % 200;
    const uint32_t maxPacket = 36 + in.Byte() * 2;
    g_now = 0xFFFF0000u + in.Word(); // near the clock's wrap now and then
    g_model = Model{};
    g_model.headerOffset = offset;
    for (Side& side : g_sides) {
        side.layer.Reset();
        side.out.clear();
        side.events.clear();
        side.layer.SetClock([](void*) { return g_now; }, nullptr);
        // Repeats without end: only the hold limit takes the sender down.
        side.layer.Init(nullptr, &side, &Transmit, &Event, &Deliver, maxPacket, 1000, 0xFFFFFFFF, window,
                        offset);
    }

    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 16) {
        case 0:
        case 1:
        case 2: { // a message of up to three packets
            const uint32_t spread = in.Byte() % (3 * (maxPacket - offset - CSarLayer::kHeaderSize));
            if (++g_model.budget <= kMessageBudget)
                Send(spread);
            break;
        }
        case 3: { // a flood with nothing carried: toward the hold limit
            for (int n = 1 + in.Byte() % 40; n > 0 && ++g_model.budget <= kMessageBudget; --n)
                Send(8);
            break;
        }
        case 4: { // a run of one-packet messages on a perfect carrier: toward the MesId wrap
            for (int n = 16; n > 0; --n) {
                Send(0);
                if (n % 8 == 1)
                    CarryAll();
            }
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: { // the carrier at work, packet by packet, more often toward the receiver
            const int side = op % 16 < 10 ? 0 : 1;
            for (int n = 1 + in.Byte() % 16; n > 0; --n)
                CarryOne(g_sides[side], g_sides[1 - side], in.Byte());
            break;
        }
        case 12:
        case 13:
        case 14:
            Tick(static_cast<uint32_t>(in.Byte()) * 20);
            break;
        case 15:
            Forged(in, offset);
            break;
        }
        CheckBounds(g_sides[0].layer);
        CheckBounds(g_sides[1].layer);
    }

    // A perfect carrier and time enough: everything since the last going
    // down arrives, and no buffer is left.
    for (int round = 0; round < 200 && (g_sides[0].layer.GetOutstandingCount(0) > 0 ||
                                        g_sides[0].layer.GetHeldMessageCount(0) > 0);
         ++round) {
        CarryAll();
        Tick(1000);
        CarryAll();
    }
    Check(g_model.lastDelivered + 1 == static_cast<int64_t>(g_model.accepted) ||
          (g_model.accepted == g_model.acceptedAtDown));
    Check(g_sides[0].layer.GetOutstandingCount(0) == 0 && g_sides[0].layer.GetHeldMessageCount(0) == 0);
    for (Side& side : g_sides) {
        side.layer.Reset();
        Check(side.layer.GetRxPagesInUse() == 0 && side.layer.GetTxPagesInUse() == 0);
    }
    return 0;
}
