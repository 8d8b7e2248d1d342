/*
 * Passes a delivery report's payload to the SMS found under its message identifier, and does
 * nothing more once a flag, the identifier or the SMS is missing.
 */
#include "controls/SmsReportStep.h"

#include <cstring>
#include <vector>

void HandleSmsReport(const TSmsReportRecord& record, ISmsHistoryLookup& history, CString* messageId)
{
    if (!record.reportFlag || !record.deliveryFlag)
        return;
    if (record.messageId.IsEmpty())
        return;
    if (messageId != nullptr)
        *messageId = record.messageId;
    ISmsDeliveryTarget* sms = history.FindByText(record.messageId);
    if (sms == nullptr)
        return;
    // the network's bytes become a terminated text of their own
    std::vector<char> text(static_cast<size_t>(record.payloadLength) + 1, '\0');
    // A null or empty payload still reaches the SMS, as an empty text.
    if (record.payload != nullptr && record.payloadLength > 0)
        std::memcpy(text.data(), record.payload, record.payloadLength);
    sms->OnDeliveryReport(text.data());
}
