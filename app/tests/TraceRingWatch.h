#pragma once
// The trace ring keeps only its last lines: what passed through it while a
// test waited is gathered here. Made empty, so that only this test's lines
// count.
#include "app/LineRing.h"
#include "testing/gui/GuiHarness.h"

#include <set>
#include <sstream>
#include <string>

namespace app_test {

class TraceRingWatch
{
public:
    TraceRingWatch() { GetTraceRing().Clear(); }

    void Collect()
    {
        std::istringstream lines(GetTraceRing().Join().GetString());
        for (std::string line; std::getline(lines, line);)
            m_lines.insert(line.substr(0, line.find_last_not_of('\r') + 1));
    }
    bool Seen(const std::string& text)
    {
        Collect();
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool WaitFor(const std::string& text, unsigned timeoutMs)
    {
        return testing_gui::PumpUntil([&] { return Seen(text); }, timeoutMs);
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

private:
    std::set<std::string> m_lines;
};

} // namespace app_test
