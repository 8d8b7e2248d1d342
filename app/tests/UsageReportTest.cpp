// The weekly usage report: the decision on the test's clock, and the report
// itself from a real kernel (on the real P2P engine) logged on to the
// connection-server double, which keeps what it received.
#include "app/UsageReport.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>

#include "app/UsageStatistics.h"
#include "framework/WinApp.h"
#include "kernel/Registry.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
constexpr unsigned kWaitMs = 20000;
constexpr char kStatsKey[] = "Software\\Brivora Test\\UsageReportTest\\Stats";

class CSenderDouble : public IUsageReportSender
{
public:
    bool IsLoggedOn() override { return loggedOn; }
    void SendUsageStatistics() override { ++sent; }
    bool loggedOn = true;
    int sent = 0;
};

class CKernelSender : public IUsageReportSender
{
public:
    explicit CKernelSender(CKernel& kernel) : m_kernel(kernel) {}
    bool IsLoggedOn() override { return m_kernel.IsLoggedOn(); }
    void SendUsageStatistics() override { m_kernel.SendUsageStatistics(); }

private:
    CKernel& m_kernel;
};

class UsageReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.SetRegistryKey("Brivora Test");
        RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Brivora Test\\UsageReportTest");
        statistics.SetApplication(&app);
        statistics.Load();
    }
    void TearDown() override { RegDeleteKeyTree(HKEY_CURRENT_USER, "Software\\Brivora Test"); }

    // Hourly ticks of the timer from `from` up to `to`; the ticks that sent.
    std::vector<int64_t> Ticks(IUsageReportSender& sender, int64_t from, int64_t to)
    {
        std::vector<int64_t> sent;
        for (int64_t now = from; now <= to; now += kHour)
            if (SendUsageReportIfDue(statistics, sender, now))
                sent.push_back(now);
        return sent;
    }

    CWinApp app{"UsageReportTest"};
    CUsageStatistics statistics;
};

TEST_F(UsageReport, OncePerWeekAndOnlyWhileLoggedOn)
{
    struct
    {
        int64_t start, now, days;
    } const spans[] = {{0, 7 * kDay - 1, 6}, {0, 7 * kDay, 7}, {100, 100 + 30 * kDay + 5, 30}, {50, 10, 0}};
    for (const auto& s : spans)
        EXPECT_EQ(UsageDaysElapsed(s.start, s.now), s.days) << s.start << " " << s.now;

    statistics.Increment(CUsageStatistics::Starts);
    statistics.Increment(CUsageStatistics::ConnClick2Call);
    const int64_t start = statistics.GetStartTime();
    CSenderDouble sender;
    // logged off, however old the counts are: nothing goes
    sender.loggedOn = false;
    EXPECT_TRUE(Ticks(sender, start, start + 30 * kDay).empty());
    EXPECT_EQ(statistics.GetCount(CUsageStatistics::Starts), 1);
    // the first check while logged on sends them, and the week starts again there
    sender.loggedOn = true;
    EXPECT_EQ(Ticks(sender, start + 30 * kDay, start + 30 * kDay), std::vector<int64_t>{start + 30 * kDay});
    EXPECT_EQ(statistics.GetCount(CUsageStatistics::Starts), 0);
    EXPECT_EQ(statistics.GetCount(CUsageStatistics::ConnClick2Call), 0)
        << "counted and reset, though not sent";
    EXPECT_EQ(statistics.GetStartTime(), start + 30 * kDay);
    EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, kStatsKey, "StatStartTime", 0), uint64_t(start + 30 * kDay));
    // then once in every seven days of hourly ticks
    const int64_t week = start + 30 * kDay;
    EXPECT_EQ(Ticks(sender, week + kHour, week + 15 * kDay),
              (std::vector<int64_t>{week + 7 * kDay, week + 14 * kDay}));
    EXPECT_EQ(sender.sent, 3);
}

TEST_F(UsageReport, ReachesTheServiceFromTheLoggedOnKernel)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    ServiceDoubles service;
    std::string why;
    ASSERT_TRUE(service.Start({"--account", "alice:secret:Alice"}, why)) << why;
    CEngineKernel client;
    int32_t stage = 0, code = 0;
    ASSERT_TRUE(client.Start(CEngineKernel::OptionsFor(service), stage, code)) << stage << " " << code;
    client.kernel->SetUsageCounters(&ReadReportedUsageCounters, &statistics);
    for (unsigned index : {0u, 0u, 0u, 4u, 7u, 9u, 11u})
        statistics.Increment(index);
    const int64_t start = statistics.GetStartTime();
    CKernelSender sender(*client.kernel);

    EXPECT_TRUE(Ticks(sender, start + 8 * kDay, start + 8 * kDay).empty()) << "not logged on yet";
    CString password("secret");
    client.kernel->Logon("alice", password);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return client.kernel->IsLoggedOn(); }, kWaitMs));
    // two weeks of hourly ticks, the last an hour before a third week ends: two reports
    EXPECT_EQ(Ticks(sender, start + 8 * kDay, start + 22 * kDay - kHour).size(), 2u);

    std::string reports;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            reports = service.server.Command(R"({"cmd": "reports", "kind": "usage"})");
            return JsonTexts(reports, "kind").size() == 2;
        },
        kWaitMs))
        << reports << "\n"
        << service.server.Log();
    EXPECT_EQ(JsonTexts(reports, "user"), (std::vector<std::string>{"alice", "alice"}));
    // the first carries the counts, the second what was counted since: nothing
    EXPECT_EQ(JsonNumber(reports, "Starts"), 3);
    EXPECT_EQ(JsonNumber(reports, "LogonOk"), 1);
    EXPECT_EQ(JsonNumber(reports, "StartP2P"), 1);
    EXPECT_EQ(JsonNumber(reports, "ConnP2P"), 1);
    const size_t second = reports.find("\"kind\": \"usage\"", reports.find("\"kind\": \"usage\"") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(JsonNumber(reports.substr(second), "Starts"), 0);
    EXPECT_FALSE(JsonText(reports, "version").empty()) << "the program's version goes with it";

    client.Stop();
    service.Stop();
    WSACleanup();
}

} // namespace
