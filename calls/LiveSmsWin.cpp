/*
 * Turns an SMS into request messages for the service and brings the service's replies back to the
 * stored SMS. The GUID is the thread through it all: it is created here, written into every send
 * and cancel, and used to look up the SMS when an answer or a delivery report arrives. The host
 * methods also lend the SMS the kernel's lock, a clock and trace output, and a separate helper
 * formats a scheduled time for display.
 */
#include "calls/LiveSms.h"

#include <objbase.h>
#include <windows.h>

#include <ctime>
#include <string>

#include "calls/CallMessages.h"
#include "calls/SmsDeliveryReport.h"
#include "foundation/FileVersion.h"
#include "framework/Sync.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "kernel/MachineId.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr int32_t kSmsRequest = 27;
constexpr int32_t kSmsSend = 1;
constexpr int32_t kSmsCancel = 7;
constexpr int32_t kNumberDestination = 2;

// The elements a send and a cancel share.
void FillCommon(CVoipSignalingMessageV2& message, const CSms& sms, int32_t kind)
{
    // The kind tells a send (1) from a cancel (7) under the same message type. Version and
    // hardware address are left out if they cannot be read; GUID and destination are always marked
    // present.
    message.m_Header.messageType = kSmsRequest;
    message.m_SmsRequestTypeV1 = kind;
    message.SetPresent(EIe::SmsRequestTypeV1);
    IEProcessVersionV1& version = message.m_ProcessVersionV1;
    if (CFileVersion().GetProductVersion(version.major, version.minor, version.build)) {
        version.kind = 1;
        message.SetPresent(EIe::ProcessVersionV1);
    }
    if (CMachineId::GetInstance().GetMacAddress(message.m_MacAddressV1.bytes, 6))
        message.SetPresent(EIe::MacAddressV1);
    message.m_GuidV1 = sms.GetGuid();
    message.SetPresent(EIe::GuidV1);
    message.m_DestinationV1 = IEDestinationV1{kNumberDestination, sms.GetOtherPartyNumber()};
    message.SetPresent(EIe::DestinationV1);
}

} // namespace

void CKernelSmsHost::Lock()
{
    m_kernel.GetLockPointer()->Lock(INFINITE);
}

void CKernelSmsHost::Unlock()
{
    m_kernel.GetLockPointer()->Unlock();
}

bool CKernelSmsHost::CreateGuid(CString& guid)
{
    GUID made{};
    // On failure the caller's string is left as it was, so the result has to be checked before the
    // GUID is used.
    if (FAILED(::CoCreateGuid(&made)))
        return false;
    // Gives the braced upper-case form with leading zeros: 32 hex digits, 4 hyphens and 2 braces,
    // always 38 characters. Keep the form stable, since this text is what later lookups go by.
    guid.Format("{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(made.Data1),
                made.Data2, made.Data3, made.Data4[0], made.Data4[1], made.Data4[2], made.Data4[3],
                made.Data4[4], made.Data4[5], made.Data4[6], made.Data4[7]);
    return true;
}

void CKernelSmsHost::SendRequest(const CSms& sms)
{
    CVoipSignalingMessageV2 message;
    FillCommon(message, sms, kSmsSend);
    IESourceV3& source = message.m_SourceV3;
    // The sender is named by account user name, hence a different party type from the number type
    // used for the destination.
    source.partyType = 1;
    source.sourceFlag = false;
    source.number = m_kernel.GetUserName();
    source.numberHidden = false;
    source.sourceTag = sms.GetSourceTag();
    message.SetPresent(EIe::SourceV3);
    message.SetPresent(EIe::DestinationIsContactV1, sms.IsDestinationContact());
    // Optional parts are sent only when they hold something, so an absent element stands for no
    // caller id, and likewise below for no text and no card.
    if (!sms.GetCallerId().IsEmpty()) {
        message.m_CallerIdV2 = IECallerIdV2{false, sms.GetCallerId()};
        message.SetPresent(EIe::CallerIdV2);
    }
    const CString text = sms.GetText(true);
    if (!text.IsEmpty()) {
        message.m_GenericTextV1 = text;
        message.SetPresent(EIe::GenericTextV1);
    }
    if (sms.HasVcard()) {
        // Every text position is copied, empty ones too, so each text keeps its index in the
        // element.
        for (int i = 0; i < CSms::kVcardTexts; ++i)
            message.m_SmsVcardV1.texts[i] = sms.GetVcardText(i);
        message.SetPresent(EIe::SmsVcardV1);
    }
    // A scheduled SMS carries the send time together with this machine's present clock, which
    // gives the send time a reference: due 15:00 with the clock at 14:50 is ten minutes ahead.
    // Without a schedule neither element is sent.
    if (sms.IsScheduled()) {
        message.m_DateTimeV1 = sms.GetTimeToSend();
        message.SetPresent(EIe::DateTimeV1);
        message.m_ClientDateTimeV1.SetFromTime(int64_t(std::time(nullptr)));
        message.SetPresent(EIe::ClientDateTimeV1);
    }
    // Nothing is returned to the caller here; the outcome reaches the SMS later, through
    // DeliverSmsAnswer.
    m_kernel.SendToServer(message);
}

