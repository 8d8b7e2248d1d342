/*
 * Turns the server's configuration text into numbers, checks them, and computes a run's figures.
 * ParseConfig fills a TConfig through ReadDecimal but sets no bounds, so ConfigCompleteAndValid
 * has to pass before the values drive a transfer. The rest is arithmetic on counts and times, and
 * no state is kept between calls.
 */
#include "nettest/BandwidthProtocol.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace BandwidthProtocol {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view key)
{
    if (text.size() < key.size())
        return false;
    // The casts matter: tolower is undefined for a negative char other than EOF.
    for (size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

} // namespace

int32_t ReadDecimal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Capping at 2^32 after each digit keeps value * 10 from overflowing 64 bits however long the
    // number is, yet stays outside the 32-bit range, so the clamp below still saturates:
    // "9999999999" becomes 2147483647.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ParseConfig(std::string_view text, TConfig& config)
{
    struct TKey
    {
        std::string_view name;
        int32_t TConfig::*field;
    };
    static constexpr TKey kKeys[] = {
        {"VERSION=", &TConfig::version},
        {"CONNECTIONCOUNT=", &TConfig::connectionCount},
        {"UPLOADCOUNT=", &TConfig::uploadCount},
        {"DOWNLOADCOUNT=", &TConfig::downloadCount},
        {"MESSAGESIZE=", &TConfig::messageSize},
        {"BURSTCOUNT=", &TConfig::burstCount},
        {"MINOUTSTANDING=", &TConfig::minOutstanding},
        {"Q UPLOAD=", &TConfig::qUpload},
        {"Q DOWNLOAD=", &TConfig::qDownload},
        {"Q DELAY=", &TConfig::qDelay},
        {"Q LOSS=", &TConfig::qLoss},
    };
    while (true) {
        const size_t end = text.find(';');
        // Without a further ";" end is npos and substr takes the rest, so the last item needs no
        // terminator. A key must stand at the very start of its item.
        const std::string_view item = text.substr(0, end);
        for (const TKey& key : kKeys)
            if (StartsWithNoCase(item, key.name)) {
                config.*key.field = ReadDecimal(item.substr(key.name.size()));
                break;
            }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

bool ConfigCompleteAndValid(const TConfig& c)
{
    // These bounds also reject the -1 left by a key that never came. connectionCount has only an
    // upper bound.
    const bool lower = c.version >= 2 && c.uploadCount >= 1 && c.downloadCount >= 1 && c.messageSize >= 11 &&
                       c.burstCount >= 3 && c.minOutstanding >= 3;
    if (!lower)
        return false;
    // The products need 64 bits. 1000 messages of 1048576 bytes pass both single limits but make
    // 1048576000 bytes, over the 536870912 allowed.
    return c.connectionCount <= kMaxConnections && c.messageSize <= kMaxMessageSize &&
           c.uploadCount <= kMaxMessageCount && c.downloadCount <= kMaxMessageCount &&
           c.burstCount <= kMaxBurst && int64_t{c.uploadCount} * c.messageSize <= kMaxTransferBytes &&
           int64_t{c.downloadCount} * c.messageSize <= kMaxTransferBytes;
}

int32_t Percent(int64_t n, int64_t total)
{
    if (total <= 0)
        return 0;
    return static_cast<int32_t>(static_cast<double>(n) / static_cast<double>(total) * 100.0);
}

int32_t BytesPerSecond(int64_t messages, int32_t messageSize, uint32_t elapsedMs)
{
    const double bytes = static_cast<double>(messages) * static_cast<double>(messageSize);
    const double rate = bytes / static_cast<double>(std::max<uint32_t>(elapsedMs, 1)) * 1000.0;
    // Limited before the cast, which is undefined for a double out of range. 50 messages of 1000
    // bytes in 200 ms give 250000.
    return static_cast<int32_t>(std::min(rate, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

} // namespace BandwidthProtocol

namespace BandwidthProtocol {

int32_t Rating(const TRatingInput& in)
{
    int32_t rating = 1;
    if (in.uploadKbps > in.qUpload)
        ++rating;
    if (in.downloadKbps > in.qDownload)
        ++rating;
    // 50 lost of 50 means no echo came back, so the delay is not looked at.
    const bool echoed = in.lostProbes >= 0 && in.lostProbes < kProbesPerWan;
    if (echoed && in.delayMs >= 0 && in.delayMs < in.qDelay)
        ++rating;
    if (in.lostProbes >= 0 && in.lostProbes < in.qLoss)
        ++rating;
    return rating;
}

} // namespace BandwidthProtocol
