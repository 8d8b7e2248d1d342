#pragma once
// IApplicationShell: the services of the application shell that the kernel
// uses (trace, command line, problem reports, the per-user data folder, the
// local address, the process-wide current user name). The shell lives above
// the kernel and hands one object to CKernel::Attach at start-up; it must
// outlive the kernel's shut-down. Any kernel thread may call it, usually with
// the kernel lock held; the current user name's own mutex is never held
// together with the kernel lock.
#include <cstdint>

#include "framework/String.h"

class CQuvBase;

class IApplicationShell
{
public:
    // One trace line of the application's trace; nothing while tracing is off.
    virtual void Trace(const char* text) = 0;
    // The application's network trace object, handed on to the P2P engine.
    virtual CQuvBase* GetNetworkTrace() = 0;

    // Switches and values written with a leading "-", "/" or "+".
    virtual bool HasCommandLineOption(const char* name) = 0;
    virtual bool GetCommandLineOptionValue(const char* name, CString& value) = 0;
    virtual bool GetCommandLineOptionInt(const char* name, int& value) = 0;

    // The IPv4 address of the adapter with a gateway, in network order.
    virtual bool GetLocalIpAddress(uint32_t& address) = 0;
    // A problem report to the service's web page, with the last trace and log
    // lines appended when asked.
    virtual void ReportProblemToServer(bool appendTrace, bool appendLog, const char* firstText,
                                       const char* subject, const char* text) = 0;
    virtual bool PrepareUserDataDirectory(CString& folder, const char* subfolder, const char* userName) = 0;
    virtual bool ComputeFileByteSum(const char* path, uint32_t& sum) = 0;

    // Sets the process-wide current user name when its mutex can be taken
    // within the time given; false (and the name unchanged) otherwise.
    virtual bool TrySetCurrentUserName(const char* userName, uint32_t timeoutMs) = 0;

protected:
    ~IApplicationShell() = default;
};
