#pragma once
// Crash handling: when an exception escapes every handler of any thread, the
// filter asks the user (CProblemReportDlg) whether to send crash information;
// with consent it writes a minidump beside the program, tells the web side,
// uploads the dump by FTP to the server the reply names, deletes it, restarts
// the program when asked and sends a problem report with the rings. The
// filter runs on the failing thread, at most once; the process then ends.
// Windows only.
#include <windows.h>

#include "framework/Dialog.h"
#include "framework/String.h"

class CCrashReporter
{
public:
    // Registers the filter for the whole process (it stays until the end).
    CCrashReporter();
};

// What the user answered.
struct TCrashAnswer
{
    bool send = false;
    bool restart = true;
    CString description;
};
// Tests answer in place of the dialog.
using CrashDialogAnswerer = TCrashAnswer (*)();
void SetCrashDialogAnswerer(CrashDialogAnswerer answerer);

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);

// The parts of a crash that tests check without crashing.
// "<product>(<version>) <user>@<computer>(<address>) (YYYY-MM-DD HH.MM).dmp"
CString MakeDumpFileName(const CString& product, const CString& version, const CString& user,
                         const CString& computer, const CString& address, const SYSTEMTIME& time);
// The crash page's path and query.
CString MakeCrashRequest(const CString& dumpName, const CString& description, bool dumpWritten);
struct TFtpTarget
{
    CString server, user, password, folder;
};
// The reply's FTPSVR, FTPUSER, FTPPASS and FTPDIR lines (the last of each wins).
TFtpTarget ParseCrashReply(const CString& reply);
// The reply comes over plain HTTP and names the server itself: a dump goes
// only to a server ("host" or "host:port") that is the web side's own host or
// a host of the service's domain.
bool IsServiceUploadHost(const CString& server);
// A dump is uploaded only below the limit (204800 bytes). Tests of the whole
// path raise it: Wine writes a normal dump three times that size.
constexpr DWORD kDumpUploadLimit = 204800;
void SetDumpUploadLimit(DWORD bytes);
bool IsDumpSmallEnough(ULONGLONG bytes);

void FtpUploadFile(const CString& server, const CString& user, const CString& password, const CString& folder,
                   const CString& localPath, const CString& remoteName);

class CProblemReportDlg : public CDialog
{
public:
    CProblemReportDlg();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    int m_restartApplication = 1;
    CString m_description;

protected:
    afx_msg void OnRestartClicked();
    DECLARE_MESSAGE_MAP()
};
