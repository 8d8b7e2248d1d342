// Received signalling messages: whatever the bytes, decoding never crashes or
// reads out of bounds, and what decoded encodes to bytes that decode again
// and settle after one more round.

#include "signalling/VoipSignalingMessageV2.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

Bytes Encoded(const CVoipSignalingMessageV2& m)
{
    return Bytes(m.GetBuffer(), m.GetBuffer() + m.GetBufferLength());
}

// The operations that look into a received buffer without decoding it.
void ProbeBuffer(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    CVoipSignalingMessageV2 probe;
    THeader header;
    probe.DecodeHeader(data, length, header);
    IEResultV1 result;
    probe.PeekResult(data, length, result);
    bool nameFound = false, idFound = false;
    CString name;
    IEClientIdentifierV1 id;
    probe.PeekUsernameAndClientIdentifier(data, length, nameFound, name, idFound, id);
    Bytes copy(data, data + size);
    probe.PatchHeaderValue(copy.data(), length, 0xDEADBEEF);
    probe.PatchClientIdentifier(copy.data(), length, {-1, 7});
}

void RoundTrip(CVoipSignalingMessageV2& decoded)
{
    (void)decoded.Dump();
    CVoipSignalingMessageV2 copy(decoded);
    if (!decoded.Encode()) {
        // Only a message grown past what 16 bits can address may fail.
        Check(decoded.GetErrorCode() == kSigErrNoRoom);
        return;
    }
    const Bytes first = Encoded(decoded);
    Check(copy.Encode() && Encoded(copy) == first);

    CVoipSignalingMessageV2 again;
    Check(again.Decode(first.data(), static_cast<std::uint32_t>(first.size())));
    if (!again.Encode())
        return;
    const Bytes second = Encoded(again);
    CVoipSignalingMessageV2 third;
    Check(third.Decode(second.data(), static_cast<std::uint32_t>(second.size())));
    Check(third.Encode(kSigModeNone, 12, true));
    const Bytes thirdBytes = Encoded(third);
    Check(thirdBytes.size() == second.size() + 12);
    Check(std::memcmp(thirdBytes.data() + 13, second.data() + 1, second.size() - 1) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ProbeBuffer(data, size);
    // The receive path (strict, received-message rules), then the most
    // forgiving decoding, whose result also goes round.
    CVoipSignalingMessageV2 strict;
    strict.Decode(kSigModeReceived, data, static_cast<std::uint32_t>(size), true);
    CVoipSignalingMessageV2 loose;
    if (loose.Decode(kSigModeNone, data, static_cast<std::uint32_t>(size), false))
        RoundTrip(loose);
    return 0;
}
