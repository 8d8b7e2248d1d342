#pragma once
// Records the kernel and the P2P engine share that need no Windows
// interface: the engine's last NAT detection result. Portable.
#include <cstdint>
#include <string>

// The own NAT detection result as the engine last reported it.
struct TP2PNatInfo
{
    std::string PublicAddress; // dotted quad
    uint32_t PublicPort = 0;   // host order
    int32_t NatType = 0;
    int16_t Prophecy = 0; // the predicted port step
};
