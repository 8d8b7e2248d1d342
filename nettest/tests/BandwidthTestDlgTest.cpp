// The bandwidth-test page and its frame: runs against the server double and
// a reflector, the rating and records they earn, and the frame's capture.
#include "nettest/BandwidthTestDlg.h"
#include "nettest/NetTestRes.h"
#include "nettest/tests/NetTestPeers.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using testing_support::HostPeer;

// Drives the bandwidth-test page inside its real frame through window messages, and checks what it
// shows in its fields, the records it hands out and the failure notices it raises. The suite
// starts the reflectors and a name server once; each test gets its own engine, and Open connects a
// frame to all of these before creating its window. Run clicks Start and pumps messages until the
// page is idle. One test skips the network and feeds signals straight to the page, so that its
// figures are exact enough for a pixel comparison; another closes the frame in the middle of a
// run.
class TestLock : public CSyncObject
{
public:
    // The time limit is ignored: the call waits until the lock is free and so cannot report
    // failure.
    BOOL Lock(DWORD = INFINITE) override
    {
        m_section.lock();
        return TRUE;
    }
    BOOL Unlock() override
    {
        m_section.unlock();
        return TRUE;
    }

private:
    // Recursive, so a thread that already holds the lock may take it again; with a plain
    // std::mutex that would be undefined behaviour.
    std::recursive_mutex m_section;
};

// Given to engine.Init in SetUp. The tests judge a run by the page, its records and its notices,
// so events arriving here are dropped.
void IgnoreEngineEvents(void*, CQuvAsyncSocket*, int, int, CQuvAsyncSocket::THandle, const void*, int,
                        const void*, int, const void*, int, int)
{
}

// Reads a control as the user sees it, up to 63 characters; a control that does not exist gives an
// empty string.
std::string FieldText(CWnd& page, int id)
{
    char text[64] = "";
    ::GetDlgItemTextA(page.m_hWnd, id, text, sizeof(text));
    return text;
}

class BandwidthPage : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The reflector addresses are chosen first because they go into both the reflectors'
        // arguments and the name server's records.
        s_live = nettest_support::RandomLoopback(58);
        s_dead = nettest_support::RandomLoopback(58);
        s_reflectors = new HostPeer;
        // The drop option is added only to the argument; s_dead itself stays a bare address, as
        // the host record below needs it.
        ASSERT_TRUE(nettest_support::StartReflectors(*s_reflectors, {s_live, s_dead + ",drop=all"}))
            << s_reflectors->Log();
        s_names = new HostPeer;
        // The TXT record of wan.<zone> names a reflector and the host record gives its address.
        // "1-0" is reflector 0 of WAN 1, so both zones have a single WAN. The zone none.test has
        // no records, which makes the WAN test fail.
        ASSERT_TRUE(nettest_support::StartNameServer(
            *s_names, s_namesAddress,
            {"--local=/test/", "--host-record=1-0.live.test," + s_live,
             "--host-record=1-0.dead.test," + s_dead, "--txt-record=wan.live.test,1-0.live.test",
             "--txt-record=wan.dead.test,1-0.dead.test"}))
            << s_names->Log();
    }
    static void TearDownTestSuite()
    {
        // Also right after a setup that stopped early: a peer not yet created is null, and
        // deleting null does nothing.
        delete s_names;
        delete s_reflectors;
        s_names = s_reflectors = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(engine.Init(&IgnoreEngineEvents, nullptr)); }
    // Runs after the test body's locals are gone, so the frame and its page no longer exist when
    // the engine shuts down.
    void TearDown() override { engine.Shutdown(5000); }

    // The frame, made modeless, its page reporting to this fixture.
    void Open(CBandwidthTestParentDlg& frame, int port, const char* zone)
    {
        TNetTestServers servers;
        servers.bandwidthHost = "127.0.0.1";
        servers.bandwidthPort = static_cast<uint32_t>(port);
        // Both resolvers are the one name server. The pointers refer to the static string, which
        // outlives every frame and must not change while a page uses it.
        servers.systemNameServer = s_namesAddress.c_str();
        servers.nameServer = s_namesAddress.c_str();
        servers.wanZone = zone;
        frame.Page().SetServers(servers);
        frame.Page().SetOwner(&lock, &engine, 1, nullptr);
        // The sink and the notice capture the fixture, so the frame must not outlive it; each test
        // keeps its frame as a local.
        frame.Page().SetRecordSink([this](const IEBandwidthStatsV1& r) { records.push_back(r); });
        frame.Page().SetFailureNotice([this](CWnd*) { ++notices; });
        ASSERT_TRUE(frame.Create(IDD_BANDWIDTH_TEST_FRAME, nullptr));
        frame.ShowWindow(SW_SHOW);
    }

    void Run(CBandwidthTestParentDlg& frame)
    {
        // SendMessage returns only after the click has been handled, so the wait below does not
        // take a page that has not started yet for one that has finished.
        frame.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BWT_START, BN_CLICKED), 0);
        // This thread owns the window, so it has to keep dispatching messages while it waits; a
        // plain sleep would hold up the page.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !frame.Page().IsPageBusy(); }, 60000));
        // A stopped run's second record may still be on its way.
        testing_gui::PumpUntil([] { return false; }, 300);
    }

    static HostPeer* s_reflectors;
    static HostPeer* s_names;
    static std::string s_live, s_dead, s_namesAddress;
    TestLock lock;
    CQuvAsyncSocket engine;
    std::vector<IEBandwidthStatsV1> records;
    int notices = 0;
};

