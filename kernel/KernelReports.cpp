// CKernel: statistics reports, the mail request, the charge-information
// request, the acknowledgement of an offline message and the bonus request.
#include "kernel/Kernel.h"

#include "foundation/ProductInfo.h"
#include "kernel/IP2PItf.h"
#include "kernel/MachineId.h"
#include "kernel/KernelElement.h"
#include "kernel/MessageTypes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <algorithm>
#include <ctime>
#include <mutex>

namespace {

// With this session type the charge request carries one more element, the Click2Call type.
constexpr int32_t kSessionClick2Call = 4;
constexpr int32_t kClickToCallType = 2;

} // namespace

// Source and context change together under the lock, so a report cannot pair one with the other's
// old value. The source is later called with the lock held and must not wait for a thread that
// needs it.
void CKernel::SetUsageCounters(UsageCountersFn source, void* context)
{
    std::scoped_lock lock(m_lock);
    m_usageCounters = source;
    m_usageContext = context;
}

void CKernel::SendUsageStatistics()
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgStatistics;
    IEClientStatsV2& stats = message.m_ClientStatsV2;
    // One clock reading serves both fields, so date and time cannot fall on different sides of
    // midnight.
    const int64_t now = int64_t(std::time(nullptr));
    stats.date.SetFromTime(now);
    stats.time.SetFromTime(now);
    int32_t counters[10] = {};
    // A source that fails may have written some counters already; all ten go back to zero rather
    // than out half filled. Without a source they are zero from the start.
    if (m_usageCounters != nullptr && !m_usageCounters(m_usageContext, counters))
        std::fill(std::begin(counters), std::end(counters), 0);
    std::fill(std::begin(stats.counters), std::end(stats.counters), 0);
    std::copy(std::begin(counters), std::end(counters), stats.counters);
    message.SetPresent(EIe::ClientStatsV2);
    FillProcessVersion(message);
    message.m_OruInfoV1.value = 0;
    message.m_OruInfoV1.partnerId = GetPartnerId();
    message.SetPresent(EIe::OruInfoV1);
    SendToServer(message);
}

void CKernel::SendBandwidthStatistics(const IEBandwidthStatsV1& statistics)
{
    std::scoped_lock lock(m_lock);
    SendElement(kMsgStatistics, EIe::BandwidthStatsV1, &CVoipSignalingMessageV2::m_BandwidthStatsV1,
                statistics);
}

// Shares its message type with the usage and bandwidth reports; the element marked present tells
// them apart.
void CKernel::SendMessage20(IEAutoModifyContactStatsV1 statistics)
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgStatistics;
    message.m_AutoModifyContactStatsV1 = statistics;
    message.SetPresent(EIe::AutoModifyContactStatsV1);
    message.m_OruInfoV1.value = 0;
    message.m_OruInfoV1.partnerId = GetPartnerId();
    message.SetPresent(EIe::OruInfoV1);
    SendToServer(message);
}

// There is one place for the awaited answer: a second request replaces the window and message of
// the first. It is filled before the request goes out. When not logged on, nothing is sent and the
// caller is not told.
void CKernel::SendMailRequest(HWND window, UINT windowMessage, const IEMailRequestV1& request)
{
    std::scoped_lock lock(m_lock);
    if (m_state != eStateLoggedOn)
        return;
    m_answerWindow.mailAwaited = true;
    m_answerWindow.window = window;
    m_answerWindow.message = windowMessage;
    SendElement(kMsgMailRequest, EIe::MailRequestV1, &CVoipSignalingMessageV2::m_MailRequestV1, request);
}

// Only the waiting ends; a request already sent is not called back.
void CKernel::CancelMailRequest()
{
    std::scoped_lock lock(m_lock);
    m_answerWindow.mailAwaited = false;
}

// False comes from SendRequest: not logged on, no free number or no record. The state is tested
// there, after the message has been built.
bool CKernel::SendChargeInfoRequest(HWND window, UINT windowMessage, uint16_t* transaction,
                                    int32_t sessionType, int32_t sourceTag, const char* sourceNumber,
                                    const char* destinationNumber, bool destinationIsContact,
                                    int32_t extraTimeoutMs)
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgChargeInfo;
    FillProcessVersion(message);
    // The element is left out when no address can be read.
    if (CMachineId::GetInstance().GetMacAddress(message.m_MacAddressV1.bytes, 6))
        message.SetPresent(EIe::MacAddressV1);
    message.m_SessionTypeV1 = sessionType;
    message.SetPresent(EIe::SessionTypeV1);
    message.m_SourceV3.partyType = 1;
    message.m_SourceV3.sourceFlag = false;
    message.m_SourceV3.number = sourceNumber != nullptr ? sourceNumber : "";
    message.m_SourceV3.numberHidden = false;
    message.m_SourceV3.sourceTag = sourceTag;
    message.SetPresent(EIe::SourceV3);
    message.m_DestinationV1 = IEDestinationV1{2, destinationNumber != nullptr ? destinationNumber : ""};
    message.SetPresent(EIe::DestinationV1);
    // The flag is sent as the presence of the element itself, with no value stored.
    message.SetPresent(EIe::DestinationIsContactV1, destinationIsContact);
    if (sessionType == kSessionClick2Call) {
        message.m_ClickToCallTypeV1 = kClickToCallType;
        message.SetPresent(EIe::ClickToCallTypeV1);
    }
    return SendRequest(window, windowMessage, transaction, message, extraTimeoutMs, 1);
}

// The service is told only when the history has nothing unsaved and the session is logged on;
// until then the number waits. If 7 comes twice in the meantime, it is listed once and
// acknowledged once.
void CKernel::AcknowledgeQueuedMessage(uint32_t number)
{
    std::scoped_lock lock(m_lock);
    if (m_history.HasUnsaved() || m_state != eStateLoggedOn) {
        if (std::find(m_acksAfterSave.begin(), m_acksAfterSave.end(), number) == m_acksAfterSave.end())
            m_acksAfterSave.push_back(number);
        return;
    }
    SendQueuedAck(number);
}

// After a save while logged off, the numbers stay in the list.
void CKernel::OnHistorySaved()
{
    std::scoped_lock lock(m_lock);
    if (m_state == eStateLoggedOn)
        SendWaitingAcks();
}

// Takes no lock itself: the caller holds it. The list is emptied before the first send, so a
// number added during the sending is neither skipped nor wiped.
void CKernel::SendWaitingAcks()
{
    const std::vector<uint32_t> numbers = std::move(m_acksAfterSave);
    m_acksAfterSave.clear();
    for (uint32_t number : numbers)
        SendQueuedAck(number);
}

// False once the number has been taken for sending, which does not mean that the service has
// received it.
bool CKernel::IsAcknowledgementWaiting(uint32_t number)
{
    std::scoped_lock lock(m_lock);
    return std::find(m_acksAfterSave.begin(), m_acksAfterSave.end(), number) != m_acksAfterSave.end();
}

void CKernel::SendQueuedAck(uint32_t number)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgQueuedAck;
    message.m_QueuedMessageV2 = IEQueuedMessageV2{};
    message.m_QueuedMessageV2.number = number;
    message.SetPresent(EIe::QueuedMessageV2);
    message.m_ResultV1.code = 1;
    message.SetPresent(EIe::ResultV1);
    SendToServer(message);
}

// Carries no transaction number, so no pending record or time-out watches for the answer.
void CKernel::RequestBonusInfo()
{
    std::scoped_lock lock(m_lock);
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = kMsgBonusRequest;
    SendToServer(message);
}
