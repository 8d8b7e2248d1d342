#pragma once
// Problem reports: a subject, a text, optionally the last trace and log lines,
// and facts about the machine, the program and the session, sent as one HTTP
// POST to the service's "MailTextV2.aspx". Never shown, never retried; a report
// that cannot be sent is lost. Any thread may report. Windows only.
//
// The report never carries a secret the program holds: every secret registered
// as in use (the password of the command line, the account's password and pass
// phrase while they are held) is blanked in the path, the text and the rings.
#include <cstdint>

#include "framework/String.h"

struct TProblemReport
{
    CString address; // "ADR" when not empty
    CString subject;
    CString text;
};

// Report in a thread of its own (ownThread) or here, returning when the
// request is over; the text is a printf format for the arguments.
template <typename... Args>
void ReportProblemToServer(bool ownThread, bool appendRings, const char* address, const char* subject,
                           const char* format, const Args&... args);
void ReportProblemText(bool ownThread, bool appendTrace, bool appendLog, const char* address,
                       const char* subject, const CString& text);

// The request path and body of a report, as sent.
void BuildProblemReport(const TProblemReport& report, CString& path, CString& body);
// Sends one report; false when no answer 2xx came.
bool SendProblemReport(const TProblemReport& report);

// The web side's address ("http://host[:port]"); empty: the service's common
// web address. Set before any report.
void SetWebSideAddress(const char* address);
CString GetWebSideAddress();

// The process-wide current user name (the kernel sets it on log-on).
bool TrySetCurrentUserName(const char* userName, uint32_t timeoutMs);
// False when its lock could not be taken within the time.
bool TryGetCurrentUserName(CString& userName, uint32_t timeoutMs);

// A secret in use (password, pass phrase, session key) that must never leave
// in a report; the shell registers the account password while it is held.
void RegisterReportSecret(const CString& secret);
void ForgetReportSecrets();
CString ScrubSecrets(const CString& text);

template <typename... Args>
void ReportProblemToServer(bool ownThread, bool appendRings, const char* address, const char* subject,
                           const char* format, const Args&... args)
{
    CString text;
    if constexpr (sizeof...(Args) == 0)
        text = format;
    else
        text.Format(format, args...);
    ReportProblemText(ownThread, appendRings, appendRings, address, subject, text);
}
