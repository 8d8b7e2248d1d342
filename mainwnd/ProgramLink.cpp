#include "mainwnd/ProgramLink.h"

#include "app/CommandLine.h"
#include "app/ProblemReport.h"
#include "app/ShellServices.h"
#include "kernel/IApplicationShell.h"
#include "mainwnd/TalvaneDlg.h"
#include "skin/SkinShell.h"

namespace {

// The skin engine's view of the application shell.
class CSkinShellLink : public ISkinShell
{
public:
    void Trace(const char* text) override { GetApplicationShell().Trace(text); }
    bool HasCommandLineOption(const char* name) override { return ::HasCommandLineOption(name); }
    void ReportProblemToServer(bool inBackground, bool withTraceAndLog, const char* sender,
                               const char* subject, const char* text) override
    {
        ReportProblemText(inBackground, withTraceAndLog, withTraceAndLog, sender, subject, text);
    }
};

IMainWindow& TheMainWindow()
{
    static CSkinShellLink shell;
    SetSkinShell(&shell);
    static CTalvaneDlg window;
    return window;
}

} // namespace

void LinkMainWindow()
{
    SetMainWindowProvider(&TheMainWindow);
}
