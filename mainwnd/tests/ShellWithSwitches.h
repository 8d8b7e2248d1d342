// The program's shell as the window sees it at start, with the command line's
// switches a test chooses ("nosplash minimized").
#pragma once

#include "skin/SkinShell.h"

#include <string>
#include <utility>

namespace mainwnd_test {

class ShellWithSwitches : public ISkinShell
{
public:
    explicit ShellWithSwitches(std::string given = std::string()) : switches(std::move(given)) {}
    void Trace(const char*) override {}
    bool HasCommandLineOption(const char* name) override { return switches.find(name) != std::string::npos; }
    void ReportProblemToServer(bool, bool, const char*, const char*, const char*) override {}
    std::string switches;
};

} // namespace mainwnd_test
