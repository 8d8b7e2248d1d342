// Received signalling messages. Whatever the bytes: decoding never crashes or
// reads out of bounds, and a refusal carries a decoding's error code. What
// decodes strictly decodes the same way loosely; what decodes encodes to the
// length predicted beforehand (the prediction changing nothing), decodes
// again and settles after one more round, with head room and enciphering
// changing nothing but the head room and the flags byte; a patched sequence
// number is the only thing a patch changes.

#include "signalling/VoipSignalingMessageV2.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

Bytes Encoded(const CVoipSignalingMessageV2& m)
{
    return Bytes(m.GetBuffer(), m.GetBuffer() + m.GetBufferLength());
}

bool Decode(CVoipSignalingMessageV2& m, const Bytes& bytes)
{
    return m.Decode(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// A refused input leaves a decoding's code: short read, bad string, missing
// element, block too long, length mismatch, or none of its own (a value its
// field cannot hold, in a fresh message).
void CheckRefusal(const CVoipSignalingMessageV2& m)
{
    const std::int32_t code = m.GetErrorCode();
    Check(code == kSigErrNone || code == kSigErrShortRead || code == kSigErrBadString ||
              code == kSigErrMandatory || code == kSigErrBlockTooLong || code == kSigErrLengthMismatch,
          "a refused decoding left a code decoding never sets");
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

// On a buffer the encoder made, a patch touches the two sequence numbers only.
void CheckPatch(const Bytes& encoded)
{
    Bytes patched = encoded;
    CVoipSignalingMessageV2 patcher;
    Check(patcher.PatchHeaderValue(patched.data(), static_cast<std::uint32_t>(patched.size()), 0xDEADBEEF),
          "an encoded message has no header to patch");
    std::size_t changed = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i)
        changed += encoded[i] != patched[i] ? 1 : 0;
    Check(changed <= 8, "a patch changed more than two sequence numbers");
    CVoipSignalingMessageV2 read;
    Check(Decode(read, patched), "a patched message does not decode");
    Check(read.m_Header.sequenceNumber == 0xDEADBEEF, "the patched sequence number is not read back");
}

void RoundTrip(CVoipSignalingMessageV2& decoded)
{
    (void)decoded.Dump();
    CVoipSignalingMessageV2 copy(decoded);
    const CString user = decoded.m_Header.userName;
    const std::uint32_t predicted = decoded.GetEncodedLength();
    Check(decoded.m_Header.userName == user, "the prediction cut the header's user name");
    for (unsigned code = 0; code < kIeCodeLimit; ++code)
        Check(decoded.IsPresent(static_cast<EIe>(code)) == copy.IsPresent(static_cast<EIe>(code)),
              "the prediction changed what is present");
    if (!decoded.Encode()) {
        // Only a message grown past what 16 bits can address may fail.
        Check(decoded.GetErrorCode() == kSigErrNoRoom, "an encoding failed for another reason than room");
        Check(predicted > kSigMaxWire, "an encoding ran out of room below the limit");
        return;
    }
    const Bytes first = Encoded(decoded);
    Check(first.size() == predicted, "the encoding is not as long as predicted");
    Check(copy.Encode() && Encoded(copy) == first, "a copy encodes differently");
    CheckPatch(first);

    CVoipSignalingMessageV2 again;
    Check(Decode(again, first), "an encoding does not decode");
    if (!again.Encode())
        return;
    const Bytes second = Encoded(again);
    CVoipSignalingMessageV2 third;
    Check(Decode(third, second), "a second encoding does not decode");
    Check(third.Encode(kSigModeNone, 12, true), "the settled message does not encode with head room");
    const Bytes thirdBytes = Encoded(third);
    Check(thirdBytes.size() == second.size() + 12, "head room changed the length");
    Check(thirdBytes[12] == 1 &&
              std::memcmp(thirdBytes.data() + 13, second.data() + 1, second.size() - 1) == 0,
          "the encoding did not settle");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ProbeBuffer(data, size);
    const auto length = static_cast<std::uint32_t>(size);
    // The receive path (strict, received-message rules), then the most
    // forgiving decoding, whose result also goes round.
    CVoipSignalingMessageV2 strict;
    const bool strictOk = strict.Decode(kSigModeReceived, data, length, true);
    if (!strictOk)
        CheckRefusal(strict);
    else
        Check(strict.GetErrorCode() == kSigErrNone, "a decoding succeeded with an error code");
    CVoipSignalingMessageV2 loose;
    const bool looseOk = loose.Decode(kSigModeNone, data, length, false);
    if (!looseOk) {
        CheckRefusal(loose);
        Check(!strictOk, "what decodes strictly is refused loosely");
        return 0;
    }
    if (strictOk) {
        CVoipSignalingMessageV2 a(strict), b(loose);
        Check(a.Encode() && b.Encode() && Encoded(a) == Encoded(b),
              "strict and loose decoding read differently");
    }
    RoundTrip(loose);
    return 0;
}
