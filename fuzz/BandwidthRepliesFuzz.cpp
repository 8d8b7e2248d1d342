// The bandwidth-test server's configuration message as any answer on the
// resolved address may give it: a configuration the client accepts asks for
// no more connections, memory or traffic than the limits allow; written back
// in the server's form it reads as the same configuration; and the figures a
// run makes of it stay in their ranges.
#include "nettest/BandwidthProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace BandwidthProtocol;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Same(const TConfig& a, const TConfig& b)
{
    return a.version == b.version && a.connectionCount == b.connectionCount &&
           a.uploadCount == b.uploadCount && a.downloadCount == b.downloadCount &&
           a.messageSize == b.messageSize && a.burstCount == b.burstCount &&
           a.minOutstanding == b.minOutstanding && a.qUpload == b.qUpload && a.qDownload == b.qDownload &&
           a.qDelay == b.qDelay && a.qLoss == b.qLoss;
}

std::string Written(const TConfig& c)
{
    auto item = [](const char* key, int32_t value) { return std::string(key) + std::to_string(value) + ";"; };
    return item("VERSION=", c.version) + item("connectioncount=", c.connectionCount) +
           item("UploadCount= ", c.uploadCount) + item("DOWNLOADCOUNT=", c.downloadCount) +
           item("MESSAGESIZE=", c.messageSize) + item("BURSTCOUNT=", c.burstCount) +
           item("MINOUTSTANDING=", c.minOutstanding) + item("Q UPLOAD=", c.qUpload) +
           item("Q DOWNLOAD=", c.qDownload) + item("Q DELAY=", c.qDelay) +
           "Q LOSS=" + std::to_string(c.qLoss);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TConfig config;
    ParseConfig(text, config);

    TConfig back;
    ParseConfig(Written(config), back);
    Check(Same(back, config));

    // Read twice, or after another configuration, it is the same: every key is
    // the last item that names it.
    TConfig twice = config;
    ParseConfig(text, twice);
    Check(Same(twice, config));

    if (ConfigCompleteAndValid(config)) {
        Check(config.connectionCount <= kMaxConnections);
        Check(config.messageSize >= 11 && config.messageSize <= kMaxMessageSize);
        Check(config.burstCount >= 3 && config.burstCount <= kMaxBurst);
        Check(int64_t{config.uploadCount} * config.messageSize <= kMaxTransferBytes);
        Check(int64_t{config.downloadCount} * config.messageSize <= kMaxTransferBytes);
        // A run that got every message back in any time gives a rate and percentages in range.
        for (const uint32_t elapsed : {0u, 1u, 999u, 0xFFFFFFFFu}) {
            const int32_t up = BytesPerSecond(config.uploadCount, config.messageSize, elapsed);
            const int32_t down = BytesPerSecond(config.downloadCount, config.messageSize, elapsed);
            Check(up >= 0 && down >= 0);
            TRatingInput rating;
            rating.uploadKbps = Kbps(up);
            rating.downloadKbps = Kbps(down);
            rating.delayMs = int32_t(elapsed % 1000);
            rating.lostProbes = int32_t(elapsed % (kProbesPerWan + 1));
            rating.qUpload = config.qUpload;
            rating.qDownload = config.qDownload;
            rating.qDelay = config.qDelay;
            rating.qLoss = config.qLoss;
            const int32_t stars = Rating(rating);
            Check(stars >= 1 && stars <= 5);
        }
        for (int64_t n = 0; n <= config.uploadCount; n += 1 + config.uploadCount / 7) {
            const int32_t percent = Percent(n, config.uploadCount);
            Check(percent >= 0 && percent <= 100);
        }
    }
    return 0;
}
