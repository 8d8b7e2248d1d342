#pragma once
// The size a received encoded frame must have for its codec kind, checked
// before decoding. Kinds with a fixed frame take that size only; linear PCM
// at 22050 Hz and G.729 (whose frames may carry silence descriptors) take up
// to one frame's size; kinds that name no codec take nothing.
struct TFrameSizeRule
{
    int bytes;  // the frame size, or the most a frame may have
    bool exact; // the size must be exactly `bytes`
};

TFrameSizeRule FrameSizeRule(int kind);
// True when a frame of len bytes may be decoded for the kind.
bool FrameSizeAccepted(int kind, int len);
