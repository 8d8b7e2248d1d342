// An SMS's send machine under what the service may send back: the answer to
// the request (28) and queued delivery reports, each matched to the message
// by its GUID as the live SMS is; the report's XML goes through the check
// that refuses document types before the system's parser would see it (that
// parser is the platform's and not in this build: the status comes from the
// input). The user may cancel in between. The message is requested once,
// leaves a final state (delivered, failed, cancelled) never, and cancels
// only what was scheduled.
#include "calls/CallMessages.h"
#include "calls/Sms.h"
#include "calls/SmsDeliveryReport.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kGuid[] = "{5A1D2C3B-0F4E-4A6B-9C8D-7E6F5A4B3C2D}";

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class CHost : public ISmsHost
{
public:
    void Lock() override {}
    void Unlock() override {}
    bool CreateGuid(CString& guid) override
    {
        guid = kGuid;
        return true;
    }
    void SendRequest(const CSms&) override { ++requests; }
    void SendCancel(const CSms&) override { ++cancels; }
    void Trace(const CString&) override {}
    int64_t Now() override { return 1700000000; }
    int requests = 0;
    int cancels = 0;
};

bool Final(SmsState state)
{
    return state == SmsState::Delivered || state == SmsState::Failed || state == SmsState::Cancelled;
}

// A report refused for its declarations holds one before any comment or
// character data section opens.
void CheckPrecheck(const std::string& xml)
{
    const bool refused = DeclaresDocumentType(xml.c_str());
    const char* text = xml.c_str();
    const char* declaration = std::strstr(text, "<!D");
    const char* entity = std::strstr(text, "<!E");
    const char* comment = std::strstr(text, "<!-");
    const char* data = std::strstr(text, "<![");
    const char* first =
        declaration != nullptr && (entity == nullptr || declaration < entity) ? declaration : entity;
    if (first != nullptr && (comment == nullptr || first < comment) && (data == nullptr || first < data))
        Check(refused);
    if (std::strstr(text, "<!") == nullptr)
        Check(!refused);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CHost host;
    CSms sms(&host);
    sms.SetOtherPartyNumber("+31205550101");
    sms.SetText("Hello");
    if (data[0] & 1) {
        TDateTime when;
        when.SetFromTime(1700003600);
        sms.SetTimeToSend(when);
    }
    Check(sms.Send() && host.requests == 1 && sms.GetState() == SmsState::Requesting);

    size_t at = 1;
    int scheduledSeen = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t wanted = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        const size_t length = wanted < size - at ? wanted : size - at;
        const uint8_t* bytes = data + at;
        at += length;
        const SmsState before = sms.GetState();
        switch (op % 4) {
        case 0:
        case 1: { // the service's answer
            CVoipSignalingMessageV2 answer;
            if (!answer.Decode(kSigModeReceived, bytes, uint32_t(length), true) ||
                answer.m_Header.messageType != 28 || !answer.IsPresent(EIe::GuidV1) ||
                answer.m_GuidV1 != kGuid)
                continue;
            sms.OnAnswer(ReadSmsAnswer(answer));
            break;
        }
        case 2: { // a queued delivery report
            CVoipSignalingMessageV2 report;
            if (!report.Decode(kSigModeReceived, bytes, uint32_t(length), true) ||
                !report.IsPresent(EIe::BinaryDataV1) || !report.IsPresent(EIe::QueuedMessageV2) ||
                report.m_QueuedMessageV2.text != kGuid)
                continue;
            const IEBinaryDataV1& block = report.m_BinaryDataV1;
            const std::string xml(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
            CheckPrecheck(xml);
            if (DeclaresDocumentType(xml.c_str()))
                continue;
            sms.OnDeliveryStatus(op & 0x80 ? 8 : int32_t(op >> 2));
            break;
        }
        default:
            sms.Cancel();
            break;
        }
        const SmsState after = sms.GetState();
        if (Final(before))
            Check(after == before);
        if (after == SmsState::Scheduled && before != SmsState::Scheduled)
            ++scheduledSeen;
        Check(host.requests == 1 && host.cancels <= scheduledSeen);
        if (after == SmsState::Cancelling)
            Check(before == SmsState::Scheduled || before == SmsState::Cancelling);
    }
    return 0;
}
