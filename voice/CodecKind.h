#pragma once
// The codec kinds: the number that names a speech codec, with its sample rate
// and frame layout, in calls, the RTP payload-type map, the voice engine and
// conferences. A frame always covers 20 ms.
#include <cstdint>

enum CodecKind : int
{
    kCodecNone = 0,
    kCodecG711ALaw = 1,
    kCodecG726At32 = 2,
    kCodecG726At16 = 3,
    kCodecG711MuLaw = 4,
    kCodecIlbc = 5,
    kCodecSpeexNarrow = 6,
    kCodecSpeexWide = 7,
    kCodecUnused8 = 8,
    kCodecLinear8k = 9,
    kCodecImaAdpcm = 10,
    kCodecLinear16k = 11,
    kCodecLinear22k = 12,
    kCodecUnused13 = 13,
    kCodecUnused14 = 14,
    kCodecUnused15 = 15,
    kCodecG729A = 16,
};

constexpr int kCodecKindFirst = 1;
constexpr int kCodecKindLast = 16;

// Sample rate of a kind in Hz; 0 for a number that names no codec.
int CodecSampleRate(int kind);
// Bytes of one 20 ms frame of 16-bit mono PCM at the kind's rate (rate x 40 /
// 1000); 0 for a number that names no codec.
int CodecFrameBytes(int kind);
// Bytes of one encoded 20 ms frame (iLBC in its 20 ms mode); 0 for a number
// that names no codec.
int CodecEncodedBytes(int kind);
