/*
 * Connects the kernel to the application: one static shell object answers the kernel's calls by
 * passing them to the application object or to global helper functions. InstallShellServices
 * points that object at the application, installs the callbacks for the data folder, texts and
 * address failures, and then attaches the shell to the kernel. Texts go from the string table
 * through the active language file.
 */
#include "app/ShellServices.h"

#include <windows.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/TalvaneApp.h"
#include "app/UsageReport.h"
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/Kernel.h"
#include "kernel/KernelResolver.h"
#include "kernel/KernelTexts.h"
#include "kernel/UserFiles.h"

namespace {

class CShellForKernel : public IApplicationShell
{
public:
    void Trace(const char* text) override
    {
        // Null until InstallShellServices has run; lines traced before that are dropped.
        if (CTalvaneApp* app = m_app)
            app->Trace(text);
    }
    // The network layers trace through the application's own trace object,
    // so the start-up's one switch covers them and their lines land in the
    // ring a problem report carries.
    CQuvBase* GetNetworkTrace() override
    {
        CTalvaneApp* app = m_app;
        return app != nullptr ? app->GetTraceObject() : nullptr;
    }
    // The leading :: reaches the global function of the same name. Without it the method would
    // call itself without end; the same holds for the others below.
    bool HasCommandLineOption(const char* name) override { return ::HasCommandLineOption(name); }
    bool GetCommandLineOptionValue(const char* name, CString& value) override
    {
        return ::GetCommandLineOptionValue(name, value);
    }
    bool GetCommandLineOptionInt(const char* name, int& value) override
    {
        return ::GetCommandLineOptionInt(name, value);
    }
    bool GetLocalIpAddress(uint32_t& address) override { return ::GetLocalIpAddress(address); }
    void ReportProblemToServer(bool appendTrace, bool appendLog, const char* firstText, const char* subject,
                               const char* text) override
    {
        // Sent on a thread of its own, so the calling kernel code does not wait for the network.
        ReportProblemText(true, appendTrace, appendLog, firstText, subject, text ? text : "");
    }
    bool PrepareUserDataDirectory(CString& folder, const char* subfolder, const char* userName) override
    {
        // The global function takes the user name first and the folder last, the reverse of this
        // method.
        return ::PrepareUserDataDirectory(userName, subfolder, folder);
    }
    bool ComputeFileByteSum(const char* path, uint32_t& sum) override
    {
        return ::ComputeFileByteSum(path, sum);
    }
    bool TrySetCurrentUserName(const char* userName, uint32_t timeoutMs) override
    {
        return ::TrySetCurrentUserName(userName, timeoutMs);
    }

    CTalvaneApp* m_app = nullptr;
};

// Made on first use and kept until the program ends, so the pointer handed to the kernel stays
// valid.
CShellForKernel& Shell()
{
    static CShellForKernel shell;
    return shell;
}

// An empty text counts as not found, so an id missing from the string table gives false.
bool LoadForKernel(unsigned id, CString& text)
{
    text = LoadTranslatedText(id);
    return !text.IsEmpty();
}

void ReportAddressFailure(const char* errorText)
{
    ReportProblemText(true, true, true, "", "Unable to get computername", errorText);
}

} // namespace

CString LoadTranslatedText(unsigned id)
{
    char buffer[512] = {};
    // The text is cut at 511 characters, as the buffer also holds the terminator. An unknown id
    // returns 0 and becomes an empty string.
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof(buffer));
    CString text = length > 0 ? CString(buffer, length) : CString();
    GetActiveLanguageFile().Translate(text);
    return text;
}

IApplicationShell& GetApplicationShell()
{
    return Shell();
}

void InstallShellServices(CTalvaneApp& app)
{
    // Set before the kernel is attached, so that its first trace line already reaches the
    // application. The application is held by plain pointer and must outlive the kernel's use of
    // it.
    Shell().m_app = &app;
    SetUserDataDirectoryProvider(&ResolveUserDataDirectory);
    SetTranslatedTextLoader(&LoadForKernel);
    SetComputerAddressReporter(&ReportAddressFailure);
    CKernel::TLinks links;
    links.shell = &Shell();
    CKernel::GetInstance().Attach(std::move(links));
    // the weekly report reads the application's own counts
    CKernel::GetInstance().SetUsageCounters(&ReadReportedUsageCounters, &app.GetUsageStatistics());
}
