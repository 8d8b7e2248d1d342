#pragma once
// The bandwidth-test server's configuration text and the figures made from a
// run, without sockets. Portable.
#include <cstdint>
#include <string_view>

namespace BandwidthProtocol {

// Limits on what a server may ask of the client: anyone answering on the
// resolved address could otherwise make it allocate or upload without end.
inline constexpr int32_t kMaxConnections = 16;
inline constexpr int32_t kMaxMessageSize = 1 << 20; // the TCP engine's largest frame
inline constexpr int32_t kMaxMessageCount = 100000;
inline constexpr int32_t kMaxBurst = 1000;
inline constexpr int64_t kMaxTransferBytes = 512ll << 20; // per direction

struct TConfig
{
    int32_t version = -1;
    int32_t connectionCount = 1;
    int32_t uploadCount = -1;
    int32_t downloadCount = -1;
    int32_t messageSize = -1;
    int32_t burstCount = -1;
    int32_t minOutstanding = -1;
    int32_t qUpload = -1;
    int32_t qDownload = -1;
    int32_t qDelay = -1;
    int32_t qLoss = -1;
};

// Items separated by ";", each "KEY=value" with the key compared without
// regard to case; later items win, unknown ones are skipped.
void ParseConfig(std::string_view text, TConfig& config);
// The lower bounds the protocol needs and the upper bounds above.
bool ConfigCompleteAndValid(const TConfig& config);

// Decimal value as the protocol reads it: leading blanks and a sign, up to the
// first non-digit, 0 without digits, saturated to 32 bits.
int32_t ReadDecimal(std::string_view text);

// n of total, truncated toward zero.
int32_t Percent(int64_t n, int64_t total);
// Bytes per second of n messages in elapsedMs, truncated and saturated to 32
// bits; a zero elapsed time counts as 1 ms.
int32_t BytesPerSecond(int64_t messages, int32_t messageSize, uint32_t elapsedMs);

} // namespace BandwidthProtocol

namespace BandwidthProtocol {

// Kilobits per second as the page shows them: whole kilobytes, times 8.
inline int32_t Kbps(int32_t bytesPerSecond)
{
    return bytesPerSecond / 1000 * 8;
}

struct TRatingInput
{
    int32_t uploadKbps = -1;
    int32_t downloadKbps = -1;
    int32_t delayMs = -1;    // average round trip of the best WAN, -1 unknown
    int32_t lostProbes = -1; // of that WAN, -1 unknown
    int32_t qUpload = -1, qDownload = -1, qDelay = -1, qLoss = -1;
};
inline constexpr int32_t kProbesPerWan = 50;

// One star, and one more for each figure strictly better than its threshold.
// A WAN that echoed nothing has no delay: a dead network earns no delay star.
int32_t Rating(const TRatingInput& in);

} // namespace BandwidthProtocol