void CKernelSmsHost::SendCancel(const CSms& sms)
{
    CVoipSignalingMessageV2 message;
    // A cancel needs nothing beyond the common elements: the GUID names the SMS and the kind says
    // what to do with it.
    FillCommon(message, sms, kSmsCancel);
    m_kernel.SendToServer(message);
}

void CKernelSmsHost::Trace(const CString& line)
{
    if (m_trace)
        m_trace(line);
    OutputDebugStringA((line + "\n").GetString());
    // the program's trace file keeps them beside the calls'
    m_kernel.LogLine(line);
}

int64_t CKernelSmsHost::Now()
{
    return int64_t(std::time(nullptr));
}

CSms* DeliverSmsAnswer(CHistoryStore& store, const CVoipSignalingMessageV2& answer)
{
    // Both conditions are checked before the store is searched, so the GUID field is read only
    // when the message really carries it.
    if (answer.m_Header.messageType != kMsgSmsAnswer || !answer.IsPresent(EIe::GuidV1))
        return nullptr;
    // The cast yields null both when nothing was found and when the entry found is no CSms.
    // Otherwise the caller receives the very object that took the answer, not a copy.
    auto* sms = dynamic_cast<CSms*>(store.FindSmsByGuid(answer.m_GuidV1));
    if (sms != nullptr)
        sms->OnAnswer(ReadSmsAnswer(answer));
    return sms;
}

CSms* DeliverSmsReport(CHistoryStore& store, const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::BinaryDataV1) || !message.IsPresent(EIe::QueuedMessageV2) ||
        message.m_QueuedMessageV2.text.IsEmpty())
        return nullptr;
    auto* sms = dynamic_cast<CSms*>(store.FindSmsByGuid(message.m_QueuedMessageV2.text));
    if (sms == nullptr)
        return nullptr;
    // The block is bytes, not a string: it is ended here before parsing.
    const IEBinaryDataV1& block = message.m_BinaryDataV1;
    // Building the string from pointer and size copies just the block's bytes and adds the
    // terminating zero that c_str needs, so parsing cannot run past the block.
    const std::string xml(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
    int32_t status = 0;
    // The status is passed on only after a successful parse, so the initial 0 is never mistaken
    // for a reported one.
    if (!ParseSmsDeliveryStatus(xml.c_str(), status))
        return nullptr;
    sms->OnDeliveryStatus(status);
    return sms;
}

void FormatSmsDateForUser(const TDateTime& when, CString& date, CString& time)
{
    // Zero-initialised, so the weekday and milliseconds, which are not set below, hold defined
    // values.
    SYSTEMTIME at{};
    at.wYear = WORD(when.date.year);
    at.wMonth = WORD(when.date.month);
    at.wDay = WORD(when.date.day);
    at.wHour = WORD(when.time.hour);
    at.wMinute = WORD(when.time.minute);
    at.wSecond = WORD(when.time.second);
    // the long date may name the weekday, which the fields do not carry
    FILETIME file{};
    // Converting there and back makes Windows work out the weekday: 29 February 2024 returns as
    // day 4, a Thursday. An impossible date such as 30 February fails the first conversion and
    // leaves the fields as they were.
    if (SystemTimeToFileTime(&at, &file))
        FileTimeToSystemTime(&file, &at);
    char text[128] = {};
    // A result of 0 means failure, also when the text does not fit the 128 bytes, and gives an
    // empty string. The date is copied out before the time call reuses the same buffer.
    date =
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &at, nullptr, text, sizeof text) > 0 ? text : "";
    time =
        GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &at, nullptr, text, sizeof text) > 0 ? text : "";
}
