/*
 * Checks the way from a delivery report to the state of a stored SMS. The first tests pass XML
 * text straight to ParseSmsDeliveryStatus and look at both its return value and the status it
 * leaves behind. The last one writes a history file, loads it into a CHistoryStore and hands
 * signalling messages to DeliverSmsReport, then looks each SMS up again by GUID. Its rows share
 * that one store, so they depend on the order in which they are listed.
 */
#include "calls/SmsDeliveryReport.h"

#include "calls/HistoryObjects.h"
#include "calls/LiveSms.h"
#include "calls/Sms.h"
#include "kernel/HistoryStore.h"
#include "kernel/KernelLock.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/TempFolder.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(SmsDeliveryReport, StatusOfTheReport)
{
    struct
    {
        const char* title;
        const char* xml;
        bool found;
        // Expected value after the call. The variable starts at -1, so -1 in a refused row means
        // the parser left it alone.
        int32_t status;
    } const cases[] = {
        {"delivered", "<smsdc-notify><notification><Status>8</Status></notification></smsdc-notify>", true,
         8},
        {"declaration and more nodes",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<smsdc-notify><id>x</id><notification><Time>1</Time>"
         "<Status>3</Status></notification></smsdc-notify>",
         true, 3},
        {"anywhere below the root",
         "<a><smsdc-notify><notification><Status>16</Status></notification></smsdc-notify></a>", true, 16},
        {"comment and character data",
         "<smsdc-notify><!-- <!DOCTYPE "
         "--><notification><Status><![CDATA[8]]></Status></notification></smsdc-notify>",
         true, 8},
        {"not a number", "<smsdc-notify><notification><Status>ok</Status></notification></smsdc-notify>",
         true, 0},
        {"malformed", "<smsdc-notify><notification><Status>8</Status></notification>", false, -1},
        {"no status", "<smsdc-notify><notification><State>8</State></notification></smsdc-notify>", false,
         -1},
        {"wrong case", "<smsdc-notify><notification><status>8</status></notification></smsdc-notify>", false,
         -1},
        {"empty", "", false, -1},
        {"internal entity",
         "<!DOCTYPE smsdc-notify [<!ENTITY s \"8\">]><smsdc-notify><notification><Status>&s;</Status>"
         "</notification></smsdc-notify>",
         false, -1},
        {"lower-case declaration",
         "<!doctype smsdc-notify><smsdc-notify><notification><Status>8</Status>"
         "</notification></smsdc-notify>",
         false, -1},
    };
    // Finding a Status element and reading a number from it are separate matters: the text "ok"
    // gives true with status 0, while a missing element gives false. Element names are
    // case-sensitive, and a DOCTYPE inside a comment does not count as a declaration.
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(ParseSmsDeliveryStatus(c.xml, status), c.found) << c.title;
        EXPECT_EQ(status, c.status) << c.title;
    }
    int32_t status = -1;
    EXPECT_FALSE(ParseSmsDeliveryStatus(nullptr, status));
}

// A report must never make the client read a file of its own machine.
TEST(SmsDeliveryReport, ExternalEntityIsNotRead)
{
    TempFolder folder;
    const std::string path = std::string(static_cast<const char*>(folder.Path())) + "\\status.txt";
    // The file holds a valid status, 8, so a parser that followed the entity would return true
    // with 8 and fail both checks below.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("8", file);
    std::fclose(file);
    std::string url = "file:///" + path;
    // A file URL takes forward slashes; with backslashes left in, the refusal could come from a
    // bad URL alone.
    for (char& c : url) {
        if (c == '\\')
            c = '/';
    }
    const std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE smsdc-notify [<!ENTITY s SYSTEM \"" + url +
        "\">]><smsdc-notify><notification><Status>&s;</Status></notification></smsdc-notify>";
    int32_t status = -1;
    EXPECT_FALSE(ParseSmsDeliveryStatus(xml.c_str(), status));
    EXPECT_EQ(status, -1);
}

// The program's one step from a queued delivery report to its SMS: only a
// message with both the report block and the queued record, naming a kept SMS,
// moves that SMS on; any other message changes nothing.
TEST(SmsDeliveryReport, AQueuedReportReachesOnlyTheSmsItNames)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    const CString path = data.Path() + kPathSeparator + "History_ann.dat";
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("FILEVERSION=2\r\n----------\r\n", file);
    // The two records differ only in GUID, so a report applied to the wrong SMS shows up in the
    // state of the other.
    for (const char* guid : {"{A}", "{B}"})
        std::fprintf(file,
                     "TYPE=SMS\r\nTIME=2010-4-5 6:7:8\r\nOTHERPARTYNUMBER=+316\r\n"
                     "GUID=%s\r\nMESSAGE=hi\r\nSTATE=1\r\nDIRECTION=2\r\nENDCAUSE=0\r\nFAILCODE=0\r\n"
                     "SCHEDULED=0\r\n----------\r\n",
                     guid);
    std::fclose(file);
    // The store is given the lock and a pointer to the factory, so both are declared before it and
    // destroyed after it.
    CKernelLock lock;
    CCallsHistoryFactory factory;
    CHistoryStore store(lock);
    store.SetFactory(&factory);
    store.SetUserName("ann");
    store.LoadAll();
    auto state = [&](const char* guid) {
        auto* sms = dynamic_cast<CSms*>(store.FindSmsByGuid(guid));
        return sms ? int(sms->GetState()) : -1;
    };
    // Ties STATE=1 in the file to Requesting, and stops the test at once if the records did not
    // load.
    ASSERT_EQ(state("{A}"), int(SmsState::Requesting));

    const std::string delivered =
        "<smsdc-notify><notification><Status>8</Status></notification></smsdc-notify>";
    const std::string refused =
        "<smsdc-notify><notification><Status>3</Status></notification></smsdc-notify>";
    struct
    {
        const char* title;
        bool block, queued;
        const char* id;
        std::string payload;
        bool taken;
        // States after the row, as numbers: 1 is Requesting, status 3 leads to 3 and status 8 to
        // 4. The delivered row names {a} and still moves {A}, so GUIDs match without regard to
        // case. {A} keeps its 4 in the refused row because the store carries over.
        int stateA, stateB;
    } const rows[] = {
        {"no report block", false, true, "{A}", delivered, false, 1, 1},
        {"no queued record", true, false, "{A}", delivered, false, 1, 1},
        {"no identifier", true, true, "", delivered, false, 1, 1},
        {"names no kept SMS", true, true, "{C}", delivered, false, 1, 1},
        {"an empty report", true, true, "{A}", "", false, 1, 1},
        {"delivered", true, true, "{a}", delivered, true, 4, 1},
        {"refused", true, true, "{B}", refused, true, 4, 3},
    };
    for (const auto& row : rows) {
        CVoipSignalingMessageV2 message;
        if (row.block) {
            message.m_BinaryDataV1.SetData(row.payload.data(), uint16_t(row.payload.size()));
            message.SetPresent(EIe::BinaryDataV1);
        }
        if (row.queued) {
            message.m_QueuedMessageV2.text = row.id;
            message.SetPresent(EIe::QueuedMessageV2);
        }
        EXPECT_EQ(DeliverSmsReport(store, message) != nullptr, row.taken) << row.title;
        EXPECT_EQ(state("{A}"), row.stateA) << row.title;
        EXPECT_EQ(state("{B}"), row.stateB) << row.title;
    }
}

} // namespace
