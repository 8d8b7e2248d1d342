// A program that fails on purpose with the crash filter installed, the user's
// answer given by its switches:
//   -crashweb:ADDRESS  the web side     -crashsend   agree to send
//   -crashinfo:TEXT    the description ("|" for a line break)
//   -norestart         untick "Restart the application"
//   -dumplimit:N       the upload limit in bytes
// A start with "-pid:" is the restart of a crashed one: it says so and ends.
#include <windows.h>

#include <cstdio>

#include "app/CommandLine.h"
#include "app/CrashReporter.h"
#include "app/LineRing.h"
#include "app/ProblemReport.h"

namespace {

void Record(const char* line)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString file(path);
    file = file.Left(file.ReverseFind('.')) + ".events";
    if (FILE* f = std::fopen(file, "ab")) {
        std::fprintf(f, "%lu %s\n", GetCurrentProcessId(), line);
        std::fclose(f);
    }
}

TCrashAnswer Answer()
{
    TCrashAnswer answer;
    answer.send = HasCommandLineOption("crashsend");
    answer.restart = !HasCommandLineOption("norestart");
    GetCommandLineOptionValue("crashinfo", answer.description);
    answer.description.Replace("|", "\r\n");
    return answer;
}

__attribute__((noinline)) void Fail(volatile int* where)
{
    *where = 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    SetProgramCommandLine(commandLine);
    if (HasCommandLineOption("pid")) {
        Record("restarted");
        return 0;
    }
    CString web;
    GetCommandLineOptionValue("crashweb", web);
    SetWebSideAddress(web);
    SetCrashDialogAnswerer(&Answer);
    unsigned limit = 0;
    if (GetCommandLineOptionUInt("dumplimit", limit))
        SetDumpUploadLimit(limit);
    CCrashReporter reporter;
    RegisterReportSecret("hunter22pass");
    GetTraceRing().Add("log-on with hunter22pass");
    Record("failing");
    Fail(nullptr);
    return 0;
}
