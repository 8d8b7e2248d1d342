#pragma once
// Paths of the archives that tests/make_fixtures.py made with the zip tool.
#include <string>

#ifdef _WIN32
#include "testing/HostPeer.h"
#endif

inline std::string SkinFixture(const char* name)
{
    const std::string linux = std::string(BRIVORA_SKIN_FIXTURES) + "/" + name;
#ifdef _WIN32
    return testing_support::WindowsPath(linux);
#else
    return linux;
#endif
}
