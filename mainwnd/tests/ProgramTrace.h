#pragma once
// The program's application object as its start-up leaves it: its trace
// switched on and the shell's services installed, so that every line traced
// through them lands in the ring a problem report carries. One for the
// process, kept to its end as the program's is: a suite that uses it runs in
// a process of its own.
#include "app/LineRing.h"
#include "app/ShellServices.h"
#include "app/TalvaneApp.h"
#include "app/tests/TraceRingWatch.h"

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

using app_test::TraceRingWatch;

} // namespace mainwnd_test