HostPeer* BandwidthPage::s_reflectors = nullptr;
HostPeer* BandwidthPage::s_names = nullptr;
std::string BandwidthPage::s_live, BandwidthPage::s_dead, BandwidthPage::s_namesAddress;

TEST_F(BandwidthPage, RunsEarnTheirRatingAndRecords)
{
    // The thresholds fix the outcome whatever the machine's speed. Any measurable upload beats 0,
    // and no download reaches 2,000,000,000 kbps, since a rate limited to 2,147,483,647 bytes a
    // second is at most 17,179,864 kbps. Each row appends its own loss threshold.
    const std::string base = "VERSION=2;UPLOADCOUNT=20;DOWNLOADCOUNT=10;MESSAGESIZE=1000;BURSTCOUNT=5;"
                             "MINOUTSTANDING=3;Q UPLOAD=0;Q DOWNLOAD=2000000000;Q DELAY=1000;";
    struct Row
    {
        const char* name;
        std::string config;
        const char* zone;
        // One star plus those earned, or -1 when the run failed and has no rating.
        int32_t rating;
        std::vector<int32_t> results; // of the records, in order
        int notices;
        const char* lost;
    } rows[] = {
        // Upload beats its threshold, download does not; a live WAN's delay
        // and loss both do.
        {"live network", base + "Q LOSS=1", "live.test", 4, {2}, 0, "0"},
        // Every probe lost: no delay star, and the loss star only because
        // the threshold is above 50.
        {"dead network", base + "Q LOSS=60", "dead.test", 3, {2}, 0, "50"},
        // A failure through the test's stopping: two records, one notice.
        {"bad configuration", "VERSION=2", "live.test", -1, {3, 1}, 1, "--"},
        {"WAN test failed", base + "Q LOSS=1", "none.test", -1, {6}, 1, "--"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        records.clear();
        notices = 0;
        // Declared before the frame, so the frame is destroyed first and the server outlasts the
        // page that talks to it.
        HostPeer server;
        ASSERT_TRUE(nettest_support::StartBandwidthServer(server, {"--config", row.config})) << server.Log();
        CBandwidthTestParentDlg frame;
        Open(frame, server.Port(), row.zone);
        Run(frame);
        CBandwidthTestDlg& page = frame.Page();
        EXPECT_EQ(row.rating, page.GetRating());
        std::vector<int32_t> results;
        for (const auto& r : records)
            results.push_back(r.endState);
        EXPECT_EQ(row.results, results);
        EXPECT_EQ(row.notices, notices);
        EXPECT_EQ(row.lost, FieldText(page, IDC_BWT_LOST));
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(records.empty());
        const IEBandwidthStatsV1& record = records.back();
        EXPECT_EQ(1, record.origin);
        EXPECT_EQ(0u, record.testIndex) << "the first run";
        EXPECT_EQ("127.0.0.1", std::string(record.text1.GetString()));
        if (row.rating > 0) {
            EXPECT_GT(record.rate1Kbps, 0);
            EXPECT_EQ("0", std::string(record.text2.GetString()));
            // The zone lists only WAN 1, so the record holds one entry and its number is 1.
            EXPECT_EQ(1u, record.count);
            EXPECT_EQ(1u, record.array1[0]);
        }
        // The page may stop being busy shortly before the button is enabled again, so a button
        // still disabled gets up to 2 seconds.
        EXPECT_TRUE(
            ::IsWindowEnabled(::GetDlgItem(frame.m_hWnd, IDC_BWT_START)) ||
            testing_gui::PumpUntil(
                [&] { return ::IsWindowEnabled(::GetDlgItem(frame.m_hWnd, IDC_BWT_START)) != 0; }, 2000));
        frame.DestroyWindow();
    }
}

// A played run: the figures, fields and rating of fixed signals; the capture.
TEST_F(BandwidthPage, PlayedSignalsShowTheirFiguresAndTheFrameIsCaptured)
{
    CBandwidthTestParentDlg frame;
    frame.SetCaption("Bandwidth Test");
    // The port is only a filler: Start is not clicked here, so nothing connects to it.
    Open(frame, 9, "live.test");
    CBandwidthTestDlg& page = frame.Page();
    using B = CBandwidthTest;
    // Hands a signal to the page on this thread, as if a test had sent it, so each field can be
    // checked as soon as the call returns.
    auto play = [&](int code, std::vector<int32_t> words, std::vector<WanProbes::TResult> results = {}) {
        B::TSignalData data;
        for (size_t i = 0; i < words.size(); ++i)
            data.words[i] = words[i];
        page.HandleSignal(code, data, results);
    };
    // In order: upload and download in kbps, delay, loss. The rating at the end is measured
    // against these.
    play(B::sigThresholds, {500, 500, 100, 3});
    // 40 percent at 999 bytes a second; less than a whole thousand bytes shows as 0 kbps.
    play(B::sigUploadProgress, {40, 999});
    EXPECT_EQ("0 kbps", FieldText(page, IDC_BWT_UPLOAD));
    play(B::sigUploadFinished, {100, 12345});
    EXPECT_EQ("96 kbps", FieldText(page, IDC_BWT_UPLOAD));
    // 250 thousand bytes times 8 gives 2000 kbps.
    play(B::sigDownloadFinished, {100, 250000});
    EXPECT_EQ("2000 kbps", FieldText(page, IDC_BWT_DOWNLOAD));
    // No WAN results: the fields stay empty and nothing is measured.
    play(B::sigWanResults, {0, 0});
    EXPECT_EQ("--", FieldText(page, IDC_BWT_DELAY));
    EXPECT_EQ("--", FieldText(page, IDC_BWT_LOST));
    play(B::sigWanProgress, {63});
    EXPECT_EQ("63 %", FieldText(page, IDC_BWT_VOICE));
    // Five more than a record can hold. Only the first entry has zeros in its second and third
    // values, so a loss of 0 shows that the page takes its figures from the first WAN, not from a
    // sum or a later one.
    std::vector<WanProbes::TResult> wans(25);
    for (uint32_t i = 0; i < wans.size(); ++i)
        wans[i] = WanProbes::TResult{i + 1, i, i * 2, 20, 60, 42};
    play(B::sigWanResults, {0, 25}, wans);
    EXPECT_EQ("42", FieldText(page, IDC_BWT_DELAY));
    EXPECT_EQ("0", FieldText(page, IDC_BWT_LOST));
    EXPECT_TRUE(records.empty()) << "no end yet";
    play(B::sigFinished, {});
    // Upload 96 <= 500 earns nothing, download 2000 does, delay 42 < 100,
    // loss 0 < 3.
    EXPECT_EQ(4, page.GetRating());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2, records[0].endState);
    EXPECT_EQ(96, records[0].rate1Kbps);
    EXPECT_EQ(2000, records[0].rate2Kbps);
    EXPECT_EQ(20u, records[0].count) << "the record holds at most 20 WANs";
    // Entry 19 is WAN 20, so the first 20 are kept in order and WANs 21 to 25 are left out.
    EXPECT_EQ(20u, records[0].array1[19]);

    // The condition is never true, so this simply dispatches messages for 300 ms and lets pending
    // repaints finish before the capture.
    testing_gui::PumpUntil([] { return false; }, 300);
    // the client area only: the caption's colour depends on which window is in front
    const std::string capture = testing_gui::CaptureClient(frame.m_hWnd, "bandwidth_test_frame");
    ASSERT_FALSE(capture.empty());
    const auto compared =
        testing_gui::CompareWithReference(capture, "nettest/tests/references/bandwidth_test_frame.png");
    // The comparison must have run on images of equal size before a count of 0 differing pixels
    // means anything.
    EXPECT_TRUE(compared.ran && compared.sameSize && compared.differentPixels == 0) << compared.message;
    frame.DestroyWindow();
}

