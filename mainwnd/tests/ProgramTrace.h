#pragma once
// The program's application object as its start-up leaves it: its trace
// switched on and the shell's services installed, so that every line traced
// through them lands in the ring a problem report carries. One for the
// process, kept to its end as the program's is: a suite that uses it runs in
// a process of its own.
#include "app/LineRing.h"
#include "app/ShellServices.h"
#include "app/TalvaneApp.h"
#include "testing/gui/GuiHarness.h"

#include <set>
#include <sstream>
#include <string>

namespace mainwnd_test {

inline void TraceAsTheProgram()
{
    static CTalvaneApp* const app = [] {
        auto* made = new CTalvaneApp;
        made->StartTracing();
        InstallShellServices(*made);
        return made;
    }();
    (void)app;
}

// The ring keeps only its last lines: what passed through it while a test
// waited is gathered here.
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

} // namespace mainwnd_test
