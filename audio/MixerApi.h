#pragma once
// The few mixer calls of the wave API that the mixer classes make, behind an
// interface: Windows gives one mixer per device with a single destination,
// and the topologies of real sound cards (selectors, boost, AGC, several
// microphones) reach the tests through a scripted implementation instead.
// Results are the API's own codes (0 success); constants carry the API's values.
#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t
{
    kMixerNoError = 0,
    kMixerBadDeviceId = 2,
    kMixerInvalidHandle = 5,
    kMixerNoDriver = 6,
    kMixerInvalidFlag = 10,
    kMixerInvalidParam = 11,
    kMixerInvalidLine = 1024,
    kMixerInvalidControl = 1025,

    kLineDstSpeakers = 0x4,
    kLineDstWaveIn = 0x7,
    kLineSrcLine = 0x1002,
    kLineSrcMicrophone = 0x1003,
    kLineSrcCompactDisc = 0x1005,
    kLineSrcWaveOut = 0x1008,

    kControlVolume = 0x50030001,
    kControlMute = 0x20010002,
    kControlOnOff = 0x20010001,
    kControlMux = 0x70010001,
    kControlMixer = 0x71010001,
};

struct TMixerLine
{
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    uint32_t destination = 0;
    uint32_t connections = 0;
    uint32_t controls = 0;
    std::string shortName;
    std::string name;
};

struct TMixerControl
{
    uint32_t controlId = 0;
    uint32_t type = 0;
    uint32_t multipleItems = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    std::string name;
};

// An item of a selector: the text and the source line it selects.
struct TMixerItem
{
    uint32_t lineId = 0;
    std::string text;
};

class IMixerApi
{
public:
    using Handle = uintptr_t; // 0: none

    virtual ~IMixerApi() = default;
    virtual uint32_t Count() = 0; // mixer devices present
    virtual uint32_t OpenWaveOut(uint32_t deviceId, Handle& mixer) = 0;
    virtual uint32_t OpenWaveIn(uintptr_t waveIn, Handle& mixer) = 0;
    // A mixer by its own number; change notices go to the window (0 none).
    virtual uint32_t OpenMixer(uint32_t mixerId, uintptr_t window, Handle& mixer) = 0;
    virtual uint32_t Close(Handle mixer) = 0;
    virtual uint32_t Caps(Handle mixer, std::string& product) = 0;
    virtual uint32_t LineByType(Handle mixer, uint32_t componentType, TMixerLine& line) = 0;
    virtual uint32_t LineBySource(Handle mixer, uint32_t destination, uint32_t source, TMixerLine& line) = 0;
    virtual uint32_t LineById(Handle mixer, uint32_t lineId, TMixerLine& line) = 0;
    virtual uint32_t ControlByType(Handle mixer, uint32_t lineId, uint32_t type, TMixerControl& control) = 0;
    // Up to `count` controls of the line, in the line's order.
    virtual uint32_t Controls(Handle mixer, uint32_t lineId, uint32_t count,
                              std::vector<TMixerControl>& controls) = 0;
    virtual uint32_t ItemTexts(Handle mixer, uint32_t controlId, uint32_t items,
                               std::vector<TMixerItem>& texts) = 0;
    // One value per item of a selector (items > 0), else one value.
    virtual uint32_t GetValues(Handle mixer, uint32_t controlId, uint32_t items,
                               std::vector<uint32_t>& values) = 0;
    virtual uint32_t SetValues(Handle mixer, uint32_t controlId, uint32_t items,
                               const std::vector<uint32_t>& values) = 0;
};

#ifdef _WIN32
// winmm.
IMixerApi& SystemMixerApi();
#endif
