#pragma once
// Building blocks shared by the iLBC encoder and decoder (RFC 3951): the
// frame layouts of the two modes, filters, LSF and LPC conversions, the
// adaptive codebook, gain and start-state quantisers, and the bit packing.
// Pure functions on caller-owned buffers; no allocation.
#include <cstdint>

namespace ilbc {

constexpr int kOrder = 10;    // LPC order
constexpr int kSubl = 40;     // samples of a subframe
constexpr int kStateLen = 80; // samples around the start state
constexpr int kCbMemL = 147;  // codebook memory of a subframe
constexpr int kStMemL = 85;   // codebook memory of the start segment's rest
constexpr int kCbStages = 3;
constexpr int kBlockMax = 240;
constexpr int kNsubMax = 6;
constexpr int kLpcLookback = 60;
constexpr float kChirpSynthesis = 0.9025f;
constexpr float kChirpWeighting = 0.4222f;
constexpr float kCbMaxGain = 1.3f;
constexpr int kLsfSplits = 3;

// Bits of one parameter in each of the three protection classes.
using ClassBits = std::uint8_t[3];

struct Mode
{
    int ms;            // 20 or 30
    int blockl;        // samples of a block
    int nsub;          // subframes
    int nasub;         // subframes coded by the codebook alone
    int lpcN;          // LSF vectors a block
    int bytes;         // bytes of a frame
    int stateShortLen; // samples of the scalar-coded start state
    ClassBits lsf[6];
    ClassBits start;
    ClassBits stateFirst;
    ClassBits scale;
    ClassBits state;
    ClassBits extraCbIndex[3];
    ClassBits extraCbGain[3];
    ClassBits cbIndex[4][3];
    ClassBits cbGain[4][3];
};

const Mode* ModeOf(int ms); // nullptr unless 20 or 30

// The parameters of one frame.
struct FrameParams
{
    int lsf[6] = {};
    int start = 0;      // first subframe of the start segment, 1-based
    int stateFirst = 0; // start state at the segment's beginning (1) or end (0)
    int scale = 0;      // index of the state's maximum
    int state[58] = {};
    int extraCb[3] = {};
    int extraGain[3] = {};
    int cb[4 * 3] = {};
    int gain[4 * 3] = {};
};

// Packs the parameters in the order of the protection classes with the last
// bit zero; Unpack reads them back and returns that last bit (1 marks a frame
// to be concealed).
void Pack(const Mode& mode, const FrameParams& p, std::uint8_t* bytes);
int Unpack(const Mode& mode, const std::uint8_t* bytes, FrameParams& p);

// The first codebook subframe's later stages use 7 of their 8 bits: the
// codebook positions they may take are mapped to 0..127 and back.
int ConvertIndexToWire(int index);
int ConvertIndexFromWire(int index);

// Filters; buffers that the filter reads back have kOrder samples of history
// before the pointer.
void AllPoleFilter(float* io, const float* a, int len);
void ZeroPoleFilter(const float* in, const float* zero, const float* pole, int len, float* out);
void SynthesisFilter(float* io, const float* a, int len, float* mem);
void AnalysisFilter(const float* in, const float* a, int len, float* out, float* mem);
void HighPass(const float* in, int len, float* out, float* mem, const float* zero, const float* pole);

void LsfToLpc(float* a, const float* lsf);
void LpcToLsf(float* lsf, const float* a, const float* fallback);
void BandwidthExpand(float* out, const float* in, float chirp);
void LsfCheck(float* lsf, int vectors);
void LsfDequantize(float* lsf, const int* index, int vectors);
// LPC filters of every subframe from the block's LSF vectors, interpolated
// from the previous block's (which is updated); chirp 1 leaves them as they are.
void InterpolateLsf(float* lpcs, const float* lsf, float* lsfOld, const Mode& mode, float chirp);

// Adaptive codebook: entries of one memory, size, and one vector.
int CodebookSize(int lMem, int vecLen);
void FilterCodebookMemory(float* filtered, const float* mem, int lMem);
void CodebookVector(float* vec, const float* mem, const float* filtered, int index, int lMem, int vecLen);

float GainQuantize(float gain, float maxIn, int levels, int* index);
float GainDequantize(int index, float maxIn, int levels);
// Sum of the three stages' gain-scaled codebook vectors.
void CodebookConstruct(float* out, const int* index, const int* gainIndex, const float* mem, int lMem,
                       int vecLen);

// Start state from its scale index and scalar codes.
void StateConstruct(int scale, const int* codes, const float* synthesis, float* out, int len);

// Index of the nearest value in a sorted table.
int SortedQuantize(float x, const float* table, int size);

} // namespace ilbc
