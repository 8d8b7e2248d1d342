#pragma once
// What the NAT detector's source files share: the places of failure its
// error texts name, and the formatting of those texts.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace p2p_det {

// Places of failure in the error texts of a run.
enum : int
{
    kPlaceBasicSend1 = 1370,
    kPlaceBasicSend2 = 1402,
    kPlaceBasicAddress = 1415,
    kPlaceBasicNoAnswer = 1159,
    kPlaceSipSocket = 1652,
    kPlaceLocalAddress = 1662,
    kPlaceSipSend = 1767,
    kPlaceSipAddress = 1780,
    kPlaceBuckshotSend = 1888,
    kPlaceBuckshotAddress = 1901,
    kPlaceResultAddress = 2186,
};

inline std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace p2p_det
