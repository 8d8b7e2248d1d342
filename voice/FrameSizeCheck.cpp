/*
 * Turns a codec kind into a size rule and tests a received length against it.
 */
#include "voice/FrameSizeCheck.h"

#include "voice/CodecKind.h"

TFrameSizeRule FrameSizeRule(int kind)
{
    switch (kind) {
    case kCodecLinear22k:
    case kCodecG729A:
        return {CodecEncodedBytes(kind), false};
    default:
        // Kinds without a codec have 0 encoded bytes: nothing passes.
        return {CodecEncodedBytes(kind), true};
    }
}

bool FrameSizeAccepted(int kind, int len)
{
    const TFrameSizeRule rule = FrameSizeRule(kind);
    if (len <= 0 || rule.bytes <= 0)
        return false;
    // With bytes at 20, an inexact rule passes 1 to 20, an exact one 20 alone.
    return rule.exact ? len == rule.bytes : len <= rule.bytes;
}
