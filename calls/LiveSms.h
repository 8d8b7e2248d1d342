#pragma once
// What an SMS needs of the running program: the kernel's calls lock, a new
// GUID, its requests (message 27) on the service link, traces and the
// clock; and the two ways the service's word reaches a sent message, both
// found by the message's GUID in the history store: the answer to the
// request (message 28) and the delivery report, an XML document queued for
// the client in BinaryDataV1 with the GUID as the QueuedMessageV2 text.
// The main window calls the deliveries; the history store saves after them.
// Windows only.
#include <functional>

#include "calls/Sms.h"

class CHistoryStore;
class CKernel;
class CVoipSignalingMessageV2;

class CKernelSmsHost final : public ISmsHost
{
public:
    explicit CKernelSmsHost(CKernel& kernel, std::function<void(const CString&)> trace = {})
        : m_kernel(kernel), m_trace(std::move(trace))
    {
    }

    void Lock() override;
    void Unlock() override;
    bool CreateGuid(CString& guid) override;
    void SendRequest(const CSms& sms) override;
    void SendCancel(const CSms& sms) override;
    void Trace(const CString& line) override;
    int64_t Now() override;

private:
    CKernel& m_kernel;
    std::function<void(const CString&)> m_trace;
};

// The SMS the answer names, after it took the answer; null when none is
// kept under that GUID (or the message is no SMS answer).
CSms* DeliverSmsAnswer(CHistoryStore& store, const CVoipSignalingMessageV2& answer);
// The SMS a queued delivery report names, after it took the report; null
// when the message carries no report, names no kept SMS, or the report is
// not a document the parser accepts (the SMS is then left as it was).
CSms* DeliverSmsReport(CHistoryStore& store, const CVoipSignalingMessageV2& message);
// The moment in the user's long date and time without seconds, as the texts
// of a scheduled SMS show it; installed at the program's start.
void FormatSmsDateForUser(const TDateTime& when, CString& date, CString& time);
