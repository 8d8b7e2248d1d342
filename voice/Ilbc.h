#pragma once
// iLBC, the internet Low Bit Rate Codec of RFC 3951, in its 20 ms (38-byte
// frames) and 30 ms (50-byte frames) modes: block-independent LPC coding with
// a scalar-coded start state and a three-stage adaptive codebook, with the
// decoder's packet-loss concealment and pitch enhancer. Our own
// implementation of the RFC's algorithm description.
//
// Samples are floats on the 16-bit scale. One instance per stream and
// thread; no allocation after construction.
#include "voice/IlbcCommon.h"

#include <cstdint>

struct IlbcEncoderInst
{
    const ilbc::Mode* mode = nullptr;
    float anaMem[ilbc::kOrder] = {};
    float lsfOld[ilbc::kOrder] = {};
    float lsfDeqOld[ilbc::kOrder] = {};
    float lpcBuffer[ilbc::kLpcLookback + ilbc::kBlockMax] = {};
    float hpMem[4] = {};
};

struct IlbcDecoderInst
{
    const ilbc::Mode* mode = nullptr;
    bool useEnhancer = true;
    float syntMem[ilbc::kOrder] = {};
    float lsfDeqOld[ilbc::kOrder] = {};
    float oldSyntDenum[(ilbc::kOrder + 1) * ilbc::kNsubMax] = {};
    float hpMem[4] = {};
    // concealment
    int lastLag = 20;
    int prevLag = 120;
    float per = 0.0f;
    int consPliCount = 0;
    int prevPli = 0;
    float prevLpc[ilbc::kOrder + 1] = {};
    float prevResidual[ilbc::kBlockMax] = {};
    std::uint32_t seed = 777;
    // enhancer
    float enhBuf[640] = {};
    float enhPeriod[8] = {};
    int prevEnhPl = 0;
};

// mode: 20 or 30 (ms). False for any other mode.
bool initEncode(IlbcEncoderInst& enc, int mode);
bool initDecode(IlbcDecoderInst& dec, int mode, bool useEnhancer);
// One block (160 or 240 samples) into one frame of the mode's bytes.
void iLBC_encode(std::uint8_t* bytes, const float* block, IlbcEncoderInst& enc);
// One frame into one block. mode 1 decodes the bytes (a frame that fails
// its checks is concealed instead); mode 0 conceals a lost frame and reads
// nothing.
void iLBC_decode(float* block, const std::uint8_t* bytes, IlbcDecoderInst& dec, int mode);