TEST_F(BandwidthPage, CloseDuringARunStopsTheTestFirst)
{
    HostPeer server;
    // The server stalls at the configuration, which keeps the run in progress until the close
    // stops it.
    ASSERT_TRUE(nettest_support::StartBandwidthServer(
        server,
        {"--config", "VERSION=2;UPLOADCOUNT=2;DOWNLOADCOUNT=2;MESSAGESIZE=11;BURSTCOUNT=3;MINOUTSTANDING=3",
         "--stall", "config"}))
        << server.Log();
    CBandwidthTestParentDlg frame;
    Open(frame, server.Port(), "live.test");
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BWT_START, BN_CLICKED), 0);
    // The greeting in the server's log proves that the connection is up, so the close meets a run
    // under way and not one still connecting.
    ASSERT_TRUE(nettest_support::WaitForLog(server, "HELLO 0 VERSION=2")) << server.Log();
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(frame.m_hWnd, IDC_BWT_START)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(frame.m_hWnd, IDC_BWT_ABORT)));
    // The close command returns while the page is still busy: it only asks for the stop, and the
    // frame disappears later, as messages are pumped.
    frame.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(frame.Page().IsPageBusy()) << "closing waits for the stop";
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(frame.m_hWnd); }, 10000));
    EXPECT_FALSE(frame.Page().IsPageBusy());
    ASSERT_FALSE(records.empty());
    // End state 1 is a stopped run, also the second record of the bad configuration above.
    EXPECT_EQ(1, records.back().endState);
    // A stop the user asked for is no failure, so no notice appears.
    EXPECT_EQ(0, notices);
    frame.DestroyWindow();
}

} // namespace
