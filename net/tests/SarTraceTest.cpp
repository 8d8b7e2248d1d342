// The reliable layer's trace lines, through a real trace object.
#include "foundation/QuvBase.h"
#include "net/SarLayer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;

void Capture(CQuvBase*, const char*, int, int, const char* text)
{
    std::scoped_lock guard(g_lock);
    // A std::string must not be built from a null pointer, so a missing text is kept as an empty
    // line.
    g_lines.emplace_back(text != nullptr ? text : "");
}

void Transmit(void*, uint64_t, uint8_t*, uint32_t) {}

TEST(SarTrace, WritesTheLayersLines)
{
    SetQuvTraceCallback(&Capture);
    {
        // Declared before the layer, which is given its address, and so destroyed after it. The
        // block ends before the call-back is removed, so lines written during destruction are
        // captured too.
        CQuvBase trace("sar");
        trace.SetTrace(true);
        CSarLayer layer;
        // The clock stands still at 1000, so no time passes for the layer during the test.
        layer.SetClock([](void*) { return 1000u; }, nullptr);
        layer.Init(&trace, nullptr, &Transmit, nullptr, nullptr, 534, 5000, 5, 200, 3);
        const uint8_t byte = 7;
        layer.SendMessage(42, &byte, 1, false);
        // A hand-made acknowledgement: the flags stand at index 3 and the last byte, 9, is the
        // AckId expected in the TransportRx line.
        const uint8_t ack[6] = {0, 0, 0, CSarLayer::eDataAck | CSarLayer::eV2, 0, 9};
        layer.OnTransportRx(42, 0, ack, sizeof ack);
        layer.CloseConnection(42, true);
    }
    SetQuvTraceCallback(nullptr);
    std::scoped_lock guard(g_lock);
    auto has = [&](const std::string& prefix) {
        for (const auto& line : g_lines) {
            // rfind from position 0 can match only at the start, so this tests for a prefix and
            // leaves the rest of the line open.
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("[SAR 42] My role for this connection is being a client (V2)"));
    EXPECT_TRUE(has("[SAR 42] ::MessageForTransmission()  Size   1"));
    EXPECT_TRUE(has("[SAR 42] TransportTx() size  18 MesId=  1 AckId="));
    EXPECT_TRUE(has("[SAR 42] TransportRx() size   6           AckId=  9 Flags[DataAck (V2)]"));
    EXPECT_TRUE(has("[SAR 42] ::Close (Terminate)"));
    EXPECT_TRUE(has("[SAR 42] Closed (not all delivered)"));
    EXPECT_TRUE(has("[SAR 42] Role closed"));
    // The flags come after other fields in a line, so they are searched for anywhere and not as a
    // prefix.
    bool flags = false;
    for (const auto& line : g_lines)
        flags = flags || line.find("Flags[CompleteData Reset (V2) ]") != std::string::npos;
    EXPECT_TRUE(flags);
}

} // namespace
