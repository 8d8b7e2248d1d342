// The SMS delivery-report step with a history store and SMS of the test's own.
#include "controls/SmsReportStep.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Keeps each report as its own std::string copy, in arrival order, so a test can compare the texts
// after the step has returned.
class CFakeSms : public ISmsDeliveryTarget
{
public:
    void OnDeliveryReport(const char* report) override { reports.emplace_back(report); }
    std::vector<std::string> reports;
};

// Holds plain pointers it does not own, so an SMS put into entries has to outlive the calls that
// may look it up.
class CFakeHistory : public ISmsHistoryLookup
{
public:
    ISmsDeliveryTarget* FindByText(const CString& id) override
    {
        lookups.emplace_back(id.GetString());
        // Searching with find leaves the map as it is, so an unknown identifier such as B99 gives
        // null and no empty entry.
        auto it = entries.find(id.GetString());
        return it == entries.end() ? nullptr : it->second;
    }
    std::map<std::string, ISmsDeliveryTarget*> entries;
    std::vector<std::string> lookups;
};

TEST(SmsReportStepTest, OnlyAFlaggedReportWithAnIdentifierReachesItsSms)
{
    // These 17 bytes have no terminating zero. The expected text comes out right only if the step
    // takes its end from payloadLength.
    const unsigned char payload[] = {'i', 'd', ':', '7', ' ', 's', 't', 'a', 't',
                                     ':', 'D', 'E', 'L', 'I', 'V', 'R', 'D'};
    struct TCase
    {
        bool report, delivery;
        const char* id;
        bool known;
        const char* out; // the output after the step
        std::vector<std::string> delivered;
    };
    // Only the first row has both flags and an identifier the history knows. The last row shows
    // that the output is written even when no SMS is found.
    const TCase cases[] = {
        {true, true, "A17", true, "A17", {"id:7 stat:DELIVRD"}},
        {true, false, "A17", true, "untouched", {}},
        {false, true, "A17", true, "untouched", {}},
        {true, true, "", true, "untouched", {}},
        {true, true, "B99", false, "B99", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.report ? " report" : "") + (c.delivery ? " delivery" : ""));
        CFakeSms sms;
        CFakeHistory history;
        history.entries["A17"] = &sms;
        TSmsReportRecord record;
        record.reportFlag = c.report;
        record.deliveryFlag = c.delivery;
        record.messageId = c.id;
        record.payload = payload;
        record.payloadLength = sizeof(payload);
        // The seeded text tells an output that was never written from one that was set to an empty
        // string.
        CString out = "untouched";
        HandleSmsReport(record, history, &out);
        EXPECT_EQ(std::string(c.out), out.GetString());
        EXPECT_EQ(c.delivered, sms.reports);
    }
}

TEST(SmsReportStepTest, PayloadsBecomeTerminatedTextsWhateverTheirLength)
{
    CFakeSms sms;
    CFakeHistory history;
    history.entries["X"] = &sms;
    TSmsReportRecord record;
    record.reportFlag = record.deliveryFlag = true;
    record.messageId = "X";
    // The record's payload fields are still at their defaults here, and the SMS must nevertheless
    // receive one report, an empty text.
    HandleSmsReport(record, history, nullptr); // no payload at all
    // The buffer is filled to its last byte without a terminator, so a text of exactly 65535
    // characters shows that nothing was cut off or read beyond the end.
    std::vector<unsigned char> big(65535, 'r');
    record.payload = big.data();
    record.payloadLength = 65535;
    HandleSmsReport(record, history, nullptr);
    // The count must hold before the two reports are indexed, hence an assertion that stops the
    // test.
    ASSERT_EQ(2u, sms.reports.size());
    EXPECT_EQ("", sms.reports[0]);
    EXPECT_EQ(std::string(65535, 'r'), sms.reports[1]);
}

} // namespace
