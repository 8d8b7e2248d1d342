#pragma once
// What the skin engine takes from the application shell, installed once at
// start-up: the trace, the command line and the problem report. Without a
// shell (tests, the portable build) traces go nowhere, no option is set and
// no report is sent.

class ISkinShell
{
public:
    virtual void Trace(const char* text) = 0;
    virtual bool HasCommandLineOption(const char* name) = 0;
    virtual void ReportProblemToServer(bool inBackground, bool withTraceAndLog, const char* sender,
                                       const char* subject, const char* text) = 0;

protected:
    ~ISkinShell() = default;
};

void SetSkinShell(ISkinShell* shell);
ISkinShell* GetSkinShell();

// One trace line through the installed shell.
void SkinTrace(const char* text);
