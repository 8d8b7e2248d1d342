#pragma once
// The main window's first step with an arriving SMS delivery report: hand the
// report text to the SMS it belongs to. The main window runs it from its
// kernel-event handling with its history store; the report and the store are
// seen through the small views below so the step stands on its own. Portable.
#include "framework/String.h"

#include <cstdint>

// What the step reads of the session record that came with the event.
struct TSmsReportRecord
{
    bool reportFlag = false; // both flags must be set for a delivery report
    bool deliveryFlag = false;
    CString messageId;
    const unsigned char* payload = nullptr;
    uint16_t payloadLength = 0;
};

class ISmsDeliveryTarget
{
public:
    virtual ~ISmsDeliveryTarget() = default;
    // The report's text, NUL-terminated.
    virtual void OnDeliveryReport(const char* report) = 0;
};

class ISmsHistoryLookup
{
public:
    virtual ~ISmsHistoryLookup() = default;
    // The SMS whose history entry carries the identifier; null when none does.
    virtual ISmsDeliveryTarget* FindByText(const CString& messageId) = 0;
};

// Copies the identifier to *messageId (when given) once the record is a report
// with an identifier, then hands the payload as text to the SMS found.
void HandleSmsReport(const TSmsReportRecord& record, ISmsHistoryLookup& history, CString* messageId);
